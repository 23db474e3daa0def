// Arbitrary content under a lowered work budget: one page whose Contents is the input (after two
// bytes that choose the budget), with a form that runs the same content, a transparency group and
// a tiling pattern to call. No operator may start once the page's work has passed the budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxPageWork = 1 + (int64_t(data[0]) << 8 | data[1]) * 16;
  const std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
  engine::TPDFStructure arena;
  auto form = [&](const std::string& Text) {
    engine::TPDFStream* f = arena.NewStream(Text, false);
    f->Dict->SetValue("Type", arena.NewName("XObject"));
    f->Dict->SetValue("Subtype", arena.NewName("Form"));
    f->Dict->SetValue("BBox", arena.NewNumberArray({0, 0, 200, 200}));
    return f;
  };
  engine::TPDFDictionary* page = arena.NewDictionary();
  page->SetValue("MediaBox", arena.NewNumberArray({0, 0, 200, 200}));
  page->SetValue("Contents", arena.NewStream(content, false));
  engine::TPDFDictionary* resources = arena.NewDictionary();
  engine::TPDFDictionary* xobjects = arena.NewDictionary();
  xobjects->SetValue("F", form(content));
  engine::TPDFStream* group = form("0 0 1 rg 0 0 100 100 re f /F Do");
  engine::TPDFDictionary* groupDict = arena.NewDictionary();
  groupDict->SetValue("S", arena.NewName("Transparency"));
  group->Dict->SetValue("Group", groupDict);
  xobjects->SetValue("G", group);
  resources->SetValue("XObject", xobjects);
  engine::TPDFStream* cell = form("1 0 0 rg 0 0 5 5 re f");
  cell->Dict->SetValue("PatternType", arena.NewNumeric(1));
  cell->Dict->SetValue("PaintType", arena.NewNumeric(1));
  cell->Dict->SetValue("TilingType", arena.NewNumeric(1));
  cell->Dict->SetValue("XStep", arena.NewNumeric(10));
  cell->Dict->SetValue("YStep", arena.NewNumeric(10));
  engine::TPDFDictionary* patterns = arena.NewDictionary();
  patterns->SetValue("P", cell);
  resources->SetValue("Pattern", patterns);
  page->SetValue("Resources", resources);
  engine::TPDFRenderer renderer;
  renderer.Page = page;
  renderer.Resolution = 72;
  renderer.DeviceFactory = [] { return engine::TPDFVantrel::Create(); };
  renderer.Render();
  if (renderer.WorkAtLastStart() > engine::EngineLimits().MaxPageWork) std::abort();
  return 0;
}
