#include "engine/render/paint/Functions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"

namespace engine {

namespace {

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

bool SameObject(const TPDFObject* a, const TPDFObject* b) {
  if (a == b) return true;
  // Indirect objects may be parsed again at each look-up: their number tells them apart.
  return a->HasObjectID && b->HasObjectID && a->Owner == b->Owner && a->ObjectNumber == b->ObjectNumber &&
         a->Generation == b->Generation;
}

// The entries of one function's dictionary, and its stream's data.
class TFunctionSource {
 public:
  TFunctionSource(TPDFObject* Obj, const TPDFRefResolver& OnResolve) : onResolve_(OnResolve) {
    if (Obj != nullptr && Obj->IsStream()) {
      stream_ = Obj->AsStream();
      dict_ = stream_->Dict;
    } else if (Obj != nullptr && Obj->IsDictionary()) {
      dict_ = Obj->AsDictionary();
    }
  }

  bool Empty() const { return dict_ == nullptr; }

  TPDFObject* Resolve(TPDFObject* Obj) const { return Dereference(Obj, onResolve_); }

  TPDFObject* Key(const char* Name) const { return dict_ != nullptr ? Resolve(dict_->GetValue(Name)) : nullptr; }

  pdfbase::TPDFDoubleArray NumberArray(const char* Name) const {
    pdfbase::TPDFDoubleArray out;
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

  double Number(const char* Name, double Default) const {
    TPDFObject* value = Key(Name);
    return value != nullptr && value->IsNumeric() ? Finite(value->AsNumeric()->Value) : Default;
  }

  // The stream's data decoded up to Limit bytes; empty for a dictionary.
  std::string Data(int64_t Limit) const {
    std::string data;
    if (dict_ != nullptr && stream_ != nullptr) stream_->DecodeWith(data, onResolve_, Limit);
    return data;
  }

  // Domain and Range, which every kind has.
  void ReadCommon(pdfbase::TPDFFunction& F) const { F.SetDomainAndRange(NumberArray("Domain"), NumberArray("Range")); }

  const TPDFRefResolver& OnResolve() const { return onResolve_; }

 private:
  TPDFDictionary* dict_ = nullptr;
  TPDFStream* stream_ = nullptr;
  TPDFRefResolver onResolve_;
};

// What one top-level CreatePDFFunction has built so far: a stitching function reads its parts
// through it, so that a part leading back to a function being read, a chain deeper than the limit
// or a fan-out past the part budget stops instead of recursing or multiplying without end.
struct TFunctionBuild {
  int32_t Depth = 0;
  int32_t Parts = 0;
  std::vector<TPDFObject*> Path;
};

std::unique_ptr<pdfbase::TPDFFunction> CreateAt(TPDFObject* Obj, const TPDFRefResolver& OnResolve,
                                                TFunctionBuild& Build);

std::unique_ptr<pdfbase::TPDFFunction> ReadSampled(const TFunctionSource& Source) {
  auto f = std::make_unique<pdfbase::TPDFType0Function>();
  Source.ReadCommon(*f);
  const TEngineLimits& limits = EngineLimits();
  f->Size = Source.NumberArray("Size");
  f->BitsPerSample = pdfbase::RoundToInt32(Source.Number("BitsPerSample", 0));
  f->Encode = Source.NumberArray("Encode");
  f->Decode = Source.NumberArray("Decode");
  const int64_t bytesNeeded =
      f->PrepareTable(pdfbase::TFunctionLimits{limits.MaxFunctionInputs, limits.MaxFunctionSamples});
  if (bytesNeeded <= 0) return nullptr;
  // Only the table's samples are decoded; a stream that ends early leaves the rest at 0.
  f->UnpackSamples(Source.Data(std::min(bytesNeeded, limits.MaxDecodedStreamSize)));
  return f;
}

std::unique_ptr<pdfbase::TPDFFunction> ReadExponential(const TFunctionSource& Source) {
  auto f = std::make_unique<pdfbase::TPDFType2Function>();
  Source.ReadCommon(*f);
  TPDFObject* c0 = Source.Key("C0");
  TPDFObject* c1 = Source.Key("C1");
  if (c0 != nullptr && c0->IsArray()) f->C0 = Source.NumberArray("C0");
  if (c1 != nullptr && c1->IsArray()) f->C1 = Source.NumberArray("C1");
  f->N = Source.Number("N", 1.0);
  if (f->OutputCount == 0) f->OutputCount = static_cast<int32_t>(std::min<size_t>(f->C0.size(), INT32_MAX));
  return f;
}

std::unique_ptr<pdfbase::TPDFFunction> ReadStitching(const TFunctionSource& Source, TFunctionBuild& Build) {
  auto f = std::make_unique<pdfbase::TPDFType3Function>();
  Source.ReadCommon(*f);
  f->Bounds = Source.NumberArray("Bounds");
  f->Bounds.push_back(f->Domain.size() > 1 ? f->Domain[1] : 0);
  pdfbase::TPDFDoubleArray encode = Source.NumberArray("Encode");
  if (!encode.empty()) f->Encode = std::move(encode);
  TPDFObject* list = Source.Key("Functions");
  if (list != nullptr && list->IsArray()) {
    TPDFArray* arr = list->AsArray();
    f->Functions.reserve(static_cast<size_t>(std::max(arr->GetCount(), 0)));
    for (int32_t i = 0; i < arr->GetCount(); ++i)
      f->Functions.push_back(CreateAt(Source.Resolve(arr->GetItem(i)), Source.OnResolve(), Build));
  }
  int64_t samples = 2;
  for (const auto& part : f->Functions)
    if (part) samples = std::min<int64_t>(samples + part->SampleCount, INT32_MAX);
  f->SampleCount = static_cast<int32_t>(samples);
  // Without a Range the parts say how many outputs there are.
  if (f->OutputCount == 0)
    for (const auto& part : f->Functions)
      if (part) {
        f->OutputCount = part->OutputCount;
        break;
      }
  return f;
}

// Blocks inside blocks of a calculator program; far beyond what any real program nests.
constexpr int32_t kMaxBlockNesting = 100;

// A calculator program's text turned into code. A program that breaks off (an unknown operator, a
// block without its if or ifelse, nesting past the limit) keeps the code read up to there.
class TCalculatorParser {
 public:
  using TCodeEntry = pdfbase::TPDFType4Function::TCodeEntry;

  TCalculatorParser(std::string_view Text, std::vector<TCodeEntry>& Code) : text_(Text), code_(Code) {
    while (pos_ < text_.size() && IsPDFWhite(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '{') ++pos_;
    const size_t close = text_.rfind('}');
    end_ = close != std::string_view::npos && close >= pos_ ? close : text_.size();
  }

  bool Parse(int32_t Nesting) {
    for (;;) {
      std::string_view token = NextToken();
      if (token.empty()) return true;
      if (token == "}") {
        code_.push_back(TCodeEntry{});
        return true;
      }
      if (token == "{") {
        if (Nesting >= kMaxBlockNesting) return false;
        // The three entries stay returns until the block is complete, so that a program cut short
        // stops where its last complete part ended.
        const size_t p = code_.size();
        code_.resize(p + 3);
        if (!Parse(Nesting + 1)) return false;
        token = NextToken();
        int32_t elseStart = -1;
        if (token == "{") {
          elseStart = static_cast<int32_t>(code_.size());
          if (!Parse(Nesting + 1)) return false;
          token = NextToken();
        }
        TCodeEntry jump{pdfbase::TPDFType4Function::kJump, 0, 0, static_cast<int32_t>(code_.size())};
        if (token == "if" && elseStart < 0) {
          code_[p].Op = pdfbase::TPDFType4Function::opIf;
          code_[p + 1] = jump;
        } else if (token == "ifelse" && elseStart >= 0) {
          code_[p].Op = pdfbase::TPDFType4Function::opIfElse;
          code_[p + 1] = TCodeEntry{pdfbase::TPDFType4Function::kJump, 0, 0, elseStart};
        } else {
          return false;
        }
        code_[p + 2] = jump;
        continue;
      }
      if (token[0] < 'a' || token[0] > 'z') {
        code_.push_back(
            TCodeEntry{pdfbase::TPDFType4Function::kNumber, Finite(StrToDecimal(std::string(token))), 0, 0});
        continue;
      }
      const int32_t op = pdfbase::TPDFType4Function::OperatorCode(token);
      if (op < 0) return false;
      code_.push_back(TCodeEntry{pdfbase::TPDFType4Function::kOperator, 0, static_cast<uint8_t>(op), 0});
    }
  }

 private:
  std::string_view NextToken() {
    while (pos_ < end_ && IsPDFWhite(text_[pos_])) ++pos_;
    if (pos_ >= end_) return {};
    const size_t start = pos_;
    if (text_[pos_] == '{' || text_[pos_] == '}') {
      ++pos_;
    } else {
      while (pos_ < end_ && !IsPDFWhite(text_[pos_]) && text_[pos_] != '{' && text_[pos_] != '}') ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  std::string_view text_;
  std::vector<TCodeEntry>& code_;
  size_t pos_ = 0, end_ = 0;  // the program text still to parse
};

std::unique_ptr<pdfbase::TPDFFunction> ReadCalculator(const TFunctionSource& Source) {
  auto f = std::make_unique<pdfbase::TPDFType4Function>();
  Source.ReadCommon(*f);
  // A program past the limit is not run at all: a cut one would compute something else.
  const int64_t limit = EngineLimits().MaxCalculatorProgram;
  std::string program = Source.Data(limit + 1);
  if (static_cast<int64_t>(program.size()) > limit) program.clear();
  TCalculatorParser(program, f->Code).Parse(0);
  return f;
}

std::unique_ptr<pdfbase::TPDFFunction> CreateAt(TPDFObject* Obj, const TPDFRefResolver& OnResolve,
                                                TFunctionBuild& Build) {
  if (Obj == nullptr || !(Obj->IsDictionary() || Obj->IsStream())) return nullptr;
  const TEngineLimits& limits = EngineLimits();
  if (Build.Depth >= limits.MaxFunctionDepth || Build.Parts >= limits.MaxFunctionParts) return nullptr;
  for (TPDFObject* open : Build.Path)
    if (SameObject(open, Obj)) return nullptr;
  TPDFDictionary* dict = Obj->IsStream() ? Obj->AsStream()->Dict.get() : Obj->AsDictionary();
  TPDFObject* type = Dereference(dict->GetValue("FunctionType"), OnResolve);
  if (type == nullptr || !type->IsNumeric()) return nullptr;
  const int32_t kind = pdfbase::RoundToInt32(type->AsNumeric()->Value);
  ++Build.Parts;
  const TFunctionSource source(Obj, OnResolve);
  switch (kind) {
    case 0:
      return ReadSampled(source);
    case 2:
      return ReadExponential(source);
    case 3: {
      Build.Path.push_back(Obj);
      ++Build.Depth;
      auto f = ReadStitching(source, Build);
      --Build.Depth;
      Build.Path.pop_back();
      return f;
    }
    case 4:
      return ReadCalculator(source);
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<pdfbase::TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFRefResolver& OnResolve) {
  TFunctionBuild build;
  return CreateAt(Obj, OnResolve, build);
}

}  // namespace engine
