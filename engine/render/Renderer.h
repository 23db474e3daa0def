// The page renderer: measures one page for its box, rotation, resolution and output kind, builds the
// page transformation and runs the content interpreter on a drawing device. It only reads the
// document; every interpretation of one render (the page and the content it calls) shares the
// renderer's transformation, handles and error report, which it hands to content as its view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Matrix.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/outputs/Printing.h"
#include "engine/render/devices/state/RenderSettings.h"

namespace platform {
class TBitmap;
class TMetafile;
class TMetafileCanvas;
class TStream;
}  // namespace platform

namespace engine {

class TPDFObject;
class TPDFDictionary;
class TPDFFontCollection;
class TPDFPageTree;

class TPDFRenderer final : public TPDFRenderView {
 public:
  explicit TPDFRenderer(TPDFFontCollection* AFontCollection = nullptr);
  ~TPDFRenderer();

  // Measures the page and draws it. With a device the renderer makes itself (no DeviceFactory),
  // kind 0 leaves the page in WorkBitmap (24 bits) and kind 8 draws it on TargetDC at (TargetX,
  // TargetY); a factory's device is only interpreted onto and WorkBitmap is left empty.
  void Render();

  void SetCairoOptions(const std::u16string& LibraryPath, uintptr_t DC, bool Flag, int32_t OffsetX, int32_t OffsetY);
  void SetNPLROptions(const std::u16string& LibraryPath, uintptr_t DC, bool Flag, int32_t OffsetX, int32_t OffsetY);

  bool GetPageBox(const std::string& BoxName, double& X1, double& Y1, double& X2, double& Y2);
  static std::string FormatCoordinate(double Value);
  static TPDFMatrix MakeMatrix(double A, double B, double C, double D, double E, double F) {
    return {A, B, C, D, E, F};
  }
  static TPDFPoint MakePoint(double X, double Y) { return {X, Y}; }

  // The raster output of kinds 0, 11 and 13: 24 bits per pixel once Render has returned. It is drawn
  // on 32 bits (all the library kinds draw on) and narrowed in its own buffer afterwards.
  std::unique_ptr<platform::TBitmap> WorkBitmap;
  // The output of kinds 1 (WMF) and 2 (EMF): the page recorded as GDI draws it.
  std::unique_ptr<platform::TMetafile> Metafile;
  TPDFDictionary* Page = nullptr;
  // The tree Page belongs to, for what its boxes take from the tree's root; nil reads the page and
  // its Parent chain alone.
  const TPDFPageTree* PageTree = nullptr;
  // Kinds 4 and 14: the printer (not owned); 0 no scaling, 1 fit to the paper, 2 fit without
  // enlarging; the page turned to the paper's orientation and centred.
  TPDFPrintTarget* PrintTarget = nullptr;
  uint8_t PrintScaling = 0;
  bool PrintAutoRotate = false;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  // What Render measured: the page rectangle (box within the MediaBox) and the rotation in degrees.
  double PageX1 = 0, PageY1 = 0, PageX2 = 0, PageY2 = 0;
  int32_t PageRotation = 0;
  // The device of the current render; it lives only inside Render.
  TPDFVantrel* Device = nullptr;
  // The most segments one path of the last render held on its device: text paints long paths in
  // parts, so that no operator makes a path of every glyph it shows.
  int64_t PeakPathSegments = 0;
  // Bytes of the pictures the back end (or the EPS writer) made of its own to draw the last render's
  // images (see TPDFDeviceTargets::PictureBytesMade).
  int64_t PictureBytesMade = 0;
  platform::gdi::HDC TargetDC = 0;
  bool ClearTarget = false;
  int32_t TargetX = 0, TargetY = 0;
  uintptr_t CairoDC = 0;
  std::u16string CairoLibraryPath;
  bool CairoFlag = false;
  uintptr_t NPLRDC = 0;
  int32_t NPLRWidth = 0, NPLRHeight = 0, NPLRBitsPerPixel = 0;
  std::u16string NPLRLibraryPath;
  bool NPLRFlag = false;
  int32_t NPLROffsetX = 0, NPLROffsetY = 0;
  // Kind 15's target: NPLRWidth x NPLRHeight pixels of NPLRBitsPerPixel bits (not owned).
  void* NPLRBits = nullptr;
  // Kind 9's page: the HTML canvas document is written here (not owned).
  platform::TStream* HTMLCanvasStream = nullptr;
  // Set by Render when the library of a library kind could not be begun.
  bool BackEndFailed = false;
  int32_t PageBoxIndex = 2;

  // Makes the device of each render; a plain device that draws nothing when unassigned.
  std::function<std::unique_ptr<TPDFVantrel>()> DeviceFactory;
  // The annotation passes, called where the interpreter draws annotations: Highlights true for the
  // pass under the page content (and for the single pass of matrix devices).
  std::function<void(TPDFRenderer& Renderer, bool Highlights)> OnDrawPageAnnotations;

  bool DrawAnnotationPass(bool Highlights) override;

 private:
  struct TPageFrame;
  struct TPaperPlacement;
  // The steps of Render, in their order. False where the render cannot go on (the error is reported).
  bool AcceptOutputKind();
  void PrepareFontCollection();
  TPageFrame MeasurePage();
  void FitResolution(double W, double H);
  bool SizeOutput(double W, double H);
  void RenderInUserSpace(const TPageFrame& P);
  TPaperPlacement PlaceOnPaper(TPageFrame& P);
  void BuildPageMatrix(const TPageFrame& P, const TPaperPlacement* Paper);
  void DeliverOutput();
  // The page's content on Device; where the device composes groups, a page that is a transparency
  // group is composed apart.
  void InterpretPage();
  // The collection of a renderer that was given none, made at its first render.
  std::unique_ptr<TPDFFontCollection> ownFonts_;
  // A DC over the work bitmap for the back ends that draw through one; 0 without a bitmap.
  platform::gdi::HDC WorkDC();
  platform::gdi::HDC workDC_ = 0;
  // Kinds 1 and 2 draw on it while the page is drawn; freeing it completes Metafile.
  std::unique_ptr<platform::TMetafileCanvas> metafileCanvas_;
  // Sizes WorkBitmap to the page on 32 bits and paints it white.
  void PrepareWorkBitmap();
  // Begins the back end of the renderer's own device for the bitmap and DC kinds.
  void BeginDevice(TPDFVantrel& D);
  // The page's pixels at resolution R for a length of L points, as the bitmap kinds size it.
  static double PixelsOf(double L, double R);
  // Kind 14's second pass: the page again through the native library over the transparent regions,
  // each region then copied to the printer. PageTransform is the first pass's page matrix.
  void PrintTransparentRegions(const TPDFMatrix& PageTransform);
};

}  // namespace engine
