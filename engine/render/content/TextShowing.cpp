// Text showing: the strings of Tj, TJ, ' and " laid out glyph by glyph in the current font, drawn
// through the coverage-mask cache, as outlines or by Type 3 glyph procedures, then painted or added
// to the clip by the text render mode.
#include <algorithm>
#include <cmath>

#include "engine/core/EngineLimits.h"
#include "engine/render/content/Interpretation.h"
#include "engine/render/content/TextCollection.h"
#include "engine/render/devices/state/GlyphMask.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphMaskCache.h"
#include "engine/render/fonts/GlyphRasterizer.h"

namespace engine {

// ====================================================================================== text

void TPDFInterpretation::NextLine(double tx, double ty) {
  TPDFMatrix m;
  MatrixMultiply(m, TPDFMatrix{1, 0, 0, 1, tx, ty}, state_.TextLineMatrix);
  if (!IsFiniteMatrix(m)) return;
  state_.TextLineMatrix = m;
  state_.TextMatrix = m;
}

void TPDFInterpretation::SelectCurrentFont() {
  TPDFFontCollection* fonts = r_.FontCollection;
  if (fonts == nullptr) return;
  fonts->OnBeforeDecode = r_.OnBeforeDecode;
  fonts->OnAfterDecode = r_.OnAfterDecode;
  const std::string& name = state_.FontName;
  if (name.size() > 2 && name.ends_with(" R")) {
    // A reference written as the operand: a font loaded before is found by its number; a new one is
    // read through a reference made once in the content's arena.
    const int32_t number = static_cast<int32_t>(ContentNumber(name.substr(0, name.find(' '))));
    if (fonts->FindFontKey(number) >= 0) {
      fonts->SelectFontByKey(number);
    } else if (r_.CurrentOwner != nullptr && number > 0) {
      TPDFObject* ref = r_.CurrentOwner->ParseObject(name);
      if (ref != nullptr && ref->IsIndRef()) fonts->SelectFont(ref->AsIndRef());
    }
    return;
  }
  if (name.empty() || name[0] != '/' || resources_ == nullptr) return;
  TPDFDictionary* fontDict = ResolveDict(resources_->GetValue("Font"));
  if (fontDict == nullptr) return;
  TPDFObject* entry = fontDict->GetValue(name.substr(1));
  if (entry == nullptr) return;
  if (entry->IsIndRef()) {
    fonts->SelectFont(entry->AsIndRef());
  } else if (entry->IsDictionary()) {
    fonts->SelectDirectFont(entry->AsDictionary());
  }
}

namespace {

// The glyph key of code K of the composite font F; G receives the CID its width is looked up by.
std::string CompositeGlyphKey(const TPDFFontCollection& Fonts, const TPDFFontCollectionData& F, uint16_t K,
                              bool ToUnicode, int32_t& G) {
  G = K;
  if (F.GlyphIndexByCID) {
    // Code to CID by the CMap (a one-byte space included), CID to glyph index by the font's map; a
    // CID the map does not hold is the missing glyph.
    int32_t c = -1;
    if (K == 32 && F.OneByteCodes && F.CMapIndex >= 0 && F.CMapIndex < Fonts.CMapCount)
      c = Fonts.CMaps[size_t(F.CMapIndex)]->MapOneByteCode(K);
    if (c == -1 && F.CMapIndex != -1) c = Fonts.MapCodeToCID(F.CMapIndex, K);
    if (c != -1) G = c;
    return "GID:" + std::to_string(G >= 0 && G <= 0xFFFF ? F.CodeMapValue(static_cast<uint16_t>(G)) : 0);
  }
  bool found = false;
  if (ToUnicode) {
    std::array<uint16_t, 4> values{};
    const int32_t n = F.ToUnicodeCMap->MapRange(K, values);
    // An identity map answers the code itself.
    if (F.ToUnicodeCMap->IsIdentity && n != -1) {
      G = K;
      found = true;
    } else if (n > 0) {
      G = values[0];
      found = true;
    }
  }
  if (!found && F.OwnsCodeMap && F.EmbeddedCMap)
    return "GID:" + std::to_string(F.CodeMapValue(static_cast<uint16_t>(G)));
  if (!found && !(K == 32 && F.OneByteCodes) && F.CMapIndex != -1) {
    const int32_t c = Fonts.MapCodeToCID(F.CMapIndex, G);
    if (c != -1) {
      G = c;
      found = true;
    }
  }
  int32_t number = G;
  if (ToUnicode) {
  } else if (!found && K == 32 && F.OneByteCodes) {
    number = 32;
  } else if (F.CodeMap != nullptr) {
    const uint16_t v = F.CodeMapValue(static_cast<uint16_t>(G));
    if (v != 0) number = v;
  } else if (F.IdentityCID && !F.Embedded) {
    const int32_t u = CIDToUnicode(G);
    if (u != -1) number = F.Subtype == "CIDFontType0" ? u : u - 2;
  }
  return "GID:" + std::to_string(number);
}

}  // namespace

// One string operator shown: the font and its rasterizer, text space placed on the device, the pen
// and the coverage masks gathered to be laid down at once. Made and finished by ShowText.
class TPDFInterpretation::TTextShow {
 public:
  TTextShow(TPDFInterpretation& In, TPDFFontCollection& Fonts, TPDFFontCollectionData& F, TPDFFontRasterizer* R,
            TPDFType3Rasterizer* R3);
  // A glyph that throws ends the string partway: the render's matrix (and a matrix device's) go back
  // to the content's, so what is drawn after the failed content (a matrix device's annotations) is
  // not placed in this string's text space.
  ~TTextShow();
  TTextShow(const TTextShow&) = delete;
  TTextShow& operator=(const TTextShow&) = delete;
  // A string is shown; a number moves the pen back along the writing direction.
  void ShowOperand(std::string_view Operand);
  // Paints what is left and moves the text matrix past the shown text.
  void Finish();

 private:
  TPDFInterpretation& in_;
  TPDFRenderView& r_;
  TPDFFontCollection& fonts_;
  TPDFFontCollectionData& F_;
  TPDFFontRasterizer* R_;
  TPDFType3Rasterizer* R3_;
  TPDFGenericCanvas& T_;
  const double Tfs_;
  // Glyph units per text-space unit: 1000, or 1 in a Type 3 font's glyph space.
  double D_ = 1000;
  const bool vertical_;
  // The rasterizer's units per 1/1000 em.
  double S_ = 1.0;
  // The render's matrix before the string, and text space (scaled to glyph units) on the device.
  TPDFMatrix saved_;
  TPDFMatrix m_;
  bool placed_ = false;  // the render's matrix is text space until Finish restores saved_
  double fontA_ = 1, fontD_ = 1;
  double Th_ = 1;
  double x_ = 0, y_ = 0;
  bool type3Shown_ = false;
  double Tc_ = 0, Tw_ = 0;
  double penScale_ = 1;
  double rise_ = 0;
  bool paint_ = false;
  // The scratch this string works in: the interpretation's, or its own while that one is taken.
  bool tookScratch_ = false;
  std::shared_ptr<TTextScratch> scratch_;
  static std::shared_ptr<TTextScratch> TakeScratch(TPDFInterpretation& In, bool& Took);
  std::vector<uint16_t>& codes_;
  int32_t mode_ = 0;
  bool clipping_ = false;
  TPDFGlyphMaskCache* masks_ = nullptr;
  TPDFGlyphMaskKey maskKey_;
  TPDFOutlineRecorder& recorder_;
  // The masked glyphs of the string, painted at once.
  TPDFGlyphRun& run_;
  // Beyond this the glyph is outlined every time: a mask of it would cost more than it saves.
  static constexpr double kMaskSide = 256;

  void PrepareDevice();
  void PlaceTextSpace();
  void RestoreMatrix();
  void PreparePen();
  void PrepareMasks();
  void ShowSimple(const std::string& Bytes);
  void ShowComposite(const std::string& Bytes);
  void MovePen(std::string_view Number);
  void Draw(const std::string& Key, uint16_t Code, double GX, double GY, double PenX, double PenY, double DX,
            double DY);
  void ReportGlyph(const std::string& Key, double PenX, double PenY, double DX, double DY);
  bool DrawMasked(const std::string& Key, uint16_t Code, double GX, double GY);
  void MakeMask(TPDFGlyphMask& Made, const std::string& Key, double GX, double GY, double OX, double OY, int32_t SX,
                int32_t SY);
  void PaintRun();
  void PaintPart();
};

struct TPDFInterpretation::TTextScratch {
  static constexpr int64_t kRunPixels = int64_t(1) << 18;
  std::vector<uint16_t> Codes;
  TPDFOutlineRecorder Recorder;
  TPDFGlyphRun Run{kRunPixels};
};

std::shared_ptr<TPDFInterpretation::TTextScratch> TPDFInterpretation::TTextShow::TakeScratch(TPDFInterpretation& In,
                                                                                             bool& Took) {
  Took = !In.textScratchTaken_;
  if (!Took) return std::make_shared<TTextScratch>();
  if (!In.textScratch_) In.textScratch_ = std::make_shared<TTextScratch>();
  In.textScratchTaken_ = true;
  // A string that ended early (an error thrown while it was shown) may have left glyphs behind.
  In.textScratch_->Run.Clear();
  return In.textScratch_;
}

TPDFInterpretation::TTextShow::TTextShow(TPDFInterpretation& In, TPDFFontCollection& Fonts, TPDFFontCollectionData& F,
                                         TPDFFontRasterizer* R, TPDFType3Rasterizer* R3)
    : in_(In),
      r_(In.r_),
      fonts_(Fonts),
      F_(F),
      R_(R),
      R3_(R3),
      T_(*In.canvas_),
      Tfs_(In.state_.FontSize),
      vertical_(F.CMapName.ends_with("-V")),
      scratch_(TakeScratch(In, tookScratch_)),
      codes_(scratch_->Codes),
      recorder_(scratch_->Recorder),
      run_(scratch_->Run) {
  PrepareDevice();
  PlaceTextSpace();
  PreparePen();
  PrepareMasks();
}

TPDFInterpretation::TTextShow::~TTextShow() {
  if (placed_) RestoreMatrix();
  if (tookScratch_) in_.textScratchTaken_ = false;
}

void TPDFInterpretation::TTextShow::RestoreMatrix() {
  r_.Matrix = saved_;
  if (in_.isMatrix_) T_.SetMatrix(saved_);
}

void TPDFInterpretation::TTextShow::PrepareDevice() {
  T_.NewPath();
  in_.pathOpen_ = false;
  if (R_ != nullptr) {
    R_->TextRenderMode = in_.state_.TextRenderMode;
    if (r_.Settings.SystemFontText && in_.device_ != nullptr && in_.device_->DrawsSystemGlyphs()) R_->PrepareDevice(T_);
    S_ = R_->GetUnitScale();
    if (!std::isfinite(S_)) S_ = 0;
  }
  in_.ApplyFillState(2);
  in_.ApplyStrokeState();
}

void TPDFInterpretation::TTextShow::PlaceTextSpace() {
  saved_ = r_.Matrix;
  placed_ = true;
  // Matrix devices draw in their own matrix: glyph outlines arrive there already on the device.
  if (in_.isMatrix_) T_.SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
  MatrixMultiply(m_, in_.state_.TextMatrix, r_.Matrix);
  if (R3_ != nullptr) {
    D_ = 1;
    MatrixMultiply(m_, R3_->FontMatrix, m_);
    R3_->FillColor = in_.state_.FillColor;
    fontA_ = R3_->FontMatrix.a;
    fontD_ = R3_->FontMatrix.d != 0 ? R3_->FontMatrix.d : 1;
  }
  Th_ = in_.state_.HorizontalScaling / 100;
  MatrixMultiply(m_, TPDFMatrix{Tfs_ / D_ * Th_, 0, 0, Tfs_ / D_, 0, 0}, m_);
  r_.Matrix = m_;
}

void TPDFInterpretation::TTextShow::PreparePen() {
  Tc_ = in_.state_.CharSpacing;
  Tw_ = in_.state_.WordSpacing;
  // The pen runs in the program's own units when they are not 1/1000 em (S, a Type 1 or CFF font of
  // 2048 units): widths, spacing, rise and vertical metrics are divided by S on the way in, and the
  // rasterizer and the final advance multiply by S again.
  penScale_ = R3_ == nullptr && S_ != 0 && S_ != 1 ? S_ : 1;
  rise_ = in_.state_.TextRise * D_ / Tfs_ / (R3_ != nullptr ? fontD_ : 1) / penScale_;
  paint_ = in_.paintingEnabled_ && R_ != nullptr && IsFiniteMatrix(m_);
  mode_ = in_.state_.TextRenderMode;
  // Text that is not clipped with paints its outline in parts, so that one long string costs its
  // length and not a path of all its glyphs at once.
  clipping_ = mode_ >= 4 && mode_ <= 7;
}

// Filled glyphs small enough to keep come from the collection's coverage masks: one glyph shown
// again at the same size, turn and sub-pixel step is laid down, not outlined and filled again.
void TPDFInterpretation::TTextShow::PrepareMasks() {
  TPDFVantrel* device = in_.device_;
  uint32_t maskMode = 0;
  if (paint_ && R3_ == nullptr && device != nullptr && in_.canvas_ == device && !in_.isMatrix_ && !in_.isEPS_ &&
      mode_ == 0 && in_.state_.BlendMode == 0 && !in_.state_.SoftMaskActive &&
      !(r_.Settings.SystemFontText && device->DrawsSystemGlyphs()))
    maskMode = device->GlyphMaskMode();
  const double emPixels =
      1000 * penScale_ * std::max(std::fabs(m_.a) + std::fabs(m_.c), std::fabs(m_.b) + std::fabs(m_.d));
  if (!(emPixels <= kMaskSide / 2)) maskMode = 0;
  masks_ = maskMode != 0 ? &fonts_.GlyphMasks() : nullptr;
  if (masks_ != nullptr) {
    fonts_.NameGlyphMaskFont(F_, maskKey_);
    maskKey_.A = m_.a, maskKey_.B = m_.b, maskKey_.C = m_.c, maskKey_.D = m_.d;
    maskKey_.Mode = maskMode;
  }
}

void TPDFInterpretation::TTextShow::PaintRun() {
  if (run_.Empty()) return;
  const TPDFGlyphMask& coverage = run_.Coverage();
  in_.device_->PaintGlyphMask(coverage, coverage.Left, coverage.Top);
  run_.Clear();
}

// The outline of the glyph with its origin at the middle of sub-pixel step (SX, SY) of a whole pixel,
// rasterized into a coverage mask; an outline too big to keep is marked oversized.
void TPDFInterpretation::TTextShow::MakeMask(TPDFGlyphMask& Made, const std::string& Key, double GX, double GY,
                                             double OX, double OY, int32_t SX, int32_t SY) {
  constexpr int32_t steps = kGlyphMaskSubpixels;
  TPDFMatrix local = m_;
  local.e = m_.e - OX + (SX + 0.5) / steps;
  local.f = m_.f - OY + (SY + 0.5) / steps;
  recorder_.NewPath();
  double rx = GX, ry = GY;
  R_->RenderGlyph(rx, ry, recorder_, local, Key, false);
  if (!recorder_.HasPoints) return;
  // A pixel of margin on each side for the smoothed edge.
  const double left = std::floor(recorder_.MinX) - 1, top = std::floor(recorder_.MinY) - 1;
  const double width = std::ceil(recorder_.MaxX) + 1 - left, height = std::ceil(recorder_.MaxY) + 1 - top;
  if (!(width <= kMaskSide && height <= kMaskSide)) {
    Made.Oversized = true;
    return;
  }
  Made.Left = int32_t(left), Made.Top = int32_t(top);
  Made.Width = int32_t(width), Made.Height = int32_t(height);
  Made.Stride = (Made.Width + 3) & ~3;
  Made.Bits.resize(size_t(Made.Stride) * size_t(Made.Height));
  recorder_.Translate(-left, -top);
  if (!in_.device_->RasterizeGlyphMask(recorder_.Shape, Made)) {
    Made = TPDFGlyphMask{};
    Made.Oversized = true;
  }
}

// True when the glyph was painted (or paints nothing); false leaves it to the outline.
// Code: the glyph's code in its font, one byte in a simple font and two in a composite one.
bool TPDFInterpretation::TTextShow::DrawMasked(const std::string& Key, uint16_t Code, double GX, double GY) {
  const double ox = m_.a * GX + m_.c * GY + m_.e, oy = m_.b * GX + m_.d * GY + m_.f;
  constexpr double kReach = 100000;
  if (!(std::fabs(ox) < kReach && std::fabs(oy) < kReach)) return false;
  const double fx = std::floor(ox), fy = std::floor(oy);
  constexpr int32_t steps = kGlyphMaskSubpixels;
  const int32_t sx = std::clamp(int32_t((ox - fx) * steps), 0, steps - 1);
  const int32_t sy = std::clamp(int32_t((oy - fy) * steps), 0, steps - 1);
  maskKey_.SubX = uint8_t(sx), maskKey_.SubY = uint8_t(sy);
  const TPDFGlyphMask* mask = masks_->FindByCode(maskKey_, Code, Key);
  if (mask == nullptr) {
    TPDFGlyphMask made;
    MakeMask(made, Key, GX, GY, ox, oy, sx, sy);
    mask = masks_->AddByCode(maskKey_, Code, std::move(made));
    if (mask == nullptr) return false;
  }
  if (mask->Oversized) return false;
  const int32_t x = int32_t(fx) + mask->Left, y = int32_t(fy) + mask->Top;
  if (!run_.Add(*mask, x, y)) {
    PaintRun();
    run_.Add(*mask, x, y);
  }
  return true;
}

void TPDFInterpretation::TTextShow::PaintPart() {
  RestoreMatrix();
  in_.PaintText(false);
  T_.NewPath();
  in_.ApplyFillState(2);
  in_.ApplyStrokeState();
  if (in_.isMatrix_) T_.SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
  r_.Matrix = m_;
}

// Tells the render's glyph sink where the glyph lies on the device and how far it advances.
void TPDFInterpretation::TTextShow::ReportGlyph(const std::string& Key, double PenX, double PenY, double DX,
                                                double DY) {
  TPDFPlacedGlyph placed;
  placed.Font = &F_;
  placed.Key = Key;
  const double px = PenX * penScale_, py = PenY * penScale_, ax = DX * penScale_, ay = DY * penScale_;
  placed.X = m_.a * px + m_.c * py + m_.e;
  placed.Y = m_.b * px + m_.d * py + m_.f;
  placed.Advance = std::hypot(m_.a * ax + m_.c * ay, m_.b * ax + m_.d * ay);
  r_.OnGlyph(placed);
}

void TPDFInterpretation::TTextShow::Draw(const std::string& Key, uint16_t Code, double GX, double GY, double PenX,
                                         double PenY, double DX, double DY) {
  if (r_.OnGlyph && in_.paintingEnabled_ && IsFiniteMatrix(m_)) ReportGlyph(Key, PenX, PenY, DX, DY);
  if (!paint_) return;
  // A glyph costs its outline's few segments; past the budget the rest of the text is not shown.
  r_.SpendWork(4);
  if (r_.PageWork() > EngineLimits().MaxPageWork) return;
  if (R3_ != nullptr) {
    // Invisible and clip-only text paints nothing: a glyph procedure only paints, so it is not run.
    if (mode_ == 3 || mode_ == 7) return;
    in_.RunType3Glyph(F_, *R3_, Key, GX, GY);
    type3Shown_ = true;
    return;
  }
  if (masks_ != nullptr && DrawMasked(Key, Code, GX, GY)) return;
  TPDFVantrel* device = in_.device_;
  const int64_t segments = device != nullptr ? device->PathSegments : 0;
  R_->RenderGlyph(GX, GY, T_, m_, Key, false);
  // An outline drawn as a path costs its segments twice: the device takes each, then paints it.
  if (device != nullptr) r_.SpendWork(2 * std::max<int64_t>(device->PathSegments - segments, 0));
  if (!clipping_ && device != nullptr && device->PathSegments > EngineLimits().MaxTextPathSegments) PaintPart();
}

void TPDFInterpretation::TTextShow::MovePen(std::string_view Number) {
  if (S_ == 0) return;
  double shift = ContentNumber(Number) * D_ / 1000 / S_;
  if (R3_ != nullptr) shift /= fontA_;
  if (!std::isfinite(shift)) return;
  (vertical_ ? y_ : x_) -= shift;
}

void TPDFInterpretation::TTextShow::ShowSimple(const std::string& Bytes) {
  const double spacingScale = (S_ != 0 ? D_ / Tfs_ / S_ : D_ / Tfs_) / (R3_ != nullptr ? fontA_ : 1);
  for (const char ch : Bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    double w = F_.Widths[c];
    if (R_ != nullptr && S_ != 0 && S_ != 1) w /= S_;
    w += Tc_ * spacingScale;
    if (c == 32) w += Tw_ * spacingScale;
    Draw(F_.GlyphNames[c], c, x_, rise_, x_, rise_, w, 0);
    x_ += w;
  }
}

void TPDFInterpretation::TTextShow::ShowComposite(const std::string& Bytes) {
  fonts_.SplitCodes(Bytes, codes_);
  const bool toUnicode = F_.ToUnicodeCMap != nullptr && !F_.Embedded;
  for (const uint16_t k : codes_) {
    int32_t g = k;
    const std::string key = CompositeGlyphKey(fonts_, F_, k, toUnicode, g);

    double w = D_, sp = 0;
    int32_t width = 0;
    if (F_.CIDWidths != nullptr && FindCompositeWidth(fonts_, F_, k, g, width)) {
      sp = Tc_ * D_ / Tfs_;
      if (k == 32 && F_.OneByteCodes) sp += Tw_ * D_ / Tfs_;
      w = width + sp;
    }
    w /= penScale_;
    sp /= penScale_;
    const double position = F_.DW2Position / penScale_, advance = F_.DW2Advance / penScale_;
    if (vertical_) {
      Draw(key, k, x_ - w / 2, y_ - position, x_, y_, 0, advance + sp);
      y_ += advance + sp;
    } else {
      Draw(key, k, x_, rise_, x_, rise_, w, 0);
      x_ += w;
    }
  }
}

void TPDFInterpretation::TTextShow::ShowOperand(std::string_view Operand) {
  if (Operand.empty()) return;
  if (Operand.front() != '(' && Operand.front() != '<') {
    MovePen(Operand);
    return;
  }
  const std::string bytes = ShownBytes(Operand);
  if (F_.IsComposite)
    ShowComposite(bytes);
  else
    ShowSimple(bytes);
}

void TPDFInterpretation::TTextShow::Finish() {
  // The pen in text space: glyph units (a Type 3 font's glyph space) to text space, then the font size
  // and the horizontal scaling, which applies to horizontal movement only.
  const double unit = Tfs_ * (S_ != 0 ? S_ : 1) / D_;
  const double tx = x_ * (R3_ != nullptr ? fontA_ : 1) * unit * Th_;
  const double ty = y_ * (R3_ != nullptr ? fontD_ : 1) * unit;
  PaintRun();
  RestoreMatrix();
  placed_ = false;
  TPDFMatrix advanced;
  MatrixMultiply(advanced, TPDFMatrix{1, 0, 0, 1, tx, ty}, in_.state_.TextMatrix);
  if (IsFiniteMatrix(advanced)) in_.state_.TextMatrix = advanced;
  in_.PaintText(type3Shown_);
}

void TPDFInterpretation::ShowText() {
  const size_t count = std::min(static_cast<size_t>(std::max(arrayCount_, 0)), operands_.size());
  const size_t first = operands_.size() - count;
  // The operands stay views into the content text; they leave the stack once shown.
  struct TDropOperands {
    std::vector<std::string_view>& Stack;
    size_t First;
    int32_t& ArrayCount;
    ~TDropOperands() {
      Stack.resize(First);
      ArrayCount = 0;
    }
  } drop{operands_, first, arrayCount_};

  // The text funnel takes the text instead of the device, hidden or not.
  if (r_.OutputKind == 5) {
    CollectText(r_, state_, std::span<const std::string_view>(operands_).subspan(first), *r_.TextFunnel);
    return;
  }

  TPDFFontCollection* fonts = r_.FontCollection;
  TPDFFontCollectionData* F = fonts != nullptr ? fonts->Current : nullptr;
  const double Tfs = state_.FontSize;
  if (F == nullptr || Tfs == 0 || !std::isfinite(Tfs)) return;
  TPDFFontRasterizer* R = F->Rasterizer.get();
  auto* R3 = dynamic_cast<TPDFType3Rasterizer*>(R);
  // A Type 3 font whose matrix cannot be inverted has no glyph space to place anything in.
  if (R3 != nullptr && !R3->IsUsable()) return;

  TTextShow show(*this, *fonts, *F, R, R3);
  for (size_t i = first; i < operands_.size(); ++i) show.ShowOperand(operands_[i]);
  show.Finish();
}

void TPDFInterpretation::PaintText(bool Type3Shown) {
  const int32_t mode = state_.TextRenderMode;
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  const bool clips = mode >= 4 && mode <= 7;
  // Type 3 glyphs painted themselves; hidden text adds nothing to paint or clip with.
  if (Type3Shown || !paintingEnabled_) {
    if (device_ != nullptr) device_->EndPath();
    return;
  }
  if (isEPS_) {
    if (eps_ == nullptr) return;
    // Clip modes do not clip here; both-ways modes fill inside a saved state, then stroke.
    if (fills && strokes) {
      eps_->SetColorText(state_.FillColorPS);
      eps_->WriteGSave();
      eps_->WriteFill(false);
      eps_->WriteGRestore();
    } else if (fills) {
      eps_->SetColorText(state_.FillColorPS);
      eps_->WriteFill(false);
    }
    if (strokes) {
      eps_->SetColorText(state_.StrokeColorPS);
      eps_->WriteStroke();
    }
    return;
  }
  if (r_.OutputKind == 14 && !PaintsOnPrinter(fills, strokes)) {
    // The glyphs still clip what follows in this pass.
    if (device_ != nullptr) {
      if (clips) device_->SetClip(1);
      device_->EndPath();
    }
    return;
  }
  if (strokes) ApplyStrokeState();
  if (fills) ApplyFillState(1);
  if (clips && device_ != nullptr) device_->SetClip(1);
  if (fills && strokes)
    canvas_->FillAndStroke();
  else if (fills)
    canvas_->Fill();
  else if (strokes)
    canvas_->Stroke();
  else if (device_ != nullptr)
    device_->EndPath();
}

void TPDFInterpretation::RunType3Glyph(TPDFFontCollectionData& F, TPDFType3Rasterizer& R, const std::string& Key,
                                       double X, double Y) {
  // A glyph procedure that shows text in its own font (or in a font whose glyphs show this one) would
  // run without end: a font whose procedure is running draws nothing further. Glyph procedures share
  // the one guard of every content run from content.
  if (r_.IsContentInProgress(&R)) return;
  std::string content;
  if (!R.GetCharProc(Key, content) || content.empty()) return;
  TPDFRenderView::TNestedRun run(r_, &R);
  if (!run.Entered()) return;

  SaveGraphicsState();
  r_.DefaultResources = resources_;
  const TPDFMatrix saved = r_.Matrix;
  TPDFMatrix m;
  MatrixMultiply(m, TPDFMatrix{1, 0, 0, 1, X, Y}, r_.Matrix);
  r_.Matrix = m;
  // PostScript places the glyph: the procedure draws in its own space under the written matrix.
  if (eps_ != nullptr) {
    eps_->WriteMatrix(m);
    r_.Matrix = TPDFMatrix{1, 0, 0, 1, 0, 0};
  }
  r_.UseInheritedState = true;
  r_.InheritedGraphicsState = state_;
  r_.Interpret(canvas_, R.FontDict, nullptr, content);
  r_.UseInheritedState = false;
  RestoreGraphicsState(false);
  r_.Matrix = saved;
  // The procedure may have selected other fonts.
  if (r_.FontCollection != nullptr) r_.FontCollection->Current = &F;
}

}  // namespace engine
