// A document row: a header with the document's name and page count and its Close button, above the
// strip of page thumbnails. The row holds the document's state and loads the document into its strip.
#pragma once

#include <string>

#include "app/workspace/WorkspaceEvents.h"
#include "platform/ui/StandardControls.h"

namespace app {

class TKQCollection;

class TKQLiner : public platform::ui::TPanel {
 public:
  static constexpr int32_t kExpandedHeight = 206;
  static constexpr int32_t kCollapsedHeight = 26;

  TKQLiner(QWidget* Parent, const TKQEvents& Events);

  // Loads the document into the strip: true for an untitled row; false when the file does not open
  // as PDF; raises for an encrypted file.
  bool LoadDocument();
  void UpdateCaption();
  void SetName(const std::string& Name);
  void SetActive(bool Value);
  // Page commands: 0 select all, 1 deselect all, 5 delete the selected pages (after the question).
  void RunPageCommand(uint8_t Command);
  // A key of the strip: Esc and Del alone, or with a modifier the letter of a command.
  bool PageKey(int Key, Qt::KeyboardModifiers Shift);

  std::string FileName;
  bool Untitled = false;
  bool Released = false;
  bool Expanded = true;
  bool Modified = false;
  bool Active = false;
  bool LoadPending = false;
  int32_t SourceKind = 0;
  int32_t FileOrigin = 0;
  TKQEvents Events;
  platform::ui::TLabel* CaptionLabel = nullptr;
  platform::ui::TImage* CloseButton = nullptr;
  TKQCollection* Strip = nullptr;
  // The row's Close button was clicked.
  std::function<void(TKQLiner*)> OnClose;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The file-name part of a path.
std::string FileNamePart(const std::string& Path);

}  // namespace app
