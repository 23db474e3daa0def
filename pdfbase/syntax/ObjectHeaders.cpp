#include "pdfbase/syntax/ObjectHeaders.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pdfbase/syntax/DictionaryEntries.h"
#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

// The scan reads in large blocks; the header test only needs the 47 bytes before an "o" and the
// two after it, which the block buffer keeps across block edges.
constexpr int32_t kBlockSize = 64 * 1024;
// Bytes from the window's first byte up to the "o" of "obj".
constexpr int64_t kLookBack = 47;
// The name every standard encryption dictionary holds as its Filter, looked for in the same pass.
constexpr std::string_view kStandardName = "/Standard";
// Bytes of a candidate object read to judge it: far more than any encryption dictionary holds.
constexpr int64_t kLongestEncryptionDictionary = 64 * 1024;

// Decimal value of a digit run; -1 when it does not fit 32 bits.
int32_t DigitRunValue(const uint8_t* p, int64_t n) {
  int64_t v = 0;
  for (int64_t i = 0; i < n; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(v);
}

// Up to Count bytes at Pos; fewer at the end of the stream.
std::string ReadAt(platform::TStream& Stream, int64_t Pos, int64_t Count) {
  std::string Out(static_cast<size_t>(std::max<int64_t>(Count, 0)), '\0');
  Stream.Seek(Pos, platform::TSeekOrigin::soBeginning);
  int64_t Got = 0;
  while (Got < Count) {
    const int32_t N =
        Stream.Read(&Out[static_cast<size_t>(Got)], static_cast<int32_t>(std::min<int64_t>(Count - Got, kBlockSize)));
    if (N <= 0) break;
    Got += N;
  }
  Out.resize(static_cast<size_t>(Got));
  return Out;
}

// An object that holds the name /Standard: where it starts and where the next header does (-1
// while that is not known yet).
struct TCandidate {
  TScannedHeader Header;
  int64_t End = -1;
};

}  // namespace

void TObjectHeaderScan::Scan(platform::TStream& Stream) {
  EncryptionDictionaries.clear();
  std::vector<TCandidate> Candidates;
  std::vector<TScannedHeader> BlockHeaders;  // the headers of the block being read
  TScannedHeader Before{-1, -1, -1};         // the last header of the blocks before it
  const auto Found = [&](const TScannedHeader& H) {
    if (!Candidates.empty() && Candidates.back().End < 0) Candidates.back().End = H.Offset;
    BlockHeaders.push_back(H);
    if (OnHeader) OnHeader(H);
  };

  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  std::string buf;  // file bytes from bufStart on
  int64_t bufStart = 0;
  int64_t next = 0;      // first position not tested for a header yet
  int64_t nameNext = 0;  // first position not tested for the name yet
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
    if (!BlockHeaders.empty()) Before = BlockHeaders.back();
    BlockHeaders.clear();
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
      Found({DigitRunValue(b + numStart, numEnd - numStart), DigitRunValue(b + genStart, genEnd - genStart),
             bufStart + numStart});
    }
    // The name in the bytes read so far. A header with an offset before a name's was found by now
    // (the text between a header's first digit and its "obj" holds no slash), so the object that
    // holds the name is the last header before it.
    const std::string_view Text(buf);
    for (size_t At = Text.find(kStandardName, static_cast<size_t>(nameNext - bufStart)); At != std::string_view::npos;
         At = Text.find(kStandardName, At + 1)) {
      const int64_t Pos = bufStart + static_cast<int64_t>(At);
      auto It = std::lower_bound(BlockHeaders.begin(), BlockHeaders.end(), Pos,
                                 [](const TScannedHeader& H, int64_t P) { return H.Offset < P; });
      TCandidate C;
      if (It != BlockHeaders.begin()) {
        C.Header = *(It - 1);
      } else if (Before.Offset >= 0) {
        C.Header = Before;
      } else {
        continue;  // before the first object
      }
      if (It != BlockHeaders.end()) C.End = It->Offset;
      if (C.Header.Number < 0 || C.Header.Generation < 0) continue;
      if (!Candidates.empty() && Candidates.back().Header.Offset == C.Header.Offset) continue;
      Candidates.push_back(C);
    }
    nameNext = std::max<int64_t>(nameNext, bufEnd - static_cast<int64_t>(kStandardName.size()) + 1);
    // Keep what the windows of the untested positions still need.
    const int64_t keepFrom = std::min(std::max<int64_t>(next - kLookBack, 0), nameNext);
    if (keepFrom > bufStart) {
      buf.erase(0, static_cast<size_t>(keepFrom - bufStart));
      bufStart = keepFrom;
    }
  }
  const int64_t Size = Stream.Size();
  for (const TCandidate& C : Candidates) {
    const int64_t End = std::min(C.End >= 0 ? C.End : Size, C.Header.Offset + kLongestEncryptionDictionary);
    if (IsStandardEncryptionDictionary(ReadAt(Stream, C.Header.Offset, End - C.Header.Offset)))
      EncryptionDictionaries.push_back(C.Header);
  }
}

bool IsStandardEncryptionDictionary(std::string_view ObjectText) {
  // The value after the header, past white space and comments.
  size_t P = ObjectText.find("obj");
  const size_t Open = ObjectText.find("<<");
  if (Open == std::string_view::npos) return false;
  P = P == std::string_view::npos || P > Open ? 0 : P + 3;
  while (P < Open) {
    const uint8_t C = static_cast<uint8_t>(ObjectText[P]);
    if (C == '%') {
      while (P < Open && ObjectText[P] != '\r' && ObjectText[P] != '\n') ++P;
    } else if (IsPDFWhite(C)) {
      ++P;
    } else {
      return false;
    }
  }
  const std::string_view Dict = ObjectText.substr(Open);
  bool StandardFilter = false, HasO = false, HasU = false;
  const auto Take = [&](const TDictionaryEntryScan::TEntry& E, bool Whole) {
    const std::string Key = NameFromWritten(E.Key);
    if (Key == "O") HasO = true;
    if (Key == "U") HasU = true;
    if (Key != "Filter") return;
    // The value's first token: a name, when it is one (cut by the end of the text, what is left).
    size_t From = static_cast<size_t>(E.KeyStart) + 1 + E.Key.size();
    const size_t To = Whole ? std::min(static_cast<size_t>(E.ValueEnd), Dict.size()) : Dict.size();
    while (From < To && IsPDFWhite(static_cast<uint8_t>(Dict[From]))) ++From;
    if (From >= To || Dict[From] != '/') return;
    size_t NameEnd = From + 1;
    while (NameEnd < To && !IsPDFWhite(static_cast<uint8_t>(Dict[NameEnd])) &&
           !IsPDFDelimiter(static_cast<uint8_t>(Dict[NameEnd])))
      ++NameEnd;
    StandardFilter = NameFromWritten(Dict.substr(From + 1, NameEnd - From - 1)) == "Standard";
  };
  TDictionaryEntryScan Scan;
  Scan.OnEntry = [&](const TDictionaryEntryScan::TEntry& E) { Take(E, true); };
  Scan.Feed(Dict.data(), Dict.size(), 0);
  if (!Scan.Closed) {
    const TDictionaryEntryScan::TEntry Cut = Scan.Unfinished();
    if (!Cut.Key.empty()) Take(Cut, false);
  }
  // A dictionary the damage cut short may have lost its O and U: its Filter tells it.
  return StandardFilter && (!Scan.Closed || (HasO && HasU));
}

std::string OrphanEncryptionDictionaryMessage(const TScannedHeader& Dictionary) {
  return "object " + std::to_string(Dictionary.Number) + " " + std::to_string(Dictionary.Generation) + " at offset " +
         std::to_string(Dictionary.Offset) +
         " is an encryption dictionary (Filter /Standard) that no trailer left in the damaged file names: the file "
         "is encrypted and its key cannot be made, so it is not read as plain";
}

}  // namespace pdfbase
