/*
 * Writes a row's pages to a PDF or to pictures on a worker while the row is marked busy. A save
 * takes its own references to the page streams, hands them to the writer with a progress callback
 * and returns whether the writer finished. Only a PDF save with UpdateRow changes the row, and
 * only after the write succeeded: a cancelled or raising one leaves its name and flags alone.
 */
#include "app/workspace/save/DocumentSave.h"

#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/workspace/BackgroundWork.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/save/RowSave.h"

namespace app {

namespace {

// The row's page streams, each with a reference of the worker's own.
struct TPageStreams {
  std::vector<TPDFMemoryStream*> Pages;
  explicit TPageStreams(TKQCollection& Strip) {
    for (int32_t i = 0; i < Strip.Count(); ++i) {
      TPDFMemoryStream* S = Strip.Thumbnail(i)->PDFStream;
      // A page without a PDF keeps its place as null, so the list stays as long as the strip.
      if (S) S->AddRef();
      Pages.push_back(S);
    }
  }
  ~TPageStreams() {
    for (TPDFMemoryStream* S : Pages) TKQMemoryStream::Release(S);
  }
};

// Runs Write on a worker with the panel showing page and count; false when cancelled.
bool RunWithProgress(TKQSupport& Support, TKQLiner* Row, int32_t Count,
                     const std::function<bool(const TRowProgress&)>& Write) {
  Support.SetBusy(Row, true);
  bool Written = false;
  try {
    RunInBackground([&](TBackgroundTask& Task) { Written = Write([&Task](int32_t P) { return Task.Report(P); }); },
                    [Row, Count](int32_t Position) {
                      bool Cancel = false;
                      if (Row->Events.OnProgress) Row->Events.OnProgress(Row, &Cancel, Count, Position);
                      return Cancel;
                    });
  } catch (...) {
    // Without this an exception would leave the row busy.
    Support.SetBusy(Row, false);
    throw;
  }
  Support.SetBusy(Row, false);
  return Written;
}

}  // namespace

bool SaveDocument(TKQSupport& Support, TKQLiner* Row, const std::string& FileName, bool UpdateRow) {
  if (!Row || Row->Strip->Count() == 0) return false;
  // Held until the function returns: a page dropped from the strip meanwhile cannot free a stream
  // the worker still reads.
  TPageStreams Streams(*Row->Strip);
  const std::string Work = TempFolder.empty() ? std::string("/tmp/") : TempFolder;
  TDocumentFile File = Row->DocumentFile();
  const std::string Target = SaveTarget(File, FileName, UpdateRow);
  const bool Written = RunWithProgress(Support, Row, int32_t(Streams.Pages.size()), [&](const TRowProgress& P) {
    return SaveRowPDF(Streams.Pages, Target, Work, P).Written;
  });
  if (Written && UpdateRow) {
    if (RunMode == 2) {
      // Needs the flags from before the save, so they are cleared only below; an untitled row
      // counts as untitled, not as modified too.
      NoteHostSave(File, Target, true, File.Untitled, File.Modified && !File.Untitled);
    } else {
      File.FileName = Target;
    }
    File.Untitled = false;
    File.Modified = false;
    Row->TakeDocumentFile(File);
  }
  return Written;
}

bool SaveDocumentAs(TKQSupport& Support, TKQLiner* Row, const std::string& FileName, uint8_t Kind) {
  // In a host-driven run (RunMode 2) this writes a copy and the row keeps its name and modified
  // state; otherwise the row moves to the new file.
  if (Kind == 0) return SaveDocument(Support, Row, FileName, RunMode != 2);
  if (!Row || Row->Strip->Count() == 0) return false;
  TPageStreams Streams(*Row->Strip);
  return RunWithProgress(Support, Row, int32_t(Streams.Pages.size()),
                         [&](const TRowProgress& P) { return ExportRowPictures(Streams.Pages, FileName, Kind, P); });
}

}  // namespace app
