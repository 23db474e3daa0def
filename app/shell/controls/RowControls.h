// The controls of a document row's header, made alike for every row with the shared pictures: the
// show/hide pin, the caption label and the picture buttons.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/shell/controls/GradientShape.h"
#include "app/shell/controls/PictureControls.h"
#include "platform/ui/StandardControls.h"

namespace app {

// A picture button: a left click released over it runs OnClick.
class TRowButton : public platform::ui::TImage {
 public:
  using platform::ui::TImage::TImage;
  std::function<void(TRowButton*)> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

// 24 x 24 at the top, checked, showing the pin pictures (copies of the shared ones).
TRVKCheckBox3State* NewCheckBox3State(QWidget* Owner, const std::string& Hint,
                                      std::function<void(TRVKCheckBox3State*)> OnClick);
// Transparent, at left 28 with its bottom at 24.
TKQLabel* NewRowLabel(QWidget* Owner, const std::string& Hint);
// 24 x 24 at the top, its picture centred and stretched; the caller gives the picture.
TRowButton* NewRowButton(QWidget* Owner, const std::string& Hint, std::function<void(TRowButton*)> OnClick);

}  // namespace app
