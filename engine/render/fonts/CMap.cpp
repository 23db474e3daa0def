/*
 * Parses CMap programs into range tables and answers code look-ups from them, next to a separate
 * set of sorted mapping sections filled through AddMapping. Parse cuts the text into tokens,
 * follows the begin and end words, and passes each finished entry to AddBFRange or AddCIDRange.
 * MapRange then searches those tables through indexes built on the first look-up. PredefinedCMap
 * runs the same parser over built-in programs, keeps one parsed master for each name and gives
 * callers copies.
 */
#include "engine/render/fonts/CMap.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/core/CharClasses.h"
#include "engine/render/fonts/BuiltInResources.h"

namespace engine {

namespace {

// Neither '<' nor '/' ends a plain word, so a word runs on until white space, a comment sign or a
// bracket.
bool IsCMapDelimiter(char c) { return IsPDFWhite(c) || c == '%' || c == '[' || c == ']'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHexToken(std::string_view t) { return t.size() >= 2 && t.front() == '<' && t.back() == '>'; }

// Source codes are as wide as their hex text: a range never reaches past the largest code of that width.
uint32_t LargestCodeOfToken(std::string_view t) {
  // <20> has two digits and gives 0xFF, <0020> gives 0xFFFF. Stopping at eight digits also keeps
  // the shift below 32 bits, since a long token would otherwise shift past the 64-bit width.
  if (!IsHexToken(t)) return UINT32_MAX;
  const size_t digits = t.size() - 2;
  if (digits >= 8) return UINT32_MAX;
  return static_cast<uint32_t>((uint64_t(1) << (4 * digits)) - 1);
}

enum class TSection { None, CodeSpace, BFChar, BFRange, CIDChar, CIDRange };

}  // namespace

// ============================================================================== sections

int32_t TVarnettePDFLibraryCMapSection::IndexOf(uint32_t Code) const {
  // The binary search relies on Codes being ascending, which AddMapping maintains. With repeated
  // codes it lands on the first of them.
  auto it = std::lower_bound(Codes.begin(), Codes.end(), Code);
  if (it == Codes.end() || *it != Code) return -1;
  return static_cast<int32_t>(it - Codes.begin());
}

TVarnettePDFLibraryCMap::~TVarnettePDFLibraryCMap() = default;

// Sections are held by unique pointers and need a deep copy; the other members are copied by
// value. The look-up indexes are left out, so the copy builds its own on first use. A new member
// has to be added here by hand.
std::unique_ptr<TVarnettePDFLibraryCMap> TVarnettePDFLibraryCMap::Copy() const {
  auto out = std::make_unique<TVarnettePDFLibraryCMap>();
  out->Sections.reserve(Sections.size());
  for (const auto& section : Sections)
    out->Sections.push_back(std::make_unique<TVarnettePDFLibraryCMapSection>(*section));
  out->CodeSpaceRanges = CodeSpaceRanges;
  out->CIDRanges = CIDRanges;
  out->BFRanges = BFRanges;
  out->Name = Name;
  out->IsIdentity = IsIdentity;
  out->CMapKind = CMapKind;
  out->HasOneByteCodes = HasOneByteCodes;
  out->ParentIndex = ParentIndex;
  out->UseCMapName = UseCMapName;
  out->Predefined = Predefined;
  return out;
}

// A section holds values of one kind and one length, so one-byte and two-byte values of the same
// kind land in different sections.
void TVarnettePDFLibraryCMap::AddMapping(int32_t Kind, uint32_t Code, const std::vector<uint8_t>& Values) {
  TVarnettePDFLibraryCMapSection* section = nullptr;
  for (auto& s : Sections)
    if (s->Kind == Kind && s->ValueSize == static_cast<int32_t>(Values.size())) {
      section = s.get();
      break;
    }
  if (!section) {
    Sections.push_back(std::make_unique<TVarnettePDFLibraryCMapSection>());
    section = Sections.back().get();
    section->Kind = Kind;
    section->ValueSize = static_cast<int32_t>(Values.size());
  }
  // A repeated code goes after its earlier entries, so the value added first keeps answering
  // look-ups.
  auto at = std::upper_bound(section->Codes.begin(), section->Codes.end(), Code);
  const size_t index = static_cast<size_t>(at - section->Codes.begin());
  section->Codes.insert(at, Code);
  // Values must shift in step with Codes: with two-byte values, entry 3 starts at byte 6.
  section->Values.insert(section->Values.begin() + static_cast<std::ptrdiff_t>(index * Values.size()), Values.begin(),
                         Values.end());
}

// Sections are tried in the order they were created. When none of them answers, kind 2 still
// succeeds by returning the code itself, high byte first: 0x1234 becomes 12 34. Other kinds return
// false and leave Values untouched.
bool TVarnettePDFLibraryCMap::MapCode(int32_t Kind, uint32_t Code, std::vector<uint8_t>& Values) const {
  auto asTwoBytes = [&] {
    Values = {static_cast<uint8_t>((Code >> 8) & 0xFF), static_cast<uint8_t>(Code & 0xFF)};
    return true;
  };
  if (IsIdentity) return Kind == 2 ? asTwoBytes() : false;
  for (auto& s : Sections) {
    if (s->Kind != Kind) continue;
    int32_t i = s->IndexOf(Code);
    // A section without the code answers with its entry for code 32, if it has one, before later
    // sections are tried.
    if (i < 0) i = s->IndexOf(32);
    if (i < 0) continue;
    const size_t size = static_cast<size_t>(s->ValueSize);
    Values.assign(s->Values.begin() + static_cast<std::ptrdiff_t>(size_t(i) * size),
                  s->Values.begin() + static_cast<std::ptrdiff_t>(size_t(i + 1) * size));
    return true;
  }
  return Kind == 2 ? asTwoBytes() : false;
}

// Kind 0 searches sections of every kind. Unlike MapCode there is no substitute for a missing
// code, and a result of 0 can mean not found, a stored zero or a value longer than two bytes.
uint16_t TVarnettePDFLibraryCMap::LookupWord(int32_t Kind, uint32_t Code) const {
  for (auto& s : Sections) {
    if (Kind != 0 && s->Kind != Kind) continue;
    const int32_t i = s->IndexOf(Code);
    if (i < 0) continue;
    if (s->ValueSize == 1) return s->Values[size_t(i)];
    if (s->ValueSize == 2) return static_cast<uint16_t>((s->Values[size_t(i) * 2] << 8) | s->Values[size_t(i) * 2 + 1]);
    return 0;
  }
  return 0;
}

bool TVarnettePDFLibraryCMap::HasCode(int32_t Kind, uint32_t Code) const {
  if (IsIdentity) return true;
  for (auto& s : Sections)
    if (s->Kind == Kind && s->IndexOf(Code) >= 0) return true;
  return false;
}

void TVarnettePDFLibraryCMap::AddCodeSpaceRange(uint32_t Low, uint32_t High, int32_t) {
  CodeSpaceRanges.push_back({Low, High});
}

// ============================================================================== range tables

template <class Range>
void TVarnettePDFLibraryCMap::BuildIndex(const std::vector<Range>& Ranges, TRangeIndex& Index) {
  // Ranges 10-50, 5-7 and 20-30, in program order, give Low 5, 10, 20, MaxHigh 7, 50, 50 and Order
  // 1, 0, 2. Looking up 40 starts at the entry with Low 20, which misses, goes on because MaxHigh
  // is 50, finds 10-50, and stops at MaxHigh 7.
  const size_t n = Ranges.size();
  Index.Order.resize(n);
  for (size_t i = 0; i < n; ++i) Index.Order[i] = static_cast<uint32_t>(i);
  std::stable_sort(Index.Order.begin(), Index.Order.end(),
                   [&](uint32_t a, uint32_t b) { return Ranges[a].Low < Ranges[b].Low; });
  Index.Low.resize(n);
  Index.MaxHigh.resize(n);
  uint32_t maxHigh = 0;
  for (size_t i = 0; i < n; ++i) {
    const Range& r = Ranges[Index.Order[i]];
    Index.Low[i] = r.Low;
    maxHigh = std::max(maxHigh, r.High);
    Index.MaxHigh[i] = maxHigh;
  }
  // The range count serves as the freshness mark. Appending a range triggers a rebuild, but
  // editing one in place keeps the count and would leave the index stale.
  Index.Built = n;
}

template <class Range, class Accept>
int64_t TVarnettePDFLibraryCMap::FirstHolding(const std::vector<Range>& Ranges, TRangeIndex& Index, uint32_t Code,
                                              Accept accept) {
  // This writes to the index even when the CMap is const, so threads must not look up in one
  // shared CMap without a lock.
  if (Index.Built != Ranges.size()) BuildIndex(Ranges, Index);
  // Entries past the last Low <= Code cannot hold it; walking down stops once no earlier entry reaches it.
  size_t i = static_cast<size_t>(std::upper_bound(Index.Low.begin(), Index.Low.end(), Code) - Index.Low.begin());
  int64_t best = -1;
  while (i > 0) {
    --i;
    if (Index.MaxHigh[i] < Code) break;
    const uint32_t at = Index.Order[i];
    const Range& r = Ranges[at];
    // The walk runs in order of Low, not program order, so the lowest original position has to be
    // kept explicitly. The accept test comes last and runs only for ranges that could still win.
    if (r.Low <= Code && Code <= r.High && (best < 0 || at < best) && accept(r)) best = at;
  }
  return best;
}

int32_t TVarnettePDFLibraryCMap::MapRange(uint32_t Code, std::array<uint16_t, 4>& Values) const {
  Values.fill(0);
  // Here the result is the code and not a count of units, and Values stays zero, so callers have
  // to test IsIdentity before reading the result.
  if (IsIdentity) return static_cast<int32_t>(Code);
  if (CMapKind == 2 && !CIDRanges.empty()) {
    const int64_t at = FirstHolding(CIDRanges, cidIndex_, Code, [](const auto&) { return true; });
    if (at < 0) return -1;
    const auto& r = CIDRanges[size_t(at)];
    // The code's offset in the range is added to the first CID: a range from 0x20 starting at CID
    // 1 maps 0x22 to 3. The sum is cut to 16 bits.
    Values[0] = static_cast<uint16_t>(r.StartCID + (Code - r.Low));
    return 1;
  }
  // A range whose units would all come out as zero is passed over, so a later range holding the
  // same code can still answer.
  const int64_t at = FirstHolding(BFRanges, bfIndex_, Code, [Code](const TVarnettePDFLibraryCMapBFRange& r) {
    for (uint16_t d : r.Dest)
      if (d != 0 && static_cast<uint16_t>(d + (Code - r.Low)) != 0) return true;
    return false;
  });
  if (at < 0) return -1;
  const auto& r = BFRanges[size_t(at)];
  int32_t count = 0;
  for (int k = 0; k < 4; ++k) {
    // Zero marks an unused unit; adding the offset to it would invent a character.
    if (r.Dest[size_t(k)] == 0) continue;
    Values[size_t(k)] = static_cast<uint16_t>(r.Dest[size_t(k)] + (Code - r.Low));
    if (Values[size_t(k)] != 0) count = k + 1;
  }
  return count;
}

// ============================================================================== parser

std::string_view TVarnettePDFLibraryCMapParser::ReadToken() {
  // Tokens are views into data_, not copies. An empty view means the end of the input, and Parse
  // stops on it.
  const size_t n = data_.size();
  while (pos_ < n && IsPDFWhite(data_[pos_])) ++pos_;
  if (pos_ >= n) return {};
  const size_t start = pos_;
  const char c = data_[pos_];
  if (c == '%') {
    while (pos_ < n && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    return data_.substr(start, pos_ - start);
  }
  if (c == '[' || c == ']') {
    ++pos_;
    return data_.substr(start, 1);
  }
  if (c == '<') {
    // A token opening with << runs to the first '>' and takes one more character, so a simple
    // dictionary comes back as one token.
    const bool dict = pos_ + 1 < n && data_[pos_ + 1] == '<';
    const size_t close = data_.find('>', pos_ + 1);
    // An unclosed '<' uses up the rest of the text and ends the parse.
    if (close == std::string_view::npos) {
      pos_ = n;
      return {};
    }
    pos_ = dict ? std::min(close + 2, n) : close + 1;
    return data_.substr(start, pos_ - start);
  }
  while (pos_ < n && !IsCMapDelimiter(data_[pos_])) ++pos_;
  // A token the data ends inside (no delimiter after it) is not taken: the parse ends there.
  if (pos_ >= n) return {};
  return data_.substr(start, pos_ - start);
}

// Single characters come through here too, with the same token as Low and High. The two must be
// equally long as text, so <20> with <00FF> is dropped.
void TVarnettePDFLibraryCMapParser::AddBFRange(std::string_view Low, std::string_view High, std::string_view Dest) {
  uint32_t low = 0, high = 0;
  if (Low.size() != High.size() || !ParseTokenValue(Low, low) || !ParseTokenValue(High, high)) return;
  TVarnettePDFLibraryCMapBFRange r;
  r.Low = low;
  r.High = high;
  if (IsHexToken(Dest)) {
    std::string_view digits = Dest.substr(1, Dest.size() - 2);
    // Groups of four digits are UTF-16 units; a destination of fewer digits is one unit.
    const size_t units = digits.size() < 4 ? (digits.empty() ? 0 : 1) : digits.size() / 4;
    // <D83DDE00> gives the two units D83D and DE00, and <41> gives the single unit 0041. Units
    // after the fourth are ignored, as are digits left over after the last full group.
    for (size_t k = 0; k < units && k < 4; ++k) {
      std::string_view group = digits.size() < 4 ? digits : digits.substr(k * 4, 4);
      uint32_t v = 0;
      for (char ch : group) {
        const int d = HexDigit(ch);
        // One bad digit drops the entire entry; nothing has been added to the CMap yet.
        if (d < 0) return;
        v = (v << 4) | uint32_t(d);
      }
      r.Dest[k] = static_cast<uint16_t>(v);
    }
  } else {
    uint32_t v = 0;
    if (!ParseTokenValue(Dest, v)) return;
    r.Dest[0] = static_cast<uint16_t>(v);
  }
  // Four characters with the angle brackets are two digits, or one byte. The hex test is needed
  // because a decimal 1000 is also four characters long.
  if (Low.size() == 4 && IsHexToken(Low)) CMap->HasOneByteCodes = true;
  CMap->BFRanges.push_back(r);
}

void TVarnettePDFLibraryCMapParser::AddCIDRange(std::string_view Low, std::string_view High, std::string_view CID) {
  uint32_t low = 0, high = 0, cid = 0;
  if (Low.size() != High.size() || !ParseTokenValue(Low, low) || !ParseTokenValue(High, high) ||
      !ParseTokenValue(CID, cid))
    return;
  if (Low.size() == 4 && IsHexToken(Low)) CMap->HasOneByteCodes = true;
  // The width comes from the text, since the parsed number no longer shows it: <20> gives (4 - 1)
  // / 2 = 1 and <0020> gives (6 - 1) / 2 = 2. An odd digit count rounds up, so <123> also gives 2.
  const uint8_t bytes = IsHexToken(Low) ? static_cast<uint8_t>(std::min<size_t>((Low.size() - 1) / 2, 4)) : 0;
  CMap->CIDRanges.push_back({low, high, static_cast<uint16_t>(cid), bytes});
}

int32_t TVarnettePDFLibraryCMap::MapOneByteCode(uint32_t Code) const {
  // A plain scan in program order, without the index, because the index knows nothing of code
  // widths. The mask keeps a wrapped CID from being confused with the -1 of a miss.
  for (const TVarnettePDFLibraryCMapCIDRange& range : CIDRanges)
    if (range.Bytes == 1 && range.Low <= Code && Code <= range.High)
      return static_cast<int32_t>((range.StartCID + (Code - range.Low)) & 0xFFFF);
  return -1;
}

// Entries are recognised by looking back: prev and prev2 hold the two tokens before t, and
// position counts tokens within the current entry. A pair is complete at 2 and a range at 3, when
// prev2 is the low code, prev the high code and t the destination.
std::unique_ptr<TVarnettePDFLibraryCMap> TVarnettePDFLibraryCMapParser::Parse(TVPLBuffer& ABuffer) {
  Buffer = &ABuffer;
  auto result = std::make_unique<TVarnettePDFLibraryCMap>();
  CMap = result.get();
  const int64_t start = std::clamp<int64_t>(ABuffer.Position, 0, static_cast<int64_t>(ABuffer.Data.size()));
  // The tokens point into the caller's text, so the buffer's data must not change while the loop
  // runs.
  data_ = std::string_view(ABuffer.Data).substr(static_cast<size_t>(start));
  pos_ = 0;

  bool inCMap = false;
  TSection section = TSection::None;
  int64_t remaining = 0;
  int position = 0;
  std::string_view prev, prev2;
  for (;;) {
    std::string_view t = ReadToken();
    // The type and the parent name are picked up wherever they stand, even before begincmap. A
    // type other than 0, 1 or 2 leaves CMapKind as it was.
    if (t == "/CMapType") {
      t = ReadToken();
      if (t == "0" || t == "1") CMap->CMapKind = 2;
      if (t == "2") CMap->CMapKind = 1;
    } else if (t == "usecmap") {
      // The name stands before the operator, as in /Parent usecmap; substr drops its slash.
      if (!prev.empty()) CMap->UseCMapName = std::string(prev.substr(1));
    }
    if (t.empty() || t == "endcmap") break;
    if (t == "begincmap") {
      inCMap = true;
      section = TSection::None;
    } else if (inCMap && section == TSection::None) {
      TSection s = TSection::None;
      if (t == "begincodespacerange") s = TSection::CodeSpace;
      if (t == "beginbfchar") s = TSection::BFChar;
      if (t == "beginbfrange") s = TSection::BFRange;
      if (t == "begincidchar") s = TSection::CIDChar;
      if (t == "begincidrange") s = TSection::CIDRange;
      if (s != TSection::None) {
        section = s;
        uint32_t count = 0;
        // The number in front of the begin word limits how many entries are read. If it is
        // missing, unreadable or in hex the limit is 0, and the block is skipped up to its end
        // word.
        remaining = (!IsHexToken(prev) && ParseTokenValue(prev, count)) ? count : 0;
        position = 0;
      }
    } else if (section != TSection::None) {
      // Any of the end words closes whichever block is open, so a mismatched pair cannot swallow
      // the rest of the program.
      if (t == "endcodespacerange" || t == "endbfchar" || t == "endbfrange" || t == "endcidchar" ||
          t == "endcidrange") {
        section = TSection::None;
        remaining = 0;
      } else if (remaining > 0) {
        ++position;
        switch (section) {
          case TSection::CodeSpace:
            if (position == 2) {
              uint32_t low = 0, high = 0;
              if (ParseTokenValue(prev, low) && ParseTokenValue(t, high))
                CMap->AddCodeSpaceRange(low, high, static_cast<int32_t>((prev.size() - 2) / 2));
              position = 0;
              --remaining;
            }
            break;
          case TSection::BFChar:
            if (position == 2) {
              AddBFRange(prev, prev, t);
              position = 0;
              --remaining;
            }
            break;
          case TSection::CIDChar:
            if (position == 2) {
              AddCIDRange(prev, prev, t);
              position = 0;
              --remaining;
            }
            break;
          case TSection::BFRange:
            if (position == 3) {
              if (t == "[") {
                uint32_t low = 0, high = 0;
                const bool valid =
                    prev2.size() == prev.size() && ParseTokenValue(prev2, low) && ParseTokenValue(prev, high);
                // One destination per code, for as many as the array holds: a range never outruns its
                // array, nor the codes its width can hold.
                if (valid) high = std::min(high, LargestCodeOfToken(prev2));
                std::string_view d = "[";
                // The counter is 64 bits wide so that it can pass a high code of 0xFFFFFFFF; a
                // 32-bit one would wrap to 0 and keep going.
                for (uint64_t code = low; valid && code <= high; ++code) {
                  d = ReadToken();
                  if (d.empty() || d == "]") break;
                  char source[16];
                  const int len = snprintf(source, sizeof source, "<%04X>", static_cast<unsigned>(code));
                  AddBFRange(std::string_view(source, size_t(len)), std::string_view(source, size_t(len)), d);
                  // The rebuilt token has at least four digits, so AddBFRange sees code 0x20 as
                  // <0020> and cannot tell that it was one byte. The original token decides
                  // instead.
                  if (prev2.size() == 4) CMap->HasOneByteCodes = true;
                }
                while (!d.empty() && d != "]") d = ReadToken();
                // Surplus destinations have been read past by now; left in place, they would be
                // counted as tokens of the next entry.
                t = "]";
              } else {
                AddBFRange(prev2, prev, t);
              }
              position = 0;
              --remaining;
            }
            break;
          case TSection::CIDRange:
            if (position == 3) {
              if (t == "[") {
                // An array is not accepted as a CID destination. Zeroing the count skips the rest
                // of the block, and the next begin word resets position.
                remaining = 0;
              } else {
                AddCIDRange(prev2, prev, t);
                position = 0;
                --remaining;
              }
            }
            break;
          case TSection::None:
            break;
        }
      }
    }
    prev2 = prev;
    prev = t;
  }
  // The position ends up just after the last token taken, relative to the whole buffer and not to
  // the view.
  ABuffer.Position = start + static_cast<int64_t>(pos_);
  // The caller owns the result from here on, so the parser lets go of its pointer.
  CMap = nullptr;
  return result;
}

std::unique_ptr<TVarnettePDFLibraryCMap> ParseCMapText(const std::string&, const std::string& Text) {
  TVPLBuffer buffer;
  buffer.LoadFromString(Text);
  TVarnettePDFLibraryCMapParser parser;
  return parser.Parse(buffer);
}

// ============================================================================== predefined

int32_t PredefinedCMapNumber(const std::string& Name) {
  // Numbers start at 1 so that 0 can stand for an unknown name.
  for (int32_t i = 0; i < PredefinedCMapCount; ++i)
    if (Name == PredefinedCMapNames[i]) return i + 1;
  return 0;
}

std::string LoadPredefinedCMapText(const std::string& Name) {
  const int32_t number = PredefinedCMapNumber(Name);
  if (number == 0) return {};
  return ReadBuiltInResource(PredefinedCMapResourceBase + number);
}

std::unique_ptr<TVarnettePDFLibraryCMap> PredefinedCMap(const std::string& Name) {
  const int32_t number = PredefinedCMapNumber(Name);
  if (number == 0) return nullptr;
  // Read once and never changed after (nor looked up in: its copies build their own indexes), so
  // copies are taken outside the lock. The built-in set bounds what is kept.
  static std::mutex mutex;
  static std::array<std::unique_ptr<const TVarnettePDFLibraryCMap>, PredefinedCMapCount> programs;
  const TVarnettePDFLibraryCMap* program = nullptr;
  {
    std::lock_guard lock(mutex);
    std::unique_ptr<const TVarnettePDFLibraryCMap>& slot = programs[size_t(number - 1)];
    // If the resource cannot be read, the text is empty and parses to a CMap without ranges. That
    // one is kept as well, so the read is not tried again and the caller gets an empty CMap, not
    // null.
    if (!slot) slot = ParseCMapText(Name, ReadBuiltInResource(PredefinedCMapResourceBase + number));
    program = slot.get();
  }
  // The pointer stays valid after the lock is released because a filled slot is not replaced. In
  // the copy, Name and Predefined still have their default values, since parsing sets neither.
  return program->Copy();
}

}  // namespace engine
