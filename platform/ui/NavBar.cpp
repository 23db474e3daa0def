/*
 * Stacks clickable tabs at the bottom of the bar and gives the room between them and the caption
 * band to the active panel. Arrange brings the panels in line with the bar's size, the panel count
 * and active_, so it has to follow a change of any of these. Painting and hit testing share
 * TabRect, which makes a click land on the tab drawn there. The panels are Qt children of the bar,
 * which deletes them; panels_ merely points to them.
 */
#include "platform/ui/NavBar.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform::ui {

namespace {

// clNone in a colour property selects the bar's built-in tone.
QColor Pick(TColor Color, TColor Default) { return ToQColor(Color == clNone ? Default : Color); }

}  // namespace

TAdvNavBarView::TAdvNavBarView(QWidget* Parent) : TAdvNavBar(Parent) {}

TAdvNavBarPanel* TAdvNavBarView::AddPanel(const std::string& Caption) {
  auto* P = new TAdvNavBarPanel(this);
  P->Caption = Caption;
  P->PanelIndex = int32_t(panels_.size());
  P->setAutoFillBackground(true);
  QPalette Pal = P->palette();
  Pal.setColor(QPalette::Window, Qt::white);
  P->setPalette(Pal);
  panels_.push_back(P);
  // One more tab takes kTabHeight from the earlier panels too, and a child added to a visible bar
  // stays hidden until setVisible.
  Arrange();
  return P;
}

void TAdvNavBarView::SetActiveTabIndex(int32_t Index) {
  // Choosing the active tab again ends here without OnChange. For a real change the handler runs
  // last, when index and layout are settled.
  if (Index < 0 || Index >= PanelCount() || Index == active_) return;
  active_ = Index;
  Arrange();
  update();
  if (OnChange) OnChange(this);
}

void TAdvNavBarView::SetPanelCaption(int32_t Index, const std::string& Caption) {
  panels_[size_t(Index)]->Caption = Caption;
  update();
}

QRect TAdvNavBarView::TabRect(int32_t Index) const {
  // Counted from the bottom edge: with a height of 400 and three panels, tab 0 starts at 322 and
  // tab 2 at 374.
  const int32_t Top = height() - kTabHeight * (PanelCount() - Index);
  return QRect(0, Top, width(), kTabHeight);
}

QSize TAdvNavBarView::PanelSize() const {
  // The same bar leaves 400 - 24 - 78 - 1 = 297 pixels; the height stops at 0 when the tabs need
  // more than there is.
  return QSize(width() - 2, std::max(0, height() - kCaptionHeight - kTabHeight * PanelCount() - 1));
}

void TAdvNavBarView::Arrange() {
  const QSize S = PanelSize();
  for (TAdvNavBarPanel* P : panels_) {
    P->setGeometry(1, kCaptionHeight, S.width(), S.height());
    P->setVisible(P->PanelIndex == active_);
  }
}

void TAdvNavBarView::resizeEvent(QResizeEvent* Event) {
  TAdvNavBar::resizeEvent(Event);
  Arrange();
}

void TAdvNavBarView::mouseReleaseEvent(QMouseEvent* Event) {
  for (int32_t i = 0; i < PanelCount(); ++i)
    if (TabRect(i).contains(Event->position().toPoint())) {
      SetActiveTabIndex(i);
      return;
    }
}

void TAdvNavBarView::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), Pick(SectionColor, 0xFAF1E9));
  QLinearGradient Caption(0, 0, 0, kCaptionHeight);
  Caption.setColorAt(0, Pick(CaptionColor, 0xF7E4D3));
  Caption.setColorAt(1, Pick(CaptionColorTo, 0xF1D2B8));
  P.fillRect(0, 0, width(), kCaptionHeight, Caption);
  P.setPen(Qt::black);
  QFont F("Tahoma");
  F.setPixelSize(13);
  F.setBold(true);
  P.setFont(F);
  // Without panels active_ is 0 and equals PanelCount(), so no caption is read.
  if (active_ < PanelCount())
    P.drawText(QRect(6, 0, width() - 12, kCaptionHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(panels_[size_t(active_)]->Caption));
  F.setBold(false);
  F.setPixelSize(11);
  P.setFont(F);
  for (int32_t i = 0; i < PanelCount(); ++i) {
    const QRect R = TabRect(i);
    QLinearGradient G(0, R.top(), 0, R.bottom());
    const bool Down = i == active_;
    G.setColorAt(0, Pick(Down ? DownTabColor : DefaultTabColor, Down ? 0x8ED3FF : 0xF7E4D3));
    G.setColorAt(1, Pick(Down ? DownTabColorTo : DefaultTabColorTo, Down ? 0x55BBFF : 0xF1D2B8));
    P.fillRect(R, G);
    P.setPen(Pick(SplitterColor, 0xC09A7B));
    P.drawLine(R.topLeft(), R.topRight());
    P.setPen(Qt::black);
    P.drawText(R.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(panels_[size_t(i)]->Caption));
  }
  P.setPen(Pick(BorderColor, 0xC09A7B));
  P.drawRect(0, 0, width() - 1, height() - 1);
}

}  // namespace platform::ui
