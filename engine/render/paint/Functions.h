// PDF functions: sampled (type 0), exponential (type 2), stitching (type 3) and PostScript
// calculator (type 4). A function is read once from its dictionary or stream and then evaluated per
// pixel value by colour spaces, shadings and soft masks, so Evaluate allocates nothing once the
// caller's output array has room: every table a function needs is built while it is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"

namespace engine {

using TPDFDoubleArray = std::vector<double>;

class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  // Reads Inputs[0 .. InputCount-1] (types 2 and 3 only the first; missing inputs read 0) and
  // leaves exactly OutputCount finite values in Outputs.
  virtual void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) = 0;

  TPDFDictionary* Dict = nullptr;  // not owned; the stream's dictionary for a stream
  std::string Data;                // decoded stream data; empty for a dictionary
  TPDFDoubleArray Domain;
  TPDFDoubleArray Range;
  int32_t InputCount = 0;
  int32_t OutputCount = 0;
  // How many colour stops a shading should take from this function.
  int32_t SampleCount = 2;
  TPDFRefResolver OnResolve;

 protected:
  TPDFFunction(TPDFObject* Obj, const TPDFRefResolver& AOnResolve);

  TPDFObject* Resolve(TPDFObject* Obj) const;
  TPDFObject* Key(const char* Name) const;
  TPDFDoubleArray NumberArray(const char* Name) const;
  double Number(const char* Name, double Default) const;
  // The stream's data decoded up to Limit bytes; empty for a dictionary.
  void ReadData(int64_t Limit);
  // Input i clipped to its Domain pair (a missing pair leaves it; NaN reads as the low end).
  double ClipInput(double x, int32_t i) const;
  // Output j clipped to its Range pair when there is one, and made finite.
  double ClipOutput(double y, int32_t j) const;

  TPDFStream* streamSource_ = nullptr;  // the stream the function was read from, if any
};

class TPDFType0Function : public TPDFFunction {
 public:
  TPDFType0Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;
  // Whether the function can be evaluated: sizes, bits and the sample count are usable.
  bool Usable() const { return usable_; }

  TPDFDoubleArray Size;
  int32_t BitsPerSample = 0;
  TPDFDoubleArray Encode;
  TPDFDoubleArray Decode;
  // The decoded samples; a file may give fewer than the table holds, the rest read 0.
  TPDFDoubleArray Samples;
  bool SamplesDecoded = false;

 private:
  bool usable_ = false;
  double maxSample_ = 1;
  std::vector<int64_t> sizes_, strides_;
  // Per evaluation, sized once: the cell corner below each input and the input's weight there.
  std::vector<int64_t> lo_;
  std::vector<double> frac_;
  std::vector<int32_t> active_;  // the inputs that lie between two samples
  double Sample(int64_t Index) const;
};

class TPDFType2Function : public TPDFFunction {
 public:
  TPDFType2Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  TPDFDoubleArray C0, C1;
  double N = 1.0;
};

struct TFunctionBuild;

class TPDFType3Function : public TPDFFunction {
 public:
  TPDFType3Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve, TFunctionBuild& Build);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  TPDFDoubleArray Bounds;
  TPDFDoubleArray Encode;
  std::vector<std::unique_ptr<TPDFFunction>> Functions;  // an entry may be nil

 private:
  TPDFDoubleArray input_{0.0};
};

class TPDFType4Function : public TPDFFunction {
 public:
  TPDFType4Function(TPDFObject* Obj, const TPDFRefResolver& AOnResolve);
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  enum : uint8_t { kNumber = 2, kOperator = 3, kJump = 4 };
  enum : uint8_t { opIf = 40, opIfElse = 41, opReturn = 42 };
  struct TCodeEntry {
    uint8_t Kind = kOperator;
    double Value = 0;
    uint8_t Op = opReturn;
    int32_t Target = 0;
  };
  // The operand stack holds at most this many values, as PostScript calculators promise.
  static constexpr int32_t kStackLimit = 100;

  std::vector<TCodeEntry> Code;

 private:
  std::array<double, kStackLimit> stack_{};
  int32_t depth_ = 0;
  bool stopped_ = false;      // an error ended the program: the stack stays as it was
  size_t pos_ = 0, end_ = 0;  // the program text still to parse, in Data

  std::string_view NextToken();
  bool Parse(int32_t Nesting);
  void Execute(size_t Index);
  void Push(double v);
  double Pop();
  void RunOperator(uint8_t Op);
};

// The function an object describes: a dictionary or a stream with FunctionType 0, 2, 3 or 4; nil
// for anything else, for a sampled function that cannot be evaluated, for a stitching function
// deeper than the limits allow and for a function inside itself. The caller owns the result.
std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFRefResolver& OnResolve = nullptr);

}  // namespace engine
