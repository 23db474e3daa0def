/*
 * Opens one thumbnail's page in the modal editor and turns the way the editor was left into a step
 * through the strip. Index, busy flag and PDF stream are checked first, and a failed check returns
 * silently. The neighbour is asked for by a posted message instead of a nested call, so this call
 * can unwind before the next page opens.
 */
#include "app/workspace/editor/OpenPage.h"

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/PrivateMessages.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/editor/ApplyObjects.h"
#include "app/workspace/editor/PageEditor.h"
#include "app/workspace/rows/Collection.h"
#include "app/workspace/rows/Liner.h"
#include "app/workspace/rows/Thumbnail.h"
#include "engine/api/Facade.h"
#include "platform/rtl/SysUtils.h"

namespace app {

void OpenPageFromWorkspace(QWidget* Owner, TKQSupport& Support, QObject* StripObject, int32_t Index,
                           TOpenPageOptions& Options) {
  auto* Strip = dynamic_cast<TKQCollection*>(StripObject);
  if (!Strip || Index < 0 || Index >= Strip->Count() || AppBusy) return;
  TKQThumbnail* Thumbnail = Strip->Thumbnail(Index);
  if (!Thumbnail->PDFStream) return;
  // The busy flag keeps the workspace from re-entering while the editor runs its own loop.
  AppBusy = true;
  // Declared before the engine and the page scope, so it is destroyed after them: AppBusy falls
  // only once both are gone, on a throw as well.
  struct TIdle {
    ~TIdle() { AppBusy = false; }
  } Idle;
  engine::TVarnettePDFLibrary Engine;
  PrepareFacade(Engine);
  const engine::TBriskPDFPageScope Scope(Engine, *Thumbnail->PDFStream);
  if (!Scope.Loaded()) throw platform::Exception(LanguageText(3071, "Invalid PDF Stream (ButtonDblClk)"));
  Engine.SetMeasurementUnits(2);
  auto* Row = dynamic_cast<TKQLiner*>(Strip->parentWidget());
  const uint8_t Result = OpenPageEditor(Owner, Engine, Strip, Index, Row ? FileNamePart(Row->FileName) : "", Options);
  if (Result == 1) return;
  // Result 0 steps back and 2 forward: from Index 4 they give 3 and 5. A step past either end of
  // the strip posts nothing.
  const int32_t Next = Index + (Result - 1);
  if (Next >= 0 && Next < Strip->Count())
    platform::win32::PostMessageW(Support.Handle(), WM_KQ_OPENPAGE, CheckValueOf(WM_KQ_OPENPAGE),
                                  reinterpret_cast<platform::win32::LPARAM>(Strip->Thumbnail(Next)));
}

}  // namespace app
