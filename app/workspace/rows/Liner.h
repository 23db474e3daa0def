// A document row: a header with the document's name and page count and its Close button, above the
// strip of page thumbnails. The row holds the document's state and loads the document into its strip.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell/controls/ControlPoints.h"
#include "app/workspace/WorkspaceEvents.h"
#include "app/workspace/rows/DocumentFiles.h"
#include "platform/ui/StandardControls.h"

namespace app {

class TKQCollection;
class TRVKCheckBox3State;

class TKQLiner : public platform::ui::TPanel, public IKQWheelTarget {
 public:
  static constexpr int32_t kExpandedHeight = 206;
  static constexpr int32_t kCollapsedHeight = 26;

  TKQLiner(QWidget* Parent, const TKQEvents& Events);

  // Loads the document into the strip: true for an untitled row; false when the file does not open
  // as PDF; raises for an encrypted file.
  bool LoadDocument();
  // Image files as pages at the end of the strip; the row is modified when it gained a page, also
  // when a later picture was refused.
  bool AddImageFiles(const std::vector<std::string>& Files);
  void UpdateCaption();
  void SetName(const std::string& Name);
  void SetActive(bool Value);
  // Page commands (0 select all, 1 deselect all, 2 cut, 3 copy, 4 paste, 5 delete, 7 break at the
  // current page, 8 save), carried out by the workspace.
  void RunPageCommand(uint8_t Command);
  // A key of the strip: Esc and Del alone, or with a modifier the letter of a command.
  bool PageKey(int Key, Qt::KeyboardModifiers Shift);
  void SetModified(bool Value);
  // Whether the row holds changes a save would write: modified since it was read or saved, with
  // pages to write (a row whose pages all went elsewhere leaves its file as it was and cannot be
  // saved). The title is bold, and closing the row or the window asks to save it, exactly then.
  bool HasChangesToSave() const;
  // Sets the name of the row's file and re-captions.
  void SetDocumentName(const std::string& Name);
  // The number the next document broken off this one takes (from 2).
  int32_t NextCopyNumber() { return CopyCounter++; }
  // Raises the row-button event of Kind (0 rename, 1 save, 2 save as, 3 close, 4 destroy).
  void ButtonClick(uint8_t Kind);
  // Pages shown (row height 206) or hidden (26); the rows are laid out again.
  void SetExpanded(bool Value);
  void ToggleThumbnails();
  // The buttons a run shows: in a host-driven editing run the first button renames, and a row the
  // host sent (SourceKind 0) can be destroyed.
  void ApplyRunMode();
  // The row's file fields for the file operations, and back.
  TDocumentFile DocumentFile() const;
  void TakeDocumentFile(const TDocumentFile& File);

  std::string FileName;
  bool Untitled = false;
  bool Released = false;
  bool Expanded = true;
  bool Modified = false;
  bool Active = false;
  bool LoadPending = false;
  int32_t SourceKind = 0;
  int32_t FileOrigin = 0;
  std::string HostName;
  int32_t CopyCounter = 2;
  // 0 no pages marked, 1 pages cut, 2 pages copied.
  uint8_t ClipboardMode = 0;
  TKQEvents Events;
  platform::ui::TLabel* CaptionLabel = nullptr;
  platform::ui::TImage* SaveButton = nullptr;
  platform::ui::TImage* SaveAsButton = nullptr;
  platform::ui::TImage* CloseButton = nullptr;
  platform::ui::TImage* DeleteButton = nullptr;
  TRVKCheckBox3State* CheckBox = nullptr;
  // Set by the container: lays the rows out after the height changed.
  std::function<void()> OnLinerResize;
  TKQCollection* Strip = nullptr;

  // The wheel over the row's own parts goes on to the panel that wants it (the list).
  bool WantsWheel() const override { return false; }
  void Wheel(int32_t) override {}

 protected:
  void wheelEvent(QWheelEvent* Event) override { PassWheel(this, Event); }
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
};

// The file-name part of a path.
std::string FileNamePart(const std::string& Path);

}  // namespace app
