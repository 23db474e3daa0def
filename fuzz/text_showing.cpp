// Text operators on arbitrary content text over a recording device, with a fixed set of fonts loaded
// once for all inputs: an installed-face standard font, Symbol, ZapfDingbats, a Type 3 font whose
// glyph procedures show text again (in their own font too), and horizontal and vertical composite
// fonts without program drawn with an installed face.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "fuzz/support/QuietRender.h"

namespace {

struct TFixedFonts {
  engine::TPDFStructure Arena;
  engine::TPDFFontCollection Fonts;
  engine::TPDFDictionary* Resources = nullptr;
  engine::TPDFDictionary* Page = nullptr;
  engine::TPDFStream* Contents = nullptr;

  TFixedFonts() {
    Fonts.CreateRasterizers = true;
    Resources = Arena
                    .ParseObject(
                        "<< /Font << "
                        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> "
                        "/F3 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> "
                        "/F4 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
                        "/Subtype /CIDFontType2 /BaseFont /Probe /CIDSystemInfo << /Registry (Adobe) /Ordering "
                        "(Identity) /Supplement 0 >> /W [1 [500 600] 10 20 700] >>] >> "
                        "/F5 << /Type /Font /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /Type /Font "
                        "/Subtype /CIDFontType2 /BaseFont /Probe /CIDSystemInfo << /Registry (Adobe) /Ordering "
                        "(Identity) /Supplement 0 >> /DW2 [880 -1000] >>] >> "
                        ">> >>")
                    ->AsDictionary();
    engine::TPDFDictionary* fonts = Resources->GetValue("Font")->AsDictionary();
    // The Type 3 font's procedures paint, and show text in fonts of their own resources and in
    // their own font.
    engine::TPDFDictionary* type3 = Arena
                                        .ParseObject(
                                            "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                                            "/FontBBox [0 0 1000 1000] /FirstChar 32 /LastChar 126 "
                                            "/Encoding << /Differences [65 /a /b /c] >> >>")
                                        ->AsDictionary();
    engine::TPDFDictionary* procs = Arena.NewDictionary();
    procs->SetValue("a", Arena.NewStream("500 0 d0 0 0 m 400 0 l 400 400 l h f", false));
    procs->SetValue("b", Arena.NewStream("500 0 d0 BT /T3 100 Tf (ABC) Tj ET", false));
    procs->SetValue("c", Arena.NewStream("500 0 d0 BT /F1 100 Tf 3 Tr (c) Tj ET 0 0 10 10 re f", false));
    type3->SetValue("CharProcs", procs);
    std::vector<double> widths(95, 500);
    type3->SetValue("Widths", Arena.NewNumberArray(widths));
    engine::TPDFDictionary* own = Arena.NewDictionary();
    engine::TPDFDictionary* ownFonts = Arena.NewDictionary();
    ownFonts->SetValue("T3", type3);
    ownFonts->SetValue("F1", fonts->GetValue("F1"));
    own->SetValue("Font", ownFonts);
    type3->SetValue("Resources", own);
    fonts->SetValue("T3", type3);
    Page = Arena.NewDictionary();
    Page->SetValue("MediaBox", Arena.NewNumberArray({0, 0, 200, 200}));
    Contents = Arena.NewStream("", false);
    Page->SetValue("Contents", Contents);
    Page->SetValue("Resources", Resources);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One page for all inputs, so that the fonts its resources name stay loaded; the content changes.
  static TFixedFonts* fixed = new TFixedFonts();
  fixed->Contents->SetData(std::string(reinterpret_cast<const char*>(data), size));
  engine::TPDFRenderer renderer(&fixed->Fonts);
  renderer.Page = fixed->Page;
  fuzzsupport::RenderQuietly(renderer);
  return 0;
}
