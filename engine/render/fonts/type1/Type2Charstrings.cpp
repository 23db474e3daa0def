// Type 2 charstrings into glyph programs. Every path operator is expanded into rmoveto, rlineto,
// rrcurveto and t2flex operations, so the replay never sees the shorthand forms; hints are written
// out as text and the width operand is dropped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/text/Extra.h"
#include "engine/render/fonts/type1/Type1Decoder.h"

namespace engine {

namespace {

// An interpreter for charstring bytes: DecodeType2Glyph starts a glyph, and ExecuteType2Charstring
// walks its bytes, pushing numbers on a shared operand stack and handing operators to
// Type2Operator. Path and hint operators take operands from the bottom with Shift, while
// arithmetic and subroutine calls take them from the top with Pop. An operation is built in op_
// with Begin, Arg and Zero and must be finished by EmitOp before the next begins. Subroutines
// share the caller's stack and hint state; the parts of an accented glyph get a hint state of
// their own but draw on the same budget_.
int32_t SubrBias(size_t Count) { return Count < 1240 ? 107 : Count < 33900 ? 1131 : 32768; }

}  // namespace

// Takes the oldest operand by advancing stackHead_ instead of erasing the front, so live operands
// start at stackHead_, not at index 0. On an empty stack it gives a default operand, so callers
// need not check the count first.
TPDFType1Decoder::TOperand TPDFType1Decoder::Shift() {
  if (stackHead_ >= stack_.size()) return TOperand{};
  const TOperand o = stack_[stackHead_++];
  if (stackHead_ == stack_.size()) ClearStack();
  return o;
}

TPDFType1Decoder::TOperand TPDFType1Decoder::Pop() {
  if (stackHead_ >= stack_.size()) return TOperand{};
  const TOperand o = stack_.back();
  stack_.pop_back();
  if (stackHead_ == stack_.size()) ClearStack();
  return o;
}

// Text longer than the operand's buffer is cut, and the value is read from the cut text, so the
// two forms of a number agree.
void TPDFType1Decoder::Push(std::string_view Text) {
  TOperand o;
  o.Len = static_cast<uint8_t>(std::min<size_t>(Text.size(), sizeof(o.Text)));
  std::memcpy(o.Text, Text.data(), o.Len);
  o.Value = CharstringNumberValue(o.View());
  stack_.push_back(o);
}

void TPDFType1Decoder::PushNumber(double Value) { Push(CharstringNumberText(Value)); }

// Writes the operand's own text, so a number is not reformatted, and records its value beside it.
// At most 14 values are kept; the longest path operation, t2flex, has 13. A zero Separator writes
// none.
void TPDFType1Decoder::Arg(const TOperand& Operand, char Separator) {
  op_.append(Operand.Text, Operand.Len);
  if (opNumberCount_ < 14) opNumbers_[opNumberCount_++] = Operand.Value;
  if (Separator != 0) op_ += Separator;
}

const std::vector<std::string>* TPDFType1Decoder::LocalSubrs() const {
  if (CurrentFD < 0) return &Subrs;
  // A Font DICT that the FDArray does not hold has no local subroutines.
  return static_cast<size_t>(CurrentFD) < FDSubrs.size() ? &FDSubrs[CurrentFD] : nullptr;
}

// Takes an index with the bias already added. Data is emptied first, so an index outside the list
// gives an empty string.
void TPDFType1Decoder::GetLocalSubr(int32_t Index, std::string& Data) const {
  Data.clear();
  const std::vector<std::string>* list = LocalSubrs();
  if (list != nullptr && Index >= 0 && static_cast<size_t>(Index) < list->size()) Data = (*list)[Index];
}

// False means that the charstring is absent or empty, and hsbw has been appended by then. A
// charstring that stops early, on a bad number or a spent budget, still gives true.
bool TPDFType1Decoder::DecodeType2Glyph(const std::string& Key) {
  StartGlyph(Key);
  replayActive_ = true;
  replay_.reserve(64);  // as GlyphProgram: a glyph's usual size in one step
  Append("hsbw(0,0)");
  // Run in place: the charstrings do not change while a glyph decodes.
  const std::string* data = FindCharstring(Key);
  if (data == nullptr || data->empty()) return false;
  ExecuteType2Charstring(*data, false);
  return true;
}

// The width is an extra operand before the first stem or move, so parity reveals it. Stems and
// rmoveto take pairs and pass true: 3 operands hold a width. hmoveto and vmoveto take one and pass
// false: 2 operands hold a width. The question is settled once per hint state, even when no width
// is found.
void TPDFType1Decoder::TakeWidth(bool Odd) {
  THintState& h = hints_.back();
  if (!h.WidthPending) return;
  h.WidthPending = false;
  if ((StackSize() % 2 == 1) == Odd && StackSize() != 0) Shift();
}

void TPDFType1Decoder::ExecuteType2Charstring(const std::string& Data, bool IsSubroutine) {
  ++depth_;
  // A top-level run clears ended_ so that a component of an accented glyph can execute; the
  // caller's value is kept to be restored afterwards.
  const bool wasEnded = ended_;
  if (!IsSubroutine) {
    hints_.push_back(THintState());
    ended_ = false;
  }
  // A call nested too deep does nothing, yet the code after the loop still runs, which keeps
  // depth_ and hints_ balanced.
  if (depth_ < MaxCallDepth && !Data.empty() && !hints_.empty()) {
    const size_t n = Data.size();
    for (size_t pos = 0; pos < n && !ended_ && !returned_;) {
      // Setting ended_ here, not just leaving the loop, stops the callers of a subroutine too.
      if (!Spend()) {
        ended_ = true;
        break;
      }
      const uint8_t b = static_cast<uint8_t>(Data[pos++]);
      // Byte 28 lies in the operator range but introduces a number.
      if (b < 32 && b != 28) {
        Type2Operator(b, Data, pos);
        continue;
      }
      char text[24];
      size_t length = 0;
      double value = 0;
      // An unreadable number stops this charstring alone: ended_ stays unset, so the caller of a
      // subroutine carries on after the call.
      if (ReadCharstringNumber(b, Data, pos, true, text, length, &value) < 0) break;
      TOperand& number = stack_.emplace_back();
      number.Len = static_cast<uint8_t>(std::min<size_t>(length, sizeof(number.Text)));
      std::memcpy(number.Text, text, number.Len);
      number.Value = value;
    }
  }
  if (IsSubroutine) {
    returned_ = false;
  } else {
    hints_.pop_back();
    // The endchar of a component must not end the glyph around it, but a spent budget must.
    ended_ = wasEnded || budget_ <= 0;
  }
  --depth_;
}

// The width has to go before the stems are counted, as the count sets the length of later masks.
// Operands come in pairs, so 4 add two stems; an operator with fewer than two still adds one.
void TPDFType1Decoder::Type2Stems(const char* Name) {
  TakeWidth(true);
  THintState& h = hints_.back();
  h.StemCount += std::max<int32_t>(1, static_cast<int32_t>(StackSize() / 2));
  Begin(Name);
  for (size_t i = stackHead_; i < stack_.size(); ++i) Arg(stack_[i], i + 1 < stack_.size() ? ',' : 0);
  op_ += ')';
  ClearStack();
  EmitOp();
}

// The mask bytes follow the operator in the data, so Pos must move past them or they would run as
// operators. Operands still on the stack are vertical stems with their operator left out, and are
// counted before the mask is measured.
void TPDFType1Decoder::Type2Mask(const char* Name, bool SkipWithoutStems, const std::string& Data, size_t& Pos) {
  if (StackSize() != 0) Type2Stems("vstem(");
  const int32_t stems = hints_.back().StemCount;
  // Each mask bit is written out: hostile stem counts pay for their text.
  budget_ -= stems / 8;
  // One bit a stem, rounded up to whole bytes: 8 stems take 1 byte, 10 take (10 + 7) / 8 = 2.
  const size_t bytes = stems == 0 ? (SkipWithoutStems ? 1 : 0) : static_cast<size_t>(stems + 7) / 8;
  Begin(Name);
  for (int32_t i = 0; i < stems; ++i) {
    const size_t at = Pos + static_cast<size_t>(i / 8);
    // Bits beyond the end of the data read as 0.
    const uint8_t byte = at < Data.size() ? static_cast<uint8_t>(Data[at]) : 0;
    if (i) op_ += ',';
    // The highest bit comes first: stem 0 is bit 7 of the first byte, stem 9 is bit 6 of the
    // second.
    op_ += (byte >> (7 - i % 8)) & 1 ? '1' : '0';
  }
  op_ += ')';
  ClearStack();
  EmitOp();
  Pos = std::min(Data.size(), Pos + bytes);
}

// The curves of vhcurveto and hvcurveto: alternately starting vertical and horizontal, the optional
// last operand given to the last curve.
void TPDFType1Decoder::Type2Curves(bool StartVertical, const char* Tag) {
  const size_t count = StackSize();
  // Form A is an odd number of curves (4, 12, 20 operands) and form B an even one (8, 16), each
  // with an optional extra operand. Other counts draw nothing.
  const bool formA = count % 8 == 4 || count % 8 == 5;
  const bool formB = count >= 8 && (count % 8 == 0 || count % 8 == 1);
  if (!formA && !formB) {
    ClearStack();
    return;
  }
  bool vertical = StartVertical;
  int32_t curve = 0;
  TOperand zero;
  zero.Len = 1;
  zero.Text[0] = '0';
  while (StackSize() >= 4) {
    const TOperand a = Shift(), b = Shift(), c = Shift(), d = Shift();
    // Exactly one operand is left only after the last group of four: of 9, the first curve leaves
    // 5 and the second leaves 1.
    const TOperand last = StackSize() == 1 ? Shift() : zero;
    // The tag names the form and the place in it: 12 operands under "vh" give vh1, vh2, vh3, and 8
    // give vh4, vh5.
    int32_t tag;
    if (formA)
      tag = curve == 0 ? 1 : (curve % 2 == 1 ? 2 : 3);
    else
      tag = curve % 2 == 0 ? 4 : 5;
    Begin("rrcurveto(");
    // The extra operand is the final offset across the curve's end direction, so its place
    // differs. Operands 1 2 3 4 5 give (0,1,2,3,4,5) when starting vertical and (1,0,2,3,5,4) when
    // starting horizontal.
    if (vertical) {
      Zero(',');
      Arg(a, ','), Arg(b, ','), Arg(c, ','), Arg(d, ','), Arg(last, ')');
    } else {
      Arg(a, ','), Zero(','), Arg(b, ','), Arg(c, ','), Arg(last, ','), Arg(d, ')');
    }
    op_ += ' ';
    op_ += Tag;
    op_ += static_cast<char>('0' + tag);
    EmitOp();
    vertical = !vertical;
    ++curve;
  }
  ClearStack();
}

// Brings the four flex operators to one form: six coordinate pairs and a depth. Only flex (35)
// carries its depth; the others use 50.
void TPDFType1Decoder::Type2Flex(int32_t Op) {
  TOperand v[12];
  TOperand depth;
  depth.Len = 2;
  depth.Text[0] = '5', depth.Text[1] = '0';
  depth.Value = 50;
  const auto num = [](const TOperand& O) { return O.Value; };
  // A computed offset is rounded into text and read back, so the recorded number matches what is
  // written.
  const auto text = [](double Value) {
    TOperand o;
    const std::string t = CharstringNumberText(Value);
    o.Len = static_cast<uint8_t>(std::min<size_t>(t.size(), sizeof(o.Text)));
    std::memcpy(o.Text, t.data(), o.Len);
    o.Value = CharstringNumberValue(o.View());
    return o;
  };
  TOperand zero;
  zero.Len = 1;
  zero.Text[0] = '0';
  if (Op == 35) {
    for (TOperand& o : v) o = Shift();
    depth = Shift();
  } else if (Op == 34) {
    const TOperand dx1 = Shift(), dx2 = Shift(), dy2 = Shift(), dx3 = Shift(), dx4 = Shift(), dx5 = Shift(),
                   dx6 = Shift();
    // hflex ends at its starting height: the second curve undoes dy2, and the other vertical
    // offsets are zero.
    const TOperand values[12] = {dx1, zero, dx2, dy2, dx3, zero, dx4, zero, dx5, text(-num(dy2)), dx6, zero};
    std::copy(values, values + 12, v);
  } else if (Op == 36) {
    const TOperand dx1 = Shift(), dy1 = Shift(), dx2 = Shift(), dy2 = Shift(), dx3 = Shift(), dx4 = Shift(),
                   dx5 = Shift(), dy5 = Shift(), dx6 = Shift();
    // The last dy cancels the earlier ones: dy1 = 5, dy2 = 10 and dy5 = -3 give -12.
    const TOperand values[12] = {dx1, dy1,  dx2, dy2, dx3, zero,
                                 dx4, zero, dx5, dy5, dx6, text(-(num(dy1) + num(dy2) + num(dy5)))};
    std::copy(values, values + 12, v);
  } else {
    double dx = 0, dy = 0;
    for (int i = 0; i < 10; ++i) {
      v[i] = Shift();
      (i % 2 == 0 ? dx : dy) += num(v[i]);
    }
    const TOperand d6 = Shift();
    // The last operand belongs to the axis with the larger total, and the other axis returns to
    // its start. Totals of 100 and 10 with d6 = 20 give a last pair of 20, -10. On a tie d6 is
    // vertical.
    if (std::fabs(dx) > std::fabs(dy)) {
      v[10] = d6;
      v[11] = text(-dy);
    } else {
      v[10] = text(-dx);
      v[11] = d6;
    }
  }
  Begin("t2flex(");
  for (const TOperand& o : v) Arg(o, ',');
  Arg(depth, ')');
  ClearStack();
  EmitOp();
}

void TPDFType1Decoder::Type2EndChar() {
  // Without a width, endchar has 0 operands or the 4 of an accented glyph, so 1 or 5 means that a
  // width is present.
  if (hints_.back().WidthPending && (StackSize() == 1 || StackSize() == 5)) Shift();
  hints_.back().WidthPending = false;
  if (StackSize() >= 4) {
    while (StackSize() >= 5) Shift();
    const TOperand adx = Shift(), ady = Shift(), bchar = Shift(), achar = Shift();
    const std::string base = StandardEncodingGlyph(std::string(bchar.View())),
                      accent = StandardEncodingGlyph(std::string(achar.View()));
    // Each component is a fetch and a top-level run of its own: it costs the glyph's budget more
    // than one operator, so that accents built of accents cannot run it down slowly.
    budget_ -= AccentComponentCost;
    if (!base.empty() && !accent.empty() && budget_ > 0) {
      std::string baseData, accentData;
      // The current Font DICT is put back after both fetches, so the components run with the local
      // subroutines of the accented glyph.
      const int32_t fd = CurrentFD;
      GetCharstring(base, baseData);
      GetCharstring(accent, accentData);
      CurrentFD = fd;
      ExecuteType2Charstring(baseData, false);
      // The offset is written between the two components, so it comes after the base and before
      // the accent it moves.
      Begin("seac(");
      Zero(',');
      Arg(adx, ','), Arg(ady, ')');
      EmitOp();
      ExecuteType2Charstring(accentData, false);
    }
  }
  ClearStack();
  Emit("endchar");
  ended_ = true;
}

// rmoveto (21), hmoveto (22) and vmoveto (4), each taking the width before it when it comes first.
void TPDFType1Decoder::Type2MoveTo(int32_t Op) {
  if (Op == 21) {
    TakeWidth(true);
    // Once the width is settled, an odd operand at the bottom is dropped to leave whole pairs.
    if (StackSize() % 2 == 1) Shift();
    const TOperand dx = Shift(), dy = Shift();
    ClearStack();
    Begin("rmoveto(");
    Arg(dx, ','), Arg(dy, ')');
    EmitOp();
  } else if (Op == 22) {
    TakeWidth(false);
    const TOperand dx = Shift();
    ClearStack();
    Begin("rmoveto(");
    Arg(dx, ','), Zero(')');
    EmitOp();
  } else {
    TakeWidth(false);
    const TOperand dy = Shift();
    ClearStack();
    // The blank before dy is in the text the replay has always read: its number is that text's.
    Begin("rmoveto(");
    Zero(',');
    op_ += ' ';
    Arg(dy, ')');
    // "rmoveto(0," is 10 characters, and the closing bracket makes 11, so this reads the blank and
    // dy. A change to that prefix must change both numbers.
    opNumbers_[1] = CharstringNumberValue(std::string_view(op_).substr(10, op_.size() - 11));
    EmitOp();
  }
}

// rlineto (5), and hlineto (6) and vlineto (7), whose lines turn by turns.
void TPDFType1Decoder::Type2Lines(int32_t Op) {
  if (Op == 5) {
    while (StackSize() != 0) {
      const TOperand dx = Shift(), dy = Shift();
      Begin("rlineto(");
      Arg(dx, ','), Arg(dy, ')');
      EmitOp();
    }
    return;
  }
  bool horizontal = Op == 6;
  // Operands 10 20 30 under hlineto give (10,0), (0,20) and (30,0).
  while (StackSize() != 0) {
    const TOperand d = Shift();
    Begin("rlineto(");
    if (horizontal)
      Arg(d, ','), Zero(')');
    else
      Zero(','), Arg(d, ')');
    EmitOp();
    horizontal = !horizontal;
  }
}

// rrcurveto (8), rcurveline (24) and rlinecurve (25): curves of six operands and lines of two, the
// last one of the other kind.
void TPDFType1Decoder::Type2CurvesAndLines(int32_t Op) {
  if (Op == 8) {
    while (StackSize() >= 6) {
      Begin("rrcurveto(");
      for (int i = 0; i < 6; ++i) Arg(Shift(), i < 5 ? ',' : ')');
      op_ += " rr";
      EmitOp();
    }
  } else if (Op == 24) {
    // Stopping below 8 keeps two operands for the line: 14 give two curves and a line.
    while (StackSize() >= 8) {
      Begin("rrcurveto(");
      for (int i = 0; i < 6; ++i) Arg(Shift(), i < 5 ? ',' : ')');
      EmitOp();
    }
    const TOperand dx = Shift(), dy = Shift();
    ClearStack();
    Begin("rlineto(");
    Arg(dx, ','), Arg(dy, ')');
    op_ += " cl";
    EmitOp();
  } else {
    // Stopping below 8 keeps six operands for the curve: 10 give two lines and a curve.
    while (StackSize() >= 8) {
      const TOperand dx = Shift(), dy = Shift();
      Begin("rlineto(");
      Arg(dx, ','), Arg(dy, ')');
      EmitOp();
    }
    TOperand v[6];
    for (TOperand& o : v) o = Shift();
    ClearStack();
    Begin("rrcurveto(");
    for (int i = 0; i < 6; ++i) Arg(v[i], i < 5 ? ',' : ')');
    op_ += " lc";
    EmitOp();
  }
}

// vvcurveto (26) and hhcurveto (27): an optional first offset across the direction, then groups of four.
void TPDFType1Decoder::Type2AlignedCurves(int32_t Op) {
  const bool vv = Op == 26;
  TOperand first;
  first.Len = 1;
  first.Text[0] = '0';
  if (StackSize() % 2 == 1) first = Shift();
  while (StackSize() >= 4) {
    const TOperand a = Shift(), b = Shift(), c = Shift(), d = Shift();
    Begin("rrcurveto(");
    if (vv) {
      Arg(first, ','), Arg(a, ','), Arg(b, ','), Arg(c, ','), Zero(','), Arg(d, ')');
      op_ += " vv";
    } else {
      Arg(a, ','), Arg(first, ','), Arg(b, ','), Arg(c, ','), Arg(d, ','), Zero(')');
      op_ += " hh";
    }
    EmitOp();
    // The cross offset belongs to the first curve alone, so later ones start straight along the
    // direction.
    first.Len = 1;
    first.Text[0] = '0';
    first.Value = 0;
  }
  ClearStack();
}

// callsubr (10) and callgsubr (29): the biased index into the local or global subroutines.
void TPDFType1Decoder::Type2CallSubr(int32_t Op) {
  // Only the index is popped; operands below it stay for the subroutine to use.
  const TOperand top = Pop();
  const int64_t index = TextToInt64Def(std::string(top.View()), 0);
  const std::vector<std::string>* list = Op == 10 ? LocalSubrs() : &GlobalSubrs;
  const size_t count = list != nullptr ? list->size() : 0;
  // The bias depends on the list's length: with 100 subroutines it is 107, so operand -107 calls
  // entry 0. An index outside the list runs an empty string, which does nothing.
  const int64_t i = index + SubrBias(count);
  // Run in place: the lists do not change while a glyph decodes.
  static const std::string kNone;
  const std::string& subr = i >= 0 && static_cast<uint64_t>(i) < count ? (*list)[static_cast<size_t>(i)] : kNone;
  ExecuteType2Charstring(subr, true);
}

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
    case 4:
    case 21:
    case 22:
      Type2MoveTo(Op);
      break;
    case 5:
    case 6:
    case 7:
      Type2Lines(Op);
      break;
    case 8:
    case 24:
    case 25:
      Type2CurvesAndLines(Op);
      break;
    case 26:
    case 27:
      Type2AlignedCurves(Op);
      break;
    case 30:
      Type2Curves(true, "vh");
      break;
    case 31:
      Type2Curves(false, "hv");
      break;
    case 10:
    case 29:
      Type2CallSubr(Op);
      break;
    case 11:
      // At depth 1 there is no caller to go back to, so the operator is passed over.
      returned_ = depth_ > 1;
      break;
    case 12:
      if (Pos < Data.size()) Type2Escape(static_cast<uint8_t>(Data[Pos++]));
      break;
    case 14:
      Type2EndChar();
      break;
    default:
      Begin("Unknown: ");
      op_ += std::to_string(Op);
      EmitOp();
      break;
  }
}

void TPDFType1Decoder::Type2Escape(int32_t Op) {
  const auto num = [](const TOperand& O) { return O.Value; };
  const auto push = [&](double V) { PushNumber(V); };
  switch (Op) {
    case 9:
      push(std::fabs(num(Pop())));
      break;
    case 10: {
      // The declarators are evaluated in order, so b is the top operand and a the one below it.
      // Subtraction and division depend on this.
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
      // With a 32-bit state the quotient is below 1, and zero is replaced by 1, so the result is
      // above 0 and at most 1.
      const double r = (random_ >> 8) / 16777216.0;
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
      const TOperand s2 = Pop(), s1 = Pop();
      // The chosen operand is pushed whole, so it keeps its original text.
      stack_.push_back(u1 <= u2 ? s1 : s2);
      break;
    }
    case 18:
      Pop();
      break;
    case 28: {
      const TOperand b = Pop(), a = Pop();
      stack_.push_back(b);
      stack_.push_back(a);
      break;
    }
    case 27:
      stack_.push_back(StackSize() == 0 ? TOperand{} : stack_.back());
      break;
    case 29: {
      // The index is compared as a double before it is cast, so a huge value cannot overflow the
      // conversion. 0 or a negative index copies the top.
      const double i = num(Pop());
      const size_t size = StackSize();
      if (i < 0)
        stack_.push_back(size ? stack_.back() : TOperand{});
      else if (i >= double(size))
        stack_.push_back(TOperand{});
      else
        stack_.push_back(stack_[stack_.size() - 1 - static_cast<size_t>(i)]);
      break;
    }
    case 30: {
      const double jv = num(Pop()), nv = num(Pop());
      if (nv >= 1 && nv <= double(StackSize())) {
        const int64_t n = static_cast<int64_t>(nv);
        const int64_t j = static_cast<int64_t>(std::clamp(jv, -4e18, 4e18));
        // A shift by J is a shift by J mod N: a hostile J of 2^31 costs nothing.
        const int64_t k = ((j % n) + n) % n;
        const auto first = stack_.end() - n;
        // The top k operands move below the rest of the group: a b c with J = 1 becomes c a b, and
        // J = -1 gives k = 2 and b c a.
        std::rotate(first, stack_.end() - k, stack_.end());
      }
      break;
    }
    case 20: {
      const double i = num(Pop());
      const TOperand value = Pop();
      // Both operands are popped even when the index is outside 0 to 32 and nothing is stored.
      if (i >= 0 && i <= 32) transient_[static_cast<size_t>(i)] = value;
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
