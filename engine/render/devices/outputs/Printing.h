// What a page rendered for a printer needs: the target (its canvas or DC and its metrics, or a
// preview bitmap with a scale), a canvas measuring on an information context of the printer, and
// the two ways pictures reach the driver: in bands, as JPEG or PNG data where the driver takes it
// as it is, or as plain rows.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/GdiTypes.h"
#include "platform/graphics/Graphics.h"

namespace platform::gdi {
class TPrinter;
}

namespace engine {

// A canvas on an information context of the printer: it measures without starting a print job,
// and keeps its font's size in points at the printer's resolution.
class TLocalCanvas {
 public:
  explicit TLocalCanvas(platform::gdi::TPrinter* APrinter) : Printer(APrinter) {}
  ~TLocalCanvas();
  TLocalCanvas(const TLocalCanvas&) = delete;
  TLocalCanvas& operator=(const TLocalCanvas&) = delete;

  platform::gdi::TPrinter* Printer = nullptr;
  platform::TFont Font;
  // The information context, made at the first call.
  platform::gdi::HDC Handle();
  // Called when the font changed.
  void Changing() { UpdateFont(); }

 private:
  void CreateHandle();
  void UpdateFont();
  platform::gdi::HDC handle_ = 0;
};

// The printer output of a render. Every answer is nil or 0 without a printer.
class TPDFPrintTarget {
 public:
  TPDFPrintTarget();
  ~TPDFPrintTarget();
  platform::gdi::TPrinter* Printer = nullptr;
  std::unique_ptr<TLocalCanvas> LocalCanvas;
  // The context to measure when UseLocalCanvas is set.
  platform::gdi::HDC DC = 0;
  bool UseLocalCanvas = false;
  // When set, drawing goes to its canvas and every metric is scaled by PreviewScale.
  platform::TBitmap* PreviewBitmap = nullptr;
  double PreviewScale = 1;

  // The preview's canvas; else the printer's current page. A local canvas draws nowhere: nil.
  platform::TCanvas* GetCanvas();
  platform::gdi::HDC GetDC();
  bool HasPreview() const { return PreviewBitmap != nullptr; }
  int32_t GetPageWidth();
  int32_t GetPageHeight();
  int32_t GetPhysicalWidth();
  int32_t GetPhysicalHeight();
  int32_t GetPhysicalOffsetX();
  int32_t GetPhysicalOffsetY();

 private:
  int32_t Scaled(int32_t Value) const;
  int32_t Caps(int32_t Index);
};

bool PrinterSupportsJPEG(platform::gdi::HDC DC);
bool PrinterSupportsPNG(platform::gdi::HDC DC);

// Draws Rows top-down rows of RowBytes bytes (Width 24-bit blue-green-red pixels each) scaled into
// (X, Y, DestWidth, DestHeight) of DC, in bands of at most 8 MB of pixels (at least one row), each
// placed below the one before. A driver taking JPEG gets JPEG, else one taking PNG gets PNG; a band
// the driver refuses, or every band of a plain driver, goes as plain rows at its own place and size.
void PrintPixelsBanded(platform::gdi::HDC DC, const void* Pixels, int32_t X, int32_t Y, int32_t DestWidth,
                       int32_t DestHeight, int32_t Width, int32_t Rows, int32_t RowBytes);
// Copies the rectangle (Left, Top, Width, Height) of a picture of BufferWidth x BufferHeight 24-bit
// pixels held bottom-up without row padding, whose origin lies at (XOffset, YOffset), to DC at
// (XOffset + Left, YOffset + Top), unscaled; the part outside the buffer is left out.
void PrintArea(platform::gdi::HDC DC, const void* Pixels, int32_t XOffset, int32_t YOffset, int32_t BufferWidth,
               int32_t BufferHeight, int32_t Left, int32_t Top, int32_t Width, int32_t Height);

}  // namespace engine
