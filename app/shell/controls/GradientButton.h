// The program's owner-drawn gradient button: two vertical gradients (office painting) or one
// (classic painting), a border, a PNG picture and a title with an optional description, wrapped into
// lines. Its kit: the style enumeration, a shared colour and font set, text wrapping and drawing,
// grey and red copies of a picture, and the word tokenizer.
#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/StandardControls.h"

namespace app {

using platform::ui::TCanvas;
using platform::ui::TColor;
using platform::ui::TFont;
using platform::ui::TPicture;
using platform::ui::TRect;

enum class TVLRStyle { vlrcheck, vlrbutton, vlrradio, vlrradiolist, vlrcustom, vlrpad };
enum class TVLRDrawTextOption { dtLeft, dtTop, dtRight, dtBottom };

// Each channel c with delta d: Max(0, d) when c is 0, else Round(c x Min(100, 100 + d) / 100).
TColor ChangeColor(TColor Color, int32_t DR, int32_t DG, int32_t DB);
// Steps bands of a linear gradient over Rect (each band one pixel wider, so no gap shows), and an
// outline in BorderColor unless it is clNone.
void DrawGradient(TCanvas& Canvas, TColor FromColor, TColor ToColor, TColor BorderColor, int32_t Steps,
                  const TRect& Rect, bool Horizontal);

class TVLRBCButtonAppearance {
 public:
  TVLRBCButtonAppearance();
  TColor BorderColor = 0xC0C0C0, BorderColorHot = 0xFF0000, BorderColorDown = 0x800000;
  TColor Color = 0xFFFFFF, ColorTo = 0xFFFFFF, ColorDown = 0, ColorDownTo = 0;
  TColor ColorHot = 0xF5F0E1, ColorHotTo = 0xF9D2B2, ColorCheckedTo = 0;
  TColor BorderColorDisabled = 0x808080, BorderColorChecked = 0xFF0000;
  TColor ColorDisabled = 0, ColorDisabledTo = 0, ColorChecked = 0;
  TColor ColorMirror = 0xC0C0C0, ColorMirrorTo = 0xFFFFFF, ColorMirrorHot = 0xF5C8AD, ColorMirrorHotTo = 0xFFF8F4;
  TColor ColorMirrorDown = 0, ColorMirrorDownTo = 0, ColorMirrorDisabledTo = 0, ColorMirrorDisabled = 0;
  TColor ColorMirrorCheckedTo = 0, ColorMirrorChecked = 0;
  bool Rounded = true;
  void Assign(const TVLRBCButtonAppearance& Other) { *this = Other; }
};

class TVLRBCGraphicStyle {
 public:
  TVLRBCGraphicStyle();
  TColor Color = 0xD87733, ColorTo = 0xAE5B21, ColorCheck = 0x51DC61, ColorCheckTo = 0x009900;
  TColor HoverColor = 0x8ED3FF, HoverColorTo = 0x4E91FE, DisableColor = 0x999999, DisableColorTo = 0x666666;
  TFont TitleFont, DescriptionFont;
  void Assign(const TVLRBCGraphicStyle& Other) { *this = Other; }
};

class TVLRToken {
 public:
  TVLRToken();
  void SetText(const std::string& Text);
  void SetSeparator(char Separator);
  // Skips separators and takes the characters up to the next one; empty at the end of the text.
  void NextToken(std::string& Token);
  int32_t Position = 1, Length = 0;
  char Separator = ' ';
  std::string Text;
};

class TVLRBCTools {
 public:
  TColor Color = 0xD87733, ColorTo = 0xAE5B21;
  static std::vector<std::string> CalcText(TCanvas& Canvas, const std::string& Text, char Separator, int32_t Width);
  // CalcText, then every line holding CR LF (other than at its end) split there.
  static std::vector<std::string> WrapLines(TCanvas& Canvas, const std::string& Text, char Separator, int32_t Width);
  static int32_t DrawText(TCanvas& Canvas, const std::string& Text, char Separator, bool Measure,
                          bool NoVerticalCentring, int32_t Alignment, const TRect& Rect);
  static void MakeGray(QImage& Picture);
  static void MakeRed(QImage& Picture);
};

class TVLRBCButtonV2 : public QWidget {
 public:
  explicit TVLRBCButtonV2(QWidget* Parent = nullptr);

  std::function<void(TVLRBCButtonV2*)> OnClick;
  TColor Color = 0xD87733, ColorTo = 0xAE5B21, ColorCheck = 0x51DC61, ColorCheckTo = 0x009900;
  TColor HoverColor = 0x8ED3FF, HoverColorTo = 0x4E91FE, DisableColor = 0x999999, DisableColorTo = 0x666666;
  int32_t ImageTextMarge = 0, ImageMarge = 0, ModalResult = 0, MaxImageWidth = 0, MaxImageHeight = 0, Id = 0;
  bool ClickOnMouseDown = false, SingleTitleText = false, RedMode = false, OfficePaint = true, Rounded = false;
  bool MenuButton = false, CenterTextImage = false, IndentOnDown = false, Transparent = false;
  int32_t BorderWidth = 1;
  TVLRBCButtonAppearance Appearance;
  TVLRStyle Style = TVLRStyle::vlrbutton;
  TVLRDrawTextOption DrawTextOption = TVLRDrawTextOption::dtRight;
  QImage BackPngDownImage, BackPngCheckedImage, BackPngImage;

  const std::string& TitleCaption() const { return title_; }
  void SetTitleCaption(const std::string& V);
  const std::string& DescriptionCaption() const { return description_; }
  void SetDescriptionCaption(const std::string& V);
  const TFont& TitleFont() const { return titleFont_; }
  void SetTitleFont(const TFont& F);
  const TFont& DescriptionFont() const { return descriptionFont_; }
  void SetDescriptionFont(const TFont& F);
  const std::string& Filename() const { return filename_; }
  void SetFilename(const std::string& V);
  const QImage& PNGObject() const { return png_; }
  void SetPNGObject(const QImage& Picture);
  const QImage& GrayPicture() const { return gray_; }
  // The picture container: it takes a copy, and its picture becomes the button's (with a grey copy
  // made from it, so a deactivated button shows the picture it holds), shown at the next paint.
  const TPicture& Picture() const { return picture_; }
  void SetPicture(const TPicture& Value);
  bool Desactivated() const { return desactivated_; }
  void SetDesactivated(bool V);
  bool Checked() const { return checked_; }
  void SetChecked(bool V);
  void SetVLRBCGraphicStyle(TVLRBCGraphicStyle* Style);
  bool Pressed() const { return pressed_; }
  void BeginUpdate() { updating_ = true; }
  void EndUpdate() { updating_ = false; }
  void Click();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void Repaint();
  void PaintOffice(TCanvas& Canvas);
  void PaintClassic(TCanvas& Canvas);
  void PaintBackPicture(TCanvas& Canvas);
  void PaintTexts(TCanvas& Canvas);
  std::string title_, description_, filename_;
  TFont titleFont_, descriptionFont_;
  QImage png_, gray_;
  TPicture picture_;
  bool desactivated_ = false, checked_ = false, pressed_ = false, updating_ = false;
  TVLRBCGraphicStyle* style_ = nullptr;
};

}  // namespace app
