#include "app/workspace/rows/Liner.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/shell/controls/PictureControls.h"
#include "app/shell/controls/RowControls.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/MessageBox.h"
#include "app/shell/ui/Resources.h"
#include "app/workspace/rows/Collection.h"
#include "platform/ui/ComponentPack.h"

namespace app {

namespace ui = platform::ui;

std::string FileNamePart(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

TKQLiner::TKQLiner(QWidget* Parent, const TKQEvents& RowEvents) : TPanel(Parent), Events(RowEvents) {
  resize(Parent ? Parent->width() : 400, kExpandedHeight);
  // A click on the title band makes the row current: the keys must come to it too, not stay with
  // the strip last under the mouse or go to the window's frame.
  setFocusPolicy(Qt::ClickFocus);
  CaptionLabel = NewRowLabel(this, "");
  CaptionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto MakeButton = [this](const ui::TPicture& Picture, int32_t Hint, uint8_t Kind) {
    TRowButton* Button = NewRowButton(this, Events.Text(Hint), [this, Kind](TRowButton*) {
      // The first button saves, or renames in a host-driven editing run.
      ButtonClick(Kind == 1 && RunMode == 2 ? 0 : Kind);
    });
    Button->Picture.Assign(Picture);
    return Button;
  };
  SaveButton = MakeButton(SavePicture, 6, 1);
  SaveAsButton = MakeButton(SaveAsPicture, 8, 2);
  CloseButton = MakeButton(ClosePicture, 10, 3);
  DeleteButton = MakeButton(DeletePicture, 9, 4);
  DeleteButton->hide();
  CheckBox = NewCheckBox3State(this, Events.Text(5), [this](TRVKCheckBox3State*) {
    if (AppBusy) {  // the click changed nothing: the box shows the row as it is
      CheckBox->SetChecked(Expanded);
      return;
    }
    ToggleThumbnails();
  });
  CheckBox->HintChecked = Events.Text(5);
  CheckBox->HintUnchecked = Events.Text(4);
  Strip = new TKQCollection(this);
  Strip->Events = Events;
  Strip->move(0, 26);
  Strip->OnPagesChanged = [this] { UpdateCaption(); };
  Strip->OnCurrentChanged = [this] {
    if (Events.SetCurrentRow) Events.SetCurrentRow(this);
  };
  Strip->OnKey = [this](int Key, Qt::KeyboardModifiers Shift) { return PageKey(Key, Shift); };
  SetName("Liner");
}

void TKQLiner::SetName(const std::string& Name) {
  setObjectName(QString::fromStdString(Name));
  CaptionLabel->setObjectName(QString::fromStdString(Name + "_Lbl"));
  SaveButton->setObjectName(QString::fromStdString(Name + "_SaveRename"));
  SaveAsButton->setObjectName(QString::fromStdString(Name + "_SaveAs"));
  CloseButton->setObjectName(QString::fromStdString(Name + "_Close"));
  DeleteButton->setObjectName(QString::fromStdString(Name + "_Delete"));
  CheckBox->setObjectName(QString::fromStdString(Name + "_CB3S"));
  Strip->SetName(Name + "_Coll");
}

void TKQLiner::SetActive(bool Value) {
  Active = Value;
  update();
}

void TKQLiner::UpdateCaption() {
  std::string Caption = FileNamePart(FileName);
  if (!LoadPending) {
    const int32_t N = Strip->Count();
    Caption += " (" + std::to_string(N) + " " + Events.Text(N == 1 ? 2 : 3) + ")";
  }
  // The same caption in another weight paints nothing of itself.
  if (const uint8_t Style = HasChangesToSave() ? ui::fsBold : 0; CaptionLabel->Font.Style != Style) {
    CaptionLabel->Font.Style = Style;
    CaptionLabel->update();
  }
  CaptionLabel->SetCaption(Caption);
  const ui::TRect Extent = CaptionLabel->TextRect(std::max(1, width() - 28 - 104));
  CaptionLabel->setGeometry(28, 24 - Extent.Height(), Extent.Width(), Extent.Height());
}

bool TKQLiner::LoadDocument() {
  if (Untitled) {
    LoadPending = false;
    UpdateCaption();
    return true;
  }
  bool Answer = false;
  try {
    Answer = Strip->Process(FileName);
  } catch (...) {
    LoadPending = false;
    UpdateCaption();
    throw;
  }
  LoadPending = false;
  // A document the host sent carries the host's name for it.
  if (RunMode == 2)
    for (const std::string& Entry : HostFileList)
      if (Entry.substr(0, Entry.find('=')) == FileName && Entry.find('=') != std::string::npos)
        HostName = Entry.substr(Entry.find('=') + 1);
  UpdateCaption();
  return Answer;
}

bool TKQLiner::AddImageFiles(const std::vector<std::string>& Files) {
  if (Files.empty()) return true;
  // However the import ends: a picture refused raises after the pages before it were placed.
  struct TModified {
    TKQLiner* Self;
    int32_t Before;
    ~TModified() {
      if (Self->Strip->Count() > Before) Self->SetModified(true);
    }
  } Modified{this, Strip->Count()};
  return Strip->ImportImages(Files);
}

// Esc and Del act with or without modifiers. A letter acts with Ctrl alone, as the menu shows it:
// Shift+S is a capital typed by mistake, and saving the document over its file for it loses work.
bool TKQLiner::PageKey(int Key, Qt::KeyboardModifiers Shift) {
  const bool Held =
      (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::ControlModifier;
  int32_t Command = -1;
  switch (Key) {
    case Qt::Key_Escape:
      Command = 1;
      break;
    case Qt::Key_Delete:
      Command = 5;
      break;
    case Qt::Key_A:
      Command = Held ? 0 : -1;
      break;
    case Qt::Key_X:
      Command = Held ? 2 : -1;
      break;
    case Qt::Key_C:
      Command = Held ? 3 : -1;
      break;
    case Qt::Key_V:
      Command = Held ? 4 : -1;
      break;
    case Qt::Key_B:
      Command = Held ? 7 : -1;
      break;
    case Qt::Key_S:
      Command = Held ? 8 : -1;
      break;
    default:
      break;
  }
  if (Command < 0) return false;
  RunPageCommand(uint8_t(Command));
  return true;
}

void TKQLiner::RunPageCommand(uint8_t Command) {
  if (AppBusy) return;
  if (Events.OnPageCommand) Events.OnPageCommand(this, Command);
}

void TKQLiner::SetModified(bool Value) {
  Modified = Value;
  UpdateCaption();
}

bool TKQLiner::HasChangesToSave() const { return Modified && Strip->Count() > 0; }

void TKQLiner::SetDocumentName(const std::string& Name) {
  FileName = Name;
  UpdateCaption();
}

void TKQLiner::ButtonClick(uint8_t Kind) {
  if (AppBusy) return;
  // Save and Save As act only on a row with pages; the user who asked is told why nothing happens.
  if ((Kind == 1 || Kind == 2) && Strip->Count() == 0) {
    const std::string Name = FileNamePart(FileName);
    ShowMsgBox(window(), LanguageText(3039, "This document has no pages: there is nothing to save."),
               Name.empty() ? DefaultMsgBoxCaption() : Name, 48);
    return;
  }
  bool Accept = true;
  if (Events.OnLinerButton) Events.OnLinerButton(this, Kind, Accept);
}

void TKQLiner::SetExpanded(bool Value) {
  Expanded = Value;
  resize(width(), Value ? kExpandedHeight : kCollapsedHeight);
}

void TKQLiner::ToggleThumbnails() {
  SetExpanded(!Expanded);
  CheckBox->SetChecked(Expanded);
  if (OnLinerResize) OnLinerResize();
}

void TKQLiner::ApplyRunMode() {
  const bool HostRun = RunMode == 2;
  SaveButton->Picture.Assign(HostRun ? RenamePicture : SavePicture);
  SaveButton->update();
  SaveButton->setToolTip(QString::fromStdString(Events.Text(HostRun ? 7 : 6)));
  DeleteButton->setVisible(HostRun && SourceKind == 0);
}

TDocumentFile TKQLiner::DocumentFile() const {
  TDocumentFile File;
  File.FileName = FileName;
  File.HostName = HostName;
  File.FileOrigin = FileOrigin;
  File.Untitled = Untitled;
  File.Modified = Modified;
  return File;
}

void TKQLiner::TakeDocumentFile(const TDocumentFile& File) {
  HostName = File.HostName;
  FileOrigin = File.FileOrigin;
  Untitled = File.Untitled;
  FileName = File.FileName;
  SetModified(File.Modified);
}

void TKQLiner::mouseReleaseEvent(QMouseEvent* Event) {
  if (AppBusy) return;
  // A click on the row outside its pages makes it current with nothing selected; a right click
  // offers the menu (Paste only).
  Strip->SelectAll(false);
  if (Events.SetCurrentRow) Events.SetCurrentRow(this);
  if (Event->button() == Qt::RightButton && Events.OnContextPopup)
    Events.OnContextPopup(this, -1, Event->globalPosition().toPoint());
}

// Keys the row's own part receives run its page commands, as those of its strip do.
void TKQLiner::keyPressEvent(QKeyEvent* Event) {
  if (PageKey(Event->key(), Event->modifiers())) return;
  TPanel::keyPressEvent(Event);
}

void TKQLiner::resizeEvent(QResizeEvent* Event) {
  TPanel::resizeEvent(Event);
  SaveButton->move(width() - 104, 0);
  SaveAsButton->move(width() - 78, 0);
  DeleteButton->move(width() - 52, 0);
  CloseButton->move(width() - 26, 0);
  Strip->resize(width(), TKQCollection::kHeight);
}

// The header's gradient band shows which row is the current one.
void TKQLiner::paintEvent(QPaintEvent* Event) {
  TPanel::paintEvent(Event);
  if (!Active) return;
  QPainter Painter(this);
  ui::TCanvas Canvas(Painter, ui::TRect{0, 0, width(), height()});
  ui::PaintVerticalGradient(Canvas, ui::TRect{0, 0, width(), 24}, RowColor, RowColorTo);
}

}  // namespace app
