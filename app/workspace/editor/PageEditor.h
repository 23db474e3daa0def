// The page editor: a modal window showing one page rendered at 300 dpi in a layered view, where the
// user places marks, signatures, rectangles, texts, notes and stamps, moves, resizes and deletes
// them, applies them to the page or a typed page range, and keeps favorites. The panels of the
// navigation bar on the right describe the objects (EditorPanels.cpp); the layers are the objects
// (EditorLayers.cpp); applying writes them through the facade (EditorApply.cpp); the favorites
// are listed, placed, stored and deleted in EditorFavorites.cpp.
#pragma once

#include <QMenu>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/workspace/editor/ApplyObjects.h"
#include "app/workspace/editor/OpenPage.h"
#include "app/workspace/objects/DataObject.h"
#include "app/workspace/objects/DataProperties.h"
#include "platform/ui/ComponentPack.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavBar.h"
#include "platform/ui/Selectors.h"
#include "platform/ui/StandardControls.h"
#include "platform/win32/messages/Messages.h"

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace engine {
class TBriskPDF;
}

namespace app {

class TKQCollection;
class TKQThumbnail;
class TVLRBCButtonV2;

// The editor's private messages.
constexpr platform::win32::UINT WM_KQ_DELETEFAVORITE = platform::win32::WM_USER + 1;
constexpr platform::win32::UINT WM_KQ_RESTOREMOUSEMODE = platform::win32::WM_USER + 8;
constexpr platform::win32::UINT WM_KQ_RESTOREZOOMFILTER = platform::win32::WM_USER + 9;

// The controls of one object panel (those its kind has; the others stay null).
struct TObjectPanel {
  platform::ui::TAdvNavBarPanel* Panel = nullptr;
  QWidget* Objects = nullptr;  // the favorites' panel inside the scroll box
  QScrollArea* Scroll = nullptr;
  TVLRBCButtonV2* Place = nullptr;
  TVLRBCButtonV2* Save = nullptr;
  platform::ui::TAdvOfficeComboBoxEdit *Alpha = nullptr, *Ratio = nullptr, *FontName = nullptr, *FontSize = nullptr,
                                       *NoteType = nullptr;
  platform::ui::TAdvGlowCheckButton *Bold = nullptr, *Italic = nullptr;
  platform::ui::TAdvColorSelector *Color = nullptr, *Fill = nullptr;
  platform::ui::TAdvPenWidthSelector* PenWidth = nullptr;
  platform::ui::TEdit *Image = nullptr, *Title = nullptr;
  // The picture file of a mark or signature panel; Image shows the name of the picture it stands for.
  std::string Picture;
  QPushButton* Browse = nullptr;
  platform::ui::TMemo* Content = nullptr;
  QCheckBox *Extract = nullptr, *Date = nullptr, *Open = nullptr;
  std::vector<platform::ui::TLabel*> Labels;
};

class TViewFrm : public platform::ui::TForm {
 public:
  static constexpr int32_t kNavBarWidth = 218;

  // Engine: the facade whose selected document is the page's one-page PDF, page 1 selected.
  TViewFrm(QWidget* Owner, engine::TBriskPDF& Engine);
  ~TViewFrm() override;

  // Renders the page into the view, with every annotation hatched over it when asked; raises "Error
  // during render (OpenPage)." when it does not render.
  void LoadPage(bool PaintAnnotations = false);
  void SetPageCaption(const std::string& FileName, const std::string& PageWord, platform::ui::TWindowState State,
                      int32_t Count, int32_t Page);
  void UpdateNavButtons();
  void FwdClick();
  void RwdClick();
  // The close question; false keeps the window open.
  bool FormCloseQuery();
  // Key-up of the form, the pager and the view (virtual key codes): Esc, arrows, Delete.
  void HitKey(uint16_t Key);

  // ---------------------------------------------------------------- panels
  void InitPanels();
  void UpdateTexts();
  // A new object of the panel's kind (PanelIndex 1..6) from its controls.
  std::unique_ptr<TDataProperties> PanelToProperties(int32_t PanelIndex);
  void ReadFontPanel(int32_t PanelIndex, TPropFont& Font);
  void ShowFontPanel(const TPropFont& Font, uint8_t Kind);
  void ShowObjectProperties(const TDataProperties& P);
  void CheckIntegerNumberBounds(platform::ui::TAdvOfficeComboBoxEdit* Combo);
  void FontNameChange(int32_t PanelIndex);
  // Tags: 1 previous, 2 next, 3 Place, 4 Save (of PanelIndex), 7 mark picture, 8 signature picture.
  void ActionClick(int32_t Tag, int32_t PanelIndex = 0);

  // ---------------------------------------------------------------- objects on the page
  // Adds a layer for P, draws it in the middle of the visible part and selects it.
  void PlaceObject(std::unique_ptr<TDataProperties> P);
  void RenderLayer(int32_t Layer, const TDataProperties& P, int32_t Width, int32_t Height, int32_t PenWidth);
  // The object layer under a page-bitmap point (with the zoom's margin), 0 when none.
  int32_t LayerAt(int32_t X, int32_t Y);
  void DeleteSelectedObject();
  TDataProperties* LayerProperties(int32_t Layer) const;

  // ---------------------------------------------------------------- applying
  void ApplyChanges();
  // Applies the selected object to page Page (from 1) of the strip.
  void ApplyToPage(int32_t Page);
  void MenuRepLayerClick();
  // The selected object applied to these pages (from 1) on worker threads.
  void ApplyToPages(const std::vector<int32_t>& Pages);
  std::vector<TPlacedObject> PlacedObjects(bool SelectedOnly) const;

  // ---------------------------------------------------------------- favorites
  void ArrangePanel(int32_t Index);
  void SaveFavorite(std::unique_ptr<TDataProperties> P, int32_t PanelIndex);
  void PlaceFavorite(TDataObject* Item);
  void AskDeleteFavorite(TDataObject* Item);
  void DeleteFavorite(TDataObject* Item);

  // Measures a text at the page bitmap's scale: widest line, line height, total height; -1s when
  // nothing can be measured.
  void MeasureLines(const std::string& Text, const TPropFont& Font, int32_t& Width, int32_t& LineHeight,
                    int32_t& Total) const;
  void MeasureOne(const std::string& Text, const TPropFont& Font, int32_t& Width, int32_t& Height) const;
  double PixelPerScreen() const { return Scale.DPI / kScreenPixelsPerInch; }
  platform::win32::HWND Handle() const { return handle_; }

  // Tests answer the picture and colour dialogs through these when set.
  static std::function<std::string()> PictureDialogHook;
  static std::function<bool(uint32_t& Color)> ColorDialogHook;

  engine::TBriskPDF& Engine;
  TKQThumbnail* Thumbnail = nullptr;
  TKQCollection* Strip = nullptr;
  TBitmapScale Scale;

  platform::ui::TAdvToolBarPager* ToolBarPager = nullptr;
  platform::ui::TImage *ImgLeft = nullptr, *ImgRight = nullptr;
  platform::ui::TLabel* LblFilename = nullptr;
  platform::ui::TAdvProgressBar* AdvPBar = nullptr;
  platform::ui::TImageEn* Image = nullptr;
  platform::ui::TAdvNavBarView* AdvNavBar = nullptr;
  std::array<TObjectPanel, 7> Panels;
  QMenu* PopupMenuLayer = nullptr;
  QAction *MenuDelLayer = nullptr, *MenuRepLayer = nullptr;

  double FitZoom = 0;
  int32_t ZoomInSkips = 0;
  int32_t PageCount = -1;
  int32_t PageNumber = 0;
  uint8_t NavResult = 1;
  bool CaptionReady = false;
  int32_t MinWidth = -1;
  int32_t FontCount = 0;
  int32_t SelectedLayer = 0;
  bool LayerSelected = false;
  bool RangeBusy = false;
  std::vector<std::string> TempFiles;
  std::string TextNoImage, TextBadImage, TextDuplicate, TextPageRange;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildPanels();
  // Every glow button below Control, children first, gives its key-up to HitKey.
  void HookKeys(QWidget* Control);
  // A key of a hooked button: true when it goes no further (the button does not see it).
  bool HookedKey(QKeyEvent* Event);
  void FormShow();
  void CenterCaption();
  void ImageMouseDown(Qt::MouseButton Button, int32_t X, int32_t Y);
  void ImageMouseUp(Qt::MouseButton Button, int32_t X, int32_t Y);
  void ImageLayerNotify(int32_t Layer, platform::ui::TIELayerEvent Event);
  void SetInteractFor(const TDataProperties* P);
  void Post(platform::win32::UINT Msg, platform::win32::LPARAM LParam = 0);
  platform::win32::LRESULT Receive(platform::win32::UINT Msg, platform::win32::WPARAM WParam,
                                   platform::win32::LPARAM LParam);
  // The picture of a mark or signature taken by the browse button into a temporary picture.
  void BrowsePicture(bool Mark);
  std::string NewTempPicture(const char* Kind);
  // The mark's (PanelIndex 1) or signature's (2) panel takes the picture file Picture, showing Name,
  // or the file's own name when Name is empty.
  void ShowPanelPicture(int32_t PanelIndex, const std::string& Picture, const std::string& Name);
  void FreeLayers();

  std::vector<std::unique_ptr<TDataProperties>> layerProps_;  // by layer index; [0] empty
  platform::win32::HWND handle_ = 0;
  bool closing_ = false;
};

// Opens the editor for thumbnail Index of Strip on Engine (its one-page PDF already the selected
// document): the window sized to the page, shown modally in Options' state, then freed; Options
// takes the state it was closed in. NavResult: 0 previous page, 1 closed, 2 next page. Raises when
// the page does not render.
uint8_t OpenPageEditor(QWidget* Owner, engine::TBriskPDF& Engine, TKQCollection* Strip, int32_t Index,
                       const std::string& FileName, TOpenPageOptions& Options);

// The editor shown at the moment (tests reach it), or null.
TViewFrm* ActivePageEditor();

}  // namespace app
