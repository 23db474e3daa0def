#include "app/workspace/import/ImageImport.h"

#include <QEventLoop>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include "app/shell/texts/Messages.h"
#include "app/workspace/BackgroundWork.h"
#include "app/workspace/import/ImagePageLoader.h"
#include "app/workspace/pages/PageLoader.h"
#include "app/workspace/rows/Collection.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

// The longest stretch the window's thread spends placing pages before it serves other events.
constexpr std::chrono::milliseconds kPlacingBudget{8};

void Release(TImagePageLoader::TPage& Page) {
  TKQMemoryStream::Release(Page.Picture);
  TKQMemoryStream::Release(Page.PDF);
  Page.Picture = nullptr;
  Page.PDF = nullptr;
}

}  // namespace

bool ImportTIFF(TKQCollection& Strip, const std::vector<std::string>& Files) {
  if (Files.empty()) return true;
  const int32_t N = int32_t(Files.size());
  bool Answer = true;
  std::string Failures;
  std::exception_ptr Raised;
  std::vector<TLimitOmission> Omissions;
  // Pages taken from the loader and not placed yet, in order.
  std::deque<TImagePageLoader::TPage> Waiting;
  {
    QEventLoop Loop;
    bool Finished = false;
    std::function<void()> Place;
    auto Finish = [&] {
      Finished = true;
      for (TImagePageLoader::TPage& Page : Waiting) Release(Page);
      Waiting.clear();
      Loop.quit();
    };
    // Declared after the loop: its workers are joined before the loop goes away, and a wake-up
    // still queued for the loop is dropped with it.
    std::unique_ptr<TImagePageLoader> Loader;
    Loader = std::make_unique<TImagePageLoader>(Files, ImageWorkFolder(), TPageLoader::DefaultWorkers(), [&] {
      QMetaObject::invokeMethod(
          &Loop, [&] { Place(); }, Qt::QueuedConnection);
    });
    Place = [&] {
      if (Finished) return;
      for (TImagePageLoader::TPage& Page : Loader->TakeInOrder()) Waiting.push_back(std::move(Page));
      const auto Start = std::chrono::steady_clock::now();
      // Whatever a page's placing raises (the progress handler's own failure) ends the import
      // here, not in the event loop, which would wait on.
      try {
        while (!Waiting.empty()) {
          if (std::chrono::steady_clock::now() - Start > kPlacingBudget) {
            // The rest after the window has had its turn.
            QMetaObject::invokeMethod(
                &Loop, [&] { Place(); }, Qt::QueuedConnection);
            return;
          }
          TImagePageLoader::TPage& Page = Waiting.front();
          bool Cancel = false;
          if (Strip.Events.OnProgress) Strip.Events.OnProgress(&Strip, &Cancel, N, Page.File + 1);
          if (Cancel) {
            Strip.Cancelled = true;
            Finish();
            return;
          }
          // A picture refused is named with the others at the end; the files after it are taken.
          if (!Page.ErrorText.empty()) {
            NoteFileFailure(Failures, Files[size_t(Page.File)], Page.ErrorText);
            Release(Page);
            Waiting.pop_front();
            continue;
          }
          if (!Page.HasPicture) Answer = false;
          if (!Page.LimitOmission.empty())
            NoteLimitOmission(Omissions, Files[size_t(Page.File)], Page.Frame + 1, Page.LimitOmission);
          auto Thumbnail = std::make_unique<TKQThumbnail>(0, Page.Picture, Page.PDF);
          Page.Picture = nullptr;
          Page.PDF = nullptr;
          Thumbnail->AnnotationCount = Page.AnnotationCount;
          Waiting.pop_front();
          Strip.AppendPage(std::move(Thumbnail));
        }
      } catch (...) {
        Raised = std::current_exception();
        Finish();
        return;
      }
      if (Loader->Done()) Finish();
    };
    Loop.exec();
    // Every wake-up from here on finds the import finished: the workers end the pages they are
    // reading while the window goes on serving its repaints.
    Loader->Cancel();
    RunInBackground([&Loader](TBackgroundTask&) { Loader.reset(); }, nullptr);
  }
  // The pages placed stay whatever ended the import: those drawn without part of them are said first.
  if (!Strip.Cancelled) Strip.TellLimitOmissions(Omissions);
  if (Raised) std::rethrow_exception(Raised);
  if (!Failures.empty()) throw platform::Exception(Failures);
  return Answer;
}

}  // namespace app
