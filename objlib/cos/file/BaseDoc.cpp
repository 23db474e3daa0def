#include "objlib/cos/file/BaseDoc.h"

#include <algorithm>

#include "objlib/cos/file/PageTreeAccess.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/filters/FlateStream.h"
#include "objlib/security/SecurityHandler.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/document/NewObjectNumbers.h"
#include "pdfbase/document/PageTreeRule.h"
#include "pdfbase/syntax/EncryptionDictionary.h"
#include "platform/files/KeptVersions.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/OpenReaders.h"

namespace objlib {

namespace {

TvnPDDictionary* AsDictionary(TvnPDBaseObject* V) {
  return V != nullptr && V->IsDict() ? static_cast<TvnPDDictionary*>(V) : nullptr;
}

// The bytes of a string object: a hexadecimal one's digits decoded pair by pair.
std::string StringBytes(TvnPDBaseObject* V) {
  if (V == nullptr || !V->IsString()) return std::string();
  auto* S = static_cast<TvnPDString*>(V);
  if (!S->IsHex()) return S->GetRawValue();
  std::string Out;
  pdfbase::AppendHexBytes(S->GetRawValue().data(), S->GetRawValue().size(), Out);
  return Out;
}

}  // namespace

// ---- TvnPDCollection ----

void TvnPDCollection::Add(TvnPDObjectPtr Obj) {
  if (!Obj) throw ExInvalidObject("Invalid Object");
  const int32_t Num = Obj->ObjNum;
  items_[Num] = std::move(Obj);
}

TvnPDBaseObject* TvnPDCollection::Get(int32_t ObjNum) const {
  auto It = items_.find(ObjNum);
  return It == items_.end() ? nullptr : It->second.get();
}

// ---- TvnPDReader ----

bool TvnPDReader::Open(platform::TStream* Stream, bool LatestRevision) {
  base_ = Stream;
  fileStream_ = std::make_unique<TvnFileStream>(Stream, false, 0, 0);
  xref_ = std::make_unique<TvnPDXRef>(doc_, fileStream_.get());
  return xref_->Read(LatestRevision);
}

TvnPDObjectPtr TvnPDReader::Fetch(int32_t ObjNum) {
  if (!xref_) return nullptr;
  TvnPDObjectPtr Obj = xref_->Fetch(ObjNum);
  if (Obj->IsError()) return nullptr;
  Obj->Written = false;
  return Obj;
}

std::unique_ptr<TvnPDDictionary> TvnPDReader::GetTrailerCopy() const {
  if (!xref_ || xref_->GetTrailer() == nullptr) return nullptr;
  TvnPDObjectPtr Copy = xref_->GetTrailer()->Clone();
  auto* D = static_cast<TvnPDDictionary*>(Copy.release());
  D->SetDoc(doc_);
  return std::unique_ptr<TvnPDDictionary>(D);
}

// ---- TvnPDBaseDoc ----

TvnPDBaseDoc::TvnPDBaseDoc() = default;

TvnPDBaseDoc::~TvnPDBaseDoc() = default;

void TvnPDBaseDoc::Clear() {
  objects_.reset();
  trailer_.reset();
  reader_.reset();
  rootDict_ = encryptDict_ = infoDict_ = nullptr;
  rootNum_ = infoNum_ = encryptNum_ = -1;
  security_.reset();
  writeSecurity_ = nullptr;
  // Settings an open produced carry that file's keys: they go with it.
  if (encryptionSettings_ != nullptr && encryptionSettings_->FileKeys) encryptionSettings_.reset();
  diagnostics_.Clear();
  ForgetEndStreams();
  password_.clear();
  encrypted_ = isOwner_ = saved_ = false;
}

void TvnPDBaseDoc::CheckUsable(const char* What) const {
  if (saved_) throw ExDocumentSaved(std::string("the document was saved: load it again before ") + What);
}

void TvnPDBaseDoc::CheckFileUnchanged(bool Ask, const char* Then) const {
  const platform::TOpenReader* File = reader_ != nullptr ? platform::FileReaderOf(reader_->GetStream()) : nullptr;
  if (File != nullptr && (Ask ? !File->Unchanged() : File->Changed()))
    throw ExFileChanged(File->ChangedReason() + Then);
}

void TvnPDBaseDoc::LoadFromStream(platform::TStream* Stream, const std::string& Password, bool LatestRevision) {
  if (Stream == nullptr) throw ExInvalidStream("Invalid Stream");
  Clear();
  // A save that wrote into this file in place and did not end left the whole version it was
  // writing beside it: whatever this load makes of the file, its diagnostics say where that is, by
  // whatever name the file was opened.
  struct TNoteKept {
    TvnPDDiagnostics& Diagnostics;
    std::string Kept;
    ~TNoteKept() {
      try {
        if (!Kept.empty()) Diagnostics.Add(TvnPDDiagnosticKind::KeptVersionBeside, 0, 0, -1, Kept);
      } catch (...) {
        // Out of memory while a failure unwinds: that failure is the one to tell.
      }
    }
  } NoteKept{diagnostics_, {}};
  if (const auto* File = dynamic_cast<const platform::TFileStream*>(Stream); File != nullptr)
    NoteKept.Kept = platform::KeptVersionsNotice(File->Handle(), File->FileName());
  try {
    ReadIndex(Stream, Password, LatestRevision);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The change is the cause of whatever the rest of the file, read as nothing, made fail.
    CheckFileUnchanged(true);
    throw;
  }
  CheckFileUnchanged(true);
}

void TvnPDBaseDoc::ReadIndex(platform::TStream* Stream, const std::string& Password, bool LatestRevision) {
  reader_ = std::make_unique<TvnPDReader>(this);
  reader_->Open(Stream, LatestRevision);
  trailer_ = reader_->GetTrailerCopy();
  // An encrypted file is not looked into before its password, as the engine's readers do not.
  TvnPDBaseObject* Named = trailer_ != nullptr ? trailer_->LookupRaw("Encrypt") : nullptr;
  if ((Named == nullptr || Named->IsNull()) && !reader_->GetXRef()->IsWhollyRebuilt() && !LeadsToPageTree())
    RebuildIndex();
  TvnPDDictionary* Encrypt = GetEncryptDict();
  if (Encrypt == nullptr) {
    // An Encrypt entry that leads to no dictionary leaves nothing to make the key with: the file's
    // strings and streams are encrypted all the same, and read as plain they would be written so.
    TvnPDBaseObject* Entry = trailer_ != nullptr ? trailer_->LookupRaw("Encrypt") : nullptr;
    if (Entry != nullptr && !Entry->IsNull())
      throw ExInvalidPDFFile(pdfbase::UnusableEncryptEntryMessage(Entry->IsRef() ? Entry->ObjNum : -1));
    return;
  }
  const TvnPDBaseObject* ID0 = nullptr;
  if (TvnPDBaseObject* ID = trailer_->Lookup("ID"); ID != nullptr && ID->IsArray())
    ID0 = static_cast<TvnPDArray*>(ID)->Get(0);
  auto Security = std::make_unique<TvnSecurityHandler>(*Encrypt, ID0);
  auto Settings = std::make_unique<TvnEncryptionSettings>();
  if (!Security->CheckPassword(*Settings, Password)) throw ExInvalidPassword("Invalid password");
  security_ = std::move(Security);
  encryptionSettings_ = std::move(Settings);
  encrypted_ = true;
  isOwner_ = encryptionSettings_->FullAccess;
  password_ = Password;
}

TvnPDBaseObject* TvnPDBaseDoc::FetchObject(int32_t ObjNum) {
  CheckUsable("fetching objects");
  if (objects_ != nullptr) {
    if (TvnPDBaseObject* Obj = objects_->Get(ObjNum); Obj != nullptr && !Obj->IsError()) return Obj;
  }
  if (reader_ == nullptr || IsFetching(ObjNum)) return nullptr;
  if (FetchDepth() >= static_cast<size_t>(ObjlibLimits().MaxReferenceChain)) {
    diagnostics_.Add(TvnPDDiagnosticKind::LimitReached, ObjNum, 0, -1,
                     "more than " + std::to_string(ObjlibLimits().MaxReferenceChain) + " fetches inside each other");
    return nullptr;
  }
  TFetchGuard Guard(*this, ObjNum);
  TvnPDObjectPtr Obj = reader_->Fetch(ObjNum);
  // Not what the file held: its bytes after the change read as nothing.
  CheckFileUnchanged(false);
  if (!Obj) return nullptr;
  if (objects_ == nullptr) objects_ = std::make_unique<TvnPDCollection>();
  TvnPDBaseObject* Result = Obj.get();
  objects_->Add(std::move(Obj));
  return Result;
}

void TvnPDBaseDoc::AddNewObject(TvnPDObjectPtr Obj) {
  if (!Obj) throw ExInvalidObject("Invalid Object");
  if (objects_ == nullptr) objects_ = std::make_unique<TvnPDCollection>();
  objects_->Add(std::move(Obj));
}

int32_t TvnPDBaseDoc::NewObjectNumber() {
  TvnPDXRef* X = reader_ != nullptr ? reader_->GetXRef() : nullptr;
  if (X == nullptr) throw ExInvalidStream("Invalid Stream");
  // A file may already use the highest number there is: a new object then takes one it left free.
  const int32_t Highest = X->GetSize();
  const int32_t Number = pdfbase::TNewObjectNumbers(Highest, ObjlibLimits().MaxObjectNumber, [this, X](int32_t N) {
                           const TvnPDXRef::TRow* Row = X->GetEntry(N);
                           return (Row != nullptr && Row->InUse != 0) ||
                                  (objects_ != nullptr && objects_->Get(N) != nullptr) || givenBelow_.count(N) != 0;
                         }).Take();
  if (Number == 0) throw ExLimitReached("the document has more objects than the highest object number allows");
  if (Number > Highest)
    X->SetSize(Number);
  else
    givenBelow_.insert(Number);
  return Number;
}

TvnPDDictionary* TvnPDBaseDoc::GetRootDict() {
  if (rootDict_ != nullptr) return rootDict_;
  if (trailer_ == nullptr) throw ExBadRootObj("Catalog not found");
  TvnPDBaseObject* Raw = trailer_->LookupRaw("Root");
  TvnPDDictionary* Named = AsDictionary(trailer_->Lookup("Root"));
  TvnPDDictionary* D =
      pdfbase::CatalogOf(Named, IsRebuilt(), [this]() -> TvnPDDictionary* { return LastDictionaryOfType("Catalog"); });
  if (D == nullptr) throw ExBadRootObj(IsRebuilt() ? pdfbase::kNoPageTreeEvenAfterRebuild : "Catalog not found");
  if (D != Named) {
    trailer_->SetValue("Root", std::make_unique<TvnPDIndirectRef>(D->ObjNum, std::max(D->GenNum, 0)));
    Raw = trailer_->LookupRaw("Root");
  }
  TvnPDDictionary* Root = PageTreeRootOf(D);
  if (Root == nullptr)
    throw ExNoPageTreeObj(IsRebuilt() ? pdfbase::kNoPageTreeEvenAfterRebuild : "No Page Entry in Catalog");
  if (Root != AsDictionary(D->Lookup("Pages")) && Root->IsIndirect()) {
    // A Pages of another kind gave way to the file's last page-tree node: the catalog names it, so
    // that the model and a save find the tree the engine's readers find.
    D->SetValue("Pages", std::make_unique<TvnPDIndirectRef>(Root->ObjNum, std::max(Root->GenNum, 0)));
    D->Modified = true;
  }
  rootDict_ = D;
  rootNum_ = Raw != nullptr && Raw->IsRef() ? Raw->ObjNum : D->ObjNum;
  return rootDict_;
}

bool TvnPDBaseDoc::LeadsToPageTree() {
  TvnPDDictionary* Named = trailer_ != nullptr ? AsDictionary(trailer_->Lookup("Root")) : nullptr;
  return PageTreeRootOf(Named) != nullptr;
}

void TvnPDBaseDoc::RebuildIndex() {
  // As the engine's readers do for an index whose rows lead nowhere: the index a scan of the file
  // gives stands in for it whole, and what was read through the old one goes.
  reader_->GetXRef()->RebuildWhole();
  objects_.reset();
  rootDict_ = encryptDict_ = infoDict_ = nullptr;
  rootNum_ = infoNum_ = encryptNum_ = -1;
  trailer_ = reader_->GetTrailerCopy();
}

TvnPDDictionary* TvnPDBaseDoc::PageTreeRootOf(TvnPDDictionary* Catalog) {
  TvnPDDictionary* Pages = Catalog != nullptr ? AsDictionary(Catalog->Lookup("Pages")) : nullptr;
  return pdfbase::PageTreeRootOf(TvnPageTreeAccess{}, Pages,
                                 [this]() -> TvnPDDictionary* { return LastDictionaryOfType("Pages"); });
}

TvnPDDictionary* TvnPDBaseDoc::LastDictionaryOfType(std::string_view Type) {
  TvnPDXRef* X = reader_ != nullptr ? reader_->GetXRef() : nullptr;
  if (X == nullptr) return nullptr;
  const auto IsOfType = [Type](TvnPDBaseObject* V) {
    if (V == nullptr || !V->IsDict()) return false;
    TvnPDBaseObject* T = static_cast<TvnPDDictionary*>(V)->LookupRaw("Type");
    return T != nullptr && T->IsName() && static_cast<TvnPDName*>(T)->GetValue() == Type;
  };
  int32_t Found = -1;
  int64_t FoundAt = -1;
  for (int32_t Num : X->GetRowNumbers()) {
    const TvnPDXRef::TRow* Row = X->GetEntry(Num);
    if (Num <= 0 || Row == nullptr || (Row->InUse != 1 && Row->InUse != 2)) continue;
    const int64_t At = Row->InUse == 1 ? Row->Offset : 0;
    if (At < FoundAt) continue;
    // What was fetched already is looked at as it is held; the rest is read and let go.
    TvnPDBaseObject* Held = objects_ != nullptr ? objects_->Get(Num) : nullptr;
    bool Match = false;
    if (Held != nullptr && !Held->IsError()) {
      Match = IsOfType(Held);
    } else if (!IsFetching(Num)) {
      TFetchGuard Guard(*this, Num);
      TvnPDObjectPtr Read = reader_->Fetch(Num);
      Match = Read != nullptr && IsOfType(Read.get());
    }
    if (Match) {
      Found = Num;
      FoundAt = At;
    }
  }
  return Found > 0 ? AsDictionary(FetchObject(Found)) : nullptr;
}

bool TvnPDBaseDoc::IsRebuilt() const {
  const TvnPDXRef* X = reader_ != nullptr ? reader_->GetXRef() : nullptr;
  return X != nullptr && X->IsRebuilt();
}

TvnPDDictionary* TvnPDBaseDoc::GetInfoDict() {
  if (infoDict_ != nullptr) return infoDict_;
  if (trailer_ == nullptr) return nullptr;
  TvnPDBaseObject* Raw = trailer_->LookupRaw("Info");
  if (Raw == nullptr) {
    const int32_t Num = NewObjectNumber();
    auto Info = std::make_unique<TvnPDDictionary>(this, Num, 0);
    Info->Add("Producer", std::make_unique<TvnPDString>("Corvelle Folioplex v 4.0", false));
    infoDict_ = Info.get();
    infoNum_ = Num;
    trailer_->SetValue("Info", std::make_unique<TvnPDIndirectRef>(Num, 0));
    AddNewObject(std::move(Info));
    return infoDict_;
  }
  TvnPDBaseObject* Info = trailer_->Lookup("Info");
  if (Info == nullptr || !Info->IsDict()) return nullptr;
  infoDict_ = static_cast<TvnPDDictionary*>(Info);
  infoNum_ = Raw->IsRef() ? Raw->ObjNum : infoDict_->ObjNum;
  TvnPDBaseObject* Date = infoDict_->LookupRaw("CreationDate");
  if (Date != nullptr && Date->IsString() && static_cast<TvnPDString*>(Date)->IsHex()) {
    const bool WasModified = infoDict_->Modified;
    infoDict_->SetValue("CreationDate", std::make_unique<TvnPDString>(StringBytes(Date), false));
    infoDict_->Modified = WasModified;
  }
  return infoDict_;
}

TvnPDDictionary* TvnPDBaseDoc::GetEncryptDict() {
  if (encryptDict_ != nullptr || trailer_ == nullptr) return encryptDict_;
  TvnPDBaseObject* Raw = trailer_->LookupRaw("Encrypt");
  TvnPDBaseObject* E = trailer_->Lookup("Encrypt");
  if (E == nullptr || !E->IsDict()) return nullptr;
  encryptDict_ = static_cast<TvnPDDictionary*>(E);
  encryptNum_ = Raw != nullptr && Raw->IsRef() ? Raw->ObjNum : -1;
  return encryptDict_;
}

TvnPDDictionary* TvnPDBaseDoc::GetTrailerForWrite() {
  if (trailer_ != nullptr && saveOptions_.NewFile) trailer_->Remove("Prev");
  return trailer_.get();
}

void TvnPDBaseDoc::GetFileID(std::string& First, std::string& Second) const {
  if (trailer_ == nullptr) return;
  TvnPDBaseObject* ID = trailer_->Lookup("ID");
  if (ID == nullptr || !ID->IsArray()) return;
  auto* A = static_cast<TvnPDArray*>(ID);
  First = StringBytes(A->Get(0));
  Second = StringBytes(A->Get(1));
}

void TvnPDBaseDoc::SetFileID(const std::string& First, const std::string& Second) {
  if (trailer_ == nullptr) trailer_ = std::make_unique<TvnPDDictionary>(this);
  auto ID = std::make_unique<TvnPDArray>(this);
  ID->Add(std::make_unique<TvnPDString>(First, true));
  ID->Add(std::make_unique<TvnPDString>(Second, true));
  trailer_->SetValue("ID", std::move(ID));
}

bool TvnPDBaseDoc::IsWritten(int32_t ObjNum) {
  if (objects_ == nullptr) return false;
  TvnPDBaseObject* Obj = objects_->Get(ObjNum);
  return Obj != nullptr && Obj->Written;
}

TvnSignature& TvnPDBaseDoc::GetSignature() {
  if (signature_ == nullptr) signature_ = std::make_unique<TvnSignature>();
  return *signature_;
}

void TvnPDBaseDoc::SetEncryptionSettings(const TvnEncryptionSettings& Settings) {
  encryptionSettings_ = std::make_unique<TvnEncryptionSettings>(Settings);
}

std::string TvnPDBaseDoc::EncryptForWrite(const std::string& Plain, int32_t Num, int32_t Gen) {
  return writeSecurity_ != nullptr ? writeSecurity_->Crypt(Plain, Num, Gen) : Plain;
}

std::string TvnPDBaseDoc::DecryptString(const std::string& Cipher, int32_t Num, int32_t Gen) {
  return security_ && encrypted_ ? security_->Crypt(Cipher, Num, Gen) : Cipher;
}

TvnStreamRef TvnPDBaseDoc::DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) {
  if (!security_ || !encrypted_) return Raw;
  return security_->DecryptStream(std::move(Raw), Num, Gen);
}

namespace {

bool IsKeepRawFilter(TvnPDBaseObject* F) {
  return F != nullptr && (F->IsNameOf("JBIG2Decode") || F->IsNameOf("JPXDecode") || F->IsNameOf("JBIG2Globals") ||
                          F->IsNameOf("DCTDecode") || F->IsNameOf("DCT"));
}

std::string AllBytes(TvnStream* S) {
  std::string Out;
  if (S == nullptr) return Out;
  S->Reset();
  // In blocks: the same bytes GetChar would give, without a call per byte.
  char Block[1 << 16];
  for (int64_t N; (N = S->ReadBlock(Block, sizeof Block)) > 0;) Out.append(Block, size_t(N));
  return Out;
}

void DropFilter(TvnPDDictionary& D) {
  for (const char* Key : {"Filter", "F", "DecodeParms", "DP"})
    if (D.LookupRaw(Key) != nullptr) D.Remove(Key);
}

}  // namespace

bool TvnPDBaseDoc::EncodeStreamForWrite(TvnPDStream& S, std::string& Out) {
  TvnPDDictionary* D = S.GetDict();
  if (D == nullptr) return false;
  if (S.GetIsEncoded()) {
    Out = AllBytes(S.GetStream());
    return true;
  }
  TvnPDBaseObject* Filter = D->Lookup("Filter");
  if (Filter != nullptr && Filter->IsNull()) Filter = nullptr;
  const bool Metadata = D->IsOfType("Metadata");
  // Bytes from a file are stored bytes; a memory stream holds what the model wrote, plain.
  TvnStream* Root = S.GetStream() != nullptr ? S.GetStream()->GetRootStream() : nullptr;
  const bool Stored = dynamic_cast<TvnFileStream*>(Root) != nullptr;
  if (Stored) {
    if (Filter == nullptr) {
      Out = S.ReadRawBytes();
      if (!Metadata) {
        Out = FlateEncodeFast(Out);
        DropFilter(*D);
        D->SetValue("Filter", std::make_unique<TvnPDName>("FlateDecode"));
      }
      return true;
    }
    // Metadata stays readable to tools that never decode: plain, when its filters decode cleanly.
    if (Metadata && DecodeStreamData(S, ObjlibLimits().MaxDecodedStreamSize, Out) == TvnDecodeStatus::Decoded) {
      DropFilter(*D);
      return true;
    }
    return false;  // the stored bytes under their own Filter and DecodeParms
  }
  const bool Compressed = !Metadata && !IsKeepRawFilter(Filter);
  // Compressed as it is read: a picture's samples are not held a second time.
  if (!Compressed || S.GetStream() == nullptr || !FlateEncodeFast(*S.GetStream(), Out)) {
    Out = AllBytes(S.GetStream());
    if (Compressed) Out = FlateEncodeFast(Out);
  }
  if (Metadata) {
    DropFilter(*D);
  } else if (Compressed) {
    // DecodeParms written without a filter describe the rows the Flate layer added here carries
    // (predictor rows of a picture): they stay with it.
    TvnPDObjectPtr Parms;
    if (Filter == nullptr && D->LookupRaw("DecodeParms") != nullptr) Parms = D->LookupRaw("DecodeParms")->Clone();
    DropFilter(*D);
    D->SetValue("Filter", std::make_unique<TvnPDName>("FlateDecode"));
    if (Parms) D->SetValue("DecodeParms", std::move(Parms));
  }
  return true;
}

}  // namespace objlib
