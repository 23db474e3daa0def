// Type 2 charstrings into glyph programs. Every path operator is expanded into rmoveto, rlineto,
// rrcurveto and t2flex operations, so the replay never sees the shorthand forms; hints are written
// out as text and the width operand is dropped.
#include <algorithm>
#include <cmath>

#include "engine/core/Extra.h"
#include "engine/render/Type1/Type1Decoder.h"

namespace engine {

namespace {

// Type 2 operands store a subroutine number minus this bias, so that short negative operands can
// be used too. With 300 subroutines the bias is 107, and the operand -100 calls index 7.
int32_t SubrBias(size_t Count) { return Count < 1240 ? 107 : Count < 33900 ? 1131 : 32768; }

std::string Join(std::initializer_list<std::string> Values) {
  std::string r;
  bool first = true;
  for (const std::string& v : Values) {
    if (!first) r += ',';
    r += v;
    first = false;
  }
  return r;
}

}  // namespace

// Takes the bottom of the stack, the operand pushed first, which is the order path operators read
// theirs in. An empty stack gives an empty string, so a missing operand becomes an empty field in
// the emitted text.
std::string TPDFType1Decoder::Shift() {
  if (stack_.empty()) return {};
  std::string s = std::move(stack_.front());
  stack_.pop_front();
  return s;
}

// Takes the top of the stack, for the arithmetic operators and the subroutine calls.
std::string TPDFType1Decoder::Pop() {
  if (stack_.empty()) return {};
  std::string s = std::move(stack_.back());
  stack_.pop_back();
  return s;
}

// Index already has the bias added. An index outside the list leaves Data empty, and
// ExecuteType2Charstring then runs nothing for it.
void TPDFType1Decoder::GetLocalSubr(int32_t Index, std::string& Data) const {
  Data.clear();
  const std::vector<std::string>* list = &Subrs;
  if (CurrentFD >= 0) {
    // A Font DICT that the FDArray does not hold has no local subroutines.
    if (static_cast<size_t>(CurrentFD) >= FDSubrs.size()) return;
    list = &FDSubrs[CurrentFD];
  }
  if (Index >= 0 && static_cast<size_t>(Index) < list->size()) Data = (*list)[Index];
}

// False means only that no charstring was found; a charstring that stops early still gives true.
// The hsbw entry is zero because the width operand is discarded, not measured.
bool TPDFType1Decoder::DecodeType2Glyph(const std::string& Key) {
  StartGlyph(Key);
  GlyphProgram.push_back("hsbw(0,0)");
  std::string data;
  GetCharstring(Key, data);
  if (data.empty()) return false;
  ExecuteType2Charstring(data, false);
  return true;
}

// The width is an extra first operand, so it shows only in the operand count. Odd is true for
// operators that take an even number (stems, rmoveto) and false for those that take one: hmoveto
// with 500 20 drops 500 and moves by 20. The pending flag is cleared even when no width is found,
// so later operators keep all their operands.
void TPDFType1Decoder::TakeWidth(bool Odd) {
  THintState& h = hints_.back();
  if (!h.WidthPending) return;
  h.WidthPending = false;
  if ((stack_.size() % 2 == 1) == Odd && !stack_.empty()) Shift();
}

// Runs one charstring, calling itself through Type2Operator for subroutines and through
// Type2EndChar for accent components. A subroutine shares its caller's hint state and operands; a
// top-level run gets a hint state of its own, so a component counts its stems from the start.
void TPDFType1Decoder::ExecuteType2Charstring(const std::string& Data, bool IsSubroutine) {
  ++depth_;
  const bool wasEnded = ended_;
  if (!IsSubroutine) {
    hints_.push_back(THintState());
    ended_ = false;
  }
  // A call that is too deep or empty skips the loop but still passes through the code below it,
  // which keeps depth_ and hints_ balanced.
  if (depth_ < MaxCallDepth && !Data.empty() && !hints_.empty()) {
    const size_t n = Data.size();
    for (size_t pos = 0; pos < n && !ended_ && !returned_;) {
      if (!Spend()) {
        ended_ = true;
        break;
      }
      const uint8_t b = static_cast<uint8_t>(Data[pos++]);
      std::string number;
      const int32_t read = ReadCharstringNumber(b, Data, pos, true, number);
      // A negative result ends this charstring alone: ended_ is untouched, so a caller goes on
      // after its call.
      if (read < 0) break;
      if (read > 0) {
        stack_.push_back(std::move(number));
      } else {
        Type2Operator(b, Data, pos);
      }
    }
  }
  if (IsSubroutine) {
    // Cleared here so that a return operator leaves one subroutine level and not the callers above
    // it.
    returned_ = false;
  } else {
    hints_.pop_back();
    // An endchar inside an accent component must not end the glyph that contains it, so the outer
    // state comes back. A spent budget ends the outer run as well.
    ended_ = wasEnded || budget_ <= 0;
  }
  --depth_;
}

// Each pair of operands is one stem, and the running count later gives the length of the mask
// data. As the first operator, 50 10 20 100 30 drops 50 as the width, emits 10,20,100,30 and adds
// two stems.
void TPDFType1Decoder::Type2Stems(const char* Name) {
  TakeWidth(true);
  THintState& h = hints_.back();
  h.StemCount += std::max<int32_t>(1, static_cast<int32_t>(stack_.size() / 2));
  std::string text = Name;
  for (size_t i = 0; i < stack_.size(); ++i) text += (i ? "," : "") + stack_[i];
  stack_.clear();
  Emit(text + ")");
}

void TPDFType1Decoder::Type2Mask(const char* Name, bool SkipWithoutStems, const std::string& Data, size_t& Pos) {
  // Operands still waiting at a mask are vertical stems whose operator was left out. They must be
  // counted before the mask length is worked out, or mask bytes would be read as operators.
  if (!stack_.empty()) Type2Stems("vstem(");
  const int32_t stems = hints_.back().StemCount;
  // Each mask bit is written out: hostile stem counts pay for their text.
  budget_ -= stems / 8;
  // One bit per stem, rounded up to whole bytes: 10 stems take 2 bytes, with the last 6 bits
  // unused.
  const size_t bytes = stems == 0 ? (SkipWithoutStems ? 1 : 0) : static_cast<size_t>(stems + 7) / 8;
  std::string text = Name;
  for (int32_t i = 0; i < stems; ++i) {
    const size_t at = Pos + static_cast<size_t>(i / 8);
    // Mask bytes past the end of the data read as zero, and Pos is capped at the end below, so a
    // truncated mask finishes the charstring.
    const uint8_t byte = at < Data.size() ? static_cast<uint8_t>(Data[at]) : 0;
    text += (i ? "," : "");
    // The first stem is the highest bit of the first byte.
    text += (byte >> (7 - i % 8)) & 1 ? '1' : '0';
  }
  stack_.clear();
  Emit(text + ")");
  Pos = std::min(Data.size(), Pos + bytes);
}

// The curves of vhcurveto and hvcurveto: alternately starting vertical and horizontal, the optional
// last operand given to the last curve.
void TPDFType1Decoder::Type2Curves(bool StartVertical, const char* Tag) {
  const size_t count = stack_.size();
  // Form A holds an odd number of curves (4, 12, 20 operands) and form B an even number (8, 16),
  // each with one optional extra operand. Any other count draws nothing.
  const bool formA = count % 8 == 4 || count % 8 == 5;
  const bool formB = count >= 8 && (count % 8 == 0 || count % 8 == 1);
  if (!formA && !formB) {
    stack_.clear();
    return;
  }
  bool vertical = StartVertical;
  int32_t curve = 0;
  while (stack_.size() >= 4) {
    // The initialisers of one declaration run from left to right, so a gets the first operand. As
    // arguments of a single call the order of the Shift calls would not be fixed.
    const std::string a = Shift(), b = Shift(), c = Shift(), d = Shift();
    const std::string last = stack_.size() == 1 ? Shift() : "0";
    int32_t tag;
    // The tag records the form and the curve's place in it: 12 operands of vhcurveto give vh1,
    // vh2, vh3, and 16 give vh4, vh5, vh4, vh5.
    if (formA)
      tag = curve == 0 ? 1 : (curve % 2 == 1 ? 2 : 3);
    else
      tag = curve % 2 == 0 ? 4 : 5;
    const std::string suffix = std::string(") ") + Tag + std::to_string(tag);
    // A curve that starts vertical ends horizontal, and the reverse, so the extra operand fills
    // the coordinate that would be zero at the end. For vhcurveto, 10 20 30 40 5 becomes
    // 0,10,20,30,40,5.
    if (vertical)
      Emit("rrcurveto(" + Join({"0", a, b, c, d, last}) + suffix);
    else
      Emit("rrcurveto(" + Join({a, "0", b, c, last, d}) + suffix);
    vertical = !vertical;
    ++curve;
  }
  stack_.clear();
}

// Brings the four flex operators to one form: twelve deltas for two curves, then the flex depth.
// Only operator 35 carries a depth; the others use 50.
void TPDFType1Decoder::Type2Flex(int32_t Op) {
  std::string v[12];
  std::string depth = "50";
  const auto num = [](const std::string& S) { return ParseDecimal(S); };
  if (Op == 35) {
    for (std::string& s : v) s = Shift();
    depth = Shift();
  } else if (Op == 34) {
    const std::string dx1 = Shift(), dx2 = Shift(), dy2 = Shift(), dx3 = Shift(), dx4 = Shift(), dx5 = Shift(),
                      dx6 = Shift();
    // The curve pair ends at the height it started from, so the one vertical step dy2 is taken
    // back in the second curve.
    const std::string values[12] = {dx1, "0", dx2, dy2, dx3, "0", dx4, "0", dx5, CharstringNumberText(-num(dy2)),
                                    dx6, "0"};
    std::copy(values, values + 12, v);
  } else if (Op == 36) {
    const std::string dx1 = Shift(), dy1 = Shift(), dx2 = Shift(), dy2 = Shift(), dx3 = Shift(), dx4 = Shift(),
                      dx5 = Shift(), dy5 = Shift(), dx6 = Shift();
    // The last vertical delta cancels the sum of the other three, which brings the end point back
    // to the starting height.
    const std::string values[12] = {dx1, dy1, dx2, dy2, dx3, "0",
                                    dx4, "0", dx5, dy5, dx6, CharstringNumberText(-(num(dy1) + num(dy2) + num(dy5)))};
    std::copy(values, values + 12, v);
  } else {
    double dx = 0, dy = 0;
    for (int i = 0; i < 10; ++i) {
      v[i] = Shift();
      (i % 2 == 0 ? dx : dy) += num(v[i]);
    }
    const std::string d6 = Shift();
    // The single last operand belongs to the axis with the larger total movement, and the other
    // axis returns to its start. With dx = 60, dy = -5 and a last operand of 10, the final delta
    // is 10,5; equal totals count as vertical.
    if (std::fabs(dx) > std::fabs(dy)) {
      v[10] = d6;
      v[11] = CharstringNumberText(-dy);
    } else {
      v[10] = CharstringNumberText(-dx);
      v[11] = d6;
    }
  }
  std::string text = "t2flex(";
  for (const std::string& s : v) text += s + ",";
  stack_.clear();
  Emit(text + depth + ")");
}

void TPDFType1Decoder::Type2EndChar() {
  // endchar takes either no operands or the four of an accented character, so one or five means
  // that a width comes first.
  if (hints_.back().WidthPending && (stack_.size() == 1 || stack_.size() == 5)) Shift();
  hints_.back().WidthPending = false;
  if (stack_.size() >= 4) {
    while (stack_.size() >= 5) Shift();
    // These four take the last operands from the stack, so the base component starts with an empty
    // one.
    const std::string adx = Shift(), ady = Shift(), bchar = Shift(), achar = Shift();
    const std::string base = StandardEncodingGlyph(bchar), accent = StandardEncodingGlyph(achar);
    // Each component is a fetch and a top-level run of its own: it costs the glyph's budget more
    // than one operator, so that accents built of accents cannot run it down slowly.
    budget_ -= AccentComponentCost;
    if (!base.empty() && !accent.empty() && budget_ > 0) {
      std::string baseData, accentData;
      const int32_t fd = CurrentFD;
      GetCharstring(base, baseData);
      GetCharstring(accent, accentData);
      // Both components run with the local subroutines of the accented glyph's own Font DICT,
      // whatever the two fetches did to CurrentFD.
      CurrentFD = fd;
      ExecuteType2Charstring(baseData, false);
      // The entry stands between the two outlines: the base is already written, and what follows
      // it is the accent with its offset.
      Emit("seac(0," + adx + "," + ady + ")");
      ExecuteType2Charstring(accentData, false);
    }
  }
  stack_.clear();
  Emit("endchar");
  ended_ = true;
}

// Path operators take their operands from the bottom of the stack and subroutine calls from the
// top. Numbers that an operator leaves stay there for the next one.
void TPDFType1Decoder::Type2Operator(int32_t Op, const std::string& Data, size_t& Pos) {
  switch (Op) {
    case 1:
    case 18:
      Type2Stems("hstem(");
      break;
    case 3:
    case 23:
      Type2Stems("vstem(");
      break;
    case 19:
      Type2Mask("hintmask(", true, Data, Pos);
      break;
    case 20:
      Type2Mask("cntrmask(", false, Data, Pos);
      break;
    case 21: {
      TakeWidth(true);
      // Matters once the width is settled: a later rmoveto with three operands loses the first and
      // moves by the last two.
      if (stack_.size() % 2 == 1) Shift();
      const std::string dx = Shift(), dy = Shift();
      stack_.clear();
      Emit("rmoveto(" + dx + "," + dy + ")");
      break;
    }
    case 22: {
      TakeWidth(false);
      const std::string dx = Shift();
      stack_.clear();
      Emit("rmoveto(" + dx + ",0)");
      break;
    }
    case 4: {
      TakeWidth(false);
      const std::string dy = Shift();
      stack_.clear();
      Emit("rmoveto(0, " + dy + ")");
      break;
    }
    case 5:
      while (!stack_.empty()) {
        const std::string dx = Shift(), dy = Shift();
        Emit("rlineto(" + dx + "," + dy + ")");
      }
      break;
    case 6:
    case 7: {
      bool horizontal = Op == 6;
      while (!stack_.empty()) {
        const std::string d = Shift();
        Emit(horizontal ? "rlineto(" + d + ",0)" : "rlineto(0," + d + ")");
        horizontal = !horizontal;
      }
      break;
    }
    case 8:
      while (stack_.size() >= 6) {
        const std::string a = Shift(), b = Shift(), c = Shift(), d = Shift(), e = Shift(), f = Shift();
        Emit("rrcurveto(" + Join({a, b, c, d, e, f}) + ") rr");
      }
      break;
    case 24:
      // Stops with the line's two operands left: 14 operands give two curves and one line.
      while (stack_.size() >= 8) {
        const std::string a = Shift(), b = Shift(), c = Shift(), d = Shift(), e = Shift(), f = Shift();
        Emit("rrcurveto(" + Join({a, b, c, d, e, f}) + ")");
      }
      {
        const std::string dx = Shift(), dy = Shift();
        stack_.clear();
        Emit("rlineto(" + dx + "," + dy + ") cl");
      }
      break;
    case 25:
      // Keeps six operands back for the closing curve: 10 operands give two lines and one curve.
      while (stack_.size() >= 8) {
        const std::string dx = Shift(), dy = Shift();
        Emit("rlineto(" + dx + "," + dy + ")");
      }
      {
        const std::string a = Shift(), b = Shift(), c = Shift(), d = Shift(), e = Shift(), f = Shift();
        stack_.clear();
        Emit("rrcurveto(" + Join({a, b, c, d, e, f}) + ") lc");
      }
      break;
    case 26: {
      // An odd count means a leading dx for the first curve only. Thus 7 10 20 30 40 becomes
      // 7,10,20,30,0,40, and later curves start straight up or down.
      std::string dx1 = stack_.size() % 2 == 1 ? Shift() : "0";
      while (stack_.size() >= 4) {
        const std::string dya = Shift(), dxb = Shift(), dyb = Shift(), dyc = Shift();
        Emit("rrcurveto(" + Join({dx1, dya, dxb, dyb, "0", dyc}) + ") vv");
        dx1 = "0";
      }
      stack_.clear();
      break;
    }
    case 27: {
      // The optional dy comes first among the operands but second in the output: 7 10 20 30 40
      // becomes 10,7,20,30,40,0.
      std::string dy1 = stack_.size() % 2 == 1 ? Shift() : "0";
      while (stack_.size() >= 4) {
        const std::string dxa = Shift(), dxb = Shift(), dyb = Shift(), dxc = Shift();
        Emit("rrcurveto(" + Join({dxa, dy1, dxb, dyb, dxc, "0"}) + ") hh");
        dy1 = "0";
      }
      stack_.clear();
      break;
    }
    case 30:
      Type2Curves(true, "vh");
      break;
    case 31:
      Type2Curves(false, "hv");
      break;
    case 10:
    case 29: {
      // Only the number is taken; operands below it stay on the stack as the subroutine's input.
      const int64_t index = TextToInt64Def(Pop(), 0);
      std::string subr;
      if (Op == 10) {
        // The bias must come from the same list that GetLocalSubr reads, since each Font DICT can
        // hold a different number of subroutines.
        const size_t count = CurrentFD >= 0
                                 ? (static_cast<size_t>(CurrentFD) < FDSubrs.size() ? FDSubrs[CurrentFD].size() : 0)
                                 : Subrs.size();
        const int64_t i = index + SubrBias(count);
        // The sum is kept in 64 bits and checked before it is narrowed, so a huge operand cannot
        // wrap round to a valid index.
        if (i >= 0 && i <= INT32_MAX) GetLocalSubr(static_cast<int32_t>(i), subr);
      } else {
        const int64_t i = index + SubrBias(GlobalSubrs.size());
        if (i >= 0 && i <= INT32_MAX) GetGlobalSubr(static_cast<int32_t>(i), subr);
      }
      ExecuteType2Charstring(subr, true);
      break;
    }
    case 11:
      // At depth 1 there is no caller to return to, so the operator is ignored.
      returned_ = depth_ > 1;
      break;
    case 12:
      if (Pos < Data.size()) Type2Escape(static_cast<uint8_t>(Data[Pos++]));
      break;
    case 14:
      Type2EndChar();
      break;
    default:
      Emit("Unknown: " + std::to_string(Op));
      break;
  }
}

// Arithmetic, logic and storage operators work on the top of the stack and push their results back
// as text, so path operators can use them like plain numbers. The second operand is popped first.
// Unknown escapes are ignored and leave the stack as it is.
void TPDFType1Decoder::Type2Escape(int32_t Op) {
  const auto num = [](const std::string& S) { return ParseDecimal(S); };
  const auto push = [&](double V) { stack_.push_back(CharstringNumberText(V)); };
  switch (Op) {
    case 9:
      push(std::fabs(num(Pop())));
      break;
    case 10: {
      const double b = num(Pop()), a = num(Pop());
      push(a + b);
      break;
    }
    case 11: {
      const double b = num(Pop()), a = num(Pop());
      push(a - b);
      break;
    }
    case 12: {
      const double b = num(Pop()), a = num(Pop());
      // Division by zero gives 0, so no infinity reaches the glyph program.
      push(b == 0 ? 0 : a / b);
      break;
    }
    case 14:
      push(-num(Pop()));
      break;
    case 24: {
      const double b = num(Pop()), a = num(Pop());
      push(a * b);
      break;
    }
    case 26: {
      const double a = num(Pop());
      push(a < 0 ? 0 : std::sqrt(a));
      break;
    }
    case 23: {
      random_ = random_ * 1664525u + 1013904223u;
      const double r = (random_ >> 8) / 16777216.0;
      // Zero is replaced by 1, because the operator's result must be greater than 0.
      push(r == 0 ? 1 : r);
      break;
    }
    case 3: {
      const double b = num(Pop()), a = num(Pop());
      push(a != 0 && b != 0 ? 1 : 0);
      break;
    }
    case 4: {
      const double b = num(Pop()), a = num(Pop());
      push(a == 0 && b == 0 ? 0 : 1);
      break;
    }
    case 5:
      push(num(Pop()) == 0 ? 1 : 0);
      break;
    case 15: {
      const double b = num(Pop()), a = num(Pop());
      push(a == b ? 1 : 0);
      break;
    }
    case 22: {
      const double u2 = num(Pop()), u1 = num(Pop());
      std::string s2 = Pop(), s1 = Pop();
      // Keeps the first value when the third operand is not above the fourth: 5 9 1 2 leaves 5.
      stack_.push_back(u1 <= u2 ? std::move(s1) : std::move(s2));
      break;
    }
    case 18:
      Pop();
      break;
    case 28: {
      std::string b = Pop(), a = Pop();
      stack_.push_back(std::move(b));
      stack_.push_back(std::move(a));
      break;
    }
    case 27:
      stack_.push_back(stack_.empty() ? std::string() : stack_.back());
      break;
    case 29: {
      const double i = num(Pop());
      const size_t size = stack_.size();
      // Index 0 is the top element and a negative index copies the top too. An index past the
      // bottom pushes an empty string, so the operand count stays what the charstring expects.
      if (i < 0)
        stack_.push_back(size ? stack_.back() : std::string());
      else if (i >= double(size))
        stack_.push_back(std::string());
      else
        stack_.push_back(stack_[size - 1 - static_cast<size_t>(i)]);
      break;
    }
    case 30: {
      const double jv = num(Pop()), nv = num(Pop());
      // N must be at least 1 and within the stack; this also keeps the modulo below from dividing
      // by zero.
      if (nv >= 1 && nv <= double(stack_.size())) {
        const int64_t n = static_cast<int64_t>(nv);
        // Clamped because converting a double outside the 64-bit range is undefined.
        const int64_t j = static_cast<int64_t>(std::clamp(jv, -4e18, 4e18));
        // A shift by J is a shift by J mod N: a hostile J of 2^31 costs nothing.
        const int64_t k = ((j % n) + n) % n;
        const auto first = stack_.end() - n;
        // A positive J moves elements towards the top: a b c d with N 4 and J 1 becomes d a b c,
        // and J -1 gives k = 3 and b c d a.
        std::rotate(first, stack_.end() - k, stack_.end());
      }
      break;
    }
    case 20: {
      const double i = num(Pop());
      std::string value = Pop();
      // Slots 0 to 32 are accepted. Both operands are consumed even when the index is refused,
      // whereas a get with a refused index pushes nothing.
      if (i >= 0 && i <= 32) transient_[static_cast<size_t>(i)] = std::move(value);
      break;
    }
    case 21: {
      const double i = num(Pop());
      if (i >= 0 && i <= 32) stack_.push_back(transient_[static_cast<size_t>(i)]);
      break;
    }
    case 34:
    case 35:
    case 36:
    case 37:
      Type2Flex(Op);
      break;
    default:
      break;
  }
}

}  // namespace engine
