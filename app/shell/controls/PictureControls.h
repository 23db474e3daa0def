// The kit's picture controls: a three-state check box drawn with pictures, a mouse cursor made from a
// bitmap file with a transparent colour, and a picture button that swaps pictures by state and moves
// one pixel while pressed.
#pragma once

#include <QCursor>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/StandardControls.h"

namespace app {

class TRVKCheckBox3State : public platform::ui::TImage {
 public:
  explicit TRVKCheckBox3State(QWidget* Parent = nullptr);
  platform::ui::TPicture PictureChecked, PictureUnchecked, PictureDisabled;
  std::string HintChecked, HintUnchecked, HintDisabled;
  std::function<void(TRVKCheckBox3State*)> OnClick;
  bool Checked() const { return checked_; }
  virtual void SetChecked(bool Value);
  virtual void SetEnabled(bool Value);
  // 0 unchecked, 1 checked, 2 disabled.
  virtual void UpdateState(int State);
  void Loaded();
  std::string Hint() const { return toolTip().toStdString(); }
  void Click();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  bool checked_ = false;
};

class TRVKBitmapCursor {
 public:
  TRVKBitmapCursor() = default;
  QImage Bitmap, MaskBitmap, ColorBitmap;
  // False when the file is no readable picture.
  bool LoadFromFile(const std::string& FileName, platform::ui::TColor TransparentColor, int32_t ScalePercent);
  // Null until the first load.
  const QCursor* Handle() const { return cursor_.get(); }

 private:
  std::unique_ptr<QCursor> cursor_;
};

class TVeskImageAdv : public platform::ui::TImage {
 public:
  explicit TVeskImageAdv(QWidget* Parent = nullptr);
  std::function<void(TVeskImageAdv*)> OnMouseEnter, OnMouseLeave;
  platform::ui::TPicture AdvNormalPic, AdvDisabledPic, AdvDownPic, AdvHotPic;
  void SetAdvNormalPic(const platform::ui::TPicture& P);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  std::string CompVersion() const { return "1.0"; }
  QPoint StartPosition() const { return start_; }

 protected:
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void Show(const platform::ui::TPicture& P);
  bool enabled_ = true;
  QPoint start_{-1, -1};
};

}  // namespace app
