#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

GpStatus GdipGetImageGraphicsContext(GpImage*, GpGraphics**) { return Unbuilt(); }
GpStatus GdipCreateLineBrush(const GpPointF*, const GpPointF*, ARGB, ARGB, GpWrapMode, GpLineGradient**) {
  return Unbuilt();
}
GpStatus GdipSetLinePresetBlend(GpLineGradient*, const ARGB*, const REAL*, INT) { return Unbuilt(); }
GpStatus GdipSetLineTransform(GpLineGradient*, const GpMatrix*) { return Unbuilt(); }
GpStatus GdipCreateTexture2(GpImage*, GpWrapMode, REAL, REAL, REAL, REAL, GpTexture**) { return Unbuilt(); }
GpStatus GdipSetTextureTransform(GpTexture*, const GpMatrix*) { return Unbuilt(); }
GpStatus GdipMultiplyTextureTransform(GpTexture*, const GpMatrix*, GpMatrixOrder) { return Unbuilt(); }
GpStatus GdipScaleTextureTransform(GpTexture*, REAL, REAL, GpMatrixOrder) { return Unbuilt(); }
GpStatus GdipSetPenTransform(GpPen*, GpMatrix*) { return Unbuilt(); }
GpStatus GdipGetImagePixelFormat(GpImage*, PixelFormat*) { return Unbuilt(); }
GpStatus GdipImageGetFrameDimensionsCount(GpImage*, UINT*) { return Unbuilt(); }
GpStatus GdipImageGetFrameDimensionsList(GpImage*, GUID*, UINT) { return Unbuilt(); }
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes*, ColorAdjustType, BOOL, const ColorMatrix*,
                                           const ColorMatrix*, ColorMatrixFlags) {
  return Unbuilt();
}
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
GpStatus GdipCreateBitmapFromGraphics(INT, INT, GpGraphics*, GpBitmap**) { return Unbuilt(); }
GpStatus GdipCreateBitmapFromScan0(INT, INT, INT, PixelFormat, BYTE*, GpBitmap**) { return Unbuilt(); }
GpStatus GdipCreateBitmapFromGdiDib(const gdi::BITMAPINFO*, void*, GpBitmap**) { return Unbuilt(); }
GpStatus GdipCreateBitmapFromHBITMAP(gdi::HBITMAP, gdi::HPALETTE, GpBitmap**) { return Unbuilt(); }

}  // namespace platform::gdiplus
