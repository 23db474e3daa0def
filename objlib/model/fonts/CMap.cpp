/*
 * Parses CMap programs into code spaces, single codes and ranges, and uses them to cut strings
 * into codes and map these to CIDs or Unicode values. The tokenizer feeds the parser, which does
 * its work in the constructor and ends by building sorted indexes for Lookup. A TvnPDCMap holds a
 * chain of parsers, its own first and then those reached through usecmap, and asks them in that
 * order. Built-in programs are parsed once and shared through a locked cache. An identity CMap has
 * an empty chain and takes the code itself as the CID.
 */
#include "objlib/model/fonts/CMap.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "pdfbase/fonts/BuiltInData.h"
#include "pdfbase/fonts/CMapToken.h"
#include "pdfbase/text/CharClasses.h"

namespace objlib {

namespace {

// A byte (0..255, or -1 at the end) of the file format's white space or delimiters.
bool IsWhite(int c) { return c >= 0 && pdfbase::IsPDFWhite(uint8_t(c)); }
bool IsDelimiter(int c) { return c >= 0 && pdfbase::IsPDFDelimiter(uint8_t(c)); }

// The hex digits of a token holding "<" (brackets left out), or empty when it holds none.
std::string HexDigits(const std::string& Token) {
  std::string digits;
  for (char c : Token)
    if (c != '<' && c != '>') digits.push_back(c);
  return digits;
}

// A code or a number: hexadecimal when the token holds "<", else decimal.
bool TokenNumber(const std::string& Token, uint32_t& Value) {
  if (Token.find('<') == std::string::npos) return pdfbase::ParseTokenValue(Token, Value);
  // The brackets are put back because a token cut off by the end of the program has no closing
  // one.
  return pdfbase::ParseTokenValue("<" + HexDigits(Token) + ">", Value);
}

// A destination: its first four hex digits (a longer one, such as several UTF-16 units, gives its
// first unit), or a decimal number.
bool DestinationValue(const std::string& Token, uint32_t& Value) {
  if (Token.find('<') == std::string::npos) return pdfbase::ParseTokenValue(Token, Value);
  const std::string digits = HexDigits(Token);
  // For <00660069> only 0066 is used, so the value is 0x66.
  return pdfbase::ParseTokenValue("<" + digits.substr(0, 4) + ">", Value);
}

// The limit counts the CMap itself, so it leaves room for seven parents.
constexpr int32_t MaxUseCMapDepth = 8;

}  // namespace

// ============================================================================== tokenizer

bool TvnPSTokenizer::NextToken(std::string& Token) {
  Token.clear();
  for (;;) {
    const int c = PeekByte();
    if (c < 0) return false;
    if (IsWhite(c)) {
      ++pos_;
    } else if (c == '%') {
      while (PeekByte() >= 0 && PeekByte() != '\n' && PeekByte() != '\r') ++pos_;
    } else {
      break;
    }
  }
  // The first byte is taken whatever it is, even a stray delimiter, so each successful call moves
  // forward. A name ends at the next delimiter: "/A/B" gives "/A" and then "/B".
  const int first = ReadByte();
  Append(Token, static_cast<char>(first));
  if (first == '(') {
    // Remembering the previous byte keeps an escaped bracket from ending the string: (a\)b) is one
    // token.
    int prev = 0;
    for (int b = ReadByte(); b >= 0; prev = b, b = ReadByte()) {
      Append(Token, static_cast<char>(b));
      if (b == ')' && prev != '\\') break;
    }
  } else if ((first == '<' || first == '>') && PeekByte() == first) {
    // A doubled bracket becomes a token of its own; otherwise the "<<" of a dictionary would be
    // read as the start of a hex string.
    Append(Token, static_cast<char>(ReadByte()));
  } else if (first == '<') {
    for (int b = ReadByte(); b >= 0; b = ReadByte()) {
      // White space inside a hex string is dropped, so <00 41> and <0041> give the same token.
      if (IsWhite(b)) continue;
      Append(Token, static_cast<char>(b));
      if (b == '>') break;
    }
  } else if (first != '[' && first != ']') {
    while (PeekByte() >= 0 && !IsWhite(PeekByte()) && !IsDelimiter(PeekByte())) Append(Token, char(ReadByte()));
  }
  return true;
}

// ============================================================================== parser

TvnPDCMapParser::TvnPDCMapParser(std::string_view Program) {
  TvnPSTokenizer tokens(Program);
  std::string token, prev;
  while (tokens.NextToken(token)) {
    if (token == "/Registry") {
      tokens.NextToken(Registry);
    } else if (token == "/Ordering") {
      tokens.NextToken(Ordering);
    } else if (token == "/Supplement") {
      tokens.NextToken(Supplement);
    } else if (token == "/WMode") {
      uint32_t mode = 0;
      if (tokens.NextToken(token) && pdfbase::ParseTokenValue(token, mode)) WMode = mode == 1 ? 1 : 0;
    } else if (token == "begincidrange" || token == "beginbfrange") {
      ParseRanges(tokens);
    } else if (token == "begincidchar" || token == "beginbfchar") {
      ParseCodes(tokens);
    } else if (token == "begincodespacerange") {
      ParseCodeSpace(tokens);
    } else if (token == "usecmap" && prev.size() > 1 && prev[0] == '/') {
      // The operator comes after its operand, as in "/H usecmap", so the name is found in the
      // token before it; the slash is left out.
      UseCMap = prev.substr(1);
    }
    // Complete is set when a block method meets endcmap before its own end operator; that token is
    // already consumed, so the flag has to stop this loop.
    if (token == "endcmap" || Complete) break;
    prev = token;
  }
  // The values were stored as string tokens. Without their brackets, (Adobe) and (Japan1) can be
  // joined into the name of a companion.
  for (std::string* text : {&Registry, &Ordering})
    text->erase(std::remove_if(text->begin(), text->end(), [](char c) { return c == '(' || c == ')'; }), text->end());
  // This must come last: the indexes hold positions in Codes and Ranges, and Lookup searches
  // through them.
  BuildIndexes();
}

void TvnPDCMapParser::ParseRanges(TvnPSTokenizer& Tokens) {
  std::string low, high, value;
  for (;;) {
    if (!Tokens.NextToken(low) || low == "endcidrange" || low == "endbfrange") return;
    if (low == "endcmap") {
      Complete = true;
      return;
    }
    if (!Tokens.NextToken(high) || !Tokens.NextToken(value)) return;
    uint32_t lo = 0, hi = 0, v = 0;
    // An entry with unreadable codes is still read to its end, so the next entry starts at the
    // right token.
    const bool codes = TokenNumber(low, lo) && TokenNumber(high, hi);
    if (value == "[") {
      // One code per element, counting up from Low.
      uint64_t code = lo;
      // With <20> <22> [<0041> <0042> <0043>], code 0x20 maps to 0x41, 0x21 to 0x42 and 0x22 to
      // 0x43. An unreadable element adds nothing but still uses up its code, and the 64-bit
      // counter cannot wrap to 0 after the last 32-bit code.
      while (Tokens.NextToken(value) && value != "]") {
        if (codes && code <= UINT32_MAX && DestinationValue(value, v))
          Ranges.push_back({uint32_t(code), uint32_t(code), v});
        ++code;
      }
    } else if (codes && DestinationValue(value, v)) {
      Ranges.push_back({hi, lo, v});
    }
  }
}

void TvnPDCMapParser::ParseCodes(TvnPSTokenizer& Tokens) {
  std::string code, value;
  for (;;) {
    if (!Tokens.NextToken(code)) return;
    if (code.find("endcmap") != std::string::npos) {
      Complete = true;
      return;
    }
    if (code == "endcidchar" || code == "endbfchar" || !Tokens.NextToken(value)) return;
    uint32_t c = 0, v = 0;
    if (TokenNumber(code, c) && DestinationValue(value, v)) Codes.push_back({v, c});
  }
}

void TvnPDCMapParser::ParseCodeSpace(TvnPSTokenizer& Tokens) {
  std::string low, high;
  for (;;) {
    if (!Tokens.NextToken(low) || low == "endcodespacerange" || !Tokens.NextToken(high)) return;
    uint32_t lo = 0, hi = 0;
    const size_t digits = HexDigits(low).size();
    // The digits give the code's length, so both ends must have equally many, from 1 to 8 (four
    // bytes at most). A pair that fails is skipped and reading goes on.
    if (low.find('<') == std::string::npos || digits != HexDigits(high).size() || digits == 0 || digits > 8 ||
        !TokenNumber(low, lo) || !TokenNumber(high, hi))
      continue;
    // Two digits make a byte and an odd one counts as a whole byte: <8140> has 2 bytes, <814> has
    // 2 as well.
    CodeSpaceRanges.push_back({lo, hi, uint8_t((digits + 1) / 2)});
  }
}

// Sorts positions and leaves the entries where they are, since their place in the program decides
// which of two matches wins. The stable sort keeps that order among equal keys.
void TvnPDCMapParser::BuildIndexes() {
  codeOrder_.resize(Codes.size());
  for (size_t i = 0; i < Codes.size(); ++i) codeOrder_[i] = uint32_t(i);
  std::stable_sort(codeOrder_.begin(), codeOrder_.end(),
                   [&](uint32_t a, uint32_t b) { return Codes[a].Code < Codes[b].Code; });
  rangeOrder_.resize(Ranges.size());
  for (size_t i = 0; i < Ranges.size(); ++i) rangeOrder_[i] = uint32_t(i);
  std::stable_sort(rangeOrder_.begin(), rangeOrder_.end(),
                   [&](uint32_t a, uint32_t b) { return Ranges[a].Low < Ranges[b].Low; });
  // A long range may start well before a short one: with 0..100 and 10..20 the running maximum is
  // 100, 100, so a search for 50 passes the second range and still goes on to the first.
  rangeMaxHigh_.resize(Ranges.size());
  uint32_t maxHigh = 0;
  for (size_t i = 0; i < Ranges.size(); ++i)
    rangeMaxHigh_[i] = maxHigh = std::max(maxHigh, Ranges[rangeOrder_[i]].High);
}

int64_t TvnPDCMapParser::Lookup(uint32_t Code) const {
  // Equal codes keep their program order in the index: the last of them is the last written.
  auto it = std::upper_bound(codeOrder_.begin(), codeOrder_.end(), Code,
                             [&](uint32_t c, uint32_t at) { return c < Codes[at].Code; });
  // A single code wins over any range that holds it, wherever the two stand in the program.
  if (it != codeOrder_.begin() && Codes[*(it - 1)].Code == Code) return Codes[*(it - 1)].Value;
  return LookupRange(Code);
}

int64_t TvnPDCMapParser::LookupRange(uint32_t Code) const {
  // Ranges sorted by Low with the largest High up to each: only those that can hold Code are
  // visited, and the one latest in the program wins.
  size_t i = size_t(std::upper_bound(rangeOrder_.begin(), rangeOrder_.end(), Code,
                                     [&](uint32_t c, uint32_t at) { return c < Ranges[at].Low; }) -
                    rangeOrder_.begin());
  int64_t best = -1;
  while (i > 0) {
    --i;
    // The maximum never grows towards the front, so no earlier range can reach Code either.
    if (rangeMaxHigh_[i] < Code) break;
    const uint32_t at = rangeOrder_[i];
    if (Code <= Ranges[at].High && int64_t(at) > best) best = at;
  }
  if (best < 0) return -1;
  const TvnCIDRange& r = Ranges[size_t(best)];
  // A range from 0x100 with value 500 maps 0x105 to 505. In 64 bits the sum can pass the 32-bit
  // limit without wrapping, and callers that need a CID check for that.
  return int64_t(Code) - r.Low + r.Value;
}

// ============================================================================== CMaps

std::shared_ptr<const TvnPDCMapParser> BuiltInCMapParser(const std::string& Name) {
  // Checking the name first keeps unknown names from adding empty entries to the cache.
  if (!pdfbase::IsBuiltInCMapName(Name)) return nullptr;
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const TvnPDCMapParser>> parsed;
  // The lock is held while parsing too, so two threads asking for the same name do not parse it
  // twice or see a half-built entry.
  std::lock_guard<std::mutex> guard(lock);
  auto& entry = parsed[Name];
  if (!entry) entry = std::make_shared<const TvnPDCMapParser>(pdfbase::BuiltInCMapText(Name));
  return entry;
}

namespace {

// The companion of a collection, when it is one of the built-in four.
std::shared_ptr<const TvnPDCMapParser> CompanionParser(const std::string& Name) {
  for (const char* n : pdfbase::fontdata::UCS2CompanionNames)
    if (Name == n) return BuiltInCMapParser(Name);
  return nullptr;
}

}  // namespace

void TvnPDCMap::SetEncoding(std::shared_ptr<const TvnPDCMapParser> Encoding) {
  chain_.push_back(std::move(Encoding));
  // Parents come from the built-in set only; a vertical CMap holds only its vertical forms.
  while (!chain_.back()->UseCMap.empty() && int32_t(chain_.size()) < MaxUseCMapDepth) {
    auto parent = BuiltInCMapParser(chain_.back()->UseCMap);
    // Comparing pointers is enough to find a loop, because the cache returns the same parser for
    // the same name. If A uses B and B uses A, the chain ends as A, B.
    if (!parent || std::find(chain_.begin(), chain_.end(), parent) != chain_.end()) break;
    chain_.push_back(std::move(parent));
  }
  for (const auto& p : chain_)
    codeSpace_.insert(codeSpace_.end(), p->CodeSpaceRanges.begin(), p->CodeSpaceRanges.end());
  // Only the CMap's own mode counts, so a vertical CMap stays vertical on top of a horizontal
  // parent.
  WMode = chain_.front()->WMode == 1 ? 1 : 0;
}

std::unique_ptr<TvnPDCMap> TvnPDCMap::Load(const std::string& Name, const std::string& UCS2Name) {
  std::unique_ptr<TvnPDCMap> cmap(new TvnPDCMap);
  cmap->Name = Name;
  cmap->UCS2Name = UCS2Name;
  if (Name == "Identity" || Name == "Identity-H" || Name == "Identity-V") {
    cmap->WMode = Name == "Identity-V" ? 1 : 0;
    return cmap;
  }
  auto encoding = BuiltInCMapParser(Name);
  // An unknown name gives no CMap at all, not an identity one.
  if (!encoding) return nullptr;
  cmap->SetEncoding(std::move(encoding));
  // The collection comes from the first parser in the chain that names a Registry, so a CMap
  // without one takes its parent's. The UCS2Name argument is stored but does not choose the
  // companion here.
  for (const auto& p : cmap->chain_)
    if (!p->Registry.empty()) {
      cmap->Unicode = CompanionParser(p->Registry + "-" + p->Ordering + "-UCS2");
      break;
    }
  return cmap;
}

std::unique_ptr<TvnPDCMap> TvnPDCMap::CreateFromStream(std::string_view Program, const std::string& UCS2Name,
                                                       const std::string& Name) {
  std::unique_ptr<TvnPDCMap> cmap(new TvnPDCMap);
  cmap->Name = Name;
  cmap->UCS2Name = UCS2Name;
  // This parser belongs to the one CMap and does not enter the cache, though its parents may come
  // from there.
  cmap->SetEncoding(std::make_shared<const TvnPDCMapParser>(Program));
  cmap->Unicode = CompanionParser(UCS2Name);
  return cmap;
}

// Asking the child first lets its entries replace the parent's, while codes it does not map fall
// through to the parent.
int64_t TvnPDCMap::LookupCID(uint32_t Code) const {
  for (const auto& p : chain_) {
    const int64_t v = p->Lookup(Code);
    if (v >= 0) return v;
  }
  return -1;
}

TvnCMapCode TvnPDCMap::DecodeCode(std::string_view Text, size_t Index) const {
  TvnCMapCode out;
  if (Index >= Text.size()) return out;
  const size_t remaining = Text.size() - Index;
  const auto byteAt = [&](size_t k) { return uint32_t(uint8_t(Text[Index + k])); };
  size_t length = 1;
  if (chain_.empty()) {
    // Identity codes take two bytes; a single byte left at the end forms a code by itself.
    length = std::min<size_t>(2, remaining);
  } else if (!codeSpace_.empty()) {
    // The shortest code whose every byte lies inside a range of its length; when none does, the
    // shortest length the ranges have.
    size_t shortest = 4, found = 0;
    // With ranges <00>..<80> and <8140>..<9FFC>, the bytes 81 40 fail at length 1, as 81 is above
    // 80, and match at length 2.
    for (size_t n = 1; n <= std::min<size_t>(4, remaining) && found == 0; ++n)
      for (const TvnCodeSpaceRange& r : codeSpace_) {
        shortest = std::min<size_t>(shortest, r.Bytes);
        if (r.Bytes != n) continue;
        bool inside = true;
        for (size_t k = 0; k < n && inside; ++k) {
          const uint32_t shift = uint32_t(8 * (n - 1 - k));
          const uint32_t b = byteAt(k);
          // Each byte is tested by itself: 81 FD lies between 8140 and 9FFC as a number but does
          // not match, because FD is above FC.
          inside = ((r.Low >> shift) & 0xFF) <= b && b <= ((r.High >> shift) & 0xFF);
        }
        if (inside) {
          found = n;
          break;
        }
      }
    // A code cut off by the end of the text uses the bytes that are left. At least one byte is
    // always taken, so a caller stepping by BytesUsed moves forward.
    length = std::clamp<size_t>(found != 0 ? found : shortest, 1, remaining);
  }
  for (size_t k = 0; k < length; ++k) out.Code = (out.Code << 8) | byteAt(k);
  out.BytesUsed = int32_t(length);
  if (chain_.empty()) {
    out.CID = out.Code;
  } else {
    const int64_t cid = LookupCID(out.Code);
    // A code without a mapping, or with one beyond 32 bits, becomes CID 0.
    out.CID = cid >= 0 && cid <= UINT32_MAX ? uint32_t(cid) : 0;
  }
  if (Unicode) out.Unicode = Unicode->Lookup(out.CID & 0xFFFF);
  return out;
}

int64_t TvnPDCMap::Decode(std::string_view Text, size_t Index, bool NoUnicode, int32_t& BytesUsed) const {
  const TvnCMapCode code = DecodeCode(Text, Index);
  BytesUsed = code.BytesUsed;
  // Without a Unicode value the CID is returned, and the result does not tell which of the two it
  // is.
  if (!NoUnicode && code.Unicode >= 0) return code.Unicode;
  return code.CID;
}

}  // namespace objlib
