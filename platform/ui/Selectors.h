// The component pack's selectors and small controls of the page editor's panels: the colour
// selector (40 colours, "More ..." last, an optional "None" first), the pen-width selector with
// its tags, the office combo box whose text can be typed, and the glow button used as a check button.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"

namespace platform::ui {

class TAdvColorSelector : public QComboBox {
 public:
  // WithNone: a first "None" item standing for clNone.
  explicit TAdvColorSelector(bool WithNone = false, QWidget* Parent = nullptr);
  // The colour of the selected item (clNone for "None"); the last custom colour after "More ...".
  TColor SelectedColor() const;
  // Selects the item of that colour, or keeps it as the custom colour shown.
  void SetSelectedColor(TColor Color);
  int32_t MoreIndex() const { return count() - 1; }
  void SetItemText(int32_t Index, const std::string& Text) { setItemText(Index, QString::fromStdString(Text)); }
  // An item was chosen by the user (its index).
  std::function<void(TAdvColorSelector*, int32_t Index)> OnSelect;
  // The 40 colours of the palette, in item order.
  static const std::vector<TColor>& Palette();

 protected:
  // A colour from beyond the palette shows on the face as its swatch alone: "More ..." names the
  // list's entry, not the colour chosen.
  void paintEvent(QPaintEvent* Event) override;

 private:
  void AddColorItem(TColor Color, const QString& Text);
  TColor custom_ = clNone;
  int32_t last_ = 0;
};

class TAdvPenWidthSelector : public QComboBox {
 public:
  explicit TAdvPenWidthSelector(QWidget* Parent = nullptr);
  void AddItem(const std::string& Caption, int32_t Tag);
  int32_t SelectedTag() const;
  // Selects the first item of that tag, else item 0.
  void SelectTag(int32_t Tag);
};

class TAdvOfficeComboBoxEdit : public QComboBox {
 public:
  // Editable: the user may type a text that is not an item.
  explicit TAdvOfficeComboBoxEdit(bool Editable = true, QWidget* Parent = nullptr);
  std::string Text() const { return currentText().toStdString(); }
  void SetText(const std::string& Value);
  void SetItems(const std::vector<std::string>& Items);
  // The width that shows Text whole in the edit field beside the drop-down button, in this style and font.
  int32_t WidthFor(const std::string& Text) const;
  std::function<void(TAdvOfficeComboBoxEdit*)> OnChange;

 private:
  bool inChange_ = false;
};

class TAdvGlowCheckButton : public QToolButton {
 public:
  explicit TAdvGlowCheckButton(const std::string& Caption, QWidget* Parent = nullptr);
  bool Down() const { return isChecked(); }
  void SetDown(bool Value) { setChecked(Value); }
};

}  // namespace platform::ui
