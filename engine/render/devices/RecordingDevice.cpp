/*
 * Turns the calls that reach a device's back end into lines of JSON and passes them on to the real
 * back end, if there is one. AdoptBackEnd puts a TPDFRecordingBackEnd around the back end it is
 * given; the overrides there build a line with the text helpers and give it to Add, which counts
 * the call and stores the line in Target or Calls. Paint lines also carry the fill and stroke
 * state, read from the device. With Compositing set, group and soft-mask calls end at the recorder
 * and are written down; without it they are only handed on.
 */
#include "engine/render/devices/RecordingDevice.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/render/devices/state/DeviceBackEnd.h"
#include "engine/render/paint/Softmask.h"

namespace engine {

// Gives the shortest text with at most four decimals, so that equal values compare equal as text.
// JSON has no infinity or NaN, hence null for them.
std::string TraceNumber(double Value) {
  if (!std::isfinite(Value)) return "null";
  // What "%.4f" writes, without the C library's arbitrary-precision road: a trace lists a million
  // calls, and printing their numbers cost more than drawing them.
  char buf[400];
  // The longest finite double has 309 digits before the point; with sign, point and four decimals
  // that is 315 characters, so 400 are enough.
  const auto [end, failed] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 4);
  std::string s(buf, failed == std::errc() ? end : buf);
  const size_t point = s.find('.');
  // Cuts trailing zeros, and the point too when no decimal is left: 12.5000 becomes 12.5 and
  // 3.0000 becomes 3. Searching from the point on keeps the zeros of a whole number such as 100.
  if (point != std::string::npos) {
    size_t end = s.size();
    while (end > point + 1 && s[end - 1] == '0') --end;
    if (end == point + 1) --end;
    s.resize(end);
  }
  // Small negative values round to zero but keep their sign: -0.00001 is printed as -0.0000, cut
  // to -0 and written as 0 here.
  if (s == "-0") s = "0";
  return s;
}

// Red is in the lowest byte and blue in the third, so 0x000000FF gives #FF0000. Bits above the
// third byte are ignored.
std::string TraceColor(int32_t Color) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  return buf;
}

namespace {

// The op name goes in without escaping, so it has to be plain text; arbitrary text needs JsonText.
std::string Point(const char* op, double x, double y) {
  return std::string("{\"op\":\"") + op + "\",\"x\":" + TraceNumber(x) + ",\"y\":" + TraceNumber(y) + "}";
}

// Colour texts carry colorant names, which are any bytes: each byte outside printable ASCII, and
// the two JSON specials, is written as its \u escape so that every line stays one JSON object.
std::string JsonText(const std::string& Text) {
  std::string s = "\"";
  for (const char ch : Text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string OpRecord(const char* op) { return std::string("{\"op\":\"") + op + "\"}"; }

std::string MatrixText(const TPDFMatrix& M) {
  return "[" + TraceNumber(M.a) + "," + TraceNumber(M.b) + "," + TraceNumber(M.c) + "," + TraceNumber(M.d) + "," +
         TraceNumber(M.e) + "," + TraceNumber(M.f) + "]";
}

}  // namespace

// Counts before it looks at the limit, so CallCount also covers calls whose lines are dropped.
// With MaxRecorded 2, three calls leave CallCount at 3 and Recorded at 2.
void TPDFRecordingDevice::Add(std::string Line) {
  ++CallCount;
  if (!Record || Recorded >= MaxRecorded) return;
  ++Recorded;
  (Target != nullptr ? *Target : Calls).push_back(std::move(Line));
}

// A fragment that starts with a comma, to be put after the op of an object that is already open.
// The fillPattern key appears only when a pattern is set, so a trace reader must take its absence
// as false.
std::string TPDFRecordingDevice::FillState() const {
  std::string s = ",\"fill\":\"" + TraceColor(FillColor) + "\",\"fillAlpha\":" + TraceNumber(FillAlpha) +
                  ",\"rule\":" + std::to_string(FillRule);
  if (FillPattern != nullptr) s += ",\"fillPattern\":true";
  return s;
}

// Built like FillState, as a fragment with a leading comma. A solid line has an empty dash array;
// a PenDash of 3 and 1.5 is written as [3,1.5].
std::string TPDFRecordingDevice::StrokeState() const {
  std::string s = ",\"stroke\":\"" + TraceColor(StrokeColor) + "\",\"strokeAlpha\":" + TraceNumber(StrokeAlpha) +
                  ",\"width\":" + TraceNumber(LineWidth) + ",\"cap\":" + std::to_string(LineCap) +
                  ",\"join\":" + std::to_string(LineJoin) + ",\"miter\":" + TraceNumber(MiterLimit) + ",\"dash\":[";
  for (size_t i = 0; i < PenDash.size(); ++i) {
    if (i > 0) s += ",";
    s += TraceNumber(PenDash[i]);
  }
  s += "],\"phase\":" + TraceNumber(PenDashPhase);
  if (StrokePattern != nullptr) s += ",\"strokePattern\":true";
  return s;
}

// Writes each call down and hands it on to the back end it wraps, when there is one.
class TPDFRecordingBackEnd : public TPDFDeviceBackEnd {
 public:
  // Takes ownership of the wrapped back end. Inner may be null, and so the overrides test it
  // before each use.
  TPDFRecordingBackEnd(TPDFRecordingDevice& Device, std::unique_ptr<TPDFDeviceBackEnd> Inner)
      : TPDFDeviceBackEnd(Device, Device), R(Device), inner_(std::move(Inner)) {}
  uint8_t Kind() const override { return inner_ ? inner_->Kind() : uint8_t(TPDFVantrel::BackEndNone); }

  void NewPath(const TPDFPaintState& S) override {
    if (inner_) inner_->NewPath(S);
    R.Add(OpRecord("NewPath"));
  }
  void MoveTo(double X, double Y) override {
    if (inner_) inner_->MoveTo(X, Y);
    // Numbers are made into text only when the line will be kept. Otherwise the count is raised
    // here just as Add would have done, so a call counts once on either road; an override that
    // skips Add must keep to this.
    if (R.Listing())
      R.Add(Point("MoveTo", X, Y));
    else
      ++R.CallCount;
  }
  void LineTo(double X, double Y, TPDFPathState& P) override {
    if (inner_) inner_->LineTo(X, Y, P);
    if (R.Listing())
      R.Add(Point("LineTo", X, Y));
    else
      ++R.CallCount;
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPDFPathState& P) override {
    if (inner_) inner_->CurveTo(X1, Y1, X2, Y2, X3, Y3, P);
    if (!R.Listing()) {
      ++R.CallCount;
      return;
    }
    R.Add("{\"op\":\"CurveTo\",\"x1\":" + TraceNumber(X1) + ",\"y1\":" + TraceNumber(Y1) +
          ",\"x2\":" + TraceNumber(X2) + ",\"y2\":" + TraceNumber(Y2) + ",\"x3\":" + TraceNumber(X3) +
          ",\"y3\":" + TraceNumber(Y3) + "}");
  }
  void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
    if (inner_) inner_->QuadCurveTo(X1, Y1, X2, Y2);
    if (!R.Listing()) {
      ++R.CallCount;
      return;
    }
    R.Add("{\"op\":\"QuadCurveTo\",\"x1\":" + TraceNumber(X1) + ",\"y1\":" + TraceNumber(Y1) +
          ",\"x2\":" + TraceNumber(X2) + ",\"y2\":" + TraceNumber(Y2) + "}");
  }
  void ClosePath() override {
    if (inner_) inner_->ClosePath();
    R.Add(OpRecord("ClosePath"));
  }
  // The line is made before the paint is handed on, so it shows the state as it was at the call,
  // whatever the back end changes while painting. Paint is a bit set: 1 adds the fill state, 2 the
  // stroke state, and 3 gives FillAndStroke with both.
  void Paint(int Paint, const TPDFPaintState& S, TPDFPathState& P) override {
    static const char* const ops[] = {"", "Fill", "Stroke", "FillAndStroke"};
    if (R.Listing())
      R.Add(std::string("{\"op\":\"") + ops[Paint & 3] + "\"" + ((Paint & 1) ? R.FillState() : "") +
            ((Paint & 2) ? R.StrokeState() : "") + "}");
    else
      ++R.CallCount;
    // With nothing wrapped, the base class still gets the call, because the path state in P has to
    // be dealt with even when nothing is drawn.
    if (inner_)
      inner_->Paint(Paint, S, P);
    else
      TPDFDeviceBackEnd::Paint(Paint, S, P);
  }
  void DrawImage(platform::TGraphic* Graphic, double& A, double& B, double& C, double& Dv, double& E,
                 double& F) override {
    // The corners are references the back end may change. As it runs first, the line shows the
    // values it left behind.
    if (inner_) inner_->DrawImage(Graphic, A, B, C, Dv, E, F);
    R.Add("{\"op\":\"DrawImage\",\"corners\":[" + TraceNumber(A) + "," + TraceNumber(B) + "," + TraceNumber(C) + "," +
          TraceNumber(Dv) + "," + TraceNumber(E) + "," + TraceNumber(F) + "]}");
  }
  void SetMatrix(const TPDFMatrix& M) override {
    if (inner_) inner_->SetMatrix(M);
    if (R.Listing())
      R.Add("{\"op\":\"SetMatrix\",\"matrix\":" + MatrixText(M) + "}");
    else
      ++R.CallCount;
  }
  void SetPageMatrix(const TPDFMatrix& M) override {
    if (inner_) inner_->SetPageMatrix(M);
    if (R.Listing())
      R.Add("{\"op\":\"SetPageMatrix\",\"matrix\":" + MatrixText(M) + "}");
    else
      ++R.CallCount;
  }
  // Neither written down nor counted: the rule shows up in the trace with each fill, through
  // FillState.
  void SetFillRule(uint8_t Rule) override {
    if (inner_) inner_->SetFillRule(Rule);
  }
  void SetColorText(const std::string& Text) override {
    if (inner_) inner_->SetColorText(Text);
    R.Add("{\"op\":\"SetColorText\",\"text\":" + JsonText(Text) + "}");
  }
  double PenWidth(double Width) override { return inner_ ? inner_->PenWidth(Width) : Width; }
  bool Clips() override { return inner_ ? inner_->Clips() : true; }
  void SetClip(uint8_t Rule) override {
    if (inner_) inner_->SetClip(Rule);
    R.Add("{\"op\":\"SetClip\",\"rule\":" + std::to_string(Rule) + "}");
  }
  void EndPath(const TPDFPaintState& S, TPDFPathState& P) override {
    if (inner_) inner_->EndPath(S, P);
    R.Add(OpRecord("EndPath"));
  }
  // A new number is taken only when the clip changed since the last save. The first changed clip
  // gets 1, a second save without a change gives 1 again, and a save after the next change gives
  // 2.
  TPDFClipHandle SaveClip(TPDFPathState& P) override {
    // Every snapshot gets its own number so that a trace shows which one a restore names.
    if (P.ClipChanged) {
      P.ClipChanged = false;
      P.CurrentClip = ++R.nextClip_;
    }
    R.Add("{\"op\":\"SaveClip\",\"clip\":" + std::to_string(P.CurrentClip) + "}");
    return P.CurrentClip;
  }
  void RestoreClip(TPDFClipHandle Handle, TPDFPathState& P) override {
    if (inner_)
      inner_->RestoreClip(Handle, P);
    else
      TPDFDeviceBackEnd::RestoreClip(Handle, P);
    R.Add("{\"op\":\"RestoreClip\",\"clip\":" + std::to_string(Handle) + "}");
  }
  void SaveState() override {
    if (inner_) inner_->SaveState();
    R.Add(OpRecord("SaveState"));
  }
  void RestoreState() override {
    if (inner_) inner_->RestoreState();
    R.Add(OpRecord("RestoreState"));
  }
  // Without a back end the answer is false and Rect is left as it was, so a caller may use Rect
  // only on true. Queries like this one are not recorded.
  bool GetPathBounds(TPDFRectF& Rect, const TPDFPaintState& S, const TPDFPathState& P) override {
    return inner_ && inner_->GetPathBounds(Rect, S, P);
  }
  bool GetVisibleClipBounds(TPDFRectF& Rect) override {
    if (inner_ && inner_->GetVisibleClipBounds(Rect)) return true;
    // A compositing recorder without a back end that knows its clip takes the page's height square
    // as what shows, so that tiling cells are asked for.
    if (!R.Compositing || !(R.PageHeight > 0)) return false;
    // A square, so that the area shown does not depend on the width: a height of 842 gives 0, 0,
    // 842, 842.
    Rect = {0, 0, float(R.PageHeight), float(R.PageHeight)};
    return true;
  }
  bool PathOverClip() override { return inner_ ? inner_->PathOverClip() : true; }
  void PaintShading(const TPDFPaintState& S) override {
    if (inner_) inner_->PaintShading(S);
  }

  // From here to DrawSystemGlyph, image and glyph calls are passed on without a line and without
  // raising CallCount, so that count is not a measure of everything drawn.
  void DrawBitmap(platform::TBitmap& Bitmap, double X, double Y, double Width, double Height) override {
    if (inner_) inner_->DrawBitmap(Bitmap, X, Y, Width, Height);
  }
  bool DrawImageStream(platform::TStream& Data, int32_t Frame, double X, double Y, double Width, double Height,
                       bool UseICM) override {
    return inner_ && inner_->DrawImageStream(Data, Frame, X, Y, Width, Height, UseICM);
  }
  void DrawImageData(platform::TStream& Data, double A, double B, double C, double Dv, double E, double F,
                     const TPDFPaintState& S) override {
    if (inner_) inner_->DrawImageData(Data, A, B, C, Dv, E, F, S);
  }
  // False tells the caller that nothing was drawn, which is also the answer when no back end is
  // wrapped.
  bool DrawImageBitmap(const platform::TBitmap& Bitmap, double A, double B, double C, double Dv, double E, double F,
                       const TPDFPaintState& S) override {
    return inner_ && inner_->DrawImageBitmap(Bitmap, A, B, C, Dv, E, F, S);
  }
  void DrawColorKeyedImage(platform::TStream& Data, int32_t SourceWidth, double A, double B, double C, double Dv,
                           double E, double F, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh,
                           const TPDFPaintState& S) override {
    if (inner_) inner_->DrawColorKeyedImage(Data, SourceWidth, A, B, C, Dv, E, F, SourceHeight, KeyLow, KeyHigh, S);
  }
  void DrawPixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format, bool Interpolate,
                  const TPDFPaintState& S) override {
    if (inner_) inner_->DrawPixels(Pixels, RowBytes, Width, Height, Format, Interpolate, S);
  }
  void DrawPalettePixels(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, int32_t Format,
                         bool Interpolate, const void* Palette, const TPDFPaintState& S) override {
    if (inner_) inner_->DrawPalettePixels(Pixels, RowBytes, Width, Height, Format, Interpolate, Palette, S);
  }
  void FillImageMask(const void* Pixels, int32_t RowBytes, int32_t Width, int32_t Height, bool Interpolate,
                     const void* Lookup, const TPDFPaintState& S) override {
    if (inner_) inner_->FillImageMask(Pixels, RowBytes, Width, Height, Interpolate, Lookup, S);
  }
  bool DrawsSystemGlyphs() override { return inner_ && inner_->DrawsSystemGlyphs(); }
  void* MakeSystemFont(const platform::TFont& Font) override { return inner_ ? inner_->MakeSystemFont(Font) : nullptr; }
  void DrawSystemGlyph(void* Font, uint16_t Code, const TPDFMatrix& M, const TPDFPaintState& S) override {
    if (inner_) inner_->DrawSystemGlyph(Font, Code, M, S);
  }

  bool NothingVisible() override { return inner_ && inner_->NothingVisible(); }
  bool ComposesGroups() override { return R.Compositing || (inner_ && inner_->ComposesGroups()); }
  // When compositing, the group stays here and the wrapped back end never hears of it. EndGroup
  // picks its road by the same flag, so Compositing must not change between the two calls, or the
  // back end would see one without the other. The same holds for BeginSoftMask and EndSoftMask.
  TPDFGroupDrawing BeginGroup(const TPDFGroupRequest& Group) override {
    if (!R.Compositing) return inner_ ? inner_->BeginGroup(Group) : TPDFGroupDrawing::Plain;
    R.Add(std::string("{\"op\":\"BeginGroup\",\"page\":") + Flag(Group.Page) + ",\"isolated\":" + Flag(Group.Isolated) +
          ",\"knockout\":" + Flag(Group.Knockout) + ",\"alpha\":" + TraceNumber(Group.FillAlpha) +
          ",\"mode\":" + std::to_string(Group.BlendMode) + "}");
    return TPDFGroupDrawing::Whole;
  }
  void EndGroup(bool Drawn) override {
    if (!R.Compositing) {
      if (inner_) inner_->EndGroup(Drawn);
      return;
    }
    R.Add(std::string("{\"op\":\"EndGroup\",\"drawn\":") + Flag(Drawn) + "}");
  }
  bool ComposesSoftMasks() override { return R.Compositing || (inner_ && inner_->ComposesSoftMasks()); }
  bool BeginSoftMask(const TPDFSoftMaskRequest& Request, TPDFPathState& P) override {
    if (!R.Compositing) return inner_ && inner_->BeginSoftMask(Request, P);
    // A request without a mask is allowed and is written as luminosity false.
    R.Add(std::string("{\"op\":\"BeginSoftMask\",\"luminosity\":") +
          Flag(Request.Mask != nullptr && Request.Mask->Kind == 1) + ",\"box\":" + Flag(Request.HasBox) + "}");
    return true;
  }
  void EndSoftMask(bool Drawn, const TPDFMatrix& Placement, TPDFPathState& P) override {
    if (!R.Compositing) {
      if (inner_) inner_->EndSoftMask(Drawn, Placement, P);
      return;
    }
    R.Add(std::string("{\"op\":\"EndSoftMask\",\"drawn\":") + Flag(Drawn) + "}");
  }
  void ApplySoftMask() override {
    if (!R.Compositing) {
      if (inner_) inner_->ApplySoftMask();
      return;
    }
    R.Add(OpRecord("ApplySoftMask"));
  }
  void ClearSoftMask() override {
    if (!R.Compositing) {
      if (inner_) inner_->ClearSoftMask();
      return;
    }
    R.Add(OpRecord("ClearSoftMask"));
  }
  // Without a back end that draws cells, a compositing recorder takes them itself and draws them nowhere.
  TPDFCellForm PatternCellForm() override {
    // The wrapped back end's own form wins; Images is answered only where it has none.
    const TPDFCellForm form = inner_ ? inner_->PatternCellForm() : TPDFCellForm::None;
    return R.Compositing && form == TPDFCellForm::None ? TPDFCellForm::Images : form;
  }
  bool BeginPatternCell(int32_t Width, int32_t Height, TPDFPathState& P) override {
    // Asks the wrapped back end and not this class's PatternCellForm, which would already answer
    // Images and hide that the cell has to be taken here.
    const bool own = R.Compositing && (inner_ ? inner_->PatternCellForm() : TPDFCellForm::None) == TPDFCellForm::None;
    const bool begun = own || (inner_ && inner_->BeginPatternCell(Width, Height, P));
    if (R.Compositing && begun)
      R.Add("{\"op\":\"BeginPatternCell\",\"width\":" + std::to_string(Width) +
            ",\"height\":" + std::to_string(Height) + "}");
    // Only cells that were begun are pushed, so a begin that returned false must not be followed
    // by EndPatternCell. Cells can nest, and the stack tells each end whether its begin went to
    // the wrapped back end.
    if (own) ownCells_.push_back(true);
    if (begun && !own) ownCells_.push_back(false);
    return begun;
  }
  // Ends the innermost cell. With none open it returns an empty image and writes no line.
  TPDFCellImage EndPatternCell(uint32_t* Pixels, TPDFPathState& P) override {
    if (ownCells_.empty()) return {};
    const bool own = ownCells_.back();
    ownCells_.pop_back();
    // A cell taken here has no picture: its image is empty and Pixels is not touched.
    const TPDFCellImage image = !own && inner_ ? inner_->EndPatternCell(Pixels, P) : TPDFCellImage{};
    if (R.Compositing) R.Add(OpRecord("EndPatternCell"));
    return image;
  }

  void EndOutput(const TPDFDeviceOutput& Output) override {
    if (inner_) inner_->EndOutput(Output);
  }

 private:
  static const char* Flag(bool Value) { return Value ? "true" : "false"; }
  // The same object as the base class's device, kept under its own type to reach the private Add,
  // FillState and StrokeState as a friend.
  TPDFRecordingDevice& R;
  std::unique_ptr<TPDFDeviceBackEnd> inner_;
  std::vector<bool> ownCells_;  // the cells begun, innermost last: true for those taken here
};

// By the time this body runs, virtual calls from the base class reach this class's AdoptBackEnd;
// from a base constructor they would not.
TPDFRecordingDevice::TPDFRecordingDevice() { UseBackEnd(nullptr); }

// A null back end is wrapped as well, so calls are recorded even when nothing draws. The recorder
// keeps a reference to this device and must not outlive it.
std::unique_ptr<TPDFDeviceBackEnd> TPDFRecordingDevice::AdoptBackEnd(std::unique_ptr<TPDFDeviceBackEnd> Made) {
  return std::make_unique<TPDFRecordingBackEnd>(*this, std::move(Made));
}

}  // namespace engine
