#include "engine/core/xref/Rebuild.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"

namespace engine {

namespace {

// The scan reads in large blocks; the header test only needs the 47 bytes before an "o" and the
// two after it, which the block buffer keeps across block edges.
constexpr int32_t kBlockSize = 64 * 1024;
// Bytes from the window's first byte up to the "o" of "obj".
constexpr int64_t kLookBack = 47;

// Decimal value of a digit run; -1 when it does not fit 32 bits.
int32_t DigitRunValue(const uint8_t* p, int64_t n) {
  int64_t v = 0;
  for (int64_t i = 0; i < n; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(v);
}

// Reads up to Count bytes at Pos into Out (replacing it); fewer at the end of the stream.
void ReadBlock(platform::TStream& Stream, int64_t Pos, int64_t Count, std::string& Out) {
  Out.resize(static_cast<size_t>(std::max<int64_t>(Count, 0)));
  Stream.Seek(Pos, platform::TSeekOrigin::soBeginning);
  int64_t got = 0;
  while (got < Count) {
    int32_t want = static_cast<int32_t>(std::min<int64_t>(Count - got, kBlockSize));
    int32_t n = Stream.Read(&Out[static_cast<size_t>(got)], want);
    if (n <= 0) break;
    got += n;
  }
  Out.resize(static_cast<size_t>(got));
}

}  // namespace

void TPDFHeaderScan::Build(platform::TStream& Stream) {
  if (built_) return;
  built_ = true;
  TVPLRawAnalyser Analyser;
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  Analyser.Analyse(Stream);
  const int64_t Size = Stream.Size();
  headers_.reserve(static_cast<size_t>(std::max(0, Analyser.Count)));
  for (int32_t i = 0; i < Analyser.Count; ++i) {
    const int64_t Next = i + 1 < Analyser.Count ? Analyser.GetOffset(i + 1) : Size;
    if (Analyser.GetObjectNumber(i) < 0 || Analyser.GetGeneration(i) < 0) continue;
    headers_.push_back({Analyser.GetObjectNumber(i), Analyser.GetGeneration(i), Analyser.GetOffset(i), Next});
  }
  std::stable_sort(headers_.begin(), headers_.end(),
                   [](const THeader& A, const THeader& B) { return A.Number < B.Number; });
  TrailerText = std::move(Analyser.TrailerText);
  TrailerProblem = std::move(Analyser.TrailerProblem);
}

const TPDFHeaderScan::THeader* TPDFHeaderScan::Find(int32_t Number, int32_t Generation) const {
  auto It = std::lower_bound(headers_.begin(), headers_.end(), Number,
                             [](const THeader& H, int32_t N) { return H.Number < N; });
  const THeader* Any = nullptr;
  const THeader* Same = nullptr;
  for (; It != headers_.end() && It->Number == Number; ++It) {
    Any = &*It;
    if (It->Generation == Generation) Same = &*It;
  }
  return Same != nullptr ? Same : Any;
}

int32_t TVPLRawAnalyser::GetObjectNumber(int32_t Index) const {
  return Index >= 0 && Index < Count ? ObjectNumbers[static_cast<size_t>(Index)] : 0;
}

int32_t TVPLRawAnalyser::GetGeneration(int32_t Index) const {
  return Index >= 0 && Index < Count ? Generations[static_cast<size_t>(Index)] : 0;
}

int64_t TVPLRawAnalyser::GetOffset(int32_t Index) const {
  return Index >= 0 && Index < Count ? Offsets[static_cast<size_t>(Index)] : 0;
}

void TVPLRawAnalyser::AddHeader(int32_t ObjectNumber, int32_t Generation, int64_t Offset) {
  if (Count == std::numeric_limits<int32_t>::max()) return;
  // The arrays grow with the headers found (vector growth is geometric), not with the number of
  // "o" bytes in the file: binary data full of "o" must not cost memory.
  ObjectNumbers.push_back(ObjectNumber);
  Generations.push_back(Generation);
  Offsets.push_back(Offset);
  ++Count;
}

void TVPLRawAnalyser::Analyse(platform::TStream& Stream) {
  Count = 0;
  ObjectNumbers.clear();
  Generations.clear();
  Offsets.clear();
  TrailerText.clear();
  TrailerProblem.clear();
  ScanHeaders(Stream);
  FindTrailer(Stream);
}

// Every "o" followed by "bj" is tested for the shape: whitespace, digits, whitespace, digits,
// whitespace, "obj", all of it from the whitespace before the object number to the "j" within the
// 50 bytes from 47 before the "o" to 2 after it.
void TVPLRawAnalyser::ScanHeaders(platform::TStream& Stream) {
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  std::string buf;  // file bytes from bufStart on
  int64_t bufStart = 0;
  int64_t next = 0;  // first position not tested yet
  std::string block(kBlockSize, '\0');
  bool atEnd = false;
  while (!atEnd) {
    int32_t got = 0;
    while (got < kBlockSize) {
      int32_t n = Stream.Read(&block[static_cast<size_t>(got)], kBlockSize - got);
      if (n <= 0) break;
      got += n;
    }
    atEnd = got < kBlockSize;
    buf.append(block.data(), static_cast<size_t>(got));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(buf.data());
    const int64_t bufEnd = bufStart + static_cast<int64_t>(buf.size());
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
      const int64_t W = std::max<int64_t>(P - kLookBack, 0) - bufStart;  // window's first byte
      int64_t j = at - 1;
      // Whitespace before "obj"; the run may not reach the window's first byte.
      if (j < W || !IsPDFWhite(b[j])) continue;
      while (j >= W && IsPDFWhite(b[j])) --j;
      if (j < W) continue;
      // Generation digits; the run may not start at the window's first byte.
      const int64_t genEnd = j + 1;
      if (!IsPDFDigit(b[j])) continue;
      while (j >= W && IsPDFDigit(b[j])) --j;
      if (j < W || !IsPDFWhite(b[j])) continue;
      const int64_t genStart = j + 1;
      while (j >= W && IsPDFWhite(b[j])) --j;
      if (j < W) continue;
      // Object number digits, preceded by one whitespace byte that may be the window's first.
      const int64_t numEnd = j + 1;
      if (!IsPDFDigit(b[j])) continue;
      while (j >= W && IsPDFDigit(b[j])) --j;
      if (j < W || !IsPDFWhite(b[j])) continue;
      const int64_t numStart = j + 1;
      AddHeader(DigitRunValue(b + numStart, numEnd - numStart), DigitRunValue(b + genStart, genEnd - genStart),
                bufStart + numStart);
    }
    // Keep what the windows of the untested positions still need.
    const int64_t keepFrom = std::max<int64_t>(next - kLookBack, 0);
    if (keepFrom > bufStart) {
      buf.erase(0, static_cast<size_t>(keepFrom - bufStart));
      bufStart = keepFrom;
    }
  }
}

namespace {

// The top-level entries of a dictionary, read byte by byte from its "<<" on without keeping its
// text: where each key and value stand. A key is a name met at the top level where a key is due,
// or after a value's first token (no value is two names); nested arrays, dictionaries, strings and
// comments are stepped over. An entry is whole once the next key or the closing ">>" follows it.
// An array left open does not keep the dictionary's ">>" from closing it.
class TDictionaryEntryScan {
 public:
  struct TEntry {
    int64_t KeyStart = 0;
    int64_t ValueEnd = 0;
    std::string Key;  // the name as written, up to kLongestKey bytes
  };
  std::function<void(const TEntry&)> OnEntry;  // nil: the entries are not wanted
  bool Closed = false;                         // the dictionary's ">>" was met
  int64_t End = 0;                             // then: the position just after it

  void Feed(const char* Bytes, size_t Count, int64_t At) {
    for (size_t i = 0; i < Count && !Closed; ++i) Byte(static_cast<uint8_t>(Bytes[i]), At + static_cast<int64_t>(i));
  }
  // The data ended: an entry not yet whole is the one Unfinished gives (Key empty when none).
  TEntry Unfinished() const { return inEntry_ ? entry_ : TEntry(); }

 private:
  static constexpr size_t kLongestKey = 127;
  enum class TMode : uint8_t { Normal, Literal, Hex, Comment, Name, Word };

  void Byte(uint8_t C, int64_t P) {
    switch (mode_) {
      case TMode::Literal:
        if (escape_) {
          escape_ = false;
        } else if (C == '\\') {
          escape_ = true;
        } else if (C == '(') {
          ++nest_;
        } else if (C == ')' && --nest_ == 0) {
          mode_ = TMode::Normal;
        }
        return;
      case TMode::Hex:
        if (C == '>') mode_ = TMode::Normal;
        return;
      case TMode::Comment:
        if (C == '\r' || C == '\n') mode_ = TMode::Normal;
        return;
      case TMode::Name:
      case TMode::Word:
        if (!IsPDFWhite(C) && !IsPDFDelimiter(C)) {
          if (mode_ == TMode::Name && keyOpen_ && entry_.Key.size() <= kLongestKey) entry_.Key.push_back(char(C));
          return;
        }
        keyOpen_ = false;
        mode_ = TMode::Normal;
        break;  // the byte that ended the token starts the next one
      case TMode::Normal:
        break;
    }
    if (lt_) {
      lt_ = false;
      if (C == '<') {
        ++depth_;
        return;
      }
      mode_ = TMode::Hex;
      if (C == '>') mode_ = TMode::Normal;
      return;
    }
    if (gt_) {
      gt_ = false;
      if (C == '>') {
        if (--depth_ == 0) Finish(P - 1);
        if (depth_ <= 0) {
          Closed = true;
          End = P + 1;
        }
        return;
      }
    }
    if (IsPDFWhite(C)) return;
    if (depth_ == 1 && arrays_ == 0 && C != '>' && C != ']' && C != '%') Token(C == '/', P);
    switch (C) {
      case '(':
        mode_ = TMode::Literal;
        nest_ = 1;
        return;
      case '%':
        mode_ = TMode::Comment;
        return;
      case '<':
        lt_ = true;
        return;
      case '>':
        gt_ = true;
        return;
      case '[':
        ++arrays_;
        return;
      case ']':
        if (arrays_ > 0) --arrays_;
        return;
      case '/':
        mode_ = TMode::Name;
        return;
      default:
        mode_ = TMode::Word;
        return;
    }
  }

  // A token starts at the dictionary's own level.
  void Token(bool IsName, int64_t P) {
    if (IsName && (!inEntry_ || valueStarted_)) {
      Finish(P);
      inEntry_ = true;
      keyOpen_ = true;
      valueStarted_ = false;
      entry_ = TEntry();
      entry_.KeyStart = P;
      return;
    }
    if (inEntry_) valueStarted_ = true;
  }

  void Finish(int64_t End) {
    if (inEntry_ && valueStarted_ && OnEntry) {
      entry_.ValueEnd = End;
      OnEntry(entry_);
    }
    inEntry_ = false;
  }

  TMode mode_ = TMode::Normal;
  int64_t depth_ = 0;   // dictionaries open
  int64_t arrays_ = 0;  // arrays open
  int64_t nest_ = 0;    // parentheses open in a literal string
  bool escape_ = false;
  bool lt_ = false, gt_ = false;
  bool inEntry_ = false, keyOpen_ = false, valueStarted_ = false;
  TEntry entry_;
};

// A key as the scan gives it (the name's bytes after its slash) as the object parser reads it.
std::string KeyName(const std::string& Written) {
  if (Written.find('#') == std::string::npos) return Written;
  TPDFStructure Arena;
  TPDFObject* Name = Arena.ParseObject("/" + Written);
  return Name != nullptr && Name->IsName() ? Name->AsName()->Text : Written;
}

}  // namespace

size_t BalancedDictionaryLength(const std::string& Text) {
  TDictionaryEntryScan Scan;
  Scan.Feed(Text.data(), Text.size(), 0);
  return Scan.Closed ? static_cast<size_t>(Scan.End) : 0;
}

// The dictionary after the file's last "trailer" keyword, taken whole: a nested dictionary (an
// Encrypt or Info written directly) must not cut it short, or keys after it such as Root are lost.
void TVPLRawAnalyser::FindTrailer(platform::TStream& Stream) {
  const int64_t size = Stream.Size();
  static const std::string kTrailer = "trailer";
  const int64_t keyLen = static_cast<int64_t>(kTrailer.size());
  std::string chunk;

  // The last "trailer", walking back block by block; blocks overlap so a keyword split by a block
  // edge is still found.
  int64_t found = -1;
  for (int64_t end = size; end > 0 && found < 0;) {
    const int64_t start = std::max<int64_t>(end - kBlockSize, 0);
    ReadBlock(Stream, start, end - start, chunk);
    const size_t at = chunk.rfind(kTrailer);
    if (at != std::string::npos) found = start + static_cast<int64_t>(at);
    if (start == 0) break;
    end = start + keyLen - 1;
  }
  if (found < 0) return;

  // The first "<<" after it.
  int64_t open = -1;
  for (int64_t pos = found + 1; pos <= size - 2 && open < 0;) {
    const int64_t count = std::min<int64_t>(kBlockSize, size - pos);
    ReadBlock(Stream, pos, count, chunk);
    if (chunk.size() < 2) break;
    const size_t at = chunk.find("<<");
    if (at != std::string::npos) {
      open = pos + static_cast<int64_t>(at);
      break;
    }
    pos += static_cast<int64_t>(chunk.size()) - 1;
  }
  if (open < 0) return;

  // Up to the ">>" that closes it, within a bound; windows double so a long trailer costs a few
  // reads and a runaway one stops at the bound.
  const int64_t limit = std::max<int64_t>(EngineLimits().MaxTrailerSize, 2);
  for (int64_t want = std::min<int64_t>(2048, limit);; want = std::min(want * 2, limit)) {
    const int64_t count = std::min(want, size - open);
    ReadBlock(Stream, open, count, chunk);
    const size_t len = BalancedDictionaryLength(chunk);
    if (len > 0) {
      TrailerText = chunk.substr(0, len);
      return;
    }
    if (count < want || want >= limit) break;
  }
  KeepTrailerEntries(Stream, open);
}

void TVPLRawAnalyser::KeepTrailerEntries(platform::TStream& Stream, int64_t Open) {
  const int64_t Limit = std::max<int64_t>(EngineLimits().MaxTrailerSize, 2);
  const int64_t Size = Stream.Size();
  std::vector<std::pair<int64_t, int64_t>> Kept;  // key start and value end of the entries kept
  int64_t Room = Limit - 6;                       // "<< " and " >>"
  bool KeptEncrypt = false, LostEncrypt = false, LostID = false;
  const auto Take = [&](const TDictionaryEntryScan::TEntry& E, bool Whole) {
    const std::string Key = KeyName(E.Key);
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
  std::string Block;
  for (int64_t Pos = Open; Pos < Size && !Scan.Closed; Pos += kBlockSize) {
    ReadBlock(Stream, Pos, std::min<int64_t>(kBlockSize, Size - Pos), Block);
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
      ReadBlock(Stream, From, To - From, Block);
      TrailerText += ' ';
      TrailerText += Block;
    }
    TrailerText += " >>";
  }
  if (LostEncrypt)
    TrailerProblem = "the trailer's Encrypt entry cannot be read whole (the trailer runs past " +
                     std::to_string(Limit) + " bytes or past the end of the file); the file cannot be decrypted";
  else if (KeptEncrypt && LostID)
    TrailerProblem = "Invalid File ID in Trailer";
}

}  // namespace engine
