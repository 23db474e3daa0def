/*
 * Plays a printer whose document is a list of page bitmaps, with a DC made over the last page when
 * Handle is first asked for it. The DC borrows that page's pixels, so it is released before
 * another page starts or the pages are dropped. The spool is shared with the DC's device and
 * outlives each DC. Canvas, Handle and NewPage begin a document themselves when none is printing.
 */
#include "platform/gdi/drawing/Printer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/gdi/Objects.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"

namespace platform::gdi {

using namespace detail;

int32_t TPrinterMode::HorzRes() const {
  if (PrintableWidth > 0) return PrintableWidth;
  // Without a given width, the offset is taken off both sides: paper of 2480 with an offset of 60
  // leaves 2360. The floor of 1 keeps the page from being empty.
  return std::max(PaperWidth - 2 * std::max(OffsetX, 0), 1);
}

int32_t TPrinterMode::VertRes() const {
  if (PrintableHeight > 0) return PrintableHeight;
  return std::max(PaperHeight - 2 * std::max(OffsetY, 0), 1);
}

HDC CreateICA(const char*, const char*, const char*, const TPrinterMode* Mode) {
  TObject o;
  o.Dc = std::make_unique<TDc>();
  o.Dc->Printer = std::make_shared<TPrinterDevice>();
  // Copied, so the caller's mode need not outlive the DC. No bitmap is selected, so there is
  // nothing to draw on.
  if (Mode) o.Dc->Printer->Mode = *Mode;
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  return Add(t, std::move(o));
}

HDC CreatePrinterDC(TBitmap& Page, const TPrinterMode& Mode, std::shared_ptr<TPrinterSpool> Spool) {
  const HDC dc = CreateBitmapDC(Page);
  if (!dc) return 0;
  auto& t = Table();
  // Taken only now, because CreateBitmapDC locks the table itself.
  std::lock_guard<std::mutex> hold(t.Lock);
  auto device = std::make_shared<TPrinterDevice>();
  device->Mode = Mode;
  device->Spool = std::move(Spool);
  Get<TDc>(t, dc)->Printer = std::move(device);
  return dc;
}

namespace {

// Whether Data is a picture of the format a driver would take.
bool Readable(int32_t Escape, const char* Data, int32_t Count) {
  if (!Data || Count <= 0) return false;
  if (Escape == CHECKJPEGFORMAT) {
    TJPEGDecompressor d;
    // For JPEG the header is enough; a PNG is decoded into a throwaway bitmap.
    return d.ReadHeader(reinterpret_cast<const uint8_t*>(Data), size_t(Count));
  }
  TBitmap probe;
  TPNGInfo info;
  return ReadPNG(std::string(Data, size_t(Count)), GraphicLimits().MaxPixels, probe, info) == TPNGResult::Ok;
}

}  // namespace

int32_t ExtEscape(HDC Dc, int32_t Escape, int32_t InCount, const char* In, int32_t OutCount, char* Out) {
  TPrinterMode mode;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> hold(t.Lock);
    const TDc* dc = Get<TDc>(t, Dc);
    if (!dc || !dc->Printer) return 0;
    // Copied so that the picture check below runs without the lock, which would hold up other GDI
    // calls.
    mode = dc->Printer->Mode;
  }
  auto supports = [&](int32_t E) {
    return E == QUERYESCSUPPORT || (E == CHECKJPEGFORMAT && mode.AcceptsJPEG) ||
           (E == CHECKPNGFORMAT && mode.AcceptsPNG);
  };
  if (Escape == QUERYESCSUPPORT) {
    if (!In || InCount < 4) return 0;
    int32_t asked = 0;
    // Copied bytewise, as In need not be aligned for an integer.
    std::memcpy(&asked, In, 4);
    return supports(asked) ? 1 : 0;
  }
  if ((Escape == CHECKJPEGFORMAT || Escape == CHECKPNGFORMAT) && supports(Escape)) {
    if (!Out || OutCount < 4) return 0;
    const uint32_t answer = Readable(Escape, In, InCount) ? 1 : 0;
    std::memcpy(Out, &answer, 4);
    return 1;
  }
  return 0;
}

TPrinter::TPrinter(TPrinterMode Mode) : mode_(std::move(Mode)), spool_(std::make_shared<TPrinterSpool>()) {}

// Runs before the members are destroyed, so the DC goes while its page still exists.
TPrinter::~TPrinter() { ReleaseDC(); }

void TPrinter::ReleaseDC() {
  if (dc_) DeleteBitmapDC(dc_);
  dc_ = 0;
}

void TPrinter::BeginDoc() {
  ReleaseDC();
  pages_.clear();
  spool_->Pictures.clear();
  // Set before NewPage, which would otherwise call BeginDoc again without end.
  printing_ = true;
  NewPage();
}

void TPrinter::NewPage() {
  if (!printing_) return BeginDoc();
  ReleaseDC();
  auto page = std::make_unique<TBitmap>();
  page->Recreate(PageWidth(), PageHeight(), TPixelFormat::pf32bit, 0xFF);
  pages_.push_back(std::move(page));
}

void TPrinter::EndDoc() {
  ReleaseDC();
  // The pages stay readable until the next document begins, which a call to Canvas or Handle is
  // enough to cause.
  printing_ = false;
}

TCanvas& TPrinter::Canvas() {
  if (!printing_) BeginDoc();
  return pages_.back()->Canvas();
}

HDC TPrinter::Handle() {
  if (!printing_) BeginDoc();
  if (!dc_) dc_ = CreatePrinterDC(*pages_.back(), mode_, spool_);
  return dc_;
}

void TPrinter::GetPrinter(std::string& Device, std::string& Driver, std::string& Port,
                          const TPrinterMode*& DeviceMode) const {
  Device = mode_.Device;
  Driver = "quillmark-virtual";
  Port = "nul:";
  // Points into this printer, so it is good only as long as the printer lives.
  DeviceMode = &mode_;
}

}  // namespace platform::gdi
