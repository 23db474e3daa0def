/*
 * Renders one document's page thumbnails on several threads and hands them out in page order. Each
 * worker opens its own copy of the document, and the first open that succeeds settles the shared
 * state and page count. Workers then claim page numbers under one mutex, render outside it and
 * park the results in a map, from which TakeInOrder releases an unbroken run. The number of pages
 * taken limits how far ahead the workers go, so a caller that stops taking soon stops the
 * rendering too.
 */
#include "app/workspace/PageLoader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "app/workspace/PagePicture.h"
#include "engine/core/document/Document.h"

namespace app {

// hardware_concurrency may answer 0 when the count is unknown, which is read as two cores; a
// machine with 16 gets 8 workers.
int32_t TPageLoader::DefaultWorkers() {
  const unsigned Cores = std::thread::hardware_concurrency();
  return int32_t(std::clamp(Cores == 0 ? 2u : Cores, 1u, 8u));
}

TPageLoader::TPageLoader(std::string FileName, int32_t Workers, std::function<void()> OnReady)
    : fileName_(std::move(FileName)), onReady_(std::move(OnReady)), workerCount_(std::max(1, Workers)) {
  for (int32_t i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
}

TPageLoader::~TPageLoader() {
  // Cancel wakes workers waiting for the window, without which join could block for good. After
  // the joins no thread is left to touch ready_, so it is read without the lock, and pictures
  // nobody took are released.
  Cancel();
  for (std::thread& T : workers_) T.join();
  for (auto& [Number, Page] : ready_) TKQMemoryStream::Release(Page.Picture);
}

TPageLoader::TOpenState TPageLoader::OpenState() const {
  std::lock_guard Lock(mutex_);
  return state_;
}

int32_t TPageLoader::PageCount() const {
  std::lock_guard Lock(mutex_);
  return pageCount_;
}

std::string TPageLoader::OpenError() const {
  std::lock_guard Lock(mutex_);
  return openError_;
}

// An opened document is done once its last page was taken, not when it was rendered; a document
// without pages is done at once.
bool TPageLoader::Done() const {
  std::lock_guard Lock(mutex_);
  return state_ == TOpenState::Encrypted || state_ == TOpenState::Failed ||
         (state_ == TOpenState::Opened && taken_ >= pageCount_);
}

void TPageLoader::Cancel() {
  {
    std::lock_guard Lock(mutex_);
    cancelled_ = true;
  }
  window_.notify_all();
}

std::vector<TPageLoader::TPage> TPageLoader::TakeInOrder() {
  std::vector<TPage> Out;
  {
    std::lock_guard Lock(mutex_);
    // With pages 1, 2 and 4 ready and none taken, this hands out 1 and 2; page 4 stays until 3
    // arrives.
    for (auto It = ready_.begin(); It != ready_.end() && It->first == taken_ + 1; It = ready_.erase(It)) {
      Out.push_back(std::move(It->second));
      ++taken_;
    }
  }
  if (!Out.empty()) window_.notify_all();
  return Out;
}

void TPageLoader::Notify() {
  if (onReady_) onReady_();
}

void TPageLoader::Work() {
  engine::TPDFDocument Document;
  int32_t Result = -1;
  std::string Error;
  try {
    Document.Diagnostics.FileName = fileName_;
    platform::TFileStream Input(fileName_, platform::fmOpenRead | platform::fmShareDenyWrite);
    Result = Document.LoadFromStream(Input, u"");
    if (Result != engine::TPDFDocument::LoadOK) Error = Document.LastError;
  } catch (const std::bad_alloc&) {
    Error = "out of memory";
  } catch (const std::exception& E) {
    Error = E.what();
  }
  const bool Loaded = Result == engine::TPDFDocument::LoadOK;
  {
    std::lock_guard Lock(mutex_);
    if (state_ == TOpenState::Pending) {
      if (!Loaded) {
        // Another worker may still open it; the file fails only when none does.
        if (++failedOpens_ == workerCount_) {
          state_ = TOpenState::Failed;
          openError_ = Error;
        }
      } else if (Document.LoadEncrypted) {
        state_ = TOpenState::Encrypted;
      } else {
        state_ = TOpenState::Opened;
        pageCount_ = Document.PageTree->GetPageCount();
      }
    }
  }
  window_.notify_all();
  Notify();
  if (!Loaded) return;
  for (;;) {
    int32_t Page = 0;
    {
      std::unique_lock Lock(mutex_);
      // The window bounds the pictures held at once: with 4 workers and 3 pages taken, pages up to
      // 11 may be claimed.
      window_.wait(Lock, [&] {
        return cancelled_ || state_ != TOpenState::Opened || nextPage_ > pageCount_ ||
               nextPage_ <= taken_ + 2 * workerCount_;
      });
      if (cancelled_ || state_ != TOpenState::Opened || nextPage_ > pageCount_) return;
      Page = nextPage_++;
    }
    TPage Out;
    Out.Number = Page;
    Out.Picture = new TBMPMemoryStream;
    try {
      Out.Rendered = RenderThumbnailPicture(Document, Page, *Out.Picture, Out.ErrorText);
    } catch (const std::bad_alloc&) {
      Out.ErrorText = "out of memory";
    } catch (const std::exception& E) {
      Out.ErrorText = E.what();
    }
    // A failed page still yields a blank picture with its error text, because a gap in the numbers
    // would hold back the pages after it in TakeInOrder.
    if (!Out.Rendered) {
      Out.Picture->Clear();
      WriteBlankPicture(*Out.Picture);
    }
    Out.Picture->SetPosition(0);
    {
      std::lock_guard Lock(mutex_);
      ready_.emplace(Page, std::move(Out));
    }
    Notify();
  }
}

}  // namespace app
