// Document load: header, cross-reference index (or the rebuild by scanning), the object list and
// its lookup, reference resolution, new indirect objects, the catalog and the page-tree root.
#include "engine/core/document/Document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/xref/Rebuild.h"
#include "engine/core/xref/Recovery.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/syntax/FileHeader.h"
#include "pdfbase/syntax/ObjectHeaders.h"
#include "pdfbase/text/NumberText.h"
#include "platform/files/KeptVersions.h"
#include "platform/rtl/DateUtils.h"

namespace engine {

namespace {

void SetNumberValue(TPDFStructure& Arena, TPDFDictionary* Dict, const std::string& Key, double Value) {
  TPDFObject* Old = Dict->GetValue(Key);
  if (Old != nullptr && Old->IsNumeric()) {
    Old->AsNumeric()->SetValue(Value);
  } else {
    Dict->SetValue(Key, Arena.NewNumeric(Value));
  }
}

const char* const kTrailerKeysDropped[] = {"Prev", "Type", "W", "Index", "Length", "Filter"};

}  // namespace

// ========================================================================== life cycle

TPDFDocument::TPDFDocument() : Arena(std::make_unique<TPDFStructure>()) {
  Arena->OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* { return ResolveObject(Ref->RefNumber); };
  Arena->OnAddObject = [this](void*, int32_t& ObjectNumber, int32_t& Generation, TPDFObject* Obj) {
    AddObjectEvent(ObjectNumber, Generation, Obj);
  };
  Diagnostics.OffsetOf = [this](int32_t ObjectNumber) -> int64_t {
    const TPDFIndObj* Obj = FindIndObj(ObjectNumber);
    return Obj != nullptr && !Obj->Compressed && Obj->Offset > 0 ? Obj->Offset : -1;
  };
  FileData.OnShortRead = [this](int64_t Position) {
    Diagnostics.Add(TPDFDiagnosticKind::DamagedSkipped, 0, 0, Position,
                    FileChanged() ? FileData.Reader()->ChangedReason() + ": nothing more is read from it"
                                  : "the file ends here, short of the " + std::to_string(FileData.size()) +
                                        " bytes it had when opened: it was changed while open");
  };
  Clear();
}

TPDFDocument::~TPDFDocument() {
  // Objects and object streams point into the arena; drop them before it goes.
  ClearIndObjs();
  ObjectStreams.clear();
}

void TPDFDocument::ClearIndObjs() {
  passing_ = TPassingObjectStream{};
  passedStreams_ = pdfbase::TObjectNumberMarks{};
  IndObjs.clear();
  std::vector<TIndObjBlock>().swap(indObjStore_);
}

TPDFIndObj* TPDFDocument::StoreIndObj(size_t Expected) {
  if (indObjStore_.empty() || indObjStore_.back().size() == indObjStore_.back().capacity()) {
    // New objects of an open document come one by one: their blocks grow with the document.
    const size_t Size = std::clamp<size_t>(std::max(Expected, IndObjs.size() / 8), 64, size_t(1) << 20);
    indObjStore_.emplace_back(platform::TPixelAllocator<TPDFIndObj>(kIndexRowsMapFrom));
    indObjStore_.back().reserve(RoomInHugePages(Size, sizeof(TPDFIndObj)));
  }
  return &indObjStore_.back().emplace_back(this);
}

void TPDFDocument::Clear() {
  UnitSize = 1.0;
  Origin = 0;
  ClearResources();
  ClearIndex();
  Arena->Clear();
  Trailer = Arena->NewDictionary();
  FileData.Clear();
  endStreamPositions_.clear();
  endStreamPositions_.shrink_to_fit();
  endStreamIndexed_ = false;
  headerScan_ = TPDFHeaderScan();  // a scan of other bytes (the file before its leading junk was cut)
  parseBudget_ = 0;
  security_ = TPDFSecurityState{};
  Rebuilt = false;
  rebuiltTrailerProblem_.clear();
  rebuiltEncryptionDictionaries_.clear();
  PagesRoot = nullptr;
}

void TPDFDocument::ClearIndex() {
  ClearIndObjs();
  ObjectStreams.clear();
  LookupNumbers.clear();
  LookupPositions.clear();
  highestNumber_ = 0;
  XRef.clear();
  XRefCount = 0;
  SectionOffsets.clear();
}

// ================================================================================ load

int32_t TPDFDocument::LoadFromStream(platform::TStream& Stream, const std::u16string& APassword) {
  return LoadWith(APassword, [&]() -> int64_t {
    const int64_t Size = Stream.Size();
    if (Size < 0 || Size >= std::numeric_limits<int32_t>::max()) return Size;
    Stream.SetPosition(0);
    FileData.AssignBytes(Stream.ReadRemaining());
    if (const platform::TOpenReader* File = platform::FileReaderOf(&Stream); File != nullptr && !File->Unchanged()) {
      SetLoadError(TPDFFailureKind::DamagedInput, File->ChangedReason());
      return -1;
    }
    return Size;
  });
}

int32_t TPDFDocument::LoadFromBorrowedBytes(std::string_view Bytes, const std::u16string& APassword) {
  return LoadWith(APassword, [&]() -> int64_t {
    const int64_t Size = static_cast<int64_t>(Bytes.size());
    if (Size >= std::numeric_limits<int32_t>::max()) return Size;
    FileData.AssignBorrowed(Bytes);
    return Size;
  });
}

int32_t TPDFDocument::LoadFromFile(const std::string& FileName, const std::u16string& APassword) {
  std::string Kept;
  const int32_t Result = LoadWith(APassword, [&]() -> int64_t {
    const int Fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
      SetLoadError(TPDFFailureKind::DamagedInput, "cannot open the file: " + std::string(std::strerror(errno)));
      return -1;
    }
    struct stat St;
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
      ::close(Fd);
      SetLoadError(TPDFFailureKind::DamagedInput, "not a regular file");
      return -1;
    }
    // A save that wrote into this file in place and did not end left the whole version it was
    // writing beside it: whatever this load makes of the file, the user learns where that version
    // is, by whatever name the file was opened.
    Kept = platform::KeptVersionsNotice(Fd, FileName);
    const int64_t Size = static_cast<int64_t>(St.st_size);
    if (Size >= std::numeric_limits<int32_t>::max()) {
      ::close(Fd);
      return Size;
    }
    FileData.AssignDescriptor(Fd, FileName, St);
    return Size;
  });
  if (!Kept.empty()) {
    Diagnostics.Add(TPDFDiagnosticKind::KeptVersionBeside, 0, 0, -1, Kept);
    if (Result != LoadOK) LastError += (LastError.empty() ? "" : "; ") + Kept;
  }
  return Result;
}

int32_t TPDFDocument::LoadWith(const std::u16string& APassword, const std::function<int64_t()>& Open) {
  int32_t Result = LoadUnreadable;
  LoadEncrypted = false;
  LoadEncryptionAlgorithm = 0;
  LoadKeyLength = 0;
  Diagnostics.Clear();
  LastError.clear();
  LastFailure = TPDFFailureKind::None;
  try {
    Clear();
    const int64_t Size = Open();
    // Offsets of the object list are 32-bit; larger files are refused.
    if (Size >= std::numeric_limits<int32_t>::max()) {
      SetLoadError(TPDFFailureKind::LimitReached, "file of " + std::to_string(Size) + " bytes: larger than 2 GiB");
    } else if (Size >= 0) {
      FileSize = static_cast<int32_t>(Size);
      Result = ParseFileData(APassword);
    }
  } catch (const std::bad_alloc&) {
    Clear();
    throw;
  } catch (...) {
    Result = LoadUnreadable;
    SetLoadError(CurrentFailureKind(), CurrentFailureMessage());
  }
  // The change is the cause of whatever the parse made of the rest of the file, which read as
  // nothing from then on.
  if (const std::string Changed = FileChangedReason(); !Changed.empty()) {
    Result = LoadUnreadable;
    LastFailure = TPDFFailureKind::DamagedInput;
    LastError = Changed;
  }
  if (Result == LoadUnreadable && LastError.empty()) SetLoadError(TPDFFailureKind::DamagedInput, "not readable as PDF");
  if (Result != LoadOK) Clear();
  return Result;
}

int32_t TPDFDocument::ParseFileData(const std::u16string& APassword) {
  parseBudget_ = 4 * static_cast<int64_t>(FileData.size()) + (int64_t(64) << 20);
  int32_t Result = ParseDocument(APassword);
  if (Result != LoadUnreadable) return Result;
  // Junk before the header: offsets of such files count from the header.
  const size_t HeaderPos = FileData.find("%PDF-");
  if (HeaderPos == TPDFFileBytes::npos || HeaderPos == 0) return Result;
  const int32_t Size = FileSize;
  TPDFFileBytes Data = std::move(FileData);
  Clear();
  Diagnostics.Clear();
  LastError.clear();
  LastFailure = TPDFFailureKind::None;
  Data.DropFront(HeaderPos);
  FileData = std::move(Data);
  FileSize = Size;
  parseBudget_ = 4 * static_cast<int64_t>(FileData.size()) + (int64_t(64) << 20);
  RecordIndexRepair(&Diagnostics, TIndexRepair::OffsetsFromHeader, static_cast<int64_t>(HeaderPos));
  Diagnostics.OffsetBase = static_cast<int64_t>(HeaderPos);
  return ParseDocument(APassword);
}

std::string TPDFDocument::FileChangedReason() const {
  const platform::TOpenReader* File = FileData.Reader();
  return File == nullptr || File->Unchanged() ? std::string() : File->ChangedReason();
}

bool TPDFDocument::RefusedForChangedFile() {
  const std::string Changed = FileChangedReason();
  if (Changed.empty()) return false;
  LastFailure = TPDFFailureKind::DamagedInput;
  LastError = Changed + "; nothing was written";
  return true;
}

void TPDFDocument::SetLoadError(TPDFFailureKind Kind, const std::string& Message) {
  if (!LastError.empty()) return;  // the first reason is the cause
  LastFailure = Kind;
  LastError = Diagnostics.FileName.empty() ? Message : "'" + Diagnostics.FileName + "': " + Message;
}

int32_t TPDFDocument::ParseDocument(const std::u16string& APassword) {
  if (!ReadHeader()) {
    SetLoadError(TPDFFailureKind::DamagedInput, "no PDF header in the first 1024 bytes");
    return LoadUnreadable;
  }
  if (!ReadXRef()) return LoadUnreadable;
  int32_t Result = OpenDocument(APassword);
  if (Result == LoadUnreadable && !Rebuilt && !LoadEncrypted) {
    // An index that reads but leads to no page tree (rows with bad offsets): scan the file instead,
    // as for an index that does not read at all.
    TPDFFileBytesStream Data(FileData);
    RebuildXRef(Data);
    Diagnostics.Add(TPDFDiagnosticKind::RebuiltIndex, 0, 0, -1,
                    "the cross-reference index leads to no page tree; rebuilt by scanning the file: " +
                        std::to_string(XRefCount) + " object headers found");
    Result = OpenDocument(APassword);
  }
  return Result;
}

int32_t TPDFDocument::OpenDocument(const std::u16string& APassword) {
  if (Trailer == nullptr) Trailer = Arena->NewDictionary();
  if (!rebuiltTrailerProblem_.empty()) {
    // Taken as plain, the file's encrypted strings and streams would be read and written as they are.
    LoadEncrypted = true;
    SetLoadError(TPDFFailureKind::DamagedInput, rebuiltTrailerProblem_);
    return LoadUnreadable;
  }
  if (Rebuilt) {
    // An encryption dictionary that no trailer left names: the file is encrypted, and without the
    // trailer its key cannot be made.
    const std::string Orphan = EncryptionDictionaryProblem(rebuiltEncryptionDictionaries_, Trailer);
    if (!Orphan.empty()) {
      LoadEncrypted = true;
      SetLoadError(TPDFFailureKind::DamagedInput, Orphan);
      return LoadUnreadable;
    }
  }
  TPDFObject* Enc = Trailer->GetValue("Encrypt");
  if (Enc != nullptr && !Enc->IsNull()) {
    security_.Parsed = false;
    ParseEncryption();
    LoadEncrypted = true;
    LoadEncryptionAlgorithm = GetEncryptionAlgorithm();
    LoadKeyLength = security_.KeyLength;
    // An Encrypt entry this code cannot use would leave every string and stream encrypted while
    // the document looks open, or decrypt them to garbage; refuse the file instead.
    if (!security_.Problem.empty() || GetEncryptionState() != 1) {
      SetLoadError(TPDFFailureKind::DamagedInput,
                   security_.Problem.empty()
                       ? std::string("encrypted with a security handler this reader does not support")
                       : security_.Problem);
      return LoadUnreadable;
    }
    CheckPassword(std::u16string());
    security_.OpensWithEmptyPassword = security_.UserOK;
    CheckPassword(APassword);
    security_.OwnerAccess = security_.OwnerOK;
    if (!security_.UserOK && !security_.OwnerOK) return LoadWrongPassword;
    if (Trailer->GetValue("ID") == nullptr) {
      RemoveEncryption();
      EnsureID();
    }
  }
  if (Rebuilt) FindCatalogWhenMissing();
  TPDFDictionary* Root = GetPagesRoot();
  if (Root == nullptr) {
    if (Rebuilt) SetLoadError(TPDFFailureKind::DamagedInput, kNoPageTreeEvenAfterRebuild);
    return LoadUnreadable;
  }
  if (IsLonePageRoot(Root)) Root = PutNodeAbovePage(Root);
  CreatePageTree(Root);
  ClearLinearizedDictionary();
  return LoadOK;
}

TPDFDictionary* TPDFDocument::PutNodeAbovePage(TPDFDictionary* Page) {
  TPDFDictionary* Catalog = Trailer->GetValue("Root", true)->AsDictionary();
  TPDFObject* Named = Catalog->GetValue("Pages");
  TPDFIndRef* PageRef = Named != nullptr && Named->IsIndRef()
                            ? Arena->NewIndRef(Named->AsIndRef()->RefNumber, Named->AsIndRef()->RefGeneration)
                            : MakeIndirect(Page);
  Diagnostics.Add(TPDFDiagnosticKind::PageCountWrong, PageRef->RefNumber, PageRef->RefGeneration, -1,
                  kLonePageRootRepair);
  TPDFDictionary* Node = Arena->NewDictionary();
  Node->SetValue("Type", Arena->NewName("Pages"));
  Node->SetValue("Kids", Arena->NewArrayOf({PageRef}));
  Node->SetValue("Count", Arena->NewNumeric(1));
  TPDFIndRef* NodeRef = MakeIndirect(Node);
  Page->SetValue("Parent", Arena->NewIndRef(NodeRef->RefNumber, NodeRef->RefGeneration));
  Catalog->SetValue("Pages", NodeRef);
  return Node;
}

void TPDFDocument::FindCatalogWhenMissing() {
  TPDFObject* Root = Trailer->GetValue("Root", true);
  if (Root != nullptr && Root->IsDictionary()) return;
  // The trailer a scan found may be an update's that does not repeat Root: take the last catalog.
  TPDFIndObj* Catalog = LastObjectWhere([this](TPDFIndObj* Obj, TPDFObject* V) {
    return V->IsDictionary() && V->AsDictionary()->GetTypeName() == "Catalog" && FindIndObj(Obj->ObjectNumber) == Obj;
  });
  if (Catalog != nullptr) Trailer->SetValue("Root", Arena->NewIndRef(Catalog->ObjectNumber, Catalog->Generation));
}

bool TPDFDocument::ReadHeader() {
  // The header lies in the first 1024 bytes; the version after it within a few more.
  return pdfbase::FindPDFHeader(FileData.substr(0, 2048), Version);
}

bool TPDFDocument::ReadXRef() {
  TPDFFileBytesStream Data(FileData);
  TPDFXRefReader Reader(Data);
  TPDFXRefCollector Collector;
  Collector.Attach(Reader);
  Reader.OnTrailer = [this](const std::string& Text) { HandleTrailer(Text); };
  Reader.OnSection = [this](int64_t Offset) { HandleSection(Offset); };
  Reader.Diagnostics = &Diagnostics;
  Trailer = nullptr;
  SectionOffsets.clear();
  XRef.clear();
  XRefCount = 0;

  const int64_t Start = Reader.FindStartXRef();
  bool ReaderOk = false;
  try {
    ReaderOk = Reader.ReadSection(static_cast<int64_t>(static_cast<uint32_t>(Start)));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A damaged cross-reference stream: rebuilt below like any other damaged index.
    ReaderOk = false;
  }
  XRef = std::move(Collector.Entries);
  XRefCount = static_cast<int32_t>(XRef.size());

  // A table whose first subsection was numbered from 1 instead of 0.
  if (!XRef.empty() && XRef[0].ObjectNumber == 2 && Trailer != nullptr) {
    TPDFObject* Size = Trailer->GetValue("Size");
    const int64_t At = XRef[0].Offset;
    if (Size != nullptr && Size->IsNumeric() && Size->AsNumeric()->GetValue() == XRefCount + 1.0 && At >= 0 &&
        static_cast<uint64_t>(At) + 7 <= FileData.size() && FileData.HasAt(static_cast<size_t>(At), "1 0 obj")) {
      for (TPDFXRefEntry& E : XRef) --E.ObjectNumber;
      RecordIndexRepair(&Diagnostics, TIndexRepair::ShiftedNumbering, Start);
    }
  }

  BuildObjectList();

  bool Failed = !ReaderOk;
  if (!Failed && XRef.size() > 5) {
    Failed = std::all_of(XRef.begin(), XRef.end(), [](const TPDFXRefEntry& E) { return E.Offset == 0; });
  }
  if (Failed) {
    Data.SetPosition(0);
    RebuildXRef(Data);
    const std::string Why = ReaderOk    ? "every row of the cross-reference index has offset 0"
                            : Start > 0 ? "the cross-reference sections from the offset startxref gives do not read"
                                        : "no startxref";
    Diagnostics.Add(
        TPDFDiagnosticKind::RebuiltIndex, 0, 0, Start > 0 ? Start : -1,
        Why + "; index rebuilt by scanning the file: " + std::to_string(XRefCount) + " object headers found");
  }
  DropIndexRows();
  return true;
}

void TPDFDocument::DropIndexRows() { NewXRefEntries().swap(XRef); }

void TPDFDocument::RebuildXRef(platform::TStream& Data) {
  TVPLRawAnalyser Analyser;
  Analyser.Analyse(Data);
  XRef.clear();
  XRef.reserve(static_cast<size_t>(std::max(0, Analyser.Count)));
  // Of several headers of one number, one is the object; the others still end the object before
  // them (a negative generation keeps them out of the object list, not out of its positions).
  const std::vector<bool> Taken = pdfbase::HeadersARebuiltIndexTakes(Analyser.ObjectNumbers);
  for (int32_t i = 0; i < Analyser.Count; ++i) {
    TPDFXRefEntry E;
    E.ObjectNumber = Analyser.GetObjectNumber(i);
    E.Generation = Taken[static_cast<size_t>(i)] ? Analyser.GetGeneration(i) : -1;
    E.Offset = Analyser.GetOffset(i);
    E.InUse = true;
    XRef.push_back(E);
  }
  XRefCount = static_cast<int32_t>(XRef.size());
  if (!Analyser.TrailerText.empty()) {
    TPDFObject* T = Arena->ParseObject(Analyser.TrailerText);
    if (T != nullptr && T->IsDictionary()) {
      Trailer = T->AsDictionary();
      for (const char* Key : kTrailerKeysDropped) Trailer->DeleteKey(Key);
    }
  }
  rebuiltTrailerProblem_ = Analyser.TrailerProblem;
  rebuiltEncryptionDictionaries_ = std::move(Analyser.EncryptionDictionaries);
  if (Trailer == nullptr) Trailer = Arena->NewDictionary();
  Rebuilt = true;
  BuildObjectList();
  DropIndexRows();
}

void TPDFDocument::HandleTrailer(const std::string& TrailerText) {
  if (Trailer != nullptr) return;  // only the newest section's trailer counts
  TPDFObject* T = Arena->ParseObject(TrailerText);
  if (T != nullptr && T->IsDictionary()) {
    Trailer = T->AsDictionary();
    for (const char* Key : kTrailerKeysDropped) Trailer->DeleteKey(Key);
  }
}

void TPDFDocument::HandleSection(int64_t Offset) {
  if (Offset > 0) {
    SectionOffsets.push_back(Offset);
  } else if (Offset < 0) {
    for (int64_t& S : SectionOffsets)
      if (S == -Offset) S = 0;
  }
}

void TPDFDocument::BuildObjectList() {
  struct TKey {
    uint32_t Position;
    int32_t Entry;   // index in XRef, -1 for a section start
    int32_t Number;  // the entry's object number, kept here so that sorting reads no other memory
  };
  // Position order; at one position the lower object number first (objects of object streams all
  // share position 0).
  const auto Before = [](const TKey& A, const TKey& B) {
    if (A.Position != B.Position) return A.Position < B.Position;
    if ((A.Entry < 0) != (B.Entry < 0)) return A.Entry < 0;
    if (A.Entry < 0) return false;
    return A.Number < B.Number;
  };
  // Rows come in number order, which is mostly position order too (objects of object streams at 0,
  // the rest as written): rows at 0, the other rows and the section starts are each sorted only when
  // they are out of order, then merged. Rows are distinct under the order, so the result is the one
  // a sort of all keys gives.
  std::vector<TKey> Keys;
  Keys.reserve(SectionOffsets.size() + XRef.size());
  for (size_t i = 0; i < XRef.size(); ++i)
    if (XRef[i].InUse && static_cast<uint32_t>(XRef[i].Offset) == 0)
      Keys.push_back({0, static_cast<int32_t>(i), XRef[i].ObjectNumber});
  const auto Placed = static_cast<std::ptrdiff_t>(Keys.size());
  for (size_t i = 0; i < XRef.size(); ++i)
    if (XRef[i].InUse && static_cast<uint32_t>(XRef[i].Offset) != 0)
      Keys.push_back({static_cast<uint32_t>(XRef[i].Offset), static_cast<int32_t>(i), XRef[i].ObjectNumber});
  const auto Rows = static_cast<std::ptrdiff_t>(Keys.size());
  for (int64_t S : SectionOffsets) Keys.push_back({static_cast<uint32_t>(S), -1, 0});
  const auto SortPart = [&](std::ptrdiff_t From, std::ptrdiff_t To) {
    if (!std::is_sorted(Keys.begin() + From, Keys.begin() + To, Before))
      std::sort(Keys.begin() + From, Keys.begin() + To, Before);
  };
  SortPart(0, Placed);
  SortPart(Placed, Rows);
  SortPart(Rows, static_cast<std::ptrdiff_t>(Keys.size()));
  std::inplace_merge(Keys.begin(), Keys.begin() + Placed, Keys.begin() + Rows, Before);
  std::inplace_merge(Keys.begin(), Keys.begin() + Rows, Keys.end(), Before);

  ClearIndObjs();
  ObjectStreams.clear();
  IndObjs.reserve(XRef.size());
  size_t NextDistinct = 0;
  for (size_t k = 0; k < Keys.size(); ++k) {
    if (Keys[k].Entry < 0) continue;
    if (NextDistinct <= k) {
      NextDistinct = k + 1;
      while (NextDistinct < Keys.size() && Keys[NextDistinct].Position == Keys[k].Position) ++NextDistinct;
    }
    const int64_t End = NextDistinct < Keys.size() ? static_cast<int64_t>(Keys[NextDistinct].Position)
                                                   : static_cast<int64_t>(FileData.size());
    const TPDFXRefEntry& E = XRef[static_cast<size_t>(Keys[k].Entry)];
    // Number 0 heads the list of free numbers and is never an object, as every other reader of
    // either library takes it: "0 0 obj" (a garbled header) still ends the object before it.
    if (E.Generation < 0 || E.ObjectNumber <= 0) continue;
    TPDFIndObj* Obj = StoreIndObj(Keys.size() - k);
    Obj->ObjectNumber = E.ObjectNumber;
    Obj->Generation = E.Generation;
    Obj->Compressed = E.Compressed;
    Obj->StreamObjectNumber = E.StreamObjectNumber;
    Obj->StreamIndex = E.StreamIndex;
    Obj->Offset = static_cast<int32_t>(Keys[k].Position);
    Obj->Length = static_cast<int32_t>(
        std::clamp<int64_t>(End - static_cast<int64_t>(Keys[k].Position), 0, std::numeric_limits<int32_t>::max()));
    IndObjs.emplace_back(Obj);
  }
  BuildLookup();
}

void TPDFDocument::BuildLookup() {
  const size_t N = IndObjs.size();
  int64_t Low = 0, High = -1;
  for (size_t i = 0; i < N; ++i) {
    const int32_t Number = IndObjs[i]->ObjectNumber;
    Low = i == 0 ? Number : std::min<int64_t>(Low, Number);
    High = i == 0 ? Number : std::max<int64_t>(High, Number);
  }
  LookupNumbers.resize(N);
  LookupPositions.resize(N);
  if (N > 0 && High - Low <= static_cast<int64_t>(N) * 4 + 1024) {
    // The numbers of a file are dense: each is placed by the count of those below it, in list
    // order within a number, which is the order the sort below gives, without the sort.
    std::vector<int32_t> Next(static_cast<size_t>(High - Low) + 2, 0);
    for (size_t i = 0; i < N; ++i) ++Next[static_cast<size_t>(IndObjs[i]->ObjectNumber - Low) + 1];
    for (size_t k = 1; k < Next.size(); ++k) Next[k] += Next[k - 1];
    for (size_t i = 0; i < N; ++i) {
      const int32_t Number = IndObjs[i]->ObjectNumber;
      const auto At = static_cast<size_t>(Next[static_cast<size_t>(Number - Low)]++);
      LookupNumbers[At] = Number;
      LookupPositions[At] = static_cast<int32_t>(i);
    }
    highestNumber_ = std::max<int32_t>(0, static_cast<int32_t>(High));
    lookupCurrent_ = true;
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> Pairs(N);
  for (size_t i = 0; i < N; ++i) Pairs[i] = {IndObjs[i]->ObjectNumber, static_cast<int32_t>(i)};
  // Numbers ascending; a number held twice keeps list order, and the look-up takes the last of them
  // (a rebuilt index holds one object of each number: pdfbase::HeadersARebuiltIndexTakes).
  if (!std::is_sorted(Pairs.begin(), Pairs.end())) std::sort(Pairs.begin(), Pairs.end());
  for (size_t i = 0; i < N; ++i) {
    LookupNumbers[i] = Pairs[i].first;
    LookupPositions[i] = Pairs[i].second;
  }
  highestNumber_ = N > 0 ? std::max(0, LookupNumbers.back()) : 0;
  lookupCurrent_ = true;
}

TPDFIndObj* TPDFDocument::FindIndObj(int32_t ObjectNumber) const {
  if (LookupNumbers.empty() || ObjectNumber < LookupNumbers.front()) return nullptr;
  // In a file that numbers its objects without gaps, a number stands as many places in as it is
  // above the first: a count looks up every page and node, and this spares each a search. The last
  // of a number held twice is the one taken, as the search takes it.
  size_t At = static_cast<size_t>(int64_t(ObjectNumber) - LookupNumbers.front());
  if (At >= LookupNumbers.size() || LookupNumbers[At] != ObjectNumber ||
      (At + 1 < LookupNumbers.size() && LookupNumbers[At + 1] == ObjectNumber)) {
    auto It = std::upper_bound(LookupNumbers.begin(), LookupNumbers.end(), ObjectNumber);
    --It;  // not the first: the first is at most ObjectNumber
    if (*It != ObjectNumber) return nullptr;
    At = static_cast<size_t>(It - LookupNumbers.begin());
  }
  const size_t Pos = static_cast<size_t>(LookupPositions[At]);
  return Pos < IndObjs.size() ? IndObjs[Pos].get() : nullptr;
}

TPDFObject* TPDFDocument::ResolveObject(int32_t ObjectNumber) {
  TPDFIndObj* Obj = FindIndObj(ObjectNumber);
  return Obj != nullptr ? Obj->GetObject() : nullptr;
}

// ================================================================= new indirect objects

TPDFIndObj* TPDFDocument::NewIndirectObject(TPDFObject* Value, bool UpdateLookup) {
  TPDFObject* Size = Trailer->GetValue("Size");
  if (Size == nullptr || !Size->IsNumeric()) Trailer->SetValue("Size", Arena->NewNumeric(1));
  int32_t Highest = highestNumber_;
  if (!lookupCurrent_) {
    for (const auto& O : IndObjs) Highest = std::max(Highest, O->ObjectNumber);
  }
  // Past the highest number there is, the new object takes a number the file left free below: the
  // look-up must then know every object.
  const int32_t Limit = EngineLimits().MaxObjectNumber;
  if (Highest >= Limit - 1 && !lookupCurrent_) BuildLookup();
  const int32_t Number =
      pdfbase::TNewObjectNumbers(Highest, Limit, [this](int32_t N) { return FindIndObj(N) != nullptr; }).Take();
  if (Number == 0)
    throw EPDFLimitReached("no object number left for a new object: the file uses every number up to " +
                           std::to_string(Limit));
  TPDFIndObj* Result = StoreIndObj(1);
  Result->ObjectNumber = Number;
  Result->Generation = 0;
  Result->Loaded = true;
  Result->Decrypted = true;
  Result->Value = Value;
  if (Value != nullptr) Value->SetObjectID(Number, 0);
  IndObjs.emplace_back(Result);
  if (UpdateLookup && lookupCurrent_) {
    // A number above every other is appended; one below goes in its place.
    const auto At = std::upper_bound(LookupNumbers.begin(), LookupNumbers.end(), Number) - LookupNumbers.begin();
    LookupNumbers.insert(LookupNumbers.begin() + At, Number);
    LookupPositions.insert(LookupPositions.begin() + At, static_cast<int32_t>(IndObjs.size() - 1));
  } else if (UpdateLookup) {
    BuildLookup();
  } else {
    lookupCurrent_ = false;
  }
  highestNumber_ = std::max(Highest, Number);
  SetNumberValue(*Arena, Trailer, "Size", highestNumber_ + 1.0);
  return Result;
}

TPDFIndRef* TPDFDocument::MakeIndirect(TPDFObject* Value) {
  TPDFIndObj* Obj = NewIndirectObject(Value, true);
  return Arena->NewIndRef(Obj->ObjectNumber, Obj->Generation);
}

void TPDFDocument::AddObjectEvent(int32_t& ObjectNumber, int32_t& Generation, TPDFObject* Value) {
  TPDFIndObj* Obj = NewIndirectObject(Value, true);
  ObjectNumber = Obj->ObjectNumber;
  Generation = Obj->Generation;
}

// ============================================================= catalog and page-tree root

TPDFDictionary* TPDFDocument::GetRoot() {
  if (Trailer == nullptr) Trailer = Arena->NewDictionary();
  TPDFObject* Root = Trailer->GetValue("Root", true);
  if (Root != nullptr && Root->IsDictionary()) return Root->AsDictionary();
  TPDFDictionary* Catalog = Arena->NewDictionary();
  Trailer->SetValue("Root", MakeIndirect(Catalog));
  return Catalog;
}

TPDFDictionary* TPDFDocument::GetPagesRoot() {
  // The catalog the file names, never one made up for it: a catalog GetRoot made while an index
  // that led nowhere was read would stand in the trailer when the rebuilt index is read.
  TPDFObject* Root = Trailer != nullptr ? Trailer->GetValue("Root", true) : nullptr;
  return CatalogPageTreeRoot(Root != nullptr && Root->IsDictionary() ? Root->AsDictionary() : nullptr, nullptr,
                             [this]() -> TPDFDictionary* {
                               TPDFIndObj* Last = LastObjectWhere([](TPDFIndObj*, TPDFObject* V) {
                                 return V->IsDictionary() && V->AsDictionary()->GetTypeName() == "Pages";
                               });
                               return Last != nullptr ? Last->Value->AsDictionary() : nullptr;
                             });
}

TPDFIndObj* TPDFDocument::LastObjectWhere(const std::function<bool(TPDFIndObj*, TPDFObject*)>& Match) {
  // Parsing every object of a file to pick one must not keep them all: what was not parsed before
  // goes again, but for the one found.
  std::vector<uint8_t> WasLoaded(IndObjs.size());
  for (size_t i = 0; i < IndObjs.size(); ++i) WasLoaded[i] = IndObjs[i]->Loaded ? 1 : 0;
  TPDFIndObj* Found = nullptr;
  size_t FoundAt = 0;
  for (size_t i = 0; i < IndObjs.size(); ++i) {
    TPDFIndObj* Obj = IndObjs[i].get();
    TPDFObject* V = Obj->GetObject();
    if (V != nullptr && Match(Obj, V)) {
      if (Found != nullptr && WasLoaded[FoundAt] == 0) UnloadObject(Found);
      Found = Obj;
      FoundAt = i;
    } else if (WasLoaded[i] == 0) {
      UnloadObject(Obj);
    }
  }
  // Objects parsed on the way (a stream's Length, an object stream) go too.
  for (size_t i = 0; i < IndObjs.size(); ++i)
    if (WasLoaded[i] == 0 && IndObjs[i].get() != Found) UnloadObject(IndObjs[i].get());
  return Found;
}

void TPDFDocument::ClearLinearizedDictionary() {
  const size_t HeadSize = std::min<size_t>(FileData.size(), 1024);
  const std::string Head = FileData.substr(0, HeadSize);
  if (Head.find("/Linearized") == std::string::npos) return;
  const size_t ObjPos = Head.find(" obj");
  if (ObjPos == std::string::npos) return;
  // digits (number), any non-digits, digits (generation), " obj"
  size_t i = ObjPos;
  while (i > 0 && !IsPDFDigit(Head[i - 1])) --i;
  size_t GenEnd = i;
  while (i > 0 && IsPDFDigit(Head[i - 1])) --i;
  const std::string Gen = Head.substr(i, GenEnd - i);
  while (i > 0 && !IsPDFDigit(Head[i - 1])) --i;
  size_t NumEnd = i;
  while (i > 0 && IsPDFDigit(Head[i - 1])) --i;
  const std::string Num = Head.substr(i, NumEnd - i);
  const int32_t Number = TextToIntDef(Num, -1);
  if (Number < 0 || Gen.empty()) return;
  TPDFIndObj* Obj = FindIndObj(Number);  // a number naming no object leaves everything alone
  if (Obj == nullptr) return;
  TPDFObject* V = Obj->GetObject();
  if (V != nullptr && V->IsDictionary() && V->AsDictionary()->GetValue("Linearized") != nullptr) {
    V->AsDictionary()->ClearEntries();
  }
}

// ===================================================================== page-tree events

void TPDFDocument::DecryptObjectTree(int32_t ObjectNumber) {
  TVPLSortedUniqueIntegerList Seen;
  std::vector<int32_t> Pending{ObjectNumber};
  std::vector<TPDFObject*> Values;
  while (!Pending.empty()) {
    const int32_t N = Pending.back();
    Pending.pop_back();
    if (!Seen.Add(N)) continue;
    TPDFIndObj* Obj = FindIndObj(N);
    if (Obj == nullptr) continue;
    Values.clear();
    Values.push_back(Obj->GetObject());  // decrypts it when it was not yet
    while (!Values.empty()) {
      TPDFObject* V = Values.back();
      Values.pop_back();
      if (V == nullptr) continue;
      if (V->IsIndRef()) {
        Pending.push_back(V->AsIndRef()->RefNumber);
      } else if (V->IsArray()) {
        for (TPDFObject* Item : V->AsArray()->Items) Values.push_back(Item);
      } else if (V->IsDictionary()) {
        for (const TPDFDictEntry& E : V->AsDictionary()->Entries) Values.push_back(E.Value);
      } else if (V->IsStream()) {
        Values.push_back(V->AsStream()->Dict.get());
      }
    }
  }
}

void TPDFDocument::RemoveIndirectObject(int32_t ObjectNumber, int32_t Generation) {
  for (size_t i = 0; i < IndObjs.size(); ++i) {
    if (IndObjs[i]->ObjectNumber == ObjectNumber && IndObjs[i]->Generation == Generation) {
      TPDFObject* V = IndObjs[i]->Value;
      IndObjs.erase(IndObjs.begin() + static_cast<std::ptrdiff_t>(i));
      if (V != nullptr) Arena->DisposeObject(V);
      BuildLookup();
      // Loaded fonts may point into what was freed, and a new object may take its number.
      if (PageTree) PageTree->ResetRenderFonts();
      return;
    }
  }
}

// ================================================================================= ID

void TPDFDocument::EnsureID() {
  TPDFObject* ID = Trailer->GetValue("ID");
  if (ID != nullptr && ID->IsArray()) return;
  pdfbase::TMD5Digest Digest;
  pdfbase::MD5Digest(pdfbase::FloatToText(platform::Now()), Digest);
  const std::string Bytes = pdfbase::MD5DigestToString(Digest);
  Trailer->SetValue("ID", Arena->NewArrayOf({Arena->NewString(Bytes, true), Arena->NewString(Bytes, true)}));
}

// ======================================================================== new document

void TPDFDocument::NewDocument() {
  Clear();
  Diagnostics.Clear();
  LastError.clear();
  LastFailure = TPDFFailureKind::None;
  Version = "1.4";
  TPDFDictionary* Info = Arena->NewDictionary();
  TPDFDictionary* Catalog = Arena->NewDictionary();
  TPDFDictionary* Pages = Arena->NewDictionary();
  TPDFDictionary* Page = Arena->NewDictionary();
  TPDFDictionary* Resources = Arena->NewDictionary();
  TPDFIndRef* PagesRef = MakeIndirect(Pages);
  Page->SetValue("Type", Arena->NewName("Page"));
  Page->SetValue("Parent", PagesRef);
  Page->SetValue("MediaBox", Arena->NewIntegerArray({0, 0, 612, 792}));
  Page->SetValue("CropBox", Arena->NewIntegerArray({0, 0, 612, 792}));
  Resources->SetValue("ProcSet",
                      Arena->NewArrayOf({Arena->NewName("PDF"), Arena->NewName("Text"), Arena->NewName("ImageB"),
                                         Arena->NewName("ImageC"), Arena->NewName("ImageI")}));
  Page->SetValue("Resources", Resources);
  Pages->SetValue("Type", Arena->NewName("Pages"));
  Pages->SetValue("Count", Arena->NewNumeric(1));
  Pages->SetValue("Kids", Arena->NewArrayOf({MakeIndirect(Page)}));
  Catalog->SetValue("Type", Arena->NewName("Catalog"));
  Catalog->SetValue("Pages", Arena->NewIndRef(PagesRef->RefNumber, PagesRef->RefGeneration));
  Trailer->SetValue("Root", MakeIndirect(Catalog));
  Trailer->SetValue("Info", MakeIndirect(Info));
  EnsureID();
  CreatePageTree(Pages);
}

}  // namespace engine
