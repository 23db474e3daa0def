/*
 * Runs the page editor window: OpenPageEditor sizes it from the page's proportions, has the page
 * rendered, shows it modally and returns NavResult, which tells the caller whether to stay or move
 * to a neighbour. Keys from the image, the pager, the hooked buttons and the window itself all end
 * in HitKey, and each way out goes through closeEvent, which may ask about unsaved objects. The
 * objects on the page are layers of Image, with their properties held at the same index in
 * layerProps_, so both must change together. FitZoom, renewed whenever the page is fitted, is the
 * lower bound for zooming out.
 */
#include "app/workspace/editor/PageEditor.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>

#include "app/shell/controls/GradientButton.h"
#include "app/shell/controls/TextWidth.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/MessageBox.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/objects/Favorites.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Thumbnail.h"
#include "engine/api/Facade.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Application.h"

namespace app {

namespace ui = platform::ui;
namespace win32 = platform::win32;

namespace {

// The editor now alive, or null. The constructor sets it as its last step, so a half-built window
// is not found here.
TViewFrm*& Active() {
  static TViewFrm* Editor = nullptr;
  return Editor;
}

constexpr int32_t kClientWidth = 739, kClientHeight = 708;
constexpr int32_t kCaptionBand = 24;
constexpr int32_t kViewLeft = 4, kViewTop = 30;

}  // namespace

std::function<std::string()> TViewFrm::PictureDialogHook;
std::function<bool(uint32_t& Color)> TViewFrm::ColorDialogHook;

TViewFrm* ActivePageEditor() { return Active(); }

TViewFrm::TViewFrm(QWidget* Owner, engine::TBriskPDF& EngineRef) : TForm(Owner), Engine(EngineRef) {
  setObjectName("ViewFrm");
  SetBorderless(true);
  setWindowFlag(Qt::Window);
  resize(kClientWidth, kClientHeight);

  ToolBarPager = new ui::TAdvToolBarPager(this);
  ToolBarPager->setObjectName("ToolBarPager");
  ToolBarPager->CaptionHeight = kCaptionBand;
  ToolBarPager->setGeometry(0, 0, kClientWidth, kClientHeight);
  LblFilename = new ui::TLabel(ToolBarPager);
  LblFilename->setObjectName("LblFilename");
  LblFilename->Transparent = true;
  LblFilename->move(4, 4);
  ImgLeft = new ui::TImage(ToolBarPager);
  ImgLeft->setObjectName("ImgLeft");
  ImgLeft->setGeometry(300, 2, 27, 20);
  ImgLeft->installEventFilter(this);
  ImgRight = new ui::TImage(ToolBarPager);
  ImgRight->setObjectName("ImgRight");
  ImgRight->setGeometry(400, 2, 27, 20);
  ImgRight->installEventFilter(this);
  AdvPBar = new ui::TAdvProgressBar(ToolBarPager);
  AdvPBar->setObjectName("AdvPBar");
  AdvPBar->setGeometry(300, 2, 59, 20);
  AdvPBar->hide();

  Image = new ui::TImageEn(ToolBarPager);
  Image->setObjectName("Image");
  Image->setGeometry(kViewLeft, kViewTop, 514, 674);
  Image->SetZoomFilter(ui::TIEZoomFilter::rfBilinear);
  Image->OnMouseEnter = [this](ui::TImageEn*) {
    if (!Image->hasFocus()) Image->setFocus();
  };
  // While ZoomInSkips is above zero, a zoom-in is answered with the fit zoom and uses up one skip.
  // A double-click sets one skip, so the first zoom-in after it leaves the page fitted.
  Image->OnZoomIn = [this](ui::TImageEn*, double& NewZoom) {
    if (ZoomInSkips > 0) {
      NewZoom = FitZoom;
      --ZoomInSkips;
    }
  };
  Image->OnZoomOut = [this](ui::TImageEn*, double& NewZoom) { NewZoom = std::max(NewZoom, FitZoom); };
  Image->OnDblClick = [this](ui::TImageEn*) {
    Image->Fit();
    FitZoom = Image->Zoom();
    ZoomInSkips = 1;
  };
  Image->OnLayerNotify = [this](ui::TImageEn*, int32_t Layer, ui::TIELayerEvent Event) {
    ImageLayerNotify(Layer, Event);
  };
  Image->OnMouseDown = [this](ui::TImageEn*, Qt::MouseButton B, Qt::KeyboardModifiers, int32_t X, int32_t Y) {
    ImageMouseDown(B, X, Y);
  };
  Image->OnMouseUp = [this](ui::TImageEn*, Qt::MouseButton B, Qt::KeyboardModifiers, int32_t X, int32_t Y) {
    ImageMouseUp(B, X, Y);
  };
  Image->OnKeyUp = [this](ui::TImageEn*, int Key, Qt::KeyboardModifiers) { HitKey(ui::VirtualKeyOf(Key)); };
  ToolBarPager->OnKeyUp = [this](QWidget*, uint16_t& Key, Qt::KeyboardModifiers) { HitKey(Key); };

  AdvNavBar = new ui::TAdvNavBarView(ToolBarPager);
  AdvNavBar->setObjectName("AdvNavBar");
  AdvNavBar->setGeometry(521, 30, kNavBarWidth, 675);
  AdvNavBar->OnChange = [this](ui::TAdvNavBarView* Bar) { ArrangePanel(Bar->ActiveTabIndex()); };

  PopupMenuLayer = new QMenu(this);
  PopupMenuLayer->setObjectName("PopupMenuLayer");
  MenuDelLayer = PopupMenuLayer->addAction(QString());
  MenuDelLayer->setObjectName("MenuDelLayer");
  connect(MenuDelLayer, &QAction::triggered, this, [this] { DeleteSelectedObject(); });
  MenuRepLayer = PopupMenuLayer->addAction(QString());
  MenuRepLayer->setObjectName("MenuRepLayer");
  connect(MenuRepLayer, &QAction::triggered, this, [this] { MenuRepLayerClick(); });

  // The receiver captures this, so the destructor has to unregister the handle before the window
  // is gone.
  handle_ = win32::RegisterMessageReceiver(
      [this](win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) { return Receive(Msg, WParam, LParam); });

  // FormCreate.
  PageCount = -1;
  Image->WheelInverted = true;
  RangeBusy = false;
  SelectedLayer = 0;
  ZoomInSkips = 0;
  CaptionReady = false;
  // 1 means the editor was left without an arrow; RwdClick sets 0 and FwdClick 2.
  NavResult = 1;
  // Slot 0 stands for the page itself and stays empty, so that an object's index here equals its
  // layer number in Image.
  layerProps_.resize(1);
  BuildPanels();
  // Hooks just the buttons that exist at this moment, so it has to follow BuildPanels.
  HookKeys(this);
  InitPanels();
  UpdateTexts();
  // -1 marks the minimum width as not yet computed; CenterCaption fills it in once.
  MinWidth = -1;
  ArrangePanel(0);
  Active() = this;
}

TViewFrm::~TViewFrm() {
  if (Active() == this) Active() = nullptr;
  win32::UnregisterMessageReceiver(handle_);
  // The favorites outlive the window.
  for (TFavorite& F : Favorites())
    if (F.Item) {
      // Without a parent the item is not deleted along with this window's child widgets, and the
      // next editor can take it over.
      F.Item->setParent(nullptr);
      F.Item->OnClick = nullptr;
    }
  // Goes before the loop over TempFiles because it looks its pictures up in that list; the loop
  // then deletes what is left.
  FreeLayers();
  for (const std::string& File : TempFiles) DeleteFileSafe(File, false);
  TempFiles.clear();
}

// Takes layer 1 away until only the page is left. The layers above move down each time, so the
// index stays 1, and the properties are erased in the same step to keep both lists aligned.
void TViewFrm::FreeLayers() {
  // FormDestroy: temporary pictures of the objects go with them.
  while (Image->LayersCount() > 1) {
    // A picture file is deleted only if the object's Origin is 0 and TempFiles lists it, so a path
    // that is not in the list is left on disk.
    if (TDataProperties* P = LayerProperties(1); P && P->Origin == 0) {
      std::string Picture = P->AsMark() ? P->AsMark()->Picture : P->AsSign() ? P->AsSign()->Picture : "";
      const auto It = std::find(TempFiles.begin(), TempFiles.end(), Picture);
      if (!Picture.empty() && It != TempFiles.end()) {
        DeleteFileSafe(Picture, false);
        TempFiles.erase(It);
      }
    }
    Image->LayersRemove(1);
    layerProps_.erase(layerProps_.begin() + 1);
  }
}

// Null for the page layer 0, for a negative number and for one past the end, so callers can pass a
// layer number unchecked but must test the result.
TDataProperties* TViewFrm::LayerProperties(int32_t Layer) const {
  return Layer > 0 && size_t(Layer) < layerProps_.size() ? layerProps_[size_t(Layer)].get() : nullptr;
}

void TViewFrm::LoadPage(bool PaintAnnotations) {
  QImage Page;
  std::string ErrorText;
  if (!RenderEditorPage(Engine, Page, Scale, ErrorText, PaintAnnotations))
    throw platform::Exception(LanguageFormat(3070, "Error during render (OpenPage). %1", {ErrorText}));
  Image->SetPageBitmap(Page);
}

void TViewFrm::SetPageCaption(const std::string& FileName, const std::string& PageWord, ui::TWindowState State,
                              int32_t Count, int32_t Page) {
  // From here on resizeEvent may centre the caption and refit the page. It is set before
  // SetWindowState, which can resize the window.
  CaptionReady = true;
  LblFilename->SetCaption(FileName);
  LblFilename->adjustSize();
  ToolBarPager->Caption = PageWord + std::to_string(Page) + " / " + std::to_string(Count);
  ToolBarPager->update();
  PageCount = Count;
  PageNumber = Page;
  SetWindowState(State);
  UpdateNavButtons();
  CenterCaption();
}

// Page counts from 1. The enabled state set here also decides whether the arrow keys in HitKey and
// the clicks in eventFilter do anything.
void TViewFrm::UpdateNavButtons() {
  ImgLeft->setEnabled(PageNumber > 1);
  ImgRight->setEnabled(PageNumber < PageCount);
  ImgLeft->Picture.LoadFromFile(ImagesFolder + (PageNumber <= 1 ? "QMD_Rwd27Dis.png" : "QMD_Rwd27En.png"));
  ImgRight->Picture.LoadFromFile(ImagesFolder + (PageNumber >= PageCount ? "QMD_Fwd27Dis.png" : "QMD_Fwd27En.png"));
  ImgLeft->PictureChanged();
  ImgRight->PictureChanged();
}

// Centres the caption with an arrow on each side. With W 1000, w 100 and arrows 27 wide, both
// indents are 440, the left arrow starts at 418 and the right one at 555, and the progress bar
// covers 418 to 582, exactly the span of both.
void TViewFrm::CenterCaption() {
  ui::TFont Font;
  Font.Name = "Tahoma";
  Font.PixelHeight = 11;
  const int32_t w = TextWidthOf(ToolBarPager->Caption, Font);
  const int32_t W = ToolBarPager->width();
  ToolBarPager->CaptionIndent = (W - w) / 2 - w / 10;
  ToolBarPager->CaptionRightIndent = W - (W + w) / 2 - w / 10;
  ImgLeft->move((W - w) / 2 - ImgLeft->width() - 5, ImgLeft->y());
  ImgRight->move((W + w) / 2 + 5, ImgRight->y());
  AdvPBar->setGeometry(ImgLeft->x(), AdvPBar->y(), ImgRight->x() + ImgRight->width() - ImgLeft->x(), AdvPBar->height());
  // Measured at the first call and kept, so later resizes do not change the limit. The file name
  // counts once and the caption with its arrows twice, because a centred caption needs the same
  // room on both sides.
  if (MinWidth == -1)
    MinWidth = TextWidthOf(LblFilename->Caption, LblFilename->Font) + LblFilename->x() +
               2 * (w + 2 * (ImgLeft->width() + 10)) + 32 + kNavBarWidth;
  setMinimumSize(std::min(MinWidth, 2000), 430);
}

void TViewFrm::FwdClick() {
  NavResult = 2;
  close();
}

void TViewFrm::RwdClick() {
  NavResult = 0;
  close();
}

// Takes Windows virtual key codes: 27 Escape, 37 Left, 39 Right, 46 Delete. Callers with a Qt key
// must convert it with VirtualKeyOf first.
void TViewFrm::HitKey(uint16_t Key) {
  switch (Key) {
    case 27:
      close();
      break;
    case 37:
      if (ImgLeft->isEnabled()) RwdClick();
      break;
    case 39:
      if (ImgRight->isEnabled()) FwdClick();
      break;
    case 46:
      DeleteSelectedObject();
      break;
    default:
      break;
  }
}

// Walks the whole tree below Control, one level per call. A button added later gets no filter
// unless this runs again over its parent.
void TViewFrm::HookKeys(QWidget* Control) {
  for (QWidget* Child : Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    HookKeys(Child);
    // The panels' "..." buttons stand for glow buttons too.
    if (dynamic_cast<ui::TAdvGlowButton*>(Child) || dynamic_cast<ui::TAdvGlowCheckButton*>(Child) ||
        qobject_cast<QPushButton*>(Child))
      Child->installEventFilter(this);
  }
}

// True swallows the event. Arrow presses are swallowed without effect and the action follows on
// release; other presses still reach the button.
bool TViewFrm::HookedKey(QKeyEvent* Event) {
  // Space is the button's own key: its release clicks it.
  if (Event->key() == Qt::Key_Space) return false;
  if (Event->type() == QEvent::KeyPress) {
    // A button would move the focus to the next control with an arrow, and the key-up would go
    // there: on these buttons the arrows are the window's.
    const int Key = Event->key();
    return Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Up || Key == Qt::Key_Down;
  }
  if (Event->type() != QEvent::KeyRelease) return false;
  // Repeats from a held key are swallowed but not acted on, so holding an arrow turns one page.
  if (!Event->isAutoRepeat()) HitKey(ui::VirtualKeyOf(Event->key()));
  return true;
}

void TViewFrm::keyReleaseEvent(QKeyEvent* Event) {
  if (!Event->isAutoRepeat() && !ui::KeyOfTextField(this)) HitKey(ui::VirtualKeyOf(Event->key()));
}

bool TViewFrm::eventFilter(QObject* Watched, QEvent* Event) {
  // Keys come only to the glow buttons HookKeys gave this filter.
  if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease)
    return HookedKey(static_cast<QKeyEvent*>(Event));
  if ((Watched == ImgLeft || Watched == ImgRight) && Event->type() == QEvent::MouseButtonRelease) {
    auto* Picture = static_cast<QWidget*>(Watched);
    if (Picture->isEnabled()) {
      // A press effect: one pixel right and down for a moment.
      Picture->move(Picture->pos() + QPoint(1, 1));
      // Lets the shifted picture be painted before it moves back; without this the two moves would
      // cancel out unseen.
      ui::TApplication::ProcessMessages();
      Picture->move(Picture->pos() - QPoint(1, 1));
      ActionClick(Watched == ImgLeft ? 1 : 2);
    }
    return true;
  }
  return TForm::eventFilter(Watched, Event);
}

// Any layer above the page counts as a change. Cancel or a dismissed box keeps the window open,
// Yes applies the objects first, and any other answer closes without applying them.
bool TViewFrm::FormCloseQuery() {
  if (RangeBusy) return false;
  if (Image->LayersCount() > 1) {
    const int32_t Answer = ShowMsgBox(this, LanguageText(2129, "Save changes ?"), DefaultMsgBoxCaption(), 35);
    if (Answer == ui::mrCancel || Answer == ui::mrNone) return false;
    if (Answer == ui::mrYes) ApplyChanges();
  }
  return true;
}

void TViewFrm::closeEvent(QCloseEvent* Event) {
  // The question box and ApplyChanges run inside this handler, so a second close request can
  // arrive meanwhile; it is ignored instead of asking twice.
  if (closing_) {
    Event->ignore();
    return;
  }
  closing_ = true;
  bool Can = false;
  try {
    Can = FormCloseQuery();
  } catch (...) {
    // Reset before the error travels on, otherwise each later attempt to close would be ignored.
    closing_ = false;
    Event->ignore();
    throw;
  }
  closing_ = false;
  if (!Can) {
    Event->ignore();
    return;
  }
  for (TFavorite& F : Favorites())
    if (F.Item) F.Item->setParent(nullptr);
  Event->accept();
  TForm::closeEvent(Event);
}

void TViewFrm::showEvent(QShowEvent* Event) {
  TForm::showEvent(Event);
  FormShow();
}

// Stretches each panel's scroll area to the bottom of its panel and fits the page. Runs on show
// and, once the caption is set, after each resize, so FitZoom matches the current view size.
void TViewFrm::FormShow() {
  for (TObjectPanel& P : Panels)
    if (P.Scroll) P.Scroll->resize(P.Scroll->width(), std::max(0, P.Panel->height() - P.Scroll->y()));
  Image->Fit();
  FitZoom = Image->Zoom();
  Image->viewport()->update();
}

void TViewFrm::resizeEvent(QResizeEvent* Event) {
  TForm::resizeEvent(Event);
  ToolBarPager->setGeometry(0, 0, width(), height());
  // The navigation bar is placed first because the image takes the width left of it. At a height
  // of 708 both become 708 - 30 - 4 = 674 high.
  AdvNavBar->setGeometry(ToolBarPager->width() - AdvNavBar->width() - 2 * Image->x(), kViewTop, AdvNavBar->width(),
                         std::max(0, ToolBarPager->height() - Image->y() - Image->x()));
  Image->setGeometry(kViewLeft, kViewTop, std::max(0, AdvNavBar->x() - kViewLeft), AdvNavBar->height());
  if (CaptionReady) {
    CenterCaption();
    FormShow();
  }
}

void TViewFrm::Post(win32::UINT Msg, win32::LPARAM LParam) {
  win32::PostMessageW(handle_, Msg, CheckValueOf(Msg), LParam);
}

win32::LRESULT TViewFrm::Receive(win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) {
  // Post sends CheckValueOf(Msg) as WParam; a message without that value is dropped as unhandled
  // with 0. Handled messages return -1.
  if (WParam != CheckValueOf(Msg)) return 0;
  switch (Msg) {
    case WM_KQ_DELETEFAVORITE:
      if (LParam != 0) DeleteFavorite(reinterpret_cast<TDataObject*>(LParam));
      return -1;
    case WM_KQ_RESTOREMOUSEMODE:
      if (LParam == 0) Image->SetMouseInteract(ui::TIEMouseInteract::miZoomScroll);
      return -1;
    case WM_KQ_RESTOREZOOMFILTER:
      if (LParam == 0) {
        Image->SetZoomFilter(ui::TIEZoomFilter::rfBilinear);
        Image->viewport()->update();
      }
      return -1;
    default:
      return 0;
  }
}

uint8_t OpenPageEditor(QWidget* Owner, engine::TBriskPDF& Engine, TKQCollection* Strip, int32_t Index,
                       const std::string& FileName, TOpenPageOptions& Options) {
  TKQThumbnail* Thumbnail = Strip->Thumbnail(Index);
  Engine.SelectPage(1);
  double W = Engine.GetPageBoxValue(2, 2), H = Engine.GetPageBoxValue(2, 3);
  // A page turned by 90 or 270 degrees is shown with its sides exchanged, so the window is sized
  // for the turned page.
  if (Engine.GetPageRotation() % 180 != 0) std::swap(W, H);
  // The main window says so while the page renders, and stops saying so however it ended.
  if (Options.OnRendering) Options.OnRendering(true);
  // Done clears O, so OnRendering(false) is sent once: by the explicit call after LoadPage, or by
  // the destructor when something before that throws.
  struct TRendered {
    TOpenPageOptions* O;
    void Done() {
      if (O && O->OnRendering) O->OnRendering(false);
      O = nullptr;
    }
    ~TRendered() { Done(); }
  } Rendered{&Options};
  auto Editor = std::make_unique<TViewFrm>(Owner, Engine);
  const QRect Monitor = (Owner && Owner->screen() ? Owner->screen() : QGuiApplication::primaryScreen())->geometry();
  const int32_t Height = Monitor.height() * 80 / 100;
  // The view keeps the page's proportions at 80% of the screen height: on a 1080 high screen a 595
  // x 842 page gives 864 high and 610 wide, plus the navigation bar. A page height of 0 falls back
  // to a square view.
  const int32_t Width = (H > 0 ? int32_t(Height * W / H) : Height) + Editor->AdvNavBar->width();
  Editor->resize(Width, Height);
  Editor->move(Monitor.left() + (Monitor.width() - Width) / 2, Monitor.top() + (Monitor.height() - Height) / 2);
  Editor->LoadPage(Options.PaintAnnotations);
  Rendered.Done();
  Editor->Strip = Strip;
  Editor->Thumbnail = Thumbnail;
  Editor->SetPageCaption(FileName, LanguageText(54, "Page "), Options.State, Strip->Count(), Index + 1);
  Editor->ShowModal();
  // State and result are copied out while the editor still exists; reset destroys it, and the
  // caller's Options then holds the state for the next opening.
  Options.State = Editor->WindowState();
  const uint8_t Result = Editor->NavResult;
  Editor.reset();
  return Result;
}

}  // namespace app
