// The printer of the GDI stand-in: a virtual printer with paper, resolution, physical offsets, a
// printable area and the pass-through escapes its driver accepts. Pages are drawn on 32-bit bitmaps
// that callers read back, and every picture sent to it with StretchDIBits or BitBlt is noted in its
// spool, so that tests see what a driver would have received. No print queue is ever reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/drawing/PrinterMode.h"
#include "platform/graphics/Graphics.h"

namespace platform::gdi {

// Escapes: the query and the two picture formats a driver may take as they are.
constexpr int32_t QUERYESCSUPPORT = 8;
constexpr int32_t CHECKJPEGFORMAT = 4119;
constexpr int32_t CHECKPNGFORMAT = 4120;

// One picture the printer received.
struct TSpooledPicture {
  bool Blit = false;         // BitBlt; else StretchDIBits
  uint32_t Compression = 0;  // BI_RGB, BI_JPEG or BI_PNG
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  int32_t SourceWidth = 0, SourceHeight = 0;
  uint64_t Bytes = 0;  // of JPEG or PNG data
  bool Drawn = false;  // false: refused with GDI_ERROR
};

struct TPrinterSpool {
  std::vector<TSpooledPicture> Pictures;
};

// An information context of the printer described by Mode (defaults when nil): it measures and
// answers escapes, and draws nothing. Driver, Device and Port are kept by no one.
HDC CreateICA(const char* Driver, const char* Device, const char* Port, const TPrinterMode* Mode);
// A DC drawing on Page (32 bits, the printable area) as the printer of Mode; what it is sent goes
// into Spool. Page must outlive the DC; delete the DC with DeleteBitmapDC.
HDC CreatePrinterDC(TBitmap& Page, const TPrinterMode& Mode, std::shared_ptr<TPrinterSpool> Spool);

// QUERYESCSUPPORT with the four bytes of an escape number answers 1 when the printer supports it;
// CHECKJPEGFORMAT and CHECKPNGFORMAT with picture data write 1 (readable) or 0 into four bytes of
// Out and answer 1. Other DCs and escapes answer 0.
int32_t ExtEscape(HDC Dc, int32_t Escape, int32_t InCount, const char* In, int32_t OutCount, char* Out);

// A printer: documents of pages, each a 32-bit bitmap of the printable area, white when begun.
class TPrinter {
 public:
  explicit TPrinter(TPrinterMode Mode = {});
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  const TPrinterMode& Mode() const { return mode_; }
  std::string Title;
  // Starts a document with its first page; the pages of an earlier document are dropped.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  bool Printing() const { return printing_; }
  // The printable area in pixels (HORZRES, VERTRES).
  int32_t PageWidth() const { return mode_.HorzRes(); }
  int32_t PageHeight() const { return mode_.VertRes(); }
  // The current page's canvas and DC; a document begins when none is printing.
  TCanvas& Canvas();
  HDC Handle();
  // The names and the mode CreateICA takes to measure this printer.
  void GetPrinter(std::string& Device, std::string& Driver, std::string& Port, const TPrinterMode*& DeviceMode) const;
  // The pages of the document, the current one last.
  const std::vector<std::unique_ptr<TBitmap>>& Pages() const { return pages_; }
  const TPrinterSpool& Spool() const { return *spool_; }

 private:
  void ReleaseDC();
  TPrinterMode mode_;
  bool printing_ = false;
  std::vector<std::unique_ptr<TBitmap>> pages_;
  std::shared_ptr<TPrinterSpool> spool_;
  HDC dc_ = 0;
};

}  // namespace platform::gdi
