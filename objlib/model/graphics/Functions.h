// PDF functions read from objects: sampled (type 0), exponential (2), stitching (3), the identity
// (the name Identity), and the PostScript calculator (type 4), which is recognised and never made.
// Evaluation is pdfbase's, the same code the engine draws with; this unit reads the object model's
// dictionaries into it under the object layer's limits.
//
// Parsing is bounded: sub-functions nest no deeper than objects may, a function inside itself
// gives null, and one description makes at most MaxFunctionParts functions and
// MaxFunctionSamples samples in all.
#pragma once

#include <memory>
#include <vector>

#include "objlib/cos/objects/Containers.h"
#include "pdfbase/functions/FunctionEval.h"

namespace objlib {

constexpr int32_t kMaxFunctionValues = 32;

enum TvnFunctionType : uint8_t { ftIdentity = 0, ftSampled = 1, ftExponential = 2, ftStitching = 3, ftPostScript = 4 };

// What one description may make in all (shared by the functions and colour spaces it nests).
struct TvnFunctionBudget {
  int32_t Parts = 0;
  int64_t Samples = 0;
  std::vector<const TvnPDBaseObject*> Path;  // the objects being parsed, outermost first
};

class TvnPDFunction : public TvnObject {
 public:
  // A stream's or dictionary's function, the identity for the name Identity; null otherwise or when
  // the description is not usable.
  static std::unique_ptr<TvnPDFunction> Parse(TvnPDBaseObject* Obj);
  static std::unique_ptr<TvnPDFunction> Parse(TvnPDBaseObject* Obj, TvnFunctionBudget& Budget);

  // The same function (the parsed values are shared: functions do not change after parsing).
  virtual std::unique_ptr<TvnPDFunction> Copy() const;
  uint8_t GetType() const { return type_; }
  // In and Out hold kMaxFunctionValues numbers; M inputs are read and N outputs written.
  void Transform(const double* In, double* Out);
  bool IsOk() const { return ok_; }
  int32_t GetInputSize() const { return M; }
  int32_t GetOutputSize() const { return N; }

  int32_t M = 0, N = 0;
  double Domain[kMaxFunctionValues][2] = {};
  double Range[kMaxFunctionValues][2] = {};
  bool HasRange = false;

  // The evaluator (shared with copies).
  const std::shared_ptr<pdfbase::TPDFFunction>& Evaluator() const { return eval_; }

 private:
  bool Init(TvnPDDictionary* Dict);
  bool ReadSampled(TvnPDBaseObject* Obj, TvnPDDictionary* Dict, TvnFunctionBudget& Budget);
  bool ReadExponential(TvnPDDictionary* Dict);
  bool ReadStitching(TvnPDDictionary* Dict, TvnFunctionBudget& Budget);

  uint8_t type_ = ftIdentity;
  bool ok_ = false;
  std::shared_ptr<pdfbase::TPDFFunction> eval_;  // null for the identity
  std::vector<double> in_, out_;
};

}  // namespace objlib
