/*
 * Builds a strip of captioned tool pictures, reports clicks by tag through OnToolClick and lays
 * the tools out again on a resize. A left release reaches eventFilter, then ItemClick, which drops
 * it while the program is busy or the tool is disabled. The order of items_ is the order on
 * screen, with Close last; tags do not follow it, so lookups go by tag or picture and only Layout
 * relies on positions.
 */
#include "app/workspace/ToolBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <chrono>
#include <thread>

#include "app/shell/core/ProgramState.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Application.h"

namespace app {

namespace ui = platform::ui;

namespace {
constexpr int32_t kToolStep = 64;
}

TPDFTools::TPDFTools(QWidget* Parent)
    : TPanel(Parent),
      items_{{{0, "NewPDF", "QMD_NewPDF48", 100, "New"},
              {1, "LoadPDF", "QMD_LoadPDF48", 101, "Load"},
              {2, "LoadImg", "QMD_Import48", 102, "Images"},
              {4, "CCW90Sel", "QMD_CCW9048", 104, "Rotate"},
              {5, "CW90Sel", "QMD_CW9048", 105, "Rotate"},
              {6, "CW180Sel", "QMD_Flip48", 106, "Rotate"},
              {3, "DelSel", "QMD_Delete48", 103, "Delete"},
              {7, "Close", "QMD_Exit64", 107, "Close"}}} {
  setObjectName("PnTools_Tools");
  band_ = new ui::TShape(this);
  band_->setObjectName("ShTools");
  band_->Pen.Style = ui::TPenStyle::psClear;
  band_->Pen.Width = 0;
  for (TItem& Item : items_) {
    const bool Close = Item.Tag == 7;
    Item.Picture = new ui::TImage(this);
    Item.Picture->setObjectName(QString(Item.Name) + "Img");
    Item.Picture->Center = true;
    Item.Picture->Transparent = true;
    Item.Picture->Stretch = Close;
    Item.Picture->resize(Close ? 64 : 48, Close ? 64 : 48);
    Item.Picture->move(0, 4);
    const std::string File = ImagesFolder + Item.BaseName + ".png";
    // A picture that cannot be loaded ends construction before the language registration below, so
    // no half-built strip stays registered.
    if (!Item.Picture->Picture.LoadFromFile(File))
      throw platform::Exception(LanguageFormat(3036, "Cannot open file \"%1\". No such file or directory", {File}));
    Item.Picture->installEventFilter(this);
    Item.Label = new ui::TLabel(this);
    Item.Label->setObjectName(QString(Item.Name) + "Lbl");
    Item.Label->AutoSize = false;
    Item.Label->Alignment = ui::TAlignment::taCenter;
    Item.Label->Layout = ui::TTextLayout::tlCenter;
    Item.Label->Transparent = true;
    Item.Label->Font.Name = "Arial";
    Item.Label->Font.SetSize(8);
    Item.Label->resize(Close ? 64 : 60, 16);
    // Until EnableItems runs, Close is the only tool that answers clicks.
    Item.Enabled = Close;
  }
  band_->lower();
  RegisterLanguageControl(this);
  UpdateTexts();
  Layout();
}

TPDFTools::~TPDFTools() { UnregisterLanguageControl(this); }

ui::TImage* TPDFTools::Picture(uint8_t Tag) const {
  for (const TItem& Item : items_)
    if (Item.Tag == Tag) return Item.Picture;
  return nullptr;
}

bool TPDFTools::ItemEnabled(uint8_t Tag) const {
  for (const TItem& Item : items_)
    if (Item.Tag == Tag) return Item.Enabled;
  return false;
}

void TPDFTools::UpdateTexts() {
  for (TItem& Item : items_) {
    int32_t Id = Item.TextId;
    std::string Default = Item.Caption;
    // In run mode 2 only the caption changes; a click still reports tag 7.
    if (Item.Tag == 7 && RunMode == 2) {
      Id = 108;
      Default = "Validate";
    }
    Item.Label->SetCaption(LanguageText(Id, Default));
  }
}

void TPDFTools::SetColor(ui::TColor Colour) {
  band_->Brush.Color = Colour;
  band_->update();
}

void TPDFTools::SetItemEnabled(ui::TImage* Picture, bool Enabled, const std::string& BaseName) {
  for (TItem& Item : items_) {
    if (Item.Picture != Picture) continue;
    Item.Enabled = Enabled;
    // Enabling keeps the picture shown; only a disabled tool changes its look.
    if (!Enabled && Picture->Picture.LoadFromFile(ImagesFolder + BaseName + "_Disabled.png")) Picture->update();
  }
}

void TPDFTools::EnableItems() {
  for (TItem& Item : items_) {
    // New and Load are disabled when RunKind is 1; the other tools are enabled whatever its value.
    const bool NewOrLoad = Item.Tag == 0 || Item.Tag == 1;
    SetItemEnabled(Item.Picture, !NewOrLoad || RunKind != 1, Item.BaseName);
  }
}

void TPDFTools::ItemClick(ui::TImage* Picture) {
  if (AppBusy) return;
  for (const TItem& Item : items_) {
    if (Item.Picture != Picture || !Item.Enabled) continue;
    // The picture shifts one pixel and back to show the press. Messages are pumped after each move
    // so that both are drawn before the handler starts; the 25 ms pause blocks the calling thread.
    Picture->move(Picture->x() + 1, Picture->y() + 1);
    ui::TApplication::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Picture->move(Picture->x() - 1, Picture->y() - 1);
    ui::TApplication::ProcessMessages();
    if (OnToolClick) OnToolClick(Picture, Item.Tag);
    return;
  }
}

bool TPDFTools::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    // The filter is installed on the tool pictures alone, which makes the cast valid. A release
    // dragged off the picture is swallowed without a click.
    auto* Picture = static_cast<ui::TImage*>(Watched);
    if (Picture->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint())) ItemClick(Picture);
    return true;
  }
  return TPanel::eventFilter(Watched, Event);
}

void TPDFTools::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  Layout();
}

// The seven tools centred in the space left of the Close tool, on a band reaching 14 pixels past
// the first and the last.
void TPDFTools::Layout() {
  band_->SetBounds(band_->x(), 0, band_->width(), height() + 2);
  TItem& Close = items_[7];
  Close.Picture->move(width() - 74, 4);
  Close.Label->move(Close.Picture->x() - 32, 52);
  // With width() 1000 the Close picture sits at 926, so Left starts at 273 and the tools stand at
  // 273, 337 and so on to 657.
  int32_t Left = (Close.Picture->x() - 380) / 2;
  for (size_t i = 0; i < 7; ++i, Left += kToolStep) {
    items_[i].Picture->move(Left, 4);
    // The label is 60 wide and the picture 48, so starting 6 further left centres one under the
    // other.
    items_[i].Label->move(Left - 6, 52);
  }
  const int32_t BandLeft = items_[0].Picture->x() - 14;
  // Continuing at width 1000: the band starts at 259 and is 657 + 48 + 4 - 259 + 10 = 460 wide,
  // ending at 719, which is 14 past the last picture's right edge at 705.
  band_->SetBounds(BandLeft, 0, items_[6].Picture->x() + 48 + 4 - BandLeft + 10, height() + 2);
}

}  // namespace app
