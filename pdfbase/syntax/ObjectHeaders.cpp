#include "pdfbase/syntax/ObjectHeaders.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "pdfbase/syntax/DictionaryEntries.h"
#include "pdfbase/syntax/EncryptionDictionary.h"
#include "pdfbase/syntax/ObjectHeaderAt.h"
#include "pdfbase/syntax/StreamData.h"
#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

// The scan reads in large blocks; the header test only needs the 47 bytes before an "o" and the
// two after it, which the block buffer keeps across block edges.
constexpr int32_t kBlockSize = 256 * 1024;
// Bytes the walk over the objects hands its reader at a time.
constexpr size_t kFeedSize = 64 * 1024;
// Bytes of one read off the walk's way: most bytes looked at there come in runs of a few dozen
// (where a Length ends a stream), many of them near one another.
constexpr size_t kAsideSize = 4 * 1024;
// Bytes of a dictionary kept to judge it and read its Length: far more than most encryption
// dictionaries hold. A longer one is judged as its bytes come.
constexpr size_t kKeptDictionary = 64 * 1024;
// Headers of one number tried for a Length given by reference, the last ones in the file first.
constexpr size_t kLengthCandidates = 16;
// Bytes after a "stream" keyword within which its data start.
constexpr int64_t kDataStartWindow = 64;

// Decimal value of a digit run; -1 when it does not fit 32 bits.
int32_t DigitRunValue(const uint8_t* p, int64_t n) {
  int64_t v = 0;
  for (int64_t i = 0; i < n; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(v);
}

// The byte at I of Window, which holds the file's bytes from From on; 1 outside it.
auto ByteIn(std::string_view Window, int64_t From) {
  return [Window, From](int64_t I) {
    return I >= From && I - From < static_cast<int64_t>(Window.size()) ? Window[static_cast<size_t>(I - From)] : '\x01';
  };
}

}  // namespace

// The file's bytes as the walk over its objects and the search for its trailer look at them,
// through one buffer that moves forward in large reads: the walk costs about one read of the bytes
// it does not step over, however many objects and keywords they hold (a seek and a read for each
// of millions of "stream" keywords cost a minute on a 100 MB file). Bytes looked at off the walk's
// way (where a Length says a stream ends, the object a Length names, the trailer) come from the
// buffer when it holds them, else from a read of their own that leaves the buffer where it is.
class TScanBytes {
 public:
  TScanBytes(platform::TStream& Stream, int64_t End) : stream_(Stream), end_(End) {}

  int64_t End() const { return end_; }
  // The bytes from Pos on, at least Count of them unless the file ends first (the view may hold
  // more): the walk goes on from Pos, so the buffer lets go of the bytes before it. Valid until the
  // next call.
  std::string_view From(int64_t Pos, size_t Count) {
    if (Pos >= end_ || Pos < 0) return {};
    const int64_t Want = std::min<int64_t>(static_cast<int64_t>(Count), end_ - Pos);
    if (!buffer_.Holds(Pos, Want)) {
      if (Pos >= buffer_.At && Pos <= buffer_.End()) {
        buffer_.Drop(static_cast<size_t>(Pos - buffer_.At));
      } else {
        buffer_.Size = 0;
        buffer_.At = Pos;
      }
      ReadOnto(buffer_, std::max<int64_t>(kBlockSize, Want - static_cast<int64_t>(buffer_.Size)));
    }
    return buffer_.View(Pos, buffer_.End() - Pos);
  }
  // Count bytes at Pos, fewer where the file ends. Valid until the next call.
  std::string_view At(int64_t Pos, size_t Count) {
    if (Pos >= end_ || Pos < 0) return {};
    const int64_t Want = std::min<int64_t>(static_cast<int64_t>(Count), end_ - Pos);
    if (buffer_.Holds(Pos, Want)) return buffer_.View(Pos, Want);
    if (!aside_.Holds(Pos, Want)) {
      aside_.Size = 0;
      aside_.At = Pos;
      ReadOnto(aside_, std::max<int64_t>(Want, kAsideSize));
    }
    return aside_.View(Pos, std::min(Want, aside_.End() - Pos));
  }

 private:
  // Bytes of the file from At on, in a block that is not cleared as it grows.
  struct TRun {
    std::unique_ptr<char[]> Data;
    size_t Size = 0, Room = 0;
    int64_t At = 0;
    int64_t End() const { return At + static_cast<int64_t>(Size); }
    bool Holds(int64_t Pos, int64_t Count) const { return Pos >= At && Pos + Count <= End(); }
    std::string_view View(int64_t Pos, int64_t Count) const {
      return {Data.get() + (Pos - At), static_cast<size_t>(Count)};
    }
    void Drop(size_t Count) {
      if (Count == 0) return;
      if (Size > Count) std::memmove(Data.get(), Data.get() + Count, Size - Count);
      Size -= Count;
      At += static_cast<int64_t>(Count);
    }
  };

  // Up to Count bytes more read onto the end of Run; fewer where the file ends.
  void ReadOnto(TRun& Run, int64_t Count) {
    const int64_t Pos = Run.End();
    Count = std::min(Count, end_ - Pos);
    if (Count <= 0) return;
    if (Run.Size + static_cast<size_t>(Count) > Run.Room) {
      const size_t Room = std::max(Run.Size + static_cast<size_t>(Count), 2 * Run.Room);
      std::unique_ptr<char[]> Data(new char[Room]);
      if (Run.Size > 0) std::memcpy(Data.get(), Run.Data.get(), Run.Size);
      Run.Data = std::move(Data);
      Run.Room = Room;
    }
    if (Pos != position_) {
      position_ = -1;
      stream_.Seek(Pos, platform::TSeekOrigin::soBeginning);
    }
    int64_t Got = 0;
    while (Got < Count) {
      const int32_t N = stream_.Read(Run.Data.get() + Run.Size + Got,
                                     static_cast<int32_t>(std::min<int64_t>(Count - Got, kBlockSize)));
      if (N <= 0) break;
      Got += N;
    }
    Run.Size += static_cast<size_t>(Got);
    position_ = Pos + Got;
  }

  platform::TStream& stream_;
  const int64_t end_;
  TRun buffer_;            // where the walk stands and the bytes after it
  TRun aside_;             // those of the last read off the walk's way
  int64_t position_ = -1;  // the stream's position, where known
};

namespace {

// A header and where the "obj" after it ends.
struct THeaderFound {
  TScannedHeader Header;
  int64_t KeywordEnd = 0;
};

const std::string_view kTrailer = "trailer";

// Where Word first stands in [From, To), or nil.
const char* FindWord(const char* From, const char* To, std::string_view Word) {
  return To - From < static_cast<ptrdiff_t>(Word.size())
             ? nullptr
             : static_cast<const char*>(memmem(From, static_cast<size_t>(To - From), Word.data(), Word.size()));
}

}  // namespace

namespace {

// Every header in the file, inside stream data or not, in file order. Readable is moved past the
// bytes read, so that a stream error leaves what was read before it usable.
void FindHeaders(platform::TStream& Stream, std::vector<THeaderFound>& Out, int64_t& Readable) {
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  std::string buf;  // file bytes from bufStart on
  int64_t bufStart = 0;
  int64_t next = 0;  // first position not tested for a header yet
  bool atEnd = false;
  while (!atEnd) {
    const size_t had = buf.size();
    buf.resize(had + kBlockSize);
    int32_t got = 0;
    while (got < kBlockSize) {
      int32_t n = Stream.Read(&buf[had + static_cast<size_t>(got)], kBlockSize - got);
      if (n <= 0) break;
      got += n;
    }
    buf.resize(had + static_cast<size_t>(got));
    atEnd = got < kBlockSize;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(buf.data());
    const int64_t bufEnd = bufStart + static_cast<int64_t>(buf.size());
    Readable = bufEnd;
    // Positions whose two following bytes are present; an "o" among the file's last two bytes
    // begins no header.
    const int64_t lastTestable = bufEnd - 3;
    while (next <= lastTestable) {
      const void* hit = std::memchr(b + (next - bufStart), 'o', static_cast<size_t>(lastTestable - next + 1));
      if (!hit) {
        next = lastTestable + 1;
        break;
      }
      const int64_t P = bufStart + (static_cast<const uint8_t*>(hit) - b);
      next = P + 1;
      const int64_t at = P - bufStart;
      if (b[at + 1] != 'b' || b[at + 2] != 'j') continue;
      THeaderDigits D;
      if (!IsHeaderKeywordAt([&](int64_t I) { return b[I - bufStart]; }, P, 0, D)) continue;
      Out.push_back(
          {{DigitRunValue(b + (D.NumberStart - bufStart), D.NumberEnd - D.NumberStart),
            DigitRunValue(b + (D.GenerationStart - bufStart), D.GenerationEnd - D.GenerationStart), D.NumberStart},
           P + 3});
    }
    // Keep what the windows of the untested positions still need.
    const int64_t keepFrom = std::max<int64_t>(next - kHeaderLookBack, 0);
    if (keepFrom > bufStart) {
      buf.erase(0, static_cast<size_t>(keepFrom - bufStart));
      bufStart = keepFrom;
    }
  }
}

// The tokens of an object's bytes at their top level, as far as the scan needs them: the
// dictionaries that stand there (the object's value, or one after it where a header was damaged)
// and the "stream" keyword right after one. Nested dictionaries and arrays, strings and comments
// are stepped over.
class TTopLevel {
 public:
  struct TDictionary {
    int64_t At = 0;
    std::string Text;  // from its "<<", up to kKeptDictionary bytes
    // The judgement of a dictionary longer than Text, read from its "<<" on; nil for a shorter one.
    std::unique_ptr<TEncryptionMarksReader> Marks;
    bool Telling = false;     // holds a key an encryption dictionary is told by
    bool IsValue = false;     // the first token after its object's header
    int64_t LengthFrom = -1;  // its Length entry's value
    int64_t LengthTo = -1;
    int64_t End = -1;  // just past its ">>"; -1 when the object's end cut it short
  };
  explicit TTopLevel(std::function<void(const TDictionary&)> Sink = nullptr) : OnDictionary(std::move(Sink)) {}

  // A dictionary no "stream" follows, whole or cut short, that holds a telling key.
  std::function<void(const TDictionary&)> OnDictionary;
  // After Feed stopped at a "stream" keyword's end: the dictionary before it.
  std::optional<TDictionary> Stream;

  // The bytes of an object start after its header (AfterHeader), or those before the first one.
  void Begin(bool AfterHeader) {
    *this = TTopLevel{std::move(OnDictionary)};
    valueDue_ = AfterHeader;
  }
  // The bytes from At on; returns how many were taken: fewer when a "stream" keyword after a
  // dictionary ends there (Stream then holds the dictionary; the next byte is not taken).
  size_t Feed(const char* Bytes, size_t Count, int64_t At);
  // The object's bytes ended (at a header or the end of the file).
  void End();
  // The next byte fed, unless it is "<" or ">", belongs to a string or a comment.
  bool InStringOrComment() const { return open_ != nullptr ? open_->Scan.InStringOrComment() : skip_.IsOpen() || lt_; }

 private:
  struct TOpen {
    TDictionaryEntryScan Scan;
    TDictionary Dictionary;
  };

  void TokenStarts(uint8_t C);
  bool TokenEnds();  // true: "stream" after a dictionary
  void Open(int64_t At, bool IsValue);
  size_t FeedOpen(const char* Bytes, size_t Count, int64_t At);
  void Judge(const TDictionary& D) {
    if (D.Telling && OnDictionary) OnDictionary(D);
  }

  TStringsAndComments skip_;
  bool inToken_ = false;  // a name, number or keyword is being read
  int64_t depth_ = 0;     // arrays and dictionaries open inside a top-level array
  bool lt_ = false, gt_ = false;
  bool valueDue_ = false, lessIsValue_ = false;
  std::string word_;                   // the token's first bytes
  std::unique_ptr<TOpen> open_;        // a top-level dictionary being read
  std::optional<TDictionary> closed_;  // one read whole, until the next token tells what it was
};

// What a dictionary's key, as written after its slash, is to the walk.
enum class TKeyRole : uint8_t { Other, Telling, Length };

TKeyRole RoleOf(const std::string& Written) {
  if (Written.size() > TDictionaryEntryScan::kLongestKey) return TKeyRole::Other;
  // Keys are seldom written with escapes: most are compared as they stand, without a copy.
  std::string Unescaped;
  std::string_view Key = Written;
  if (Written.find('#') != std::string::npos) {
    Unescaped = NameFromWritten(Written);
    Key = Unescaped;
  }
  if (Key == "Length") return TKeyRole::Length;
  return Key == "Filter" || Key == "CF" || Key == "StmF" || Key == "StrF" || Key == "V" || Key == "O" || Key == "U"
             ? TKeyRole::Telling
             : TKeyRole::Other;
}

bool IsTellingKey(const std::string& Written) { return RoleOf(Written) == TKeyRole::Telling; }

void TTopLevel::Open(int64_t At, bool IsValue) {
  open_ = std::make_unique<TOpen>();
  TOpen* O = open_.get();
  O->Dictionary.At = At;
  O->Dictionary.IsValue = IsValue;
  O->Scan.OnEntry = [O](const TDictionaryEntryScan::TEntry& E) {
    switch (RoleOf(E.Key)) {
      case TKeyRole::Telling:
        O->Dictionary.Telling = true;
        break;
      case TKeyRole::Length:
        O->Dictionary.LengthFrom = E.KeyStart + 1 + static_cast<int64_t>(E.Key.size());
        O->Dictionary.LengthTo = E.ValueEnd;
        break;
      case TKeyRole::Other:
        break;
    }
  };
  FeedOpen("<<", 2, At);
}

size_t TTopLevel::FeedOpen(const char* Bytes, size_t Count, int64_t At) {
  TOpen& O = *open_;
  O.Scan.Feed(Bytes, Count, At);
  const size_t Taken = O.Scan.Closed ? static_cast<size_t>(O.Scan.End - At) : Count;
  std::string& Text = O.Dictionary.Text;
  const size_t Kept = std::min(Taken, kKeptDictionary - std::min(Text.size(), kKeptDictionary));
  std::unique_ptr<TEncryptionMarksReader>& Marks = O.Dictionary.Marks;
  if (Kept < Taken && Marks == nullptr) {
    Marks = std::make_unique<TEncryptionMarksReader>();
    Marks->Feed(Text.data(), Text.size());
  }
  if (Marks != nullptr) Marks->Feed(Bytes, Taken);
  Text.append(Bytes, Kept);
  if (O.Scan.Closed) {
    O.Dictionary.End = O.Scan.End;
    closed_ = std::move(O.Dictionary);
    open_.reset();
  }
  return Taken;
}

void TTopLevel::TokenStarts(uint8_t C) {
  if (depth_ > 0) return;
  lessIsValue_ = valueDue_;
  valueDue_ = false;
  if (closed_ && !IsPDFRegular(C)) {
    Judge(*closed_);
    closed_.reset();
  }
}

bool TTopLevel::TokenEnds() {
  if (!closed_) return false;
  if (word_ == "stream") {
    Stream = std::move(closed_);
    closed_.reset();
    return true;
  }
  Judge(*closed_);
  closed_.reset();
  return false;
}

size_t TTopLevel::Feed(const char* Bytes, size_t Count, int64_t At) {
  size_t I = 0;
  while (I < Count) {
    if (open_ != nullptr) {
      I += FeedOpen(Bytes + I, Count - I, At + static_cast<int64_t>(I));
      continue;
    }
    if (const size_t Run = skip_.TakeRun(Bytes + I, Count - I); Run > 0) {
      I += Run;
      continue;
    }
    if (inToken_) {
      // The token's bytes go by in a run.
      size_t J = I;
      while (J < Count && IsPDFRegular(static_cast<uint8_t>(Bytes[J]))) ++J;
      if (word_.size() < 8) word_.append(Bytes + I, std::min(J - I, 8 - word_.size()));
      I = J;
      if (I == Count) break;
      inToken_ = false;
      // The byte that ended the token starts the next one.
      if (depth_ == 0 && TokenEnds()) return I;
    }
    const auto C = static_cast<uint8_t>(Bytes[I]);
    const int64_t P = At + static_cast<int64_t>(I);
    ++I;
    if (lt_) {
      lt_ = false;
      if (C == '<') {
        if (depth_ == 0) {
          Open(P - 1, lessIsValue_);
        } else {
          ++depth_;
        }
        continue;
      }
      if (C != '>') skip_.OpenHex();
      continue;
    }
    if (gt_) {
      gt_ = false;
      if (C == '>') {
        if (depth_ > 0) --depth_;
        continue;
      }
    }
    if (IsPDFWhite(C)) continue;
    if (C == '%') {
      skip_.OpenComment();
      continue;
    }
    TokenStarts(C);
    switch (C) {
      case '(':
        skip_.OpenLiteral();
        break;
      case '<':
        lt_ = true;
        break;
      case '>':
        gt_ = true;
        break;
      case '[':
        ++depth_;
        break;
      case ']':
        if (depth_ > 0) --depth_;
        break;
      default:
        // A name's slash starts a token that is never "stream".
        word_.assign(1, static_cast<char>(C));
        inToken_ = true;
        break;
    }
  }
  return Count;
}

void TTopLevel::End() {
  if (open_ != nullptr) {
    // Cut short by the object's end: judged by the entries it holds.
    TOpen& O = *open_;
    const TDictionaryEntryScan::TEntry Cut = O.Scan.Unfinished();
    if (!Cut.Key.empty() && IsTellingKey(Cut.Key)) O.Dictionary.Telling = true;
    Judge(O.Dictionary);
    open_.reset();
  }
  // "stream" as the last word: a stream dictionary whose data the object's end cut off.
  if (closed_ && !(inToken_ && word_ == "stream")) Judge(*closed_);
  closed_.reset();
}

// The walk over the objects the scan takes, in file order, stepping over the data of their
// streams.
class TObjectWalk {
 public:
  TObjectWalk(TScanBytes& Bytes, const std::vector<THeaderFound>& Headers, int64_t End,
              const std::function<void(const TScannedHeader&)>& OnHeader,
              std::vector<TFoundEncryptionDictionary>& Found, std::vector<std::pair<int64_t, int64_t>>& StreamData)
      : bytes_(Bytes), headers_(Headers), end_(End), onHeader_(OnHeader), found_(Found), streamData_(StreamData) {}

  void Run();

  // After Run: the last "trailer" keyword the walk met outside the data of the streams it stepped
  // over and outside every string and comment that closes; -1 when none.
  int64_t LastTrailer = -1;

 private:
  struct TPendingFilter {
    TFoundEncryptionDictionary Dictionary;
    TEncryptionMarks Marks;
  };

  // Where the walk goes on after the data of the stream whose keyword ends at KeywordEnd.
  int64_t StepOverStream(const TTopLevel::TDictionary& D, int64_t KeywordEnd);
  // Where "endstream" stands when data from Start are Length bytes long; -1 when it does not.
  int64_t EndStreamAfter(int64_t Start, int64_t Length);
  // The first "trailer" keyword at or after Pos whose bytes Block (the file's bytes from Pos on)
  // holds; -1 when none.
  int64_t NextTrailer(std::string_view Block, int64_t Pos);
  // The values after the last headers numbered Number, last first (TakenOnly: of those taken as
  // objects).
  std::vector<std::string> ValuesOf(int32_t Number, bool TakenOnly);
  // Where the first "endstream" or "endobj" in [From, Limit) starts, -1 where neither does;
  // EndStream tells which it is.
  int64_t FirstEndKeyword(int64_t From, int64_t Limit, bool& EndStream);
  // The first "endstream" after From, before the next header, comes before any "endobj".
  bool EndStreamFollows(int64_t From);
  void Take(const TTopLevel::TDictionary& D);

  TScanBytes& bytes_;
  const std::vector<THeaderFound>& headers_;
  const int64_t end_;
  const std::function<void(const TScannedHeader&)>& onHeader_;
  std::vector<TFoundEncryptionDictionary>& found_;
  std::vector<std::pair<int64_t, int64_t>>& streamData_;

  size_t next_ = 0;                      // the first header not passed yet
  TScannedHeader current_{-1, -1, -1};   // the object whose bytes are being read
  std::vector<bool> taken_;              // per header: taken as an object
  std::vector<uint32_t> byNumber_;       // header indexes by number, file order within one
  std::vector<TPendingFilter> pending_;  // dictionaries whose Filter is a reference
  // The last bytes searched for a stream's end that hold neither "endstream" nor "endobj".
  int64_t barrenFrom_ = 0;
  int64_t barrenTo_ = -1;
  // The first "trailer" keyword not fed yet, -1 when not known; the bytes before trailerSearched_
  // were searched for one (each byte once, however often a stream's data move the walk on).
  int64_t nextTrailer_ = -1;
  int64_t trailerSearched_ = 0;
  // The last keyword met inside a string or comment that has not closed yet, -1 when none. One that
  // runs on to the object's end is damage (a "(" in data whose end was not found), not a string the
  // file wrote: the keywords it holds count as they stand.
  int64_t enclosedTrailer_ = -1;
  void ObjectEnds() {
    LastTrailer = std::max(LastTrailer, enclosedTrailer_);
    enclosedTrailer_ = -1;
  }
  // The last search of EndStreamFollows: the first "endstream" or "endobj" in [From, To) stands at
  // Hit (-1: neither does).
  struct {
    int64_t From = 0, To = -1, Hit = -1;
    bool EndStream = false;
  } ends_;
};

int64_t TObjectWalk::NextTrailer(std::string_view Block, int64_t Pos) {
  if (nextTrailer_ >= Pos) return nextTrailer_;
  const int64_t From = std::max(Pos, trailerSearched_);
  if (From - Pos >= static_cast<int64_t>(Block.size())) return -1;
  const char* const End = Block.data() + Block.size();
  if (const char* Hit = FindWord(Block.data() + (From - Pos), End, kTrailer)) {
    nextTrailer_ = Pos + (Hit - Block.data());
    trailerSearched_ = nextTrailer_ + 1;
    return nextTrailer_;
  }
  // A keyword the block's end cuts is searched for again with the next block.
  trailerSearched_ =
      std::max(From, Pos + static_cast<int64_t>(Block.size()) - static_cast<int64_t>(kTrailer.size()) + 1);
  return -1;
}

void TObjectWalk::Take(const TTopLevel::TDictionary& D) {
  TEncryptionMarks Marks = D.Marks != nullptr ? D.Marks->Marks() : ReadEncryptionMarks(D.Text);
  // A stream's dictionary whose "stream" keyword the damage garbled, its data running to their
  // "endstream": a private Filter with a Length is the stream's, as it is where the keyword stands.
  if (Marks.AnyHandler && D.End >= 0 && EndStreamFollows(D.End)) {
    TEncryptionMarksReader Reader;
    if (D.Marks != nullptr) {
      Reader = *D.Marks;
    } else {
      Reader.Feed(D.Text.data(), D.Text.size());
    }
    Reader.StreamFollows();
    Marks = Reader.Marks();
  }
  TFoundEncryptionDictionary F;
  if (D.IsValue) F.Object = current_;
  F.At = D.At;
  F.Handler = Marks.Handler;
  if (Marks.Encryption) {
    found_.push_back(std::move(F));
  } else if (Marks.FilterNumber >= 0) {
    pending_.push_back({std::move(F), Marks});
  }
}

std::vector<std::string> TObjectWalk::ValuesOf(int32_t Number, bool TakenOnly) {
  if (byNumber_.size() != headers_.size()) {
    byNumber_.resize(headers_.size());
    for (size_t I = 0; I < headers_.size(); ++I) byNumber_[I] = static_cast<uint32_t>(I);
    std::stable_sort(byNumber_.begin(), byNumber_.end(),
                     [this](uint32_t A, uint32_t B) { return headers_[A].Header.Number < headers_[B].Header.Number; });
  }
  const auto Less = [this](uint32_t I, int32_t N) { return headers_[I].Header.Number < N; };
  const auto From = std::lower_bound(byNumber_.begin(), byNumber_.end(), Number, Less);
  auto It = From;
  while (It != byNumber_.end() && headers_[*It].Header.Number == Number) ++It;
  std::vector<std::string> Values;
  for (size_t Tried = 0; It != From && Tried < kLengthCandidates; ++Tried) {
    --It;
    if (!TakenOnly || taken_[*It]) Values.emplace_back(bytes_.At(headers_[*It].KeywordEnd, 256));
  }
  return Values;
}

int64_t TObjectWalk::FirstEndKeyword(int64_t From, int64_t Limit, bool& EndStream) {
  EndStream = false;
  for (int64_t Pos = From; Pos < Limit;) {
    const int64_t Count = std::min<int64_t>(kBlockSize, Limit - Pos);
    const std::string_view Block = bytes_.At(Pos, static_cast<size_t>(Count) + 8);
    if (Block.empty()) break;
    const char* const End = Block.data() + Block.size();
    const char* const A = FindWord(Block.data(), End, "endstream");
    const char* const B = FindWord(Block.data(), A != nullptr ? A : End, "endobj");
    const char* const Hit = B != nullptr ? B : A;
    if (Hit != nullptr && Hit - Block.data() < Count) {
      EndStream = Hit == A;
      return Pos + (Hit - Block.data());
    }
    Pos += Count;
  }
  return -1;
}

bool TObjectWalk::EndStreamFollows(int64_t From) {
  const int64_t Limit = next_ < headers_.size() ? headers_[next_].Header.Offset : end_;
  // The walk asks in file order: a later question within the last search's bytes, before what it
  // found, has its answer.
  if (Limit != ends_.To || From < ends_.From || (ends_.Hit >= 0 && From > ends_.Hit)) {
    ends_.From = From;
    ends_.To = Limit;
    ends_.Hit = FirstEndKeyword(From, Limit, ends_.EndStream);
  }
  return ends_.Hit >= 0 && ends_.EndStream;
}

int64_t TObjectWalk::EndStreamAfter(int64_t Start, int64_t Length) {
  if (Length < 0 || Length > end_ - Start) return -1;
  const int64_t Declared = Start + Length;
  const int64_t From = std::max<int64_t>(Declared - 2, 0);
  const std::string_view Window = bytes_.At(From, 16);
  const int64_t Place = std::max(EndStreamPlace(ByteIn(Window, From), Declared), Start);
  if (Place - From < 0 || Place - From + 9 > static_cast<int64_t>(Window.size())) return -1;
  return Window.compare(static_cast<size_t>(Place - From), 9, "endstream") == 0 ? Place : -1;
}

int64_t TObjectWalk::StepOverStream(const TTopLevel::TDictionary& D, int64_t KeywordEnd) {
  const std::string_view After = bytes_.From(KeywordEnd, kDataStartWindow).substr(0, kDataStartWindow);
  const int64_t Start = std::min(StreamDataStart(ByteIn(After, KeywordEnd), KeywordEnd), end_);
  // The Length as written: kept with the dictionary's text, or read again when it lies past it.
  std::string Written;
  if (D.LengthFrom >= D.At && D.LengthTo > D.LengthFrom) {
    const int64_t From = D.LengthFrom - D.At;
    const int64_t Count = std::min<int64_t>(D.LengthTo - D.LengthFrom, 64);
    Written = From + Count <= static_cast<int64_t>(D.Text.size())
                  ? D.Text.substr(static_cast<size_t>(From), static_cast<size_t>(Count))
                  : std::string(bytes_.At(D.LengthFrom, static_cast<size_t>(Count)));
  }
  int64_t DataEnd = -1;
  int64_t Length = 0;
  int32_t Number = 0, Generation = 0;
  if (ReadWholeNumber(Written, Length)) {
    DataEnd = EndStreamAfter(Start, Length);
  } else if (ReadReference(Written, Number, Generation)) {
    for (const std::string& Value : ValuesOf(Number, false))
      if (ReadWholeNumber(Value, Length) && (DataEnd = EndStreamAfter(Start, Length)) >= 0) break;
  }
  if (DataEnd >= 0) {
    streamData_.emplace_back(Start, DataEnd);
    return DataEnd + 9;
  }
  // No Length that ends the data: they run to the first "endstream" or "endobj" before the next
  // header, so that no object is hidden by a Length that is wrong.
  size_t Next = next_;
  while (Next < headers_.size() && headers_[Next].Header.Offset < Start) ++Next;
  const int64_t Limit = Next < headers_.size() ? headers_[Next].Header.Offset : end_;
  // Bytes searched in vain before need no second search: many "stream" keywords without an end
  // before one header would each search up to it again.
  if (Start >= barrenFrom_ && Limit <= barrenTo_) return Start;
  barrenFrom_ = Start;
  barrenTo_ = Limit;
  bool EndStream = false;
  const int64_t Hit = FirstEndKeyword(Start, Limit, EndStream);
  if (Hit < 0) return Start;
  barrenTo_ = -1;
  streamData_.emplace_back(Start, Hit);
  return Hit;
}

void TObjectWalk::Run() {
  taken_.assign(headers_.size(), false);
  TTopLevel Top;
  Top.OnDictionary = [this](const TTopLevel::TDictionary& D) { Take(D); };
  Top.Begin(false);
  int64_t Pos = 0;
  for (;;) {
    // Headers before Pos stood in a stream's data.
    while (next_ < headers_.size() && headers_[next_].Header.Offset < Pos) ++next_;
    if (next_ < headers_.size() && headers_[next_].Header.Offset == Pos) {
      ObjectEnds();
      Top.End();
      const THeaderFound& H = headers_[next_];
      taken_[next_] = true;
      ++next_;
      current_ = H.Header;
      if (onHeader_) onHeader_(H.Header);
      Pos = H.KeywordEnd;
      Top.Begin(true);
      continue;
    }
    const int64_t Stop = next_ < headers_.size() ? headers_[next_].Header.Offset : end_;
    if (Pos >= Stop) break;
    const std::string_view Block = bytes_.From(Pos, kFeedSize);
    if (Block.empty()) break;
    int64_t Count = std::min<int64_t>(static_cast<int64_t>(Block.size()), Stop - Pos);
    // A "trailer" keyword is fed from its first byte, once the walk knows whether a string or a
    // comment holds it: the word inside a document's title or a comment is no trailer.
    for (;;) {
      const int64_t Keyword = NextTrailer(Block, Pos);
      if (Keyword < 0) {
        // One the block's end may cut is fed once the next block holds it whole.
        if (trailerSearched_ > Pos && trailerSearched_ < Pos + Count) Count = trailerSearched_ - Pos;
        break;
      }
      if (Keyword >= Pos + Count) break;
      if (Keyword > Pos) {
        Count = Keyword - Pos;
        break;
      }
      (Top.InStringOrComment() ? enclosedTrailer_ : LastTrailer) = Keyword;
      nextTrailer_ = -1;
    }
    const size_t Taken = Top.Feed(Block.data(), static_cast<size_t>(Count), Pos);
    Pos += static_cast<int64_t>(Taken);
    if (!Top.InStringOrComment()) enclosedTrailer_ = -1;
    if (Top.Stream) {
      const TTopLevel::TDictionary D = std::move(*Top.Stream);
      Top.Stream.reset();
      Pos = StepOverStream(D, Pos);
    }
  }
  ObjectEnds();
  Top.End();
  // A Filter given by reference: the object the file's index would take for that number.
  for (TPendingFilter& P : pending_) {
    for (const std::string& Value : ValuesOf(P.Marks.FilterNumber, true)) {
      std::string Handler;
      if (ReferencedFilterTells(P.Marks, Value, Handler)) {
        P.Dictionary.Handler = Handler;
        found_.push_back(std::move(P.Dictionary));
      }
      break;
    }
  }
  std::stable_sort(
      found_.begin(), found_.end(),
      [](const TFoundEncryptionDictionary& A, const TFoundEncryptionDictionary& B) { return A.At < B.At; });
}

}  // namespace

void TObjectHeaderScan::Scan(platform::TStream& Stream) {
  EncryptionDictionaries.clear();
  TrailerText.clear();
  TrailerProblem.clear();
  streamData_.clear();
  std::vector<THeaderFound> Headers;
  int64_t Readable = 0;
  std::exception_ptr Failure;
  try {
    FindHeaders(Stream, Headers, Readable);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    Failure = std::current_exception();
  }
  TScanBytes Bytes(Stream, Failure ? Readable : Stream.Size());
  TObjectWalk Walk(Bytes, Headers, Readable, OnHeader, EncryptionDictionaries, streamData_);
  Walk.Run();
  if (Failure) std::rethrow_exception(Failure);
  FindTrailer(Bytes, Walk.LastTrailer);
}

bool TObjectHeaderScan::InStreamData(int64_t Pos) const {
  auto It = std::upper_bound(streamData_.begin(), streamData_.end(), Pos,
                             [](int64_t P, const std::pair<int64_t, int64_t>& R) { return P < R.first; });
  return It != streamData_.begin() && Pos < (It - 1)->second;
}

// The dictionary after the keyword at Keyword (-1: none), taken whole: a nested dictionary (an
// Encrypt or Info written directly) must not cut it short, or keys after it such as Root are lost.
void TObjectHeaderScan::FindTrailer(TScanBytes& Bytes, int64_t Keyword) {
  if (Keyword < 0) return;
  const int64_t size = Bytes.End();
  std::string_view chunk;

  // The first "<<" after it.
  int64_t open = -1;
  for (int64_t pos = Keyword + 1; pos <= size - 2 && open < 0;) {
    const int64_t count = std::min<int64_t>(kBlockSize, size - pos);
    chunk = Bytes.At(pos, static_cast<size_t>(count));
    if (chunk.size() < 2) break;
    const size_t at = chunk.find("<<");
    if (at != std::string_view::npos) {
      open = pos + static_cast<int64_t>(at);
      break;
    }
    pos += static_cast<int64_t>(chunk.size()) - 1;
  }
  if (open < 0) return;

  // Up to the ">>" that closes it, within a bound; windows double so a long trailer costs a few
  // reads and a runaway one stops at the bound.
  const int64_t limit = std::max<int64_t>(MaxTrailerSize, 2);
  for (int64_t want = std::min<int64_t>(2048, limit);; want = std::min(want * 2, limit)) {
    const int64_t count = std::min(want, size - open);
    chunk = Bytes.At(open, static_cast<size_t>(count));
    const size_t len = BalancedDictionaryLength(chunk);
    if (len > 0) {
      TrailerText = std::string(chunk.substr(0, len));
      return;
    }
    if (count < want || want >= limit) break;
  }
  KeepTrailerEntries(Bytes, open);
}

void TObjectHeaderScan::KeepTrailerEntries(TScanBytes& Bytes, int64_t Open) {
  const int64_t Limit = std::max<int64_t>(MaxTrailerSize, 2);
  const int64_t Size = Bytes.End();
  std::vector<std::pair<int64_t, int64_t>> Kept;  // key start and value end of the entries kept
  int64_t Room = Limit - 6;                       // "<< " and " >>"
  bool KeptEncrypt = false, LostEncrypt = false, LostID = false;
  const auto Take = [&](const TDictionaryEntryScan::TEntry& E, bool Whole) {
    const std::string Key = NameFromWritten(E.Key);
    const int64_t Length = E.ValueEnd - E.KeyStart + 1;
    const bool Fits = Whole && Length <= Room;
    if (Fits) {
      Room -= Length;
      Kept.emplace_back(E.KeyStart, E.ValueEnd);
    }
    if (Key == "Encrypt") (Fits ? KeptEncrypt : LostEncrypt) = true;
    if (Key == "ID" && !Fits) LostID = true;
  };
  TDictionaryEntryScan Scan;
  Scan.OnEntry = [&](const TDictionaryEntryScan::TEntry& E) { Take(E, true); };
  for (int64_t Pos = Open; Pos < Size && !Scan.Closed; Pos += kBlockSize) {
    const std::string_view Block = Bytes.At(Pos, static_cast<size_t>(std::min<int64_t>(kBlockSize, Size - Pos)));
    if (Block.empty()) break;
    Scan.Feed(Block.data(), Block.size(), Pos);
  }
  if (!Scan.Closed) {
    const TDictionaryEntryScan::TEntry Cut = Scan.Unfinished();
    if (!Cut.Key.empty()) Take(Cut, false);
  }
  if (!Kept.empty()) {
    TrailerText = "<<";
    for (const auto& [From, To] : Kept) {
      TrailerText += ' ';
      TrailerText += Bytes.At(From, static_cast<size_t>(To - From));
    }
    TrailerText += " >>";
  }
  if (LostEncrypt)
    TrailerProblem = "the trailer's Encrypt entry cannot be read whole (the trailer runs past " +
                     std::to_string(Limit) + " bytes or past the end of the file); the file cannot be decrypted";
  else if (KeptEncrypt && LostID)
    TrailerProblem = "Invalid File ID in Trailer";
}

std::vector<bool> HeadersARebuiltIndexTakes(const std::vector<int32_t>& Numbers) {
  std::vector<bool> Taken(Numbers.size(), false);
  std::vector<std::pair<int32_t, size_t>> ByNumber;
  ByNumber.reserve(Numbers.size());
  for (size_t I = 0; I < Numbers.size(); ++I)
    if (Numbers[I] >= 0) ByNumber.emplace_back(Numbers[I], I);
  std::sort(ByNumber.begin(), ByNumber.end());
  for (size_t K = 0; K < ByNumber.size(); ++K)
    if (K + 1 == ByNumber.size() || ByNumber[K + 1].first != ByNumber[K].first) Taken[ByNumber[K].second] = true;
  return Taken;
}

std::string OrphanEncryptionDictionaryMessage(const TFoundEncryptionDictionary& Dictionary) {
  const std::string Which = Dictionary.Object.Number >= 0
                                ? "object " + std::to_string(Dictionary.Object.Number) + " " +
                                      std::to_string(Dictionary.Object.Generation) + " at offset " +
                                      std::to_string(Dictionary.Object.Offset)
                                : "the dictionary at offset " + std::to_string(Dictionary.At) +
                                      ", outside every object header the scan found,";
  const std::string Filter =
      Dictionary.Handler.empty() ? std::string("no security handler named") : "Filter /" + Dictionary.Handler;
  return Which + " is an encryption dictionary (" + Filter +
         ") that no trailer left in the damaged file names: the file is encrypted and its key cannot be made, so it "
         "is not read as plain";
}

}  // namespace pdfbase
