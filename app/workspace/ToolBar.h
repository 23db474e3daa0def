// The main window's tool bar: seven picture tools centred on a rounded band and the Close tool at the
// right end, each with its caption below. A click gives a short pressed look and raises OnToolClick
// with the tool's tag; until EnableItems runs only Close reacts.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/shell/texts/LanguageTexts.h"
#include "platform/ui/StandardControls.h"

namespace app {

class TPDFTools : public platform::ui::TPanel, public ILanguageControl {
 public:
  explicit TPDFTools(QWidget* Parent);
  ~TPDFTools() override;

  // Tags: 0 New, 1 Load, 2 Images, 3 Delete, 4 rotate left, 5 rotate right, 6 rotate 180, 7 Close.
  std::function<void(QWidget* Sender, uint8_t Tag)> OnToolClick;

  void EnableItems();
  void SetItemEnabled(platform::ui::TImage* Picture, bool Enabled, const std::string& BaseName);
  void ItemClick(platform::ui::TImage* Picture);
  void UpdateTexts() override;
  void SetColor(platform::ui::TColor Colour);
  // The picture of a tag (for tests and the skin).
  platform::ui::TImage* Picture(uint8_t Tag) const;
  bool ItemEnabled(uint8_t Tag) const;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TItem {
    uint8_t Tag;
    const char* Name;
    const char* BaseName;
    int32_t TextId;
    const char* Caption;
    platform::ui::TImage* Picture = nullptr;
    platform::ui::TLabel* Label = nullptr;
    bool Enabled = false;
  };
  void Layout();
  platform::ui::TShape* band_ = nullptr;
  std::array<TItem, 8> items_;
};

}  // namespace app
