/*
 * Saves a document as a fresh file or as an update appended to a copy of the original.
 * SaveToStream checks the source file, cuts the page tree down unless it writes an update, and
 * runs the writer. Write puts out the objects first, gathering their offsets in xref_, then the
 * cross-reference table and a trailer built anew. Sign comes last because it covers the finished
 * bytes, and it overwrites a reserved placeholder in place so that no offset moves. Encryption
 * follows the write handler on the document, which TWriteKeysScope sets and clears.
 */
#include "objlib/cos/file/Writer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/PageTreeAccess.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/security/SecurityHandler.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/text/PDFDate.h"
#include "platform/rtl/DateUtils.h"

namespace objlib {

namespace {

// Restores the document's write handler however the write ends.
class TWriteKeysScope {
 public:
  TWriteKeysScope(TvnPDBaseDoc& D, const TvnSecurityHandler* Security) : d_(D) { d_.SetWriteSecurity(Security); }
  // Clears the handler instead of bringing back an earlier one, so nothing is encrypted after an
  // inner scope ends. Write opens its inner scope for the trailer, behind which come just
  // startxref and the signature.
  ~TWriteKeysScope() { d_.SetWriteSecurity(nullptr); }
  TWriteKeysScope(const TWriteKeysScope&) = delete;
  TWriteKeysScope& operator=(const TWriteKeysScope&) = delete;

 private:
  TvnPDBaseDoc& d_;
};

std::string ReadAll(platform::TStream& S, int64_t From, int64_t Count) {
  std::string Out(static_cast<size_t>(std::max<int64_t>(Count, 0)), '\0');
  S.Seek(From, platform::TSeekOrigin::soBeginning);
  int64_t Done = 0;
  while (Done < Count) {
    const int32_t Got = S.Read(Out.data() + Done, static_cast<int32_t>(std::min<int64_t>(Count - Done, 1 << 30)));
    if (Got <= 0) break;
    Done += Got;
  }
  Out.resize(static_cast<size_t>(Done));
  return Out;
}

void WriteAt(platform::TStream& S, int64_t At, const std::string& Bytes) {
  S.Seek(At, platform::TSeekOrigin::soBeginning);
  if (!Bytes.empty() && S.Write(Bytes.data(), static_cast<int32_t>(Bytes.size())) != static_cast<int32_t>(Bytes.size()))
    throw ExSignatureFailed("the signature could not be written into the output");
}

void CopyPlatform(platform::TStream& From, platform::TStream& To) {
  From.Seek(0, platform::TSeekOrigin::soBeginning);
  std::string Buf(1 << 20, '\0');
  for (;;) {
    const int32_t Got = From.Read(Buf.data(), static_cast<int32_t>(Buf.size()));
    if (Got <= 0) break;
    if (To.Write(Buf.data(), Got) != Got) throw ExInvalidStream("Invalid Stream");
  }
}

// D:YYYYMMDDHHmmSS of a date-time counted in days since 1899-12-30, to the nearest second.
std::string PDFDate(double DateTime) {
  // Rounding the whole value first lets seconds carry into the day: 0.999999 is 86399.91 seconds,
  // rounds to 86400, and becomes midnight of the next day.
  const platform::TDateTimeParts P = platform::DecodeDateTime(std::round(DateTime * 86400.0) / 86400.0);
  return pdfbase::PDFDateDigits(P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second);
}

std::string SHA1(const std::string& Data) {
  pdfbase::TSHA1Digest D;
  pdfbase::SHA1Digest(Data.data(), Data.size(), D);
  return std::string(D.begin(), D.end());
}

}  // namespace

std::string EscapeLiteralString(const std::string& Text) {
  std::string Out;
  // Unescaped, a parenthesis could end the string early, and a raw carriage return would be read
  // back as a line feed. "a(b" comes out as "a\(b".
  for (char C : Text) {
    switch (C) {
      case '\\':
      case '(':
      case ')':
        Out += '\\';
        Out += C;
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\n':
        Out += "\\n";
        break;
      default:
        Out += C;
    }
  }
  return Out;
}

TvnPDWriter::TvnPDWriter(TvnPDBaseDoc* ADoc) : doc_(ADoc) {}

TvnPDWriter::~TvnPDWriter() = default;

TvnPDDictionary* TvnPDWriter::BuildEncryptDict(const TvnSecurityHandler& Security) {
  const TvnStandardSecurityKeys& Keys = Security.Keys();
  TvnPDDictionary* D = doc_->GetEncryptDict();
  // An R of 3 or more is written as V 2 with R 3, a lower one as V 1 with R 2. A dictionary the
  // document already has gets new values just for the entries it holds; a new one gets all six.
  const bool Bits128 = Keys.GetR() >= 3;
  auto Fill = [&](TvnPDDictionary& E, bool OnlyPresent) {
    auto Set = [&](const char* Key, TvnPDObjectPtr V) {
      if (!OnlyPresent || E.LookupRaw(Key) != nullptr) E.SetValue(Key, std::move(V));
    };
    Set("U", std::make_unique<TvnPDString>(BytesToHexStr(Keys.GetU()), true));
    Set("O", std::make_unique<TvnPDString>(BytesToHexStr(Keys.GetO()), true));
    Set("P", std::make_unique<TvnPDInteger>(Keys.GetP()));
    Set("V", std::make_unique<TvnPDInteger>(Bits128 ? 2 : 1));
    Set("R", std::make_unique<TvnPDInteger>(Bits128 ? 3 : 2));
    Set("Length", std::make_unique<TvnPDInteger>(Keys.GetLengthBits()));
  };
  if (D != nullptr) {
    Fill(*D, true);
    return D;
  }
  const int32_t Num = doc_->NewObjectNumber();
  auto E = std::make_unique<TvnPDDictionary>(doc_, Num, 0);
  E->Add("Filter", std::make_unique<TvnPDName>("Standard"));
  Fill(*E, false);
  D = E.get();
  doc_->AddNewObject(std::move(E));
  return D;
}

void TvnPDWriter::Write(platform::TStream* Stream) {
  if (Stream == nullptr) throw ExInvalidStream("Invalid Stream");
  TvnPDReader* Reader = doc_->GetReader();
  TvnPDXRef* ReadX = Reader != nullptr ? Reader->GetXRef() : nullptr;
  if (ReadX == nullptr) throw ExInvalidStream("Invalid Stream");
  const TvnPDSaveOptions& O = doc_->GetSaveOptions();
  output_ = Stream;
  fileStream_ = std::make_unique<TvnFileStream>(Stream, false, 0, 0);
  xref_ = std::make_unique<TvnPDXRef>();

  // The handler: a new one when encryption is asked for, else the one the file was read with.
  // Settings an open produced hold the file's own keys: they change nothing.
  std::unique_ptr<TvnSecurityHandler> NewSecurity;
  const TvnEncryptionSettings* Settings = doc_->GetEncryptionSettings();
  const TvnSecurityHandler* Read = doc_->GetSecurityHandler();
  if (Settings != nullptr && Settings->Enabled && !(Read != nullptr && Read->UsesKeysOf(*Settings))) {
    // An update keeps the old bytes as they are, encrypted with the old keys, so new keys would
    // leave those objects unreadable.
    if (O.Incremental) throw EFolioplex("an incremental update cannot change the encryption of the file");
    std::string Seed;
    if (TvnPDDictionary* Info = doc_->GetInfoDict()) {
      TvnPDBaseObject* Date = Info->LookupRaw("CreationDate");
      if (Date != nullptr && Date->IsString()) Seed = static_cast<TvnPDString*>(Date)->GetRawValue();
    }
    NewSecurity = TvnSecurityHandler::ForWriting(*Settings, Seed);
  }
  const TvnSecurityHandler* Keys = NewSecurity ? NewSecurity.get() : Read;
  // Declared after NewSecurity, so on return or exception the document's pointer is cleared before
  // the handler it points to is destroyed.
  TWriteKeysScope KeysScope(*doc_, Keys);

  if (O.Incremental) {
    // An update numbers what it writes after the file's objects.
    if (ReadX->GetSize() >= ObjlibLimits().MaxObjectNumber)
      throw ExLimitReached("an update of the file has no object number left: it uses the highest there is");
    // The old bytes go in first and whole, so the offsets in the old sections stay right. With an
    // old size of 120, the new numbers start at 121.
    CopyPlatform(*Reader->GetStream(), *Stream);
    fileStream_->WriteString("\r\n");
    xref_->SetHeaderOffset(ReadX->GetHeaderOffset());
    xref_->SetFirst(ReadX->GetSize() + 1);
    xref_->SetSize(ReadX->GetSize());
  } else if (O.NewFile) {
    fileStream_->WriteString(O.Header + "\r\n");
    fileStream_->WriteString(std::string("%\xE2\xE3\xCF\xD3\r\n"));
    xref_->SetFirst(0);
  }
  TvnPDXRef* X = xref_.get();
  doc_->GetRootDict()->WriteTo(fileStream_.get(), O.Incremental, X);
  if (TvnPDDictionary* Info = doc_->GetInfoDict()) Info->WriteTo(fileStream_.get(), O.Incremental, X);
  TvnPDDictionary* Trailer = doc_->GetTrailerForWrite();
  if (NewSecurity) {
    TvnPDDictionary* E = BuildEncryptDict(*NewSecurity);
    Trailer->SetValue("Encrypt", std::make_unique<TvnPDIndirectRef>(E->ObjNum, 0));
    const std::string ID = BytesToHexStr(NewSecurity->FileID());
    // The standard handler's keys depend on the file's ID, so the ID has to be the one the new
    // handler holds. The trailer is asked for again so that the copy made below picks it up.
    doc_->SetFileID(ID, ID);
    Trailer = doc_->GetTrailerForWrite();
    E->WriteTo(fileStream_.get(), O.Incremental, X);
  } else if (TvnPDDictionary* E = doc_->GetEncryptDict()) {
    // Strings of the Encrypt dictionary are never encrypted (its U and O are skipped by key).
    if (E->IsIndirect()) E->WriteTo(fileStream_.get(), O.Incremental, X);
  }
  xref_->WriteXRef(*fileStream_);
  fileStream_->WriteString("trailer\r\n");

  TvnPDDictionary T(doc_);
  if (xref_->GetSize() >= INT32_MAX) throw ExLimitReached("the trailer's Size does not fit");
  // Size is the highest object number plus one, 121 for a highest of 120; the test above keeps
  // that sum within 32 bits.
  T.Add("Size", std::make_unique<TvnPDInteger>(xref_->GetSize() + 1));
  if (O.Incremental) {
    // Prev leads readers from the new section to the old one, where they find the objects this
    // update did not write.
    const int64_t Prev = ReadX->FindStartXRef(true);
    if (Prev > INT32_MAX) throw ExLimitReached("the previous section lies past the offsets this writer gives");
    T.Add("Prev", std::make_unique<TvnPDInteger>(static_cast<int32_t>(Prev)));
  }
  // These keys are picked one by one into a fresh trailer, so other entries of the old one do not
  // carry over.
  for (const char* Key : {"Root", "Info", "Encrypt"}) {
    TvnPDBaseObject* V = Trailer != nullptr ? Trailer->LookupRaw(Key) : nullptr;
    if (V == nullptr || V->IsNull()) continue;
    if (V->IsRef()) {
      // Only objects written above: anything else would be written after the trailer keyword.
      if (doc_->IsWritten(V->ObjNum)) T.Add(Key, std::make_unique<TvnPDIndirectRef>(V->ObjNum, V->GenNum));
    } else if (std::string(Key) == "Encrypt" && V->IsDict()) {
      T.Add(Key, V->Clone());  // a direct Encrypt dictionary stays direct
    }
  }
  // The ID goes out as two strings of hexadecimal digits, or not at all: the trailer refers to no
  // object but those written above, and carries no text a damaged file put in its strings.
  if (TvnPDBaseObject* ID = Trailer != nullptr ? Trailer->LookupRaw("ID") : nullptr; ID != nullptr && ID->IsArray()) {
    auto* A = static_cast<TvnPDArray*>(ID);
    TvnPDBaseObject* First = A->GetRaw(0);
    TvnPDBaseObject* Second = A->GetRaw(1);
    // The count is tested first, so First and Second are not used when the array is too short.
    // Hexadecimal and plain strings are both turned into bytes and then written as digits, which
    // keeps the ID's value the same.
    if (A->GetCount() == 2 && First->IsString() && Second->IsString()) {
      auto Copy = std::make_unique<TvnPDArray>(doc_);
      for (TvnPDBaseObject* S : {First, Second}) {
        auto* Str = static_cast<TvnPDString*>(S);
        std::string Bytes;
        if (Str->IsHex()) {
          pdfbase::AppendHexBytes(Str->GetRawValue().data(), Str->GetRawValue().size(), Bytes);
        } else {
          Bytes = Str->GetRawValue();
        }
        Copy->Add(std::make_unique<TvnPDString>(BytesToHexStr(Bytes), true));
      }
      T.Add("ID", std::move(Copy));
    }
  }
  {
    // The trailer is plain text: no string in it is encrypted.
    TWriteKeysScope Plain(*doc_, nullptr);
    T.WriteTo(fileStream_.get(), O.Incremental, X);
  }
  const int64_t StartXRef = xref_->IsModified() ? xref_->GetStartXRef() : ReadX->FindStartXRef(true);
  fileStream_->WriteString("\r\nstartxref\r\n" + std::to_string(StartXRef) + "\r\n%%EOF");
  if (doc_->SignOnSave) Sign();
  fileStream_->Detach();
}

// Works on the finished output in a fixed order: find the placeholder, fill in the text and
// ByteRange, give the bytes around the gap to the signer, then put the signature in the gap. The
// order matters, as the text and ByteRange are themselves among the signed bytes.
void TvnPDWriter::Sign() {
  TvnSignature& Sig = doc_->GetSignature();
  if (!doc_->SignHook) throw ExSignatureFailed("no signer is set for the signature");
  // Find the signature dictionary that holds the placeholder key in the output.
  int32_t Num = -1;
  {
    // The output is read back as a document of its own, with the password since it may be
    // encrypted. The raw V gives the object number, the resolved V the dictionary to test. Just
    // the entries directly in Fields are looked at, and if several match, the last one wins.
    TvnPDBaseDoc Back;
    Back.LoadFromStream(output_, doc_->GetPassword());
    TvnPDBaseObject* Form = Back.GetRootDict()->Lookup("AcroForm");
    TvnPDBaseObject* Fields =
        Form != nullptr && Form->IsDict() ? static_cast<TvnPDDictionary*>(Form)->Lookup("Fields") : nullptr;
    if (Fields != nullptr && Fields->IsArray()) {
      auto* A = static_cast<TvnPDArray*>(Fields);
      for (int32_t I = 0; I < A->GetCount(); ++I) {
        TvnPDBaseObject* F = A->Get(I);
        if (F == nullptr || !F->IsDict()) continue;
        auto* FD = static_cast<TvnPDDictionary*>(F);
        TvnPDBaseObject* FT = FD->Lookup("FT");
        TvnPDBaseObject* V = FD->LookupRaw("V");
        TvnPDBaseObject* VD = FD->Lookup("V");
        if (FT == nullptr || !FT->IsNameOf("Sig") || V == nullptr || !V->IsRef() || VD == nullptr || !VD->IsDict())
          continue;
        if (static_cast<TvnPDDictionary*>(VD)->LookupRaw("Corvelle") != nullptr) Num = V->ObjNum;
      }
    }
  }
  if (Num < 0) return;
  const TvnPDXRef::TRow* Row = xref_->GetEntry(Num);
  if (Row == nullptr) return;
  // P is the first byte inside the dictionary. For object 12 at row offset 5000, with no header
  // offset, it is 5000 + 2 + 10 = 5012. The fixed 10 fits one way of opening an object, so a
  // change to how objects are opened has to be matched here.
  const int64_t P =
      xref_->GetHeaderOffset() + Row->Offset + static_cast<int64_t>(std::to_string(Num).size()) + 2 + 6 + 2;
  const int64_t Size = output_->Size();
  // The placeholder runs to the ">>" that closes the dictionary, before its "endobj".
  const std::string Tail = ReadAll(*output_, P, std::min<int64_t>(Size - P, int64_t(1) << 20));
  // The last ">>" before "endobj" is taken, so a dictionary nested in the placeholder does not end
  // the space early.
  const size_t EndObj = Tail.find("endobj");
  const size_t Close = EndObj == std::string::npos ? std::string::npos : Tail.rfind(">>", EndObj);
  if (Close == std::string::npos)
    throw ExSignatureFailed("the signature dictionary " + std::to_string(Num) + " has no end");
  const int64_t End = P + static_cast<int64_t>(Close);

  std::string SubFilter = Sig.SubFilter.empty() ? "adbe.pkcs7.detached" : Sig.SubFilter;
  if (SubFilter == "adbe.x509.rsa_sha1")
    throw ExSignatureFailed(
        "SubFilter adbe.x509.rsa_sha1 (a bare RSA signature) is not written: use adbe.pkcs7.detached");
  if (SubFilter != "adbe.pkcs7.detached" && SubFilter != "adbe.pkcs7.sha1")
    throw ExSignatureFailed("SubFilter " + SubFilter + " is not known");
  std::string T = "/Type /Sig /Filter /" + (Sig.Filter.empty() ? std::string("Adobe.PPKLite") : Sig.Filter) +
                  " /SubFilter /" + SubFilter;
  const std::pair<const char*, const std::string*> Texts[] = {
      {"Name", &Sig.Name}, {"Reason", &Sig.Reason}, {"Location", &Sig.Location}, {"ContactInfo", &Sig.ContactInfo}};
  for (const auto& [Key, Value] : Texts)
    if (!Value->empty()) T += std::string(" /") + Key + " (" + EscapeLiteralString(*Value) + ")";
  if (Sig.SigningTime != 0) T += " /M (" + PDFDate(Sig.SigningTime) + ")";
  T += " /Contents<";
  // T ends in "<", so A is the position of that character and B the one after the closing ">". If
  // P is 5012, T has 200 bytes and 100 digits were reserved, A is 5211 and B is 5211 + 102 = 5313.
  // C then runs from B to the end of the file.
  const int64_t A = P + static_cast<int64_t>(T.size()) - 1;
  const int64_t B = A + kContentsDigits + 2;
  const int64_t C = Size - B;
  const std::string Range =
      "/ByteRange [0 " + std::to_string(A) + " " + std::to_string(B) + " " + std::to_string(C) + "]";
  // Tested before anything is written, since a longer text would run over the ">>" and the objects
  // behind it.
  if (B + static_cast<int64_t>(Range.size()) > End)
    throw ExSignatureFailed("the signature placeholder of object " + std::to_string(Num) + " holds " +
                            std::to_string(End - P) + " bytes, " +
                            std::to_string(B + static_cast<int64_t>(Range.size()) - P) + " are needed");
  WriteAt(*output_, P, T);
  // Spaces fill the rest up to ">>", which wipes out what is left of the placeholder and keeps the
  // file's length, on which C rests.
  WriteAt(*output_, B, Range + std::string(static_cast<size_t>(End - B - static_cast<int64_t>(Range.size())), ' '));
  const std::string Signed = ReadAll(*output_, 0, A) + ReadAll(*output_, B, C);
  const bool Detached = SubFilter == "adbe.pkcs7.detached";
  const std::string Der = doc_->SignHook(Detached ? Signed : SHA1(Signed), Detached, Sig.CertFile, Sig.CertPassword);
  if (Der.empty()) throw ExSignatureFailed("the signer gave no signature");
  const std::string Hex = BytesToHexStr(Der);
  if (Hex.size() > static_cast<size_t>(kContentsDigits))
    throw ExSignatureFailed("a signature of " + std::to_string(Der.size()) + " bytes does not fit the " +
                            std::to_string(kContentsDigits / 2) + " reserved");
  // Zeros fill the reserved room; DER states its own length, so readers can tell where the
  // signature ends. A signature of 3000 bytes takes 6000 digits. All this lies between the two
  // signed ranges, so it does not alter what was signed.
  WriteAt(*output_, A + 1, Hex + std::string(static_cast<size_t>(kContentsDigits) - Hex.size(), '0') + ">");
}

// Changes the document in memory, not just the output: it walks the tree, has the shared rules say
// which nodes need new Kids or a new Count, and rewrites those.
void TvnPDBaseDoc::KeepOnlyTreePages() {
  TvnPDDictionary* Catalog = GetRootDict();
  TvnPDDictionary* Root = PageTreeRootOf(Catalog);
  if (Root == nullptr) return;
  // The nodes the walk enters, by number (the root under the number the walk is given).
  const int32_t RootNumber = Root->IsIndirect() ? Root->ObjNum : -1;
  struct TVisits : pdfbase::TPageTreeVisits<TvnPDDictionary*> {
    std::unordered_map<int32_t, TvnPDDictionary*> Nodes;
    int32_t RootNumber = -1;
    // The first node entered is the root, filed under the number the walk was given, which is -1
    // for a direct root; emplace keeps the first node if a number comes again.
    void Enter(TvnPDDictionary* Node) { Nodes.emplace(Nodes.empty() ? RootNumber : Node->ObjNum, Node); }
  } Visits;
  Visits.RootNumber = RootNumber;
  const TvnPageTreeAccess Access;
  const pdfbase::TPageTreeCount Walk = pdfbase::WalkPageTree(Access, Root, RootNumber, Visits);
  const auto NodeOf = [&Visits](int32_t Number) -> TvnPDDictionary* {
    const auto It = Visits.Nodes.find(Number);
    return It != Visits.Nodes.end() ? It->second : nullptr;
  };
  const auto Rewrites =
      pdfbase::PageTreeRewrites(Walk, [&](int32_t Number) { return Access.DeclaredCount(NodeOf(Number)); });
  for (const pdfbase::TPageTreeRewrite& R : Rewrites) {
    TvnPDDictionary* Node = NodeOf(R.Node);
    if (Node == nullptr) continue;
    if (R.KidsChanged) {
      TvnPDArray* Old = Access.Kids(Node);
      auto Kids = std::make_unique<TvnPDArray>(this);
      // The new array is built beside the old one, which has to stay in place until SetValue
      // replaces it, as Raw points into it.
      for (const pdfbase::TPageTreeCount::TKept& K : *R.Kept) {
        TvnPDBaseObject* Raw = Old != nullptr ? Old->GetRaw(K.Index) : nullptr;
        if (Raw == nullptr) continue;
        TvnPDBaseObject* Value = K.Again ? Old->Get(K.Index) : nullptr;
        if (Value == nullptr || !Value->IsDict()) {
          Kids->Add(Raw->Clone());
          continue;
        }
        // The page again: a copy of its own, under this node.
        const int32_t Num = NewObjectNumber();
        TvnPDObjectPtr Copy = Value->Clone();
        Copy->ObjNum = Num;
        Copy->GenNum = 0;
        Copy->Modified = true;
        // A direct node has no number to refer to, so under one the copy keeps the Parent it was
        // cloned with.
        if (Node->IsIndirect())
          static_cast<TvnPDDictionary*>(Copy.get())
              ->SetValue("Parent", std::make_unique<TvnPDIndirectRef>(Node->ObjNum, std::max(Node->GenNum, 0)));
        AddNewObject(std::move(Copy));
        Kids->Add(std::make_unique<TvnPDIndirectRef>(Num, 0));
      }
      Node->SetValue("Kids", std::move(Kids));
    }
    Node->SetValue("Count", std::make_unique<TvnPDInteger>(static_cast<int32_t>(R.Pages)));
    Node->Modified = true;
  }
}

// The base document is saved here, beside the writer that does the work, so that reading a file
// needs nothing of writing one.
void TvnPDBaseDoc::SaveToStream(platform::TStream* Stream) {
  CheckUsable("saving it again");
  constexpr const char* kNothing = "; nothing was written";
  // The objects not read yet are gone from a file another program changed.
  CheckFileUnchanged(true, kNothing);
  // A new file holds the pages every reader finds and nothing else; an update leaves the tree the
  // file has, as it leaves every object it did not change.
  if (!GetSaveOptions().Incremental) KeepOnlyTreePages();
  TvnPDWriter Writer(this);
  try {
    Writer.Write(Stream);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // If the file changed while it was being read, this check throws and its message replaces the
    // failure that the change may have brought about.
    CheckFileUnchanged(true, kNothing);
    throw;
  }
  // Asked once more after the last byte read: what was read after a change came out missing.
  CheckFileUnchanged(true, kNothing);
  const TvnPDXRef* X = Writer.GetXRef();
  // Row 0 heads the list of free objects and is not counted: 121 rows with it give 120.
  lastSaveObjects_ = static_cast<int32_t>(X->GetRowCount()) - (X->GetEntry(0) != nullptr ? 1 : 0);
  saved_ = true;
}

}  // namespace objlib
