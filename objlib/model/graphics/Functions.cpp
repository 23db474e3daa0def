/*
 * Reads PDF functions of types 0, 2 and 3 and the Identity name, and evaluates them through
 * pdfbase. Parse checks the budget and dispatches on FunctionType; the Read methods call Init
 * first because they rely on the M, N, Domain and Range it sets. ReadStitching calls Parse for its
 * parts with the same budget, so a whole tree shares one count of parts and samples. Transform
 * then runs the stored evaluator, or copies its input when there is none.
 */
#include "objlib/model/graphics/Functions.h"

#include <algorithm>
#include <cmath>

#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/document/Element.h"
#include "pdfbase/CheckedMath.h"

namespace objlib {

namespace {

// Numbers of an array; false when it is no array or holds something else.
bool Numbers(TvnPDBaseObject* Obj, std::vector<double>& Out) {
  // On false, Out may hold its old content or the numbers read so far, so callers give up or
  // assign it afresh.
  TvnPDArray* A = AsArray(Obj);
  if (A == nullptr) return false;
  Out.clear();
  for (int32_t I = 0; I < A->GetCount(); ++I) {
    TvnPDBaseObject* E = A->Get(I);
    if (E == nullptr || !E->IsNumber()) return false;
    Out.push_back(NumberOr(E, 0));
  }
  return true;
}

// A shared evaluator as a part of a stitching function.
class TSharedPart final : public pdfbase::TPDFFunction {
 public:
  // A null AInner stands for an Identity part, which has no evaluator. The shared pointer keeps
  // the evaluator alive after ReadStitching drops the part it came from.
  explicit TSharedPart(std::shared_ptr<pdfbase::TPDFFunction> AInner, int32_t Inputs, int32_t Outputs)
      : inner_(std::move(AInner)) {
    InputCount = Inputs;
    OutputCount = Outputs;
  }
  void Evaluate(const pdfbase::TPDFDoubleArray& Inputs, pdfbase::TPDFDoubleArray& Outputs) override {
    if (inner_) {
      inner_->Evaluate(Inputs, Outputs);
      return;
    }
    Outputs.assign(static_cast<size_t>(OutputCount), 0.0);  // the identity
    for (size_t I = 0; I < Outputs.size() && I < Inputs.size(); ++I) Outputs[I] = Inputs[I];
  }

 private:
  std::shared_ptr<pdfbase::TPDFFunction> inner_;
};

}  // namespace

std::unique_ptr<TvnPDFunction> TvnPDFunction::Parse(TvnPDBaseObject* Obj) {
  TvnFunctionBudget Budget;
  return Parse(Obj, Budget);
}

std::unique_ptr<TvnPDFunction> TvnPDFunction::Parse(TvnPDBaseObject* Obj, TvnFunctionBudget& Budget) {
  if (Obj == nullptr) return nullptr;
  const TObjlibLimits& L = ObjlibLimits();
  // Counted before the object is looked at, so malformed parts use up the budget too, and a wide
  // tree is bounded as well as a deep one.
  if (++Budget.Parts > L.MaxFunctionParts || static_cast<int32_t>(Budget.Path.size()) >= L.MaxNestingDepth)
    return nullptr;
  // Path holds the functions now being read: a stitching function listed among its own Functions
  // stops here.
  if (std::find(Budget.Path.begin(), Budget.Path.end(), Obj) != Budget.Path.end()) return nullptr;
  auto F = std::make_unique<TvnPDFunction>();
  if (Obj->IsNameOf("Identity")) {
    F->type_ = ftIdentity;
    // Identity takes the full width and leaves eval_ null, which Transform reads as a plain copy.
    F->M = F->N = kMaxFunctionValues;
    for (auto& D : F->Domain) D[0] = 0, D[1] = 1;
    F->ok_ = true;
    return F;
  }
  TvnPDDictionary* Dict = Obj->IsStream() ? static_cast<TvnPDStream*>(Obj)->GetDict() : AsDict(Obj);
  if (Dict == nullptr) return nullptr;
  const TvnPDBaseObject* Type = Dict->Lookup("FunctionType");
  if (Type == nullptr || !Type->IsInteger()) return nullptr;
  // Entered after the checks that return and removed after the switch, which has no return. An
  // entry left behind would make a later use of the same object look like a cycle.
  Budget.Path.push_back(Obj);
  bool Ok = false;
  switch (static_cast<const TvnPDInteger*>(Type)->GetValue()) {
    case 0:
      F->type_ = ftSampled;
      Ok = F->ReadSampled(Obj, Dict, Budget);
      break;
    case 2:
      F->type_ = ftExponential;
      Ok = F->ReadExponential(Dict);
      break;
    case 3:
      F->type_ = ftStitching;
      Ok = F->ReadStitching(Dict, Budget);
      break;
    default:  // 4 (the calculator) is never usable here; other types do not exist
      break;
  }
  Budget.Path.pop_back();
  if (!Ok) return nullptr;
  F->ok_ = true;
  F->in_.resize(static_cast<size_t>(F->M));
  return F;
}

bool TvnPDFunction::Init(TvnPDDictionary* Dict) {
  std::vector<double> D;
  if (!Numbers(Dict->Lookup("Domain"), D)) return false;
  // Two numbers make a pair: [0 1 0 2] gives M 2, and an odd last number is dropped. M can be 0
  // here; the Read methods test it.
  M = static_cast<int32_t>(D.size() / 2);
  if (M > kMaxFunctionValues) return false;
  for (int32_t I = 0; I < M; ++I) Domain[I][0] = D[2 * I], Domain[I][1] = D[2 * I + 1];
  TvnPDBaseObject* R = Dict->Lookup("Range");
  // Without a Range array N stays 0 and the caller must find the output count elsewhere.
  // ReadSampled cannot, so it refuses such a function.
  HasRange = R != nullptr && R->IsArray();
  N = 0;
  if (!HasRange) return true;
  if (!Numbers(R, D)) return false;
  N = static_cast<int32_t>(D.size() / 2);
  if (N > kMaxFunctionValues) return false;
  for (int32_t I = 0; I < N; ++I) Range[I][0] = D[2 * I], Range[I][1] = D[2 * I + 1];
  return true;
}

bool TvnPDFunction::ReadSampled(TvnPDBaseObject* Obj, TvnPDDictionary* Dict, TvnFunctionBudget& Budget) {
  if (!Init(Dict) || !HasRange || M < 1 || M > 16 || N < 1 || !Obj->IsStream()) return false;
  auto S = std::make_shared<pdfbase::TPDFType0Function>();
  std::vector<double> V;
  if (!Numbers(Dict->Lookup("Size"), V) || static_cast<int32_t>(V.size()) != M) return false;
  // Sizes must be whole and positive: they are multiplied as integers below, and Size - 1 ends the
  // default Encode, so Size 4 gives (0, 3).
  for (double X : V)
    if (X != std::floor(X) || X < 1) return false;
  S->Size = V;
  const TvnPDBaseObject* Bits = Dict->Lookup("BitsPerSample");
  if (Bits == nullptr || !Bits->IsInteger()) return false;
  S->BitsPerSample = static_cast<const TvnPDInteger*>(Bits)->GetValue();
  // Encode: given, else 0 .. Size - 1; in another form (0, 0). Decode: given, else the Range.
  TvnPDBaseObject* E = Dict->Lookup("Encode");
  if (E == nullptr) {
    for (int32_t I = 0; I < M; ++I) S->Encode.insert(S->Encode.end(), {0.0, V[static_cast<size_t>(I)] - 1});
  } else if (!Numbers(E, S->Encode) || static_cast<int32_t>(S->Encode.size()) != 2 * M) {
    // Replaces whatever part of a bad array Numbers had already stored.
    S->Encode.assign(static_cast<size_t>(2 * M), 0.0);
  }
  TvnPDBaseObject* D = Dict->Lookup("Decode");
  std::vector<double> Ranges;
  for (int32_t J = 0; J < N; ++J) Ranges.insert(Ranges.end(), {Range[J][0], Range[J][1]});
  if (D == nullptr) {
    S->Decode = Ranges;
  } else if (!Numbers(D, S->Decode) || static_cast<int32_t>(S->Decode.size()) != 2 * N) {
    S->Decode.assign(static_cast<size_t>(2 * N), 0.0);
  }
  std::vector<double> Dom;
  for (int32_t I = 0; I < M; ++I) Dom.insert(Dom.end(), {Domain[I][0], Domain[I][1]});
  S->SetDomainAndRange(Dom, Ranges);
  // N x the product of Size, checked against what is left of the description's sample budget.
  const TObjlibLimits& L = ObjlibLimits();
  // What the functions read earlier on this budget have left over; a negative rest is passed on as
  // 0.
  const int64_t Left = L.MaxFunctionSamples - Budget.Samples;
  const int64_t Packed = S->PrepareTable(pdfbase::TFunctionLimits{16, std::max<int64_t>(Left, 0)});
  if (Packed <= 0) return false;
  // Size [4 4] with N 3 makes 3 x 4 x 4 = 48 samples. An overflow empties Count and the read fails
  // before the budget is charged.
  std::optional<int64_t> Count = int64_t(N);
  for (double X : V)
    if (Count) Count = pdfbase::CheckedMul<int64_t>(*Count, static_cast<int64_t>(X));
  if (!Count) return false;
  Budget.Samples += *Count;
  // Only the samples' bytes are decoded: what lies past them is never read.
  std::string Data;
  DecodeStreamHead(*static_cast<TvnPDStream*>(Obj), Packed, Data);
  S->UnpackSamples(Data);  // samples the data lacks read 0
  eval_ = std::move(S);
  return true;
}

bool TvnPDFunction::ReadExponential(TvnPDDictionary* Dict) {
  if (!Init(Dict) || M != 1) return false;
  auto X = std::make_shared<pdfbase::TPDFType2Function>();
  std::vector<double> C0{0.0}, C1{1.0};
  // C0 sets N when there is no Range and must agree with it otherwise. Three numbers in C0 without
  // a C1 array fail below, because the default C1 fits a single output.
  if (TvnPDBaseObject* A = Dict->Lookup("C0"); A != nullptr && A->IsArray()) {
    if (!Numbers(A, C0) || (HasRange && static_cast<int32_t>(C0.size()) != N)) return false;
    N = static_cast<int32_t>(C0.size());
  } else {
    if (HasRange && N != 1) return false;
    N = 1;
  }
  if (N > kMaxFunctionValues || N < 1) return false;
  if (TvnPDBaseObject* A = Dict->Lookup("C1"); A != nullptr && A->IsArray()) {
    if (!Numbers(A, C1) || static_cast<int32_t>(C1.size()) != N) return false;
  } else if (N != 1) {
    return false;
  }
  // This N is the exponent from the dictionary; the member N is the number of outputs.
  const TvnPDBaseObject* E = Dict->Lookup("N");
  if (E == nullptr || !E->IsNumber()) return false;
  X->C0 = C0;
  X->C1 = C1;
  X->N = NumberOr(E, 1);
  std::vector<double> Ranges;
  if (HasRange)
    for (int32_t J = 0; J < N; ++J) Ranges.insert(Ranges.end(), {Range[J][0], Range[J][1]});
  X->SetDomainAndRange({Domain[0][0], Domain[0][1]}, Ranges);
  // Ranges is empty when there is no Range, so the output count is handed over separately.
  X->OutputCount = N;
  eval_ = std::move(X);
  return true;
}

bool TvnPDFunction::ReadStitching(TvnPDDictionary* Dict, TvnFunctionBudget& Budget) {
  if (!Init(Dict) || M != 1) return false;
  TvnPDArray* Fns = AsArray(Dict->Lookup("Functions"));
  if (Fns == nullptr || Fns->GetCount() < 1) return false;  // K 0 has no part to evaluate
  const int32_t K = Fns->GetCount();
  // Turns away an overlong array before any part is parsed.
  if (K > ObjlibLimits().MaxFunctionParts) return false;
  auto T = std::make_shared<pdfbase::TPDFType3Function>();
  int32_t Outputs = 0;
  for (int32_t I = 0; I < K; ++I) {
    std::unique_ptr<TvnPDFunction> Part = Parse(Fns->Get(I), Budget);
    if (!Part) return false;
    if (I == 0) Outputs = Part->N;
    // A first part with 3 outputs and a second with 1 cannot be joined, so the whole function
    // fails.
    if (I > 0 && (Part->M != 1 || Part->N != Outputs)) return false;
    T->Functions.push_back(std::make_unique<TSharedPart>(Part->eval_, Part->M, Part->N));
  }
  std::vector<double> B, E;
  if (!Numbers(Dict->Lookup("Bounds"), B) || static_cast<int32_t>(B.size()) != K - 1) return false;
  if (!Numbers(Dict->Lookup("Encode"), E) || static_cast<int32_t>(E.size()) != 2 * K) return false;
  // Closes the last interval so that there is one upper end per part: Domain [0 1] with Bounds
  // [0.3 0.6] becomes 0.3, 0.6, 1 for three parts.
  B.push_back(Domain[0][1]);
  T->Bounds = B;
  T->Encode = E;
  if (!HasRange) N = Outputs;
  std::vector<double> Ranges;
  if (HasRange)
    for (int32_t J = 0; J < N; ++J) Ranges.insert(Ranges.end(), {Range[J][0], Range[J][1]});
  T->SetDomainAndRange({Domain[0][0], Domain[0][1]}, Ranges);
  T->OutputCount = N;
  eval_ = std::move(T);
  return true;
}

std::unique_ptr<TvnPDFunction> TvnPDFunction::Copy() const {
  if (!ok_) return nullptr;
  // The copy shares the evaluator with the original but gets its own in_ and out_ buffers.
  auto F = std::make_unique<TvnPDFunction>(*this);
  return F;
}

void TvnPDFunction::Transform(const double* In, double* Out) {
  // Out stays untouched here, so a caller that needs defined values must preset it.
  if (!ok_) return;
  if (!eval_) {
    // Both arrays must have kMaxFunctionValues entries in this case; with an evaluator, M values
    // are read and N written.
    std::copy(In, In + kMaxFunctionValues, Out);
    return;
  }
  in_.resize(static_cast<size_t>(M));
  std::copy(In, In + M, in_.begin());
  eval_->Evaluate(in_, out_);
  // Results the evaluator did not supply are written as 0.
  for (int32_t J = 0; J < N && J < kMaxFunctionValues; ++J)
    Out[J] = static_cast<size_t>(J) < out_.size() ? out_[static_cast<size_t>(J)] : 0.0;
}

}  // namespace objlib
