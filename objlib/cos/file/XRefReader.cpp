// The reading half of the cross-reference table: the newest startxref, the chain of sections and
// the fetch of one object.
#include <algorithm>
#include <cctype>
#include <string>

#include "objlib/cos/file/ObjectStream.h"
#include "objlib/cos/file/Parser.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/XRef.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/syntax/FileHeader.h"
#include "pdfbase/syntax/ObjectHeaderAt.h"
#include "pdfbase/syntax/ObjectHeaders.h"
#include "pdfbase/syntax/SectionStart.h"
#include "pdfbase/syntax/StreamKeyword.h"
#include "platform/rtl/Classes.h"

namespace objlib {

namespace {

// Moves the stream's position and leaves it there, so callers save and restore it themselves. The
// string comes back shorter than Count when the stream ends early or a read gives nothing, so its
// size must be looked at, not assumed.
std::string ReadPlatform(platform::TStream& S, int64_t From, int64_t Count) {
  std::string Out(static_cast<size_t>(Count), '\0');
  S.Seek(From, platform::TSeekOrigin::soBeginning);
  int64_t Done = 0;
  while (Done < Count) {
    // Read takes a 32-bit count, so one call asks for at most 1 GiB; a request for 3 GiB needs at
    // least three turns of the loop.
    const int32_t Got = S.Read(Out.data() + Done, static_cast<int32_t>(std::min<int64_t>(Count - Done, 1 << 30)));
    if (Got <= 0) break;
    Done += Got;
  }
  Out.resize(static_cast<size_t>(Done));
  return Out;
}

// An offset a dictionary gives: a non-negative integer, read whole (files past 4 GiB).
bool OffsetValue(TvnPDBaseObject* V, int64_t& Out) {
  // Out is written only on success, so a caller's starting value survives a missing or unusable
  // entry.
  if (V == nullptr || !V->IsInteger()) return false;
  const int64_t X = static_cast<TvnPDInteger*>(V)->GetValue64();
  if (X < 0) return false;
  Out = X;
  return true;
}

// A word of a classic table: bytes up to white space, at most 24 of them; empty at the end.
std::string TableWord(TvnStream& S) {
  int C = S.GetChar();
  for (;;) {
    while (C == ' ' || C == '\r' || C == '\n' || C == '\t' || C == '\f' || C == 0) C = S.GetChar();
    if (C != '%') break;
    while (C >= 0 && C != '\r' && C != '\n') C = S.GetChar();
  }
  std::string W;
  while (C >= 0 && !(C == ' ' || C == '\r' || C == '\n' || C == '\t' || C == '\f' || C == 0)) {
    // A longer word is still read to its end, only its tail is dropped. The cut form cannot pass
    // for a number, since Digits refuses more than 18 characters.
    if (W.size() < 24) W.push_back(static_cast<char>(C));
    // Stops before the next byte is taken, so that "trailer<<" leaves "<<" unread and the stream
    // stands exactly where the dictionary may begin.
    if (W == "trailer") break;
    C = S.GetChar();
  }
  return W;
}

// An entry the dictionary gives (not null) whose value is no offset: a Prev that is negative, not
// a whole number, or a reference. The sections it was to lead to are lost.
bool GivenButNoOffset(TvnPDBaseObject* V) {
  int64_t Unused = 0;
  return V != nullptr && !V->IsNull() && !OffsetValue(V, Unused);
}

const char kPrevNoOffset[] = "its Prev is no offset (negative, not a whole number, or a reference)";

bool Digits(const std::string& W, int64_t& Out) {
  // Eighteen digits give at most 999999999999999999, well inside int64_t, so the multiplication
  // below cannot overflow. A sign is no digit, hence the result is not negative.
  if (W.empty() || W.size() > 18) return false;
  int64_t V = 0;
  for (char C : W) {
    if (C < '0' || C > '9') return false;
    V = V * 10 + (C - '0');
  }
  Out = V;
  return true;
}

}  // namespace

// The table is made and freed here, where the object-stream reader and the trailer's dictionary
// are whole types, so that the table's own unit needs neither.
TvnPDXRef::TvnPDXRef() = default;

TvnPDXRef::TvnPDXRef(TvnPDObjectResolver* ADoc, TvnBaseStream* AStream) : doc_(ADoc), stream_(AStream) {}

TvnPDXRef::~TvnPDXRef() = default;

// Does nothing without a document or when the document keeps no diagnostics, so reading never
// depends on a note being taken. An Offset of -1 is passed where there is no position to give.
void TvnPDXRef::Note(uint8_t Kind, int32_t ObjNum, int32_t GenNum, int64_t Offset, const std::string& What) {
  if (doc_ == nullptr) return;
  if (TvnPDDiagnostics* D = doc_->Diagnostics())
    D->Add(static_cast<TvnPDDiagnosticKind>(Kind), ObjNum, GenNum, Offset, What);
}

// Returns false so that a caller can report and leave in one statement. It clears ok_ but asks for
// no rebuild; Broken is the one to use when rows or older sections are lost.
bool TvnPDXRef::Fail(int64_t Offset, const std::string& What) {
  Note(static_cast<uint8_t>(TvnPDDiagnosticKind::FailedSection), 0, 0, Offset, "cross-reference section: " + What);
  ok_ = false;
  return false;
}

// Keeps the place of the first break only. A brokenAt_ of 0 or more is what makes Read go on to
// Rebuild once the chain has ended.
bool TvnPDXRef::Broken(int64_t Offset, const std::string& What) {
  if (brokenAt_ < 0) brokenAt_ = Offset;
  return Fail(Offset, What);
}

// The argument is ignored. The search runs once: 0 in startXRef_ means not yet looked for, which
// cannot be mistaken for a result because a value of 0 or less raises. The stream's position is
// put back after the search.
int64_t TvnPDXRef::FindStartXRef(bool) {
  platform::TStream* Base = stream_ != nullptr ? stream_->GetBaseStream() : nullptr;
  if (Base == nullptr) throw ExInvalidStream("Invalid Stream");
  const int64_t Size = Base->Size();
  if (Size <= 0) throw ExInvalidPDFFile("Invalid PDF Document");
  if (startXRef_ == 0) {
    const int64_t Saved = Base->Position();
    const int64_t Value = pdfbase::FindStartXRef(
        Size, [Base](int64_t At, size_t Count) { return ReadPlatform(*Base, At, int64_t(Count)); });
    Base->Seek(Saved, platform::TSeekOrigin::soBeginning);
    if (Value <= 0) throw ExStartXrefNotFound("startxref not found");
    startXRef_ = Value;
  }
  return startXRef_;
}

// The order matters: the header's place first, since section offsets count from it, then the chain
// from newest to oldest, then a rebuild if the chain broke or gave no trailer. The result is ok_,
// which a rebuild does not set back, so false can come with a usable index.
bool TvnPDXRef::Read(bool LatestRevision) {
  if (platform::TStream* Base = stream_ != nullptr ? stream_->GetBaseStream() : nullptr) {
    const int64_t Saved = Base->Position();
    const std::string Start = ReadPlatform(*Base, 0, std::min<int64_t>(Base->Size(), 2048));
    Base->Seek(Saved, platform::TSeekOrigin::soBeginning);
    // A file the engine's readers take for no PDF is none here either.
    std::string Version;
    if (Base->Size() > 0 && !pdfbase::FindPDFHeader(Start, Version))
      throw ExInvalidPDFFile("no PDF header in the first 1024 bytes");
    // Offsets in the file count from "%PDF-", not from the first byte. With 10 bytes in front of
    // the header, headerOffset_ is 10 and a section given at 500 is read at 510.
    const size_t At = Start.substr(0, 1024).find("%PDF-");
    headerOffset_ = At == std::string::npos ? 0 : static_cast<int64_t>(At);
  }
  int64_t Pos = -1;
  try {
    Pos = FindStartXRef(LatestRevision);
  } catch (const ExStartXrefNotFound&) {
    // A file cut before its last trailer, or never finished: the engine's readers rebuild its
    // index by a scan, and so does this one (an encrypted one is refused there, as they refuse it).
    Pos = -1;
  }
  const int64_t First = Pos;
  // Each section that returns true has put its Prev into Pos, so the loop walks back through the
  // updates. The loop ends because an offset met a second time returns false.
  for (bool More = First >= 0; More;) {
    More = ReadSectionAt(Pos, 0);
    // A first section that gives no trailer (startxref at another object, or at nothing) leaves the
    // whole index, and the trailer, to the scan.
    if (trailer_ == nullptr) break;
    trailer_->SetDoc(doc_);
  }
  // Covers three cases: a damaged chain, a first section without a trailer, and no startxref at
  // all, where First is -1 and the loop did not run.
  if (brokenAt_ >= 0 || trailer_ == nullptr) Rebuild(First);
  if (trailer_ == nullptr)
    throw ExImproperCrossRefTableOrStream("Improper Cross reference Table or Stream (at offset " +
                                          std::to_string(First) + ")");
  int32_t TrailerSize = 0;
  // Size is one more than the highest object number, while size_ holds the highest number itself:
  // a Size of 120 raises size_ to at least 119. A higher number already known is kept.
  if (IntValue(trailer_->LookupRaw("Size"), TrailerSize) && TrailerSize > 0) size_ = std::max(size_, TrailerSize - 1);
  return ok_;
}

// Reads one section without the rebuild Read falls back on, and raises if there is still no
// trailer. When it returns true, Pos holds the offset of the previous section.
bool TvnPDXRef::ReadSection(int64_t& Pos) {
  const bool More = ReadSectionAt(Pos, 0);
  if (trailer_ == nullptr)
    throw ExImproperCrossRefTableOrStream("Improper Cross reference Table or Stream (at offset " + std::to_string(Pos) +
                                          ")");
  trailer_->SetDoc(doc_);
  return More;
}

// Pos is the section's offset, counted from the header, on entry and the Prev offset when true is
// returned. The first word decides the road: "xref" is a table, another word beginning with a
// letter goes to SectionNear, and the rest must be an object header followed by a stream. Depth is
// 1 for a section reached through XRefStm.
bool TvnPDXRef::ReadSectionAt(int64_t& Pos, int32_t Depth) {
  if (stream_ == nullptr) throw ExInvalidStream("Invalid Stream");
  const int64_t At = Pos;
  // A chain 500, 100, 500 is cut at the second 500. XRefStm sections are entered in the same set,
  // so a Prev leading to one of them is cut too.
  if (!sectionsRead_.insert(At).second) {
    // The sections the chain should have led to instead are lost.
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LoopCut), 0, 0, At,
         "cross-reference chain comes back to a section already read; it ends here");
    // Asks for the rebuild without clearing ok_, as the sections read so far are themselves sound
    // enough to keep.
    if (brokenAt_ < 0) brokenAt_ = At;
    return false;
  }
  if (At < 0 || At >= stream_->GetSize() - headerOffset_) return Broken(At, "offset lies outside the file");
  {
    TvnStreamRef Sub = TvnStreamRef::Adopt(stream_->MakeSubStream(headerOffset_ + At, 0, false));
    const std::string First = TableWord(*Sub.get());
    // GetPos gives a position in the whole file, with headerOffset_ already in it, and stands
    // right behind the word "xref"; ReadXRefTable therefore adds nothing to it.
    if (First == "xref") return ReadXRefTable(Sub->GetPos(), Pos, Depth);
    if (!First.empty() && std::isalpha(static_cast<unsigned char>(First[0])))
      return SectionNear(At, Pos, Depth, "neither a table nor a stream");
  }
  // Starts again at the section's offset, because TableWord has already used up the object number
  // in the other substream.
  TvnPDParser Parser(doc_, true,
                     std::make_unique<TvnPDLexer>(stream_->MakeSubStream(headerOffset_ + At, 0, false), true));
  TvnPDObjectPtr Num = Parser.GetObject();
  if (!Num->IsInteger()) return SectionNear(At, Pos, Depth, "no table or stream at this offset");
  TvnPDObjectPtr Gen = Parser.GetObject();
  TvnPDObjectPtr Obj = Parser.GetObject();
  if (!Gen->IsInteger() || !Obj->IsCommandOf("obj")) return SectionNear(At, Pos, Depth, "no object header");
  TvnPDObjectPtr Stream = Parser.GetObject();
  if (!Stream->IsStream()) return SectionNear(At, Pos, Depth, "the object is no stream");
  return ReadXRefStream(*Stream, At, Pos);
}

// The last try before a section counts as broken: looks for a table or stream in the bytes around
// the offset. At stays the offset the file gave, for messages and for brokenAt_, even when the
// section is found beside it; Why is reported only if nothing is found.
bool TvnPDXRef::SectionNear(int64_t At, int64_t& Pos, int32_t Depth, const std::string& Why) {
  // The engine's readers take the section a few bytes off the offset: so does this one, so that
  // no road rebuilds the index from a scan where another reads its rows.
  const int64_t Start = std::max<int64_t>(0, At - pdfbase::kSectionLookBefore);
  std::string Head;
  {
    TvnStreamRef Sub = TvnStreamRef::Adopt(stream_->MakeSubStream(headerOffset_ + Start, 0, false));
    for (int C = 0; Head.size() < pdfbase::kSectionLook && (C = Sub->GetChar()) >= 0;)
      Head.push_back(static_cast<char>(C));
  }
  const pdfbase::TSectionStart Found = pdfbase::FindSectionStart(Head);
  // Found.At counts from the start of Head, so the place in the file is headerOffset_ plus Start
  // plus Found.At: 10, 990 and 15 give 1015.
  const int64_t From = headerOffset_ + Start + static_cast<int64_t>(Found.At);
  if (Found.Kind == pdfbase::TSectionStart::TKind::Table) return ReadXRefTable(From, Pos, Depth);
  if (Found.Kind == pdfbase::TSectionStart::TKind::Stream) {
    // For a stream Found.At lies behind the object header, so the first object parsed here is the
    // stream, without the number, generation and "obj" that ReadSectionAt reads first.
    TvnPDParser Parser(doc_, true, std::make_unique<TvnPDLexer>(stream_->MakeSubStream(From, 0, false), true));
    TvnPDObjectPtr Stream = Parser.GetObject();
    if (Stream->IsStream()) return ReadXRefStream(*Stream, At, Pos);
  }
  return Broken(At, Why);
}

// TablePos is a file position behind the word "xref", while Pos still holds the section's own
// offset, copied to At for reports. Rows are stored as they are read, so those before a damaged
// one stay in the table.
bool TvnPDXRef::ReadXRefTable(int64_t TablePos, int64_t& Pos, int32_t Depth) {
  const int64_t At = Pos;
  TvnStreamRef Sub = TvnStreamRef::Adopt(stream_->MakeSubStream(TablePos, 0, false));
  TvnStream& S = *Sub.get();
  bool FirstSubsection = true;
  bool Short = false;
  while (!Short) {
    const std::string W = TableWord(S);
    if (W == "trailer") break;
    int64_t First0 = 0, Count0 = 0;
    if (!Digits(W, First0) || !Digits(TableWord(S), Count0)) return Broken(At, "a subsection header is damaged");
    // Rows First .. First + Count - 1: a subsection may end on the highest number there is.
    if (First0 + Count0 > int64_t(INT32_MAX) + 1) return Broken(At, "a subsection runs past the highest number");
    for (int64_t I = 0; I < Count0; ++I) {
      int64_t Offset = 0, Gen = 0;
      const std::string O = TableWord(S);
      if (O == "trailer") {
        // Fewer rows than the header announced: the rows given stay, the trailer is still read.
        Fail(At, "subsection " + std::to_string(First0) + " " + std::to_string(Count0) + " ends after " +
                     std::to_string(I) + " rows");
        // The word "trailer" has been read already, so the outer loop must not look for it again;
        // S stands right behind it, where the dictionary is parsed from.
        Short = true;
        break;
      }
      const std::string G = TableWord(S), K = TableWord(S);
      // At the end of the file TableWord gives empty words, which Digits refuses, so a table cut
      // short stops here however many rows its header announced.
      if (!Digits(O, Offset) || !Digits(G, Gen) || (K != "n" && K != "f") || Gen > INT32_MAX)
        return Broken(At, "row " + std::to_string(First0 + I) + " is damaged or missing");
      // A first subsection "1 n" whose first row is the head of the free list lists objects from 0.
      if (FirstSubsection && I == 0 && First0 == 1 && K == "f" && Gen == 65535) First0 = 0;
      // After the shift above, a header "1 5" fills numbers 0 to 4. InUse becomes 1 for "n" and 0
      // for "f", the same codes as the types in a cross-reference stream.
      StoreRow(static_cast<int32_t>(First0 + I), {Offset, static_cast<int32_t>(Gen), static_cast<uint8_t>(K == "n")});
    }
    FirstSubsection = false;
  }
  // A trailer left open ends where the next object begins, as an object's dictionary does.
  const int64_t TrailerAt = S.GetPos();
  // With an empty window the walk reads from TrailerAt itself. A result of -1 means no early end
  // was found, and the parser gets a substream without a set length.
  const int64_t TrailerEnd = UnclosedDictionaryEnd(TrailerAt, std::string());
  TvnPDParser Parser(
      doc_, true,
      std::make_unique<TvnPDLexer>(TrailerEnd >= 0 ? stream_->MakeSubStream(TrailerAt, TrailerEnd - TrailerAt, true)
                                                   : stream_->MakeSubStream(TrailerAt, 0, false),
                                   true));
  TvnPDObjectPtr Trailer = Parser.GetObject();
  if (!Trailer->IsDict()) return Broken(At, "no trailer dictionary");
  auto& Dict = static_cast<TvnPDDictionary&>(*Trailer);
  bool More = false;
  int64_t Prev = 0;
  // Pos changes only for a usable Prev, and before XRefStm is followed; without one the section is
  // the last of the chain and false is returned.
  if (OffsetValue(Dict.LookupRaw("Prev"), Prev)) {
    Pos = Prev;
    More = true;
  }
  // Taken before Prev is judged, so that a bad Prev still leaves a trailer and the rebuild need
  // not look for one in the scan.
  TakeTrailer(Dict);
  if (GivenButNoOffset(Dict.LookupRaw("Prev"))) return Broken(At, kPrevNoOffset);
  int64_t XRefStm = 0;
  if (OffsetValue(Dict.LookupRaw("XRefStm"), XRefStm)) {
    if (Depth > 0) {
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LoopCut), 0, 0, At,
           "a section reached through XRefStm names another XRefStm; it is not followed");
    } else {
      // The nested call writes that stream's own Prev into the local XRefStm, not into Pos, and
      // its result is ignored. The chain thus goes on from this table's Prev.
      ReadSectionAt(XRefStm, Depth + 1);
      if (!ok_) return false;
    }
  }
  return More;
}

// The first trailer offered stays. As sections are read from the newest back, that is the newest
// one. It is cloned because the dictionary belongs to a parsed object that its caller frees.
void TvnPDXRef::TakeTrailer(TvnPDDictionary& Dict) {
  if (trailer_ != nullptr) return;
  TvnPDObjectPtr Copy = Dict.Clone();
  trailer_.reset(static_cast<TvnPDDictionary*>(Copy.release()));
}

// Takes the trailer first, then decodes the whole stream and cuts it into rows of three fields.
// Offset serves reports only; Pos receives Prev. Rows stored before a failure stay in the table.
bool TvnPDXRef::ReadXRefStream(TvnPDBaseObject& StreamObj, int64_t Offset, int64_t& Pos) {
  auto& S = static_cast<TvnPDStream&>(StreamObj);
  TvnPDDictionary* D = S.GetDict();
  int32_t Size = 0;
  TvnPDBaseObject* W = D != nullptr ? D->Lookup("W") : nullptr;
  if (D == nullptr || !IntValue(D->Lookup("Size"), Size) || W == nullptr || !W->IsArray() ||
      static_cast<TvnPDArray*>(W)->GetCount() < 3)
    return Broken(Offset, "the stream has no usable Size or W");
  int32_t Widths[3];
  for (int I = 0; I < 3; ++I) {
    // Field gathers a number in 64 bits, so a width above 8 would push its leading bytes out.
    if (!IntValue(static_cast<TvnPDArray*>(W)->Get(I), Widths[I]) || Widths[I] < 0 || Widths[I] > 8)
      return Broken(Offset, "a width of W is no integer from 0 to 8");
  }
  // The dictionary serves as the trailer even when rows turn out damaged.
  TakeTrailer(*D);
  bool More = false;
  int64_t Prev = 0;
  if (OffsetValue(D->LookupRaw("Prev"), Prev)) {
    Pos = Prev;
    More = true;
  }
  // Kept aside until the rows are stored: a bad Prev loses the older sections, yet this section's
  // rows are still wanted for objects the rebuild's scan does not find.
  const bool PrevNoOffset = GivenButNoOffset(D->LookupRaw("Prev"));
  const int32_t RowWidth = Widths[0] + Widths[1] + Widths[2];
  // Rows of no bytes would fit into any data, so the length test below would not stop the loop
  // before the announced count, which may be near two thousand million.
  if (RowWidth == 0) return Broken(Offset, "W gives rows of no bytes");
  std::vector<std::pair<int64_t, int64_t>> Pairs;
  TvnPDBaseObject* Index = D->Lookup("Index");
  // Index lists pairs of first number and count: [0 3 10 2] covers 0 to 2 and 10 to 11. A last
  // number without a partner is passed over. Without an Index the rows run from 0 to Size - 1.
  if (Index != nullptr && Index->IsArray()) {
    auto* A = static_cast<TvnPDArray*>(Index);
    for (int32_t I = 0; I + 1 < A->GetCount(); I += 2) {
      int32_t F = 0, C = 0;
      if (!IntValue(A->Get(I), F) || !IntValue(A->Get(I + 1), C) || F < 0 || C < 0)
        return Broken(Offset, "Index holds a pair that is no two non-negative integers");
      Pairs.emplace_back(F, C);
    }
  } else {
    if (Size < 0) return Broken(Offset, "Size is negative");
    Pairs.emplace_back(0, Size);
  }
  std::string Data;
  const int64_t Limit = ObjlibLimits().ObjectStreamLimit();
  const TvnDecodeStatus Status = DecodeStreamData(S, Limit, Data);
  // Gives up the section and clears ok_, but leaves brokenAt_ alone, so the limit by itself starts
  // no rebuild.
  if (Status == TvnDecodeStatus::Limit) {
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LimitReached), 0, 0, Offset,
         "cross-reference stream decodes to more than " + std::to_string(Limit) + " bytes");
    ok_ = false;
    return false;
  }
  if (Status == TvnDecodeStatus::Unsupported) return Broken(Offset, "the stream's filter cannot be decoded");
  const auto* P = reinterpret_cast<const uint8_t*>(Data.data());
  size_t Cursor = 0;
  // Reads the most significant byte first: 01 2C in a field of width 2 is 300. A field of width 0
  // takes no bytes and gives its default. It does not check the data's end; the test before each
  // row does.
  auto Field = [&](int32_t Width, uint64_t Default) {
    if (Width == 0) return Default;
    uint64_t V = 0;
    for (int32_t I = 0; I < Width; ++I) V = (V << 8) | P[Cursor++];
    return V;
  };
  for (const auto& [First0, Count0] : Pairs) {
    if (First0 + Count0 > int64_t(INT32_MAX) + 1) return Broken(Offset, "a subsection runs past the highest number");
    for (int64_t I = 0; I < Count0; ++I) {
      // Cursor moves by whole rows that passed this test, so it does not go beyond the size and
      // the unsigned subtraction cannot wrap. It also ends a subsection whose count is far larger
      // than the data.
      if (Data.size() - Cursor < static_cast<size_t>(RowWidth))
        return Broken(Offset, "the stream's data ends before row " + std::to_string(First0 + I));
      // A first width of 0 makes each row type 1, an object at an offset. With widths 1 2 1 the
      // bytes 01 01 2C 00 give type 1, offset 300, generation 0.
      const uint64_t Type = Field(Widths[0], 1);
      const uint64_t Off = Field(Widths[1], 0);
      const uint64_t Gen = Field(Widths[2], 0);
      if (Type > 2) return Broken(Offset, "row " + std::to_string(First0 + I) + " has type " + std::to_string(Type));
      // For type 2 the second field is the number of an object stream, later cast to int32_t, and
      // the third is the object's index in it. The bound of 2^62 leaves room to add headerOffset_
      // without overflow.
      if (Off > (uint64_t(1) << 62) || Gen > INT32_MAX || (Type == 2 && Off > INT32_MAX))
        return Broken(Offset, "row " + std::to_string(First0 + I) + " holds numbers out of range");
      StoreRow(static_cast<int32_t>(First0 + I),
               {static_cast<int64_t>(Off), static_cast<int32_t>(Gen), static_cast<uint8_t>(Type)});
    }
  }
  // Reached only when the decoded part was long enough for each announced row, so this is noted
  // without clearing ok_ or asking for a rebuild.
  if (Status == TvnDecodeStatus::Damaged)
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::FailedSection), 0, 0, Offset,
         "cross-reference stream data is damaged; the rows it held were read");
  if (PrevNoOffset) return Broken(Offset, kPrevNoOffset);
  return More;
}

// Walks the file once and fills only what the caller asks for: Headers and TrailerText may each be
// null. Offsets in Headers count from the start of the file, so headerOffset_ must be subtracted
// before they go into rows. The stream's position is put back.
std::vector<pdfbase::TFoundEncryptionDictionary> TvnPDXRef::ScanFile(platform::TStream& Base,
                                                                     std::vector<pdfbase::TScannedHeader>* Headers,
                                                                     std::string* TrailerText) {
  const int64_t Saved = Base.Position();
  pdfbase::TObjectHeaderScan Scan;
  if (Headers != nullptr)
    Scan.OnHeader = [this, Headers](const pdfbase::TScannedHeader& H) {
      // Drops number 0, numbers over the limit and headers in front of "%PDF-", whose row offset
      // would be negative.
      if (H.Number > 0 && H.Number <= ObjlibLimits().MaxObjectNumber && H.Generation >= 0 && H.Offset >= headerOffset_)
        Headers->push_back(H);
    };
  try {
    Scan.Scan(Base);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so it needs its own handler first; otherwise
    // running out of memory would pass for a read error and give a shorter list.
    throw;
  } catch (const std::exception&) {
    // A read error partway: the headers found up to it stay usable.
  }
  Base.Seek(Saved, platform::TSeekOrigin::soBeginning);
  if (TrailerText != nullptr) {
    // Raised only when the trailer is wanted; a scan made for headers alone goes on in spite of
    // it.
    if (!Scan.TrailerProblem.empty()) throw ExInvalidPDFFile(Scan.TrailerProblem);
    *TrailerText = std::move(Scan.TrailerText);
  }
  return std::move(Scan.EncryptionDictionaries);
}

// Call it once the trailer is settled, as both rebuilds do: with no trailer yet, any encryption
// dictionary found would count as unnamed and raise. An Encrypt entry that is null counts as
// missing.
void TvnPDXRef::RefuseUnnamedEncryption(
    const std::vector<pdfbase::TFoundEncryptionDictionary>& EncryptionDictionaries) {
  // Taken as plain, the encrypted strings and streams would be read and written as they stand.
  TvnPDBaseObject* Encrypt = trailer_ != nullptr ? trailer_->LookupRaw("Encrypt") : nullptr;
  if ((Encrypt == nullptr || Encrypt->IsNull()) && !EncryptionDictionaries.empty())
    throw ExInvalidPDFFile(pdfbase::OrphanEncryptionDictionaryMessage(EncryptionDictionaries.front()));
}

// Leaves trailer_ as it is when the text is empty or holds no dictionary. TakeTrailer does not
// replace a trailer, so a caller that wants the scanned one must empty trailer_ first.
void TvnPDXRef::TakeScannedTrailer(const std::string& Text) {
  if (Text.empty()) return;
  // Declared before the parser and the parsed object, so it is destroyed after them; the file
  // stream works on these bytes through a pointer.
  platform::TMemoryStream Bytes;
  Bytes.WriteString(Text);
  TvnPDParser Parser(doc_, false, std::make_unique<TvnPDLexer>(new TvnFileStream(&Bytes, false, 0, 0), true));
  TvnPDObjectPtr Trailer = Parser.GetObject();
  if (!Trailer->IsDict()) return;
  TakeTrailer(static_cast<TvnPDDictionary&>(*Trailer));
  trailer_->SetDoc(doc_);
}

// Mends the index and keeps what was read: an existing trailer stays, and rows of objects the scan
// does not find stay as well. Without a base stream it returns with nothing changed. Compare
// RebuildWhole, which begins by dropping the rows.
void TvnPDXRef::Rebuild(int64_t FirstSection) {
  platform::TStream* Base = stream_ != nullptr ? stream_->GetBaseStream() : nullptr;
  if (Base == nullptr) return;
  // Must be noted before trailer_ is filled below; it decides whether the scan is asked for a
  // trailer and whether wholeRebuilt_ is set.
  const bool TrailerLost = trailer_ == nullptr;
  std::vector<pdfbase::TScannedHeader> Headers;
  std::string TrailerText;
  const auto EncryptionDictionaries = ScanFile(*Base, &Headers, TrailerLost ? &TrailerText : nullptr);
  if (TrailerLost) {
    TakeScannedTrailer(TrailerText);
    // As the engine's readers do, a file whose scan finds no trailer either keeps an empty one: its
    // catalog is then the file's last (see TvnPDBaseDoc::GetRootDict).
    if (trailer_ == nullptr) trailer_ = std::make_unique<TvnPDDictionary>(doc_);
  }
  RefuseUnnamedEncryption(EncryptionDictionaries);
  rebuilt_ = true;
  wholeRebuilt_ = TrailerLost;
  // held_ grows only when a blank row is filled, so the difference reported counts new objects and
  // leaves out rows that were overwritten.
  const size_t Before = held_;
  StoreScannedRows(Headers);
  Note(static_cast<uint8_t>(TvnPDDiagnosticKind::RebuiltIndex), 0, 0, brokenAt_,
       (FirstSection < 0 ? std::string("no startxref; the index and the trailer are taken from a scan of the file: ")
        : TrailerLost    ? "the cross-reference section startxref names (at " + std::to_string(FirstSection) +
                            ") gives no trailer; the index and the trailer are taken from a scan of the file: "
                      : std::string("the cross-reference chain leads here to no section it can read on from; the "
                                    "objects are taken from a scan of the file, the rows read kept for the "
                                    "objects it does not find: ")) +
           std::to_string(Headers.size()) + " object headers found, " + std::to_string(held_ - Before) + " rows added");
  // Comes after the rows are stored, because FindCatalog fetches objects through them.
  if (trailer_->LookupRaw("Root") == nullptr) FindCatalog(Headers);
}

// Writes the headers chosen by HeadersARebuiltIndexTakes over whatever rows are there, each as a
// plain object in use. A number for which Slot gives no row is left out.
void TvnPDXRef::StoreScannedRows(const std::vector<pdfbase::TScannedHeader>& Headers) {
  std::vector<int32_t> Numbers(Headers.size());
  for (size_t I = 0; I < Headers.size(); ++I) Numbers[I] = Headers[I].Number;
  const std::vector<bool> Taken = pdfbase::HeadersARebuiltIndexTakes(Numbers);
  for (size_t I = 0; I < Headers.size(); ++I) {
    if (!Taken[I]) continue;
    TRow* S = Slot(Headers[I].Number, true);
    if (S == nullptr) continue;
    // A negative offset and generation with InUse 0 mark a blank row; only filling such a row adds
    // to held_, overwriting does not.
    if (S->Offset < 0 && S->GenNum < 0 && S->InUse == 0) ++held_;
    *S = {Headers[I].Offset - headerOffset_, Headers[I].Generation, 1};
    // count_ is one past the highest number and size_ the highest number itself: number 7 gives at
    // least 8 and 7. INT32_MAX is left out here because adding 1 would overflow.
    if (Headers[I].Number < INT32_MAX) count_ = std::max(count_, Headers[I].Number + 1);
    size_ = std::max(size_, Headers[I].Number);
  }
}

// Used when the index as read leads to no page tree: the rows go, and a trailer found by the scan
// is preferred to the one read. The scan comes before the clearing, so if it raises over the
// trailer, the old table is still whole.
void TvnPDXRef::RebuildWhole() {
  platform::TStream* Base = stream_ != nullptr ? stream_->GetBaseStream() : nullptr;
  if (Base == nullptr) return;
  std::vector<pdfbase::TScannedHeader> Headers;
  std::string TrailerText;
  const auto EncryptionDictionaries = ScanFile(*Base, &Headers, &TrailerText);
  // The rows that led nowhere go.
  dense_.clear();
  sparse_.clear();
  held_ = 0;
  count_ = 0;
  // Objects waiting here, and the cached object stream, were placed by the old rows.
  // headersByNumber_ comes from the file's bytes, not from rows, and stays valid.
  pending_.clear();
  objStmCache_.reset();
  // Moved out so that TakeTrailer finds the place empty and accepts the scanned trailer; put back
  // if the scan gave none.
  std::unique_ptr<TvnPDDictionary> Kept = std::move(trailer_);
  TakeScannedTrailer(TrailerText);
  if (trailer_ == nullptr) trailer_ = std::move(Kept);
  if (trailer_ == nullptr) trailer_ = std::make_unique<TvnPDDictionary>(doc_);
  trailer_->SetDoc(doc_);
  RefuseUnnamedEncryption(EncryptionDictionaries);
  rebuilt_ = wholeRebuilt_ = true;
  StoreScannedRows(Headers);
  Note(static_cast<uint8_t>(TvnPDDiagnosticKind::RebuiltIndex), 0, 0, -1,
       "the cross-reference index leads to no page tree; rebuilt by scanning the file: " +
           std::to_string(Headers.size()) + " object headers found");
  if (trailer_->LookupRaw("Root") == nullptr) FindCatalog(Headers);
}

// Goes from the last header to the first, so the catalog nearest the end of the file wins. If none
// is found, the trailer stays without a Root.
void TvnPDXRef::FindCatalog(const std::vector<pdfbase::TScannedHeader>& Headers) {
  for (auto It = Headers.rbegin(); It != Headers.rend(); ++It) {
    const TRow* Row = GetEntry(It->Number);
    // Passes over a header whose row points elsewhere, such as an earlier copy of an object that a
    // later one replaced; fetching by number would give that other copy.
    if (Row == nullptr || Row->InUse != 1 || Row->Offset != It->Offset - headerOffset_) continue;
    TvnPDObjectPtr Obj = Fetch(It->Number);
    if (Obj == nullptr || !Obj->IsDictOfType("Catalog")) continue;
    trailer_->SetValue("Root", std::make_unique<TvnPDIndirectRef>(It->Number, Row->GenNum));
    return;
  }
}

// A missing, free or unreadable object comes back as a TvnPDError, not as null; only a missing
// stream raises here. The caller owns the result, and a plain object is parsed anew at each call.
std::unique_ptr<TvnPDBaseObject> TvnPDXRef::Fetch(int32_t ObjNum) {
  if (stream_ == nullptr) throw ExInvalidStream("Invalid Stream");
  const TRow* Row = GetEntry(ObjNum);
  if (Row == nullptr) return std::make_unique<TvnPDError>();
  TvnPDObjectPtr Obj;
  // Stays 0 for an object from an object stream, because the GenNum of such a row is an index in
  // the stream and no generation.
  int32_t Gen = 0;
  if (Row->InUse == 1) {
    Gen = Row->GenNum;
    const int64_t At = Row->Offset;
    // The header where the engine's readers look for it: at the row or a few bytes off, else where
    // a scan of the file found one of that number.
    int64_t ValueAt = 0;
    std::string Window;
    // May change Gen to the generation of the header really found; the parser and the object get
    // that one. Window comes back with the bytes behind the header, which UnclosedDictionaryEnd
    // uses before it reads more.
    if (!LocateHeader(ObjNum, At, Gen, ValueAt, Window)) {
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::ObjectReadAsError), ObjNum, Gen, At,
           "no header \"" + std::to_string(ObjNum) + " " + std::to_string(Gen) +
               " obj\" at this offset, and none found by a scan of the file");
      return std::make_unique<TvnPDError>();
    }
    const bool Encrypted = doc_ != nullptr && doc_->IsEncrypted();
    const int64_t ValueEnd = UnclosedDictionaryEnd(ValueAt, Window);
    // Makes a new substream at each call, since the value may have to be parsed twice from its
    // start.
    const auto Value = [&] {
      return ValueEnd >= 0 ? stream_->MakeSubStream(ValueAt, ValueEnd - ValueAt, true)
                           : stream_->MakeSubStream(ValueAt, 0, false);
    };
    TvnPDParser Parser(doc_, true, std::make_unique<TvnPDLexer>(Value(), true));
    Obj = Parser.GetObject(Encrypted ? "Crpt" : "", ObjNum, Gen);
    // What the object is shows only after parsing, so a cross-reference stream is recognised from
    // the first result and then read again without the encryption argument.
    if (Encrypted && Obj->IsStream() && static_cast<TvnPDStream&>(*Obj).GetDict() != nullptr &&
        static_cast<TvnPDStream&>(*Obj).GetDict()->IsOfType("XRef")) {
      // A cross-reference stream is never encrypted, its dictionary's strings (the ID) neither.
      TvnPDParser Plain(doc_, true, std::make_unique<TvnPDLexer>(Value(), true));
      Obj = Plain.GetObject("", ObjNum, Gen);
    }
    if (Obj->IsError() || Obj->IsEOF() || Obj->IsCommand()) {
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::ObjectReadAsError), ObjNum, Gen, At, "object cannot be read");
      return std::make_unique<TvnPDError>();
    }
  } else if (Row->InUse == 2) {
    Obj = FetchFromObjectStream(ObjNum, *Row);
    if (Obj->IsError()) return Obj;
  } else {
    return std::make_unique<TvnPDError>();
  }
  Obj->ObjNum = ObjNum;
  Obj->GenNum = Gen;
  // Set last, so that a freshly read object counts as unchanged whatever parsing did to its marks.
  // A stream's dictionary has marks of its own, cleared below.
  Obj->Written = Obj->Modified = false;
  if (Obj->IsStream()) {
    if (TvnPDDictionary* D = static_cast<TvnPDStream&>(*Obj).GetDict()) D->Written = D->Modified = false;
  }
  return Obj;
}

// Tries the row's place first and scans the file only if that fails. On success ValueAt is the
// file position behind the header and Window starts at that byte. On failure Gen and ValueAt are
// unchanged, while Window holds leftover bytes.
bool TvnPDXRef::LocateHeader(int32_t ObjNum, int64_t Row, int32_t& Gen, int64_t& ValueAt, std::string& Window) {
  platform::TStream* Base = stream_->GetBaseStream();
  if (Base == nullptr) return false;
  const int64_t Saved = Base->Position();
  // Enough bytes for a header read at any position FindObjectHeaderNear tries.
  constexpr int64_t kWindow = 2048;
  const auto ReadAround = [&](int64_t At, int32_t WantGen, size_t& End, int64_t& From) {
    // Near the start of the file From is held at 0, so the row's place within Window has to be
    // worked out from From and cannot be taken as a fixed distance.
    From = std::max<int64_t>(0, headerOffset_ + At - pdfbase::kHeaderNearBefore);
    Window = ReadPlatform(*Base, From, kWindow);
    return pdfbase::FindObjectHeaderNear(Window, headerOffset_ + At - From, ObjNum, WantGen, End);
  };
  size_t End = 0;
  int64_t From = 0;
  bool Found = ReadAround(Row, Gen, End, From);
  if (!Found) {
    if (!scanned_) {
      // Set before the scan, so one table scans for lost headers at most once, even if the scan
      // finds nothing.
      scanned_ = true;
      std::vector<pdfbase::TScannedHeader> Headers;
      ScanFile(*Base, &Headers, nullptr);
      for (const pdfbase::TScannedHeader& H : Headers) headersByNumber_[H.Number].push_back(H);
    }
    // The last header of the number with the row's generation, else the last of any generation
    // (headers nearer the end of the file belong to later updates); its generation wins.
    const auto It = headersByNumber_.find(ObjNum);
    // If the row says generation 0 and the file holds "7 0 obj", "7 1 obj" and "7 0 obj" in that
    // order, the third is picked. If it holds only "7 1 obj" and "7 2 obj", the last is taken and
    // Gen becomes 2.
    const pdfbase::TScannedHeader* Pick = nullptr;
    if (It != headersByNumber_.end()) {
      for (const pdfbase::TScannedHeader& H : It->second)
        if (H.Generation == Gen) Pick = &H;
      if (Pick == nullptr) Pick = &It->second.back();
    }
    // Reads the file again at the picked header, because Window still holds the bytes around the
    // row and End must belong to the new place.
    if (Pick != nullptr && ReadAround(Pick->Offset - headerOffset_, Pick->Generation, End, From)) {
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::ObjectFoundByScan), ObjNum, Gen, Row,
           "no object header where the index points; \"" + std::to_string(ObjNum) + " " +
               std::to_string(Pick->Generation) + " obj\" found by scan at offset " + std::to_string(Pick->Offset));
      Gen = Pick->Generation;
      Found = true;
    }
  }
  Base->Seek(Saved, platform::TSeekOrigin::soBeginning);
  if (!Found) return false;
  ValueAt = From + static_cast<int64_t>(End);
  Window.erase(0, End);
  return true;
}

// Window must hold the bytes that begin at ValueAt, or be empty. Returns the file position where a
// dictionary left open ends, or -1 when it was not found to be open, in which case callers set no
// end.
int64_t TvnPDXRef::UnclosedDictionaryEnd(int64_t ValueAt, const std::string& Window) {
  pdfbase::TStreamKeywordWalk Walk;
  Walk.Feed(Window.data(), Window.size(), ValueAt);
  if (!Walk.Decided()) {
    platform::TStream* Base = stream_->GetBaseStream();
    const int64_t Saved = Base->Position();
    int64_t At = ValueAt + static_cast<int64_t>(Window.size());
    // Reads 4096 bytes, then 8192, 16384 and so on up to 1 MiB at a time, and stops as soon as the
    // walk is decided. A short value costs one small read, a long one few reads.
    for (int64_t Chunk = 4096; !Walk.Decided(); Chunk = std::min<int64_t>(Chunk * 2, int64_t(1) << 20)) {
      const std::string More = ReadPlatform(*Base, At, Chunk);
      if (More.empty()) break;
      Walk.Feed(More.data(), More.size(), At);
      At += static_cast<int64_t>(More.size());
    }
    Base->Seek(Saved, platform::TSeekOrigin::soBeginning);
    Walk.End(At);
  }
  return Walk.Found == pdfbase::TStreamKeywordWalk::TFound::Unclosed ? Walk.DictionaryEnd : -1;
}

// Looks in three places in turn: the objects set aside earlier, the cached object stream, then the
// stream opened anew through Fetch. Only the last one cached is kept.
std::unique_ptr<TvnPDBaseObject> TvnPDXRef::FetchFromObjectStream(int32_t ObjNum, const TRow& Row) {
  const auto StreamNum = static_cast<int32_t>(Row.Offset);
  // The stream number must match as well, since the row may by now place the object in another
  // stream than the one it was set aside from.
  if (auto It = pending_.find(ObjNum); It != pending_.end() && It->second.StreamNum == StreamNum) {
    TvnPDObjectPtr Obj = std::move(It->second.Obj);
    pending_.erase(It);
    return Obj;
  }
  if (objStmCache_ == nullptr || objStmCache_->GetStreamNum() != StreamNum ||
      !objStmCache_->Holds(Row.GenNum, ObjNum)) {
    const TRow* Home = GetEntry(StreamNum);
    // An object stream is a plain object of the file: one inside an object stream (itself, or a
    // chain) is refused, and so is one whose reading needs itself (its Length inside it).
    if (Home == nullptr || Home->InUse != 1) {
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LoopCut), ObjNum, 0, -1,
           "object stream " + std::to_string(StreamNum) + " is not a plain object of the file");
      return std::make_unique<TvnPDError>();
    }
    if (std::find(objStmOpening_.begin(), objStmOpening_.end(), StreamNum) != objStmOpening_.end()) {
      Note(static_cast<uint8_t>(TvnPDDiagnosticKind::LoopCut), ObjNum, 0, -1,
           "object stream " + std::to_string(StreamNum) + " is needed while it is being read");
      return std::make_unique<TvnPDError>();
    }
    // Fetch can come back here for the same stream, for example when the Length of stream 12 is an
    // object inside stream 12. The list lets that inner call see it and stop.
    objStmOpening_.push_back(StreamNum);
    std::unique_ptr<TvnObjectStream> Fresh;
    try {
      Fresh = std::make_unique<TvnObjectStream>(Fetch(StreamNum), doc_, StreamNum);
    } catch (...) {
      // Without this a stream whose opening raised would stay listed and be refused as a loop at
      // each later request.
      objStmOpening_.pop_back();
      throw;
    }
    objStmOpening_.pop_back();
    // Built in a local first, because fetching the stream may itself open other object streams and
    // replace the cache meanwhile.
    objStmCache_ = std::move(Fresh);
    // Keep the stream's other objects that the table places there for their own fetch: each
    // object stream is then parsed once whatever order its objects are asked in. The kept objects
    // are bounded, and dropped past the bound (they are read again when asked for).
    constexpr size_t kMaxPending = 500000;
    // Tested before the new objects are added, so the map can pass the bound by what one stream
    // holds.
    if (pending_.size() > kMaxPending) pending_.clear();
    for (int32_t I = 0; I < objStmCache_->GetCount(); ++I) {
      const int32_t Num = objStmCache_->GetObjNum(I);
      // The object asked for is left in the stream for GetObject below; one already waiting is not
      // replaced.
      if (Num == ObjNum || pending_.count(Num) != 0) continue;
      const TRow* Other = GetEntry(Num);
      // Only objects whose row names this very stream are set aside; a number that a later update
      // moved elsewhere must not be served from here.
      if (Other == nullptr || Other->InUse != 2 || Other->Offset != StreamNum) continue;
      int32_t Taken = 0;
      if (TvnPDObjectPtr Obj = objStmCache_->Take(I, Taken)) pending_[Num] = {StreamNum, std::move(Obj)};
    }
  }
  TvnPDObjectPtr Obj = objStmCache_->GetObject(Row.GenNum, ObjNum);
  if (Obj->IsError())
    Note(static_cast<uint8_t>(TvnPDDiagnosticKind::ObjectReadAsError), ObjNum, 0, -1,
         "not found in object stream " + std::to_string(StreamNum));
  return Obj;
}

}  // namespace objlib
