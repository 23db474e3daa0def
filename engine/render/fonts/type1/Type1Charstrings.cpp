// Type 1 charstrings into glyph programs. One list serves as operand stack and output: numbers are
// appended as text, and each operator takes its operands from the end and appends its operation.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/text/Extra.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

// Text needs room for 24 characters. An int32_t takes at most 11, so the conversion cannot run out
// of space. No terminating zero is written, so callers must use the returned length.
size_t IntText(int32_t Value, char* Text) {
  return static_cast<size_t>(std::to_chars(Text, Text + 24, Value).ptr - Text);
}

}  // namespace

// Pos already stands behind B. Returns 1 for a number, 0 when B is an operator, and -1 when the
// data ends inside the number; in the last two cases Pos, Text and Len stay as they were.
int32_t ReadCharstringNumber(uint8_t B, const std::string& Data, size_t& Pos, bool Type2, char* Text, size_t& Len,
                             double* Value) {
  const size_t n = Data.size();
  const auto byte = [&](size_t I) { return static_cast<uint8_t>(Data[I]); };
  int32_t whole = 0;
  if (B >= 32 && B <= 246) {
    // 32 gives -107, 139 gives 0 and 246 gives 107.
    whole = int32_t(B) - 139;
  } else if (B >= 247 && B <= 254) {
    if (Pos >= n) return -1;
    const int32_t w = byte(Pos++);
    // The two-byte ranges continue where the one-byte range stops: 247 with w = 0 is 108, 250 with
    // 255 is 1131, 251 with 0 is -108 and 254 with 255 is -1131.
    whole = B <= 250 ? (B - 247) * 256 + w + 108 : -(B - 251) * 256 - w - 108;
  } else if (B == 28 && Type2) {
    if (n - Pos < 2) return -1;
    // The cast to 16 bits carries the sign: bytes FF FE become -2, not 65534.
    whole = static_cast<int16_t>(byte(Pos) << 8 | byte(Pos + 1));
    Pos += 2;
  } else if (B == 255) {
    if (n - Pos < 4) return -1;
    const uint32_t u =
        uint32_t(byte(Pos)) << 24 | uint32_t(byte(Pos + 1)) << 16 | uint32_t(byte(Pos + 2)) << 8 | byte(Pos + 3);
    Pos += 4;
    if (Type2) {
      // Type 2 reads the four bytes as 16.16 fixed point: 00 01 80 00 is 98304 / 65536 = 1.5.
      // Value is then read back from the text, so the number and its written form agree.
      const std::string t = CharstringNumberText(static_cast<int32_t>(u) / 65536.0);
      Len = std::min<size_t>(t.size(), 23);
      std::memcpy(Text, t.data(), Len);
      if (Value != nullptr) *Value = CharstringNumberValue(std::string_view(Text, Len));
      return 1;
    }
    whole = static_cast<int32_t>(u);
  } else {
    return 0;
  }
  Len = IntText(whole, Text);
  if (Value != nullptr) *Value = whole;
  return 1;
}

// "-12.5" gives whole 12, fraction 5 and one digit, so 12 + 5 / 10, negated at the end. Empty text
// is 0.
double CharstringNumberValue(std::string_view Text) {
  // The forms the interpreters write: -?digits, with at most 9 decimals after one point. Others go
  // the long way.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (Text.empty()) return 0;
  size_t i = Text[0] == '-' ? 1 : 0;
  const size_t wholeStart = i;
  int64_t whole = 0;
  // Eighteen digits always fit in int64_t. A nineteenth is left standing where the end or the
  // point is expected, which sends the text to ParseDecimal.
  while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9' && i - wholeStart < 18)
    whole = whole * 10 + (Text[i++] - '0');
  if (i == wholeStart) return ParseDecimal(std::string(Text));
  // The sign is kept apart from whole because an integer 0 cannot carry it: "-0.5" would otherwise
  // come out positive.
  const bool negative = wholeStart == 1;
  if (i == Text.size()) return static_cast<double>(negative ? -whole : whole);
  if (Text[i] != '.') return ParseDecimal(std::string(Text));
  const size_t fracStart = ++i;
  int64_t fraction = 0;
  while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') fraction = fraction * 10 + (Text[i++] - '0');
  const size_t digits = i - fracStart;
  if (i != Text.size() || digits == 0 || digits > 9) return ParseDecimal(std::string(Text));
  // As ParseDecimal: the whole part's size plus the fraction over its power of ten, then the sign.
  const double value = static_cast<double>(whole) + static_cast<double>(fraction) / kPowers[digits];
  return negative ? -value : value;
}

// An empty result means that the code is outside 0 to 255 or has no glyph; Type1Seac then leaves
// the accented glyph undrawn.
std::string StandardEncodingGlyph(const std::string& Code) {
  const int32_t c = TextToIntDef(Code, -1);
  if (c < 0 || c > 255) return {};
  const std::string name = fontdata::AdobeStandardEncoding[c];
  return name == ".notdef" ? std::string() : name;
}

std::string CharstringNumberText(double Value) { return pdfbase::FormatPDFNumber(Value, 6); }

namespace {

// The first character is enough: the operations written here begin with a letter, while numbers
// begin with a digit, a sign or a point.
bool IsNumberText(const std::string& S) {
  return !S.empty() && ((S[0] >= '0' && S[0] <= '9') || S[0] == '-' || S[0] == '.');
}

}  // namespace

// Must run before a glyph is decoded, since the program, the budget and the flex and return flags
// would otherwise carry over from the previous one.
void TPDFType1Decoder::StartGlyph(const std::string& Key) {
  // As many spare entries as a large glyph uses; a decoder lives as long as its font.
  for (std::string& entry : GlyphProgram)
    if (spare_.size() < MaxSpareEntries) spare_.push_back(std::move(entry));
  GlyphProgram.clear();
  GlyphProgram.reserve(64);  // a glyph's usual size in one step
  depth_ = 0;
  budget_ = MaxGlyphOperations;
  ended_ = false;
  returned_ = false;
  inFlex_ = false;
  flexIndex_ = 0;
  psStack_.clear();
  ClearStack();
  for (TOperand& t : transient_) t.Len = 0, t.Value = 0;
  replay_.clear();
  replayActive_ = false;
  opNumbersPending_ = false;
  hints_.clear();
  // A seed of the key: a glyph decodes the same every time.
  uint32_t h = 2166136261u;
  for (unsigned char c : Key) h = (h ^ c) * 16777619u;
  random_ = h;
}

// Takes one unit of the glyph's budget, which bounds the total work however subroutines call one
// another. The test is <= 0 because Type1Seac subtracts a lump and can take the budget below zero.
bool TPDFType1Decoder::Spend() {
  if (budget_ <= 0) return false;
  --budget_;
  return true;
}

// Does not touch the budget; callers spend first. Entry must not view a string inside
// GlyphProgram, because growing the list can move that string before it is copied.
void TPDFType1Decoder::Append(std::string_view Entry) {
  // Strings of the previous glyph's program are reused: long entries keep their heap blocks.
  if (spare_.empty()) {
    GlyphProgram.emplace_back(Entry);
  } else {
    GlyphProgram.push_back(std::move(spare_.back()));
    spare_.pop_back();
    GlyphProgram.back().assign(Entry);
  }
  if (replayActive_) {
    TReplayEntry& r = replay_.emplace_back();
    if (opNumbersPending_)
      ReplayEntryOf(Entry, opNumbers_, opNumberCount_, r);
    else
      ReplayEntryOf(Entry, nullptr, 0, r);
  }
  // Cleared even when no replay entry was made, so that the numbers of one operation are never
  // taken for those of the next entry.
  opNumbersPending_ = false;
}

// Writes the zero to the text and to the number list together, keeping both in the same order.
// Fourteen numbers are the seven points of a flex.
void TPDFType1Decoder::Zero(char Separator) {
  op_ += '0';
  if (Separator != 0) op_ += Separator;
  if (opNumberCount_ < 14) opNumbers_[opNumberCount_++] = 0;
}

// With the budget used up the operation is dropped silently, though its operands have already been
// popped.
void TPDFType1Decoder::Emit(std::string_view Operation) {
  if (Spend()) Append(Operation);
}

void TPDFType1Decoder::EmitOp() {
  if (!Spend()) return;
  opNumbersPending_ = true;
  Append(op_);
}

// Fills op_ but not opNumbers_. That does no harm while replayActive_ is false, as StartGlyph
// leaves it, because Append then ignores the numbers.
void TPDFType1Decoder::EmitParts(std::initializer_list<std::string_view> Parts) {
  op_.clear();
  for (const std::string_view part : Parts) op_ += part;
  EmitOp();
}

// Takes the last number off the list. If rlineto finds just the operand 5, dy is "5" and dx is
// empty, which writes "rlineto(,5)"; the replay reads the gap as 0.
std::string TPDFType1Decoder::PopType1() {
  // Operations already written are no operands: an operator short of operands reads empty text.
  if (GlyphProgram.empty() || !IsNumberText(GlyphProgram.back())) return {};
  std::string s = std::move(GlyphProgram.back());
  GlyphProgram.pop_back();
  return s;
}

// A negative LenIV marks charstrings stored unencrypted, which are returned unchanged.
std::string TPDFType1Decoder::DecryptCharstring(const std::string& Cipher) const {
  if (LenIV < 0) return Cipher;
  std::string plain;
  Decrypt(4330, LenIV, plain, Cipher);
  return plain;
}

// Searches and decrypts anew at each call, unlike PlainSubr, and leaves Data empty when the number
// is not found.
void TPDFType1Decoder::GetSubr(int32_t Number, std::string& Data) const {
  Data.clear();
  for (size_t i = 0; i < Subrs.size() && i < SubrNumbers.size(); ++i)
    if (SubrNumbers[i] == Number) {
      Data = DecryptCharstring(Subrs[i]);
      return;
    }
}

const std::string* TPDFType1Decoder::PlainSubr(int32_t Number) {
  // Subroutines are looked up by number, the first entry of a number counting; each is decrypted
  // once per decoder.
  const size_t key = Subrs.size() ^ SubrNumbers.size() << 20 ^ static_cast<size_t>(LenIV & 0xFFFF) << 40;
  if (subrIndexCount_ != key) {
    subrIndex_.clear();
    for (size_t i = 0; i < Subrs.size() && i < SubrNumbers.size(); ++i)
      subrIndex_.emplace(SubrNumbers[i], static_cast<int32_t>(i));
    plainSubrs_.assign(Subrs.size(), std::string());
    plainSubrReady_.assign(Subrs.size(), false);
    subrIndexCount_ = key;
  }
  const auto it = subrIndex_.find(Number);
  if (it == subrIndex_.end()) return nullptr;
  const size_t i = static_cast<size_t>(it->second);
  // A flag marks the entry as done, because a subroutine may decrypt to empty text and would
  // otherwise be decrypted at every call.
  if (!plainSubrReady_[i]) {
    plainSubrs_[i] = DecryptCharstring(Subrs[i]);
    plainSubrReady_[i] = true;
  }
  return &plainSubrs_[i];
}

// StartGlyph comes before the lookup, so a glyph that is not found leaves an empty program instead
// of the previous glyph's.
bool TPDFType1Decoder::DecodeType1Glyph(const std::string& Key) {
  StartGlyph(Key);
  const std::string* cipher = FindCharstring(Key);
  if (cipher == nullptr) return false;
  if (LenIV < 0) {
    if (cipher->empty()) return false;
    ExecuteType1Charstring(*cipher);
    return true;
  }
  // Decrypted into room kept from glyph to glyph; accent components decrypt into their own.
  plainGlyph_.clear();
  Decrypt(4330, LenIV, plainGlyph_, *cipher);
  if (plainGlyph_.empty()) return false;
  ExecuteType1Charstring(plainGlyph_);
  return true;
}

// Runs one charstring and re-enters itself for subroutines and accent components. The glyph itself
// runs at depth 1; a call that reaches MaxCallDepth does nothing, which stops a subroutine that
// calls itself.
void TPDFType1Decoder::ExecuteType1Charstring(const std::string& Data) {
  ++depth_;
  if (depth_ < MaxCallDepth && !Data.empty()) {
    const size_t n = Data.size();
    for (size_t pos = 0; pos < n && !ended_ && !returned_;) {
      if (!Spend()) {
        // Setting ended_ stops the callers' loops too, not just this one.
        ended_ = true;
        break;
      }
      const uint8_t v = static_cast<uint8_t>(Data[pos++]);
      char number[24];
      size_t length = 0;
      const int32_t read = ReadCharstringNumber(v, Data, pos, false, number, length);
      // A number cut off by the end of the data ends this charstring alone; its caller goes on.
      if (read < 0) break;
      if (read > 0) {
        Append(std::string_view(number, length));
      } else {
        Type1Operator(v, Data, pos);
      }
    }
  }
  --depth_;
}

// During a flex a move draws nothing: its offsets are stored at flexIndex_, which Type1Escape
// advances after the move. Outside a flex, or once seven points are stored, it is written as an
// ordinary move.
void TPDFType1Decoder::Type1MoveTo(const std::string& Dx, const std::string& Dy) {
  if (inFlex_ && flexIndex_ >= 0 && flexIndex_ <= 6) {
    flexX_[flexIndex_] = Dx;
    flexY_[flexIndex_] = Dy;
    return;
  }
  EmitParts({"rmoveto(", Dx, ",", Dy, ")"});
}

void TPDFType1Decoder::Type1Operator(int32_t Op, const std::string& Data, size_t& Pos) {
  switch (Op) {
    case 1:
    case 3: {
      // Declarators are evaluated left to right, so d takes the top of the stack and x the number
      // below it. Reordering the names would swap the operands; the same holds for the other
      // operators.
      const std::string d = PopType1(), x = PopType1();
      EmitParts({Op == 1 ? "hstem(" : "vstem(", x, ",", d, ")"});
      break;
    }
    case 4: {
      const std::string dy = PopType1();
      Type1MoveTo("0", dy);
      break;
    }
    case 5: {
      const std::string dy = PopType1(), dx = PopType1();
      EmitParts({"rlineto(", dx, ",", dy, ")"});
      break;
    }
    case 6:
      // The popped string is a temporary that lives until the call returns, so the view of it
      // stays valid while op_ is built.
      EmitParts({"rlineto(", PopType1(), ",0)"});
      break;
    case 7:
      EmitParts({"rlineto(0,", PopType1(), ")"});
      break;
    case 8: {
      std::string v[6];
      for (int i = 5; i >= 0; --i) v[i] = PopType1();
      // The suffix behind the parenthesis tells which operator wrote the curve. The replay stops
      // reading at ")" and treats the three forms alike.
      EmitParts({"rrcurveto(", v[0], ",", v[1], ",", v[2], ",", v[3], ",", v[4], ",", v[5], ") rr"});
      break;
    }
    case 9:
      Emit("closepath");
      break;
    case 10: {
      const int32_t number = TextToIntDef(PopType1(), 0);
      const std::string* subr = PlainSubr(number);
      // The text stays in place while it runs: nested lookups fill other entries, never resize.
      if (subr != nullptr) ExecuteType1Charstring(*subr);
      // Cleared here so that a return ends just the subroutine. ended_ is left alone, because an
      // endchar inside a subroutine ends the whole glyph.
      returned_ = false;
      break;
    }
    case 11:
      // At depth 1 there is no caller to return to, so the operator is ignored.
      returned_ = depth_ > 1;
      break;
    case 12:
      if (Pos < Data.size()) Type1Escape(static_cast<uint8_t>(Data[Pos++]));
      break;
    case 13: {
      const std::string wx = PopType1(), sbx = PopType1();
      EmitParts({"hsbw(", sbx, ",", wx, ")"});
      break;
    }
    case 14:
      Emit("endchar");
      ended_ = true;
      break;
    case 21: {
      const std::string dy = PopType1(), dx = PopType1();
      Type1MoveTo(dx, dy);
      break;
    }
    case 22:
      Type1MoveTo(PopType1(), "0");
      break;
    case 30: {
      // The curve starts vertical and ends horizontal, so dx1 and dy3 are 0: operands 10 20 30 40
      // become "rrcurveto(0,10,20,30,40,0) vh".
      const std::string dx3 = PopType1(), dy2 = PopType1(), dx2 = PopType1(), dy1 = PopType1();
      EmitParts({"rrcurveto(0,", dy1, ",", dx2, ",", dy2, ",", dx3, ",0) vh"});
      break;
    }
    case 31: {
      // The mirror case, horizontal first: 10 20 30 40 become "rrcurveto(10,0,20,30,0,40) hv".
      const std::string dy3 = PopType1(), dy2 = PopType1(), dx2 = PopType1(), dx1 = PopType1();
      EmitParts({"rrcurveto(", dx1, ",0,", dx2, ",", dy2, ",0,", dy3, ") hv"});
      break;
    }
    default:
      break;
  }
}

void TPDFType1Decoder::Type1Escape(int32_t Op) {
  switch (Op) {
    case 0:
      Emit("dotsection");
      break;
    case 1:
      // The six operands stay in the program as bare numbers. The operation behind them keeps
      // later operators from popping them, and the replay skips them.
      Emit("vstem3");
      break;
    case 2:
      Emit("hstem3");
      break;
    case 6:
      Type1Seac();
      break;
    case 7: {
      const std::string wy = PopType1(), wx = PopType1(), sby = PopType1(), sbx = PopType1();
      EmitParts({"sbw(", sbx, ",", sby, ",", wx, ",", wy, ")"});
      break;
    }
    case 12: {
      // The divisor is on top: 10 4 div gives 10 / 4. The quotient goes back on the list as an
      // operand, and a zero divisor gives 0.
      const double b = ParseDecimal(PopType1()), a = ParseDecimal(PopType1());
      if (Spend()) GlyphProgram.push_back(b == 0 ? "0" : CharstringNumberText(a / b));
      break;
    }
    case 16: {
      const int32_t n = TextToIntDef(PopType1(), 0);
      const int32_t count = TextToIntDef(PopType1(), 0);
      if (n == 0) {
        const std::string y = PopType1(), x = PopType1();
        PopType1();  // flex height
        // flexIndex_ is 7 when seven points were counted since the flex began. With another count
        // no curve is written, but the flex state is still reset.
        if (flexIndex_ == 7) {
          std::string text = "flex(";
          for (int i = 0; i < 7; ++i) text += (i ? "," : "") + flexX_[i] + "," + flexY_[i];
          Emit(text + ")");
        }
        inFlex_ = false;
        flexIndex_ = 0;
        // x is pushed last so that the first pop returns x and the second y, the order in which
        // setcurrentpoint expects them on the list.
        psStack_.push_back(y);
        psStack_.push_back(x);
      } else if (n == 1) {
        inFlex_ = true;
        flexIndex_ = 0;
      } else if (n == 2) {
        ++flexIndex_;
      } else if (n == 3) {
        // The next pop yields this 3, so a callsubr after it runs subroutine 3.
        psStack_.push_back("3");
      } else if (n > 3) {
        // Counter control and multiple-master subroutines: their arguments leave the glyph program
        // and come back through pop in their order.
        std::vector<std::string> args;
        for (int32_t i = 0; i < count && i < 256; ++i) {
          std::string a = PopType1();
          if (a.empty()) break;
          args.push_back(std::move(a));
        }
        // For operands 1 2 3, args holds 3, 2, 1 and the 1 ends on top, so three pops put 1 2 3
        // back on the list.
        for (std::string& a : args) psStack_.push_back(std::move(a));
      }
      break;
    }
    case 17:
      if (!Spend()) break;
      if (psStack_.empty()) {
        // With nothing to fetch, a 0 still gives the following operator its operand.
        GlyphProgram.push_back("0");
      } else {
        GlyphProgram.push_back(std::move(psStack_.back()));
        psStack_.pop_back();
      }
      break;
    case 33: {
      const std::string y = PopType1(), x = PopType1();
      EmitParts({"setcurrentpoint(", x, ",", y, ")"});
      break;
    }
    default:
      break;
  }
}

// Writes the base glyph, a seac entry and the accent into one program. The seac entry makes the
// replay move to the accent's place and ignore the start point that the accent's own hsbw would
// set.
void TPDFType1Decoder::Type1Seac() {
  const std::string achar = PopType1(), bchar = PopType1(), ady = PopType1(), adx = PopType1(), asb = PopType1();
  const std::string base = StandardEncodingGlyph(bchar), accent = StandardEncodingGlyph(achar);
  budget_ -= AccentComponentCost;  // as for Type 2 accented endchar
  if (base.empty() || accent.empty() || budget_ <= 0) return;
  std::string baseData, accentData;
  GetCharstring(base, baseData);
  GetCharstring(accent, accentData);
  ExecuteType1Charstring(DecryptCharstring(baseData));
  // The base glyph's endchar set this; without the reset the accent's charstring would not run at
  // all.
  ended_ = false;
  EmitParts({"seac(", asb, ",", adx, ",", ady, ")"});
  ExecuteType1Charstring(DecryptCharstring(accentData));
}

}  // namespace engine
