// The favorites in the page editor: listed in the panels, placed as independent copies, stored
// under a name from a panel, and deleted.
#include <strings.h>
#include <unistd.h>

#include <QScrollArea>
#include <algorithm>
#include <filesystem>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/TextConversions.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/editor/PageEditor.h"
#include "app/workspace/objects/Favorites.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace ui = platform::ui;

namespace {

// Favorites are shared property objects with a list item each, while the editor works on copies of
// them. ArrangePanel puts the matching items into one panel and wires their clicks, which lead to
// PlaceFavorite or, after a question, through a posted message to DeleteFavorite. Origin separates
// the two sides: placed copies carry 0, SaveFavorite accepts only 0, and DeleteFavorite touches
// files only for 1. Picture files change hands by path, so each move also updates the page objects
// that use the file, found by comparing paths without regard to case.
bool SameFile(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) == 0; }

// Points into P itself, so writing through the result changes the object; null for kinds that have
// no picture.
std::string* PictureOf(TDataProperties& P) {
  if (TPropMark* M = P.AsMark()) return &M->Picture;
  if (TPropSign* S = P.AsSign()) return &S->Picture;
  return nullptr;
}

// Non-null for the same kinds as PictureOf, which lets PlaceFavorite dereference it unchecked.
std::string* PictureNameOf(TDataProperties& P) {
  if (TPropMark* M = P.AsMark()) return &M->PictureName;
  if (TPropSign* S = P.AsSign()) return &S->PictureName;
  return nullptr;
}

}  // namespace

// Panel 0 lists every favorite and panels 1 to 6 one kind each: panel 3 takes Kind 2. A favorite
// has a single item widget, so listing it here takes it out of the panel that held it before.
void TViewFrm::ArrangePanel(int32_t Index) {
  if (Index < 0 || Index > 6) throw platform::Exception("Invalid data type (ArrangePanel).");
  TObjectPanel& P = Panels[size_t(Index)];
  int32_t K = 0;
  for (TFavorite& F : Favorites()) {
    if (Index > 0 && F.Props->Kind != Index - 1) continue;
    F.Item->setParent(P.Objects);
    // Rows are 32 pixels high: three matches land at 0, 32 and 64, and the list becomes 96 high.
    F.Item->move(1, 32 * K++);
    F.Item->OnClick = [this](QWidget* Sender) {
      auto* Item = static_cast<TDataObject*>(Sender->parentWidget());
      const uint8_t Tag = Item->TagOf(Sender);
      if (Tag == TDataObject::kPlaceTag) PlaceFavorite(Item);
      if (Tag == TDataObject::kDeleteTag) AskDeleteFavorite(Item);
    };
    // Qt hides a widget when its parent changes, so it must be shown again.
    F.Item->show();
  }
  P.Objects->resize(200, 32 * K);
}

void TViewFrm::PlaceFavorite(TDataObject* Item) {
  const int32_t I = IndexOfFavorite(Item);
  if (I < 0) return;
  const TDataProperties& FP = *Favorites()[size_t(I)].Props;
  std::unique_ptr<TDataProperties> P = FP.Clone();
  if (!P) return;
  // Marks the copy as no stored favorite, so SaveFavorite will accept it.
  P->Origin = 0;
  if (std::string* Picture = PictureOf(*P)) {
    const std::string Copy = NewTempPicture(P->Kind == dkMark ? "Mark" : "Sign");
    // By the names' bytes: Qt's own copy would encode them again as text, another file's name.
    std::error_code Error;
    if (!std::filesystem::copy_file(*Picture, Copy, std::filesystem::copy_options::overwrite_existing, Error))
      throw platform::Exception(LanguageFormat(3072, "Can not copy the picture \"%1\" (OnFavoritePlace).", {*Picture}));
    TempFiles.push_back(Copy);
    // The object shows the favorite's picture by the name it had, not by its copy's.
    std::string& Name = *PictureNameOf(*P);
    // Must run before Picture is redirected to the copy, as the name is derived from the old path.
    if (Name.empty()) Name = PictureFileName(*Picture);
    *Picture = Copy;
  }
  PlaceObject(std::move(P));
}

void TViewFrm::AskDeleteFavorite(TDataObject* Item) {
  if (ShowMsgBox(this, LanguageText(2126, "Delete the favorite ?"), DefaultMsgBoxCaption(), 36) != ui::mrYes) return;
  // Posted: the item's own click handling ends before the item goes.
  Post(WM_KQ_DELETEFAVORITE, reinterpret_cast<platform::win32::LPARAM>(Item));
}

void TViewFrm::DeleteFavorite(TDataObject* Item) {
  // The posted pointer may be stale by now; it is looked up in the list before anything is read
  // through it.
  if (IndexOfFavorite(Item) < 0) return;
  QWidget* Shown = Item->parentWidget();
  std::unique_ptr<TDataProperties> FP = TakeFavorite(Item);
  if (FP->Origin == 1) {
    if (std::string* Picture = PictureOf(*FP)) {
      const bool Mark = FP->Kind == dkMark;
      const int32_t PanelIndex = Mark ? 1 : 2;
      std::vector<int32_t> Users;
      for (int32_t i = 1; i < Image->LayersCount(); ++i) {
        TDataProperties* LP = LayerProperties(i);
        // The kind is compared first: an equal kind guarantees that PictureOf is not null.
        if (LP && LP->Kind == FP->Kind && SameFile(*PictureOf(*LP), *Picture)) Users.push_back(i);
      }
      if (Users.empty()) {
        // The panel lets go of the picture before its file is deleted.
        if (SameFile(Panels[size_t(PanelIndex)].Picture, *Picture)) ShowPanelPicture(PanelIndex, "", "");
        DeleteFileSafe(*Picture, false);
      } else {
        // The objects placed from the picture keep it: it moves into the temp folder.
        const std::string Target = NewTempPicture(Mark ? "Mark" : "Sign");
        std::string ErrorText;
        if (!MoveFileReplacing(*Picture, Target, ErrorText))
          throw platform::Exception(ErrorText + (Mark ? " (OnMarkDestroy)." : " (OnSignDestroy)."));
        TempFiles.push_back(Target);
        bool SelectedUser = false;
        for (int32_t i : Users) {
          *PictureOf(*LayerProperties(i)) = Target;
          SelectedUser = SelectedUser || i == SelectedLayer;
        }
        if (SelectedUser) ShowPanelPicture(PanelIndex, Target, Panels[size_t(PanelIndex)].Image->Text());
      }
    }
    DeleteFileSafe(FP->GetFileName(), false);
  }
  // TakeFavorite handed over only the properties; the item is freed here, and Shown was read
  // earlier for that reason. The panel that listed it is then laid out again to close the gap.
  delete Item;
  for (int32_t i = 0; i < 7; ++i)
    if (Shown == Panels[size_t(i)].Objects) ArrangePanel(i);
}

void TViewFrm::SaveFavorite(std::unique_ptr<TDataProperties> P, int32_t PanelIndex) {
  if (P->Origin != 0) return;
  std::string Name;
  if (ShowMsgBox(this, LanguageText(2125, "Save the favorite under the name of:"), DefaultMsgBoxCaption(), 0x80000021,
                 &Name) != ui::mrOk)
    return;
  Name = Trim(Name);
  if (Name.empty()) return;
  const int32_t Existing = IndexOfFavorite(Name);
  if (Existing >= 0) {
    if (ShowMsgBox(
            this,
            LanguageText(2128, "Another favorite with the same name already exists.\r\nDo you wish to overwrite it ?"),
            DefaultMsgBoxCaption(), 36) != ui::mrYes)
      return;
    // The old favorite goes first, since its files may bear the names about to be written; objects
    // still using its picture get a temp copy of it.
    DeleteFavorite(Favorites()[size_t(Existing)].Item);
  }
  P->Name = Name;
  if (std::string* Picture = PictureOf(*P)) {
    const bool Mark = P->Kind == dkMark;
    const std::string Target = ObjectsFolder + Name + (Mark ? ".Mark" : ".Sign") + ".png";
    std::string ErrorText;
    if (!MoveFileReplacing(*Picture, Target, ErrorText))
      throw platform::Exception(ErrorText + (Mark ? " (OnMarkSave)." : " (OnSignSave)."));
    const std::string Old = *Picture;
    // The file now belongs to the favorite, so its former path leaves the temp list.
    TempFiles.erase(
        std::remove_if(TempFiles.begin(), TempFiles.end(), [&](const std::string& F) { return SameFile(F, Old); }),
        TempFiles.end());
    for (int32_t i = 1; i < Image->LayersCount(); ++i) {
      TDataProperties* LP = LayerProperties(i);
      if (LP && LP->Kind == P->Kind && SameFile(*PictureOf(*LP), Old)) *PictureOf(*LP) = Target;
    }
    *Picture = Target;
    ShowPanelPicture(Mark ? 1 : 2, Target, Panels[size_t(Mark ? 1 : 2)].Image->Text());
    if (TPropSign* S = P->AsSign()) {
      // The picture is sized from the page bitmap: 2550 pixels wide at a WidthRatio of 20 gives
      // 510, and an AspectRatio of 0.4 a height of 204.
      S->PictureWidth = RoundHalfUp(Image->BitmapWidth() * S->WidthRatio / 100.0);
      S->PictureHeight = RoundHalfUp(S->AspectRatio * S->PictureWidth);
      int32_t TW, LH, TH;
      MeasureLines(S->Text, S->Font, TW, LH, TH);
      const int32_t W = TW > 0 ? std::max(TW, S->PictureWidth) : S->PictureWidth;
      S->LineHeight = TW > 0 ? LH : 0;
      // Centers the picture under wider text: text 600 wide over a picture of 510 gives 45.
      // Narrower or empty text leaves it at 0.
      S->PictureLeft = W > S->PictureWidth ? (W - S->PictureWidth) / 2 : 0;
    }
  } else if (TPropText* T = P->AsText()) {
    int32_t TW, LH, TH;
    MeasureLines(T->Text, T->Font, TW, LH, TH);
    T->LineHeight = TW > 0 ? LH : 0;
  }
  // Written first: a name the file cannot take leaves no favorite behind.
  P->SaveToFile();
  AddFavorite(std::move(P));
  ArrangePanel(PanelIndex);
}

}  // namespace app
