// The page tree's render entry points: one renderer per call, drawing with the tree's fonts, its
// bitmap encoded by the format's writer. The renderer and every writer made here are gone when the call returns, also
// when an exception passes.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "engine/codecs/GIF.h"
#include "engine/codecs/JPEG.h"
#include "engine/codecs/PNG.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/TIFFSavers.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace {

// Why a format writes nothing through the default back end, or nullptr when it is written.
const char* UnavailableFormat(int32_t Format) {
  switch (Format) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 9:
    case 6:
    case 7:
    case 10:
    case 2:
    case 3:
      return nullptr;
    case 8:
      return "EMF+ output is not available";
    default:
      return "";
  }
}

// Pixels per metre of a resolution in dots per inch, as the BMP header holds them.
uint32_t PixelsPerMetre(double DPI) {
  const double v = std::trunc(DPI * 1000.0 / 25.4);
  return v > 0 && v < 4294967295.0 ? uint32_t(v) : 0;
}

int32_t RoundDPI(double DPI) { return DPI > 0 && DPI < 2147483647.0 ? int32_t(std::nearbyint(DPI)) : 0; }

// The renderer's bitmap as BMP from Start with its resolution fields patched; false (Stream back at
// Start, the failure recorded) when it could not be written.
bool WriteBMP(TPDFRenderer& Renderer, platform::TStream& Stream, int64_t Start, double DPI, std::string& ErrorText) {
  platform::TBitmap& Bitmap = *Renderer.WorkBitmap;
  if (Bitmap.Empty()) return false;
  try {
    platform::TCanvasLock lock(Bitmap.Canvas());
    Bitmap.SaveToStream(Stream);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    Stream.SetPosition(Start);
    const std::string why = "the page's BMP was not written: " + CurrentFailureMessage();
    Renderer.RecordFailure(TPDFFailureKind::Output, nullptr, why);
    if (ErrorText.empty()) ErrorText = why;
    return false;
  }
  if (Stream.Position() - Start < 48) {
    if (ErrorText.empty()) ErrorText = "the page's BMP was not written: its header came out short";
    return false;
  }
  const uint32_t ppm = PixelsPerMetre(DPI);
  const uint8_t field[4] = {uint8_t(ppm), uint8_t(ppm >> 8), uint8_t(ppm >> 16), uint8_t(ppm >> 24)};
  Stream.SetPosition(Start + 38);
  Stream.WriteBuffer(field, 4);
  Stream.WriteBuffer(field, 4);
  return true;
}

}  // namespace

std::unique_ptr<TPDFRenderer> TPDFPageTree::RenderPage(int32_t Page, uint8_t Kind,
                                                       const std::vector<TPDFOCGState>& OCGStates, int32_t RenderBox,
                                                       const TGDIPlusSettings& Settings, double DPI,
                                                       const std::u16string& LibraryPath,
                                                       platform::TStream* CanvasStream) {
  const std::lock_guard<std::mutex> turn(renderMutex_);
  auto r = std::make_unique<TPDFRenderer>(&RenderFonts());
  if (Kind == 10 || Kind == 11) r->SetCairoOptions(LibraryPath, 0, true, 0, 0);
  if (Kind == 12 || Kind == 13) r->SetNPLROptions(LibraryPath, 0, true, 0, 0);
  r->Settings = Settings;
  r->Resolution = DPI;
  r->PageBoxIndex = RenderBox;
  r->OCGStates = OCGStates;
  r->OutputKind = Kind;
  r->HTMLCanvasStream = CanvasStream;
  r->Diagnostics = Diagnostics;
  // A MediaBox held only by the tree's root is found through the tree.
  r->PageTree = this;
  // Read-only: rendering never repairs the tree or moves the selection.
  r->Page = FindPageReadOnly(Page);
  // A blank picture would pass for the page: nothing is drawn and the renderer says why.
  if (r->Page == nullptr) {
    r->ReportError(Page >= 1 && Page <= CountPages()
                       ? "page " + std::to_string(Page) + " has no page object: the page tree does not lead to one"
                       : "no page " + std::to_string(Page));
    return r;
  }
  r->Render();
  return r;
}

void TRenderFontsDeleter::operator()(TPDFFontCollection* Fonts) const { delete Fonts; }

TPDFFontCollection& TPDFPageTree::RenderFonts() {
  if (!renderFonts_) {
    renderFonts_.reset(new TPDFFontCollection());
    renderFonts_->CreateRasterizers = true;
  }
  return *renderFonts_;
}

void TPDFPageTree::ResetRenderFonts() {
  const std::lock_guard<std::mutex> turn(renderMutex_);
  renderFonts_.reset();
}

bool TPDFPageTree::WriteRenderedPage(TPDFRenderer& Renderer, int32_t Format, platform::TStream& Stream,
                                     uint8_t JPEGQuality, std::string& ErrorText) {
  ErrorText = Renderer.ErrorText;
  if (const char* why = UnavailableFormat(Format); why != nullptr && *why != '\0') {
    ErrorText = why;
    return false;
  }
  if (Format == 9) {
    if (ErrorText.empty()) ErrorText = "the HTML canvas page is written while the page is drawn";
    return false;
  }
  if (Format == 4) {
    if (Renderer.OutputKind != 3) {
      if (ErrorText.empty()) ErrorText = "EPS is written from an EPS render";
      return false;
    }
    const int64_t at = Stream.Position();
    Renderer.EPSExport->SaveToStream(Stream);
    return Stream.Position() > at;
  }
  if (Format == 2 || Format == 3) {
    if (Renderer.OutputKind != 1 && Renderer.OutputKind != 2) {
      if (ErrorText.empty()) ErrorText = "a metafile is written from a metafile render";
      return false;
    }
    const int64_t at = Stream.Position();
    if (!Renderer.Metafile->SaveToStream(Stream)) {
      if (ErrorText.empty()) ErrorText = "the page was not recorded";
      return false;
    }
    return Stream.Position() > at;
  }
  platform::TBitmap& bitmap = *Renderer.WorkBitmap;
  if (bitmap.Empty()) {
    if (ErrorText.empty()) ErrorText = "the page was not rendered into a bitmap";
    return false;
  }
  // Writers take the resolution the renderer used, which is below the one asked for on pages too
  // large to render.
  const double dpi = Renderer.Resolution;
  const int64_t start = Stream.Position();
  switch (Format) {
    case 0:
      return WriteBMP(Renderer, Stream, start, dpi, ErrorText);
    case 1: {
      TPDFJPEGImage jpeg;
      jpeg.Quality = JPEGQuality;
      jpeg.DPI = RoundDPI(dpi);
      jpeg.CompressBitmap(bitmap);
      jpeg.SaveToStream(Stream);
      break;
    }
    case 5: {
      TPNGWriter png(&bitmap);
      png.SetDPI(RoundDPI(dpi));
      png.SaveToStream(Stream);
      break;
    }
    case 6: {
      TPDFGIFWriter gif;
      gif.LoadFromBitmap(bitmap);
      gif.SaveToStream(Stream);
      break;
    }
    case 7:
      if (!SaveBitmapAsTIFF(bitmap, Stream, Renderer.Settings, dpi)) {
        if (ErrorText.empty()) ErrorText = "the TIFF encoder wrote nothing";
        return false;
      }
      break;
    case 10:
      if (!SaveBitmapAsG4TIFF(bitmap, Stream, Renderer.Settings, dpi)) {
        if (ErrorText.empty()) ErrorText = "the TIFF encoder wrote nothing";
        return false;
      }
      break;
    default:
      // A format of no known number renders and writes nothing.
      if (ErrorText.empty()) ErrorText = "format " + std::to_string(Format) + " writes nothing";
      return false;
  }
  return Stream.Position() > start;
}

bool TPDFPageTree::RenderPageToStream(int32_t Page, int32_t Format, const std::vector<TPDFOCGState>& OCGStates,
                                      int32_t RenderBox, std::string& ErrorText, platform::TStream& Stream,
                                      const TGDIPlusSettings& Settings, uint8_t JPEGQuality, double DPI) {
  ErrorText.clear();
  // Formats that cannot be written are refused before anything is drawn.
  if (const char* why = UnavailableFormat(Format); why != nullptr && *why != '\0') {
    ErrorText = why;
    return false;
  }
  if (Format == 9) {
    // The canvas page is written while the page is drawn.
    const int64_t at = Stream.Position();
    std::unique_ptr<TPDFRenderer> r = RenderPage(Page, 9, OCGStates, RenderBox, Settings, DPI, u"", &Stream);
    ErrorText = r->ErrorText;
    if (Stream.Position() > at) return true;
    if (ErrorText.empty()) ErrorText = "the page was not written";
    return false;
  }
  const uint8_t kind = Format == 4 ? 3 : Format == 2 ? 1 : Format == 3 ? 2 : 0;
  std::unique_ptr<TPDFRenderer> r = RenderPage(Page, kind, OCGStates, RenderBox, Settings, DPI);
  return WriteRenderedPage(*r, Format, Stream, JPEGQuality, ErrorText);
}

bool TPDFPageTree::RenderPageToStream2(int32_t Page, int32_t Format, const std::vector<TPDFOCGState>& OCGStates,
                                       int32_t RenderBox, std::string& ErrorText, platform::TStream& Stream,
                                       const std::u16string& LibraryPath, uint8_t JPEGQuality, double DPI) {
  ErrorText.clear();
  // EPS, TIFF, EMF+ and HTML are never written through cairo, and metafiles are recorded by GDI
  // alone: cairo would save a metafile nothing drew.
  if (Format == 2 || Format == 3 || Format == 4 || (Format >= 7 && Format <= 10)) {
    ErrorText = "format " + std::to_string(Format) + " is not written through cairo";
    return false;
  }
  if (const char* why = UnavailableFormat(Format); why != nullptr && *why != '\0') {
    ErrorText = why;
    return false;
  }
  std::unique_ptr<TPDFRenderer> r = RenderPage(Page, 11, OCGStates, RenderBox, TGDIPlusSettings(), DPI, LibraryPath);
  if (r->BackEndFailed) {
    ErrorText = r->ErrorText;
    return false;
  }
  return WriteRenderedPage(*r, Format, Stream, JPEGQuality, ErrorText);
}

bool TPDFPageTree::RenderPageToStream3(int32_t Page, int32_t Format, const std::vector<TPDFOCGState>& OCGStates,
                                       int32_t RenderBox, std::string& ErrorText, platform::TStream& Stream,
                                       const std::u16string& LibraryPath, uint8_t JPEGQuality, double DPI) {
  ErrorText.clear();
  // EPS, the metafiles and HTML are written by their own outputs, never through the library.
  if (Format == 2 || Format == 3 || Format == 4 || Format == 8 || Format == 9) {
    ErrorText = "format " + std::to_string(Format) + " is not written through the native renderer";
    return false;
  }
  if (const char* why = UnavailableFormat(Format); why != nullptr && *why != '\0') {
    ErrorText = why;
    return false;
  }
  if (LibraryPath.empty()) {
    ErrorText = "the native renderer output needs the path of its library";
    return false;
  }
  std::unique_ptr<TPDFRenderer> r = RenderPage(Page, 13, OCGStates, RenderBox, TGDIPlusSettings(), DPI, LibraryPath);
  if (r->BackEndFailed) {
    ErrorText = r->ErrorText;
    return false;
  }
  return WriteRenderedPage(*r, Format, Stream, JPEGQuality, ErrorText);
}

}  // namespace engine
