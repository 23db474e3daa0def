/*
 * Turns drawing on a recording device context into enhanced metafile records and keeps the
 * finished bytes in the object table. A recording starts with CreateEnhMetaFileW, takes records
 * from RecordPaint, RecordStretchDIBits and RecordAlphaBlend, and ends with CloseEnhMetaFile,
 * which swaps the DC for a metafile object. Each DC's TDcRecording holds the record builder, the
 * drawn bounds and the pen and brush last written. The functions that take a handle look it up
 * under the table's lock, while the helpers in detail take no lock themselves.
 */
#include "platform/gdi/metafiles/MetafileDC.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "platform/gdi/Objects.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/metafiles/Metafile.h"

namespace platform::gdi {

using namespace detail;

namespace {

// The reference device: 96 pixels to the inch, 100 inches a side, so that its millimetres give
// the pixel size exactly.
constexpr int32_t kReferencePixels = 9600, kReferenceMillimetres = 2540;

// The width is written as a point whose y is unused, hence the zero after it.
std::string Pen(uint32_t Handle, const TPen& P) {
  std::string s;
  PutU32(s, Handle);
  PutU32(s, uint32_t(P.Style));
  PutI32(s, P.Width);
  PutI32(s, 0);
  PutU32(s, P.Color);
  return s;
}

// The last value is the hatch, which is written as 0 whatever the style.
std::string Brush(uint32_t Handle, const TBrush& B) {
  std::string s;
  PutU32(s, Handle);
  PutU32(s, uint32_t(B.Style));
  PutU32(s, B.Color);
  PutU32(s, 0);
  return s;
}

// The whole body of both EMR_SELECTOBJECT and EMR_DELETEOBJECT: one handle.
std::string Handle(uint32_t H) {
  std::string s;
  PutU32(s, H);
  return s;
}

}  // namespace

namespace detail {

// Bounds are left, top, right, bottom and grow by single points. A caller gives two opposite
// corners in either order, so a destination with a negative width or height still widens them
// correctly.
void TDcRecording::Extend(int32_t X, int32_t Y) {
  Bounds[0] = std::min(Bounds[0], X);
  Bounds[1] = std::min(Bounds[1], Y);
  Bounds[2] = std::max(Bounds[2], X);
  Bounds[3] = std::max(Bounds[3], Y);
}

// Does nothing on a DC that is not recording.
void RecordOn(TDc& Dc, uint32_t Type, const std::string& Params) {
  if (Dc.Recording) Dc.Recording->Emf->Add(Type, Params);
}

// Writes the pen and brush if they changed, then the record that paints the current path: Paint 3
// fills and strokes, 1 fills, any other value strokes. Dc must be recording, since Recording is
// dereferenced without a check.
void RecordPaint(TObjectTable& T, TDc& Dc, int Paint) {
  TDcRecording& r = *Dc.Recording;
  // The pen and brush are written under handles 1 and 2 when they differ from the last ones.
  const TPen* pen = Get<TPen>(T, Dc.Pen);
  const TBrush* brush = Get<TBrush>(T, Dc.Brush);
  const TPen usePen = pen ? *pen : TPen{};
  TBrush useBrush = brush ? *brush : TBrush{};
  // Without a selected brush the fill is white, so the default brush's colour is replaced here.
  if (!brush) useBrush.Color = 0xFFFFFF;
  // Players that follow the records literally take a pen's selection as the end of the fill: the
  // brush is selected after the pen every time the pen changes.
  bool penChanged = false;
  // A second paint with the same pen and brush writes the path record alone. The first paint has
  // PenMade false, so it creates handle 1 without deleting anything before it.
  if (!r.PenMade || usePen.Style != r.Pen.Style || usePen.Width != r.Pen.Width || usePen.Color != r.Pen.Color) {
    penChanged = true;
    if (r.PenMade) {
      RecordOn(Dc, EMR_SELECTOBJECT, Handle(0x80000007));  // the stock black pen frees handle 1
      RecordOn(Dc, EMR_DELETEOBJECT, Handle(1));
    }
    RecordOn(Dc, EMR_CREATEPEN, Pen(1, usePen));
    RecordOn(Dc, EMR_SELECTOBJECT, Handle(1));
    r.Pen = usePen;
    r.PenMade = true;
  }
  // Same steps as for the pen, on handle 2: deselect, delete, create, select. The copy kept in
  // r.Brush is what the next paint compares with.
  if (!r.BrushMade || useBrush.Style != r.Brush.Style || useBrush.Color != r.Brush.Color) {
    if (r.BrushMade) {
      RecordOn(Dc, EMR_SELECTOBJECT, Handle(0x80000000));  // the stock white brush frees handle 2
      RecordOn(Dc, EMR_DELETEOBJECT, Handle(2));
    }
    RecordOn(Dc, EMR_CREATEBRUSHINDIRECT, Brush(2, useBrush));
    RecordOn(Dc, EMR_SELECTOBJECT, Handle(2));
    r.Brush = useBrush;
    r.BrushMade = true;
  } else if (penChanged) {
    RecordOn(Dc, EMR_SELECTOBJECT, Handle(2));
  }
  // Handles 1 and 2 are reused for the whole recording, so 2 is the highest one the builder must
  // hear of.
  r.Emf->NoteHandle(2);
  // The record's own bounds rectangle, left as four zeros.
  std::string bounds(16, '\0');
  RecordOn(Dc, Paint == 3 ? EMR_STROKEANDFILLPATH : Paint == 1 ? EMR_FILLPATH : EMR_STROKEPATH, bounds);
}

}  // namespace detail

// Bounds start as zeros, and CloseEnhMetaFile replaces them once it has a rectangle that is not
// inverted. The DC is built before the lock is taken, so the lock covers only its entry in the
// table.
HDC CreateEnhMetaFileW(HDC, const char16_t* FileName, const RECT* Frame, const char16_t*) {
  if (FileName != nullptr || Frame == nullptr || Frame->right <= Frame->left || Frame->bottom <= Frame->top) return 0;
  const int32_t frame[4] = {Frame->left, Frame->top, Frame->right, Frame->bottom};
  const int32_t bounds[4] = {0, 0, 0, 0};
  auto dc = std::make_unique<TDc>();
  dc->Recording = std::make_unique<TDcRecording>();
  dc->Recording->Emf = std::make_unique<TEmfBuilder>(bounds, frame, kReferencePixels, kReferencePixels,
                                                     kReferenceMillimetres, kReferenceMillimetres);
  TObject o;
  o.Dc = std::move(dc);
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  return Add(t, std::move(o));
}

HENHMETAFILE CloseEnhMetaFile(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc || !dc->Recording) return 0;
  TDcRecording& r = *dc->Recording;
  if (dc->Clip) {
    // What was drawn past the clip shows nowhere: the bounds end at it.
    const auto& c = *dc->Clip;
    // The drawn bounds are intersected with the clip: drawn 10 to 300 and clipped to 50 to 200
    // gives 50 to 200.
    r.Bounds[0] = std::max(r.Bounds[0], c[0]);
    r.Bounds[1] = std::max(r.Bounds[1], c[1]);
    r.Bounds[2] = std::min(r.Bounds[2], c[2]);
    r.Bounds[3] = std::min(r.Bounds[3], c[3]);
  }
  // Inverted bounds are not written, so the header keeps its zeros. Drawing from 200 to 300 under
  // a clip that ends at 100 gives left 200 and right 100, for example.
  if (r.Bounds[0] <= r.Bounds[2] && r.Bounds[1] <= r.Bounds[3]) r.Emf->SetBounds(r.Bounds);
  // The bytes must be finished before the erase, because r refers into the object that the erase
  // drops.
  auto bytes = std::make_shared<const std::string>(r.Emf->Finish());
  t.Objects.erase(Dc);
  TObject o;
  o.Metafile = std::move(bytes);
  return Add(t, std::move(o));
}

// The string is copied while the lock is held, so the result stays valid after the handle is
// deleted.
std::string EnhMetaFileBytes(HENHMETAFILE Metafile) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Objects.find(Metafile);
  if (it == t.Objects.end() || !it->second->Metafile) return {};
  return *it->second->Metafile;
}

// A null Buffer asks for the size alone. When Size is too small nothing is copied, so the caller
// never gets part of a metafile.
uint32_t GetEnhMetaFileBits(HENHMETAFILE Metafile, uint32_t Size, uint8_t* Buffer) {
  const std::string bytes = EnhMetaFileBytes(Metafile);
  if (bytes.empty() || bytes.size() > UINT32_MAX) return 0;
  if (Buffer == nullptr) return uint32_t(bytes.size());
  if (Size < bytes.size()) return 0;
  std::memcpy(Buffer, bytes.data(), bytes.size());
  return uint32_t(bytes.size());
}

// The handle of another kind of object, such as a pen or a DC, gives 0 and leaves that object in
// the table.
win32::BOOL DeleteEnhMetaFile(HENHMETAFILE Metafile) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Objects.find(Metafile);
  if (it == t.Objects.end() || !it->second->Metafile) return 0;
  t.Objects.erase(it);
  return 1;
}

bool IsRecordingDC(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  const TDc* dc = Get<TDc>(t, Dc);
  return dc && dc->Recording;
}

// The arguments are checked before the lock is taken. Success answers SrcHeight as it was passed,
// not the DIB's own row count.
int32_t RecordStretchDIBits(HDC Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                            int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const BITMAPINFO* Info,
                            uint32_t Usage, uint32_t Rop) {
  if (Bits == nullptr || Info == nullptr) return 0;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  // With these formats no colour table or bit masks follow the 40-byte header, which is what lets
  // the offsets below be constants.
  if (h.biSize != 40 || (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biHeight == INT32_MIN)
    return 0;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes.
  const uint64_t stride = (uint64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  // A negative height marks a top-down DIB, so its magnitude is the row count. It is widened to 64
  // bits before it is negated and multiplied.
  const uint64_t size = stride * uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
  // The limit also keeps the size within the record's 32-bit fields.
  if (size > (uint64_t(1) << 31)) return 0;
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc || !dc->Recording) return 0;
  std::string p(16, '\0');
  for (int32_t v : {XDest, YDest, XSrc, YSrc, SrcWidth, SrcHeight}) PutI32(p, v);
  // Offsets count from the start of the record: 8 bytes of type and size plus 72 written before
  // the header make 80, and the 40-byte header puts the bits at 120.
  PutU32(p, 80);
  PutU32(p, 40);
  PutU32(p, 120);
  PutU32(p, uint32_t(size));
  PutU32(p, Usage);
  PutU32(p, Rop);
  PutI32(p, DestWidth);
  PutI32(p, DestHeight);
  p.append(reinterpret_cast<const char*>(&h), 40);
  p.append(static_cast<const char*>(Bits), size_t(size));
  dc->Recording->Emf->Add(EMR_STRETCHDIBITS, p);
  dc->Recording->Extend(XDest, YDest);
  dc->Recording->Extend(XDest + DestWidth, YDest + DestHeight);
  return SrcHeight;
}

// Works like RecordStretchDIBits, but the source rectangle is the whole DIB and success answers
// its row count.
int32_t RecordAlphaBlend(HDC Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, const void* Bits,
                         const BITMAPINFO* Info, uint32_t Blend) {
  if (Bits == nullptr || Info == nullptr) return 0;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  if (h.biSize != 40 || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == INT32_MIN)
    return 0;
  const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  // Rows of 32-bit pixels are already a multiple of 4 bytes, so no padding is added.
  const uint64_t size = uint64_t(h.biWidth) * 4 * uint64_t(rows);
  if (size > (uint64_t(1) << 31)) return 0;
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc || !dc->Recording) return 0;
  std::string p(16, '\0');
  for (int32_t v : {XDest, YDest, DestWidth, DestHeight}) PutI32(p, v);
  PutU32(p, Blend);
  PutI32(p, 0);
  PutI32(p, 0);
  // The source transform is the identity: source units are the DIB's pixels.
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) PutU32(p, std::bit_cast<uint32_t>(v));
  PutU32(p, 0);  // background colour
  PutU32(p, DIB_RGB_COLORS);
  // 100 bytes of parameters come before the header, and with the 8 of type and size it starts at
  // 108; the bits follow its 40 bytes at 148.
  PutU32(p, 108);
  PutU32(p, 40);
  PutU32(p, 148);
  PutU32(p, uint32_t(size));
  PutI32(p, h.biWidth);
  // The source height is written as a positive count, while the header copied below keeps its sign
  // and with it the row order.
  PutI32(p, int32_t(rows));
  p.append(reinterpret_cast<const char*>(&h), 40);
  p.append(static_cast<const char*>(Bits), size_t(size));
  dc->Recording->Emf->Add(EMR_ALPHABLEND, p);
  dc->Recording->Extend(XDest, YDest);
  dc->Recording->Extend(XDest + DestWidth, YDest + DestHeight);
  return int32_t(rows);
}

}  // namespace platform::gdi
