// The component pack's navigation bar with its panels: a caption band naming the active panel, the
// panel itself, and one tab per panel stacked below, Office style. A change of the active panel
// raises OnChange.
#pragma once

#include <QStackedWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ComponentPack.h"

namespace platform::ui {

class TAdvNavBarPanel : public QWidget {
 public:
  explicit TAdvNavBarPanel(QWidget* Parent = nullptr) : QWidget(Parent) {}
  std::string Caption;
  int32_t PanelIndex = 0;
};

class TAdvNavBarView : public TAdvNavBar {
 public:
  static constexpr int32_t kCaptionHeight = 24;
  static constexpr int32_t kTabHeight = 26;

  explicit TAdvNavBarView(QWidget* Parent = nullptr);
  TAdvNavBarPanel* AddPanel(const std::string& Caption);
  int32_t PanelCount() const { return int32_t(panels_.size()); }
  TAdvNavBarPanel* Panel(int32_t Index) const { return panels_[size_t(Index)]; }
  int32_t ActiveTabIndex() const { return active_; }
  // Raises OnChange when the index changes.
  void SetActiveTabIndex(int32_t Index);
  void SetPanelCaption(int32_t Index, const std::string& Caption);
  // The tab of a panel in the bar's coordinates (tests click it).
  QRect TabRect(int32_t Index) const;
  // The size a panel gets.
  QSize PanelSize() const;
  std::function<void(TAdvNavBarView*)> OnChange;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void Arrange();
  std::vector<TAdvNavBarPanel*> panels_;
  int32_t active_ = 0;
};

}  // namespace platform::ui
