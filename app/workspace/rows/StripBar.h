#pragma once

#include <QScrollBar>
#include <optional>

namespace app {

// The row's scroll bar, drawn again only when a change of its range or value moves what it shows.
// A loading row grows its range and scrolls to its end at every placing, and once the row is long
// the handle stays at its end at its least length: each of those repaints drew the same pixels, and
// Qt hands the spans of a long line to its pool of threads and waits for them, so a repaint took as
// long as the slowest of them waited for a processor (up to 75 ms on a busy machine). The changes
// are looked at once they are all made: a range grown before the scroll to the new end moves the
// handle only in between.
class TStripBar : public QScrollBar {
 public:
  explicit TStripBar(QWidget* Parent);

 protected:
  void sliderChange(SliderChange Change) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  struct TShown {
    QRect Handle;
    bool AtStart = false, AtEnd = false;
    bool operator==(const TShown&) const = default;
  };
  TShown Shown() const;

  std::optional<TShown> painted_;
  bool checkQueued_ = false;
};

}  // namespace app
