#include "engine/render/paint/Functions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/core/CharClasses.h"
#include "engine/core/CheckedMath.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"

namespace engine {

// What one top-level CreatePDFFunction has built so far: a stitching function reads its parts
// through it, so that a part leading back to a function being read, a chain deeper than the limit
// or a fan-out past the part budget stops instead of recursing or multiplying without end.
struct TFunctionBuild {
  int32_t Depth = 0;
  int32_t Parts = 0;
  std::vector<TPDFObject*> Path;
};

namespace {

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// NaN reads as the low end so that it never reaches an index or an integer conversion.
double Clip(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

double Interpolate(double x, double xmin, double xmax, double ymin, double ymax) {
  if (xmax == xmin) return ymin;
  return ymin + (x - xmin) * (ymax - ymin) / (xmax - xmin);
}

// Rounded half to even, saturating at the ends of 32 bits.
int32_t ToInt(double v) {
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

double At(const TPDFDoubleArray& a, size_t i, double Default) { return i < a.size() ? a[i] : Default; }

bool SameObject(const TPDFObject* a, const TPDFObject* b) {
  if (a == b) return true;
  // Indirect objects may be parsed again at each look-up: their number tells them apart.
  return a->HasObjectID && b->HasObjectID && a->Owner == b->Owner && a->ObjectNumber == b->ObjectNumber &&
         a->Generation == b->Generation;
}

// Operator names in code order (alphabetical), as the calculator's code entries number them.
constexpr std::string_view kOperatorNames[] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor"};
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

// Blocks inside blocks of a calculator program; far beyond what any real program nests.
constexpr int32_t kMaxBlockNesting = 100;

std::unique_ptr<TPDFFunction> CreateAt(TPDFObject* Obj, const TPDFRefResolver& OnResolve, TFunctionBuild& Build);

}  // namespace

// ====================================================================================== base

TPDFFunction::TPDFFunction(TPDFObject* Obj, const TPDFRefResolver& AOnResolve) : OnResolve(AOnResolve) {
  if (Obj != nullptr && Obj->IsStream()) {
    streamSource_ = Obj->AsStream();
    Dict = streamSource_->Dict;
  } else if (Obj != nullptr && Obj->IsDictionary())
    Dict = Obj->AsDictionary();
  if (Dict == nullptr) return;
  Domain = NumberArray("Domain");
  Range = NumberArray("Range");
  InputCount = static_cast<int32_t>(std::min<size_t>(Domain.size() / 2, INT32_MAX));
  OutputCount = static_cast<int32_t>(std::min<size_t>(Range.size() / 2, INT32_MAX));
}

TPDFObject* TPDFFunction::Resolve(TPDFObject* Obj) const {
  if (Obj == nullptr || !Obj->IsIndRef()) return Obj;
  return OnResolve ? OnResolve(Obj->AsIndRef()) : Obj->AsIndRef()->Resolve();
}

TPDFObject* TPDFFunction::Key(const char* Name) const {
  return Dict != nullptr ? Resolve(Dict->GetValue(Name)) : nullptr;
}

TPDFDoubleArray TPDFFunction::NumberArray(const char* Name) const {
  TPDFDoubleArray out;
  TPDFObject* value = Key(Name);
  if (value == nullptr || !value->IsArray()) return out;
  TPDFArray* arr = value->AsArray();
  out.reserve(static_cast<size_t>(std::max(arr->GetCount(), 0)));
  for (int32_t i = 0; i < arr->GetCount(); ++i) {
    TPDFObject* item = arr->GetItem(i);
    out.push_back(item != nullptr && item->IsNumeric() ? Finite(item->AsNumeric()->Value) : 0.0);
  }
  return out;
}

double TPDFFunction::Number(const char* Name, double Default) const {
  TPDFObject* value = Key(Name);
  return value != nullptr && value->IsNumeric() ? Finite(value->AsNumeric()->Value) : Default;
}

void TPDFFunction::ReadData(int64_t Limit) {
  Data.clear();
  if (Dict == nullptr || streamSource_ == nullptr) return;
  streamSource_->DecodeWith(Data, OnResolve, Limit);
}

double TPDFFunction::ClipInput(double x, int32_t i) const {
  const size_t k = static_cast<size_t>(i) * 2;
  if (k + 1 >= Domain.size()) return Finite(x);
  return Clip(x, Domain[k], Domain[k + 1]);
}

double TPDFFunction::ClipOutput(double y, int32_t j) const {
  y = Finite(y);
  const size_t k = static_cast<size_t>(j) * 2;
  if (k + 1 >= Range.size()) return y;
  return Clip(y, Range[k], Range[k + 1]);
}

// =================================================================================== sampled

TPDFType0Function::TPDFType0Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve)
    : TPDFFunction(Obj, AOnResolve) {
  if (Dict == nullptr) return;
  const TEngineLimits& limits = EngineLimits();
  Size = NumberArray("Size");
  BitsPerSample = ToInt(Number("BitsPerSample", 0));
  Encode = NumberArray("Encode");
  Decode = NumberArray("Decode");
  if (Encode.empty())
    for (int32_t i = 0; i < InputCount && static_cast<size_t>(i) < Size.size(); ++i) {
      Encode.push_back(0);
      Encode.push_back(Size[static_cast<size_t>(i)] - 1);
    }
  if (!Size.empty()) SampleCount = ToInt(Size[0]);
  if (Decode.empty()) Decode = Range;

  const int32_t m = InputCount, n = OutputCount;
  const int32_t b = BitsPerSample;
  const bool bitsKnown = b == 1 || b == 2 || b == 4 || b == 8 || b == 12 || b == 16 || b == 24 || b == 32;
  if (!bitsKnown || m < 1 || m > limits.MaxFunctionInputs || n < 1 || Size.size() < static_cast<size_t>(m)) return;

  // Strides over the sample table: outputs vary fastest, then the first input, and so on.
  sizes_.resize(static_cast<size_t>(m));
  strides_.resize(static_cast<size_t>(m));
  int64_t count = n;
  for (size_t i = 0; i < sizes_.size(); ++i) {
    const double s = std::nearbyint(Size[i]);
    if (!(s >= 1) || s > static_cast<double>(limits.MaxFunctionSamples)) return;
    sizes_[i] = static_cast<int64_t>(s);
    strides_[i] = count;
    const std::optional<int64_t> next = CheckedMul<int64_t>(count, sizes_[i]);
    if (!next || *next > limits.MaxFunctionSamples) return;
    count = *next;
  }

  // Only the table's samples are decoded; a stream that ends early leaves the rest at 0.
  const int64_t bytesNeeded = (count * b + 7) / 8;
  ReadData(std::min(bytesNeeded, limits.MaxDecodedStreamSize));
  const int64_t available = static_cast<int64_t>(Data.size()) * 8 / b;
  Samples.resize(static_cast<size_t>(std::min(count, available)));
  const uint64_t mask = b == 32 ? 0xFFFFFFFFu : (uint64_t(1) << b) - 1;
  uint64_t acc = 0;
  int32_t accBits = 0;
  size_t byte = 0;
  for (double& sample : Samples) {
    while (accBits < b) {
      acc = (acc << 8) | static_cast<uint8_t>(Data[byte++]);
      accBits += 8;
    }
    sample = static_cast<double>((acc >> (accBits - b)) & mask);
    accBits -= b;
  }
  // The samples stand for the bytes from here on.
  std::string().swap(Data);
  maxSample_ = static_cast<double>(mask);
  SamplesDecoded = true;
  lo_.resize(static_cast<size_t>(m));
  frac_.resize(static_cast<size_t>(m));
  active_.resize(static_cast<size_t>(m));
  usable_ = true;
}

double TPDFType0Function::Sample(int64_t Index) const {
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
    e = Clip(e, 0, static_cast<double>(sizes_[i] - 1));
    const double lo = std::floor(e);
    lo_[i] = static_cast<int64_t>(lo);
    frac_[i] = e - lo;
    base += lo_[i] * strides_[i];
    if (frac_[i] > 0) active_[active++] = ii;
  }
  const uint32_t corners = uint32_t(1) << active;
  for (int32_t j = 0; j < n; ++j) {
    double v = 0;
    for (uint32_t c = 0; c < corners; ++c) {
      double w = 1;
      int64_t index = base + j;
      for (size_t k = 0; k < active; ++k) {
        const size_t i = static_cast<size_t>(active_[k]);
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
    Outputs[static_cast<size_t>(j)] =
        ClipOutput(Interpolate(v, 0, maxSample_, At(Decode, d, 0), At(Decode, d + 1, 1)), j);
  }
}

// =============================================================================== exponential

TPDFType2Function::TPDFType2Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve)
    : TPDFFunction(Obj, AOnResolve) {
  if (Dict == nullptr) return;
  TPDFObject* c0 = Key("C0");
  TPDFObject* c1 = Key("C1");
  C0 = c0 != nullptr && c0->IsArray() ? NumberArray("C0") : TPDFDoubleArray{0.0};
  C1 = c1 != nullptr && c1->IsArray() ? NumberArray("C1") : TPDFDoubleArray{1.0};
  N = Number("N", 1.0);
  if (OutputCount == 0) OutputCount = static_cast<int32_t>(std::min<size_t>(C0.size(), INT32_MAX));
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  const double x = ClipInput(At(Inputs, 0, 0.0), 0);
  const double xn = std::pow(x, N);
  Outputs.resize(static_cast<size_t>(std::max(OutputCount, 0)));
  for (size_t j = 0; j < Outputs.size(); ++j) {
    const double c0 = At(C0, j, 0), c1 = At(C1, j, 0);
    Outputs[j] = ClipOutput(c0 + xn * (c1 - c0), static_cast<int32_t>(j));
  }
}

// ================================================================================= stitching

TPDFType3Function::TPDFType3Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve, TFunctionBuild& Build)
    : TPDFFunction(Obj, AOnResolve) {
  if (Dict == nullptr) return;
  Bounds = NumberArray("Bounds");
  Bounds.push_back(At(Domain, 1, 0));
  Encode = NumberArray("Encode");
  if (Encode.empty()) Encode = {0.0, 1.0};
  TPDFObject* list = Key("Functions");
  if (list != nullptr && list->IsArray()) {
    TPDFArray* arr = list->AsArray();
    Functions.reserve(static_cast<size_t>(std::max(arr->GetCount(), 0)));
    for (int32_t i = 0; i < arr->GetCount(); ++i)
      Functions.push_back(CreateAt(Resolve(arr->GetItem(i)), OnResolve, Build));
  }
  int64_t samples = 2;
  for (const auto& f : Functions)
    if (f) samples = std::min<int64_t>(samples + f->SampleCount, INT32_MAX);
  SampleCount = static_cast<int32_t>(samples);
  // Without a Range the parts say how many outputs there are.
  if (OutputCount == 0)
    for (const auto& f : Functions)
      if (f) {
        OutputCount = f->OutputCount;
        break;
      }
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  const double x = ClipInput(At(Inputs, 0, 0.0), 0);
  TPDFFunction* part = nullptr;
  for (size_t i = 0; i < Bounds.size(); ++i) {
    const double lower = i == 0 ? At(Domain, 0, x) : Bounds[i - 1];
    if (!(lower <= x && x <= Bounds[i])) continue;
    if (i < Functions.size()) part = Functions[i].get();
    input_[0] = Interpolate(x, lower, Bounds[i], At(Encode, 2 * i, 0), At(Encode, 2 * i + 1, 1));
    break;
  }
  if (part != nullptr) part->Evaluate(input_, Outputs);
  const size_t given = part != nullptr ? std::min(Outputs.size(), static_cast<size_t>(part->OutputCount)) : 0;
  Outputs.resize(static_cast<size_t>(std::max(OutputCount, 0)));
  for (size_t j = 0; j < Outputs.size(); ++j)
    Outputs[j] = ClipOutput(j < given ? Outputs[j] : 0.0, static_cast<int32_t>(j));
}

// ================================================================================ calculator

TPDFType4Function::TPDFType4Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve)
    : TPDFFunction(Obj, AOnResolve) {
  if (Dict == nullptr) return;
  // A program past the limit is not run at all: a cut one would compute something else.
  const int64_t limit = EngineLimits().MaxCalculatorProgram;
  ReadData(limit + 1);
  if (static_cast<int64_t>(Data.size()) > limit) std::string().swap(Data);
  pos_ = 0;
  while (pos_ < Data.size() && IsPDFWhite(Data[pos_])) ++pos_;
  if (pos_ < Data.size() && Data[pos_] == '{') ++pos_;
  const size_t close = Data.rfind('}');
  end_ = close != std::string::npos && close >= pos_ ? close : Data.size();
  Parse(0);
}

std::string_view TPDFType4Function::NextToken() {
  while (pos_ < end_ && IsPDFWhite(Data[pos_])) ++pos_;
  if (pos_ >= end_) return {};
  const size_t start = pos_;
  if (Data[pos_] == '{' || Data[pos_] == '}') {
    ++pos_;
  } else {
    while (pos_ < end_ && !IsPDFWhite(Data[pos_]) && Data[pos_] != '{' && Data[pos_] != '}') ++pos_;
  }
  return std::string_view(Data).substr(start, pos_ - start);
}

bool TPDFType4Function::Parse(int32_t Nesting) {
  for (;;) {
    std::string_view token = NextToken();
    if (token.empty()) return true;
    if (token == "}") {
      Code.push_back(TCodeEntry{});
      return true;
    }
    if (token == "{") {
      if (Nesting >= kMaxBlockNesting) return false;
      // The three entries stay returns until the block is complete, so that a program cut short
      // stops where its last complete part ended.
      const size_t p = Code.size();
      Code.resize(p + 3);
      if (!Parse(Nesting + 1)) return false;
      token = NextToken();
      int32_t elseStart = -1;
      if (token == "{") {
        elseStart = static_cast<int32_t>(Code.size());
        if (!Parse(Nesting + 1)) return false;
        token = NextToken();
      }
      TCodeEntry jump{kJump, 0, 0, static_cast<int32_t>(Code.size())};
      if (token == "if" && elseStart < 0) {
        Code[p].Op = opIf;
        Code[p + 1] = jump;
      } else if (token == "ifelse" && elseStart >= 0) {
        Code[p].Op = opIfElse;
        Code[p + 1] = TCodeEntry{kJump, 0, 0, elseStart};
      } else {
        return false;
      }
      Code[p + 2] = jump;
      continue;
    }
    if (token[0] < 'a' || token[0] > 'z') {
      Code.push_back(TCodeEntry{kNumber, Finite(StrToDecimal(std::string(token))), 0, 0});
      continue;
    }
    const auto found = std::lower_bound(std::begin(kOperatorNames), std::end(kOperatorNames), token);
    if (found == std::end(kOperatorNames) || *found != token) return false;
    Code.push_back(TCodeEntry{kOperator, 0, static_cast<uint8_t>(found - std::begin(kOperatorNames)), 0});
  }
}

void TPDFType4Function::Push(double v) {
  if (depth_ >= kStackLimit) {
    stopped_ = true;
    return;
  }
  stack_[static_cast<size_t>(depth_++)] = Finite(v);
}

double TPDFType4Function::Pop() { return depth_ > 0 ? stack_[static_cast<size_t>(--depth_)] : 0.0; }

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

void TPDFType4Function::RunOperator(uint8_t Op) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  switch (Op) {
    case opAdd:
    case opSub:
    case opMul:
    case opDiv:
    case opExp:
    case opEq:
    case opNe:
    case opGt:
    case opGe:
    case opLt:
    case opLe:
    case opAtan: {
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
        default: {
          r = std::atan2(a, b) / kRadians;
          if (r < 0) r += 360;
          break;
        }
      }
      Push(r);
      return;
    }
    case opIdiv:
    case opMod: {
      const int64_t b = ToInt(Pop()), a = ToInt(Pop());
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
      const int32_t b = ToInt(Pop()), a = ToInt(Pop());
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
      Push(static_cast<double>(static_cast<int32_t>(r)));
      return;
    }
    case opNot:
      Push(static_cast<double>(~ToInt(Pop())));
      return;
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
      const int32_t k = ToInt(Pop());
      if (k < 0 || k > depth_ || depth_ + k > kStackLimit) {
        stopped_ = true;
        return;
      }
      std::copy_n(stack_.begin() + (depth_ - k), k, stack_.begin() + depth_);
      depth_ += k;
      return;
    }
    case opIndex: {
      const int32_t k = ToInt(Pop());
      if (k < 0 || k >= depth_) {
        stopped_ = true;
        return;
      }
      Push(stack_[static_cast<size_t>(depth_ - 1 - k)]);
      return;
    }
    case opRoll: {
      const int32_t j = ToInt(Pop()), k = ToInt(Pop());
      if (k < 0 || k > depth_) {
        stopped_ = true;
        return;
      }
      if (k == 0) return;
      const int32_t shift = static_cast<int32_t>(((static_cast<int64_t>(j) % k) + k) % k);
      const auto last = stack_.begin() + depth_;
      std::rotate(last - k, last - shift, last);
      return;
    }
    default:
      return;
  }
}

void TPDFType4Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  depth_ = 0;
  stopped_ = false;
  for (int32_t i = 0; i < InputCount && !stopped_; ++i) Push(ClipInput(At(Inputs, static_cast<size_t>(i), 0.0), i));
  if (!stopped_) Execute(0);
  Outputs.resize(static_cast<size_t>(std::max(OutputCount, 0)));
  for (size_t j = Outputs.size(); j-- > 0;) Outputs[j] = ClipOutput(Pop(), static_cast<int32_t>(j));
}

// =================================================================================== factory

namespace {

std::unique_ptr<TPDFFunction> CreateAt(TPDFObject* Obj, const TPDFRefResolver& OnResolve, TFunctionBuild& Build) {
  if (Obj == nullptr || !(Obj->IsDictionary() || Obj->IsStream())) return nullptr;
  const TEngineLimits& limits = EngineLimits();
  if (Build.Depth >= limits.MaxFunctionDepth || Build.Parts >= limits.MaxFunctionParts) return nullptr;
  for (TPDFObject* open : Build.Path)
    if (SameObject(open, Obj)) return nullptr;
  TPDFDictionary* dict = Obj->IsStream() ? Obj->AsStream()->Dict.get() : Obj->AsDictionary();
  TPDFObject* type = dict->GetValue("FunctionType");
  if (type != nullptr && type->IsIndRef()) type = OnResolve ? OnResolve(type->AsIndRef()) : type->AsIndRef()->Resolve();
  if (type == nullptr || !type->IsNumeric()) return nullptr;
  const int32_t kind = ToInt(type->AsNumeric()->Value);
  ++Build.Parts;
  switch (kind) {
    case 0: {
      auto f = std::make_unique<TPDFType0Function>(Obj, OnResolve);
      if (!f->Usable()) return nullptr;
      return f;
    }
    case 2:
      return std::make_unique<TPDFType2Function>(Obj, OnResolve);
    case 3: {
      Build.Path.push_back(Obj);
      ++Build.Depth;
      auto f = std::make_unique<TPDFType3Function>(Obj, OnResolve, Build);
      --Build.Depth;
      Build.Path.pop_back();
      return f;
    }
    case 4:
      return std::make_unique<TPDFType4Function>(Obj, OnResolve);
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFRefResolver& OnResolve) {
  TFunctionBuild build;
  return CreateAt(Obj, OnResolve, build);
}

}  // namespace engine
