// One run of one content stream, shared by the units that hold its operators: the interpreter
// (set-up, loop, graphics state, paths, colour, optional content) and text showing.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/content/ContentNumber.h"
#include "engine/core/objects/Matrix.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/GraphicsState.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/content/syntax/ContentOperators.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/ColorSpaces.h"
#include "pdfbase/content/ContentLexer.h"

namespace engine {

class TPDFFontCollectionData;
class TPDFType3Rasterizer;
class TPDFStream;
class TPDFIndRef;

// One run of one content: its text, stacks, graphics state and marked-content state. The renderer's
// transformation, handles and error report are shared with every other run of the same render.
class TPDFInterpretation final : public TPDFContentFrame {
 public:
  TPDFInterpretation(TPDFRenderView& R, TPDFGenericCanvas* Device, TPDFObject* Content, TPDFObject* Reference,
                     const std::string& ExplicitText)
      : r_(R),
        canvas_(Device),
        device_(dynamic_cast<TPDFVantrel*>(Device)),
        content_(Content),
        reference_(Reference),
        explicitText_(ExplicitText) {}

  void Run();

  // The view the handlers of other units work through.
  TPDFRenderView& FrameView() override { return r_; }
  TPDFDictionary* FrameResources() override { return resources_; }
  TPDFGraphicsState& FrameState() override { return state_; }
  TPDFGenericCanvas* FrameCanvas() override { return canvas_; }
  TPDFVantrel* FrameDevice() override { return device_; }
  bool& FramePathOpen() override { return pathOpen_; }
  bool FramePaintingEnabled() const override { return paintingEnabled_; }
  void FrameSave() override { SaveGraphicsState(); }
  void FrameRestore(bool RestoreFont) override { RestoreGraphicsState(RestoreFont); }
  TPDFPoint FramePoint(double X, double Y) const override { return DevicePoint(X, Y); }
  void FrameStroke() override { Paint(Op::S); }
  void FrameFill() override { Paint(Op::f); }
  void FrameApplyFillState() override { ApplyFillState(1); }
  bool FrameIsVisible(TPDFObject* OC) override;

 private:
  using Op = TPDFContentOp;

  static bool IsFiniteMatrix(const TPDFMatrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
           std::isfinite(m.f);
  }

  TPDFRenderView& r_;
  TPDFGenericCanvas* canvas_;
  TPDFVantrel* device_;  // nil on a canvas that takes no paint state
  TPDFObject* content_;
  TPDFObject* reference_;
  const std::string& explicitText_;
  TPDFDictionary* resources_ = nullptr;

  std::string ownText_;
  pdfbase::TPDFContentLexer lexer_;
  std::vector<std::string_view> operands_;
  int32_t arrayCount_ = 0;
  TPDFGraphicsState state_;
  std::vector<TPDFGraphicsState> stateStack_;
  int64_t stateOverflow_ = 0;  // q past the bound: counted so that their Q restore nothing
  bool pathOpen_ = false;
  // What the open path will cost to paint: its segments and the box of its points on the device.
  int64_t pathSegments_ = 0;
  double pathBox_[4] = {0, 0, 0, 0};
  void NotePathPoint(const TPDFPoint& P);
  // Counts the paint of the open path in the page's work and forgets the path; false when the paint
  // would pass the page's budget (it is then not to be done).
  // Pixels count only when the path is painted (a clip alone cuts without covering them); a fill
  // also pays for the visible pixels it writes.
  bool SpendPathWork(bool Painted, bool Filled);
  // Pixels of the open path's box (BoxPixels of them) that the device shows, for a large box.
  double FilledVisiblePixels(double BoxPixels);
  bool paintingEnabled_ = true;
  bool d1Seen_ = false;
  std::vector<bool> markedContent_;  // painting state before each BMC or BDC
  int64_t markedOverflow_ = 0;
  int32_t lastPercent_ = -1;
  bool raised_ = false;
  // isVectorLibrary_: kinds 10 and 11, whose library keeps the clip in its saved state and draws
  // blend modes.
  bool isMatrix_ = false, isEPS_ = false, isVectorLibrary_ = false;
  // Kind 3's writer, nil on every other kind.
  TPDFEPSExport* eps_ = nullptr;
  // The default space of this content on the device: where its patterns' matrices lead.
  TPDFMatrix baseMatrix_{1, 0, 0, 1, 0, 0};

  void LoadResources();
  void LoadContentText();
  void AppendStream(TPDFStream* Stream, TPDFObject* Reference);
  void SendProgress();
  void Dispatch(std::string_view Token);
  void RunStateOrPathOperator(Op op);
  void RunColorOperator(Op op);
  void RunTextOperator(Op op);
  void DrawAnnotations(bool Highlights);

  // Operand stack.
  void PushOperand(std::string_view Token);
  double PopNumber();
  std::string_view PopString();
  void ReadArray();

  // Graphics state, paths and painting.
  void SaveGraphicsState();
  void RestoreGraphicsState(bool RestoreFont);
  void ConcatMatrix();
  void SetLineWidth();
  void SetDash();
  TPDFPoint DevicePoint(double x, double y) const;
  void BeginPathIfClosed();
  void PathMoveTo();
  void PathLineTo();
  void PathCurve(Op Which);
  void PathRectangle();
  void Paint(Op Which);
  // Printing with flattening: whether the object that fills and/or strokes the device's path is
  // painted now. An object off the page or inside a transparent area is not; a transparent one is
  // recorded as such an area instead (on the path's bounds, or the visible clip's with ClipBounds).
  bool PaintsOnPrinter(bool Fills, bool Strokes, bool ClipBounds = false);
  void ApplyStrokeState();
  void ApplyFillState(uint8_t Rule);
  void WriteColorTexts(Op Which);
  void PaintEPS(Op Which);
  void SelectCurrentFont();

  // Colour.
  std::string ResolveColorSpace(std::string_view Name);
  std::string SpecialColorSpaceKey(TPDFObject* Space, const std::string& Family, std::string_view Name);
  // Records why a colour space content names was refused or read as another.
  void ReportColorSpaceProblem(std::string_view Name, const TPDFColorSpaceInfo& Space);
  template <class T>
  T* SpaceOfKey(const std::string& Key, size_t PrefixLength, const std::vector<std::unique_ptr<T>>& Spaces) const;
  void SetColor(bool Fill);
  void PaintShading(std::string_view Name);
  TPDFDeviceNColor tints_;

  // Text state and text showing.
  class TTextShow;
  // What a string shown works in (its codes, a glyph's outline, the run of masked glyphs), kept
  // from one string to the next: a page shows thousands, each of which made them anew. A string
  // shown while another is (by a Type 3 glyph's own content) works in its own.
  struct TTextScratch;
  std::shared_ptr<TTextScratch> textScratch_;
  bool textScratchTaken_ = false;
  void NextLine(double tx, double ty);
  void ShowText();
  void PaintText(bool Type3Shown);
  void RunType3Glyph(TPDFFontCollectionData& F, TPDFType3Rasterizer& R, const std::string& Key, double X, double Y);

  // Optional content.
  void BeginMarkedContent(std::string_view Tag, std::string_view Properties);
  void EndMarkedContent();
  bool IsMembershipVisible(TPDFDictionary* OCMD);
  bool IsGroupOff(TPDFIndRef* Ref) const;

  void SkipInlineImage();
  void DoInlineImage();

  TPDFObject* Resolve(TPDFObject* Obj) { return r_.ResolveObject(Obj); }
  TPDFDictionary* ResolveDict(TPDFObject* Obj) {
    Obj = Resolve(Obj);
    return Obj != nullptr ? Obj->AsDictionary() : nullptr;
  }
};

}  // namespace engine
