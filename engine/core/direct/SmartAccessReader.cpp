// TSmartPDFReader: objects of a PDF file fetched by number straight from the file.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string_view>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/objects/CachedStream.h"
#include "engine/core/xref/Rebuild.h"
#include "engine/core/xref/Recovery.h"
#include "engine/core/xref/XRef.h"
#include "pdfbase/crypto/Digest.h"
#include "pdfbase/document/PageTreeEntriesText.h"
#include "pdfbase/syntax/FileHeader.h"
#include "platform/rtl/OpenReaders.h"

namespace engine {

namespace {

// The parser counts positions in 32 bits; an object larger than this is not read.
constexpr int64_t kMaxObjectText = (int64_t(1) << 31) - 4096;
// The longest object text TellPageKind reads: a longer one is parsed (a page is a few hundred bytes).
constexpr int64_t kMaxPlainText = 64 * 1024;
// Fetches inside fetches (a stream's Length, an object stream): real files need two or three.
constexpr size_t kMaxNestedFetches = 16;

}  // namespace

// ============================================================================== opening

TSmartPDFReader::TSmartPDFReader(platform::TStream& AStream) : Stream(&AStream), Arena(new TPDFStructure()) {
  Arena->OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* { return GetObject(Ref->RefNumber, nullptr); };
  Diagnostics.OffsetOf = [this](int32_t Number) -> int64_t {
    const TSmartPDFEntry* E = FindEntry(Number);
    return E != nullptr && E->Kind == 'n' ? E->Offset + (RelativeToHeader ? HeaderPos : 0) : -1;
  };
  Open();
}

TSmartPDFReader::~TSmartPDFReader() {
  if (Arena) Arena->OnResolve = nullptr;
}

void TSmartPDFReader::Open() {
  try {
    input_ = std::make_unique<TPDFCachedInputStream>(*Stream);
    fileSize_ = input_->Size();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fileSize_ = 0;
  }
  if (!input_) {
    Failure = FailureNoHeader;
    return;
  }
  if (!ReadHeader()) {
    Failure = FailureNoHeader;
    return;
  }
  const bool OK = ReadXRef();
  BuildIndex();
  if (!OK || Trailers.empty()) {
    // As the document load does: a chain that cannot be read is replaced by a scan of the file.
    const std::string Why = StartXRef <= 0 ? "no startxref"
                            : OK           ? "no trailer in the cross-reference sections"
                                           : "the cross-reference sections from the offset startxref gives do not read";
    if (!RebuildIndex(Why)) {
      if (OpenProblem.empty()) {
        NoPageTree = true;
        Diagnostics.Add(TPDFDiagnosticKind::RebuiltIndex, 0, 0, -1,
                        Why + "; a scan of the file finds no catalog with a page tree either");
      }
      Trailer = nullptr;
      Failure = FailureNoXRef;
      return;
    }
  }
  Trailer = Trailers.front();
  Encrypted = Trailer->GetValue("Encrypt") != nullptr;
  // An index that reads but leads to no page tree (rows with bad offsets): scanned too, and kept
  // when the scan finds no better. An encrypted file is not looked into before its password.
  if (!Rebuilt && !Encrypted && !LeadsToPageTree()) {
    if (!RebuildIndex("the cross-reference index leads to no page tree")) {
      if (!OpenProblem.empty()) {
        Trailer = nullptr;
        Failure = FailureNoXRef;
        return;
      }
      NoPageTree = true;
      ResetIndex();
      ClearCache();
      Rebuilt = false;
      RelativeToHeader = false;
      ReadXRef();
      BuildIndex();
    }
    if (Trailers.empty()) {
      Trailer = nullptr;
      Failure = FailureNoXRef;
      return;
    }
    Trailer = Trailers.front();
    Encrypted = Trailer->GetValue("Encrypt") != nullptr;
  }
}

bool TSmartPDFReader::LeadsToPageTree() {
  TPDFStructure Temp;
  return CatalogPageTreeRoot(
             GetTrailerDictionary("Root"), [this](TPDFIndRef* Ref) { return GetObject(Ref->RefNumber, nullptr); },
             [&]() -> TPDFDictionary* {
               const TSmartPDFEntry* Last = LastEntryOfType("Pages");
               TPDFObject* V = Last != nullptr ? GetObject(Last->ObjectNumber, &Temp) : nullptr;
               return V != nullptr && V->IsDictionary() ? V->AsDictionary() : nullptr;
             }) != nullptr;
}

const TSmartPDFEntry* TSmartPDFReader::LastEntryOfType(const std::string& Type) {
  // The document load's order: objects inside object streams before every plain one, plain ones
  // by their place in the file, and of equal places the higher number.
  const TSmartPDFEntry* Found = nullptr;
  int64_t FoundAt = -1;
  for (const TSmartPDFEntry& E : Entries) {
    if (E.Kind != 'n' && E.Kind != 'c') continue;
    const int64_t At = E.Kind == 'n' ? E.Offset : 0;
    if (At < FoundAt) continue;
    TPDFStructure Temp;
    TPDFObject* V = GetObject(E.ObjectNumber, &Temp);
    if (V != nullptr && V->IsDictionary() && V->AsDictionary()->GetTypeName() == Type) {
      Found = &E;
      FoundAt = At;
    }
  }
  return Found;
}

bool TSmartPDFReader::RebuildIndex(const std::string& Why) {
  ResetIndex();
  ClearCache();
  RelativeToHeader = false;
  Rebuilt = true;
  headerScan_ = TPDFHeaderScan();
  try {
    headerScan_.Build(*input_);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A read error partway: what was found stays usable.
  }
  // One entry per number, the header the document load's rebuilt index takes too.
  const auto& Headers = headerScan_.Headers();
  for (size_t i = 0; i < Headers.size(); ++i) {
    const TPDFHeaderScan::THeader& H = Headers[i];
    if (H.Number > EngineLimits().MaxObjectNumber) continue;
    if (H.Offset > 0) Offsets.Add(H.Offset);
    if (H.Number == 0 || !H.Taken) continue;
    Entries.push_back(TSmartPDFEntry{H.Number, H.Offset, H.Generation, 'n'});
    highest_ = std::max(highest_, H.Number);
  }
  BuildIndex();
  TPDFDictionary* Found = nullptr;
  if (!headerScan_.TrailerText.empty()) {
    TPDFObject* T = Arena->ParseObject(headerScan_.TrailerText);
    if (T != nullptr && T->IsDictionary()) Found = T->AsDictionary();
  }
  if (!headerScan_.TrailerProblem.empty()) {
    // The document load refuses such a file by the same finding: taken as plain, its encrypted
    // strings and streams would be copied as they are.
    OpenProblem = headerScan_.TrailerProblem;
    Diagnostics.Add(TPDFDiagnosticKind::RebuiltIndex, 0, 0, StartXRef > 0 ? StartXRef : -1,
                    Why + "; the trailer a scan of the file finds cannot be used: " + OpenProblem);
    return false;
  }
  if (Found == nullptr) Found = Arena->NewDictionary();
  // The document load refuses such a file by the same rule: taken as plain, its encrypted strings
  // and streams would be copied as they are.
  if (const std::string Orphan = EncryptionDictionaryProblem(headerScan_.EncryptionDictionaries, Found);
      !Orphan.empty()) {
    OpenProblem = Orphan;
    Diagnostics.Add(TPDFDiagnosticKind::RebuiltIndex, 0, 0, StartXRef > 0 ? StartXRef : -1,
                    Why + "; a scan of the file finds an encryption dictionary no trailer names: " + OpenProblem);
    return false;
  }
  Trailers.push_back(Found);
  Trailer = Found;
  // The trailer a scan found may be an update's that does not name the catalog: take the last one.
  if (Found->GetValue("Encrypt") == nullptr && GetTrailerDictionary("Root") == nullptr) {
    const TSmartPDFEntry* Catalog = LastEntryOfType("Catalog");
    if (Catalog != nullptr) Found->SetValue("Root", Arena->NewIndRef(Catalog->ObjectNumber, Catalog->Generation));
  }
  Trailer = nullptr;
  if (Found->GetValue("Encrypt") == nullptr && !LeadsToPageTree()) return false;
  Diagnostics.Add(
      TPDFDiagnosticKind::RebuiltIndex, 0, 0, StartXRef > 0 ? StartXRef : -1,
      Why + "; index rebuilt by scanning the file: " + std::to_string(Headers.size()) + " object headers found");
  return true;
}

std::string TSmartPDFReader::ReadBytes(int64_t Position, int64_t Count) {
  if (Position < 0 || Count <= 0 || Position >= fileSize_) return std::string();
  const int64_t Want = std::min(Count, fileSize_ - Position);
  std::string Got;
  try {
    Got = input_->ReadString(Position, Want);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    Got.clear();
  }
  if (static_cast<int64_t>(Got.size()) < Want && !inputChanged_) {
    // Fewer bytes than the size read at opening: the file was cut or changed while it is read.
    // Nothing read from now on can be trusted; fetches end at once and the callers fail the run.
    inputChanged_ = true;
    const platform::TOpenReader* File = platform::FileReaderOf(Stream);
    Diagnostics.Add(TPDFDiagnosticKind::BrokenObjectSkipped, 0, 0, Position,
                    File != nullptr && File->Changed()
                        ? File->ChangedReason() + ": nothing more is read from it"
                        : "the file gives " + std::to_string(Got.size()) + " of " + std::to_string(Want) +
                              " bytes here: it was cut or changed while being read (size " + std::to_string(fileSize_) +
                              " at opening)");
  }
  return Got;
}

std::string TSmartPDFReader::InputChangeReason(const std::string& Name) const {
  const platform::TOpenReader* File = platform::FileReaderOf(Stream);
  return File != nullptr && File->Changed() ? File->ChangedReason() : Name + " changed while it was read";
}

bool TSmartPDFReader::ReadHeader() {
  // The header by the rule the document load and the object layer read it by, so that a file one
  // road takes for no PDF none takes for one.
  const std::string Start = ReadBytes(0, 2048);
  const int32_t Pdf = TextPos("%PDF-", Start.substr(0, 1024));
  HeaderPos = Pdf - 1;
  return pdfbase::FindPDFHeader(Start, Version);
}

bool TSmartPDFReader::SectionStartsAt(int64_t Position) {
  const std::string Head = ReadBytes(Position, 32);
  if (TextStartsWith(Head, "xref")) return true;
  // "N G obj": a cross-reference stream.
  size_t I = 0;
  const auto Digits = [&] {
    const size_t From = I;
    while (I < Head.size() && IsPDFDigit(Head[I])) ++I;
    return I > From;
  };
  const auto Blanks = [&] {
    const size_t From = I;
    while (I < Head.size() && static_cast<uint8_t>(Head[I]) <= ' ') ++I;
    return I > From;
  };
  return Digits() && Blanks() && Digits() && Blanks() && Head.compare(I, 3, "obj") == 0;
}

void TSmartPDFReader::ResetIndex() {
  Trailers.clear();
  sectionOffsets_.clear();
  Entries.clear();
  rowRule_ = TPDFXRefRowRule();
  rowOfOneSeen_ = false;
  freeHeadAtOne_ = false;
  Offsets = TVPLSortedInt64List();
  olderOffsets_ = 0;
  highest_ = -1;
}

bool TSmartPDFReader::ReadXRef() {
  {
    TPDFXRefReader Finder(*input_);
    try {
      StartXRef = Finder.FindStartXRef();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      StartXRef = 0;
    }
  }
  if (StartXRef <= 0) return false;
  int64_t RowsSeen = 0;
  const auto Pass = [&](int64_t Base) -> bool {
    TPDFXRefReader XRef(*input_);
    XRef.BaseOffset = Base;
    XRef.Diagnostics = &Diagnostics;
    XRef.OnEntry = [&, Base](int32_t N, int32_t G, int64_t O, char K) {
      ++RowsSeen;
      AddRow(N, G, O, K, Base);
    };
    XRef.OnTrailer = [this](const std::string& Text) {
      TPDFObject* Value = Arena->ParseObject(Text);
      if (Value->IsDictionary()) Trailers.push_back(Value->AsDictionary());
    };
    XRef.OnSection = [this](int64_t Offset) {
      if (Offset > 0) sectionOffsets_.push_back(Offset);
    };
    XRef.OnOlderUpdate = [this] { rowRule_.BeginOlderUpdate(); };
    XRef.OnRowsAhead = [this](int64_t Rows) { MakeRoomForRows(Entries, Rows); };
    try {
      return XRef.ReadSection(StartXRef);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The section reader finds a table a few bytes off its offset, so a file whose offsets count
  // from a header after some leading bytes would read on the first pass, every object at the
  // wrong place. When startxref names a section only counted from the header, go there at once.
  if (HeaderPos > 0 && !SectionStartsAt(StartXRef) && SectionStartsAt(StartXRef + HeaderPos)) {
    const bool Relative = Pass(HeaderPos);
    if (RowsSeen > 0) {
      RelativeToHeader = true;
      RecordIndexRepair(&Diagnostics, TIndexRepair::OffsetsFromHeader, HeaderPos);
      return Relative;
    }
    ResetIndex();
  }
  bool OK = Pass(0);
  if (RowsSeen == 0 && HeaderPos > 0) {
    // Nothing read at the absolute offsets: the file's offsets may count from its header.
    ResetIndex();
    OK = Pass(HeaderPos);
    if (RowsSeen > 0) {
      RelativeToHeader = true;
      RecordIndexRepair(&Diagnostics, TIndexRepair::OffsetsFromHeader, HeaderPos);
    }
  }
  return OK;
}

void TSmartPDFReader::AddRow(int32_t Number, int32_t Generation, int64_t Offset, char Kind, int64_t Base) {
  // Numbers beyond the format's limit name no object a file can hold; taking them would let one
  // row decide how far every loop over the numbers runs.
  if (Number < 0 || Number > EngineLimits().MaxObjectNumber) return;
  highest_ = std::max(highest_, Number);
  // The free head row, stored one place too high by a table numbered from 1.
  if (Number == 1 && !rowOfOneSeen_) {
    rowOfOneSeen_ = true;
    freeHeadAtOne_ = Kind == 'f' && Offset == 0 && Generation == 65535;
  }
  // The document load's rule decides which row of a number counts.
  const bool First = rowRule_.Take(Number, Kind);
  // A row that points outside the data (or at its very start, where the header stands) holds no
  // extent; the object is looked for by scan when it is fetched, as the document load does.
  if (Kind == 'n' && Offset > 0 && Offset < fileSize_ - Base) {
    // Older objects still bound the extent of their neighbours; their positions are taken up to a
    // bound that real files (a few updates per object) never reach.
    if (First) {
      Offsets.Add(Offset);
    } else if (olderOffsets_ < static_cast<int64_t>(Entries.size()) + 65536) {
      ++olderOffsets_;
      Offsets.Add(Offset);
    }
  }
  if (First) Entries.push_back(TSmartPDFEntry{Number, Offset, Generation, Kind});
}

void TSmartPDFReader::BuildIndex() {
  // A cross-reference stream lists its rows in order already: sorting tens of thousands of rows that
  // are in order would cost a good part of what reading them did.
  const auto ByNumber = [](const TSmartPDFEntry& A, const TSmartPDFEntry& B) {
    return A.ObjectNumber < B.ObjectNumber;
  };
  if (!std::is_sorted(Entries.begin(), Entries.end(), ByNumber)) std::sort(Entries.begin(), Entries.end(), ByNumber);
  rowRule_ = TPDFXRefRowRule();
  RepairShiftedTable();

  // Tables bound the object before them, so an object is never read on through a whole table.
  const int64_t Base = RelativeToHeader ? HeaderPos : 0;
  for (int64_t Section : sectionOffsets_)
    if (ReadBytes(Section + Base, 4) == "xref") Offsets.Add(Section);
  std::vector<int64_t>().swap(sectionOffsets_);
  Offsets.Sort();
  // Unique positions keep the search for the next one a plain binary search.
  auto& Items = Offsets.Items;
  const auto End = std::unique(Items.begin(), Items.begin() + Offsets.Count);
  Offsets.Count = static_cast<int32_t>(End - Items.begin());
}

void TSmartPDFReader::RepairShiftedTable() {
  // A table numbered from 1 while its subsection says 0: the free head row stands at object 1 and
  // object 1's row at object 2.
  if (highest_ < 2) return;
  const TSmartPDFEntry* Two = FindEntry(2);
  if (!freeHeadAtOne_ || FindEntry(1) != nullptr) return;
  if (Two == nullptr || Two->Kind != 'n' || ReadBytes(Two->Offset, 7) != "1 0 obj") return;
  TSmartPDFEntries Shifted(Entries.get_allocator());
  Shifted.reserve(Entries.size() + 1);
  for (const TSmartPDFEntry& E : Entries) {
    if (E.ObjectNumber <= 1) continue;  // object 0 is never filled
    TSmartPDFEntry M = E;
    M.ObjectNumber = E.ObjectNumber - 1;
    Shifted.push_back(M);
  }
  // The last element keeps its own contents too.
  if (!Entries.empty() && Entries.back().ObjectNumber == highest_) Shifted.push_back(Entries.back());
  Entries.swap(Shifted);
  RecordIndexRepair(&Diagnostics, TIndexRepair::ShiftedNumbering, StartXRef + (RelativeToHeader ? HeaderPos : 0));
}

// ============================================================================== look-up

const TSmartPDFEntry* TSmartPDFReader::FindEntry(int32_t Number) const {
  if (Number < 1 || Number > highest_) return nullptr;
  const auto It = std::lower_bound(Entries.begin(), Entries.end(), Number,
                                   [](const TSmartPDFEntry& E, int32_t N) { return E.ObjectNumber < N; });
  if (It == Entries.end() || It->ObjectNumber != Number) return nullptr;
  return &*It;
}

int32_t TSmartPDFReader::GetGeneration(int32_t Number) const {
  const TSmartPDFEntry* E = FindEntry(Number);
  if (E == nullptr || E->Kind == 'c') return 0;
  return E->Generation;
}

bool TSmartPDFReader::BeginFetch(int32_t Number) {
  if (fetching_.size() >= kMaxNestedFetches ||
      std::find(fetching_.begin(), fetching_.end(), Number) != fetching_.end()) {
    ++refusedFetches_;
    return false;
  }
  fetching_.push_back(Number);
  return true;
}

void TSmartPDFReader::EndFetch(int32_t Number) {
  const auto It = std::find(fetching_.begin(), fetching_.end(), Number);
  if (It != fetching_.end()) fetching_.erase(It);
}

// ========================================================================== object text

std::string TSmartPDFReader::ReadObjectText(int32_t Number) {
  size_t Begin = 0;
  std::string Text = ReadObjectText(Number, Begin);
  Text.erase(0, Begin);
  return Text;
}

std::string TSmartPDFReader::ReadObjectText(int32_t Number, size_t& Begin) {
  Begin = 0;
  const TSmartPDFEntry* E = FindEntry(Number);
  if (E == nullptr) return std::string();
  if (E->Kind == 'c') return ReadCompressedText(*E, Number);
  if (E->Kind == 'f') return std::string();
  return ReadPlainText(*E, Begin);
}

std::string TSmartPDFReader::ReadPlainText(const TSmartPDFEntry& Entry, size_t& Begin) {
  Begin = 0;
  const int64_t Base = RelativeToHeader ? HeaderPos : 0;
  const int64_t Start = Entry.Offset;
  const int64_t Next = Offsets.NextAfter(Start);
  const int64_t End = Next > Start ? Next : fileSize_ - Base;
  const auto Skipped = [&](const std::string& Why) {
    Diagnostics.Add(TPDFDiagnosticKind::BrokenObjectSkipped, Entry.ObjectNumber, Entry.Generation, Start + Base,
                    Why + "; the object is missing");
    return std::string();
  };
  // The header is looked for where the document load looks: around the row, then by a scan.
  const int64_t From = std::max<int64_t>(0, Start - kHeaderNearBefore);
  if (End - From > kMaxObjectText) return Skipped("object of " + std::to_string(End - Start) + " bytes: too large");
  std::string Text = ReadBytes(From + Base, End - From);
  size_t HeaderEnd = 0;
  if (FindObjectHeaderNear(Text, Start - From, Entry.ObjectNumber, Entry.Generation, HeaderEnd)) {
    plainTextAt_ = From + Base;
    Begin = HeaderEnd;
    ReadOnToEndObj(Text, HeaderEnd, plainTextAt_);
    return Text;
  }
  const TPDFHeaderScan::THeader* H = ScanForHeader(Entry.ObjectNumber, Entry.Generation);
  if (H == nullptr) {
    absent_.insert(Entry.ObjectNumber);
    return Skipped("no object header where the index points, and none found by scan");
  }
  if (H->End - H->Offset > kMaxObjectText)
    return Skipped("object of " + std::to_string(H->End - H->Offset) + " bytes: too large");
  Text = ReadBytes(H->Offset, H->End - H->Offset);
  if (!ReadObjectHeaderAt(Text, 0, Entry.ObjectNumber, H->Generation, HeaderEnd)) {
    absent_.insert(Entry.ObjectNumber);
    return Skipped("no object header where the index points, and none found by scan");
  }
  Diagnostics.Add(TPDFDiagnosticKind::ObjectFoundByScan, Entry.ObjectNumber, Entry.Generation, Start + Base,
                  "no object header where the index points; \"" + std::to_string(Entry.ObjectNumber) + " " +
                      std::to_string(H->Generation) + " obj\" found by scan at offset " + std::to_string(H->Offset));
  plainTextAt_ = H->Offset;
  Begin = HeaderEnd;
  ReadOnToEndObj(Text, HeaderEnd, plainTextAt_);
  return Text;
}

void TSmartPDFReader::ReadOnToEndObj(std::string& Text, size_t From, int64_t TextAt) {
  // A row of another object that points inside this one cuts its extent short; the document load
  // parses on past such a cut, so the text is read on to the object's "endobj".
  if (Text.find("endobj", From) != std::string::npos) return;
  int64_t At = TextAt + static_cast<int64_t>(Text.size());
  for (int64_t Chunk = 4096; At < fileSize_ && static_cast<int64_t>(Text.size()) < kMaxObjectText;
       Chunk = std::min<int64_t>(Chunk * 2, int64_t(1) << 20)) {
    const std::string More = ReadBytes(At, std::min(Chunk, kMaxObjectText - static_cast<int64_t>(Text.size())));
    if (More.empty()) return;
    const size_t Seam = Text.size() > 5 ? Text.size() - 5 : 0;
    Text += More;
    At += static_cast<int64_t>(More.size());
    const size_t Found = Text.find("endobj", Seam);
    if (Found != std::string::npos) {
      Text.resize(Found + 6);
      return;
    }
  }
}

const TPDFHeaderScan::THeader* TSmartPDFReader::ScanForHeader(int32_t Number, int32_t Generation) {
  if (!headerScan_.Built()) {
    try {
      headerScan_.Build(*input_);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A read error partway: what was found stays usable.
    }
  }
  return headerScan_.Find(Number, Generation);
}

TSmartPDFReader::TObjectStreamInfo* TSmartPDFReader::GetObjectStreamInfo(int32_t StreamNumber) {
  if (auto It = objectStreams_.find(StreamNumber); It != objectStreams_.end()) return &It->second;
  // An object stream must itself be a plain object: one inside an object stream (itself or
  // another, perhaps in a cycle) is refused, and so is one that is being decoded already.
  const TSmartPDFEntry* E = FindEntry(StreamNumber);
  if (E == nullptr || E->Kind != 'n') {
    TObjectStreamInfo& Bad = objectStreams_[StreamNumber];
    return &Bad;
  }
  const bool Sharing = shared_ != nullptr && !Encrypted;
  if (Sharing) {
    std::shared_ptr<const TSmartPDFSharedObjectStreams::TDecoded> Found;
    {
      std::lock_guard Lock(shared_->Mutex);
      if (const auto It = shared_->Streams.find(StreamNumber); It != shared_->Streams.end()) Found = It->second;
    }
    if (Found) {
      TObjectStreamInfo& Stored = objectStreams_[StreamNumber];
      Stored.Index = Found->Index;
      Stored.Shared = std::move(Found);
      return &Stored;
    }
  }
  if (!BeginFetch(StreamNumber)) return nullptr;
  const int64_t FindingsBefore = int64_t(Diagnostics.Count()) + Diagnostics.Dropped();
  TObjectStreamInfo Info;
  // Parsed afresh, so that the decryption below meets the stream as stored.
  size_t Begin = 0;
  const std::string Text = ReadPlainText(*E, Begin);
  const int64_t At = plainTextAt_;
  TPDFObject* Obj = ParseObjectText(Text, Begin, Arena.get(), StreamNumber, At);
  TPDFStream* S = Obj != nullptr ? Obj->AsStream() : nullptr;
  if (S != nullptr) {
    ObjectStreams.push_back(S);
    ObjectStreamNumbers.push_back(StreamNumber);
    if (Encrypted && OnObjectStream) OnObjectStream(StreamNumber, S);
    std::string Decoded;
    DecodeObjectStream(
        *S, StreamNumber, E->Generation, E->Offset + (RelativeToHeader ? HeaderPos : 0), Decoded,
        [this](TPDFIndRef* Ref) { return GetObject(Ref->RefNumber, nullptr); }, &Diagnostics);
    // The decoded bytes take the place of the stored ones without a second copy.
    S->Data = std::move(Decoded);
    S->Dict->DeleteKey("Filter");
    Info.Stream = S;
    Info.DataSize = S->Data.size();
    ReadObjectStreamIndex(S->Dict, S->Data, Info.Index);
    // Only a stream read without a finding is shared: a reader that takes it records nothing, as
    // its own reading would have recorded nothing.
    if (Sharing && int64_t(Diagnostics.Count()) + Diagnostics.Dropped() == FindingsBefore && Info.Index.Valid) {
      auto Decoded = std::make_shared<TSmartPDFSharedObjectStreams::TDecoded>();
      Decoded->Index = Info.Index;
      std::lock_guard Lock(shared_->Mutex);
      const int64_t Size = static_cast<int64_t>(Info.DataSize);
      if (const auto It = shared_->Streams.find(StreamNumber); It != shared_->Streams.end()) {
        Info.Shared = It->second;
      } else if (shared_->Bytes + Size <= shared_->MaxBytes) {
        Decoded->Data = std::move(S->Data);
        shared_->Bytes += Size;
        Info.Shared = shared_->Streams[StreamNumber] = std::move(Decoded);
      }
      if (Info.Shared) {
        std::string().swap(S->Data);
        Info.Stream = nullptr;
        Info.DataSize = 0;
      }
    }
    if (!Info.Shared) {
      decodedOrder_.push_back(StreamNumber);
      decodedBytes_ += static_cast<int64_t>(Info.DataSize);
    }
  }
  EndFetch(StreamNumber);
  TObjectStreamInfo& Stored = objectStreams_[StreamNumber] = std::move(Info);
  // Decoded object streams are kept for the reader's life, up to the decoded-size limit in all.
  if (decodedBytes_ > EngineLimits().MaxDecodedStreamSize) DropDecodedStreams(1);
  return &Stored;
}

void TSmartPDFReader::DropDecodedStreams(size_t Keep) {
  while (decodedBytes_ > EngineLimits().MaxDecodedStreamSize && decodedOrder_.size() > Keep) {
    const int32_t Number = decodedOrder_.front();
    decodedOrder_.erase(decodedOrder_.begin());
    const auto It = objectStreams_.find(Number);
    if (It == objectStreams_.end()) continue;
    decodedBytes_ -= static_cast<int64_t>(It->second.DataSize);
    TPDFStream* S = It->second.Stream;
    if (S != nullptr) std::string().swap(S->Data);
    for (size_t i = 0; i < ObjectStreams.size(); ++i) {
      if (ObjectStreams[i] == S) {
        ObjectStreams.erase(ObjectStreams.begin() + static_cast<std::ptrdiff_t>(i));
        ObjectStreamNumbers.erase(ObjectStreamNumbers.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    objectStreams_.erase(It);
  }
}

void TSmartPDFReader::DecodeObjectStreams(int32_t Part, int32_t Parts) {
  if (shared_ == nullptr || Encrypted || Parts < 1 || Part < 0) return;
  std::vector<int32_t> Numbers;
  for (const TSmartPDFEntry& E : Entries)
    if (E.Kind == 'c' && E.Offset >= 1 && E.Offset <= std::numeric_limits<int32_t>::max())
      Numbers.push_back(static_cast<int32_t>(E.Offset));
  std::sort(Numbers.begin(), Numbers.end());
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  std::reverse(Numbers.begin(), Numbers.end());
  for (size_t I = size_t(Part); I < Numbers.size(); I += size_t(Parts)) {
    {
      std::lock_guard Lock(shared_->Mutex);
      if (shared_->Bytes >= shared_->MaxBytes) return;
    }
    GetObjectStreamInfo(Numbers[I]);
  }
}

std::string TSmartPDFReader::ReadCompressedText(const TSmartPDFEntry& Entry, int32_t Number) {
  if (Entry.Offset < 1 || Entry.Offset > std::numeric_limits<int32_t>::max()) return std::string();
  const TObjectStreamInfo* Info = GetObjectStreamInfo(static_cast<int32_t>(Entry.Offset));
  const auto Skipped = [&](const std::string& Why) {
    Diagnostics.Add(TPDFDiagnosticKind::BrokenObjectSkipped, Number, 0, -1,
                    "in object stream " + std::to_string(Entry.Offset) + ": " + Why + "; the object is missing");
    return std::string();
  };
  if (Info == nullptr) return std::string();  // being read already: the outer fetch decides
  if (!Info->Usable()) {
    absent_.insert(Number);
    return Skipped("no usable object stream of that number");
  }
  std::string Text, Why;
  if (!ObjectStreamText(Info->Index, Info->Data(), Entry.Generation, Number, Text, Why)) return Skipped(Why);
  return Text;
}

// ============================================================================== parsing

TPDFObject* TSmartPDFReader::GetObject(int32_t Number, TPDFStructure* AArena) {
  if (AArena == nullptr) {
    for (size_t i = 0; i < CacheNumbers.size(); ++i)
      if (CacheNumbers[i] == Number && CacheObjects[i] != nullptr) return CacheObjects[i];
  }
  TPDFObject* Result = nullptr;
  // An object that could not be read is not read again: damaged pages would otherwise be parsed
  // anew at every look-up. A file that changed under the reader gives nothing more.
  if (inputChanged_ || failedFetches_.Contains(Number)) {
    if (AArena == nullptr) CacheResult(Number, nullptr);
    return nullptr;
  }
  const int64_t Refused = refusedFetches_;
  if (BeginFetch(Number)) {
    const TSmartPDFEntry* E = FindEntry(Number);
    if (E != nullptr) {
      TPDFStructure* Target = AArena != nullptr ? AArena : Arena.get();
      if (E->Kind == 'n') {
        size_t Begin = 0;
        const std::string Text = ReadPlainText(*E, Begin);
        Result = ParseObjectText(Text, Begin, Target, Number, plainTextAt_);
      } else {
        Result = ParseObjectText(ReadObjectText(Number), 0, Target, Number, -1);
      }
      if (Result != nullptr && E->Kind != 'c' && OnDecryptObject) OnDecryptObject(Number, E->Generation, Result);
    }
    EndFetch(Number);
    // A failure that a refused nested fetch may have caused (an object stream whose Length lies
    // inside it) is not final: a later fetch from elsewhere may succeed.
    if (Result == nullptr && refusedFetches_ == Refused) failedFetches_.Add(Number);
  }
  if (AArena == nullptr) CacheResult(Number, Result);
  return Result;
}

bool TSmartPDFReader::PlainDestinationTarget(int32_t Number, int32_t& Target) {
  const TSmartPDFEntry* E = FindEntry(Number);
  if (E == nullptr || E->Kind != 'c' || inputChanged_ || !fetching_.empty() || failedFetches_.Contains(Number))
    return false;
  const std::string Text = ReadCompressedText(*E, Number);
  size_t P = 0;
  const auto White = [&] {
    while (P < Text.size() && IsPDFWhite(static_cast<uint8_t>(Text[P]))) ++P;
  };
  const auto Digits = [&](int32_t& Value) {
    const size_t From = P;
    Value = 0;
    while (P < Text.size() && P - From < 9 && Text[P] >= '0' && Text[P] <= '9') Value = Value * 10 + (Text[P++] - '0');
    return P > From && (P == Text.size() || !(Text[P] >= '0' && Text[P] <= '9'));
  };
  // A name D: "/D" not followed by further name characters.
  const auto IsNameD = [&](size_t At) {
    const size_t After = At + 2;
    return Text.compare(At, 2, "/D") == 0 && (After == Text.size() || IsPDFWhite(static_cast<uint8_t>(Text[After])) ||
                                              IsPDFDelimiter(static_cast<uint8_t>(Text[After])));
  };
  White();
  if (Text.compare(P, 2, "<<") == 0) {
    P += 2;
    White();
    if (!IsNameD(P)) return false;
    // A second D key may be the one a look-up finds.
    for (size_t At = Text.find("/D", P + 2); At != std::string::npos; At = Text.find("/D", At + 2))
      if (IsNameD(At)) return false;
    P += 2;
    White();
  }
  if (P >= Text.size() || Text[P] != '[') return false;
  ++P;
  White();
  int32_t N = 0, G = 0;
  if (!Digits(N) || P >= Text.size() || !IsPDFWhite(static_cast<uint8_t>(Text[P]))) return false;
  White();
  if (!Digits(G)) return false;
  White();
  if (P >= Text.size() || Text[P] != 'R') return false;
  Target = N;
  return true;
}

bool TSmartPDFReader::TellPageKind(int32_t Number, pdfbase::TPageTreeKind& Kind) {
  const TSmartPDFEntry* E = FindEntry(Number);
  if (E == nullptr || inputChanged_ || !fetching_.empty() || failedFetches_.Contains(Number) ||
      std::find(CacheNumbers.begin(), CacheNumbers.end(), Number) != CacheNumbers.end())
    return false;
  // The text as GetObject reads it (ReadCompressedText, ReadPlainText), looked at where it needs no
  // repair: then ParseObjectText reads the dictionary, and no stream after it where "stream" does
  // not stand in the text at all.
  pdfbase::TPageTreeEntries Entries;
  size_t DictEnd = 0;
  if (E->Kind == 'c') {
    if (E->Offset < 1 || E->Offset > std::numeric_limits<int32_t>::max()) return false;
    const TObjectStreamInfo* Info = GetObjectStreamInfo(static_cast<int32_t>(E->Offset));
    std::string_view Text;
    std::string Why;
    if (Info == nullptr || !Info->Usable() ||
        !ObjectStreamSpan(Info->Index, Info->Data(), E->Generation, Number, Text, Why) ||
        !pdfbase::ReadPlainPageTreeEntries(Text, Entries, DictEnd) || Text.find("stream") != std::string_view::npos)
      return false;
  } else if (E->Kind == 'n') {
    const int64_t Base = RelativeToHeader ? HeaderPos : 0;
    const int64_t Start = E->Offset;
    const int64_t Next = Offsets.NextAfter(Start);
    const int64_t End = Next > Start ? Next : fileSize_ - Base;
    const int64_t From = std::max<int64_t>(0, Start - kHeaderNearBefore);
    if (End - From > kMaxPlainText) return false;
    const std::string Text = ReadBytes(From + Base, End - From);
    size_t HeaderEnd = 0;
    if (!FindObjectHeaderNear(Text, Start - From, E->ObjectNumber, E->Generation, HeaderEnd) ||
        Text.find("endobj", HeaderEnd) == std::string::npos ||
        !pdfbase::ReadPlainPageTreeEntries(std::string_view(Text).substr(HeaderEnd), Entries, DictEnd) ||
        Text.find("stream", HeaderEnd) != std::string::npos)
      return false;
  } else {
    return false;
  }
  Kind = pdfbase::PageTreeKindOf(Entries);
  return Kind != pdfbase::TPageTreeKind::Pages;
}

void TSmartPDFReader::CacheResult(int32_t Number, TPDFObject* Result) {
  if (static_cast<int32_t>(CacheObjects.size()) >= CacheCapacity && !CacheObjects.empty()) {
    CacheObjects.erase(CacheObjects.begin());
    CacheNumbers.erase(CacheNumbers.begin());
  }
  CacheObjects.push_back(Result);
  CacheNumbers.push_back(Number);
}

TPDFObject* TSmartPDFReader::ParseObjectText(const std::string& Text, size_t Begin, TPDFStructure* Target,
                                             int32_t Number, int64_t At) {
  if (Begin >= Text.size()) return nullptr;
  int32_t Consumed = 0;
  TPDFObject* Value = Target->ParseObjectAt(Text, Consumed, static_cast<int32_t>(Begin) + 1);
  TPDFDictionary* Dict = Value->AsDictionary();
  if (Dict == nullptr || Text.find("stream", Begin) == std::string::npos) return Value;
  std::string Data;
  int64_t Declared = -1;
  if (!FindStreamData(Text, Begin, static_cast<int64_t>(Begin) + Consumed, Dict, Data, Declared, Number, At))
    return Value;
  // The data moves into the stream instead of being copied once more.
  TPDFStream* S = Target->NewStreamWith(std::string(), Dict);
  S->Data = std::move(Data);
  // Keep Length true to the data the stream holds, so that a copy of it is a sound stream.
  if (Declared != static_cast<int64_t>(S->Data.size())) S->SetData(S->Data);
  return S;
}

bool TSmartPDFReader::FindStreamData(const std::string& Text, size_t Begin, int64_t ValueEnd, TPDFDictionary* Dict,
                                     std::string& Data, int64_t& Length, int32_t Number, int64_t FileAt) {
  // The document load's rule, so that both readers take the same bytes as the stream's data.
  TPDFObject* LengthObj = Dict->GetValue("Length");
  if (LengthObj != nullptr && LengthObj->IsIndRef()) LengthObj = GetObject(LengthObj->AsIndRef()->RefNumber, nullptr);
  TStreamExtent Extent;
  const size_t DictEnd = static_cast<size_t>(std::max<int64_t>(ValueEnd, static_cast<int64_t>(Begin)));
  if (!LocateStreamData(Text, Begin, DictEnd, Text.size(), LengthObj, nullptr, Extent)) return false;
  RecordStreamExtentRepair(&Diagnostics, Number, GetGeneration(Number),
                           FileAt >= 0 ? FileAt + static_cast<int64_t>(Extent.Start) : -1, Extent);
  Data = Text.substr(Extent.Start, Extent.Size);
  Length = Extent.Repaired ? -1 : static_cast<int64_t>(Extent.Size);
  return true;
}

// ============================================================================== trailers

TPDFDictionary* TSmartPDFReader::GetTrailerDictionary(const std::string& Key) {
  std::vector<TPDFDictionary*> Order;
  if (Trailer != nullptr) Order.push_back(Trailer);
  for (TPDFDictionary* T : Trailers)
    if (T != Trailer) Order.push_back(T);
  for (TPDFDictionary* T : Order) {
    TPDFObject* V = T->GetValue(Key);
    if (V == nullptr) continue;
    if (V->IsIndRef()) {
      V = GetObject(V->AsIndRef()->RefNumber, nullptr);
      if (V == nullptr) continue;
    }
    return V->AsDictionary();
  }
  return nullptr;
}

TPDFIndRef* TSmartPDFReader::GetTrailerReference(const std::string& Key) {
  TPDFObject* V = Trailer != nullptr ? Trailer->GetValue(Key) : nullptr;
  for (size_t i = 0; V == nullptr && i < Trailers.size(); ++i) V = Trailers[i]->GetValue(Key);
  return V != nullptr ? V->AsIndRef() : nullptr;
}

void TSmartPDFReader::PrepareTrailer() {
  if (Trailer == nullptr) return;
  Trailer->SetValue("Size", Arena->NewNumeric(static_cast<double>(GetHighestObjectNumber()) + 1));
  for (const char* Key : {"Info", "Root"}) {
    if (Trailer->GetValue(Key) != nullptr) continue;
    if (TPDFIndRef* Ref = GetTrailerReference(Key)) Trailer->SetValue(Key, Ref);
  }

  pdfbase::TMD5Digest Digest;
  pdfbase::MD5Digest(NewRandomName(), Digest);
  const std::string NewID = pdfbase::MD5DigestToString(Digest);
  TPDFObject* ID = Trailer->GetValue("ID");
  if (ID == nullptr) {
    Trailer->SetValue("ID", Arena->NewArrayOf({Arena->NewString(NewID, true), Arena->NewString(NewID, true)}));
    if (OnNewID) OnNewID(this);
  } else {
    const bool Indirect = ID->IsIndRef();
    if (Indirect) ID = GetObject(ID->AsIndRef()->RefNumber, nullptr);
    TPDFArray* A = ID != nullptr ? ID->AsArray() : nullptr;
    if (A != nullptr && A->GetCount() >= 2 && A->GetItem(1) != nullptr && A->GetItem(1)->IsString()) {
      if (Indirect) {
        // A trailer's ID must be direct: the new file gets a copy in place of the reference.
        TPDFObject* First = A->GetItem(0);
        if (First != nullptr && First->IsString())
          First = Arena->NewString(First->AsString()->Value, First->AsString()->Hex != 0);
        Trailer->SetValue("ID", Arena->NewArrayOf({First, Arena->NewString(NewID, true)}));
      } else {
        TPDFString* Second = A->GetItem(1)->AsString();
        Second->SetValue(NewID);
        Second->Hex = 1;
      }
    }
  }
  // A cross-reference stream's dictionary serves as a classic trailer; nothing may point into the
  // old file's sections.
  for (const char* Key : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm"})
    Trailer->RemoveKey(Key);
}

void TSmartPDFReader::ClearCache() {
  CacheObjects.clear();
  CacheNumbers.clear();
  failedFetches_.Clear();  // a new key may read what the old one could not
  for (auto& [Number, Info] : objectStreams_)
    if (Info.Stream != nullptr) std::string().swap(Info.Stream->Data);
  objectStreams_.clear();
  ObjectStreams.clear();
  ObjectStreamNumbers.clear();
  decodedOrder_.clear();
  decodedBytes_ = 0;
}

}  // namespace engine
