// The gradient background shape of rows and windows, one colour per pixel row from Color to ColorTo,
// and the program's label, which draws the same whether enabled or not.
#pragma once

#include <vector>

#include "platform/ui/StandardControls.h"

namespace app {

class TKQGShape : public platform::ui::TGraphicControl {
 public:
  explicit TKQGShape(QWidget* Parent = nullptr);
  platform::ui::TColor ColorTo() const { return colorTo_; }
  void SetColorTo(platform::ui::TColor Color);
  void SetColor(platform::ui::TColor Color);
  platform::ui::TColor BorderColor = platform::ui::clNone;
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  // After the control is read from its form: ColorTo := Color.
  void Loaded();
  const std::vector<platform::ui::TColor>& Gradient() const { return gradient_; }

 protected:
  void Paint(platform::ui::TCanvas& Canvas) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void UpdateGradient();
  platform::ui::TColor colorTo_ = platform::ui::clBtnFace;
  std::vector<platform::ui::TColor> gradient_;
};

class TKQLabel : public platform::ui::TLabel {
 public:
  explicit TKQLabel(QWidget* Parent = nullptr) : platform::ui::TLabel(Parent) {}

 protected:
  void DoDrawText(platform::ui::TCanvas& Canvas, platform::ui::TRect& R, uint32_t Flags) override;
};

}  // namespace app
