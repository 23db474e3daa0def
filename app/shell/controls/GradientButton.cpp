/*
 * Paints a push or check button by hand and supplies the colour, wrapping and picture helpers for
 * it. Most setters store a value and ask for a repaint, and the drawing itself happens in
 * paintEvent. From there PaintOffice or PaintClassic fills the background and PaintTexts places
 * picture and captions, whose lines pass from TVLRToken through CalcText and WrapLines to
 * TVLRBCTools::DrawText. The flags desactivated_, checked_ and pressed_ choose the colours. Text
 * is measured with the canvas's current font, so Canvas.Font must be set before each text call.
 */
#include "app/shell/controls/GradientButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/shell/texts/TextConversions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FileNames.h"

namespace app {

namespace ui = platform::ui;

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double V) { return int32_t(std::nearbyint(V)); }

// Re-raises a failure with the routine's name before its message.
template <typename F>
auto Guarded(const char* Name, F&& Body) -> decltype(Body()) {
  // Only exceptions derived from std::exception are renamed; others pass through unchanged. The
  // original type is lost, so a caller can catch the result only as platform::Exception or one of
  // its bases.
  try {
    return Body();
  } catch (const std::exception& E) {
    throw platform::Exception(std::string(Name) + ".." + E.what());
  }
}

}  // namespace

// A positive delta lifts only a channel that is 0; any other channel can just be darkened or kept.
// For example 225 with -10 gives 225 x 90 / 100 = 202.5, rounded to 202. Deltas must stay within
// -100 to 255, since a result outside a byte would wrap in the uint8_t casts.
TColor ChangeColor(TColor Color, int32_t DR, int32_t DG, int32_t DB) {
  const TColor C = ui::ColorToRGB(Color);
  auto Ch = [](int32_t V, int32_t D) {
    if (V == 0) return std::max(0, D);
    return RoundEven(V * std::min(100, 100 + D) / 100.0);
  };
  return ui::FromRGB(uint8_t(Ch(ui::GetRValue(C), DR)), uint8_t(Ch(ui::GetGValue(C), DG)),
                     uint8_t(Ch(ui::GetBValue(C), DB)));
}

void DrawGradient(TCanvas& Canvas, TColor FromColor, TColor ToColor, TColor BorderColor, int32_t Steps,
                  const TRect& Rect, bool Horizontal) {
  // Zero would divide by zero below; one step fills the whole rectangle with FromColor.
  if (Steps == 0) Steps = 1;
  const TColor F = ui::ColorToRGB(FromColor), T = ui::ColorToRGB(ToColor);
  // The increments are signed fractions per band. From 0 to 255 in 32 steps the increment is
  // 7.96875, so band 31, the last, gets 247.
  const double DR = (int(ui::GetRValue(T)) - int(ui::GetRValue(F))) / double(Steps);
  const double DG = (int(ui::GetGValue(T)) - int(ui::GetGValue(F))) / double(Steps);
  const double DB = (int(ui::GetBValue(T)) - int(ui::GetBValue(F))) / double(Steps);
  const double Band = (Horizontal ? Rect.Width() : Rect.Height()) / double(Steps);
  Canvas.Brush.Style = ui::TBrushStyle::bsSolid;
  const ui::TPen SavedPen = Canvas.Pen;
  Canvas.Pen.Width = 1;
  Canvas.Pen.Style = ui::TPenStyle::psSolid;
  for (int32_t i = 0; i < Steps; ++i) {
    const TColor C =
        ui::FromRGB(uint8_t(ui::GetRValue(F) + RoundEven(i * DR)), uint8_t(ui::GetGValue(F) + RoundEven(i * DG)),
                    uint8_t(ui::GetBValue(F) + RoundEven(i * DB)));
    Canvas.Pen.Color = Canvas.Brush.Color = C;
    // Each position is rounded from the exact product, so rounding errors don't add up. At height
    // 30 and 32 steps a band is 0.9375 high: the last starts at 29, is 2 high and ends at 31, one
    // pixel past the rectangle.
    const int32_t Pos = RoundEven(i * Band), Size = RoundEven(Band) + 1;
    if (Horizontal)
      Canvas.Rectangle(Rect.Left + Pos, Rect.Top, Rect.Left + Pos + Size, Rect.Bottom);
    else
      Canvas.Rectangle(Rect.Left, Rect.Top + Pos, Rect.Right, Rect.Top + Pos + Size);
  }
  // The caller's pen comes back before the outline, which therefore takes its width and style. The
  // brush is not restored, so code that draws text or outlines afterwards sets its own brush
  // style.
  Canvas.Pen = SavedPen;
  if (BorderColor != ui::clNone) {
    Canvas.Pen.Color = BorderColor;
    Canvas.Brush.Style = ui::TBrushStyle::bsClear;
    Canvas.Rectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
  }
}

// The pressed colours are derived from the hot ones, and the checked colours copy the pressed
// ones, so the order matters. This happens once: changing ColorHot later doesn't carry over to
// ColorDown or ColorChecked.
TVLRBCButtonAppearance::TVLRBCButtonAppearance() {
  ColorDown = ChangeColor(ColorHot, -10, -10, 0);
  ColorDownTo = ChangeColor(ColorHotTo, -10, -10, 0);
  ColorMirrorDown = ChangeColor(ColorMirrorHot, -10, -10, 0);
  ColorMirrorDownTo = ChangeColor(ColorMirrorHotTo, -10, -10, 0);
  ColorChecked = ColorDown;
  ColorCheckedTo = ColorDownTo;
  ColorMirrorChecked = ColorMirrorDown;
  ColorMirrorCheckedTo = ColorMirrorDownTo;
  // White at -5 becomes 242 in each channel (255 x 0.95 = 242.25).
  ColorDisabled = ChangeColor(ui::clWhite, -5, -5, -5);
  ColorDisabledTo = ChangeColor(ui::clWhite, -5, -5, -5);
  ColorMirrorDisabled = ChangeColor(0xC0C0C0, -5, -5, -5);
  ColorMirrorDisabledTo = ChangeColor(ui::clWhite, -5, -5, -5);
}

TVLRBCGraphicStyle::TVLRBCGraphicStyle() {
  TitleFont.Name = DescriptionFont.Name = "Arial";
  TitleFont.Style = ui::fsBold;
  TitleFont.Color = ui::clBlack;
  DescriptionFont.Color = 0x808080;
}

TVLRToken::TVLRToken() = default;

// Restarts the walk at the first character. Position counts from 1, hence the -1 at each access to
// Text, and Length must match Text, as it is the only bound the walk checks.
void TVLRToken::SetText(const std::string& Value) {
  Text = Value;
  Length = int32_t(Value.size());
  Position = 1;
}

void TVLRToken::SetSeparator(char Value) { Separator = Value; }

// Runs of separators count as one, so an empty token can only mean the end of the text. With a
// space as separator, "a  b" yields "a", then "b", then an empty token.
void TVLRToken::NextToken(std::string& Token) {
  Token.clear();
  while (Position <= Length && Text[size_t(Position - 1)] == Separator) ++Position;
  while (Position <= Length && Text[size_t(Position - 1)] != Separator) Token += Text[size_t(Position++ - 1)];
  if (Position <= Length) ++Position;  // the separator that ended it
}

// Fills lines greedily: words are added while the measured line stays narrower than Width, and a
// line exactly Width wide is already too long. Words are joined by a space whatever Separator was.
// A CR LF counts as a break here only when it is a word of its own; one glued to its neighbours,
// as in "a CR LF b" without the spaces, is left to WrapLines.
std::vector<std::string> TVLRBCTools::CalcText(TCanvas& Canvas, const std::string& Text, char Separator,
                                               int32_t Width) {
  return Guarded("TVLRBCTools.CalcText", [&] {
    std::vector<std::string> Lines;
    if (Width < 0) return Lines;
    TVLRToken Token;
    Token.SetText(Text);
    Token.SetSeparator(Separator);
    std::vector<std::string> Words;
    // NextToken runs before each test, so the loop ends at the empty token that marks the end of
    // the text.
    for (std::string W; Token.NextToken(W), !W.empty();) Words.push_back(W);
    bool Alone = false;  // after a word too wide for a line, every word stands on its own
    size_t i = 0;
    while (i < Words.size()) {
      std::string Line = Words[i++];
      if (Alone || Canvas.TextWidth(Line) >= Width) {
        // The flag is never cleared within a call, so after one oversized word even short words
        // that would fit together get separate lines.
        Alone = true;
        if (Line != "\r\n") Lines.push_back(Line);
        continue;
      }
      while (i < Words.size()) {
        if (Words[i] == "\r\n") {
          // The break word is consumed without being added, and the line collected so far is
          // closed.
          ++i;
          break;
        }
        const std::string Longer = Line + " " + Words[i];
        if (Canvas.TextWidth(Longer) >= Width) break;
        Line = Longer;
        ++i;
      }
      Lines.push_back(Line);
    }
    return Lines;
  });
}

std::vector<std::string> TVLRBCTools::WrapLines(TCanvas& Canvas, const std::string& Text, char Separator,
                                                int32_t Width) {
  std::vector<std::string> Lines = CalcText(Canvas, Text, Separator, Width);
  for (size_t i = 0; i < Lines.size(); ++i) {
    const size_t P = Lines[i].find("\r\n");
    if (P != std::string::npos && P + 2 < Lines[i].size()) {
      // The remainder goes in right after the current line, so the loop reaches it next and splits
      // any further breaks: a line with two breaks inside ends up as three. The insertion comes
      // before the cut because resize drops that text.
      Lines.insert(Lines.begin() + long(i) + 1, Lines[i].substr(P + 2));
      Lines[i].resize(P);
    }
  }
  return Lines;
}

// Returns the summed height of the lines whether or not it draws, so a caller can measure first
// and place the text afterwards. Alignment 2 centres each line, 1 sets it to the right, and any
// other value to the left.
int32_t TVLRBCTools::DrawText(TCanvas& Canvas, const std::string& Text, char Separator, bool Measure,
                              bool NoVerticalCentring, int32_t Alignment, const TRect& Rect) {
  return Guarded("TVLRBCTools.DrawText", [&] {
    const std::vector<std::string> Lines = WrapLines(Canvas, Text, Separator, Rect.Width());
    int32_t Top = Rect.Top, Total = 0;
    const int32_t LineHeight = Lines.empty() ? 0 : Canvas.TextHeight(Lines[0]);
    // The first line's height stands for all of them: two lines of 15 in a height of 60 start 15
    // down. Text taller than the rectangle starts at its top instead of above it.
    if (!NoVerticalCentring) Top += std::max(0, (Rect.Height() - LineHeight * int32_t(Lines.size())) / 2);
    for (const std::string& L : Lines) {
      const int32_t W = Canvas.TextWidth(L), H = Canvas.TextHeight(L);
      const int32_t Left = Alignment == 2   ? Rect.Left + (Rect.Width() - W) / 2
                           : Alignment == 1 ? Rect.Left + Rect.Width() - W
                                            : Rect.Left;
      if (!Measure) {
        TRect R{Left, Top, Rect.Right, Rect.Bottom};
        // Wrapping is already done, so each line is drawn as a single one, and DT_NOPREFIX keeps
        // an ampersand visible as a character.
        Canvas.DrawText(L, R, ui::DT_NOPREFIX | ui::DT_SINGLELINE);
      }
      Top += H;
      Total += H;
    }
    return Total;
  });
}

void TVLRBCTools::MakeGray(QImage& Picture) {
  if (Picture.isNull()) return;
  // The cast of a row to QRgb needs 32 bits a pixel, and ARGB32 keeps colours unmultiplied by
  // alpha, so the average is that of the real colour.
  Picture = Picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < Picture.height(); ++y) {
    // scanLine detaches shared pixel data, so another QImage sharing it, such as png_ when gray_
    // is made, keeps its colours.
    auto* Row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
    for (int x = 0; x < Picture.width(); ++x) {
      // Plain mean with integer division: 200, 100 and 30 give 110. Alpha is carried over, so
      // transparent edges stay as they were.
      const int M = (qRed(Row[x]) + qGreen(Row[x]) + qBlue(Row[x])) / 3;
      Row[x] = qRgba(M, M, M, qAlpha(Row[x]));
    }
  }
}

void TVLRBCTools::MakeRed(QImage& Picture) {
  if (Picture.isNull()) return;
  Picture = Picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < Picture.height(); ++y) {
    auto* Row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
    for (int x = 0; x < Picture.width(); ++x) {
      const int M = (qRed(Row[x]) + qGreen(Row[x]) + qBlue(Row[x])) / 3;
      // The mean brightness goes into the red channel alone, so white becomes pure red and black
      // stays black.
      Row[x] = qRgba(M, 0, 0, qAlpha(Row[x]));
    }
  }
}

TVLRBCButtonV2::TVLRBCButtonV2(QWidget* Parent) : QWidget(Parent) {
  resize(100, 60);
  titleFont_.Style = ui::fsBold;
  titleFont_.Color = ui::clBlack;
  descriptionFont_.Color = 0xC0C0C0;
}

void TVLRBCButtonV2::Repaint() {
  if (!updating_) update();
}

void TVLRBCButtonV2::SetTitleCaption(const std::string& V) {
  title_ = V;
  Repaint();
}

void TVLRBCButtonV2::SetDescriptionCaption(const std::string& V) {
  description_ = V;
  Repaint();
}

void TVLRBCButtonV2::SetTitleFont(const TFont& F) {
  titleFont_.Assign(F);
  Repaint();
}

void TVLRBCButtonV2::SetDescriptionFont(const TFont& F) {
  descriptionFont_.Assign(F);
  Repaint();
}

// The name is remembered even when no picture is taken from it. Setting the same name again
// doesn't read the file again, the extension must be exactly ".png" in lower case, and a file that
// can't be read leaves the earlier picture in place.
void TVLRBCButtonV2::SetFilename(const std::string& V) {
  if (V == filename_) return;
  filename_ = V;
  const size_t Dot = V.rfind('.');
  if (Dot == std::string::npos || V.substr(Dot) != ".png") return;
  if (const QImage I = ui::ReadPictureFile(V); !I.isNull()) SetPNGObject(I);
  Repaint();
}

// Keeps png_ and its grey copy in step. It requests no repaint, so a caller that sets a picture
// directly must see to that.
void TVLRBCButtonV2::SetPNGObject(const QImage& Picture) {
  png_ = Picture.isNull() ? QImage() : Picture.convertToFormat(QImage::Format_ARGB32);
  gray_ = png_;
  TVLRBCTools::MakeGray(gray_);
}

void TVLRBCButtonV2::SetPicture(const TPicture& Value) {
  // The earlier flag is put back at the end, so a call inside a caller's own BeginUpdate doesn't
  // end that update.
  const bool Was = updating_;
  BeginUpdate();
  picture_.Assign(Value);
  if (!picture_.Empty()) SetPNGObject(picture_.Graphic);
  updating_ = Was;
  update();
}

void TVLRBCButtonV2::SetDesactivated(bool V) {
  desactivated_ = V;
  // Disabling the widget stops Qt's mouse events, while desactivated_ also makes a Click called
  // from code do nothing.
  setEnabled(!V);
  Repaint();
}

void TVLRBCButtonV2::SetChecked(bool V) {
  checked_ = V;
  update();
}

// Copies the colours and fonts once, so later changes to S show only after another call. Null
// leaves the current look untouched.
void TVLRBCButtonV2::SetVLRBCGraphicStyle(TVLRBCGraphicStyle* S) {
  style_ = S;
  if (!S) return;
  Color = S->Color, ColorTo = S->ColorTo, ColorCheck = S->ColorCheck, ColorCheckTo = S->ColorCheckTo;
  HoverColor = S->HoverColor, HoverColorTo = S->HoverColorTo;
  DisableColor = S->DisableColor, DisableColorTo = S->DisableColorTo;
  titleFont_.Assign(S->TitleFont);
  descriptionFont_.Assign(S->DescriptionFont);
  Repaint();
}

void TVLRBCButtonV2::Click() {
  if (desactivated_) return;
  if (Style == TVLRStyle::vlrcheck) SetChecked(!checked_);
  // The form's result is set before OnClick runs, so a handler that changes it has the last word.
  if (ui::TForm* F = ui::GetParentForm(this)) F->SetModalResult(ModalResult);
  if (OnClick) OnClick(this);
}

void TVLRBCButtonV2::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) {
    pressed_ = true;
    update();
  } else if (Event->button() == Qt::RightButton && ClickOnMouseDown) {
    // ClickOnMouseDown concerns the right button only; the left one clicks on release.
    Click();
  }
}

void TVLRBCButtonV2::mouseReleaseEvent(QMouseEvent* Event) {
  const bool WasLeft = pressed_ && Event->button() == Qt::LeftButton;
  pressed_ = false;
  update();
  // Releasing outside the button cancels the click. The pressed look is cleared first, so a
  // handler already sees Pressed() as false.
  if (WasLeft && rect().contains(Event->position().toPoint())) Click();
}

void TVLRBCButtonV2::paintEvent(QPaintEvent*) {
  QPainter P(this);
  TCanvas Canvas(P, {0, 0, width(), height()});
  if (OfficePaint)
    PaintOffice(Canvas);
  else
    PaintClassic(Canvas);
}

void TVLRBCButtonV2::PaintBackPicture(TCanvas& Canvas) {
  const QImage& Back = pressed_ ? BackPngDownImage : checked_ ? BackPngCheckedImage : BackPngImage;
  // The rectangle is measured from BackPngImage for all three states, so the down and checked
  // pictures are stretched to the normal one's size.
  const int32_t W = width(), H = height(), w = BackPngImage.width(), h = BackPngImage.height();
  Canvas.StretchDraw({(W - w) / 2, std::max((H - h) / 2, 0), W - (W - w) / 2, std::min(H - (H - h) / 2, H - 1)}, Back);
}

void TVLRBCButtonV2::PaintOffice(TCanvas& Canvas) {
  const TVLRBCButtonAppearance& A = Appearance;
  TColor U1 = A.Color, U2 = A.ColorTo, L1 = A.ColorMirror, L2 = A.ColorMirrorTo, Border = A.BorderColor;
  // The order sets the priority: deactivated beats checked, and checked beats pressed.
  if (desactivated_) {
    U1 = A.ColorDisabled, U2 = A.ColorDisabledTo, L1 = A.ColorMirrorDisabled, L2 = A.ColorMirrorDisabledTo;
    if (Transparent) U2 = L1 = L2 = U1;
    Border = A.BorderColorDisabled;
  } else if (checked_) {
    U1 = A.ColorChecked, U2 = A.ColorCheckedTo, L1 = A.ColorMirrorChecked, L2 = A.ColorMirrorCheckedTo;
    Border = A.BorderColorChecked;
  } else if (pressed_) {
    U1 = A.ColorHot, U2 = A.ColorHotTo, L1 = A.ColorMirrorHot, L2 = A.ColorMirrorHotTo;
    Border = A.BorderColorHot;
  }
  const TRect R = Canvas.ClipRect();
  bool DrawBorder = true;
  if (CenterTextImage) {
    PaintBackPicture(Canvas);
    DrawBorder = false;
  } else if (Transparent && !pressed_ && !checked_) {
    DrawBorder = false;
  } else if (!(Transparent && (U1 == ui::clNone || U2 == ui::clNone))) {
    // The upper half must come first: its last band can run a pixel past the split, and the lower
    // half then covers it.
    DrawGradient(Canvas, U1, U2, ui::clNone, 32, {R.Left, R.Top, R.Right, R.Bottom / 2}, false);
    DrawGradient(Canvas, L1, L2, ui::clNone, 32, {R.Left, R.Bottom / 2, R.Right, R.Bottom}, false);
  }
  if (DrawBorder) {
    Canvas.Pen.Color = Border;
    Canvas.Brush.Style = ui::TBrushStyle::bsClear;
    Canvas.Pen.Width = BorderWidth;
    // A pen two pixels wide reaches past its path, so the rounded outline starts one pixel in from
    // the left and top.
    const int32_t K = BorderWidth == 2 ? 1 : 0;
    if (Rounded)
      Canvas.RoundRect(R.Left + K, R.Top + K, R.Right, R.Bottom, 8, 8);
    else
      Canvas.Rectangle(R.Left, R.Top, R.Right, R.Bottom);
    Canvas.Pen.Width = 1;
  }
  PaintTexts(Canvas);
}

void TVLRBCButtonV2::PaintClassic(TCanvas& Canvas) {
  const int32_t W = width(), H = height();
  if (CenterTextImage) {
    PaintBackPicture(Canvas);
  } else {
    const TColor From = desactivated_ ? DisableColor : pressed_ ? HoverColor : Color;
    const TColor To = desactivated_ ? DisableColorTo : pressed_ ? HoverColorTo : ColorTo;
    DrawGradient(Canvas, From, To, ui::clBlack, 32, {0, 0, W, H}, false);
  }
  Canvas.Brush.Style = ui::TBrushStyle::bsClear;
  const int32_t pw = png_.width(), ph = png_.height();
  if (SingleTitleText) {
    // PaintTexts draws both picture and title in this mode, so returning here keeps them from
    // being drawn twice.
    PaintTexts(Canvas);
    return;
  }
  if (title_.empty() && description_.empty())
    Canvas.Draw((W - pw) / 2, (H - ph) / 2, png_);
  else
    Canvas.Draw(ImageMarge, (H - ph) / 2, png_);
  Canvas.Font = titleFont_;
  const TRect TitleRect{pw + ImageMarge + ImageTextMarge, (H - ph) / 2, W, H};
  const int32_t TitleHeight = TVLRBCTools::DrawText(Canvas, title_, ' ', false, true, 0, TitleRect);
  Canvas.Font = descriptionFont_;
  TVLRBCTools::DrawText(Canvas, description_, ' ', false, true, 0,
                        {TitleRect.Left, TitleHeight + (ph ? (H - ph) / 2 : 0), W, H});
}

void TVLRBCButtonV2::PaintTexts(TCanvas& Canvas) {
  const int32_t W = width(), H = height(), pw = png_.width(), ph = png_.height();
  const QImage& Picture = desactivated_ ? gray_ : png_;
  auto FontFor = [&](const TFont& F) {
    TFont Out = F;
    if (desactivated_) Out.Color = 0x808080;
    return Out;
  };
  Canvas.Brush.Style = ui::TBrushStyle::bsClear;
  if (SingleTitleText && title_.empty() && description_.empty()) {
    // While pressed, the picture moves 2 pixels right and down if IndentOnDown is set.
    const int32_t D = IndentOnDown && pressed_ ? 2 : 0;
    Canvas.StretchDraw({(W - pw) / 2 + D, (H - ph) / 2 + D, W - (W - pw) / 2 + D, H - (H - ph) / 2 + D}, Picture);
    return;
  }
  if (SingleTitleText) {
    Canvas.StretchDraw({W - ImageMarge - pw, (H - ph) / 2, W - ImageMarge, (H - ph) / 2 + ph}, png_);
    Canvas.Font = FontFor(titleFont_);
    // With a picture at the right edge, the title is centred in the space left of it; without one,
    // in the whole button.
    TRect R = ph ? TRect{0, 0, W - (pw + ImageMarge + ImageTextMarge), H} : Canvas.ClipRect();
    TVLRBCTools::DrawText(Canvas, title_, ' ', false, false, 2, R);
    return;
  }
  TRect Pic;
  // DrawTextOption names the side of the text, so the picture goes to the opposite one: dtLeft
  // puts it at the right edge.
  switch (DrawTextOption) {
    case TVLRDrawTextOption::dtLeft:
      Pic = {W - ImageMarge - pw, (H - ph) / 2, W - ImageMarge, H - (H - ph) / 2};
      break;
    case TVLRDrawTextOption::dtRight:
      Pic = {ImageMarge, (H - ph) / 2, ImageMarge + pw, H - (H - ph) / 2};
      break;
    case TVLRDrawTextOption::dtTop:
      Pic = {(W - pw) / 2, H - ImageMarge - ph, W - (W - pw) / 2, H - ImageMarge};
      break;
    case TVLRDrawTextOption::dtBottom:
      Pic = {(W - pw) / 2, ImageMarge, W - (W - pw) / 2, ImageMarge + ph};
      break;
  }
  if (!Picture.isNull()) Canvas.StretchDraw(Pic, Picture);
  Canvas.Font = FontFor(titleFont_);
  if (DrawTextOption == TVLRDrawTextOption::dtTop || DrawTextOption == TVLRDrawTextOption::dtBottom) {
    // The title gets the whole strip that the picture leaves free and is centred in it both ways.
    const TRect R = DrawTextOption == TVLRDrawTextOption::dtTop ? TRect{0, 0, W, Pic.Top} : TRect{0, Pic.Bottom, W, H};
    TVLRBCTools::DrawText(Canvas, title_, ' ', false, false, 2, R);
    return;
  }
  TRect R = DrawTextOption == TVLRDrawTextOption::dtRight
                ? TRect{Pic.Right + ImageTextMarge, Pic.Top, W, H}
                : TRect{ImageTextMarge, Pic.Top, Pic.Left - ImageTextMarge, H};
  if (!Trim(description_).empty()) {
    Canvas.Font = FontFor(descriptionFont_);
    // Both texts are measured first, each in its own font, so that they can be centred as one
    // block. With H 60, a description of 15 and a title of 20, the title starts at (60 - 35) / 2 =
    // 12 and the description at 32.
    const int32_t DH = TVLRBCTools::DrawText(Canvas, description_, ' ', true, true, 0, R);
    Canvas.Font = FontFor(titleFont_);
    const int32_t TH = TVLRBCTools::DrawText(Canvas, title_, ' ', true, true, 0, R);
    R.Top = (H - (DH + TH)) / 2;
    TVLRBCTools::DrawText(Canvas, title_, ' ', false, true, 0, R);
    R.Top += TH;
    Canvas.Font = FontFor(descriptionFont_);
    TVLRBCTools::DrawText(Canvas, description_, ' ', false, true, 0, R);
  } else {
    // A title alone is centred over the full height, not from the picture's top edge down.
    R.Top = 0;
    TVLRBCTools::DrawText(Canvas, title_, ' ', false, false, 0, R);
  }
}

}  // namespace app
