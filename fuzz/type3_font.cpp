// Type 3 fonts from arbitrary data: the input's text up to its first NUL is the font dictionary, each
// piece after a NUL a glyph procedure added to its CharProcs as /g0, /g1, ... The font is loaded into
// a fresh collection and shows every code, in a simple string and in a TJ array, over a recording
// device: loading, the procedures' lookup and their run within the font's own resources.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "fuzz/support/QuietRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  engine::TPDFStructure arena;
  size_t end = input.find('\0');
  engine::TPDFObject* parsed = arena.ParseObject(input.substr(0, end));
  if (parsed == nullptr || !parsed->IsDictionary()) return 0;
  engine::TPDFDictionary* font = parsed->AsDictionary();
  font->SetValue("Subtype", arena.NewName("Type3"));
  engine::TPDFObject* procs = font->GetValue("CharProcs");
  if (procs == nullptr || !procs->IsDictionary()) {
    procs = arena.NewDictionary();
    font->SetValue("CharProcs", procs);
  }
  for (int n = 0; end != std::string::npos && n < 64; ++n) {
    const size_t next = input.find('\0', end + 1);
    const std::string body = input.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
    procs->AsDictionary()->SetValue("g" + std::to_string(n), arena.NewStream(body, false));
    end = next;
  }
  engine::TPDFDictionary* fonts = arena.NewDictionary();
  fonts->SetValue("T3", font);
  engine::TPDFDictionary* resources = arena.NewDictionary();
  resources->SetValue("Font", fonts);
  std::string codes;
  for (int c = 0; c < 256; ++c) codes += "0123456789ABCDEF"[c >> 4], codes += "0123456789ABCDEF"[c & 15];
  engine::TPDFDictionary* page = arena.NewDictionary();
  page->SetValue("MediaBox", arena.NewNumberArray({0, 0, 200, 200}));
  page->SetValue(
      "Contents",
      arena.NewStream("BT /T3 12 Tf 10 100 Td <" + codes + "> Tj 2 Tr [<" + codes + "> -500 (A)] TJ ET", false));
  page->SetValue("Resources", resources);

  engine::TPDFFontCollection collection;
  collection.CreateRasterizers = true;
  engine::TPDFRenderer renderer(&collection);
  renderer.Page = page;
  fuzzsupport::RenderQuietly(renderer);
  return 0;
}
