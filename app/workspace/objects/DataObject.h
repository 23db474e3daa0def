// One favorite in the page editor's favorites lists: the kind's picture, the name, and the place
// and delete pictures, whose clicks the editor tells apart by their tags.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/workspace/objects/DataProperties.h"
#include "platform/ui/StandardControls.h"

namespace app {

class TKQLabel;

class TDataObject : public platform::ui::TPanel {
 public:
  static constexpr int32_t kMaxWidth = 200;
  static constexpr int32_t kMaxHeight = 32;
  static constexpr uint8_t kPlaceTag = 5;
  static constexpr uint8_t kDeleteTag = 6;

  explicit TDataObject(QWidget* Parent = nullptr);

  // Renames the children after the object ("_Lbl", "_ImgDel", "_ImgPlc", "_ImgId") and clears the
  // captions.
  virtual void SetName(const std::string& Name);
  // Keeps the width at most 200 and the height at most 32 pixels.
  virtual bool CanResize(int32_t& NewWidth, int32_t& NewHeight);
  virtual void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  void SetCaption(const std::string& Text);
  // Shows the picture of the object's kind.
  void UpdatePicture();
  // The tag of one of the object's pictures (5 place, 6 delete), else 0.
  uint8_t TagOf(const QWidget* Picture) const;

  TDataProperties* Properties = nullptr;  // not owned
  // A click on the place or the delete picture; Sender is the picture.
  std::function<void(QWidget* Sender)> OnClick;

  TKQLabel* Label = nullptr;
  platform::ui::TImage* DeletePicture = nullptr;
  platform::ui::TImage* PlacePicture = nullptr;
  platform::ui::TImage* KindPicture = nullptr;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Arrange();
};

// The picture file of a kind ("QMD_ItemMark.png" ...; Card "QMD_ItemDig.png"); empty for others.
std::string KindPictureName(uint8_t Kind);
// How many TDataObject were made since start-up.
int32_t DataObjectCount();

// A favorites list entry for Props (not owned; no owner, no parent): named "DataObj_" + kind + "_"
// + the running count (a Card keeps an empty name), with its kind picture. The caller sets the
// caption and the parent.
TDataObject* CreateFavoriteObject(TDataProperties* Props);

}  // namespace app
