// Shading dictionaries of any file: read by both readers (the gradient stops of the simple one, the
// keys of the full one), then asked for colours as a native renderer would. The input is a
// dictionary text, then "stream" and the stream's data; the dictionary is also object 1 and its
// Function, when it names object 2, the same text again, so that shadings may refer to themselves.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/paint/Pattern.h"
#include "fuzz/support/ObjectInput.h"
#include "pdfbase/color/ColorManagement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzsupport::TObjectInput object = fuzzsupport::SplitObjectInput(data, size);
  const std::string& dictText = object.Text;
  const std::string& streamData = object.StreamData;

  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxFunctionSamples = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 20;
  engine::TPDFStructure arena;
  engine::TPDFObject* dict = arena.ParseObject(dictText);
  if (!dict->IsDictionary()) return 0;
  engine::TPDFStream* stream = object.HasStream ? arena.NewStreamWith(streamData, dict->AsDictionary()) : nullptr;
  engine::TPDFObject* self = stream != nullptr ? static_cast<engine::TPDFObject*>(stream) : dict;
  self->SetObjectID(1, 0);
  arena.OnResolve = [&](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
    return Ref->RefNumber == 1 ? self : Ref->RefNumber == 2 ? dict : nullptr;
  };
  auto colors = pdfbase::TPDFSimpleColorManager::Create();
  const double values[] = {0, 1, 0.5, -1, 2, 1e308, -1e308, std::numeric_limits<double>::quiet_NaN(), 0.25};
  for (bool full : {false, true}) {
    engine::TVPLPattern p(colors.get());
    if (full) p.SetFullMode();
    p.Load(dict->AsDictionary(), stream);
    if (p.GetStopCount() > engine::EngineLimits().MaxShadingStops) __builtin_trap();
    for (int32_t i = 0; i < p.GetStopCount(); ++i)
      for (int32_t j = 0; j < 3; ++j)
        if (!(p.GetStopColor(i, j) >= 0 && p.GetStopColor(i, j) <= 1)) __builtin_trap();
    std::vector<double> t(2);
    engine::TPDFRGBTriple rgb{};
    for (size_t round = 0; round < 12; ++round) {
      t[0] = values[round % std::size(values)];
      t[1] = values[(round * 5 + 1) % std::size(values)];
      p.ColorAt(t, rgb);
    }
    t.clear();
    p.ColorAt(t, rgb);
  }
  return 0;
}
