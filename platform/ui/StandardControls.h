// The VCL's visual classes the application uses, as QWidget subclasses keeping the VCL's property
// names. Painting goes through TCanvas; geometry is in device-independent pixels.
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/Canvas.h"

class QFileDialog;

namespace platform::ui {

// Modal results, as the platform numbers them.
constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TKeyEvent = std::function<void(QWidget* Sender, uint16_t& Key, Qt::KeyboardModifiers Shift)>;

// The Windows virtual key of a Qt key: Backspace, Tab, Enter, Shift, Ctrl, Alt, Esc, Space, Page Up
// and Down, End, Home, the arrows, Insert, Delete, the digits, the letters and F1 to F12; 0 for every
// other key.
uint16_t VirtualKeyOf(int QtKey);

// True for a control that types text (line and text edits, spin boxes, editable combo boxes): the
// keys it has the focus for are its own, never a window's commands.
bool KeepsOwnKeys(const QWidget* Control);

// True when a key event that reached Receiver came up from a text field inside it that has the
// focus: such a key was typed, not given to the window.
bool KeyOfTextField(const QWidget* Receiver);

// Text broken into lines at its blanks, each line no wider than Width in Metrics where a word allows.
QString WrapToWidth(const QString& Text, const QFontMetrics& Metrics, int32_t Width);

// Widens the columns of the program's own file dialog (size, type, date) to what they show, the
// places to their longest name, and the dialog to hold them beside a name column of a useful width.
void FitFileDialogColumns(QFileDialog* Dialog);

// Gives Control the height it needs, moving down by the growth every sibling that lies below it.
void GrowDownward(QWidget* Control, int32_t Height);

class TForm;
// The form a control stands on, or null.
TForm* GetParentForm(QWidget* Control);

// A windowless control that paints itself through a canvas.
class TGraphicControl : public QWidget {
 public:
  explicit TGraphicControl(QWidget* Parent = nullptr);
  TColor Color = clBtnFace;
  TFont Font;
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) { setGeometry(Left, Top, Width, Height); }
  void Invalidate() { update(); }

 protected:
  virtual void Paint(TCanvas& Canvas) = 0;
  void paintEvent(QPaintEvent* Event) override;
};

class TPanel : public QWidget {
 public:
  explicit TPanel(QWidget* Parent = nullptr);
  TColor Color = clBtnFace;
  std::string Caption;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public QWidget {
 public:
  explicit TLabel(QWidget* Parent = nullptr);
  std::string Caption;
  TFont Font;
  TColor Color = clBtnFace;
  bool Transparent = false;
  bool WordWrap = false;
  bool AutoSize = true;
  bool ShowAccelChar = true;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TTextLayout Layout = TTextLayout::tlTop;
  void SetCaption(const std::string& Text);
  // The caption's extent at the given width, as DrawText with DT_CALCRECT measures it.
  TRect TextRect(int32_t Width);
  // With AutoSize, the caption's extent (wrapped at the present width with WordWrap), so that
  // adjustSize fits the label to its text.
  QSize sizeHint() const override;

 protected:
  // Draws (or measures with DT_CALCRECT) the caption.
  virtual void DoDrawText(TCanvas& Canvas, TRect& R, uint32_t Flags);
  void paintEvent(QPaintEvent* Event) override;
};

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* Parent = nullptr);
  TPicture Picture;
  bool Stretch = false;
  bool Center = false;
  bool Transparent = false;
  void PictureChanged() { update(); }

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* Parent = nullptr);
  std::string Text() const { return text().toStdString(); }
  void SetText(const std::string& Value);
  void SetPasswordChar(char C);
  char PasswordChar() const { return passwordChar_; }
  void SetFont(const TFont& F);
  const TFont& Font() const { return font_; }
  std::function<void(TEdit* Sender)> OnChange;
  TKeyEvent OnKeyDown, OnKeyUp;
  // Gaining the focus selects the whole text; without, the caret stays after the last character.
  bool AutoSelect = true;

 protected:
  void focusInEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  char passwordChar_ = 0;
  TFont font_;
};

class TMemo : public QPlainTextEdit {
 public:
  explicit TMemo(QWidget* Parent = nullptr);
  void SetFont(const TFont& F);
  const TFont& Font() const { return font_; }

 private:
  TFont font_;
};

enum class TShapeType { stRectangle, stRoundRect };

class TShape : public TGraphicControl {
 public:
  explicit TShape(QWidget* Parent = nullptr) : TGraphicControl(Parent) {}
  TPen Pen;
  TBrush Brush;
  // A rounded rectangle's corners are a quarter of its smaller side.
  TShapeType Shape = TShapeType::stRectangle;

 protected:
  void Paint(TCanvas& Canvas) override;
};

class TTimer {
 public:
  TTimer();
  ~TTimer();
  int32_t Interval() const { return interval_; }
  void SetInterval(int32_t Ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool On);
  std::function<void(TTimer*)> OnTimer;

 private:
  QTimer timer_;
  int32_t interval_ = 1000;
  bool enabled_ = true;
};

// A form: a dialog window. ShowModal runs until ModalResult is set (or the window is closed, 2).
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// WM_WINDOWPOSCHANGING's record: where a window is about to go. SWP_NOMOVE or SWP_NOSIZE in flags
// say that its position or its size stays as it is.
constexpr uint32_t SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002;
struct WINDOWPOS {
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t flags = 0;
};

class TForm : public QDialog {
 public:
  explicit TForm(QWidget* Owner = nullptr);
  int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(int32_t Result);
  int32_t ShowModal();
  // A fixed size (the form cannot be sized).
  void SetClientSize(int32_t Width, int32_t Height);
  void SetBorderless(bool On);
  // Maximised is the form's own state, not the window manager's: the form takes the whole of its
  // monitor, as Windows gives it to a window without a caption, unless WindowPosChanging says
  // otherwise. A maximise asked by the window manager becomes this one.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState State);
  TFont Font;
  TColor Color = clBtnFace;
  TColor TransparentColorValue = clFuchsia;
  bool TransparentColor = false;
  TKeyEvent OnKeyDown, OnKeyUp;
  std::function<bool(TForm*, int32_t& NewWidth, int32_t& NewHeight)> OnCanResize;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void reject() override;
  // WM_WINDOWPOSCHANGING: runs before the form places itself, and after the window manager moved or
  // sized it (the form then goes where the handler says).
  virtual void WindowPosChanging(WINDOWPOS& Pos) { (void)Pos; }

 private:
  // Asks WindowPosChanging about Target (Flags as the message's) and goes where it answers.
  void Place(const QRect& Target, uint32_t Flags);
  int32_t modalResult_ = 0;
  bool inModal_ = false;
  QSize fixed_;
  bool maximized_ = false, placing_ = false;
  QRect normalBounds_;
};

}  // namespace platform::ui
