// PDF functions come from tint transforms, shadings and soft masks of any file: reading one from a
// dictionary or stream and evaluating it must survive any keys and data. The input is a dictionary
// text, then "stream" and the stream's data; the dictionary is also object 1, so that stitching
// functions can name themselves.
#include "engine/render/paint/Functions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "fuzz/support/ObjectInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzsupport::TObjectInput object = fuzzsupport::SplitObjectInput(data, size);
  const std::string& dictText = object.Text;
  const std::string& streamData = object.StreamData;

  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxFunctionSamples = 1 << 16;
  engine::TPDFStructure arena;
  engine::TPDFObject* dict = arena.ParseObject(dictText);
  engine::TPDFObject* function = dict;
  if (dict->IsDictionary() && object.HasStream) function = arena.NewStreamWith(streamData, dict->AsDictionary());
  function->SetObjectID(1, 0);
  arena.OnResolve = [&](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
    return Ref->RefNumber == 1 ? function : Ref->RefNumber == 2 ? dict : nullptr;
  };

  auto f = engine::CreatePDFFunction(function);
  if (!f) return 0;
  const double values[] = {0, 1, 0.5, -1, 0.25, 2, 1e308, -1e308, std::numeric_limits<double>::quiet_NaN(), 0.999};
  const size_t inputs = static_cast<size_t>(std::min(std::max(f->InputCount, 1), 64));
  std::vector<double> in(inputs), out;
  for (size_t round = 0; round < 24; ++round) {
    for (size_t i = 0; i < inputs; ++i) in[i] = values[(round + i * 3) % std::size(values)];
    f->Evaluate(in, out);
    for (double v : out)
      if (!std::isfinite(v)) __builtin_trap();
  }
  // Callers pass fewer inputs than the function takes, and none at all.
  in.clear();
  f->Evaluate(in, out);
  return 0;
}
