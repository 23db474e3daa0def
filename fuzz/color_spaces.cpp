// Colour spaces come from every page's resources and every image: reading one from a colour-space
// array and converting tints, palette indices and Lab values must survive any array and data. The
// input is an array text, then "stream" and data for object 1 (a stream: a tint transform, a
// palette or an ICC profile by its dictionary "<< /FunctionType 4 /N 3 ... >>" of object 2).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/ColorSpaces.h"
#include "fuzz/support/ObjectInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzsupport::TObjectInput object = fuzzsupport::SplitObjectInput(data, size);
  const std::string& text = object.Text;
  const std::string& streamData = object.StreamData;

  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxFunctionSamples = 1 << 16;
  engine::TPDFStructure arena;
  engine::TPDFObject* parsed = arena.ParseObject(text);
  engine::TPDFDictionary* streamDict = arena.NewDictionary();
  if (parsed->IsArray() && parsed->AsArray()->GetCount() > 0) {
    // The array's last dictionary, when it has one, describes the stream too.
    for (int32_t i = parsed->AsArray()->GetCount(); i-- > 0;)
      if (engine::TPDFObject* item = parsed->AsArray()->GetItem(i); item != nullptr && item->IsDictionary()) {
        streamDict = item->AsDictionary();
        break;
      }
  }
  engine::TPDFStream* stream = arena.NewStreamWith(streamData, streamDict);
  arena.OnResolve = [&](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
    return Ref->RefNumber == 1 ? static_cast<engine::TPDFObject*>(stream) : Ref->RefNumber == 2 ? parsed : nullptr;
  };
  engine::TPDFArray* array = parsed->IsArray() ? parsed->AsArray() : nullptr;
  engine::TPDFColorSpaceReader reader(nullptr);
  reader.Read(parsed);
  if (array != nullptr)
    reader.ReadName(array->GetCount() > 0 && array->GetItem(0)->IsName() ? array->GetItem(0)->AsName()->Text : "");

  pdfbase::TPDFSimpleColorManager manager;
  const double tints[] = {0, 1, 0.5, -1, 2, std::numeric_limits<double>::quiet_NaN(), 1e308, 0.3333};
  engine::TPDFSeparationColorSpace separation(&manager);
  separation.Load(array, "/CS0");
  for (double t : tints) {
    separation.SetTint(true, t);
    separation.SetTint(false, t);
  }
  engine::TPDFDeviceNColorSpace deviceN(&manager);
  deviceN.Load(array, "/CS1");
  engine::TPDFDeviceNColor many(static_cast<size_t>(std::min(std::max(deviceN.ColorantCount, 0), 64)));
  for (size_t round = 0; round < 8; ++round) {
    for (size_t i = 0; i < many.size(); ++i) many[i] = tints[(round + i) % std::size(tints)];
    deviceN.SetTints(many, round % 2 == 0);
    deviceN.SetTints({tints[round]}, round % 2 == 1);
  }
  engine::TPDFLabColorSpace lab;
  lab.Load(array);
  for (double t : tints) lab.ToRGB({t * 100, t * 300 - 150, 150 - t * 300}, &manager);
  lab.ScaleA(255, 0);
  lab.ScaleB(-7, 255);
  engine::TPDFIndexedColorSpace indexed;
  indexed.Load(array);
  for (int32_t index : {0, 1, 255, 256, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    indexed.GetColor(index, &manager);
  return 0;
}
