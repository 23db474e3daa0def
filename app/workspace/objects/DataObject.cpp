/*
 * Shows one object as a small panel with a kind picture, a label and two clickable pictures for
 * placing and deleting. SetBounds, SetCaption and resize events all end in Arrange, which lays the
 * children out from the current size and text. Clicks on the two pictures reach the panel through
 * its event filter, which passes them to OnClick. CreateFavoriteObject builds a panel, ties it to
 * its properties and names it from the running count.
 */
#include "app/workspace/objects/DataObject.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/shell/controls/GradientShape.h"
#include "app/shell/core/ProgramState.h"

namespace app {

namespace ui = platform::ui;

namespace {

// The unit's running count of objects made; the GUI thread alone makes them.
int32_t& Counter() {
  // Goes up with each construction and never down, so a number is not used again after its object
  // is deleted.
  static int32_t Count = 0;
  return Count;
}

ui::TImage* MakePicture(QWidget* Parent, const std::string& File) {
  auto* Picture = new ui::TImage(Parent);
  Picture->resize(24, 24);
  Picture->Transparent = true;
  if (!File.empty()) Picture->Picture.LoadFromFile(ImagesFolder + File);
  return Picture;
}

}  // namespace

std::string KindPictureName(uint8_t Kind) {
  switch (Kind) {
    case dkMark:
      return "QMD_ItemMark.png";
    case dkSign:
      return "QMD_ItemSign.png";
    case dkRect:
      return "QMD_ItemRect.png";
    case dkText:
      return "QMD_ItemText.png";
    case dkNote:
      return "QMD_ItemNote.png";
    case dkStamp:
      return "QMD_ItemStamp.png";
    case dkCard:
      return "QMD_ItemDig.png";
    default:
      return {};
  }
}

int32_t DataObjectCount() { return Counter(); }

TDataObject::TDataObject(QWidget* Parent) : TPanel(Parent) {
  ++Counter();
  setFocusPolicy(Qt::StrongFocus);  // the pointer entering gives it the focus
  setMaximumSize(kMaxWidth, kMaxHeight);
  // Made before the pictures, so it stacks beneath them where Arrange lets it run under the place
  // picture.
  Label = new TKQLabel(this);
  Label->Transparent = true;
  Label->move(0, 4);
  DeletePicture = MakePicture(this, "QMD_Delete24.png");
  PlacePicture = MakePicture(this, "QMD_PObj24.png");
  KindPicture = MakePicture(this, "");
  KindPicture->move(4, 4);
  for (QWidget* P : {static_cast<QWidget*>(DeletePicture), static_cast<QWidget*>(PlacePicture)})
    P->installEventFilter(this);
  // Comes last because Arrange reads the label and all three pictures.
  SetBounds(0, 0, kMaxWidth, kMaxHeight);
}

void TDataObject::SetName(const std::string& Name) {
  setObjectName(QString::fromStdString(Name));
  Label->setObjectName(QString::fromStdString(Name + "_Lbl"));
  DeletePicture->setObjectName(QString::fromStdString(Name + "_ImgDel"));
  PlacePicture->setObjectName(QString::fromStdString(Name + "_ImgPlc"));
  KindPicture->setObjectName(QString::fromStdString(Name + "_ImgId"));
  // Naming also clears the text, so a caption has to be set after the name.
  Caption.clear();
  Label->SetCaption("");
}

// Never refuses: it cuts the size down to the maximum in place and answers true.
bool TDataObject::CanResize(int32_t& NewWidth, int32_t& NewHeight) {
  NewWidth = std::min(NewWidth, kMaxWidth);
  NewHeight = std::min(NewHeight, kMaxHeight);
  return true;
}

void TDataObject::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  if (!CanResize(Width, Height)) return;
  setGeometry(Left, Top, std::max(Width, 0), std::max(Height, 0));
  // Qt sends no resize event for a mere move and delays it for a hidden widget, so the layout is
  // done here at once.
  Arrange();
}

void TDataObject::SetCaption(const std::string& Text) {
  Label->SetCaption(Text);
  Arrange();
}

void TDataObject::UpdatePicture() {
  KindPicture->Picture.LoadFromFile(ImagesFolder + KindPictureName(Properties ? Properties->Kind : 0xFF));
  KindPicture->PictureChanged();
}

uint8_t TDataObject::TagOf(const QWidget* Picture) const {
  if (Picture == PlacePicture) return kPlaceTag;
  if (Picture == DeletePicture) return kDeleteTag;
  return 0;
}

void TDataObject::Arrange() {
  // For a width of 200 with 24-pixel pictures, delete goes to 172 and place to 144; the label
  // starts at 32 and is 136 wide. Its height is measured at that width and then centred, so a
  // caption change needs a new layout too.
  const int32_t W = width(), H = height();
  DeletePicture->move(W - 4 - DeletePicture->width(), DeletePicture->y());
  PlacePicture->move(DeletePicture->x() - 4 - PlacePicture->width(), PlacePicture->y());
  // The label runs from beside the kind picture to the delete picture, under the place picture.
  const int32_t LabelLeft = KindPicture->x() + KindPicture->width() + 4;
  const int32_t LabelHeight = std::max(Label->TextRect(std::max(DeletePicture->x() - 4 - LabelLeft, 0)).Height(), 0);
  Label->setGeometry(LabelLeft, (H - LabelHeight) / 2, std::max(DeletePicture->x() - 4 - LabelLeft, 0), LabelHeight);
}

void TDataObject::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  Arrange();
}

void TDataObject::paintEvent(QPaintEvent* Event) {
  TPanel::paintEvent(Event);
  // A spacing outer bevel, then a lowered inner one.
  QPainter P(this);
  const QRect R = rect().adjusted(1, 1, -2, -2);
  // Shadow on the top and left with white on the bottom and right makes the frame look sunken.
  P.setPen(ui::ToQColor(ui::clBtnShadow));
  P.drawLine(R.topLeft(), R.topRight());
  P.drawLine(R.topLeft(), R.bottomLeft());
  P.setPen(ui::ToQColor(ui::clWhite));
  P.drawLine(R.bottomLeft(), R.bottomRight());
  P.drawLine(R.topRight(), R.bottomRight());
}

void TDataObject::enterEvent(QEnterEvent* Event) {
  TPanel::enterEvent(Event);
  setFocus(Qt::MouseFocusReason);
}

bool TDataObject::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    auto* Picture = static_cast<QWidget*>(Watched);
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position is checked: dragging off the picture cancels the click.
    if (TagOf(Picture) && Picture->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint()) && OnClick) {
      OnClick(Picture);
      return true;
    }
  }
  return TPanel::eventFilter(Watched, Event);
}

// The panel is made without a parent, so the caller must give it one or delete it.
TDataObject* CreateFavoriteObject(TDataProperties* Props) {
  auto* Object = new TDataObject(nullptr);
  Object->Properties = Props;
  Object->UpdatePicture();
  static const char* const Kinds[] = {"Mark", "Sign", "Rect", "Text", "Note", "Stamp"};
  // The test keeps the index inside the six names; null properties or a later kind leave the
  // object unnamed. The constructor has already counted this object, so kind 3 made fifth becomes
  // "DataObj_Text_5".
  if (Props && Props->Kind <= dkStamp)
    Object->SetName(std::string("DataObj_") + Kinds[Props->Kind] + "_" + std::to_string(DataObjectCount()));
  return Object;
}

}  // namespace app
