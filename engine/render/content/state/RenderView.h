// What the content runs of one render share: the transformation, settings, fonts, colour manager,
// the caches of colour spaces, patterns and images, the error report and the guard on nesting. The
// renderer fills it and answers its one hook; content reaches the renderer through nothing else, so
// calls go down from the renderer into content and never back up.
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

#include "engine/core/document/Document.h"
#include "engine/core/objects/Matrix.h"
#include "engine/render/content/state/GraphicsState.h"
#include "engine/render/content/state/TransparentRegions.h"
#include "engine/render/content/syntax/ContentOperators.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/outputs/EPS.h"
#include "engine/render/devices/outputs/TextFunnel.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/images/ImageList.h"
#include "engine/render/paint/ColorSpaces.h"
#include "engine/render/paint/Pattern.h"
#include "pdfbase/color/ColorManagement.h"

namespace engine {

class TPDFObject;
class TPDFContentFrame;
class TPDFDictionary;
class TPDFStream;
class TPDFStructure;
class TPDFIndRef;
class TPDFFontCollection;
class TPDFFontCollectionData;
class TPDFImageDecoder;
struct TPDFInlineImage;

// A glyph that text showing placed: its font, its key, the pen position (origin, text rise included)
// on the device and the length of the pen's move to the next glyph there.
struct TPDFPlacedGlyph {
  const TPDFFontCollectionData* Font = nullptr;
  std::string Key;
  double X = 0, Y = 0;
  double Advance = 0;
};

// What Render produces; see the renderer's set-up for the families.
using TPDFOutputKind = uint8_t;

// The view state of each optional-content group of the document, as the document computes it.
using TVPLOCGStateList = std::vector<TPDFOCGState>;

class TPDFRenderView {
 public:
  TPDFRenderView(const TPDFRenderView&) = delete;
  TPDFRenderView& operator=(const TPDFRenderView&) = delete;

  // Runs one content (a page or font dictionary, a stream, or a string) on Device; ExplicitText,
  // when not empty, is the content text and Content only supplies resources.
  void Interpret(TPDFGenericCanvas* ADevice, TPDFObject* Content, TPDFObject* Reference,
                 const std::string& ExplicitText);

  // Frees the cached colour spaces, patterns and decoded images.
  void ClearCaches();

  // Draws an image XObject (reached through Reference, nil for a direct one) on Device with the
  // current graphics state, in the unit square the renderer's Matrix maps. A referenced image is
  // decoded once and kept in ImageCache; one that fails is reported as "Error rendering image: " and
  // the decoder's reason, and the page goes on. A stencil filled with a pattern is filled through
  // Frame (when given) as f fills.
  void DrawImageXObject(TPDFVantrel* ADevice, TPDFStream* Image, TPDFObject* Reference, const TPDFGraphicsState& State,
                        TPDFContentFrame* Frame = nullptr);
  // Draws an inline image that the content's parser read, the same way (never cached).
  void DrawInlineImage(TPDFVantrel* ADevice, const TPDFInlineImage& Image, const TPDFGraphicsState& State,
                       TPDFContentFrame* Frame = nullptr);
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

  TPDFObject* GetInheritedValue(TPDFDictionary* Dictionary, const std::string& Key);
  TPDFObject* ResolveObject(TPDFObject* Object);
  int32_t RegisterObject(void* Object);
  void* HandleToObject(int32_t Handle) const;
  TPDFPoint TransformPoint(const TPDFPoint& P) const { return TransformPointBy(Matrix, P); }
  static TPDFPoint TransformPointBy(const TPDFMatrix& M, const TPDFPoint& P) {
    return {M.a * P.x + M.c * P.y + M.e, M.b * P.x + M.d * P.y + M.f};
  }
  // Matrix devices receive user space and the transformation; EPS receives the page's user space.
  bool IsMatrixDevice() const { return OutputKind == 12 || OutputKind == 13 || OutputKind == 15; }

  double Resolution = 0;
  TPDFOutputKind OutputKind = 0;
  TPDFStructure* CurrentOwner = nullptr;
  TPDFFontCollection* FontCollection = nullptr;
  // Resolves references; when unassigned references resolve through their own arena.
  std::function<TPDFObject*(TPDFObject* Ref)> OnResolveObject;
  std::function<void(TPDFStream* Stream, TPDFObject* Reference)> OnBeforeDecode;
  std::function<void(TPDFStream* Stream, TPDFObject* Reference)> OnAfterDecode;
  TGDIPlusSettings Settings;
  std::unique_ptr<pdfbase::TPDFSimpleColorManager> ColorManager;
  // The special colour spaces the contents of this renderer named, kept until ClearCaches; colour
  // keys name them by handle.
  std::vector<std::unique_ptr<TPDFSeparationColorSpace>> SeparationSpaces;
  std::vector<std::unique_ptr<TPDFLabColorSpace>> LabSpaces;
  std::vector<std::unique_ptr<TPDFDeviceNColorSpace>> DeviceNSpaces;
  std::vector<std::unique_ptr<TPDFIndexedColorSpace>> IndexedSpaces;
  // The key made for each special colour-space object, by the object itself (its number when it
  // has one), so that a form's /CS0 and the page's /CS0 stay apart and a space named again at every
  // cs is made once.
  std::map<std::tuple<const void*, int32_t, int32_t>, std::string> ColorSpaceKeys;
  // Patterns and shadings loaded by this renderer, by their dictionary; dropped whole when they grow
  // past their bounds (graphics states keep the ones they use).
  std::map<const TPDFDictionary*, std::shared_ptr<TVPLPattern>> Patterns;
  int64_t PatternBytes = 0;
  // User space of the content running now to the device, and the page's own.
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix PageMatrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix DeviceMatrix{1, 0, 0, 1, 0, 0};
  // Where content without resources of its own looks names up.
  TPDFDictionary* DefaultResources = nullptr;
  std::string ErrorText;
  // The first thing the render left out because a limit stopped it (an image past the image budget,
  // the rest of a page past its work budget, a group past the surfaces' limit), as recorded; empty
  // when a limit left nothing out.
  std::string LimitOmission;
  // Where the render records what it went on past (the document's diagnostics); nil records nothing.
  TPDFDiagnostics* Diagnostics = nullptr;
  // The state the next run starts from, when UseInheritedState is set (forms, glyph procedures,
  // pattern cells); the run clears the flag.
  TPDFGraphicsState InheritedGraphicsState;
  bool UseInheritedState = false;
  TVPLOCGStateList OCGStates;
  std::vector<void*> Handles;
  bool InAnnotationAppearance = false;

  // Kind 5's sink, emptied when such a render begins; its options are the caller's.
  std::unique_ptr<TPDFTextFunnel> TextFunnel = std::make_unique<TPDFTextFunnel>();
  // Kind 3's writer: the content's paths, paints, state and images become its PostScript lines.
  std::unique_ptr<TPDFEPSExport> EPSExport = std::make_unique<TPDFEPSExport>();
  TPDFEPSExport* EPSWriter() { return OutputKind == 3 ? EPSExport.get() : nullptr; }
  // Kind 6's target (not owned); nil collects nothing.
  TPDFImageList* ImageList = nullptr;
  // Set while a page is rendered for a printer (kinds 4 and 14, and the raster pass of 14): only
  // annotations meant for printing are drawn.
  bool Printing = false;
  // Kind 14: the areas left to the raster pass, emptied when a render begins.
  TPDFTransparentRegions TransparentRegions;

  // Called for every glyph placed by visible text, drawn or not (for listings of a page's text).
  std::function<void(const TPDFPlacedGlyph& Glyph)> OnGlyph;
  // How often each operator was dispatched since the renderer was made.
  std::array<int64_t, kContentOpCount> OperatorCounts{};

  // The annotation passes of a page, where the interpreter draws annotations: Highlights true for
  // the pass under the page content (and for the single pass of matrix devices). False leaves the
  // pass to the interpreter's own drawing of the page's annotations.
  virtual bool DrawAnnotationPass(bool Highlights) = 0;

  // Every content run from other content (forms, annotation appearances, stamps, glyph procedures,
  // pattern cells, mask groups) enters through one of these: a content already in progress (a form
  // that invokes itself, directly or through others) and runs deeper than the nesting limit are
  // refused, so that such a file ends with the rest skipped instead of exhausting the stack. Key
  // names the content (its resolved object); nil checks the depth alone.
  class TNestedRun {
   public:
    TNestedRun(TPDFRenderView& R, const void* Key) : TNestedRun(R, Key, nullptr) {}
    // A content that is an object (a form, an appearance, a pattern cell), named in what is recorded.
    TNestedRun(TPDFRenderView& R, const TPDFObject* Content) : TNestedRun(R, Content, Content) {}
    ~TNestedRun();
    TNestedRun(const TNestedRun&) = delete;
    TNestedRun& operator=(const TNestedRun&) = delete;
    // False when the run was refused; the caller then draws nothing.
    bool Entered() const { return entered_; }

   private:
    TNestedRun(TPDFRenderView& R, const void* Key, const TPDFObject* Content);
    TPDFRenderView& r_;
    bool entered_ = false;
  };
  // Whether the content named by Key is being interpreted now, somewhere up the nesting.
  bool IsContentInProgress(const void* Key) const;
  // Records a failure for the render's result; the first report is kept.
  void ReportError(const std::string& Text);
  // Records into Diagnostics a failure the render went on past, naming Object (a reference, or an
  // object that has a number; its offset comes from the document) when there is one. A limit
  // reached is what the render left out (LimitOmission) unless Drawn: what it stopped was drawn
  // otherwise (the page at a lower resolution).
  void RecordFailure(TPDFFailureKind Kind, const TPDFObject* Object, const std::string& What, bool Drawn = false);

  // The decoded text of a content stream, decoded once per render (a Contents array may name one
  // stream many times); Reference, when not nil, is handed to the decode hooks.
  const std::string& DecodedContent(TPDFStream* Stream, TPDFObject* Reference);

  // The work of one page, counted against EngineLimits().MaxPageWork: an operator is one unit, the
  // content text each run takes in its bytes, a paint its path's segments (more per segment in huge
  // paths) and the pixels it covers, a glyph, an image's samples and the surfaces of groups, masks
  // and cells their pixels. Forms, patterns,
  // glyph procedures and annotation appearances share the page's count; nesting caps runs, this
  // caps what they do.
  void SpendWork(int64_t Units) { pageWork_ = Units > kWorkCeiling - pageWork_ ? kWorkCeiling : pageWork_ + Units; }
  // Counts one operator; false (and nothing of it is to be done) once the page's work has passed
  // its budget. The first refusal reports it, naming Content: the rest of the page is not drawn.
  bool StartOperator(const TPDFObject* Content) { return AffordWork(1, Content); }
  // Counts Units of work an operator is about to do; false, as above, when they would pass the
  // budget (the work is then not done).
  bool AffordWork(int64_t Units, const TPDFObject* Content);
  bool WorkSpent() const { return workSpent_; }
  // Bytes of the group and mask surfaces held at this moment (see TPDFCompositionHold), and the
  // most held at once since the view was made.
  int64_t CompositionBytes = 0;
  int64_t PeakCompositionBytes = 0;
  // Device pixels of the bitmap drawn on, where the renderer draws on one of its own (0 otherwise):
  // what a fill can write there when the device cannot tell its clip.
  int32_t SurfaceWidth = 0, SurfaceHeight = 0;
  int64_t PageWork() const { return pageWork_; }
  // The most work counted when an operator started: never above the budget.
  int64_t WorkAtLastStart() const { return workAtLastStart_; }

 protected:
  TPDFRenderView();
  ~TPDFRenderView();
  // Forgets what one render kept of its content: decoded texts and the count of nested runs.
  void BeginRender();

 private:
  std::unordered_map<TPDFStream*, std::string> decoded_;
  int32_t nesting_ = 0;
  std::vector<const void*> inProgress_;
  int64_t nestedRuns_ = 0;  // runs entered since Render began
  static constexpr int64_t kWorkCeiling = int64_t(1) << 62;
  int64_t pageWork_ = 0, workAtLastStart_ = 0;
  bool workSpent_ = false;

  // Hands the view's settings, colour manager and hooks to a new decoder.
  void PrepareDecoder(TPDFImageDecoder& Decoder);
  // Draws a loaded decoder by output kind; reports a failure.
  void DrawDecodedImage(TPDFVantrel* ADevice, TPDFImageDecoder& Decoder, const TPDFGraphicsState& State,
                        TPDFContentFrame* Frame, TPDFIndRef* Reference = nullptr);
  void ReportImageFailure(const TPDFImageDecoder& Decoder);
  // Kind 3: writes the image (a stencil in the fill colour) into the unit square of PostScript's
  // current transformation.
  void WriteEPSImage(TPDFImageDecoder& Decoder, const TPDFGraphicsState& State, const std::string& Name);
  int32_t epsImages_ = 0;         // names the images of one EPS render
  uint64_t imageIdentities_ = 0;  // the identities given to the cached images' decoders
  // Kind 6: appends the image, placed by Matrix, to ImageList instead of drawing it.
  void ListImage(TPDFImageDecoder& Decoder, TPDFIndRef* Reference);
  // Records what of a decoded image's data was damaged (what was recovered is drawn).
  void ReportImageDamage(const TPDFImageDecoder& Decoder);
  void Record(TPDFDiagnosticKind Kind, const TPDFObject* Object, const std::string& What);
};

// Holds the bytes of one group's or soft mask's surface against EngineLimits().MaxCompositionBytes
// for its scope. Held is false when they would pass it, with the failure recorded (naming Content):
// the group or mask is then not drawn.
class TPDFCompositionHold {
 public:
  TPDFCompositionHold(TPDFRenderView& R, int64_t Bytes, const TPDFObject* Content);
  ~TPDFCompositionHold() {
    if (Held) r_.CompositionBytes -= bytes_;
  }
  TPDFCompositionHold(const TPDFCompositionHold&) = delete;
  TPDFCompositionHold& operator=(const TPDFCompositionHold&) = delete;
  bool Held = false;

 private:
  TPDFRenderView& r_;
  int64_t bytes_;
};

}  // namespace engine
