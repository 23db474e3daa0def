/*
 * Turns menu choices, row buttons, drops and posted messages into calls on the rows that Comp
 * holds. Work asked for inside a drop or a double click is posted to handle_ and comes back
 * through Receive, so it starts after that event has ended. Events() builds the callbacks by which
 * rows and strips reach back here. AppBusy is the shared gate: SetBusy changes it, and menu
 * commands, row buttons, page commands and hover changes are dropped while it is set. A file list
 * passes from LoadFileList to LoadFile name by name, with Loading holding back a second list until
 * the first is through.
 */
#include "app/workspace/Workspace.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>
#include <cctype>
#include <sstream>

#include "app/shell/controls/GradientButton.h"
#include "app/shell/controls/PictureControls.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/BackgroundWork.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/pages/PageActions.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/Container.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/save/DocumentSave.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FileNames.h"

namespace app {

namespace win32 = platform::win32;

TKQSupport::TKQSupport(QWidget* Owner) : TPanel(Owner) {
  setObjectName("Supp");
  // Before any page loads: the long work's thread must not inherit a loader thread's memory.
  StartBackgroundWork();
  if (Owner) resize(Owner->width(), Owner->height());
  Comp = new TKQComponent(this, this);
  Comp->resize(width(), height());
  setAcceptDrops(true);
  ActMenu = new QMenu(this);
  ActMenu->setObjectName("Supp_ActMenu");
  // Tag is the command number given to MenuDispatch and, with 16 added, the text number MenuPopup
  // asks for. A negative tag makes a separator.
  struct {
    const char* Name;
    int Tag;
    const char* Keys;
  } const Items[] = {{"ActMenuSelect", 0, "Ctrl+A"}, {"ActMenuDeselect", 1, "Esc"}, {"ActMenuNull1", -1, ""},
                     {"ActMenuCut", 2, "Ctrl+X"},    {"ActMenuCopy", 3, "Ctrl+C"},  {"ActMenuPaste", 4, "Ctrl+V"},
                     {"ActMenuDelete", 5, "Del"},    {"ActMenuNull2", -1, ""},      {"ActMenuBreak", 6, "Ctrl+B"}};
  for (const auto& Item : Items) {
    if (Item.Tag < 0) {
      ActMenu->addSeparator()->setObjectName(Item.Name);
      continue;
    }
    // Created without wording: MenuPopup fetches the text each time the menu opens, so a change of
    // language needs no work on the menu.
    QAction* Action = ActMenu->addAction(QString());
    Action->setObjectName(Item.Name);
    Action->setData(Item.Tag);
    // Written in Qt's own key names, which the menu shows in the language in force.
    Action->setShortcut(QKeySequence(QString::fromLatin1(Item.Keys), QKeySequence::PortableText));
    // The keys belong to the rows; the menu only shows them.
    Action->setShortcutContext(Qt::WidgetShortcut);
    // Tag is captured by value because Item is gone once the constructor returns. Clearing the
    // target after the command means a trigger without a fresh MenuPopup finds null and does
    // nothing.
    connect(Action, &QAction::triggered, this, [this, Tag = uint8_t(Item.Tag)] {
      if (AppBusy) return;
      MenuDispatch(Tag);
      PopupTarget = nullptr;
    });
  }
  OpenButton = new TVLRBCButtonV2(this);
  OpenButton->setObjectName("Supp_Open");
  OpenButton->setGeometry(8, 8, 337, 84);
  platform::ui::TFont Font;
  Font.Name = "MS Sans Serif";
  Font.PixelHeight = 11;
  Font.Style = platform::ui::fsBold;
  Font.Color = platform::ui::clBlack;
  OpenButton->SetTitleFont(Font);
  OpenButton->ImageMarge = 25;
  OpenButton->ImageTextMarge = 65;
  OpenButton->Rounded = false;
  OpenButton->Style = TVLRStyle::vlrbutton;
  OpenButton->DrawTextOption = TVLRDrawTextOption::dtRight;
  OpenButton->SetFilename(ImagesFolder + "QMD_LoadPDF48.png");
  OpenButton->OnClick = [this](TVLRBCButtonV2* Button) {
    if (OnOpenClick) OnOpenClick(Button);
  };
  OpenButton->hide();
  if (Skin) Skin->ApplyVLRBCButton(*OpenButton);
  RegisterLanguageControl(this);
  handle_ = win32::RegisterMessageReceiver(
      [this](win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) { return Receive(Msg, WParam, LParam); });
  // Qt tells a widget the mouse entered it only when it comes from outside (not back from a child)
  // and tells no parent of a child's enter: the level under the mouse is looked up at every enter
  // and leave in the window instead.
  qApp->installEventFilter(this);
}

// The application filter, the language list and the message receiver all lead back to this object,
// so each has to be withdrawn before it goes; otherwise a later event, language change or posted
// message would call into freed memory.
TKQSupport::~TKQSupport() {
  qApp->removeEventFilter(this);
  UnregisterLanguageControl(this);
  win32::UnregisterMessageReceiver(handle_);
  EndBackgroundWork();
}

void TKQSupport::UpdateOpenButton(QObject*, bool Empty) {
  std::string Title;
  if (OnGetText) OnGetText(1, Title);
  OpenButton->SetTitleCaption(Title);
  // The rows give way only when there is a title to put on the button: Empty with an empty title
  // still shows the rows.
  Comp->setVisible(!(Empty && !Title.empty()));
  // isHidden tells whether the rows were hidden explicitly. isVisible would also be false while
  // the main window itself is not yet on screen, and would bring the button up over rows that are
  // about to show.
  OpenButton->setVisible(RunKind != 1 && Comp->isHidden());
}

void TKQSupport::UpdateTexts() {
  std::string Title;
  if (OnGetText) OnGetText(1, Title);
  // An empty answer keeps the caption already there.
  if (!Title.empty()) OpenButton->SetTitleCaption(Title);
}

// The callbacks look up the workspace's On... members when they run, so a handler assigned after a
// row copied the bundle is still found. They hold this and must not outlive the workspace. Senders
// arrive as QObject and are cast unchecked: a Row must be a TKQLiner and a Strip a TKQCollection.
TKQEvents TKQSupport::Events() {
  TKQEvents E;
  E.OnProgress = [this](QObject* Sender, bool* Cancel, int32_t Count, int32_t Position) {
    if (OnProgress) OnProgress(Sender, Cancel, Count, Position);
  };
  E.SetBusy = [this](QObject* Sender, bool Busy) { SetBusy(Sender, Busy); };
  E.OnGetText = [this](int32_t Id, std::string& Text) {
    if (OnGetText) OnGetText(Id, Text);
  };
  E.SetCurrentRow = [this](QObject* Row) { SetCurrentLiner(static_cast<TKQLiner*>(Row)); };
  E.OnDeletePages = [this](QObject* Row, bool Several, bool& Accept) {
    if (OnDeletePages) OnDeletePages(Row, Several, Accept);
  };
  E.OnPageCommand = [this](QObject* Row, uint8_t Command) {
    if (!AppBusy) RunPageCommand(*this, static_cast<TKQLiner*>(Row), Command);
  };
  E.OnPageDrag = [this](QObject* Strip, int32_t Index, QPoint Global, uint8_t Kind, uint8_t Mode) {
    if (!AppBusy) DragOverPages(*this, static_cast<TKQCollection*>(Strip), Index, Global, Kind, Mode);
  };
  E.OnContextPopup = [this](QObject* Control, int32_t Index, QPoint Global) { MenuPopup(Control, Index, Global); };
  // Posted: the editor's own loop runs after the mouse event that asked for it is over.
  E.OnOpenPage = [this](QObject* Strip, int32_t Index) {
    auto* S = static_cast<TKQCollection*>(Strip);
    // The page travels as its thumbnail, not its index, because pages may move before the message
    // is read and the index would then name another one. Receive turns it back into an index.
    if (!AppBusy && Index >= 0 && Index < S->Count())
      win32::PostMessageW(handle_, WM_KQ_OPENPAGE, CheckValueOf(WM_KQ_OPENPAGE),
                          reinterpret_cast<win32::LPARAM>(S->Thumbnail(Index)));
  };
  E.OnLinerButton = [this](QObject* Row, uint8_t Kind, bool& Accept) {
    DoLinerButton(static_cast<TKQLiner*>(Row), Kind, Accept);
  };
  return E;
}

std::vector<TKQLiner*> TKQSupport::Rows() const { return Comp->Container->Rows(); }

// AppBusy is a plain flag, not a count, so one SetBusy(false) ends the busy state however many
// calls set it. It changes before OnBusy runs, so the handler sees the new state.
void TKQSupport::SetBusy(QObject* Sender, bool Busy) {
  AppBusy = Busy;
  if (OnBusy) OnBusy(Sender, Busy);
  // The rows' show/hide switches show their disabled picture while busy.
  for (TKQLiner* Row : Rows()) Row->CheckBox->SetEnabled(!Busy);
  Comp->ScrollBar->setEnabled(!Busy && !Comp->ScrollBar->isHidden());
  if (!Busy) Comp->FlushDeferredLayouts();
}

void TKQSupport::SetCurrentLiner(TKQLiner* Row) {
  // The selection stays within one document.
  if (CurrentLiner && CurrentLiner != Row) CurrentLiner->Strip->SelectAll(false);
  // The outgoing row is still used here, so CurrentLiner must be a live row or null on entry.
  // Passing the current row again keeps its selection; passing null leaves no row current.
  if (CurrentLiner) CurrentLiner->SetActive(false);
  CurrentLiner = Row;
  if (Row) Row->SetActive(true);
}

void TKQSupport::Arrange() { Comp->Arrange(); }

QWidget* TKQSupport::LevelAt(QPoint Global) const {
  QWidget* W = QApplication::widgetAt(Global);
  // isAncestorOf is false for the widget itself, hence the separate test. A widget of another
  // window lying over the workspace gives null as well.
  if (!W || (W != this && !isAncestorOf(W))) return nullptr;
  // A strip's own parts (its scroll bar) belong to the strip, and a row's own controls (its buttons,
  // its show/hide switch) to the row, so that pointing at them leaves the keys where they were.
  for (QWidget* Part = W; Part && Part != this; Part = Part->parentWidget())
    if (IsStripOrRow(Part)) return Part;
  // No strip or row on the way up: the widget is a level by itself, such as the container or the
  // workspace.
  return W;
}

void TKQSupport::TrackHover() {
  QWidget* Now = LevelAt(QCursor::pos());
  if (Now == hovered_) return;
  QWidget* Left = hovered_;
  // hovered_ is a QPointer and turns null when its widget is deleted, so HoverLeave is not run on
  // a row that has been closed.
  hovered_ = Now;
  // The new level is remembered even while busy, only not announced. Moving from A to B during an
  // operation and on to C afterwards runs HoverLeave for B and HoverEnter for C; A gets no leave.
  if (AppBusy) return;
  if (Left) HoverLeave(*this, Left);
  if (Now) HoverEnter(*this, Now);
}

bool TKQSupport::eventFilter(QObject* Watched, QEvent* Event) {
  // The filter sees the events of the whole application, so the cheap type test comes first, and
  // isWidgetType must hold before the cast. Watched only triggers the lookup; TrackHover reads the
  // mouse position itself.
  if ((Event->type() == QEvent::Enter || Event->type() == QEvent::Leave) && Watched->isWidgetType() &&
      static_cast<QWidget*>(Watched)->window() == window())
    TrackHover();
  return TPanel::eventFilter(Watched, Event);
}

void TKQSupport::keyPressEvent(QKeyEvent* Event) {
  if (CurrentLiner && CurrentLiner->PageKey(Event->key(), Event->modifiers())) return;
  TPanel::keyPressEvent(Event);
}

// A run of run kind 1 takes its documents from the host alone.
void TKQSupport::dragEnterEvent(QDragEnterEvent* Event) {
  // Qt delivers no drop to a widget that did not accept the drag's entry.
  if (RunKind != 1 && Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TKQSupport::dropEvent(QDropEvent* Event) {
  if (RunKind == 1) return;
  std::string Text;
  // Builds the form LoadFileList splits again: two files become "a.pdf\r\nb.png\r\n".
  for (const std::string& Name : platform::ui::FileNamesFromDrop(*Event->mimeData())) Text += Name + "\r\n";
  if (Text.empty()) return;
  Event->acceptProposedAction();
  // Posting lets the drop be answered before any file is read. The text is moved into the message,
  // since Text ends with this function.
  win32::PostMessageText(handle_, WM_KQ_FILELIST, CheckValueOf(WM_KQ_FILELIST), std::move(Text));
}

// Accept goes in and comes out. Kinds 0, 2 and 3 ignore the incoming value: without a handler they
// are refused, with one they start as accepted and the handler may veto. Kinds 1 and 4 start from
// the caller's value. When busy or without a row, Accept is left as it came.
void TKQSupport::DoLinerButton(TKQLiner* Row, uint8_t Kind, bool& Accept) {
  if (AppBusy || !Row) return;
  uint8_t Format = 0;
  std::string FileName;
  // Busy while the file operation runs, idle again however it ends.
  auto WhileBusy = [this, Row](const std::function<void()>& Work) {
    SetBusy(Row, true);
    try {
      Work();
    } catch (...) {
      SetBusy(Row, false);
      throw;
    }
    SetBusy(Row, false);
  };
  switch (Kind) {
    case 0:
      FileName = FileNamePart(Row->FileName);
      Accept = false;
      if (OnRename) {
        Accept = true;
        OnRename(Row, Accept, Format, FileName);
      }
      if (Accept)
        WhileBusy([&] {
          // The rename works on the row's file record, and the row takes the record back only if
          // nothing was thrown.
          TDocumentFile File = Row->DocumentFile();
          RenameDocumentFile(File, FileName);
          Row->TakeDocumentFile(File);
        });
      break;
    case 1:
      // Only an untitled row asks for a name; any other is saved under the name it has.
      if (Row->Untitled) {
        FileName = FileNamePart(Row->FileName);
        if (OnSaveQuery) OnSaveQuery(Row, Accept, Format, FileName);
      } else {
        FileName = Row->FileName;
      }
      if (Accept) Accept = SaveDocument(*this, Row, FileName, true);
      break;
    case 2:
      FileName = FileNamePart(Row->FileName);
      Accept = false;
      if (OnSaveAs) {
        Accept = true;
        OnSaveAs(Row, Accept, Format, FileName);
      }
      if (Accept) Accept = SaveDocumentAs(*this, Row, FileName, Format);
      break;
    case 3:
      Accept = false;
      if (OnClose) {
        Accept = true;
        OnClose(Row, Accept);
      }
      if (Accept) {
        // A new document's file the program made goes with its row.
        if (Row->FileOrigin == 2) DeleteFileSafe(Row->FileName, true);
        // Comes after the file's deletion, which still reads the row's file name.
        Comp->RemoveDocument(Row);
      }
      break;
    case 4:
      if (OnDestroy) OnDestroy(Row, Accept);
      if (Accept) {
        WhileBusy([&] { DestroyDocumentFile(Row->DocumentFile()); });
        // Outside WhileBusy, because that hands Row to SetBusy as the sender once the work is
        // done. If destroying the file throws, the row stays.
        if (OnDestroy) Comp->RemoveDocument(Row);
      }
      break;
    default:
      Accept = false;
      break;
  }
}

void TKQSupport::MenuPopup(QObject* Control, int32_t Index, QPoint Global) {
  if (AppBusy) return;
  // Stored before the menu opens: exec returns only after the menu closes, and the chosen action
  // reads both fields meanwhile.
  PopupTarget = Control;
  PopupIndex = Index;
  auto* Strip = dynamic_cast<TKQCollection*>(Control);
  // OnRow false implies Strip is not null, which the Strip->Count() test for tag 5 relies on.
  const bool OnRow = Strip == nullptr || Index < 0;
  // Pasting takes the source strip's current page as its anchor: without one there is nothing to paste.
  const bool CanPaste = ClipboardSource != nullptr && ClipboardSource->Strip->CurrentThumbnail != nullptr;
  for (QAction* Action : ActMenu->actions()) {
    if (Action->isSeparator()) continue;
    const int Tag = Action->data().toInt();
    std::string Text;
    if (OnGetText) OnGetText(16 + Tag, Text);
    Action->setText(QString::fromStdString(Text));
    bool Enabled = !OnRow;
    if (Tag == 4) Enabled = CanPaste;
    // In run mode 1 the last page cannot be deleted: the entry is off for a strip of one page and
    // on for two.
    if (Tag == 5 && !OnRow) Enabled = RunMode != 1 || Strip->Count() > 1;
    // Tag 6 needs a page before the clicked one, so it is off on index 0.
    if (Tag == 6 && !OnRow) Enabled = Index > 0 && RunKind != 1;
    Action->setEnabled(Enabled);
  }
  // Off a page every entry except paste is disabled, so without a paste the menu would offer
  // nothing.
  if (OnRow && !CanPaste) return;
  ActMenu->exec(Global);
}

void TKQSupport::MenuDispatch(uint8_t Command) {
  if (!PopupTarget) return;
  TKQLiner* Row = nullptr;
  if (auto* Strip = dynamic_cast<TKQCollection*>(PopupTarget)) {
    // Relies on each strip being a direct child of its row; the cast is unchecked.
    Row = static_cast<TKQLiner*>(Strip->parentWidget());
    // Cut, copy and delete on a page not selected take that page alone.
    if ((Command == 2 || Command == 3 || Command == 5) && PopupIndex >= 0 && PopupIndex < Strip->Count() &&
        !Strip->Thumbnail(PopupIndex)->Selected)
      Strip->ClickPage(PopupIndex, Qt::NoModifier);
  } else if (auto* Liner = dynamic_cast<TKQLiner*>(PopupTarget)) {
    // These commands need a page, and a row names none. The others go on with the row alone.
    if (Command == 2 || Command == 3 || Command == 5) return;
    Row = Liner;
  }
  if (!Row) return;
  if (Row != CurrentLiner) SetCurrentLiner(Row);
  RunPageCommand(*this, Row, Command, PopupIndex);
}

void TKQSupport::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  Comp->RequestSize(size());
  // Centres the button by whole pixels: in a workspace of 1000 x 600 the 337 x 84 button lands at
  // 331, 258.
  OpenButton->move((width() - OpenButton->width()) / 2, (height() - OpenButton->height()) / 2);
}

// A message counts only when WParam equals the check value of its number; anything else falls
// through and has no effect.
win32::LRESULT TKQSupport::Receive(win32::UINT Msg, win32::WPARAM WParam, win32::LPARAM LParam) {
  if (Msg == WM_KQ_FILELIST && WParam == CheckValueOf(WM_KQ_FILELIST)) {
    // LParam may be 0 here: LoadFileList posts that to itself to have its queue emptied.
    LoadFileList(reinterpret_cast<const char*>(LParam));
    return 0;
  }
  if (Msg == WM_KQ_OPENPAGE && WParam == CheckValueOf(WM_KQ_OPENPAGE) && LParam != 0) {
    // The thumbnail may have gone meanwhile: it is looked for, never trusted.
    const auto* Wanted = reinterpret_cast<const TKQThumbnail*>(LParam);
    for (TKQLiner* Row : Rows()) {
      const int32_t Index = Row->Strip->IndexOf(Wanted);
      if (Index < 0) continue;
      Row->Strip->ClickPage(Index, Qt::NoModifier);
      Row->Strip->ScrollIntoView(Index);
      // Busy is tested again because an operation may have begun since the message was posted. The
      // page is then selected and scrolled to, but not opened.
      if (OnOpenPage && !AppBusy) OnOpenPage(Row->Strip, Index);
      break;
    }
    return -1;
  }
  if (Msg == WM_KQ_HOSTFILE && WParam == CheckValueOf(WM_KQ_HOSTFILE)) {
    LoadQueuedFile(reinterpret_cast<const char*>(LParam));
    return -1;
  }
  return 0;
}

namespace {

// The bytes are compared unsigned: in a UTF-8 name the byte 0xC3 would be -61 as a signed char and
// be cut off as a blank. Text made only of blanks gives an empty string.
std::string Trimmed(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && uint8_t(Text[B]) <= 0x20) ++B;
  while (E > B && uint8_t(Text[E - 1]) <= 0x20) --E;
  return Text.substr(B, E - B);
}

// The result keeps its dot and is in lower case: "/a/B.PDF" gives ".pdf". A dot in a folder name
// does not count, so "/dir.v2/readme" gives an empty string.
std::string ExtensionOf(const std::string& Name) {
  const size_t Dot = Name.find_last_of('.');
  const size_t Slash = Name.find_last_of('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  std::string Ext = Name.substr(Dot);
  for (char& C : Ext) C = char(std::tolower(uint8_t(C)));
  return Ext;
}

// The kinds a file list opens: PDF documents, and pictures as pages.
bool OpensAsDocument(const std::string& Name) {
  // Keep in step with LoadFile, which returns silently for an extension it does not know; one
  // added only here would be skipped without a message.
  static const char* const kKnown[] = {".pdf", ".tif", ".tiff", ".png", ".jpg", ".jpeg", ".bmp"};
  const std::string Ext = ExtensionOf(Name);
  return std::find(std::begin(kKnown), std::end(kKnown), Ext) != std::end(kKnown);
}

}  // namespace

void TKQSupport::LoadFileList(const char* Text) {
  // A list arriving during a load waits in the queue. Null text needs no entry, since it carries
  // no names.
  if (Loading) {
    if (Text) FileListQueue.push_back(Trimmed(Text));
    return;
  }
  Loading = true;
  std::vector<std::string> Names;
  auto AddLines = [&Names](const std::string& Entry) {
    std::istringstream In(Entry);
    for (std::string Line; std::getline(In, Line);) {
      // getline cuts at LF and leaves the CR of a CR LF pair on the name.
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      if (!Line.empty()) Names.push_back(Line);
    }
  };
  // Waiting lists go before the new one, which keeps the order of arrival.
  for (const std::string& Entry : FileListQueue) AddLines(Entry);
  FileListQueue.clear();
  if (Text) AddLines(Trimmed(Text));
  // Lowers Loading on every way out, exceptions included; left set, it would send each later list
  // to the queue for good. Waiting lists are posted, not loaded here, because an exception leaving
  // a destructor during unwinding ends the program.
  struct TDone {
    TKQSupport* Self;
    ~TDone() {
      Self->Loading = false;
      if (!Self->FileListQueue.empty())
        win32::PostMessageW(Self->handle_, WM_KQ_FILELIST, CheckValueOf(WM_KQ_FILELIST), 0);
    }
  } Done{this};
  if (CurrentLiner) CurrentLiner->Strip->SelectAll(false);
  // A host drives its run file by file and is answered by the first failure. A user who named
  // several files gets every one that opens, and one message with each that did not and why.
  if (RunMode == 2) {
    for (const std::string& Name : Names) LoadFile(Name);
    return;
  }
  std::string Failures;
  for (const std::string& Name : Names) {
    if (!OpensAsDocument(Name)) {
      NoteFileFailure(Failures, Name, LanguageText(3040, "Not a PDF, TIFF, PNG, JPEG or BMP file."));
      continue;
    }
    try {
      LoadFile(Name);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& E) {
      NoteFileFailure(Failures, Name, E.what());
    }
  }
  // Thrown after the last name, so the files that opened keep their rows.
  if (!Failures.empty()) throw platform::Exception(Failures);
}

// A PDF gets a row of its own. A TIFF always starts a new untitled row, while another picture
// joins the current row if that is untitled and starts one otherwise.
void TKQSupport::LoadFile(const std::string& Name) {
  const std::string Ext = ExtensionOf(Name);
  struct stat St;
  const bool Regular = stat(Name.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
  if (Ext == ".pdf") {
    if (!Regular) throw platform::Exception(LanguageFormat(3041, "Invalid file name (OnDropLoad pdf).\r\n%1", {Name}));
    TKQLiner* Row = Comp->AddDocument(-2, Name, 0);
    SetCurrentLiner(Row);
    try {
      const bool Loaded = Row->LoadDocument();
      // Tested before Loaded, so a load the user cancelled removes its row without an error
      // message.
      if (Row->Strip->Cancelled) {
        Comp->RemoveDocument(Row);
        return;
      }
      // The reader's words say why, as a page that cannot be copied out says (a damaged file that
      // is encrypted, or has no page tree, is refused in the same words on every road).
      const std::string& Why = Row->Strip->OpenFailure;
      // Why refers to a string inside the strip. The message is put together before the catch
      // below removes the row, so the text is still there to copy.
      if (!Loaded)
        throw platform::Exception(LanguageFormat(3042, "Can not process document (OnDropLoad pdf).\r\n%1", {Name}) +
                                  (Why.empty() ? "" : "\r\n" + Why));
    } catch (...) {
      Comp->RemoveDocument(Row);
      throw;
    }
    Arrange();
    return;
  }
  const bool Tiff = Ext == ".tif" || Ext == ".tiff";
  const bool Picture = Ext == ".png" || Ext == ".jpg" || Ext == ".jpeg" || Ext == ".bmp";
  if (!Tiff && !Picture) return;
  if (Tiff || !CurrentLiner || !CurrentLiner->Untitled) {
    TKQLiner* Row = Comp->AddDocument(-3, "", 0);
    SetCurrentLiner(Row);
    try {
      if (!Row->LoadDocument())
        throw platform::Exception(
            LanguageFormat(3043, "Can not process document (OnDropNew %1).\r\n%2", {Tiff ? "tif" : "img", Name}));
    } catch (...) {
      Comp->RemoveDocument(Row);
      throw;
    }
  }
  // CurrentLiner is not null here: either the branch above has just set it, or its condition found
  // an untitled row already current.
  Comp->AddImages(CurrentLiner, {Name});
}

}  // namespace app
