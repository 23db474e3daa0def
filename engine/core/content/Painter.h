// The painter: writes the content-stream operators of one page (or of one form).
//
// Colour, line style, dash and text state are kept as ready operator texts with a pending flag each;
// a setter only replaces the text and raises the flag, and the text is written just before the next
// drawing operator that needs it. Path segments are buffered and written by the operator that
// paints or clips the path. Every drawing operation ends with Changed, through which the owner (the
// page tree) copies the content back into its page.
//
// Numbers are written with at most Decimals decimals and "." as separator whatever the locale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class TPDFFont;   // font resource for writing; the painter only keeps a reference
class TPDFImage;  // image resource for writing, listed in the page's resources by the caller

// Most decimals the painter writes, whatever Decimals asks for.
constexpr int32_t kPainterMaxDecimals = 9;

// The painter's number text: FormatPDFNumber with Decimals, at most kPainterMaxDecimals.
std::string PainterNumberText(double Value, int32_t Decimals);

class TPDFPainter {
 public:
  using TPDFPainterChangeEvent = std::function<void(TPDFPainter* Sender)>;

  // ---------------------------------------------------------------------------- fields
  std::string Content;              // the content stream being written
  TPDFPainterChangeEvent OnChange;  // called by Changed; empty by default
  // The owner's live font at an address, or nil: a snapshot's font field is only text, and a font
  // is taken from it only when the owner holds a font at that address (compared, not followed).
  // Without it no snapshot restores a font.
  std::function<TPDFFont*(uintptr_t Address)> OnFindFont;
  TPDFFont* Font = nullptr;   // current font, not owned; empty after Reset
  double TextSize = 0;        // current text size in points
  uint8_t Alignment = 0;      // 1 centre, 2 right, other values left
  int32_t MetaTextAlign = 0;  // kept for the metafile player; never read here
  int32_t MetaPolyFillMode = 1;
  int32_t MetaEscapement = 0;
  double Reserved = 0;
  uint8_t Decoration = 0;  // 0 none, 1 underline
  uint8_t Highlight = 0;   // 0 none, 1 a filled box behind text
  double WordSpacing = 0;
  double CharSpacing = 0;
  double HorizontalScaling = 100;  // percent
  double TextRise = 0;
  double TextEndX = 0;
  double TextY = 0;
  void* Owner = nullptr;  // the page tree or the metafile player
  double CurrentX = 0;
  double CurrentY = 0;
  std::string PathBuffer;  // buffered path operator lines, each ending in a line feed
  bool PathOpen = false;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double LineWidth = 1.0;  // always a magnitude
  double MiterLimit = 10.0;
  std::string FontText;
  std::string TextColorText;
  std::string FillColorText;
  std::string StrokeColorText;
  std::string LineStyleText;
  std::string DashText;
  std::string ScalingText;
  std::string RiseText;
  std::string SpacingText;
  std::string HighlightColorText;
  std::string DecorationColorText;
  std::string DashOverrideText;  // when not empty, replaces the dash SetDash makes
  double DecorationDashOn = 0;
  double DecorationDashOff = 0;
  double DecorationWidth = 0;
  double DecorationOffset = 0;
  int32_t RenderMode = 0;  // text rendering mode 0..7
  bool RenderModePending = false;
  bool FontPending = false;
  bool TextColorPending = false;
  bool FillColorPending = false;
  bool StrokeColorPending = false;
  bool LineStylePending = false;
  bool DashPending = false;
  bool ScalingPending = false;
  bool RisePending = false;
  bool SpacingPending = false;
  int32_t Decimals = 4;  // decimal places of written numbers

  // ---------------------------------------------------------------------------- lifetime
  explicit TPDFPainter(void* AOwner = nullptr);  // Create: line width 1, miter limit 10, then Reset
  virtual ~TPDFPainter();
  TPDFPainter(const TPDFPainter&) = delete;
  TPDFPainter& operator=(const TPDFPainter&) = delete;

  void Reset();             // default state texts, no font, empty content, all flags raised, Changed
  void InitState();         // the start texts and values of the text and colour state
  void MarkStatePending();  // raises every pending flag
  void Changed();           // calls OnChange with this painter when it is set

  // The whole content; a line feed is added to the answer when it does not end with one.
  void GetContent(std::string& AContent) const;
  std::string GetContent() const;
  // Replaces the content; a blank is appended when the text does not end with one (a line feed
  // when its last line holds a "%", which could begin a comment).
  void SetContent(const std::string& AContent);

  // ---------------------------------------------------------------------------- writing primitives
  void WriteText(const std::string& Text, uint8_t Terminator);
  std::string FormatNumber(double Value) const;  // number text followed by one blank
  void WriteNumber(double Value);
  static void EscapeString(const std::string& Text, std::string& Escaped);
  void WriteStringOperand(const std::string& Text, const std::string& Suffix);

  // ---------------------------------------------------------------------------- state setters
  void SetFillColor(double R, double G, double B);
  void SetStrokeColor(double R, double G, double B);
  void SetFillColorText(const std::string& Text);
  void SetStrokeColorText(const std::string& Text);
  void SetFillPattern(const std::string& Name);
  void SetStrokePattern(const std::string& Name);
  void SetLineWidth(double Width);
  void SetLineCap(int32_t Cap);
  void SetLineJoin(int32_t Join);
  void SetMiterLimit(double Limit);
  double GetLineWidth() const { return LineWidth; }
  void SetDash(double On, double Off);
  bool SetDashArray(const std::string& Text);

  // ---------------------------------------------------------------------------- graphics state
  void SaveGraphicsState();
  void RestoreGraphicsState();
  void SetGraphicsState(const std::string& Name);
  void Scale(double Factor);

  // ---------------------------------------------------------------------------- paths
  void MoveTo(double X, double Y);
  void StartSubpath(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void ClosePath();
  void EndPath();
  void PaintPath(bool Fill, bool Stroke);
  void PaintPathEvenOdd(bool Fill, bool Stroke);
  void Clip();
  void ClipEvenOdd();

  // ---------------------------------------------------------------------------- state snapshot
  void SaveStateToText(std::string& Text) const;
  void RestoreStateFromText(const std::string& Text);

  // ---------------------------------------------------------------------------- text state
  // Size 0 or less becomes 1; an empty Font changes nothing.
  void SetFont(TPDFFont* AFont, double Size);
  void SetTextColor(double R, double G, double B);
  void RestoreTextColorText(const std::string& Text);
  void SetTextRenderMode(int32_t Mode);  // 0..7; any other value is 0
  void SetHorizontalScaling(double Percent);
  void SetHighlightColor(double R, double G, double B);

  // Text metrics in points; 0 without a font (PainterText.cpp).
  double GetTextWidth(const std::u16string& Text) const;
  double GetAscent() const;
  double GetTextAscent() const;
  double GetFontBoxValue(int32_t Index) const;  // 1 left, 2 top, 3 right, 4 bottom
  double GetFontBoxHeight() const;

  // Text objects: a new one continues the previous when that ends the content. Nothing is written
  // without a font.
  void BeginText();
  void DrawText(const std::u16string& Text, double X, double Y);
  // Angle in tenths of a degree; Advances, when not empty, places each character.
  void DrawTextRun(const std::u16string& Text, double X, double Y, double Angle, const std::vector<double>& Advances);

  // ---------------------------------------------------------------------------- images
  // Image drawn into the box whose top-left corner is (Left, Top), in a q..Q pair (PainterImages.cpp).
  void DrawImage(TPDFImage* Image, double Left, double Top, double Width, double Height);
  // The same box sheared by SkewB and SkewC first.
  void DrawImageSkewed(TPDFImage* Image, double Left, double Top, double Width, double Height, double SkewB,
                       double SkewC);
  // Image drawn into the parallelogram of its top-left (X0, Y0), top-right (X1, Y1) and bottom-left
  // (X2, Y2) corners; a parallelogram of no area draws nothing.
  void DrawImageParallelogram(TPDFImage* Image, double X0, double Y0, double X1, double Y1, double X2, double Y2);

  // ---------------------------------------------------------------------------- shapes
  void DrawLine(double X1, double Y1, double X2, double Y2);
  void DrawRectangle(bool Fill, bool Stroke, double Left, double Top, double Width, double Height);
  void DrawRoundedRectangleXY(bool Fill, bool Stroke, double Left, double Top, double Width, double Height,
                              double RadiusX, double RadiusY);
  void DrawEllipse(bool Fill, bool Stroke, double CenterX, double CenterY, double Width, double Height);
  void DrawArc(double CenterX, double CenterY, double Radius, double StartAngle, double EndAngle, bool Pie, bool Fill,
               bool Stroke, bool Close);
  void DrawEllipticalArc(double CenterX, double CenterY, double Width, double Height, double StartAngle,
                         double EndAngle, bool Pie, bool Fill, bool Stroke, bool Close);

 private:
  void RebuildLineStyle();
  // Before a text object: the highlight box, the render mode and the pending text state.
  void WriteTextPrelude(double X, double Y, double W);
  void Underline(double X, double Y, double W, double Width);
  void WriteLine(const std::string& Text) { WriteText(Text, 10); }
  void WritePending(bool& Flag, const std::string& Text);  // writes Text as a line when Flag is raised
  void WritePendingPathState();  // pending stroke colour, fill colour, line style and dash, in that order
  void WritePoint(double X, double Y, const char* Operator);
  void WriteCurve(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void WritePathBuffer();
  void PaintPathWith(const char* Operator);
  void ClipWith(const char* Operator);
  void PaintArc(double CX, double CY, double R, double YScale, double Start, double Sweep, bool Pie, bool Fill,
                bool Stroke, bool Close);
  void BufferArcCurves(double CX, double CY, double R, double YScale, double Start, double Sweep);
};

// 0 for an empty text, else 1 plus its blanks and no-break spaces.
int32_t WordCount(const std::u16string& Text);

// The painting operator for Fill and Stroke: "f", "S", "B" or "n" (even-odd: "f*", "S", "B*", "n").
const char* PaintOperator(bool Fill, bool Stroke, bool EvenOdd = false);

}  // namespace engine
