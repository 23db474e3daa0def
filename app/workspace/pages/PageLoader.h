// Opens a PDF file on worker threads and makes each page there, so the window stays free while
// thousands of pages load. The file's header and end are checked first: a file without a PDF header
// fails at once, unread. One of a usual size that ends as a PDF does is read once into memory, and
// every worker opens an extraction session over its own view of those bytes; a larger one, or one
// whose end is not a PDF's (cut short, or anything else), is read by each worker's session from the
// file itself, a window at a time, so that no file costs its size in memory. A session is used by
// one thread at a time; each worker takes the
// next page, copies it out as a one-page PDF and renders that on a facade of its own; the first to
// open the file counts its pages meanwhile. None starts a page more than four times the number of
// workers past the first page not yet made, so pictures arrive near page order, nor far past the
// pages the caller has taken, so they do not pile up; the caller may take them in batches at its
// own pace without holding the workers up. Results wait in the loader until the caller takes them
// (pages appear once their count is known). OnReady is called on a worker thread when the file has
// opened or failed to, and when there is something to take that the caller has not been told of
// since it last called TakeInOrder: one call until the next take, however many pages come.
#pragma once

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/workspace/pages/PageStreams.h"
#include "platform/files/KeptVersions.h"
#include "platform/graphics/PixelMemory.h"

namespace engine {
class TPDFSharedGlyphMasks;
struct TSmartPDFSharedDestinations;
struct TSmartPDFSharedObjectStreams;
}  // namespace engine

namespace app {

class TPageLoader {
 public:
  enum class TOpenState { Pending, Opened, Encrypted, Failed };

  struct TPage {
    int32_t Number = 0;
    TBMPMemoryStream* Picture = nullptr;  // owned by whoever takes the page
    TPDFMemoryStream* PDF = nullptr;      // the page as a one-page PDF; owned likewise
    bool Rendered = false;                // false: the picture is the black stand-in
    bool Extracted = false;               // false: the page could not be copied out (PDF is empty)
    int32_t AnnotationCount = 0;
    std::string ErrorText;
    // What the picture left out of the page because a limit stopped it; empty when nothing.
    std::string LimitOmission;
    // The picture decoded for drawing (DecodeShownPicture), on the worker: a row shows every page
    // as it loads, and decoded there each would cost the window's thread.
    QImage Shown;
  };

  // Files up to this size that end as a PDF are read whole.
  static constexpr int64_t kWholeReadLimit = int64_t(256) << 20;

  TPageLoader(std::string FileName, int32_t Workers, std::function<void()> OnReady,
              int64_t WholeReadLimit = kWholeReadLimit);
  // Stops the workers and frees the pictures nobody took.
  ~TPageLoader();
  TPageLoader(const TPageLoader&) = delete;
  TPageLoader& operator=(const TPageLoader&) = delete;

  TOpenState OpenState() const;
  int32_t PageCount() const;
  // Once opened: how many elements of the file's page tree name a page object the file does not
  // hold (the count leaves them out, as every road does), and the first numbers they name.
  int32_t PagesLeftOut(std::vector<int32_t>* Objects = nullptr) const;
  std::string OpenError() const;
  // The rendered pages that follow the last one taken, in page order (the caller owns them).
  std::vector<TPage> TakeInOrder();
  // Every page has been taken, or the file did not open.
  bool Done() const;
  void Cancel();

  // How many pages a worker may start past the last one taken.
  static constexpr int32_t kAheadOfTaken = 32;
  // The number of workers for the processors this process may run on, at most 8.
  static int32_t DefaultWorkers();
  // Whether the file was read whole into memory (false until a worker has checked it).
  bool ReadWhole() const;
  // The whole versions that saves into the file which did not end kept, found from the descriptor
  // the file was checked through, so that every name of the file finds them (none until a worker
  // has checked it).
  std::vector<platform::TKeptVersion> KeptVersions() const;
  // The workers of every loader whose threads have not ended yet.
  static int32_t RunningWorkers();

 private:
  struct TWorker;
  struct TDrawing;
  // How a worker's opening went: it decided how the file opened, and counts its pages when it did.
  enum class TOpening { Later, Decided, Counts };

  // A worker's life, step by step: the file opened, how it opened told, the pages counted by the
  // worker that decided, then page after page made and handed on.
  void Work();
  bool OpenSource(TWorker& W, std::string& Error);
  TOpening Decide(TWorker& W, bool Loaded, const std::string& Error);
  void CountPages(TWorker& W);
  void DecodeShare(TWorker& W);
  // The next page to make, once the window lets it start; 0 when there is none to make.
  int32_t NextPage();
  void MakePages(TWorker& W);
  TPage MakePage(TWorker& W, TDrawing& D, int32_t Number);
  // The picture of the one-page PDF in PDF into Out; false when it does not render.
  bool Draw(TDrawing& D, platform::TStream& PDF, TPage& Out);
  // The first page's picture from a copy that does not wait for the file's named destinations;
  // false, with Out as it was, when it is not drawn that way.
  bool DrawFromCopy(TWorker& W, TDrawing& D, TPage& Out);
  void Deliver(TPage Out);
  void Notify();
  // The file checked, and read whole when that is due, by the first worker that asks: its bytes, or
  // null with Why empty when each worker reads the file itself, or null with the reason it fails.
  std::shared_ptr<const platform::TPixelBytes> FileBytes(std::string& Why);
  // The file's check, by the first worker that asks: the reason it fails, or a whole read set up.
  void CheckFile();
  // Pieces of the whole read taken and read until none is left.
  void ReadPieces();

  const std::string fileName_;
  std::function<void()> onReady_;
  const int64_t wholeReadLimit_;
  mutable std::mutex mutex_;
  std::condition_variable window_;
  TOpenState state_ = TOpenState::Pending;
  int32_t pageCount_ = 0;
  int32_t pagesLeftOut_ = 0;
  std::vector<int32_t> leftOutObjects_;
  std::string openError_;
  int32_t nextPage_ = 1;  // the next page a worker takes
  int32_t taken_ = 0;     // pages handed to the caller
  int32_t made_ = 0;      // every page up to this one is made (ready or taken)
  bool told_ = false;     // OnReady was called since the caller last took
  int32_t workerCount_ = 1;
  bool opened_ = false;  // a worker opened the file (its count may still be under way)
  bool cancelled_ = false;
  // The pages made and not yet taken, page N in slot (N - 1) modulo the slots: the window keeps them
  // within kAheadOfTaken pages a worker past the last one taken, so no two share a slot. Made once,
  // by the caller's thread: a node a worker allocated per page would be freed by the caller, whose
  // free waits on that worker's allocator lock while the worker waits for a processor.
  std::vector<std::optional<TPage>> ready_;
  std::optional<TPage>& Slot(int32_t Number);
  std::once_flag readOnce_;
  std::shared_ptr<const platform::TPixelBytes> bytes_;
  std::string unreadable_;                    // why the file fails its check
  std::vector<platform::TKeptVersion> kept_;  // held under mutex_
  std::atomic<bool> readWhole_{false};
  // The whole read under way: the file open for it, the bytes as they come, its pieces (all of
  // them, the next one to take, those read) and whether one came short. The pieces' counts and
  // what the read ends with are held under readMutex_.
  int readFd_ = -1;
  std::shared_ptr<platform::TPixelBytes> reading_;
  int64_t pieces_ = 0;
  std::atomic<int64_t> nextPiece_{0};
  int64_t piecesDone_ = 0;
  bool readShort_ = false;
  std::mutex readMutex_;
  std::condition_variable readDone_;
  // Glyph masks of the file's fonts, made once for every worker.
  std::shared_ptr<engine::TPDFSharedGlyphMasks> masks_;
  // The file's named destinations, read once for every worker's session.
  std::shared_ptr<engine::TSmartPDFSharedDestinations> destinations_;
  // Its object streams, decoded once between the workers, each a part of them after opening.
  std::shared_ptr<engine::TSmartPDFSharedObjectStreams> objectStreams_;
  std::atomic<int32_t> nextWorker_{0};
  std::vector<std::thread> workers_;
};

}  // namespace app
