/*
 * Answers for GDI+ entries that have no implementation behind them. Each ignores its arguments and
 * returns NotImplemented while GDI+ is started, GdiplusNotInitialized otherwise. Null pointers
 * therefore get the same status as valid ones, and no output is written.
 */
#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

GpStatus GdipSetPenTransform(GpPen*, GpMatrix*) { return Unbuilt(); }
GpStatus GdipGetImagePixelFormat(GpImage*, PixelFormat*) { return Unbuilt(); }
GpStatus GdipImageGetFrameDimensionsCount(GpImage*, UINT*) { return Unbuilt(); }
GpStatus GdipImageGetFrameDimensionsList(GpImage*, GUID*, UINT) { return Unbuilt(); }
// The size is left as the caller had it, so it must not be used to allocate a buffer unless the
// status is Ok.
GpStatus GdipGetEncoderParameterListSize(GpImage*, const CLSID*, UINT*) { return Unbuilt(); }
GpStatus GdipGetEncoderParameterList(GpImage*, const CLSID*, UINT, EncoderParameters*) { return Unbuilt(); }
GpStatus GdipGetPropertyItem(GpImage*, PROPID, UINT, PropertyItem*) { return Unbuilt(); }
GpStatus GdipSetPropertyItem(GpImage*, const PropertyItem*) { return Unbuilt(); }
GpStatus GdipGetPropertyCount(GpImage*, UINT*) { return Unbuilt(); }
GpStatus GdipGetAllPropertyItems(GpImage*, UINT, UINT, PropertyItem*) { return Unbuilt(); }
GpStatus GdipRecordMetafileFileName(const char16_t*, gdi::HDC, EmfType, const GpRectF*, MetafileFrameUnit,
                                    const char16_t*, GpMetafile**) {
  return Unbuilt();
}
GpStatus GdipRecordMetafileStream(TStream*, gdi::HDC, EmfType, const GpRectF*, MetafileFrameUnit, const char16_t*,
                                  GpMetafile**) {
  return Unbuilt();
}
// No bitmap is made and the pointer is not cleared, so the caller has nothing to dispose of.
GpStatus GdipCreateBitmapFromGraphics(INT, INT, GpGraphics*, GpBitmap**) { return Unbuilt(); }
GpStatus GdipCreateBitmapFromGdiDib(const gdi::BITMAPINFO*, void*, GpBitmap**) { return Unbuilt(); }
GpStatus GdipCreateBitmapFromHBITMAP(gdi::HBITMAP, gdi::HPALETTE, GpBitmap**) { return Unbuilt(); }

}  // namespace platform::gdiplus
