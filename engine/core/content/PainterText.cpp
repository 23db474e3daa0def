// The painter's text state, text metrics and text objects.
#include <algorithm>
#include <cmath>

#include "engine/api/fonts/Font.h"
#include "engine/core/content/Painter.h"

namespace engine {

namespace {

// NaN is caught first because std::clamp's comparisons would let it through into the number text.
double TextColorUnit(double V) { return std::isnan(V) ? 0 : std::clamp(V, 0.0, 1.0); }

constexpr double kPi = 3.1415926536;

}  // namespace

// Two blanks in a row count twice, so the result less one is the number of blanks in a non-empty
// text, which is what GetTextWidth multiplies by WordSpacing.
int32_t WordCount(const std::u16string& Text) {
  if (Text.empty()) return 0;
  return 1 + int32_t(std::count_if(Text.begin(), Text.end(), [](char16_t C) { return C == 0x20 || C == 0xA0; }));
}

void TPDFPainter::SetFont(TPDFFont* AFont, double Size) {
  // Written as a negated comparison so that NaN also becomes 1.
  if (!(Size > 0)) Size = 1;
  if (AFont == nullptr) return;
  Font = AFont;
  TextSize = Size;
  // The underline thickness follows the size: 12 points give 0.75.
  DecorationWidth = Size * 6.25 / 100;
  DecorationOffset = 0;
  FontText = "/" + Font->ResourceName + " " + FormatNumber(Size) + "Tf";
  FontPending = true;
  TextColorPending = true;
  // Text and shapes share the one nonstroking colour of the content stream, so a text colour
  // written later would replace the fill colour.
  FillColorPending = true;
}

void TPDFPainter::SetTextColor(double R, double G, double B) {
  // The same three numbers serve twice: "rg" colours the glyphs, "RG" colours the underline, which
  // is a stroked line.
  const std::string Numbers =
      FormatNumber(TextColorUnit(R)) + FormatNumber(TextColorUnit(G)) + FormatNumber(TextColorUnit(B));
  TextColorText = Numbers + "rg";
  DecorationColorText = Numbers + "RG";
  TextColorPending = true;
  FillColorPending = true;
}

void TPDFPainter::RestoreTextColorText(const std::string& Text) {
  TextColorText = Text;
  DecorationColorText = Text;
  TextColorPending = true;
  FillColorPending = true;
}

void TPDFPainter::SetTextRenderMode(int32_t Mode) {
  RenderMode = Mode >= 0 && Mode <= 7 ? Mode : 0;
  RenderModePending = true;
}

void TPDFPainter::SetHorizontalScaling(double Percent) {
  HorizontalScaling = Percent;
  ScalingText = FormatNumber(Percent) + "Tz";
  ScalingPending = true;
}

void TPDFPainter::SetHighlightColor(double R, double G, double B) {
  // No flag is raised here; WriteTextPrelude swaps this text in as the fill colour while it draws
  // the box.
  HighlightColorText =
      FormatNumber(TextColorUnit(R)) + FormatNumber(TextColorUnit(G)) + FormatNumber(TextColorUnit(B)) + "rg";
}

// ==================================================================================== metrics

double TPDFPainter::GetTextWidth(const std::u16string& Text) const {
  if (Font == nullptr) return 0;
  double Sum = 0;
  // Glyph widths are in thousandths of the text size. Three characters of 500 at 12 points give
  // 18; CharSpacing 1 adds 3, one blank with WordSpacing 2 adds 2, and 50 percent scaling turns 23
  // into 11.5.
  for (char16_t C : Text) Sum += Font->GetCharWidth(C) * TextSize / 1000;
  if (CharSpacing != 0) Sum += double(Text.size()) * CharSpacing;
  if (WordSpacing != 0) Sum += (WordCount(Text) - 1) * WordSpacing;
  return Sum * HorizontalScaling / 100;
}

double TPDFPainter::GetAscent() const { return Font != nullptr ? Font->Ascent * TextSize / 1000 : 0; }

double TPDFPainter::GetTextAscent() const { return Font != nullptr ? Font->TextAscent * TextSize / 1000 : 0; }

double TPDFPainter::GetFontBoxValue(int32_t Index) const {
  if (Font == nullptr || Index < 1 || Index > 4) return 0;
  return Font->FontBox[size_t(Index - 1)] * TextSize / 1000;
}

double TPDFPainter::GetFontBoxHeight() const {
  return Font != nullptr ? (Font->FontBox[1] - Font->FontBox[3]) * TextSize / 1000 : 0;
}

// ================================================================================ text objects

void TPDFPainter::BeginText() {
  // Dropping the closing "ET" reopens the previous text object. This happens only when nothing was
  // written since, so any state line from WriteTextPrelude leads to a new "BT".
  if (Content.size() >= 3 && Content.compare(Content.size() - 3, 3, "ET\n") == 0)
    Content.resize(Content.size() - 3);
  else
    WriteLine("BT");
}

void TPDFPainter::WriteTextPrelude(double X, double Y, double W) {
  // The box comes first so that the glyphs paint over it, and before BeginText because a path may
  // not be drawn inside a text object.
  if (Highlight == 1) {
    const std::string Kept = FillColorText;
    FillColorText = HighlightColorText;
    FillColorPending = true;
    // DrawRectangle takes the top edge. With a font box from 900 down to -200 at 10 points, the
    // box runs from Y + 9 to Y - 2, plus TextRise, with half a point to spare on either side.
    DrawRectangle(true, false, X - 0.5, Y + GetFontBoxValue(2) + TextRise, W + 1, GetFontBoxHeight());
    FillColorText = Kept;
    FillColorPending = true;
    // The box left its own colour in force, so the text colour must be written again below.
    TextColorPending = true;
  }
  if (RenderModePending) WriteLine(std::to_string(RenderMode) + " Tr");
  // These modes stroke the glyph outlines, so the stroke state must be current too.
  if (RenderMode == 1 || RenderMode == 2 || RenderMode == 5 || RenderMode == 6) {
    WritePending(StrokeColorPending, StrokeColorText);
    WritePending(LineStylePending, LineStyleText);
    WritePending(DashPending, DashText);
  }
  RenderModePending = false;
  // The text flags are only read from here on; DrawText and DrawTextRun lower them once the text
  // is written.
  if (FontPending) WriteLine(FontText);
  if (TextColorPending) WriteLine(TextColorText);
  if (ScalingPending) WriteLine(ScalingText);
  if (RisePending) WriteLine(RiseText);
  if (SpacingPending) WriteLine(SpacingText);
}

// Borrows the stroke colour, width and dash for one line, then puts them back. DrawLine lowers the
// flags, so they are raised again after it; otherwise later strokes would keep the underline's
// look.
void TPDFPainter::Underline(double X, double Y, double W, double Width) {
  const std::string KeptStroke = StrokeColorText, KeptDash = DashText;
  const double KeptWidth = LineWidth;
  StrokeColorText = DecorationColorText;
  SetLineWidth(Width);
  StrokeColorPending = true;
  if (DecorationDashOn == 0 || DecorationDashOff == 0)
    DashText = "[] 0 d";
  else
    SetDash(DecorationDashOn * LineWidth, DecorationDashOff * LineWidth);
  DashPending = true;
  const double LineY = Y - TextSize * 12.5 / 100 - DecorationOffset;
  DrawLine(X, LineY, X + W, LineY);
  SetLineWidth(KeptWidth);
  DashText = KeptDash;
  DashPending = true;
  StrokeColorText = KeptStroke;
  StrokeColorPending = true;
}

void TPDFPainter::DrawText(const std::u16string& Text, double X, double Y) {
  if (Font == nullptr) return;
  // Measured only when alignment, highlight or underline needs it. The spacing after the last
  // character is taken off, so that centring and right alignment go by the visible text.
  const double W = Highlight != 0 || Decoration != 0 || Alignment == 1 || Alignment == 2
                       ? GetTextWidth(Text) - HorizontalScaling / 100 * CharSpacing
                       : 0;
  if (Alignment == 1) X -= W / 2;
  if (Alignment == 2) X -= W;
  WriteTextPrelude(X, Y, W);
  BeginText();
  WriteLine("1 0 0 1 " + FormatNumber(X) + FormatNumber(Y) + "Tm");
  std::u16string Shown = Text;
  std::replace(Shown.begin(), Shown.end(), char16_t(0xA0), char16_t(0x20));
  std::string Codes;
  Font->EncodeWithCharMap(Shown, Codes);
  WriteStringOperand(Codes, "Tj");
  WriteLine("ET");
  // Unlike W, this includes the character spacing after the last character.
  TextEndX = X + GetTextWidth(Text);
  TextY = Y;
  FontPending = TextColorPending = ScalingPending = RisePending = SpacingPending = false;
  if (Decoration == 1) Underline(X, Y, W, DecorationWidth);
  Changed();
}

void TPDFPainter::DrawTextRun(const std::u16string& Text, double X, double Y, double Angle,
                              const std::vector<double>& Advances) {
  if (Font == nullptr) return;
  double W = 0;
  if (!Advances.empty()) {
    // Advances beyond the text are ignored, and characters beyond the advances add nothing.
    for (size_t i = 0; i < Text.size() && i < Advances.size(); ++i) W += Advances[i];
  } else {
    W = GetTextWidth(Text) - HorizontalScaling / 100 * CharSpacing;
  }
  Font->MarkUsedCharacters(Text);
  const double A = Angle / 10 * kPi / 180;
  const double S = std::sin(A), C = std::cos(A);
  // The shift runs along the baseline: right-aligned at 900 (90 degrees) with W 40, X stays and Y
  // drops by 40.
  if (Alignment == 1) {
    X -= W / 2 * C;
    Y -= W / 2 * S;
  } else if (Alignment == 2) {
    X -= W * C;
    Y -= W * S;
  }
  WriteTextPrelude(X, Y, W);
  BeginText();
  if (Angle != 0) {
    WriteLine("1 0 0 1 " + FormatNumber(X) + FormatNumber(Y) + "cm");
    WriteLine(FormatNumber(C) + FormatNumber(S) + FormatNumber(-S) + FormatNumber(C) + "0 0 cm");
  } else {
    WriteLine("1 0 0 1 " + FormatNumber(X) + FormatNumber(Y) + "Tm");
  }
  const auto Bytes = [this](char16_t Ch) {
    // An embedded font takes two bytes per character, high byte first, so U+0141 becomes 01 41;
    // otherwise only the low byte, 41, is written.
    return Font->Embed ? std::string{char(Ch >> 8), char(Ch & 255)} : std::string(1, char(Ch & 255));
  };
  if (!Advances.empty()) {
    for (size_t i = 0; i < Text.size(); ++i) {
      // Td moves from the start of the previous character, not from its end, so each step is the
      // previous character's advance. Advances 5 and 7 put three characters at 0, 5 and 12; a
      // missing advance counts as 0.
      const double D = i == 0 || i - 1 >= Advances.size() ? 0 : Advances[i - 1];
      WriteLine(FormatNumber(D) + FormatNumber(0) + "Td");
      WriteStringOperand(Bytes(Text[i]), "Tj");
    }
  } else {
    std::string All;
    for (char16_t Ch : Text) All += Bytes(Ch);
    WriteStringOperand(All, "Tj");
  }
  WriteLine("ET");
  TextEndX = X + W;
  TextY = Y;
  FontPending = TextColorPending = ScalingPending = RisePending = SpacingPending = false;
  if (Decoration == 1) Underline(X, Y, W, Font->BaseFontName.find("[Bold") != std::string::npos ? 3.0 : 1.5);
  if (Angle != 0) {
    // Undoes the two matrices in reverse order, rotation first. No q..Q pair is used, so the font
    // and colours written for this run stay in force and their flags can remain lowered.
    WriteLine(FormatNumber(C) + FormatNumber(-S) + FormatNumber(S) + FormatNumber(C) + "0 0 cm");
    WriteLine("1 0 0 1 " + FormatNumber(-X) + FormatNumber(-Y) + "cm");
  }
  Changed();
}

}  // namespace engine
