// The painter's state, content buffer, number format, paths, painting, clipping and state snapshot.
#include "engine/core/content/Painter.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/text/NumberText.h"

namespace engine {

namespace {

// Colour components are clamped to 0..1; a component that is not a number counts as 0.
double ClampUnit(double V) {
  // The negated test also sends NaN to 0, since every comparison with NaN is false; "V <= 0" would
  // let it through into the content.
  if (!(V > 0)) return 0;
  return V > 1 ? 1 : V;
}

// Longest dash array text taken from a caller (the metafile player passes pen styles of a file).
constexpr size_t kMaxDashArrayText = 4096;

}  // namespace

// ================================================================================== numbers

std::string PainterNumberText(double Value, int32_t Decimals) {
  // Only the upper end is limited here; a smaller count of decimals goes to the formatter as
  // given.
  return pdfbase::FormatPDFNumber(Value, Decimals > kPainterMaxDecimals ? kPainterMaxDecimals : Decimals);
}

// EvenOdd matters only when filling, since a stroke has no inside. With neither fill nor stroke
// the result is "n", which still ends the path, as PDF requires before other operators may follow.
const char* PaintOperator(bool Fill, bool Stroke, bool EvenOdd) {
  if (Fill && Stroke) return EvenOdd ? "B*" : "B";
  if (Fill) return EvenOdd ? "f*" : "f";
  if (Stroke) return "S";
  return "n";
}

// ================================================================================== lifetime

TPDFPainter::TPDFPainter(void* AOwner) : Owner(AOwner) {
  LineWidth = 1.0;
  MiterLimit = 10.0;
  LineCap = 0;
  LineJoin = 0;
  PathOpen = false;
  Reset();
}

TPDFPainter::~TPDFPainter() = default;

// Content starts empty again, so no operator written earlier is in force and all state must be
// marked pending. The change event comes last, when the listener can already see the finished
// state.
void TPDFPainter::Reset() {
  InitState();
  Font = nullptr;
  TextSize = 0;
  Content.clear();
  MarkStatePending();
  Changed();
}

// The text fields hold complete operators that are written later, and some have a numeric twin.
// The pairs must agree: "100 Tz" goes with HorizontalScaling 100, "0 Ts" with TextRise 0.
void TPDFPainter::InitState() {
  TextColorText = "0 0 0 rg";
  FillColorText = "1 1 1 rg";
  StrokeColorText = "0 0 0 RG";
  LineStyleText = "1 w";
  DashText = "[] 0 d";
  ScalingText = "100 Tz";
  RiseText = "0 Ts";
  SpacingText = "0 Tw 0 Tc";
  HighlightColorText = "0.5 0.5 0.5 rg";
  DecorationColorText = "0 0 0 RG";
  HorizontalScaling = 100;
  TextRise = 0;
  WordSpacing = 0;
  CharSpacing = 0;
  DecorationDashOn = 0;
  DecorationDashOff = 0;
  Reserved = 0;
  RenderMode = 0;
  Alignment = 0;
  Decoration = 0;
  Highlight = 0;
  MetaTextAlign = 0;
  MetaPolyFillMode = 1;
  MetaEscapement = 0;
}

// Needed whenever the state in force in the content may differ from the fields here. Marking too
// much costs a few repeated operators; marking too little paints with stale values.
void TPDFPainter::MarkStatePending() {
  RenderModePending = true;
  FontPending = true;
  TextColorPending = true;
  FillColorPending = true;
  StrokeColorPending = true;
  LineStylePending = true;
  DashPending = true;
  ScalingPending = true;
  RisePending = true;
  SpacingPending = true;
}

void TPDFPainter::Changed() {
  if (OnChange) OnChange(this);
}

void TPDFPainter::GetContent(std::string& AContent) const {
  AContent = Content;
  // The line feed is added to the caller's copy only, so reading the content does not change it.
  // Empty content comes back as a single line feed.
  if (AContent.empty() || AContent.back() != '\n') AContent.push_back('\n');
}

std::string TPDFPainter::GetContent() const {
  std::string s;
  GetContent(s);
  return s;
}

void TPDFPainter::SetContent(const std::string& AContent) {
  Content = AContent;
  if (Content.empty() || Content.back() == ' ') return;
  // A last line that may end in a comment would swallow the operators written after a blank, so
  // such content is ended with a line feed instead.
  const size_t lineStart = Content.find_last_of("\r\n");
  // Looks only at the last line: "q % note" is ended with a line feed, "0 g" with a blank. A "%"
  // inside a string, as in "(50%) Tj", counts as a comment too, which is harmless because a line
  // feed separates tokens just as well.
  const bool comment = Content.find('%', lineStart == std::string::npos ? 0 : lineStart + 1) != std::string::npos;
  Content.push_back(comment ? '\n' : ' ');
}

// ================================================================================== writing

void TPDFPainter::WriteText(const std::string& Text, uint8_t Terminator) {
  Content += Text;
  if (Terminator != 0) Content.push_back(static_cast<char>(Terminator));
}

// The trailing blank is part of the result, so callers can join numbers and an operator without
// separators, as in "1 2 m".
std::string TPDFPainter::FormatNumber(double Value) const { return PainterNumberText(Value, Decimals) + " "; }

void TPDFPainter::WriteNumber(double Value) { WriteText(FormatNumber(Value), 0); }

// Escaped must be a different string from Text, because it is cleared before Text is read.
// Parentheses and backslashes would otherwise end or alter the literal, and a raw carriage return
// would be read back as a line feed.
void TPDFPainter::EscapeString(const std::string& Text, std::string& Escaped) {
  Escaped.clear();
  Escaped.reserve(Text.size() + Text.size() / 8 + 2);
  for (const char c : Text) {
    switch (c) {
      case '\r':
        Escaped += "\\r";
        break;
      case '\b':
        Escaped += "\\b";
        break;
      case '\t':
        Escaped += "\\t";
        break;
      case '\n':
        Escaped += "\\n";
        break;
      case '\f':
        Escaped += "\\f";
        break;
      case '(':
        Escaped += "\\(";
        break;
      case ')':
        Escaped += "\\)";
        break;
      case '\\':
        Escaped += "\\\\";
        break;
      default:
        Escaped.push_back(c);
        break;
    }
  }
}

// Suffix follows the closing parenthesis directly: Text "a(b" with Suffix " Tj" gives "(a\(b) Tj"
// and a line feed.
void TPDFPainter::WriteStringOperand(const std::string& Text, const std::string& Suffix) {
  std::string escaped;
  EscapeString(Text, escaped);
  Content.push_back('(');
  Content += escaped;
  Content.push_back(')');
  Content += Suffix;
  Content.push_back('\n');
}

// Writes the operator once and lowers the flag, so painting several shapes in the same style does
// not repeat it. The flag stays down until a setter or MarkStatePending raises it.
void TPDFPainter::WritePending(bool& Flag, const std::string& Text) {
  if (!Flag) return;
  WriteLine(Text);
  Flag = false;
}

void TPDFPainter::WritePendingPathState() {
  WritePending(StrokeColorPending, StrokeColorText);
  WritePending(FillColorPending, FillColorText);
  WritePending(LineStylePending, LineStyleText);
  WritePending(DashPending, DashText);
}

void TPDFPainter::WritePoint(double X, double Y, const char* Operator) {
  WriteLine(FormatNumber(X) + FormatNumber(Y) + Operator);
}

void TPDFPainter::WriteCurve(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  WriteLine(FormatNumber(X1) + FormatNumber(Y1) + FormatNumber(X2) + FormatNumber(Y2) + FormatNumber(X3) +
            FormatNumber(Y3) + "c");
}

// ================================================================================== state setters

void TPDFPainter::SetFillColor(double R, double G, double B) {
  FillColorText = FormatNumber(ClampUnit(R)) + FormatNumber(ClampUnit(G)) + FormatNumber(ClampUnit(B)) + "rg";
  FillColorPending = true;
  // PDF has one nonstroking colour for both fills and text, so writing the new fill colour will
  // displace the text colour, which must then be written again.
  TextColorPending = true;
}

void TPDFPainter::SetStrokeColor(double R, double G, double B) {
  StrokeColorText = FormatNumber(ClampUnit(R)) + FormatNumber(ClampUnit(G)) + FormatNumber(ClampUnit(B)) + "RG";
  StrokeColorPending = true;
}

// Text is kept as given, without clamping, and later becomes a line of the content, so it must be
// a complete colour operator with its operands.
void TPDFPainter::SetFillColorText(const std::string& Text) {
  FillColorText = Text;
  FillColorPending = true;
  TextColorPending = true;
}

void TPDFPainter::SetStrokeColorText(const std::string& Text) {
  StrokeColorText = Text;
  StrokeColorPending = true;
}

// Name is the pattern's resource name without the slash: "P1" gives "/Pattern cs /P1 scn".
void TPDFPainter::SetFillPattern(const std::string& Name) {
  FillColorText = "/Pattern cs /" + Name + " scn";
  FillColorPending = true;
}

void TPDFPainter::SetStrokePattern(const std::string& Name) {
  StrokeColorText = "/Pattern CS /" + Name + " SCN";
  StrokeColorPending = true;
}

// All four line settings share one text and one flag, so changing one writes them all. A miter
// limit of 10 and a width of 2 with cap and join 0 give "10 M 2 w 0 J 0 j".
void TPDFPainter::RebuildLineStyle() {
  LineStyleText = FormatNumber(MiterLimit) + "M " + FormatNumber(LineWidth) + "w " + IntToText(LineCap) + " J " +
                  IntToText(LineJoin) + " j";
  LineStylePending = true;
}

void TPDFPainter::SetLineWidth(double Width) {
  LineWidth = std::fabs(Width);
  RebuildLineStyle();
}

void TPDFPainter::SetLineCap(int32_t Cap) {
  LineCap = Cap;
  RebuildLineStyle();
}

void TPDFPainter::SetLineJoin(int32_t Join) {
  LineJoin = Join;
  RebuildLineStyle();
}

void TPDFPainter::SetMiterLimit(double Limit) {
  MiterLimit = Limit;
  RebuildLineStyle();
}

void TPDFPainter::SetDash(double On, double Off) {
  // A length under 0.1, or NaN, gives a solid line; 3 and 2 give "[ 3 2 ] 0 d".
  if (On >= 0.1 && Off >= 0.1)
    DashText = "[ " + FormatNumber(On) + FormatNumber(Off) + "] 0 d";
  else
    DashText = "[] 0 d";
  // A set override wins over both outcomes above, the solid line included.
  if (!DashOverrideText.empty()) DashText = DashOverrideText;
  DashPending = true;
}

// A refused text returns False and leaves the dash in use untouched, because DashText is assigned
// only after every check has passed. DashOverrideText plays no part here, unlike in SetDash.
bool TPDFPainter::SetDashArray(const std::string& Text) {
  if (Text.empty()) {
    DashText = "[] 0 d";
    DashPending = true;
    return true;
  }
  // The text goes into the content as given, so it may hold nothing but numbers and blanks: a text
  // that parses as an array followed by further operators must not reach the page.
  if (Text.size() > kMaxDashArrayText) return false;
  int32_t tokens = 0;
  bool inToken = false;
  for (const char c : Text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    const bool numberChar = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
    if (!blank && !numberChar) return false;
    // Counts runs of number characters, so "3 2" has two tokens. The parser must later find the
    // same number of elements; a run such as "1-2", one token here, is refused if the parser
    // splits it.
    if (!blank && !inToken) ++tokens;
    inToken = !blank;
  }
  // Checked before parsing, so an overlong array costs no parser work.
  if (tokens > EngineLimits().MaxDashElements) return false;
  TPDFStructure arena;
  TPDFObject* obj = arena.ParseObject("[ " + Text + " ]");
  if (obj == nullptr || !obj->IsArray()) return false;
  TPDFArray* arr = obj->AsArray();
  if (!arr->IsAllNumeric() || arr->GetCount() != tokens) return false;
  // A negative length, or lengths that are all zero, make an invalid dash that viewers reject.
  bool anyLength = tokens == 0;
  // With no elements anyLength starts out true, since an empty array is the valid solid line. Of
  // the others "0 3" passes and "0 0" is refused.
  for (int32_t i = 0; i < arr->GetCount(); ++i) {
    const double v = arr->GetItem(i)->AsNumeric()->Value;
    if (!(v >= 0) || !std::isfinite(v)) return false;
    if (v > 0) anyLength = true;
  }
  if (!anyLength) return false;
  DashText = "[ " + Text + "] 0 d";
  DashPending = true;
  return true;
}

// ================================================================================== graphics state

void TPDFPainter::SaveGraphicsState() {
  // No state is marked pending: q copies the current state, so operators already written stay in
  // force.
  WriteLine("q");
  Changed();
}

void TPDFPainter::RestoreGraphicsState() {
  WriteLine("Q");
  // Q brings back the values in force at the matching q, while the fields here keep the newest
  // ones. If red was set after the q, FillColorText still says red but the page does not, so
  // everything is written again before its next use.
  MarkStatePending();
  Changed();
}

void TPDFPainter::SetGraphicsState(const std::string& Name) { WriteLine("/" + Name + " gs"); }

void TPDFPainter::Scale(double Factor) {
  // The matrix is combined with the one in force, so Scale(2) called twice enlarges four times
  // until a Q undoes it.
  WriteLine(FormatNumber(Factor) + "0 0 " + FormatNumber(Factor) + "0 0 cm");
  Changed();
}

// ================================================================================== paths

void TPDFPainter::MoveTo(double X, double Y) {
  // Discards any path that was built but not painted. Shapes of several subpaths, such as a ring,
  // must begin their further parts with StartSubpath, which keeps the buffer.
  PathBuffer.clear();
  StartSubpath(X, Y);
}

void TPDFPainter::StartSubpath(double X, double Y) {
  PathOpen = true;
  PathBuffer += FormatNumber(X) + FormatNumber(Y) + "m\n";
  CurrentX = X;
  CurrentY = Y;
}

void TPDFPainter::LineTo(double X, double Y) {
  PathBuffer += FormatNumber(X) + FormatNumber(Y) + "l\n";
  CurrentX = X;
  CurrentY = Y;
}

void TPDFPainter::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  PathBuffer += FormatNumber(X1) + FormatNumber(Y1) + FormatNumber(X2) + FormatNumber(Y2) + FormatNumber(X3) +
                FormatNumber(Y3) + "c\n";
  // The current point is the curve's end point, not a control point.
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFPainter::ClosePath() {
  // Closing leaves PathOpen set, so the path can still be painted or get another subpath.
  if (PathOpen) PathBuffer += "h\n";
}

void TPDFPainter::EndPath() {
  if (PathOpen) PathBuffer += "n\n";
}

void TPDFPainter::WritePathBuffer() {
  Content += PathBuffer;
  PathBuffer.clear();
}

// The path is held in PathBuffer until now because PDF allows no colour or line operators between
// building a path and painting it. The pending state must therefore go out first, then the path,
// then the operator. Clearing PathOpen makes a second paint call write no operator without a path.
void TPDFPainter::PaintPathWith(const char* Operator) {
  if (PathOpen) {
    WritePendingPathState();
    WritePathBuffer();
    WriteLine(Operator);
    Changed();
    PathOpen = false;
  }
  // The fill colour may just have replaced the text colour, so the next text must set its own
  // again. This happens even when no path was open.
  TextColorPending = true;
}

void TPDFPainter::PaintPath(bool Fill, bool Stroke) { PaintPathWith(PaintOperator(Fill, Stroke, false)); }

void TPDFPainter::PaintPathEvenOdd(bool Fill, bool Stroke) { PaintPathWith(PaintOperator(Fill, Stroke, true)); }

// Pending colours and line styles are not written, as clipping paints nothing; they wait for the
// next paint. W only marks the path as a clip, and the "n" after it ends the path and puts the
// clip into effect.
void TPDFPainter::ClipWith(const char* Operator) {
  if (!PathOpen) return;
  WritePathBuffer();
  WriteLine(Operator);
  Changed();
  PathOpen = false;
}

void TPDFPainter::Clip() { ClipWith("W n"); }

void TPDFPainter::ClipEvenOdd() { ClipWith("W* n"); }

// ================================================================================== state snapshot

void TPDFPainter::SaveStateToText(std::string& Text) const {
  // The fields carry no names, so their order is the format: RestoreStateFromText must read them
  // in exactly this order, and a new field has to be added to both. Numbers are rounded to the
  // painter's Decimals.
  const auto num = [this](double v) { return PainterNumberText(v, Decimals); };
  Text.clear();
  const auto add = [&Text](const std::string& field) {
    Text += field;
    Text.push_back('\t');
  };
  // The font is stored as its address in 16 hex digits, which means something only while that font
  // is alive in this process.
  add(IntToHexText(static_cast<int64_t>(reinterpret_cast<uintptr_t>(Font)), 16));
  add(num(TextSize));
  add(TextColorText);
  add(FillColorText);
  add(StrokeColorText);
  add(LineStyleText);
  add(DashText);
  add(num(HorizontalScaling));
  add(ScalingText);
  add(num(CharSpacing));
  add(num(WordSpacing));
  add(SpacingText);
  add(HighlightColorText);
  add(DecorationColorText);
  add(DashOverrideText);
  add(num(DecorationDashOn));
  add(num(DecorationDashOff));
  add(IntToText(RenderMode));
  add(IntToText(Alignment));
  add(num(Reserved));
  add(IntToText(Decoration));
  add(IntToText(Highlight));
  add(num(TextRise));
  add(num(DecorationWidth));
  add(num(DecorationOffset));
  add(IntToText(MetaTextAlign));
  add(IntToText(MetaEscapement));
  add(IntToText(MetaPolyFillMode));
}

namespace {

// Reads tab-ended fields one after another; a missing field reads as empty.
class TFieldReader {
 public:
  // Only a reference is kept, so Text must outlive the reader.
  explicit TFieldReader(const std::string& Text) : text_(Text) {}
  std::string Next() {
    // Reading the last field can leave pos_ one past the end of the text, where substr would
    // throw; this test catches that. "a", two tabs and "b" read as "a", an empty field, "b", and
    // then empty fields.
    if (pos_ >= text_.size()) return std::string();
    size_t end = text_.find('\t', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string field = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return field;
  }
  double NextNumber() { return StrToDecimal(Next()); }
  // Integers are written in decimal; they are read as numbers and rounded, within the Integer range.
  int32_t NextInteger() {
    const double v = std::nearbyint(NextNumber());
    // The range is tested before the cast because converting a double outside it is undefined in
    // C++. NaN and values below the range give 0, the exact minimum is kept, and values above the
    // range become INT32_MAX.
    if (!(v > -2147483648.0)) return v == -2147483648.0 ? INT32_MIN : 0;
    return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

void TPDFPainter::RestoreStateFromText(const std::string& Text) {
  TFieldReader r(Text);
  const std::string fontField = r.Next();
  TPDFFont* font = nullptr;
  // The text may come from anywhere: it names a font only when the owner holds one at that address.
  if (OnFindFont && !fontField.empty() && fontField.size() <= 16 &&
      fontField.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos) {
    // The limit of 16 digits keeps the value within 64 bits. The address is only handed to
    // OnFindFont for lookup and is not dereferenced here; 0 stands for no font.
    const uintptr_t address = static_cast<uintptr_t>(std::strtoull(fontField.c_str(), nullptr, 16));
    if (address != 0) font = OnFindFont(address);
  }
  const double size = r.NextNumber();
  Font = font;
  TextSize = size;
  SetFont(font, size);
  TextColorText = r.Next();
  FillColorText = r.Next();
  StrokeColorText = r.Next();
  LineStyleText = r.Next();
  DashText = r.Next();
  HorizontalScaling = r.NextNumber();
  ScalingText = r.Next();
  CharSpacing = r.NextNumber();
  WordSpacing = r.NextNumber();
  SpacingText = r.Next();
  HighlightColorText = r.Next();
  DecorationColorText = r.Next();
  DashOverrideText = r.Next();
  DecorationDashOn = r.NextNumber();
  DecorationDashOff = r.NextNumber();
  RenderMode = r.NextInteger();
  // Narrowing keeps the low eight bits, so a stored 256 would come back as 0.
  Alignment = static_cast<uint8_t>(r.NextInteger());
  Reserved = r.NextNumber();
  Decoration = static_cast<uint8_t>(r.NextInteger());
  Highlight = static_cast<uint8_t>(r.NextInteger());
  TextRise = r.NextNumber();
  DecorationWidth = r.NextNumber();
  DecorationOffset = r.NextNumber();
  MetaTextAlign = r.NextInteger();
  MetaEscapement = r.NextInteger();
  MetaPolyFillMode = r.NextInteger();
  // Content is not changed by a restore, and the operators already in it may set other values, so
  // all the restored state has to be written before its next use.
  MarkStatePending();
}

}  // namespace engine
