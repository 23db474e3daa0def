// The page renderer: measures one page for its box, rotation, resolution and output kind, builds the
// page transformation and runs the content interpreter on a drawing device. It only reads the
// document; every interpretation of one render (the page and the content it calls) shares the
// renderer's transformation, handles and error report.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/core/color/ColorManagement.h"
#include "engine/core/document/Document.h"
#include "engine/core/objects/Matrix.h"
#include "engine/render/devices/RenderSettings.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/paint/ColorSpaces.h"
#include "engine/render/paint/Pattern.h"

namespace platform {
class TBitmap;
}

namespace engine {

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFStructure;
class TPDFIndRef;
class TPDFFontCollection;
class TPDFFontCollectionData;

// A glyph that text showing placed: its font, its key, the pen position (origin, text rise included)
// on the device and the length of the pen's move to the next glyph there.
struct TPDFPlacedGlyph {
  const TPDFFontCollectionData* Font = nullptr;
  std::string Key;
  double X = 0, Y = 0;
  double Advance = 0;
};
class TPDFPageTree;
class TPDFImageDecoder;
struct TPDFInlineImage;

// What Render produces; see the renderer's set-up for the families.
using TPDFOutputKind = uint8_t;

// The view state of each optional-content group of the document, as the document computes it.
using TVPLOCGStateList = std::vector<TPDFOCGState>;

struct TPDFGraphicsState {
  double CurrentX = 110, CurrentY = 700;
  int32_t FillColor = 0;
  std::string FillColorPS = "0 setgray";
  std::array<double, 4> FillComponents{0, 0, 0, 0};
  // Patterns are shared with the renderer's cache, so that a saved state keeps its pattern alive
  // whatever the cache drops.
  std::shared_ptr<TVPLPattern> FillPattern;
  // Pattern space to the device, fixed when the pattern is chosen; and an uncoloured pattern's colour.
  TPDFMatrix FillPatternMatrix{1, 0, 0, 1, 0, 0};
  int32_t FillPatternColor = 0;
  int32_t StrokeColor = 0;
  std::string StrokeColorPS = "0 setgray";
  std::string FillColorSpace = "DeviceGray";
  std::string StrokeColorSpace = "DeviceGray";
  std::shared_ptr<TVPLPattern> StrokePattern;
  TPDFMatrix StrokePatternMatrix{1, 0, 0, 1, 0, 0};
  int32_t StrokePatternColor = 0;
  std::string AlternateName;
  double LineWidth = 1;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 10;
  TPDFMatrix CTM{1, 0, 0, 1, 0, 0};
  TPDFMatrix TextMatrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix TextLineMatrix{1, 0, 0, 1, 0, 0};
  double HorizontalScaling = 100;
  double FontSize = 12;
  std::string FontName;
  double Leading = 0, CharSpacing = 0, WordSpacing = 0, TextRise = 0;
  int32_t TextRenderMode = 0;
  double StrokeAlpha = 1, FillAlpha = 1;
  uint8_t BlendMode = 0;
  TPDFClipHandle SavedClip = 0;
  double DashPhase = 0;
  std::vector<double> DashArray;
  bool SoftMaskActive = false;
};

// Operators the interpreter knows, in the order the trace lists their counts.
enum class TPDFContentOp : uint8_t {
  q,
  Q,
  cm,
  w,
  J,
  j,
  M,
  d,
  ri,
  gs,
  m,
  l,
  c,
  v,
  y,
  re,
  h,
  S,
  s,
  f,
  F,
  fStar,
  B,
  BStar,
  b,
  bStar,
  n,
  W,
  WStar,
  CS,
  cs,
  SC,
  SCN,
  G,
  RG,
  K,
  sc,
  scn,
  g,
  rg,
  k,
  sh,
  Do,
  BI,
  BT,
  ET,
  Tc,
  Tw,
  Tz,
  TL,
  Ts,
  Tr,
  Tf,
  Tm,
  Td,
  TD,
  TStar,
  Tj,
  TJ,
  Quote,
  DoubleQuote,
  BMC,
  BDC,
  EMC,
  d1,
  Array,
  Count
};
constexpr size_t kContentOpCount = static_cast<size_t>(TPDFContentOp::Count);
const char* ContentOpName(TPDFContentOp Op);

class TPDFRenderer {
 public:
  explicit TPDFRenderer(TPDFFontCollection* AFontCollection = nullptr);
  ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  // Measures the page and draws it. With a device the renderer makes itself (no DeviceFactory),
  // kind 0 leaves the page in WorkBitmap (24 bits) and kind 8 draws it on TargetDC at (TargetX,
  // TargetY); a factory's device is only interpreted onto and WorkBitmap is left empty.
  void Render();
  // Runs one content (a page or font dictionary, a stream, or a string) on Device; ExplicitText,
  // when not empty, is the content text and Content only supplies resources.
  void Interpret(TPDFGenericCanvas* ADevice, TPDFObject* Content, TPDFObject* Reference,
                 const std::string& ExplicitText);

  // Frees the cached colour spaces, patterns and decoded images.
  void ClearCaches();

  // Draws an image XObject (reached through Reference, nil for a direct one) on Device with the
  // current graphics state, in the unit square the renderer's Matrix maps. A referenced image is
  // decoded once and kept in ImageCache; one that fails is reported as "Error rendering image" and
  // the page goes on.
  void DrawImageXObject(TPDFVantrel* ADevice, TPDFStream* Image, TPDFObject* Reference, const TPDFGraphicsState& State);
  // Draws an inline image that the content's parser read, the same way (never cached).
  void DrawInlineImage(TPDFVantrel* ADevice, const TPDFInlineImage& Image, const TPDFGraphicsState& State);
  // Empties the image cache when it holds more than 100 decoders or 100,000,000 bytes.
  void TrimImageCache();

  struct TPDFImageCacheEntry {
    int64_t Key = 0;  // object number x 2^32 + generation
    TPDFIndRef* Reference = nullptr;
    std::unique_ptr<TPDFImageDecoder> Decoder;
  };
  std::vector<TPDFImageCacheEntry> ImageCache;
  int64_t ImageCacheSize = 0;
  // The last ICC profile an image decoder read and the object number of its stream, handed to the
  // next decoder so that images sharing a profile read it once.
  std::string ImageCacheKey;
  int32_t ImageCacheIndex = -1;
  // Why the last image that failed could not be drawn (ErrorText keeps the first report only).
  std::string ImageFailure;
  void SetCairoOptions(const std::u16string& LibraryPath, uintptr_t DC, bool Flag, int32_t OffsetX, int32_t OffsetY);
  void SetNPLROptions(const std::u16string& LibraryPath, uintptr_t DC, bool Flag, int32_t OffsetX, int32_t OffsetY);

  bool GetPageBox(const std::string& BoxName, double& X1, double& Y1, double& X2, double& Y2);
  TPDFObject* GetInheritedValue(TPDFDictionary* Dictionary, const std::string& Key);
  TPDFObject* ResolveObject(TPDFObject* Object);
  int32_t RegisterObject(void* Object);
  void* HandleToObject(int32_t Handle) const;
  static std::string FormatCoordinate(double Value);
  static TPDFMatrix MakeMatrix(double A, double B, double C, double D, double E, double F) {
    return {A, B, C, D, E, F};
  }
  static TPDFPoint MakePoint(double X, double Y) { return {X, Y}; }
  TPDFPoint TransformPoint(const TPDFPoint& P) const { return TransformPointBy(Matrix, P); }
  static TPDFPoint TransformPointBy(const TPDFMatrix& M, const TPDFPoint& P) {
    return {M.a * P.x + M.c * P.y + M.e, M.b * P.x + M.d * P.y + M.f};
  }
  // Matrix devices receive user space and the transformation; EPS receives the page's user space.
  bool IsMatrixDevice() const { return OutputKind == 12 || OutputKind == 13 || OutputKind == 15; }

  // The raster output of kinds 0, 11 and 13: 24 bits per pixel once Render has returned. It is drawn
  // on 32 bits (all cairo draws on) and narrowed in its own buffer afterwards.
  std::unique_ptr<platform::TBitmap> WorkBitmap;
  double Resolution = 0;
  TPDFDictionary* Page = nullptr;
  // The tree Page belongs to, for what its boxes take from the tree's root; nil reads the page and
  // its Parent chain alone.
  const TPDFPageTree* PageTree = nullptr;
  TPDFOutputKind OutputKind = 0;
  TPDFStructure* CurrentOwner = nullptr;
  TPDFFontCollection* FontCollection = nullptr;
  // Resolves references; when unassigned references resolve through their own arena.
  std::function<TPDFObject*(TPDFObject* Ref)> OnResolveObject;
  std::function<void(TPDFStream* Stream, TPDFObject* Reference)> OnBeforeDecode;
  std::function<void(TPDFStream* Stream, TPDFObject* Reference)> OnAfterDecode;
  TGDIPlusSettings Settings;
  uint8_t PrintScaling = 0;
  bool PrintAutoRotate = false;
  std::unique_ptr<TPDFSimpleColorManager> ColorManager;
  // The special colour spaces the contents of this renderer named, kept until ClearCaches; colour
  // keys name them by handle.
  std::vector<std::unique_ptr<TPDFSeparationColorSpace>> SeparationSpaces;
  std::vector<std::unique_ptr<TPDFLabColorSpace>> LabSpaces;
  std::vector<std::unique_ptr<TPDFDeviceNColorSpace>> DeviceNSpaces;
  std::vector<std::unique_ptr<TPDFIndexedColorSpace>> IndexedSpaces;
  // Patterns and shadings loaded by this renderer, by their dictionary; dropped whole when they grow
  // past their bounds (graphics states keep the ones they use).
  std::map<const TPDFDictionary*, std::shared_ptr<TVPLPattern>> Patterns;
  int64_t PatternBytes = 0;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  // What Render measured: the page rectangle (box within the MediaBox) and the rotation in degrees.
  double PageX1 = 0, PageY1 = 0, PageX2 = 0, PageY2 = 0;
  int32_t PageRotation = 0;
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix PageMatrix{1, 0, 0, 1, 0, 0};
  // The device of the current render; it lives only inside Render.
  TPDFVantrel* Device = nullptr;
  TPDFDictionary* DefaultResources = nullptr;
  std::string ErrorText;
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
  // Set by Render when the library of a cairo or native-library kind could not be begun.
  bool BackEndFailed = false;
  TPDFMatrix DeviceMatrix{1, 0, 0, 1, 0, 0};
  TPDFGraphicsState InheritedGraphicsState;
  bool UseInheritedState = false;
  int32_t PageBoxIndex = 2;
  TVPLOCGStateList OCGStates;
  std::vector<void*> Handles;
  bool InAnnotationAppearance = false;

  // Makes the device of each render; a plain device that draws nothing when unassigned.
  std::function<std::unique_ptr<TPDFVantrel>()> DeviceFactory;
  // The annotation passes, called where the interpreter draws annotations: Highlights true for the
  // pass under the page content (and for the single pass of matrix devices).
  std::function<void(TPDFRenderer& Renderer, bool Highlights)> OnDrawPageAnnotations;
  // Called for every glyph placed by visible text, drawn or not (for listings of a page's text).
  std::function<void(const TPDFPlacedGlyph& Glyph)> OnGlyph;
  // How often each operator was dispatched since the renderer was made.
  std::array<int64_t, kContentOpCount> OperatorCounts{};

  // Every content run from other content (forms, annotation appearances, stamps, glyph procedures,
  // pattern cells, mask groups) enters through one of these: a content already in progress (a form
  // that invokes itself, directly or through others) and runs deeper than the nesting limit are
  // refused, so that such a file ends with the rest skipped instead of exhausting the stack. Key
  // names the content (its resolved object); nil checks the depth alone.
  class TNestedRun {
   public:
    TNestedRun(TPDFRenderer& R, const void* Key);
    ~TNestedRun();
    TNestedRun(const TNestedRun&) = delete;
    TNestedRun& operator=(const TNestedRun&) = delete;
    // False when the run was refused; the caller then draws nothing.
    bool Entered() const { return entered_; }

   private:
    TPDFRenderer& r_;
    bool entered_ = false;
  };
  // Whether the content named by Key is being interpreted now, somewhere up the nesting.
  bool IsContentInProgress(const void* Key) const;
  // Records a failure for the render's result; the first report is kept.
  void ReportError(const std::string& Text);

 private:
  friend class TPDFInterpretation;
  // The page's content on Device; on cairo a page that is a transparency group is composed apart.
  void InterpretPage();
  // Content text of the streams read in this render, by stream, so that a Contents array naming one
  // stream many times decodes it once.
  std::unordered_map<TPDFStream*, std::string> decoded_;
  // The collection of a renderer that was given none, made at its first render.
  std::unique_ptr<TPDFFontCollection> ownFonts_;
  int32_t nesting_ = 0;
  // The key made for each special colour-space object, by the object itself (its number when it
  // has one), so that a form's /CS0 and the page's /CS0 stay apart and a space named again at every
  // cs is made once.
  std::map<std::tuple<const void*, int32_t, int32_t>, std::string> colorSpaceKeys_;
  std::vector<const void*> inProgress_;
  int64_t nestedRuns_ = 0;  // runs entered since Render began

  const std::string& DecodedContent(TPDFStream* Stream, TPDFObject* Reference);
  // Hands the renderer's settings, colour manager and hooks to a new decoder.
  void PrepareDecoder(TPDFImageDecoder& Decoder);
  // Draws a loaded decoder by output kind; reports a failure.
  void DrawDecodedImage(TPDFVantrel* ADevice, TPDFImageDecoder& Decoder, const TPDFGraphicsState& State);
  void ReportImageFailure(const TPDFImageDecoder& Decoder);
  // A DC over the work bitmap for the back ends that draw through one; 0 without a bitmap.
  platform::gdi::HDC WorkDC();
  void LibraryBegun(const TPDFVantrel& D, uint8_t BackEnd, const char* Library);
  platform::gdi::HDC workDC_ = 0;
  // Sizes WorkBitmap to the page on 32 bits and paints it white.
  void PrepareWorkBitmap();
  // Begins the back end of the renderer's own device for the bitmap and DC kinds.
  void BeginDevice(TPDFVantrel& D);
  // The page's pixels at resolution R for a length of L points, as the bitmap kinds size it.
  static double PixelsOf(double L, double R);
};

}  // namespace engine
