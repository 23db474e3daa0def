// The native renderer library as the device's back end: the device hands over user coordinates and
// the transformation, and sets the library's whole paint state before every paint.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/codecs/PNG.h"
#include "engine/render/devices/LibraryPatternPaint.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/Pattern.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;

// Loads the native library's function table, makes one renderer with it, and replays the device's
// state into that renderer for each path, shading or image before the result goes to a DC or to
// memory. BackEnd changes only once the table has loaded, so after a failed load the device keeps
// the back end it had, which is how BeginOutput notices the failure. NPLRRenderer is shared state:
// groups, soft masks and pattern cells point it at a renderer of their own for a while, so each
// paint reads it afresh.
void TPDFVantrel::BeginNPLROnDC(gdi::HDC DC, const std::u16string& LibraryPath, bool) {
  auto table = std::make_unique<TVarnettePDFLibraryNPLR>();
  if (!table->Load(LibraryPath)) return;
  NPLR = std::move(table);
  BackEnd = BackEndNPLR;
  NPLRRenderer = NPLR->renderer_win32_create(uintptr_t(DC));
}

void TPDFVantrel::BeginNPLRMemory(int32_t Width, int32_t Height, const std::u16string& LibraryPath) {
  auto table = std::make_unique<TVarnettePDFLibraryNPLR>();
  if (!table->Load(LibraryPath)) return;
  NPLR = std::move(table);
  BackEnd = BackEndNPLR;
  NPLRRenderer = NPLR->renderer_create(Width, Height);
}

void TPDFVantrel::EndNPLROnDC(gdi::HDC DC) {
  if (BackEnd != BackEndNPLR) return;
  if (GDIPlus) StopGDIPlusCodecs();
  NPLR->renderer_draw_to_DC(NPLRRenderer, uintptr_t(DC), 0, 0, 32);
}

void TPDFVantrel::EndNPLRMemory(void* Bits, int32_t Width, int32_t BitsPerPixel, int32_t Height) {
  if (BackEnd != BackEndNPLR) return;
  if (GDIPlus) StopGDIPlusCodecs();
  NPLR->renderer_draw_to_memory(NPLRRenderer, Bits, Width, BitsPerPixel, Height);
}

// The renderer is destroyed through the table, so it has to go before the table does. A second
// call finds no table and returns.
void TPDFVantrel::ReleaseNPLR() {
  if (!NPLR) return;
  if (NPLRRenderer) NPLR->renderer_destroy(NPLRRenderer);
  NPLRRenderer = nullptr;
  NPLR.reset();
}

namespace {

// Red sits in the lowest byte: 0x0080FF gives 1.0 at shift 0, 128 / 255 or about 0.5 at shift 8,
// and 0 at shift 16.
double Component(int32_t Color, int Shift) { return ((uint32_t(Color) >> Shift) & 0xFF) / 255.0; }

}  // namespace

// Must follow gState_init; a cap or join outside 0 to 2 is not sent, so the value set there stays.
void TPDFVantrel::NPLRStrokeState() {
  const NPLRRendererHandle r = NPLRRenderer;
  if (LineCap >= 0 && LineCap <= 2) NPLR->set_line_cap(r, LineCap);
  if (LineJoin >= 0 && LineJoin <= 2) NPLR->set_line_join(r, LineJoin);
  NPLR->set_line_width(r, LineWidth);
  NPLR->set_miter_limit(r, MiterLimit);
  NPLR->set_dash(r, Dash.empty() ? nullptr : Dash.data(), int32_t(Dash.size()), DashPhase);
}

// Paint 1 fills, 2 strokes, and any other value does both in one library call.
void TPDFVantrel::PaintNPLR(int Paint) {
  const NPLRRendererHandle r = NPLRRenderer;
  NPLR->gState_init(r);
  NPLR->set_matrix(r, Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f);
  const int32_t op = TVarnettePDFLibraryNPLR::BlendModeToOperator(BlendMode);
  // A missing pattern, or one that cannot be set up, falls back to the flat colour.
  const auto fillSource = [&] {
    if (!(FillPattern && SetNPLRPattern(FillPattern, 0)))
      NPLR->set_fill_rgba(r, Component(FillColor, 0), Component(FillColor, 8), Component(FillColor, 16));
  };
  const auto strokeSource = [&] {
    if (!(StrokePattern && SetNPLRPattern(StrokePattern, 1)))
      NPLR->set_stroke_rgba(r, Component(StrokeColor, 0), Component(StrokeColor, 8), Component(StrokeColor, 16));
  };
  if (Paint == 1) {
    NPLR->set_fill_alpha(r, FillAlpha);
    NPLR->set_operator(r, op);
    fillSource();
    NPLR->fill_path(r);
  } else if (Paint == 2) {
    NPLR->set_stroke_alpha(r, StrokeAlpha);
    NPLR->set_operator(r, op);
    strokeSource();
    NPLRStrokeState();
    NPLR->stroke_path(r);
  } else {
    NPLR->set_operator(r, op);
    fillSource();
    NPLR->set_fill_alpha(r, FillAlpha);
    strokeSource();
    NPLR->set_stroke_alpha(r, StrokeAlpha);
    NPLRStrokeState();
    NPLR->stroke_and_fill_path(r);
  }
  // The clip is taken from the path just painted, so it limits later paints but not this one, and
  // it must be set before the path is cleared.
  if (ClipPending) {
    NPLR->set_clip(r);
    ClipPending = false;
  }
  NPLR->clear_path(r);
}

// Unlike a path fill, a shading that cannot be set up draws nothing; no flat colour replaces it.
void TPDFVantrel::PaintShadingNPLR() {
  if (BackEnd != BackEndNPLR || FillPattern == nullptr) return;
  const NPLRRendererHandle r = NPLRRenderer;
  NPLR->gState_init(r);
  NPLR->set_matrix(r, Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f);
  NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(BlendMode));
  NPLR->set_fill_alpha(r, FillAlpha);
  if (SetNPLRPattern(FillPattern, 0)) NPLR->draw_shading(r);
}

void TPDFVantrel::DrawPixelsNPLR(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                                 bool Interpolate) {
  if (BackEnd != BackEndNPLR) return;
  const NPLRRendererHandle r = NPLRRenderer;
  NPLR->gState_init(r);
  NPLR->set_matrix(r, Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f);
  NPLR->set_operator(r, TVarnettePDFLibraryNPLR::BlendModeToOperator(BlendMode));
  NPLR->set_fill_alpha(r, FillAlpha);
  if (RowBytes > 0) NPLR->draw_image(r, Pixels, Width, Height, RowBytes, Format, Interpolate ? 1 : 0);
}

// The first two bytes choose the decoder; data that is neither BMP nor PNG leaves the bitmap null
// and draws nothing.
void TPDFVantrel::DrawImageDataNPLR(platform::TStream& Data) {
  uint8_t sig[2] = {0, 0};
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t n = Data.Read(sig, 2);
  // The decoders need the signature too, so the stream goes back to its start.
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  if (n < 2) return;
  std::unique_ptr<platform::TBitmap> bitmap;
  try {
    if (sig[0] == 'B' && sig[1] == 'M') {
      bitmap = std::make_unique<platform::TBitmap>();
      bitmap->LoadFromStream(Data);
    } else if (sig[0] == 137 && sig[1] == 'P') {
      TPNGReader reader;
      reader.LoadFromStream(Data);
      bitmap = reader.CreateAlphaBitmap();
    }
  } catch (const platform::Exception&) {
    return;  // data that does not decode draws nothing
  }
  if (!bitmap || bitmap->Empty()) return;
  int32_t format = -1, rowBytes = 0;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  switch (bitmap->PixelFormat()) {
    case platform::TPixelFormat::pf1bit:
      // Eight pixels share a byte, rounded up: a width of 10 gives 17 / 8 = 2 bytes.
      format = 3, rowBytes = (w + 7) / 8;
      break;
    case platform::TPixelFormat::pf8bit:
      format = 2, rowBytes = w;
      break;
    case platform::TPixelFormat::pf24bit:
      format = 1, rowBytes = w * 3;
      break;
    case platform::TPixelFormat::pf32bit:
      format = 0, rowBytes = w * 4;
      break;
    default:
      return;
  }
  // Rows are packed without padding: a 24-bit row 10 pixels wide takes 30 bytes here, while a
  // bitmap's own row is padded to 32.
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(bitmap->ScanLine(y), size_t(rowBytes), rows.data() + size_t(y) * size_t(rowBytes));
  DrawPixelsNPLR(rows.data(), rowBytes, w, h, format, true);
}

// False makes PaintNPLR use the flat colour and PaintShadingNPLR skip its drawing; Which is 0 for
// the fill and 1 for the stroke.
bool TPDFVantrel::SetNPLRPattern(TVPLPattern*& PatternField, int32_t Which) {
  if (PatternField == nullptr || !NPLR || NPLRRenderer == nullptr) return false;
  return NPLRPatternSetup(*NPLR, NPLRRenderer, PatternField, Which, &NPLRShadingColorOf<TVPLPattern>);
}

}  // namespace engine
