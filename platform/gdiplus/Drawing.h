// The drawing half of the GDI+ flat API stand-in: graphics on device contexts and images, quality
// modes, paths, brushes, pens, regions and clipping, images drawn on parallelograms with colour keys,
// matrices, metafile recording and driver strings. Entries keep the documented signatures, with the
// platform's TStream in place of IStream and the GDI stand-in's handles; statuses are those GDI+
// documents. Entries called before GdiplusStartup answer GdiplusNotInitialized; the ones this
// stand-in does not build answer NotImplemented (README.md lists them).
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"
#include "platform/gdiplus/GdiPlus.h"

namespace platform::gdiplus {

using REAL = float;
using ARGB = uint32_t;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using PROPID = uint32_t;
using PixelFormat = int32_t;

struct GpPointF {
  REAL X = 0, Y = 0;
};
using PointF = GpPointF;
struct GpRectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
};

enum GpFillMode : int32_t { FillModeAlternate = 0, FillModeWinding = 1 };
enum GpUnit : int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4 };
enum SmoothingMode : int32_t {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};
enum InterpolationMode : int32_t {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum PixelOffsetMode : int32_t {
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
enum CompositingMode : int32_t { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality : int32_t { CompositingQualityDefault = 0 };
enum CombineMode : int32_t {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};
enum GpLineJoin : int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum GpLineCap : int32_t { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
enum GpDashCap : int32_t { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum GpWrapMode : int32_t {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4,
};
enum GpMatrixOrder : int32_t { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum ColorAdjustType : int32_t { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
enum ColorMatrixFlags : int32_t { ColorMatrixFlagsDefault = 0 };
enum EmfType : int32_t { EmfTypeEmfOnly = 3, EmfTypeEmfPlusOnly = 4, EmfTypeEmfPlusDual = 5 };
enum MetafileFrameUnit : int32_t { MetafileFrameUnitPixel = 2 };
// Path point types: the low bits give the kind, the high bit closes the figure.
enum PathPointType : uint8_t {
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  PathPointTypeBezier = 3,
  PathPointTypeCloseSubpath = 0x80,
};
// Pixel formats of the images this stand-in makes.
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

struct ColorMatrix {
  REAL m[5][5];
};
struct PropertyItem {
  PROPID id = 0;
  uint32_t length = 0;
  uint16_t type = 0;
  void* value = nullptr;
};
using DrawImageAbort = BOOL (*)(void*);

class GpGraphics;
class GpPath;
class GpBrush;
class GpPen;
class GpRegion;
class GpImageAttributes;
class GpMatrix;
class GpFont;
using GpSolidFill = GpBrush;
using GpLineGradient = GpBrush;
using GpTexture = GpBrush;
using GpMetafile = GpImage;

// Graphics.
GpStatus GdipCreateFromHDC(gdi::HDC Dc, GpGraphics** Graphics);
GpStatus GdipDeleteGraphics(GpGraphics* Graphics);
GpStatus GdipSetSmoothingMode(GpGraphics* Graphics, SmoothingMode Mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* Graphics, PixelOffsetMode Mode);
GpStatus GdipSetInterpolationMode(GpGraphics* Graphics, InterpolationMode Mode);
GpStatus GdipSetCompositingMode(GpGraphics* Graphics, CompositingMode Mode);
GpStatus GdipSetCompositingQuality(GpGraphics* Graphics, CompositingQuality Quality);
GpStatus GdipSetPageUnit(GpGraphics* Graphics, GpUnit Unit);
GpStatus GdipGetImageGraphicsContext(GpImage* Image, GpGraphics** Graphics);
GpStatus GdipGraphicsClear(GpGraphics* Graphics, ARGB Color);
// Quality modes as set, for tests and callers that restore them.
GpStatus GdipGetSmoothingMode(GpGraphics* Graphics, SmoothingMode* Mode);
GpStatus GdipGetPixelOffsetMode(GpGraphics* Graphics, PixelOffsetMode* Mode);
GpStatus GdipGetInterpolationMode(GpGraphics* Graphics, InterpolationMode* Mode);

// Regions and clipping.
GpStatus GdipCreateRegion(GpRegion** Region);
GpStatus GdipGetClip(GpGraphics* Graphics, GpRegion* Region);
GpStatus GdipDeleteRegion(GpRegion* Region);
GpStatus GdipSetClipRegion(GpGraphics* Graphics, GpRegion* Region, CombineMode Mode);
GpStatus GdipSetClipPath(GpGraphics* Graphics, GpPath* Path, CombineMode Mode);
GpStatus GdipGetVisibleClipBounds(GpGraphics* Graphics, GpRectF* Rect);

// Paths.
GpStatus GdipCreatePath(GpFillMode Mode, GpPath** Path);
GpStatus GdipCreatePath2(const GpPointF* Points, const BYTE* Types, INT Count, GpFillMode Mode, GpPath** Path);
GpStatus GdipDeletePath(GpPath* Path);
GpStatus GdipAddPathLine(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2);
GpStatus GdipAddPathBezier(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2, REAL X3, REAL Y3, REAL X4, REAL Y4);
GpStatus GdipClosePathFigure(GpPath* Path);
GpStatus GdipStartPathFigure(GpPath* Path);
GpStatus GdipSetPathFillMode(GpPath* Path, GpFillMode Mode);
GpStatus GdipGetPointCount(GpPath* Path, INT* Count);
GpStatus GdipGetPathWorldBounds(GpPath* Path, GpRectF* Bounds, const GpMatrix* Matrix, const GpPen* Pen);
GpStatus GdipFillPath(GpGraphics* Graphics, GpBrush* Brush, GpPath* Path);
GpStatus GdipDrawPath(GpGraphics* Graphics, GpPen* Pen, GpPath* Path);

// Brushes.
GpStatus GdipCreateSolidFill(ARGB Color, GpSolidFill** Brush);
GpStatus GdipDeleteBrush(GpBrush* Brush);
GpStatus GdipCreateLineBrush(const GpPointF* Point1, const GpPointF* Point2, ARGB Color1, ARGB Color2, GpWrapMode Wrap,
                             GpLineGradient** Brush);
GpStatus GdipSetLinePresetBlend(GpLineGradient* Brush, const ARGB* Colors, const REAL* Positions, INT Count);
GpStatus GdipSetLineTransform(GpLineGradient* Brush, const GpMatrix* Matrix);
GpStatus GdipCreateTexture2(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL Width, REAL Height,
                            GpTexture** Brush);
GpStatus GdipSetTextureTransform(GpTexture* Brush, const GpMatrix* Matrix);
GpStatus GdipMultiplyTextureTransform(GpTexture* Brush, const GpMatrix* Matrix, GpMatrixOrder Order);
GpStatus GdipScaleTextureTransform(GpTexture* Brush, REAL Sx, REAL Sy, GpMatrixOrder Order);
// Not a GDI+ export: this stand-in's own gradient of PDF shadings, which GDI+'s line brush cannot
// express. Kind 1 is axial from (Coords[0], Coords[1]) to (Coords[2], Coords[3]); kind 2 radial
// from the circle (Coords[0], Coords[1]) radius Coords[2] to (Coords[3], Coords[4]) radius Coords[5].
// Each end either stops (nothing painted past it) or pads with its colour. Count stops at increasing
// Positions from 0 to 1. GdipSetLineTransform places it, as it places a line brush.
GpStatus QmGdipCreateShadingBrush(INT Kind, const REAL* Coords, BOOL ExtendStart, BOOL ExtendEnd, const ARGB* Colors,
                                  const REAL* Positions, INT Count, GpBrush** Brush);
// Not a GDI+ export either: GdipCreateTexture2 with every pixel of the texture at Alpha (0..1) of
// its opacity, which GDI+ does through image attributes that this stand-in does not build.
GpStatus QmGdipCreateTextureAlpha(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL Width, REAL Height, REAL Alpha,
                                  GpTexture** Brush);
// Nor these two: coverage masks for glyphs drawn many times. QmGdipRasterizePathMask fills Path by
// its fill mode into a Width x Height mask of 8-bit coverage (Stride a multiple of 4, at least
// Width), pixel (0, 0) of the mask standing for device pixel (0, 0), with the graphics' smoothing
// and pixel offset. QmGdipFillMask paints Color through such a mask laid with its pixel (0, 0) on
// device pixel (X, Y), inside the clip, as GdipFillPath paints the path the mask was made from.
GpStatus QmGdipRasterizePathMask(GpGraphics* Graphics, GpPath* Path, INT Width, INT Height, BYTE* Bits, INT Stride);
GpStatus QmGdipFillMask(GpGraphics* Graphics, ARGB Color, const BYTE* Bits, INT Stride, INT Width, INT Height, INT X,
                        INT Y);

// Pens.
GpStatus GdipCreatePen1(ARGB Color, REAL Width, GpUnit Unit, GpPen** Pen);
// A pen that paints with a copy of Brush.
GpStatus GdipCreatePen2(GpBrush* Brush, REAL Width, GpUnit Unit, GpPen** Pen);
GpStatus GdipDeletePen(GpPen* Pen);
GpStatus GdipSetPenDashArray(GpPen* Pen, const REAL* Dashes, INT Count);
GpStatus GdipSetPenDashOffset(GpPen* Pen, REAL Offset);
GpStatus GdipSetPenLineJoin(GpPen* Pen, GpLineJoin Join);
GpStatus GdipSetPenStartCap(GpPen* Pen, GpLineCap Cap);
GpStatus GdipSetPenEndCap(GpPen* Pen, GpLineCap Cap);
GpStatus GdipSetPenMiterLimit(GpPen* Pen, REAL Limit);
GpStatus GdipSetPenDashCap197819(GpPen* Pen, GpDashCap Cap);
GpStatus GdipSetPenTransform(GpPen* Pen, GpMatrix* Matrix);

// Images beyond the codec half.
GpStatus GdipLoadImageFromStreamICM(TStream* Stream, GpImage** Image);
GpStatus GdipDrawImageRect(GpGraphics* Graphics, GpImage* Image, REAL X, REAL Y, REAL Width, REAL Height);
GpStatus GdipDrawImagePoints(GpGraphics* Graphics, GpImage* Image, const GpPointF* Points, INT Count);
GpStatus GdipDrawImagePointsRect(GpGraphics* Graphics, GpImage* Image, const GpPointF* Points, INT Count, REAL SrcX,
                                 REAL SrcY, REAL SrcWidth, REAL SrcHeight, GpUnit SrcUnit,
                                 const GpImageAttributes* Attributes, DrawImageAbort Callback, void* CallbackData);
GpStatus GdipDrawImageI(GpGraphics* Graphics, GpImage* Image, INT X, INT Y);
GpStatus GdipDrawImageRectI(GpGraphics* Graphics, GpImage* Image, INT X, INT Y, INT Width, INT Height);
GpStatus GdipDrawImagePointRectI(GpGraphics* Graphics, GpImage* Image, INT X, INT Y, INT SrcX, INT SrcY, INT SrcWidth,
                                 INT SrcHeight, GpUnit SrcUnit);
GpStatus GdipGetImageDimension(GpImage* Image, REAL* Width, REAL* Height);
GpStatus GdipGetImagePixelFormat(GpImage* Image, PixelFormat* Format);
GpStatus GdipImageGetFrameDimensionsCount(GpImage* Image, UINT* Count);
GpStatus GdipImageGetFrameDimensionsList(GpImage* Image, GUID* DimensionIDs, UINT Count);
GpStatus GdipCreateImageAttributes(GpImageAttributes** Attributes);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* Attributes);
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* Attributes, ColorAdjustType Type, BOOL Enable, ARGB Low,
                                         ARGB High);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* Attributes, ColorAdjustType Type, BOOL Enable,
                                           const ColorMatrix* Matrix, const ColorMatrix* GrayMatrix,
                                           ColorMatrixFlags Flags);
GpStatus GdipGetEncoderParameterListSize(GpImage* Image, const CLSID* Encoder, UINT* Size);
GpStatus GdipGetEncoderParameterList(GpImage* Image, const CLSID* Encoder, UINT Size, EncoderParameters* Buffer);
GpStatus GdipGetPropertyItem(GpImage* Image, PROPID Id, UINT Size, PropertyItem* Buffer);
GpStatus GdipSetPropertyItem(GpImage* Image, const PropertyItem* Item);
GpStatus GdipGetPropertyCount(GpImage* Image, UINT* Count);
GpStatus GdipGetAllPropertyItems(GpImage* Image, UINT TotalSize, UINT Count, PropertyItem* Items);
GpStatus GdipRecordMetafileFileName(const char16_t* FileName, gdi::HDC Reference, EmfType Type, const GpRectF* Frame,
                                    MetafileFrameUnit Unit, const char16_t* Description, GpMetafile** Metafile);
GpStatus GdipRecordMetafileStream(TStream* Stream, gdi::HDC Reference, EmfType Type, const GpRectF* Frame,
                                  MetafileFrameUnit Unit, const char16_t* Description, GpMetafile** Metafile);
GpStatus GdipCreateBitmapFromGraphics(INT Width, INT Height, GpGraphics* Target, GpBitmap** Bitmap);
GpStatus GdipCreateBitmapFromScan0(INT Width, INT Height, INT Stride, PixelFormat Format, BYTE* Scan0,
                                   GpBitmap** Bitmap);
GpStatus GdipCreateBitmapFromGdiDib(const gdi::BITMAPINFO* Info, void* Bits, GpBitmap** Bitmap);
GpStatus GdipCreateBitmapFromHBITMAP(gdi::HBITMAP Bitmap, gdi::HPALETTE Palette, GpBitmap** Result);

// Matrices and text. Callers may never delete their matrices (the engine's table has no entry for
// it): the stand-in keeps the most recent kLiveMatrices and frees older ones itself. A handle that
// was freed answers InvalidParameter, never touches freed memory.
constexpr int32_t kLiveMatrices = 4096;
GpStatus GdipCreateMatrix2(REAL M11, REAL M12, REAL M21, REAL M22, REAL Dx, REAL Dy, GpMatrix** Matrix);
GpStatus GdipInvertMatrix(GpMatrix* Matrix);
GpStatus GdipDeleteMatrix(GpMatrix* Matrix);
// Driver-string flags: look the codes up in the font's character map (else they are glyph indices);
// place only the first glyph at its position and the others by their advances.
constexpr INT DriverStringOptionsCmapLookup = 1;
constexpr INT DriverStringOptionsRealizedAdvance = 4;
// A font of the face, style and em size of the GDI font selected into Dc; NotTrueTypeFont when that
// face cannot be found, InvalidParameter for a DC without a font. Fonts live until GdipDeleteFont
// or the last GdiplusShutdown.
GpStatus GdipCreateFontFromDC(gdi::HDC Dc, GpFont** Font);
GpStatus GdipDeleteFont(GpFont* Font);
// The em size in pixels.
GpStatus GdipGetFontSize(GpFont* Font, REAL* Size);
// Fills the glyphs of Text (Length codes; -1: up to a zero code) with the brush, each with its origin
// on the baseline at its position (world units are pixels, y growing downward), the whole mapped
// through Matrix when one is given.
GpStatus GdipDrawDriverString(GpGraphics* Graphics, const uint16_t* Text, INT Length, const GpFont* Font,
                              const GpBrush* Brush, const PointF* Positions, INT Flags, const GpMatrix* Matrix);

}  // namespace platform::gdiplus
