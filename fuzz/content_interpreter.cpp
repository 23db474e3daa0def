// The content interpreter on arbitrary content text: one page whose Contents is the input, rendered
// at 72 dpi onto a device that draws nothing, with resources that name colour spaces and optional
// content so that those paths are reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TPDFStructure arena;
  engine::TPDFDictionary* page = arena.NewDictionary();
  page->SetValue("MediaBox", arena.NewNumberArray({0, 0, 200, 200}));
  page->SetValue("Contents", arena.NewStream(std::string(reinterpret_cast<const char*>(data), size), false));
  engine::TPDFDictionary* resources = arena.NewDictionary();
  engine::TPDFDictionary* spaces = arena.NewDictionary();
  engine::TPDFStream* profile = arena.NewStream("", false);
  profile->Dict->SetValue("N", arena.NewNumeric(4));
  spaces->SetValue("CS0", arena.NewArrayOf({arena.NewName("ICCBased"), profile}));
  spaces->SetValue("CS1", arena.NewArrayOf({arena.NewName("Pattern"), arena.NewName("DeviceRGB")}));
  resources->SetValue("ColorSpace", spaces);
  engine::TPDFDictionary* props = arena.NewDictionary();
  engine::TPDFDictionary* group = arena.NewDictionary();
  group->SetValue("Type", arena.NewName("OCMD"));
  props->SetValue("oc", group);
  resources->SetValue("Properties", props);
  page->SetValue("Resources", resources);
  engine::TPDFRenderer renderer;
  renderer.Page = page;
  renderer.Resolution = 72;
  renderer.DeviceFactory = [] { return engine::TPDFVantrel::Create(); };
  renderer.Render();
  return 0;
}
