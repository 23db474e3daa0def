// The strip of a document row: its pages as thumbnails, one 172-pixel cell each in page order,
// scrolled sideways. The strip is one widget that paints the cells in view and hit-tests them; the
// thumbnails are plain objects. Process fills it from a PDF file, the pictures rendered on workers.
#pragma once

#include <QScrollBar>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/controls/ControlPoints.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/WorkspaceEvents.h"
#include "app/workspace/rows/Thumbnail.h"

namespace app {

class TPageLoader;

class TKQCollection : public QWidget, public IKQWheelTarget {
 public:
  static constexpr int32_t kCellWidth = TKQThumbnail::kCellWidth;
  static constexpr int32_t kHeight = 180;

  explicit TKQCollection(QWidget* Parent);
  ~TKQCollection() override;

  // Fills the empty strip with the pages of FileName. False when the file does not open as PDF
  // (OpenFailure then says why, when the reader said); raises "This document is encrypted and it
  // can't be loaded.(name)" for an encrypted one. A cancel from the progress handler stops the load
  // and sets Cancelled.
  bool Process(const std::string& FileName);
  // Adds image files as pages at the end (every frame of a TIFF file), made on worker threads. False
  // when a page got not even the stand-in picture. A cancel from the progress handler stops the
  // import and sets Cancelled; an image that does not become a page raises, the pages before it stay.
  bool ImportImages(const std::vector<std::string>& Files);
  // Appends a page made elsewhere as the last page and keeps it in view.
  void AppendPage(std::unique_ptr<TKQThumbnail> Thumbnail);
  // Tells the user, once a load or import has placed its pages, which pages are shown without part
  // of them because a limit stopped their drawing (nothing when none are).
  void TellLimitOmissions(const std::vector<TLimitOmission>& Omissions);

  int32_t Count() const { return int32_t(thumbnails_.size()); }
  TKQThumbnail* Thumbnail(int32_t Index) const { return thumbnails_[size_t(Index)].get(); }
  // The index of the thumbnail under X (strip coordinates), or -1.
  int32_t ThumbnailAt(int32_t X) const;
  int32_t IndexOf(const TKQThumbnail* Thumbnail) const;
  int32_t SelectedCount() const;
  void SetName(const std::string& Name);

  int32_t ScrollPosition() const { return bar_->value(); }
  void ScrollTo(int32_t X);
  // Scrolls the least needed to show the thumbnail's whole cell.
  void ScrollIntoView(int32_t Index);
  void SetCurrentThumbnail(TKQThumbnail* Thumbnail);
  // A strip takes the wheel while some of its pages are out of view and moves by its delta in
  // pixels; over a strip whose pages fit, the wheel goes on to the panel that wants it (the list).
  bool WantsWheel() const override { return bar_->maximum() > 0; }
  void Wheel(int32_t Delta) override;
  // The page under the mouse, framed while it is there (its frame stays while it is selected).
  TKQThumbnail* HoverThumbnail() const { return hovered_; }

  // Selection as the mouse makes it: a plain click selects the page alone, Ctrl toggles it, Shift
  // selects from the current page to it.
  void ClickPage(int32_t Index, Qt::KeyboardModifiers Shift);
  void SelectAll(bool Selected);
  // Takes the selected pages out of the strip and renumbers the rest.
  void RemoveSelected();
  // The selected thumbnails in page order.
  std::vector<TKQThumbnail*> SelectedThumbnails() const;
  // Copies of Thumbnails (sharing their pages) inserted before page Position (from 1; -1 the end).
  // Pages appended at the end are selected and the last becomes the current one.
  void InsertThumbnails(int32_t Position, const std::vector<TKQThumbnail*>& Thumbnails);
  // Frees these thumbnails of the strip and renumbers the rest.
  void RemoveThumbnails(const std::vector<TKQThumbnail*>& Thumbnails);
  // Shows the insertion marker on one side of page Index (1 left, 2 right) and clears every other;
  // Index -1 clears them all.
  void ShowMarker(int32_t Index, uint8_t Side);
  // The page a drag started on (-1 when no drag runs) and its mode: 1 move, 2 copy.
  int32_t DragIndex() const { return dragging_ ? press_ : -1; }
  uint8_t DragMode() const { return dragMode_; }

  bool HasPages = false;
  bool Cancelled = false;
  // Why the last Process found the file not to open as PDF, in the reader's words; empty otherwise.
  std::string OpenFailure;
  TKQThumbnail* CurrentThumbnail = nullptr;
  TKQEvents Events;
  // The strip's page count changed (the row re-captions).
  std::function<void()> OnPagesChanged;
  // A page of the strip became its current one.
  std::function<void()> OnCurrentChanged;
  // A key the strip does not handle itself (the row's page commands).
  std::function<bool(int Key, Qt::KeyboardModifiers Shift)> OnKey;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

 private:
  // The steps of Process: whether the file opened (the outcome says how it failed), a batch of
  // the loader's pages placed as thumbnails, the new cells shown, and the strip left as the load
  // ended (raising for a lost page or an encrypted file).
  struct TLoadOutcome;
  static bool LoaderOpened(const TPageLoader& Loader, TLoadOutcome& Out);
  void PlaceBatch(TPageLoader& Loader, const std::string& FileName, TLoadOutcome& Out);
  void ShowPlaced(int32_t Before);
  bool FinishLoad(const std::string& FileName, const TLoadOutcome& Out);
  void Add(std::unique_ptr<TKQThumbnail> Thumbnail);
  void Renumber();
  void UpdateRange();
  void SetHover(TKQThumbnail* Thumbnail);
  int32_t CellsWidth() const { return Count() * kCellWidth; }
  QScrollBar* bar_;
  int32_t scrolledTo_ = 0;  // the scroll position the cells were last drawn at
  std::vector<std::unique_ptr<TKQThumbnail>> thumbnails_;
  std::string name_ = "Coll";
  int32_t focus_ = -1;  // the page the arrows move from
  // A press on a page, which a move of 5 pixels turns into a drag.
  int32_t press_ = -1;
  QPoint pressAt_;
  Qt::MouseButton pressButton_ = Qt::NoButton;
  Qt::KeyboardModifiers pressShift_;
  bool dragging_ = false;
  TKQThumbnail* hovered_ = nullptr;
  uint8_t dragMode_ = 0;
};

}  // namespace app
