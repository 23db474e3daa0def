// PDF functions evaluated on prepared data: sampled (type 0), exponential (type 2), stitching
// (type 3) and PostScript calculator (type 4). A loader fills a function once from wherever it is
// stored; it is then evaluated per pixel value by colour spaces, shadings and soft masks, so
// Evaluate allocates nothing once the caller's output array has room.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pdfbase {

using TPDFDoubleArray = std::vector<double>;

// What a sampled function's table may take; the caller fills these from its own limits.
struct TFunctionLimits {
  int32_t MaxInputs = 16;                 // inputs (2^n cell corners per evaluation)
  int64_t MaxSamples = int64_t(1) << 22;  // outputs x grid points
};

// Rounded half to even, saturating at the ends of 32 bits; NaN gives 0.
int32_t RoundToInt32(double Value);

class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  // Reads Inputs[0 .. InputCount-1] (types 2 and 3 only the first; missing inputs read 0) and
  // leaves exactly OutputCount finite values in Outputs.
  virtual void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) = 0;

  // Sets Domain and Range with the input and output counts their pairs give.
  void SetDomainAndRange(TPDFDoubleArray ADomain, TPDFDoubleArray ARange);

  TPDFDoubleArray Domain;
  TPDFDoubleArray Range;
  int32_t InputCount = 0;
  int32_t OutputCount = 0;
  // How many colour stops a shading should take from this function.
  int32_t SampleCount = 2;

 protected:
  TPDFFunction() = default;

  // Input i clipped to its Domain pair (a missing pair leaves it; NaN reads as the low end).
  double ClipInput(double x, int32_t i) const;
  // Output j clipped to its Range pair when there is one, and made finite.
  double ClipOutput(double y, int32_t j) const;
};

class TPDFType0Function : public TPDFFunction {
 public:
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;
  // Whether the function can be evaluated: sizes, bits and the sample count are usable and the
  // samples are in.
  bool Usable() const { return usable_; }

  // Fills the defaults of Encode, Decode and SampleCount, then lays out the sample table from Size,
  // BitsPerSample and the counts. The bytes of packed samples the table holds; 0 when the function
  // cannot be evaluated (unknown bits, no inputs or outputs, a table over Limits).
  int64_t PrepareTable(const TFunctionLimits& Limits);
  // Unpacks the table's samples from Packed (most significant bit first) after PrepareTable; data
  // that ends early gives fewer samples, the rest read 0. The function is usable from here on.
  void UnpackSamples(std::string_view Packed);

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
  int64_t tableSamples_ = 0;
  std::vector<int64_t> sizes_, strides_;
  // Per evaluation, sized once: the cell corner below each input and the input's weight there.
  std::vector<int64_t> lo_;
  std::vector<double> frac_;
  std::vector<int32_t> active_;  // the inputs that lie between two samples
  double Sample(int64_t Index) const;
};

class TPDFType2Function : public TPDFFunction {
 public:
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  TPDFDoubleArray C0{0.0}, C1{1.0};
  double N = 1.0;
};

class TPDFType3Function : public TPDFFunction {
 public:
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  // The upper end of each part's interval: the file's bounds, then the domain's end.
  TPDFDoubleArray Bounds;
  TPDFDoubleArray Encode{0.0, 1.0};
  std::vector<std::unique_ptr<TPDFFunction>> Functions;  // an entry may be nil

 private:
  TPDFDoubleArray input_{0.0};
};

class TPDFType4Function : public TPDFFunction {
 public:
  void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) override;

  enum : uint8_t { kNumber = 2, kOperator = 3, kJump = 4 };
  // Operators are numbered in the alphabetical order of their names (0 to 39), then these.
  enum : uint8_t { opIf = 40, opIfElse = 41, opReturn = 42 };
  // A program is a list of entries: numbers pushed, operators run, and for each block a jump to
  // where it ends. A procedure pair is three entries (opIf or opIfElse, the else or end jump, the
  // end jump) before the first block's code; a block ends with an opReturn entry.
  struct TCodeEntry {
    uint8_t Kind = kOperator;
    double Value = 0;
    uint8_t Op = opReturn;
    int32_t Target = 0;
  };
  // The operand stack holds at most this many values, as PostScript calculators promise.
  static constexpr int32_t kStackLimit = 100;

  // The code of an operator's name; -1 for a name that is no operator.
  static int32_t OperatorCode(std::string_view Name);

  std::vector<TCodeEntry> Code;

 private:
  std::array<double, kStackLimit> stack_{};
  int32_t depth_ = 0;
  bool stopped_ = false;  // an error ended the program: the stack stays as it was

  void Execute(size_t Index);
  void Push(double v);
  double Pop();
  void RunOperator(uint8_t Op);
  void RunBinary(uint8_t Op);
  void RunInteger(uint8_t Op);
  void RunUnary(uint8_t Op);
  void RunStack(uint8_t Op);
};

}  // namespace pdfbase
