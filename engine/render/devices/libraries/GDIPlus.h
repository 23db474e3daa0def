// GDI+ bound at run time, in the two ways the engine uses it: a process-wide table of named entry
// variables that the application's start-up fills (and may overwrite with wrappers of its own), and a
// per-device entry table that the drawing device and the image codecs load for themselves, which
// also finds image encoders by MIME type and selects pages of multi-page images.
//
// Load statuses: 0 not loaded, 1 the library could not be loaded, 2 loaded but an entry is missing,
// 3 every entry bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdiplus/Drawing.h"
#include "platform/win32/WinTypes.h"

namespace engine {

// Dash lengths in the GDI+ form: multiples of the pen width, single precision.
using TGPDashArray = std::vector<float>;

// The entries of the process-wide table, in its order, in three runs that the device table
// interleaves with entries of its own. X lists the entries the application wraps, U the others.
#define QM_GDIPLUS_RUN_1(X, U)   \
  X(GdiplusStartup)              \
  X(GdiplusShutdown)             \
  X(GdipCreateFromHDC)           \
  X(GdipDeleteGraphics)          \
  X(GdipSetSmoothingMode)        \
  X(GdipSetPixelOffsetMode)      \
  X(GdipSetInterpolationMode)    \
  X(GdipSetCompositingMode)      \
  X(GdipSetCompositingQuality)   \
  X(GdipSetPageUnit)             \
  X(GdipGetImageGraphicsContext) \
  X(GdipGraphicsClear)           \
  X(GdipCreateRegion)            \
  X(GdipGetClip)                 \
  X(GdipDeleteRegion)            \
  X(GdipSetClipRegion)           \
  X(GdipCreatePath)              \
  X(GdipDeletePath)              \
  X(GdipAddPathLine)             \
  X(GdipClosePathFigure)         \
  X(GdipAddPathBezier)           \
  X(GdipFillPath)                \
  X(GdipDrawPath)                \
  X(GdipSetPathFillMode)         \
  X(GdipSetClipPath)             \
  X(GdipStartPathFigure)         \
  X(GdipGetPointCount)           \
  U(GdipGetVisibleClipBounds)
#define QM_GDIPLUS_RUN_2(X, U)    \
  X(GdipCreateSolidFill)          \
  X(GdipDeleteBrush)              \
  U(GdipCreateLineBrush)          \
  U(GdipSetLinePresetBlend)       \
  U(GdipSetLineTransform)         \
  U(GdipCreateTexture2)           \
  U(GdipSetTextureTransform)      \
  U(GdipMultiplyTextureTransform) \
  U(GdipScaleTextureTransform)    \
  X(GdipCreatePen1)               \
  X(GdipDeletePen)                \
  X(GdipSetPenDashArray)          \
  X(GdipSetPenDashOffset)         \
  X(GdipSetPenLineJoin)           \
  X(GdipSetPenStartCap)           \
  X(GdipSetPenEndCap)             \
  X(GdipSetPenMiterLimit)         \
  U(GdipSetPenDashCap197819)
#define QM_GDIPLUS_RUN_3(X, U)         \
  X(GdipLoadImageFromStream)           \
  X(GdipLoadImageFromStreamICM)        \
  X(GdipSaveImageToStream)             \
  X(GdipLoadImageFromFile)             \
  X(GdipSaveImageToFile)               \
  X(GdipDisposeImage)                  \
  X(GdipDrawImageRect)                 \
  X(GdipDrawImagePoints)               \
  X(GdipDrawImagePointsRect)           \
  X(GdipDrawImageI)                    \
  X(GdipDrawImageRectI)                \
  X(GdipDrawImagePointRectI)           \
  X(GdipGetImageDimension)             \
  X(GdipGetImageWidth)                 \
  X(GdipGetImageHeight)                \
  X(GdipGetImageHorizontalResolution)  \
  X(GdipGetImageVerticalResolution)    \
  X(GdipGetImagePixelFormat)           \
  U(GdipImageGetFrameDimensionsCount)  \
  U(GdipImageGetFrameDimensionsList)   \
  U(GdipImageGetFrameCount)            \
  U(GdipImageSelectActiveFrame)        \
  X(GdipSetImageAttributesColorKeys)   \
  X(GdipCreateImageAttributes)         \
  X(GdipDisposeImageAttributes)        \
  U(GdipSetImageAttributesColorMatrix) \
  X(GdipGetImageEncodersSize)          \
  X(GdipGetImageEncoders)              \
  U(GdipGetEncoderParameterListSize)   \
  U(GdipGetEncoderParameterList)       \
  U(GdipGetPropertyItem)               \
  U(GdipSetPropertyItem)               \
  U(GdipGetPropertyCount)              \
  U(GdipGetAllPropertyItems)           \
  X(GdipRecordMetafileFileName)        \
  X(GdipRecordMetafileStream)          \
  X(GdipCreateBitmapFromGraphics)      \
  X(GdipCreateBitmapFromScan0)         \
  X(GdipCreateBitmapFromGdiDib)        \
  X(GdipCreateBitmapFromHBITMAP)       \
  U(GdipBitmapSetResolution)           \
  U(GdipCreateMatrix2)                 \
  U(GdipInvertMatrix)
#define QM_GDIPLUS_TABLE(X) QM_GDIPLUS_RUN_1(X, X) QM_GDIPLUS_RUN_2(X, X) QM_GDIPLUS_RUN_3(X, X)

// The entries of the process-wide table that the application's start-up wraps with its call counter:
// those a long page's rendering calls again and again (paths, fills, images), not the setup of
// shadings, frames and encoder properties.
#define QM_GDIPLUS_NOT_HOOKED(Name)
#define QM_GDIPLUS_HOOKED(X)                 \
  QM_GDIPLUS_RUN_1(X, QM_GDIPLUS_NOT_HOOKED) \
  QM_GDIPLUS_RUN_2(X, QM_GDIPLUS_NOT_HOOKED) QM_GDIPLUS_RUN_3(X, QM_GDIPLUS_NOT_HOOKED)

// The entries of a device's table, in its order: the process-wide ones and those only devices use.
#define QM_GDIPLUS_DEVICE_ENTRIES(X) \
  QM_GDIPLUS_RUN_1(X, X)             \
  X(GdipGetPathWorldBounds)          \
  X(GdipCreatePath2)                 \
  QM_GDIPLUS_RUN_2(X, X)             \
  X(GdipSetPenTransform)             \
  QM_GDIPLUS_RUN_3(X, X)             \
  X(GdipCreateFontFromDC) X(GdipDrawDriverString)

// Each entry's type is the signature of the export of the same name.
#define QM_GDIPLUS_ENTRY_TYPE(Name) using T##Name = decltype(&platform::gdiplus::Name);
QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_ENTRY_TYPE)
#undef QM_GDIPLUS_ENTRY_TYPE

// The process-wide table: written by LoadGDIPlus, UnloadGDIPlus and the application's start-up
// before any drawing, read by anyone. Empty entries are nullptr.
extern platform::win32::HMODULE GDIPlusModule;
extern int32_t GDIPlusLoadStatus;
#define QM_GDIPLUS_DECLARE(Name) extern T##Name Name;
QM_GDIPLUS_TABLE(QM_GDIPLUS_DECLARE)
#undef QM_GDIPLUS_DECLARE

// Unloads, then loads DllPath ("gdiplus.dll" when empty) and binds the table; returns the status.
int32_t LoadGDIPlus(const std::u16string& DllPath);
// Frees the module when loaded, empties the table and sets module and status to 0.
void UnloadGDIPlus();

class TNVPLGDIPlus {
 public:
  TNVPLGDIPlus() = default;
  ~TNVPLGDIPlus();
  TNVPLGDIPlus(const TNVPLGDIPlus&) = delete;
  TNVPLGDIPlus& operator=(const TNVPLGDIPlus&) = delete;

  // Loads DllPath ("gdiplus.dll" when empty) and binds the entries; with ReuseLoaded a copy the
  // process has already loaded is borrowed (and never freed by this table). When the module is the
  // process-wide table's, that table's entries are taken over the module's (the application's
  // wrappers count the device's calls). Returns Status.
  int32_t Load(const std::u16string& DllPath, bool ReuseLoaded);
  // Frees the module unless borrowed; empties the entries.
  void Unload();
  // The class id of the encoder whose MIME type is exactly MimeType; false when GDI+ has none (or
  // has not been started).
  bool GetEncoderClsid(const std::u16string& MimeType, platform::gdiplus::CLSID& Clsid);
  // Selects page FrameIndex (1-based) of a multi-page image; a GDI+ status, 1 for a page that is not there.
  int32_t SelectPageFrame(platform::gdiplus::GpImage* Image, int32_t FrameIndex);

  bool ModuleBorrowed = false;
  platform::win32::HMODULE Module = 0;
  int32_t Status = 0;
  // Entries outside the table, bound when the module has them and nil otherwise; they do not count
  // in Status. The shading brush and the texture at an alpha are the stand-in's own exports.
  decltype(&platform::gdiplus::GdipCreatePen2) GdipCreatePen2 = nullptr;
  decltype(&platform::gdiplus::QmGdipCreateShadingBrush) QmGdipCreateShadingBrush = nullptr;
  decltype(&platform::gdiplus::QmGdipCreateTextureAlpha) QmGdipCreateTextureAlpha = nullptr;
  decltype(&platform::gdiplus::QmGdipRasterizePathMask) QmGdipRasterizePathMask = nullptr;
  decltype(&platform::gdiplus::QmGdipFillMask) QmGdipFillMask = nullptr;
  decltype(&platform::gdiplus::GdipGetSmoothingMode) GdipGetSmoothingMode = nullptr;
  decltype(&platform::gdiplus::GdipGetPixelOffsetMode) GdipGetPixelOffsetMode = nullptr;
  decltype(&platform::gdiplus::GdipDeleteFont) GdipDeleteFont = nullptr;
  decltype(&platform::gdiplus::GdipGetFontSize) GdipGetFontSize = nullptr;
  decltype(&platform::gdiplus::GdipDeleteMatrix) GdipDeleteMatrix = nullptr;
#define QM_GDIPLUS_FIELD(Name) T##Name Name = nullptr;
  QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_FIELD)
#undef QM_GDIPLUS_FIELD
};

}  // namespace engine
