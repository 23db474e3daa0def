#include "platform/gdiplus/Drawing.h"
#include "platform/gdiplus/Started.h"

namespace platform::gdiplus {

GpStatus GdipCreateFromHDC(gdi::HDC, GpGraphics**) { return Unbuilt(); }
GpStatus GdipDeleteGraphics(GpGraphics*) { return Unbuilt(); }
GpStatus GdipSetSmoothingMode(GpGraphics*, SmoothingMode) { return Unbuilt(); }
GpStatus GdipSetPixelOffsetMode(GpGraphics*, PixelOffsetMode) { return Unbuilt(); }
GpStatus GdipSetInterpolationMode(GpGraphics*, InterpolationMode) { return Unbuilt(); }
GpStatus GdipSetCompositingMode(GpGraphics*, CompositingMode) { return Unbuilt(); }
GpStatus GdipSetCompositingQuality(GpGraphics*, CompositingQuality) { return Unbuilt(); }
GpStatus GdipSetPageUnit(GpGraphics*, GpUnit) { return Unbuilt(); }
GpStatus GdipGetImageGraphicsContext(GpImage*, GpGraphics**) { return Unbuilt(); }
GpStatus GdipGraphicsClear(GpGraphics*, ARGB) { return Unbuilt(); }
GpStatus GdipGetSmoothingMode(GpGraphics*, SmoothingMode*) { return Unbuilt(); }
GpStatus GdipGetPixelOffsetMode(GpGraphics*, PixelOffsetMode*) { return Unbuilt(); }
GpStatus GdipGetInterpolationMode(GpGraphics*, InterpolationMode*) { return Unbuilt(); }
GpStatus GdipCreateRegion(GpRegion**) { return Unbuilt(); }
GpStatus GdipGetClip(GpGraphics*, GpRegion*) { return Unbuilt(); }
GpStatus GdipDeleteRegion(GpRegion*) { return Unbuilt(); }
GpStatus GdipSetClipRegion(GpGraphics*, GpRegion*, CombineMode) { return Unbuilt(); }
GpStatus GdipSetClipPath(GpGraphics*, GpPath*, CombineMode) { return Unbuilt(); }
GpStatus GdipGetVisibleClipBounds(GpGraphics*, GpRectF*) { return Unbuilt(); }
GpStatus GdipCreatePath(GpFillMode, GpPath**) { return Unbuilt(); }
GpStatus GdipCreatePath2(const GpPointF*, const BYTE*, INT, GpFillMode, GpPath**) { return Unbuilt(); }
GpStatus GdipDeletePath(GpPath*) { return Unbuilt(); }
GpStatus GdipAddPathLine(GpPath*, REAL, REAL, REAL, REAL) { return Unbuilt(); }
GpStatus GdipAddPathBezier(GpPath*, REAL, REAL, REAL, REAL, REAL, REAL, REAL, REAL) { return Unbuilt(); }
GpStatus GdipClosePathFigure(GpPath*) { return Unbuilt(); }
GpStatus GdipStartPathFigure(GpPath*) { return Unbuilt(); }
GpStatus GdipSetPathFillMode(GpPath*, GpFillMode) { return Unbuilt(); }
GpStatus GdipGetPointCount(GpPath*, INT*) { return Unbuilt(); }
GpStatus GdipGetPathWorldBounds(GpPath*, GpRectF*, const GpMatrix*, const GpPen*) { return Unbuilt(); }
GpStatus GdipFillPath(GpGraphics*, GpBrush*, GpPath*) { return Unbuilt(); }
GpStatus GdipDrawPath(GpGraphics*, GpPen*, GpPath*) { return Unbuilt(); }
GpStatus GdipCreateSolidFill(ARGB, GpSolidFill**) { return Unbuilt(); }
GpStatus GdipDeleteBrush(GpBrush*) { return Unbuilt(); }
GpStatus GdipCreateLineBrush(const GpPointF*, const GpPointF*, ARGB, ARGB, GpWrapMode, GpLineGradient**) {
  return Unbuilt();
}
GpStatus GdipSetLinePresetBlend(GpLineGradient*, const ARGB*, const REAL*, INT) { return Unbuilt(); }
GpStatus GdipSetLineTransform(GpLineGradient*, const GpMatrix*) { return Unbuilt(); }
GpStatus GdipCreateTexture2(GpImage*, GpWrapMode, REAL, REAL, REAL, REAL, GpTexture**) { return Unbuilt(); }
GpStatus GdipSetTextureTransform(GpTexture*, const GpMatrix*) { return Unbuilt(); }
GpStatus GdipMultiplyTextureTransform(GpTexture*, const GpMatrix*, GpMatrixOrder) { return Unbuilt(); }
GpStatus GdipScaleTextureTransform(GpTexture*, REAL, REAL, GpMatrixOrder) { return Unbuilt(); }
GpStatus GdipCreatePen1(ARGB, REAL, GpUnit, GpPen**) { return Unbuilt(); }
GpStatus GdipDeletePen(GpPen*) { return Unbuilt(); }
GpStatus GdipSetPenDashArray(GpPen*, const REAL*, INT) { return Unbuilt(); }
GpStatus GdipSetPenDashOffset(GpPen*, REAL) { return Unbuilt(); }
GpStatus GdipSetPenLineJoin(GpPen*, GpLineJoin) { return Unbuilt(); }
GpStatus GdipSetPenStartCap(GpPen*, GpLineCap) { return Unbuilt(); }
GpStatus GdipSetPenEndCap(GpPen*, GpLineCap) { return Unbuilt(); }
GpStatus GdipSetPenMiterLimit(GpPen*, REAL) { return Unbuilt(); }
GpStatus GdipSetPenDashCap197819(GpPen*, GpDashCap) { return Unbuilt(); }
GpStatus GdipSetPenTransform(GpPen*, GpMatrix*) { return Unbuilt(); }
GpStatus GdipLoadImageFromStreamICM(TStream*, GpImage**) { return Unbuilt(); }
GpStatus GdipDrawImageRect(GpGraphics*, GpImage*, REAL, REAL, REAL, REAL) { return Unbuilt(); }
GpStatus GdipDrawImagePoints(GpGraphics*, GpImage*, const GpPointF*, INT) { return Unbuilt(); }
GpStatus GdipDrawImagePointsRect(GpGraphics*, GpImage*, const GpPointF*, INT, REAL, REAL, REAL, REAL, GpUnit,
                                 const GpImageAttributes*, DrawImageAbort, void*) {
  return Unbuilt();
}
GpStatus GdipDrawImageI(GpGraphics*, GpImage*, INT, INT) { return Unbuilt(); }
GpStatus GdipDrawImageRectI(GpGraphics*, GpImage*, INT, INT, INT, INT) { return Unbuilt(); }
GpStatus GdipDrawImagePointRectI(GpGraphics*, GpImage*, INT, INT, INT, INT, INT, INT, GpUnit) { return Unbuilt(); }
GpStatus GdipGetImageDimension(GpImage*, REAL*, REAL*) { return Unbuilt(); }
GpStatus GdipGetImagePixelFormat(GpImage*, PixelFormat*) { return Unbuilt(); }
GpStatus GdipImageGetFrameDimensionsCount(GpImage*, UINT*) { return Unbuilt(); }
GpStatus GdipImageGetFrameDimensionsList(GpImage*, GUID*, UINT) { return Unbuilt(); }
GpStatus GdipCreateImageAttributes(GpImageAttributes**) { return Unbuilt(); }
GpStatus GdipDisposeImageAttributes(GpImageAttributes*) { return Unbuilt(); }
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes*, ColorAdjustType, BOOL, ARGB, ARGB) { return Unbuilt(); }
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
GpStatus GdipCreateMatrix2(REAL, REAL, REAL, REAL, REAL, REAL, GpMatrix**) { return Unbuilt(); }
GpStatus GdipInvertMatrix(GpMatrix*) { return Unbuilt(); }
GpStatus GdipDeleteMatrix(GpMatrix*) { return Unbuilt(); }
GpStatus GdipCreateFontFromDC(gdi::HDC, GpFont**) { return Unbuilt(); }
GpStatus GdipDeleteFont(GpFont*) { return Unbuilt(); }
GpStatus GdipDrawDriverString(GpGraphics*, const uint16_t*, INT, const GpFont*, const GpBrush*, const PointF*, INT,
                              const GpMatrix*) {
  return Unbuilt();
}

}  // namespace platform::gdiplus
