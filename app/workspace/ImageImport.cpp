/*
 * Turns picture files into pages of a strip. The loader's workers prepare the pages, and its
 * wake-ups are queued to a nested event loop, where pages are placed in order on the calling
 * thread. A cancel, a page's error text or a raised exception ends the loop early; errors are kept
 * and thrown only after the loader and the loop are gone.
 */
#include "app/workspace/ImageImport.h"

#include <QEventLoop>
#include <exception>
#include <memory>

#include "app/workspace/Collection.h"
#include "app/workspace/ImagePageLoader.h"
#include "app/workspace/PageLoader.h"
#include "platform/rtl/SysUtils.h"

namespace app {

bool ImportTIFF(TKQCollection& Strip, const std::vector<std::string>& Files) {
  if (Files.empty()) return true;
  const int32_t N = int32_t(Files.size());
  bool Answer = true;
  std::string Failure;
  std::exception_ptr Raised;
  {
    QEventLoop Loop;
    bool Finished = false;
    // Declared after the loop: its workers are joined before the loop goes away, and a wake-up
    // still queued for the loop is dropped with it.
    TImagePageLoader Loader(Files, ImageWorkFolder(), TPageLoader::DefaultWorkers(), [&] {
      QMetaObject::invokeMethod(
          &Loop,
          [&] {
            if (Finished) return;
            std::vector<TImagePageLoader::TPage> Pages = Loader.TakeInOrder();
            auto ReleaseFrom = [&Pages](size_t First) {
              for (size_t Rest = First; Rest < Pages.size(); ++Rest) {
                TKQMemoryStream::Release(Pages[Rest].Picture);
                TKQMemoryStream::Release(Pages[Rest].PDF);
              }
            };
            size_t k = 0;
            // Whatever a page's placing raises (the progress handler's own failure) ends the
            // import here, not in the event loop, which would wait on.
            try {
              for (; k < Pages.size(); ++k) {
                TImagePageLoader::TPage& Page = Pages[k];
                bool Cancel = false;
                // N counts files, so pages of one file report the same position.
                if (Strip.Events.OnProgress) Strip.Events.OnProgress(&Strip, &Cancel, N, Page.File + 1);
                if (Cancel || !Page.ErrorText.empty()) {
                  if (Cancel)
                    Strip.Cancelled = true;
                  else
                    Failure = Page.ErrorText;
                  // Page k has not been placed, so its streams go too; pages before it stay in the
                  // strip.
                  ReleaseFrom(k);
                  Finished = true;
                  Loop.quit();
                  return;
                }
                if (!Page.HasPicture) Answer = false;
                auto Thumbnail = std::make_unique<TKQThumbnail>(0, Page.Picture, Page.PDF);
                // The thumbnail has the streams now. Cleared here, they are not released a second
                // time by ReleaseFrom(k) if AppendPage raises.
                Page.Picture = nullptr;
                Page.PDF = nullptr;
                Thumbnail->AnnotationCount = Page.AnnotationCount;
                Strip.AppendPage(std::move(Thumbnail));
              }
            } catch (...) {
              Raised = std::current_exception();
              ReleaseFrom(k);
              Finished = true;
              Loop.quit();
              return;
            }
            if (Loader.Done()) {
              Finished = true;
              Loop.quit();
            }
          },
          Qt::QueuedConnection);
    });
    Loop.exec();
    Loader.Cancel();
  }
  // A cancel gets past both throws, so the caller has to look at Strip.Cancelled; a false answer
  // means a page came without a picture.
  if (Raised) std::rethrow_exception(Raised);
  if (!Failure.empty()) throw platform::Exception(Failure);
  return Answer;
}

}  // namespace app
