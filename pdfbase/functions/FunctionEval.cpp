/*
 * Computes the outputs of four kinds of function, bringing inputs into Domain through ClipInput
 * and passing results through ClipOutput, which turns infinities and NaN into 0 before clipping. A
 * sampled function needs SetDomainAndRange, PrepareTable and UnpackSamples in that order, since
 * each uses what the one before it set. A stitching function hands a remapped input to one of its
 * parts, and the calculator walks a list of code entries over an operand stack. These three keep
 * working state in members, so such an object must not be evaluated by two threads at once.
 */
#include "pdfbase/functions/FunctionEval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "pdfbase/CheckedMath.h"

namespace pdfbase {

namespace {

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// NaN reads as the low end so that it never reaches an index or an integer conversion.
double Clip(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

double Interpolate(double x, double xmin, double xmax, double ymin, double ymax) {
  // An interval of no width gives its low end instead of a division by zero.
  if (xmax == xmin) return ymin;
  return ymin + (x - xmin) * (ymax - ymin) / (xmax - xmin);
}

double At(const TPDFDoubleArray& a, size_t i, double Default) { return i < a.size() ? a[i] : Default; }

// Operator names in code order (alphabetical), as the calculator's code entries number them.
constexpr std::string_view kOperatorNames[] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor"};
// Only the length is checked here. The enumerators below must also keep the order of the names,
// because OperatorCode returns a position in this array and the switches compare it with them.
static_assert(std::size(kOperatorNames) == 40);

enum : uint8_t {
  opAbs,
  opAdd,
  opAnd,
  opAtan,
  opBitshift,
  opCeiling,
  opCopy,
  opCos,
  opCvi,
  opCvr,
  opDiv,
  opDup,
  opEq,
  opExch,
  opExp,
  opFalse,
  opFloor,
  opGe,
  opGt,
  opIdiv,
  opIndex,
  opLe,
  opLn,
  opLog,
  opLt,
  opMod,
  opMul,
  opNe,
  opNeg,
  opNot,
  opOr,
  opPop,
  opRoll,
  opRound,
  opSin,
  opSqrt,
  opSub,
  opTrue,
  opTruncate,
  opXor
};

}  // namespace

int32_t RoundToInt32(double v) {
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  // Both ends are tested before the cast, since converting a double outside the integer's range is
  // undefined. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// ====================================================================================== base

void TPDFFunction::SetDomainAndRange(TPDFDoubleArray ADomain, TPDFDoubleArray ARange) {
  Domain = std::move(ADomain);
  Range = std::move(ARange);
  // Halving drops an unpaired last number: five values in Domain make two inputs.
  InputCount = static_cast<int32_t>(std::min<size_t>(Domain.size() / 2, INT32_MAX));
  OutputCount = static_cast<int32_t>(std::min<size_t>(Range.size() / 2, INT32_MAX));
}

double TPDFFunction::ClipInput(double x, int32_t i) const {
  const size_t k = static_cast<size_t>(i) * 2;
  if (k + 1 >= Domain.size()) return Finite(x);
  return Clip(x, Domain[k], Domain[k + 1]);
}

double TPDFFunction::ClipOutput(double y, int32_t j) const {
  // This comes before the clip, so an infinite result counts as 0 and not as the high end: with a
  // Range of 0.5 to 1 it gives 0.5.
  y = Finite(y);
  const size_t k = static_cast<size_t>(j) * 2;
  if (k + 1 >= Range.size()) return y;
  return Clip(y, Range[k], Range[k + 1]);
}

// =================================================================================== sampled

int64_t TPDFType0Function::PrepareTable(const TFunctionLimits& Limits) {
  // Stays false until UnpackSamples has run, so after a refused table Evaluate gives only clipped
  // zeros.
  usable_ = false;
  if (Encode.empty())
    for (int32_t i = 0; i < InputCount && static_cast<size_t>(i) < Size.size(); ++i) {
      Encode.push_back(0);
      Encode.push_back(Size[static_cast<size_t>(i)] - 1);
    }
  if (!Size.empty()) SampleCount = RoundToInt32(Size[0]);
  if (Decode.empty()) Decode = Range;

  const int32_t m = InputCount, n = OutputCount;
  const int32_t b = BitsPerSample;
  const bool bitsKnown = b == 1 || b == 2 || b == 4 || b == 8 || b == 12 || b == 16 || b == 24 || b == 32;
  if (!bitsKnown || m < 1 || m > Limits.MaxInputs || n < 1 || Size.size() < static_cast<size_t>(m)) return 0;

  // Strides over the sample table: outputs vary fastest, then the first input, and so on.
  sizes_.resize(static_cast<size_t>(m));
  strides_.resize(static_cast<size_t>(m));
  // Starting from the output count makes the outputs of one grid point neighbours. With 3 outputs
  // and sizes 4 and 5 the strides are 3 and 12 and the table holds 60 samples.
  int64_t count = n;
  for (size_t i = 0; i < sizes_.size(); ++i) {
    const double s = std::nearbyint(Size[i]);
    // Written as a negated comparison so that a NaN size is refused too, before the conversion to
    // an integer.
    if (!(s >= 1) || s > static_cast<double>(Limits.MaxSamples)) return 0;
    sizes_[i] = static_cast<int64_t>(s);
    strides_[i] = count;
    const std::optional<int64_t> next = CheckedMul<int64_t>(count, sizes_[i]);
    if (!next || *next > Limits.MaxSamples) return 0;
    count = *next;
  }
  tableSamples_ = count;
  // Rounded up to whole bytes: 60 samples of 1 bit take 67 / 8 = 8 bytes.
  return (count * b + 7) / 8;
}

void TPDFType0Function::UnpackSamples(std::string_view Packed) {
  const int32_t b = BitsPerSample;
  // The count is still 0 if no table was ever accepted. Leaving here also keeps a BitsPerSample of
  // 0 from reaching the division below.
  if (tableSamples_ < 1) return;
  const int64_t available = static_cast<int64_t>(Packed.size()) * 8 / b;
  // Only samples whose bits are all present are counted, which keeps the byte reads in the loop
  // inside Packed.
  Samples.resize(static_cast<size_t>(std::min(tableSamples_, available)));
  const uint64_t mask = b == 32 ? 0xFFFFFFFFu : (uint64_t(1) << b) - 1;
  uint64_t acc = 0;
  int32_t accBits = 0;
  size_t byte = 0;
  for (double& sample : Samples) {
    // Samples follow each other with no padding. At 12 bits, the bytes AB CD EF give ABC from the
    // first two, with 4 bits left over, then DEF once the third is in. Older bits stay in acc
    // above the wanted ones, and the mask removes them.
    while (accBits < b) {
      acc = (acc << 8) | static_cast<uint8_t>(Packed[byte++]);
      accBits += 8;
    }
    sample = static_cast<double>((acc >> (accBits - b)) & mask);
    accBits -= b;
  }
  maxSample_ = static_cast<double>(mask);
  SamplesDecoded = true;
  const size_t m = sizes_.size();
  lo_.resize(m);
  frac_.resize(m);
  active_.resize(m);
  usable_ = true;
}

double TPDFType0Function::Sample(int64_t Index) const {
  // Positions past the samples that were present read 0, which is how a short table is completed.
  return Index >= 0 && static_cast<uint64_t>(Index) < Samples.size() ? Samples[static_cast<size_t>(Index)] : 0.0;
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  const int32_t n = OutputCount;
  Outputs.resize(static_cast<size_t>(std::max(n, 0)));
  if (!usable_) {
    for (int32_t j = 0; j < n; ++j) Outputs[static_cast<size_t>(j)] = ClipOutput(0, j);
    return;
  }
  // The cell the inputs fall in: its lower corner, and the inputs that lie between two samples
  // (only those double the corners to visit).
  int64_t base = 0;
  size_t active = 0;
  for (size_t i = 0; i < lo_.size(); ++i) {
    const int32_t ii = static_cast<int32_t>(i);
    const double x = ClipInput(At(Inputs, i, 0.0), ii);
    double e = Interpolate(x, Domain[2 * i], Domain[2 * i + 1], At(Encode, 2 * i, 0),
                           At(Encode, 2 * i + 1, static_cast<double>(sizes_[i] - 1)));
    // Encode may point outside the grid, so e is clipped to it. On the last sample e is whole and
    // its fraction 0, so no neighbour beyond the grid is visited.
    e = Clip(e, 0, static_cast<double>(sizes_[i] - 1));
    const double lo = std::floor(e);
    lo_[i] = static_cast<int64_t>(lo);
    // With 5 samples over a Domain of 0 to 1 and the default Encode, x = 0.3 gives e = 1.2: lower
    // sample 1, fraction 0.2, so samples 1 and 2 weigh 0.8 and 0.2.
    frac_[i] = e - lo;
    base += lo_[i] * strides_[i];
    if (frac_[i] > 0) active_[active++] = ii;
  }
  // An active input has at least two samples, because a size of 1 clips e to 0. The corners are
  // therefore never more than the grid points, which PrepareTable holds to MaxSamples.
  const uint32_t corners = uint32_t(1) << active;
  for (int32_t j = 0; j < n; ++j) {
    double v = 0;
    for (uint32_t c = 0; c < corners; ++c) {
      double w = 1;
      int64_t index = base + j;
      for (size_t k = 0; k < active; ++k) {
        const size_t i = static_cast<size_t>(active_[k]);
        // Bit k of c chooses the upper or lower neighbour along the k-th active input, so c runs
        // through every corner of the cell once and the weights add up to 1.
        if (c & (uint32_t(1) << k)) {
          w *= frac_[i];
          index += strides_[i];
        } else {
          w *= 1 - frac_[i];
        }
      }
      v += w * Sample(index);
    }
    const size_t d = 2 * static_cast<size_t>(j);
    // Decode maps the raw sample scale to output values: for 8 bits and a Decode of 0 to 1, v = 51
    // gives 51 / 255 = 0.2.
    Outputs[static_cast<size_t>(j)] =
        ClipOutput(Interpolate(v, 0, maxSample_, At(Decode, d, 0), At(Decode, d + 1, 1)), j);
  }
}

// =============================================================================== exponential

void TPDFType2Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  const double x = ClipInput(At(Inputs, 0, 0.0), 0);
  // The power can be infinite, as for 0 with N = -1; ClipOutput then takes the result as 0. An
  // ordinary case: C0 = 0.2, C1 = 1, N = 2 and x = 0.5 give 0.2 + 0.25 * 0.8 = 0.4.
  const double xn = std::pow(x, N);
  Outputs.resize(static_cast<size_t>(std::max(OutputCount, 0)));
  for (size_t j = 0; j < Outputs.size(); ++j) {
    const double c0 = At(C0, j, 0), c1 = At(C1, j, 0);
    Outputs[j] = ClipOutput(c0 + xn * (c1 - c0), static_cast<int32_t>(j));
  }
}

// ================================================================================= stitching

void TPDFType3Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  const double x = ClipInput(At(Inputs, 0, 0.0), 0);
  TPDFFunction* part = nullptr;
  for (size_t i = 0; i < Bounds.size(); ++i) {
    // Without a Domain the first interval starts at x itself, so its lower test holds.
    const double lower = i == 0 ? At(Domain, 0, x) : Bounds[i - 1];
    if (!(lower <= x && x <= Bounds[i])) continue;
    if (i < Functions.size()) part = Functions[i].get();
    // Each part has its own Encode pair. With Domain 0 to 1, Bounds 0.5 and 1, and Encode 0 1 1 0,
    // x = 0.75 lies halfway through the second part and becomes 0.5.
    input_[0] = Interpolate(x, lower, Bounds[i], At(Encode, 2 * i, 0), At(Encode, 2 * i + 1, 1));
    break;
  }
  if (part != nullptr) part->Evaluate(input_, Outputs);
  // Outputs doubles as the part's result buffer. Only the values the part gave are kept, so
  // without a part, or past its last output, old contents are replaced by 0.
  const size_t given = part != nullptr ? std::min(Outputs.size(), static_cast<size_t>(part->OutputCount)) : 0;
  Outputs.resize(static_cast<size_t>(std::max(OutputCount, 0)));
  for (size_t j = 0; j < Outputs.size(); ++j)
    Outputs[j] = ClipOutput(j < given ? Outputs[j] : 0.0, static_cast<int32_t>(j));
}

// ================================================================================ calculator

int32_t TPDFType4Function::OperatorCode(std::string_view Name) {
  // The binary search depends on the names being sorted. The names "if" and "ifelse" are not among
  // them and give -1.
  const auto found = std::lower_bound(std::begin(kOperatorNames), std::end(kOperatorNames), Name);
  if (found == std::end(kOperatorNames) || *found != Name) return -1;
  return static_cast<int32_t>(found - std::begin(kOperatorNames));
}

void TPDFType4Function::Push(double v) {
  // A full stack ends the program and drops the new value, leaving the hundred already there as
  // the result.
  if (depth_ >= kStackLimit) {
    stopped_ = true;
    return;
  }
  stack_[static_cast<size_t>(depth_++)] = Finite(v);
}

// An empty stack reads as 0 and does not stop the program.
double TPDFType4Function::Pop() { return depth_ > 0 ? stack_[static_cast<size_t>(--depth_)] : 0.0; }

// Runs entries from Index to the end of the block. Conditional blocks run by recursion, and
// stopped_ ends every level, since each loop tests it before its next entry.
void TPDFType4Function::Execute(size_t Index) {
  size_t k = Index;
  while (k < Code.size() && !stopped_) {
    const TCodeEntry& e = Code[k];
    if (e.Kind == kNumber) {
      Push(e.Value);
      ++k;
      continue;
    }
    if (e.Kind != kOperator) return;  // a jump target reached in sequence
    if (e.Op == opIf || e.Op == opIfElse) {
      const bool yes = std::nearbyint(Pop()) == 1.0;
      if (yes)
        Execute(k + 3);
      else if (e.Op == opIfElse)
        Execute(static_cast<size_t>(Code[k + 1].Target));
      k = static_cast<size_t>(Code[k + 2].Target);
      continue;
    }
    if (e.Op > opXor) return;  // the end of a block
    RunOperator(e.Op);
    ++k;
  }
}

// Arithmetic and comparison of the two values on top.
void TPDFType4Function::RunBinary(uint8_t Op) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  // Declarators are initialised from left to right, so b takes the top value and a the one
  // beneath: 7 2 sub gives 5.
  const double b = Pop(), a = Pop();
  double r = 0;
  switch (Op) {
    case opAdd:
      r = a + b;
      break;
    case opSub:
      r = a - b;
      break;
    case opMul:
      r = a * b;
      break;
    case opDiv:
      // Division by zero needs no test here: Push stores the infinite or NaN result as 0.
      r = a / b;
      break;
    case opExp:
      r = std::pow(a, b);
      break;
    case opEq:
      r = a == b;
      break;
    case opNe:
      r = a != b;
      break;
    case opGt:
      r = a > b;
      break;
    case opGe:
      r = a >= b;
      break;
    case opLt:
      r = a < b;
      break;
    case opLe:
      r = a <= b;
      break;
    // RunOperator sends just opAtan here without a case of its own, so an operator added to this
    // group needs one. The angle is in degrees from 0 up to 360: a = -1 and b = 0 give -90, then
    // 270.
    default: {
      r = std::atan2(a, b) / kRadians;
      if (r < 0) r += 360;
      break;
    }
  }
  Push(r);
}

// Integer division and bitwise operators, on values rounded to integers.
void TPDFType4Function::RunInteger(uint8_t Op) {
  switch (Op) {
    case opIdiv:
    case opMod: {
      // The operands are held in 64 bits because -2147483648 / -1 overflows 32. Results go towards
      // zero: -7 and 2 give -3 for idiv and -1 for mod.
      const int64_t b = RoundToInt32(Pop()), a = RoundToInt32(Pop());
      // PostScript raises here; the program ends and the stack is what it gives.
      if (b == 0) {
        stopped_ = true;
        return;
      }
      Push(static_cast<double>(Op == opIdiv ? a / b : a % b));
      return;
    }
    case opAnd:
    case opOr:
    case opXor:
    case opBitshift: {
      const int32_t b = RoundToInt32(Pop()), a = RoundToInt32(Pop());
      const uint32_t ua = static_cast<uint32_t>(a);
      uint32_t r;
      if (Op == opAnd)
        r = ua & static_cast<uint32_t>(b);
      else if (Op == opOr)
        r = ua | static_cast<uint32_t>(b);
      else if (Op == opXor)
        r = ua ^ static_cast<uint32_t>(b);
      else if (b > 0)
        r = ua << (b % 32);
      else
        r = ua >> static_cast<uint32_t>(-static_cast<int64_t>(b) % 32);
      // Going back through a signed integer keeps negative results: -1 and -1 under opAnd give -1,
      // not 4294967295.
      Push(static_cast<double>(static_cast<int32_t>(r)));
      return;
    }
    case opNot:
      Push(static_cast<double>(~RoundToInt32(Pop())));
      return;
    default:
      return;
  }
}

// Functions of the value on top, and the boolean constants.
void TPDFType4Function::RunUnary(uint8_t Op) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  switch (Op) {
    case opNeg:
      Push(-Pop());
      return;
    case opAbs:
      Push(std::fabs(Pop()));
      return;
    case opCeiling:
      Push(std::ceil(Pop()));
      return;
    case opFloor:
      Push(std::floor(Pop()));
      return;
    case opRound:
      Push(std::nearbyint(Pop()));
      return;
    case opTruncate:
    case opCvi:
      Push(std::trunc(Pop()));
      return;
    case opCvr:
      Push(Pop());
      return;
    case opSqrt:
      Push(std::sqrt(Pop()));
      return;
    case opSin:
      Push(std::sin(Pop() * kRadians));
      return;
    case opCos:
      Push(std::cos(Pop() * kRadians));
      return;
    case opLn:
      Push(std::log(Pop()));
      return;
    case opLog:
      Push(std::log10(Pop()));
      return;
    case opTrue:
      Push(1.0);
      return;
    case opFalse:
      Push(0.0);
      return;
    default:
      return;
  }
}

// The stack operators.
void TPDFType4Function::RunStack(uint8_t Op) {
  switch (Op) {
    case opPop:
      Pop();
      return;
    case opExch: {
      const double b = Pop(), a = Pop();
      Push(b);
      Push(a);
      return;
    }
    // The stack operators address values by counts the program computes: a count outside the
    // stack is an error that ends the program, as PostScript's would.
    case opDup:
      if (depth_ == 0) {
        stopped_ = true;
        return;
      }
      Push(stack_[static_cast<size_t>(depth_ - 1)]);
      return;
    case opCopy: {
      const int32_t k = RoundToInt32(Pop());
      // The count itself is already off the stack here, so depth_ covers just the values that can
      // be copied.
      if (k < 0 || k > depth_ || depth_ + k > kStackLimit) {
        stopped_ = true;
        return;
      }
      // Writes above the top directly, which is why the limit was tested first: 5 6 7 2 copy
      // leaves 5 6 7 6 7.
      std::copy_n(stack_.begin() + (depth_ - k), k, stack_.begin() + depth_);
      depth_ += k;
      return;
    }
    case opIndex: {
      const int32_t k = RoundToInt32(Pop());
      if (k < 0 || k >= depth_) {
        stopped_ = true;
        return;
      }
      Push(stack_[static_cast<size_t>(depth_ - 1 - k)]);
      return;
    }
    case opRoll: {
      const int32_t j = RoundToInt32(Pop()), k = RoundToInt32(Pop());
      if (k < 0 || k > depth_) {
        stopped_ = true;
        return;
      }
      // Nothing moves, and the remainder below would divide by zero.
      if (k == 0) return;
      // Brings any j into 0 to k - 1, negative ones included: k = 3 and j = -1 give 2. A shift of
      // 1 turns a b c into c a b.
      const int32_t shift = static_cast<int32_t>(((static_cast<int64_t>(j) % k) + k) % k);
      const auto last = stack_.begin() + depth_;
      std::rotate(last - k, last - shift, last);
      return;
    }
    default:
      return;
  }
}

void TPDFType4Function::RunOperator(uint8_t Op) {
  // The group of operators each code belongs to: running one takes a single look-up before its
  // group's switch.
  using TRunGroup = void (TPDFType4Function::*)(uint8_t);
  static constexpr std::array<TRunGroup, std::size(kOperatorNames)> kGroups = [] {
    std::array<TRunGroup, std::size(kOperatorNames)> Groups{};
    // RunUnary is the starting entry for every code, so an operator left out of the lists below
    // lands there and does nothing unless that switch has a case for it.
    for (TRunGroup& G : Groups) G = &TPDFType4Function::RunUnary;
    for (uint8_t Op : {opAdd, opSub, opMul, opDiv, opExp, opEq, opNe, opGt, opGe, opLt, opLe, opAtan})
      Groups[Op] = &TPDFType4Function::RunBinary;
    for (uint8_t Op : {opIdiv, opMod, opAnd, opOr, opXor, opBitshift, opNot})
      Groups[Op] = &TPDFType4Function::RunInteger;
    for (uint8_t Op : {opPop, opExch, opDup, opCopy, opIndex, opRoll}) Groups[Op] = &TPDFType4Function::RunStack;
    return Groups;
  }();
  if (Op < kGroups.size()) (this->*kGroups[Op])(Op);
}

void TPDFType4Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  depth_ = 0;
  stopped_ = false;
  for (int32_t i = 0; i < InputCount && !stopped_; ++i) Push(ClipInput(At(Inputs, static_cast<size_t>(i), 0.0), i));
  if (!stopped_) Execute(0);
  Outputs.resize(static_cast<size_t>(std::max(OutputCount, 0)));
  // The last output is on top of the stack, so they are filled from the back. A stack of 1 2 3
  // with two outputs gives 2 and 3; with four, the first reads 0.
  for (size_t j = Outputs.size(); j-- > 0;) Outputs[j] = ClipOutput(Pop(), static_cast<int32_t>(j));
}

}  // namespace pdfbase
