/*
 * Builds the controls of a row header, each as a new widget handed the owner as its parent and
 * returned by raw pointer. The caller's click handler is stored without being run, and an empty
 * hint leaves the tooltip unset.
 */
#include "app/shell/controls/RowControls.h"

#include <QMouseEvent>

#include "app/shell/ui/Resources.h"

namespace app {

namespace ui = platform::ui;

void TRowButton::mouseReleaseEvent(QMouseEvent* Event) {
  // All three must hold: the left button, a release point still inside the button, and a handler
  // that is set. Dragging off before letting go therefore cancels the click.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) OnClick(this);
}

TRVKCheckBox3State* NewCheckBox3State(QWidget* Owner, const std::string& Hint,
                                      std::function<void(TRVKCheckBox3State*)> OnClick) {
  auto* Box = new TRVKCheckBox3State(Owner);
  Box->Transparent = true;
  Box->PictureChecked.Assign(PinUpPicture);
  Box->PictureUnchecked.Assign(PinDownPicture);
  Box->PictureDisabled.Assign(PinDisabledPicture);
  Box->move(Box->x(), 0);
  Box->Center = true;
  Box->Stretch = true;
  Box->resize(24, 24);
  Box->SetChecked(true);
  if (!Hint.empty()) Box->setToolTip(ui::ToQString(Hint));
  // Set after SetChecked, so the initial check cannot reach the caller's handler.
  Box->OnClick = std::move(OnClick);
  return Box;
}

TKQLabel* NewRowLabel(QWidget* Owner, const std::string& Hint) {
  auto* Label = new TKQLabel(Owner);
  // The top is worked out from the label's own height: one 16 pixels high goes to y = 8.
  Label->move(28, 24 - Label->height());
  Label->Transparent = true;
  if (!Hint.empty()) Label->setToolTip(ui::ToQString(Hint));
  return Label;
}

TRowButton* NewRowButton(QWidget* Owner, const std::string& Hint, std::function<void(TRowButton*)> OnClick) {
  auto* Button = new TRowButton(Owner);
  Button->resize(24, 24);
  Button->Center = true;
  Button->Stretch = true;
  Button->Transparent = true;
  Button->move(Button->x(), 0);
  Button->OnClick = std::move(OnClick);
  if (!Hint.empty()) Button->setToolTip(ui::ToQString(Hint));
  return Button;
}

}  // namespace app
