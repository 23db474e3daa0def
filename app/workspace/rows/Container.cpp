/*
 * Keeps the ordered list of document rows, gives each its file name and stacks them from the top.
 * A row enters the list in AddRow and leaves it in PostRelease, and both report to the support
 * object, which owns the current row, the clipboard source and the layout trigger.
 */
#include "app/workspace/rows/Container.h"

#include <algorithm>

#include "app/shell/core/ProgramState.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/texts/TextConversions.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"

namespace app {

TKQContainer::TKQContainer(QWidget* Parent, TKQSupport* Owner) : TPanel(Parent), Support(Owner) {
  setObjectName("Cont");
  if (Parent) resize(Parent->width(), Parent->height());
}

TKQLiner* TKQContainer::AddRow(int32_t SourceKind, const std::string& FileName, int32_t Origin) {
  // The container is the Qt parent and owns the row; rows_ only refers to it.
  auto* Row = new TKQLiner(this, Support->Events());
  Row->SourceKind = SourceKind;
  Row->FileOrigin = Origin;
  const std::string Name = Trim(FileName);
  if (Name.empty()) {
    // A new document: Untitled.pdf, then Untitled (2).pdf, ... In a host-driven editing run each
    // goes into a folder of its own, which closing it removes.
    std::string Folder = TempFolder;
    if (RunMode == 2) NewTempName(Folder);
    // Releasing a row does not lower the count, so after Untitled (2).pdf is closed the next one
    // is Untitled (3).pdf.
    ++NewDocumentCount;
    Row->Untitled = true;
    Row->FileName = Folder + DefaultDocumentName +
                    (NewDocumentCount == 1 ? std::string() : " (" + std::to_string(NewDocumentCount) + ")") + ".pdf";
  } else {
    Row->FileName = Name;
    Row->LoadPending = true;
  }
  Row->SetName(objectName().toStdString() + "_Lin_" + std::to_string(++RowNameCounter));
  Row->ApplyRunMode();
  Row->OnLinerResize = [this] { Support->Arrange(); };
  rows_.push_back(Row);
  Row->UpdateCaption();
  Row->show();
  Support->UpdateOpenButton(this, false);
  return Row;
}

void TKQContainer::PostRelease(TKQLiner* Row) {
  // A second release of the same row does nothing, so it is neither unlisted nor scheduled for
  // deletion twice.
  if (!Row || Row->Released) return;
  Row->Released = true;
  Row->hide();
  // The row leaves the list before Support->Arrange runs, so the layout closes its gap.
  std::erase(rows_, Row);
  if (Support->CurrentLiner == Row) Support->SetCurrentLiner(nullptr);
  if (Support->ClipboardSource == Row) Support->ClipboardSource = nullptr;
  // Deletion waits for the event loop because the call may come from one of the row's own
  // handlers.
  Row->deleteLater();
  Support->Arrange();
  Support->UpdateOpenButton(this, rows_.empty());
}

std::vector<TKQLiner*> TKQContainer::Rows() const { return rows_; }

void TKQContainer::LayoutRows(int32_t Width, int32_t MinHeight) {
  int32_t Top = 0;
  for (TKQLiner* Row : rows_) {
    const int32_t H = Row->Expanded ? TKQLiner::kExpandedHeight : TKQLiner::kCollapsedHeight;
    Row->setGeometry(0, Top, Width, H);
    Top += H;
  }
  resize(Width, std::max(Top, MinHeight));
}

}  // namespace app
