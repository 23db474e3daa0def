/*
 * Fits Qt's combo boxes and tool button to the component pack's interface, with the colour or tag
 * behind an item kept as that item's data. The colour selector has state beside the current index:
 * custom_ holds a colour from beyond the palette and last_ the item to go back to, and both must
 * follow a change of selection. Its OnSelect comes from activated, which Qt emits for the user's
 * choices alone, whereas the office combo box's OnChange also follows changes made by code.
 */
#include "platform/ui/Selectors.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace platform::ui {

namespace {

QIcon Swatch(TColor Color) {
  QPixmap P(16, 12);
  if (Color == clNone) {
    P.fill(Qt::white);
  } else {
    P.fill(ToQColor(Color));
  }
  QPainter Painter(&P);
  Painter.setPen(Qt::gray);
  // With a one-pixel pen the outline is a pixel larger than the size given, so it runs along the
  // edge of the 16 by 12 picture.
  Painter.drawRect(0, 0, 15, 11);
  return QIcon(P);
}

}  // namespace

const std::vector<TColor>& TAdvColorSelector::Palette() {
  // Five rows of eight: the office palette's tones from dark to light.
  static const std::vector<TColor> Colors = {
      0x000000, 0x003399, 0x003333, 0x003300, 0x663300, 0x800000, 0x993333, 0x333333, 0x000080, 0x0066FF,
      0x008080, 0x008000, 0x808000, 0xFF0000, 0x996666, 0x808080, 0x0000FF, 0x0099FF, 0x00CC99, 0x669933,
      0xCCCC33, 0xFF6633, 0x800080, 0x999999, 0xFF00FF, 0x00CCFF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFFCC00,
      0x663399, 0xC0C0C0, 0xCC99FF, 0x99CCFF, 0x99FFFF, 0xCCFFCC, 0xFFFFCC, 0xFFCC99, 0xFF99CC, 0xFFFFFF};
  return Colors;
}

TAdvColorSelector::TAdvColorSelector(bool WithNone, QWidget* Parent) : QComboBox(Parent) {
  if (WithNone) AddColorItem(clNone, "None");
  for (TColor C : Palette()) AddColorItem(C, QString());
  addItem("More ...", QVariant::fromValue<uint32_t>(clNone));
  // Index 1 after "None" and index 0 without it are the same first palette colour.
  setCurrentIndex(WithNone ? 1 : 0);
  last_ = currentIndex();
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int Index) {
    // Picking "More ..." leaves custom_ as it was. OnSelect can then call SetSelectedColor, and
    // the check after it sees the outcome.
    if (Index != MoreIndex()) {
      custom_ = clNone;
      last_ = Index;
    }
    if (OnSelect) OnSelect(this, Index);
    // "More ..." is no colour: without a colour chosen the previous item stays.
    if (currentIndex() == MoreIndex() && custom_ == clNone) setCurrentIndex(last_);
  });
}

void TAdvColorSelector::AddColorItem(TColor Color, const QString& Text) {
  addItem(Swatch(Color), Text, QVariant::fromValue<uint32_t>(Color));
}

TColor TAdvColorSelector::SelectedColor() const {
  if (currentIndex() == MoreIndex()) return custom_;
  return currentData().value<uint32_t>();
}

void TAdvColorSelector::SetSelectedColor(TColor Color) {
  // The search stops before "More ...", whose data is clNone and would otherwise match a search
  // for clNone.
  for (int32_t i = 0; i < MoreIndex(); ++i)
    if (itemData(i).value<uint32_t>() == Color) {
      custom_ = clNone;
      setCurrentIndex(i);
      last_ = i;
      return;
    }
  custom_ = Color;
  setCurrentIndex(MoreIndex());
}

void TAdvColorSelector::paintEvent(QPaintEvent*) {
  QStylePainter Painter(this);
  QStyleOptionComboBox Option;
  initStyleOption(&Option);
  if (currentIndex() == MoreIndex()) {
    // The face is drawn from this changed option alone; the item in the list keeps its text.
    Option.currentText.clear();
    Option.currentIcon = custom_ == clNone ? QIcon() : Swatch(custom_);
  }
  Painter.drawComplexControl(QStyle::CC_ComboBox, Option);
  Painter.drawControl(QStyle::CE_ComboBoxLabel, Option);
}

TAdvPenWidthSelector::TAdvPenWidthSelector(QWidget* Parent) : QComboBox(Parent) {}

void TAdvPenWidthSelector::AddItem(const std::string& Caption, int32_t Tag) {
  QPixmap P(40, 12);
  P.fill(Qt::white);
  QPainter Painter(&P);
  // A hundred tag units make one pixel of line, with one pixel as the least: tag 300 fills rows 5
  // to 7, tag 50 just row 6.
  Painter.fillRect(0, 6 - std::max(1, Tag / 100) / 2, 40, std::max(1, Tag / 100), Qt::black);
  Painter.end();
  addItem(QIcon(P), QString::fromStdString(Caption), Tag);
}

int32_t TAdvPenWidthSelector::SelectedTag() const { return currentIndex() < 0 ? 0 : currentData().toInt(); }

void TAdvPenWidthSelector::SelectTag(int32_t Tag) {
  for (int32_t i = 0; i < count(); ++i)
    if (itemData(i).toInt() == Tag) {
      setCurrentIndex(i);
      return;
    }
  setCurrentIndex(count() > 0 ? 0 : -1);
}

TAdvOfficeComboBoxEdit::TAdvOfficeComboBoxEdit(bool Editable, QWidget* Parent) : QComboBox(Parent) {
  setEditable(Editable);
  setInsertPolicy(QComboBox::NoInsert);
  // currentTextChanged follows typing, choosing and SetText alike. A handler that changes the text
  // itself would come back here; inChange_ makes that nested call return at once.
  auto Changed = [this] {
    if (inChange_ || !OnChange) return;
    inChange_ = true;
    OnChange(this);
    inChange_ = false;
  };
  connect(this, &QComboBox::currentTextChanged, this, Changed);
}

int32_t TAdvOfficeComboBoxEdit::WidthFor(const std::string& Text) const {
  QStyleOptionComboBox Option;
  Option.initFrom(this);
  Option.editable = isEditable();
  const QSize Content(fontMetrics().horizontalAdvance(QString::fromStdString(Text)), fontMetrics().height());
  // The edit field's own margins come on top of the frame and button the style adds.
  return style()->sizeFromContents(QStyle::CT_ComboBox, &Option, Content, this).width() + 4;
}

void TAdvOfficeComboBoxEdit::SetText(const std::string& Value) {
  const QString T = QString::fromStdString(Value);
  if (isEditable()) {
    setEditText(T);
  } else {
    // A text that is no item gives -1, which leaves nothing selected.
    setCurrentIndex(findText(T));
  }
}

void TAdvOfficeComboBoxEdit::SetItems(const std::vector<std::string>& Items) {
  // clear() and the adding of items can change the current text, and the guard keeps OnChange
  // quiet meanwhile. The old value is put back because SetItems may run inside an OnChange
  // handler, where the guard must stay up.
  const bool Was = inChange_;
  inChange_ = true;
  clear();
  for (const std::string& I : Items) addItem(QString::fromStdString(I));
  inChange_ = Was;
}

TAdvGlowCheckButton::TAdvGlowCheckButton(const std::string& Caption, QWidget* Parent) : QToolButton(Parent) {
  setText(QString::fromStdString(Caption));
  // setChecked has no effect on a button that isn't checkable, so SetDown depends on this.
  setCheckable(true);
  setAutoRaise(true);
}

}  // namespace platform::ui
