// The component pack's controls the application uses, with the property names its code sets: the
// tool-bar pager that frames a window, its office styler, glow buttons, the progress bar, and the
// page editor's combo and check boxes, selectors and navigation bar (these hold every property the
// skin sets and paint with the page editor).
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/StandardControls.h"

namespace platform::ui {

enum class TGradientDirection { gdHorizontal, gdVertical };

// The 24 colours of a glow button and its gradient directions.
struct TGlowButtonAppearance {
  TColor BorderColor = clSilver, BorderColorHot = clGray, BorderColorDown = clGray, BorderColorChecked = clGray;
  TColor Color = clWhite, ColorTo = clWhite, ColorChecked = clSilver, ColorCheckedTo = clSilver;
  TColor ColorDisabled = clSilver, ColorDisabledTo = clSilver, ColorDown = clSilver, ColorDownTo = clSilver;
  TColor ColorHot = clWhite, ColorHotTo = clWhite, ColorMirror = clWhite, ColorMirrorTo = clWhite;
  TColor ColorMirrorHot = clWhite, ColorMirrorHotTo = clWhite, ColorMirrorDown = clSilver, ColorMirrorDownTo = clSilver;
  TColor ColorMirrorChecked = clSilver, ColorMirrorCheckedTo = clSilver, ColorMirrorDisabled = clSilver,
         ColorMirrorDisabledTo = clSilver;
  TGradientDirection GradientHot = TGradientDirection::gdHorizontal,
                     GradientMirrorHot = TGradientDirection::gdHorizontal,
                     GradientDown = TGradientDirection::gdHorizontal,
                     GradientMirrorDown = TGradientDirection::gdHorizontal,
                     GradientChecked = TGradientDirection::gdHorizontal;
  bool operator==(const TGlowButtonAppearance&) const = default;
};

struct TGradientAppearance {
  TColor Color = clBtnFace, ColorTo = clNone;
  TGradientDirection Direction = TGradientDirection::gdHorizontal;
};

struct TPagerCaptionAppearance {
  TColor BorderColor = clNone, Color = clBtnFace, ColorTo = clNone, ColorMirror = clNone, ColorMirrorTo = clNone;
  TColor TextColor = clBlack;
  TFont Font;
};

struct TPageAppearance {
  TColor BorderColor = clGray, Color = clBtnFace, ColorTo = clNone, ColorMirror = clNone, ColorMirrorTo = clNone;
};

struct TTabAppearance {
  TGradientAppearance BackGround;
  TColor BorderColor = clNone, BorderColorDisabled = clNone, BorderColorDown = clNone, BorderColorHot = clNone,
         BorderColorSelected = clNone, BorderColorSelectedHot = clNone;
  TColor Color = clNone, ColorTo = clNone, ColorDisabled = clNone, ColorDisabledTo = clNone, ColorHot = clNone,
         ColorHotTo = clNone, ColorMirror = clNone, ColorMirrorTo = clNone, ColorMirrorDisabled = clNone,
         ColorMirrorDisabledTo = clNone, ColorMirrorHot = clNone, ColorMirrorHotTo = clNone,
         ColorMirrorSelected = clNone, ColorMirrorSelectedTo = clNone, ColorSelected = clNone, ColorSelectedTo = clNone;
  TColor TextColor = clBlack, TextColorDisabled = clGray, TextColorHot = clBlack, TextColorSelected = clBlack;
  TFont Font;
};

struct TCaptionAppearance {
  TColor CaptionBorderColor = clNone, CaptionBorderColorHot = clNone, CaptionColor = clNone, CaptionColorHot = clNone,
         CaptionColorHotTo = clNone, CaptionColorTo = clNone, CaptionTextColor = clBlack, CaptionTextColorHot = clBlack;
};

struct TGroupAppearance {
  TFont Font;
};

enum class TToolBarStyle { bsOffice2007Luna, bsCustom };

class TAdvToolBarOfficeStyler {
 public:
  TAdvToolBarOfficeStyler();
  TToolBarStyle Style = TToolBarStyle::bsOffice2007Luna;
  TPagerCaptionAppearance PagerCaption;
  TPageAppearance PageAppearance;
  TTabAppearance TabAppearance;
  TGradientAppearance Color, ColorHot;
  TColor BorderColor = clGray, BorderColorHot = clGray;
  TFont Font, CaptionFont;
  TGroupAppearance GroupAppearance;
  TCaptionAppearance CaptionAppearance;
  TGlowButtonAppearance GlowButtonAppearance, CompactGlowButtonAppearance;
};

// The window frame: a caption band over one page; the band moves the window. The band can carry the
// window's minimise, maximise (restore while maximised) and close buttons at its right end; the
// frame's edges size a window that is not of a fixed size.
class TAdvToolBarPager : public QWidget {
 public:
  enum TCaptionButton { cbMinimize, cbMaximize, cbClose };
  explicit TAdvToolBarPager(QWidget* Parent = nullptr);
  TAdvToolBarOfficeStyler* ToolBarStyler = nullptr;
  std::string Caption;
  int32_t CaptionHeight = 24;
  int32_t CaptionIndent = 0, CaptionRightIndent = 0;
  bool CanMove = true;
  int32_t TabHeight = 0, TabStartMargin = 45;
  TKeyEvent OnKeyDown, OnKeyUp;
  void SetCaptionButtons(bool Minimize, bool Maximize, bool Close);
  // The button of that kind, or null when the band does not carry it.
  QWidget* CaptionButton(TCaptionButton Kind) const { return buttons_[Kind]; }
  // The pixels the buttons take at the band's right end (0 without buttons).
  int32_t CaptionButtonsWidth() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  // The window's edges under P (a sizeable window that is not maximised), none elsewhere.
  Qt::Edges SizingEdges(const QPoint& P) const;
  void PlaceCaptionButtons();
  QWidget* buttons_[3] = {nullptr, nullptr, nullptr};
  QPoint dragFrom_;
  bool dragging_ = false;
};

// A button painted in two vertical halves of gradients with a border; a click gives the parent
// form its ModalResult when that is not 0.
class TAdvGlowButton : public QWidget {
 public:
  explicit TAdvGlowButton(QWidget* Parent = nullptr);
  TGlowButtonAppearance Appearance;
  std::string Caption;
  TFont Font;
  bool Rounded = true;
  bool Default = false;
  int32_t ModalResult = 0;
  std::function<void(TAdvGlowButton*)> OnClick;
  TKeyEvent OnKeyDown, OnKeyUp;
  void Click();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  bool down_ = false, hot_ = false;
};

class TAdvProgressBar : public QWidget {
 public:
  explicit TAdvProgressBar(QWidget* Parent = nullptr);
  int32_t Min = 0, Max = 100, Position = 0;
  bool Infinite = false;
  TColor Color = clHighlight, BackgroundColor = clWhite;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

// The drop-down button's colours of an office combo box.
struct TComboButtonAppearance {
  TColor Color = clNone, ColorTo = clNone, ColorDown = clNone, ColorDownTo = clNone, ColorHot = clNone,
         ColorHotTo = clNone;
};

class TAdvOfficeComboBox : public QWidget {
 public:
  explicit TAdvOfficeComboBox(QWidget* Parent = nullptr) : QWidget(Parent) {}
  TComboButtonAppearance Button;
  TFont Font;
  TColor SelectionColor = clHighlight, SelectionColorTo = clNone, SelectionTextColor = clWhite;
  TGradientDirection SelectionGradient = TGradientDirection::gdHorizontal;
  TColor BorderColor = clNone;
};

class TAdvOfficeCheckBox : public QWidget {
 public:
  explicit TAdvOfficeCheckBox(QWidget* Parent = nullptr) : QWidget(Parent) {}
  TFont Font;
  bool Checked = false;
  std::string Caption;
};

// The colour, pen-style and pen-width selectors share these properties.
class TAdvSelector : public QWidget {
 public:
  enum class TKind { Color, PenStyle, PenWidth };
  explicit TAdvSelector(TKind Kind = TKind::Color, QWidget* Parent = nullptr) : QWidget(Parent), Kind(Kind) {}
  TKind Kind;
  TColor Color = clBtnFace, ColorDown = clNone, ColorDownTo = clNone, ColorHot = clNone, ColorHotTo = clNone;
  TColor BorderColor = clNone;
};

enum class TNavBarStyle { esOffice2007Luna, esCustom };

class TAdvNavBar : public QWidget {
 public:
  explicit TAdvNavBar(QWidget* Parent = nullptr) : QWidget(Parent) {}
  TNavBarStyle Style = TNavBarStyle::esOffice2007Luna;
  TColor ActiveColor = clNone, ActiveColorTo = clNone, BorderColor = clNone, CaptionColor = clNone,
         CaptionColorTo = clNone, DefaultTabColor = clNone, DefaultTabColorTo = clNone, DownTabColor = clNone,
         DownTabColorTo = clNone, HoverTabColor = clNone, HoverTabColorTo = clNone, SectionColor = clNone,
         SectionColorTo = clNone, SplitterColor = clNone, SplitterColorTo = clNone;
};

// Paints a vertical gradient over R from one colour to another, one band per pixel row.
void PaintVerticalGradient(TCanvas& Canvas, const TRect& R, TColor From, TColor To);

}  // namespace platform::ui
