#include "app/workspace/pages/PageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/pages/PagePicture.h"
#include "app/workspace/pages/ShownPicture.h"
#include "engine/api/Facade.h"
#include "engine/api/FacadePageSource.h"
#include "platform/memory/HugePages.h"
#include "platform/rtl/Processors.h"

namespace app {

namespace {

constexpr int64_t kSharedGlyphMaskBytes = int64_t(16) << 20;

std::atomic<int32_t> Running{0};

// Called while memory is short: a translation that cannot be had gives way to the English words,
// which fit in the string's own buffer and take no memory of the heap.
std::string OutOfMemoryText() noexcept {
  try {
    return LanguageText(3058, "out of memory");
  } catch (...) {
    return "out of memory";
  }
}

// A read-only stream over bytes shared by every worker; each worker reads through its own.
class TByteView : public platform::TBytesViewStream {
 public:
  explicit TByteView(std::shared_ptr<const platform::TPixelBytes> Bytes)
      : TBytesViewStream(Bytes->data(), int64_t(Bytes->size())), bytes_(std::move(Bytes)) {}

 private:
  std::shared_ptr<const platform::TPixelBytes> bytes_;
};

}  // namespace

int32_t TPageLoader::DefaultWorkers() { return int32_t(std::clamp(platform::UsableProcessors(), 1u, 8u)); }

TPageLoader::TPageLoader(std::string FileName, int32_t Workers, std::function<void()> OnReady, int64_t WholeReadLimit)
    : fileName_(std::move(FileName)),
      onReady_(std::move(OnReady)),
      wholeReadLimit_(WholeReadLimit),
      workerCount_(std::max(1, Workers)),
      masks_(engine::NewSharedGlyphMasks(kSharedGlyphMaskBytes)),
      destinations_(engine::TBriskPDFPageSource::NewSharedDestinations()),
      objectStreams_(engine::TBriskPDFPageSource::NewSharedObjectStreams()) {
  ready_.resize(size_t(kAheadOfTaken) * size_t(workerCount_));
  for (int32_t i = 0; i < workerCount_; ++i) {
    ++Running;
    try {
      // Counted out once everything the worker made for itself is gone.
      workers_.emplace_back([this] {
        Work();
        --Running;
      });
    } catch (...) {
      --Running;
      Cancel();
      for (std::thread& T : workers_) T.join();
      throw;
    }
  }
}

int32_t TPageLoader::RunningWorkers() { return Running.load(); }

TPageLoader::~TPageLoader() {
  Cancel();
  for (std::thread& T : workers_) T.join();
  if (readFd_ >= 0) close(readFd_);
  for (std::optional<TPage>& Page : ready_)
    if (Page) {
      TKQMemoryStream::Release(Page->Picture);
      TKQMemoryStream::Release(Page->PDF);
    }
}

std::optional<TPageLoader::TPage>& TPageLoader::Slot(int32_t Number) {
  return ready_[size_t(Number - 1) % ready_.size()];
}

TPageLoader::TOpenState TPageLoader::OpenState() const {
  std::lock_guard Lock(mutex_);
  return state_;
}

int32_t TPageLoader::PageCount() const {
  std::lock_guard Lock(mutex_);
  return pageCount_;
}

int32_t TPageLoader::PagesLeftOut(std::vector<int32_t>* Objects) const {
  std::lock_guard Lock(mutex_);
  if (Objects != nullptr) *Objects = leftOutObjects_;
  return pagesLeftOut_;
}

std::string TPageLoader::OpenError() const {
  std::lock_guard Lock(mutex_);
  return openError_;
}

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
    told_ = false;
    if (state_ != TOpenState::Opened) return Out;
    for (std::optional<TPage>* Next = &Slot(taken_ + 1); *Next && (*Next)->Number == taken_ + 1 && taken_ < pageCount_;
         Next = &Slot(taken_ + 1)) {
      Out.push_back(std::move(**Next));
      Next->reset();
      ++taken_;
    }
  }
  if (!Out.empty()) window_.notify_all();
  return Out;
}

void TPageLoader::Notify() {
  if (onReady_) onReady_();
}

bool TPageLoader::ReadWhole() const { return readWhole_; }

std::vector<platform::TKeptVersion> TPageLoader::KeptVersions() const {
  std::lock_guard Lock(mutex_);
  return kept_;
}

namespace {

// Up to Count bytes of Fd from Position into Out; how many came.
int64_t ReadAt(int Fd, int64_t Position, char* Out, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = pread(Fd, Out + Done, size_t(Count - Done), off_t(Position + Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

// The pieces a whole read is shared out in: a huge page each.
constexpr int64_t kReadPiece = int64_t(2) << 20;

}  // namespace

void TPageLoader::CheckFile() {
  const int Fd = open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) {
    unreadable_ = "cannot open \"" + fileName_ + "\": " + std::strerror(errno);
    return;
  }
  struct TClose {
    int Fd;
    ~TClose() {
      if (Fd >= 0) close(Fd);
    }
  } Close{Fd};
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    unreadable_ = "\"" + fileName_ + "\" is not a regular file";
    return;
  }
  // Whether or not the file then opens: it may be part written.
  std::vector<platform::TKeptVersion> Kept = platform::FindKeptVersions(Fd, fileName_);
  {
    std::lock_guard Lock(mutex_);
    kept_ = std::move(Kept);
  }
  const int64_t Size = St.st_size;
  // The engine's reader looks for the header in the first 1024 bytes and nowhere else: a file
  // without one (a file of zeros given a .pdf name) is refused here before anything more is read.
  std::string Head(size_t(std::min<int64_t>(Size, 1024)), '\0');
  Head.resize(size_t(ReadAt(Fd, 0, Head.data(), int64_t(Head.size()))));
  if (Head.find("%PDF-") == std::string::npos && Head.find("%!PS-Adobe-") == std::string::npos) {
    unreadable_ = "\"" + fileName_ + "\" is not a PDF file: no PDF header in its first 1024 bytes";
    return;
  }
  // A file that ends as a PDF does, of a usual size, is read whole; any other is read by each
  // worker's session a window at a time, whatever its size.
  std::string Tail(size_t(std::min<int64_t>(Size, 1024)), '\0');
  Tail.resize(size_t(ReadAt(Fd, Size - int64_t(Tail.size()), Tail.data(), int64_t(Tail.size()))));
  if (Size > wholeReadLimit_ || Tail.find("%%EOF") == std::string::npos) return;
  try {
    // Every worker waits for these bytes before it opens the file: read into small pages, a long
    // manual's took most of the time to the first thumbnail in page faults alone (and several
    // times as long on a busy machine), and cleared first for nothing.
    auto Bytes = std::make_shared<platform::TPixelBytes>(platform::TPixelAllocator<uint8_t>(platform::HugePageBytes));
    Bytes->resize(size_t(Size));
    reading_ = std::move(Bytes);
    readFd_ = std::exchange(Close.Fd, -1);
    pieces_ = (Size + kReadPiece - 1) / kReadPiece;
  } catch (const std::bad_alloc&) {
    // Read from the file itself instead.
  }
}

void TPageLoader::ReadPieces() {
  // The workers that wait for the bytes read them between them, each piece into its own huge
  // pages: the copying and the clearing of fresh pages, most of the wait, go on side by side.
  // Each piece is read before it is counted done, so the file stays open while one is left; the
  // bytes stay where they are until the loader goes.
  for (int64_t Piece = nextPiece_++; Piece < pieces_; Piece = nextPiece_++) {
    const int64_t Size = int64_t(reading_->size()), At = Piece * kReadPiece, Count = std::min(kReadPiece, Size - At);
    const bool Read = ReadAt(readFd_, At, reinterpret_cast<char*>(reading_->data()) + At, Count) == Count;
    std::lock_guard Lock(readMutex_);
    readShort_ = readShort_ || !Read;
    if (++piecesDone_ < pieces_) continue;
    close(readFd_);
    readFd_ = -1;
    if (readShort_) {
      unreadable_ = "cannot read \"" + fileName_ + "\" whole";
    } else {
      bytes_ = reading_;
      readWhole_ = true;
    }
    readDone_.notify_all();
  }
}

std::shared_ptr<const platform::TPixelBytes> TPageLoader::FileBytes(std::string& Why) {
  std::call_once(readOnce_, [this] { CheckFile(); });
  ReadPieces();
  std::unique_lock Lock(readMutex_);
  readDone_.wait(Lock, [this] { return piecesDone_ == pieces_; });
  Why = unreadable_;
  return bytes_;
}

// What a worker holds for its pages: its view of the file's bytes and its session over them, the
// facade it draws on and the caches its pictures share.
struct TPageLoader::TWorker {
  int32_t Index = 0;
  std::unique_ptr<TByteView> View;
  engine::TBriskPDFPageSource Session;
  // Its share of the file's object streams is still to be decoded for all workers.
  bool ShareDue = false;
};

void TPageLoader::Work() {
  platform::RunAsBatchWork();
  TWorker W;
  W.Index = nextWorker_++;
  std::string Error;
  const bool Loaded = OpenSource(W, Error);
  const TOpening Opening = Decide(W, Loaded, Error);
  if (Opening == TOpening::Counts) CountPages(W);
  if (Opening != TOpening::Later || !Loaded) Notify();
  if (!Loaded) return;
  // Each worker decodes its share of the file's object streams for all of them after its first
  // page, the worker with the count right after it: the window waits for the count and the first
  // page, and what those need of the streams their workers decode as they go.
  W.ShareDue = workerCount_ > 1;
  if (Opening == TOpening::Counts) DecodeShare(W);
  MakePages(W);
}

bool TPageLoader::OpenSource(TWorker& W, std::string& Error) {
  const std::shared_ptr<const platform::TPixelBytes> Bytes = FileBytes(Error);
  W.Session.ShareDestinations(destinations_);
  W.Session.ShareObjectStreams(objectStreams_);
  int32_t Code = engine::bpInputNotReadable;
  try {
    if (Bytes) {
      W.View = std::make_unique<TByteView>(Bytes);
      Code = W.Session.Open(*W.View, "", fileName_, &Error);
    } else if (Error.empty()) {
      Code = W.Session.Open(fileName_, "", &Error);
    }
  } catch (const std::bad_alloc&) {
    Error = OutOfMemoryText();
  } catch (const std::exception& E) {
    Error = E.what();
  }
  return Code == 0 && W.Session.IsOpen();
}

TPageLoader::TOpening TPageLoader::Decide(TWorker& W, bool Loaded, const std::string& Error) {
  // The first worker that opens the file decides how it opened; when it opened, that worker counts
  // the pages (a walk over the whole tree) while the others already copy out and draw the first
  // pages.
  TOpening Opening = TOpening::Later;
  {
    std::lock_guard Lock(mutex_);
    if (state_ == TOpenState::Pending && !opened_) {
      Opening = TOpening::Decided;
      if (!Loaded) {
        state_ = TOpenState::Failed;
        openError_ = Error;
      } else if (W.Session.IsEncrypted()) {
        state_ = TOpenState::Encrypted;
      } else {
        opened_ = true;
        Opening = TOpening::Counts;
      }
    }
  }
  window_.notify_all();
  return Opening;
}

void TPageLoader::CountPages(TWorker& W) {
  // Taken outside the lock; the pages appear once it is known.
  int32_t Count = 0;
  int32_t LeftOut = 0;
  std::vector<int32_t> LeftOutObjects;
  std::string CountError;
  try {
    Count = W.Session.GetPageCount();
    LeftOut = W.Session.PagesLeftOut(&LeftOutObjects);
  } catch (const std::bad_alloc&) {
    CountError = OutOfMemoryText();
  } catch (const std::exception& E) {
    CountError = E.what();
  }
  {
    std::lock_guard Lock(mutex_);
    if (CountError.empty()) {
      state_ = TOpenState::Opened;
      pageCount_ = Count;
      pagesLeftOut_ = LeftOut;
      leftOutObjects_ = std::move(LeftOutObjects);
    } else {
      state_ = TOpenState::Failed;
      openError_ = CountError;
    }
  }
  window_.notify_all();
}

void TPageLoader::DecodeShare(TWorker& W) {
  if (!W.ShareDue) return;
  W.ShareDue = false;
  try {
    W.Session.DecodeObjectStreams(W.Index, workerCount_);
  } catch (const std::exception&) {
    // A stream that does not decode here is decoded, or found broken, by the page that needs it.
  }
}

int32_t TPageLoader::NextPage() {
  std::unique_lock Lock(mutex_);
  // Before the count is known, pages are taken as if the file had enough of them; one past its end
  // fails to copy out and is never handed on.
  const auto Over = [&] {
    return cancelled_ || state_ == TOpenState::Failed || state_ == TOpenState::Encrypted ||
           (state_ == TOpenState::Opened && nextPage_ > pageCount_);
  };
  window_.wait(Lock, [&] {
    return Over() ||
           (opened_ && nextPage_ <= made_ + 4 * workerCount_ && nextPage_ <= taken_ + kAheadOfTaken * workerCount_);
  });
  return Over() ? 0 : nextPage_++;
}

// What a worker draws its pages with.
struct TPageLoader::TDrawing {
  engine::TVarnettePDFLibrary Facade;
  // The pages of one file share their fonts: a worker reads each font once, keeps the masks it
  // draws, and finds those another worker made in the loader's.
  TThumbnailCaches Caches;
  // Every page comes from the session's file: a font is named by its number there.
  std::function<int32_t(int32_t)> Sources;
  // A page and its picture are written in place into runs of huge pages the worker fills one
  // block after another, and kept there at just their size: the row holds thousands, and copied
  // into fresh memory once made, each page's bytes would cost their clearing and copying again;
  // held in 4 KiB pages, hundreds of megabytes of them would cost the load about a third more CPU
  // in page faults.
  platform::TPackedWriter Packed;
};

void TPageLoader::MakePages(TWorker& W) {
  TDrawing D;
  D.Caches = TThumbnailCaches::ForThread(masks_);
  D.Sources = [&W](int32_t Number) { return W.Session.SourceNumber(Number); };
  for (int32_t Page = NextPage(); Page > 0; Page = NextPage()) {
    Deliver(MakePage(W, D, Page));
    DecodeShare(W);
  }
}

bool TPageLoader::Draw(TDrawing& D, platform::TStream& PDF, TPage& Out) {
  Out.Picture->WritePacked(D.Packed);
  TThumbnailInfo Info;
  if (!RenderThumbnailOfStream(D.Facade, PDF, *Out.Picture, Out.AnnotationCount, Out.ErrorText, 0, &Info,
                               D.Caches.Masks, D.Caches.FontRecords, -1, D.Sources))
    return false;
  Out.Picture->KeepWritten();
  Out.LimitOmission = std::move(Info.LimitOmission);
  return true;
}

bool TPageLoader::DrawFromCopy(TWorker& W, TDrawing& D, TPage& Out) {
  // The file's named destinations are read by the first copy that keeps them, on another worker
  // for a long file's many; the first page is drawn meanwhile from a copy without them, which
  // draws the same.
  if (Out.Number != 1 || workerCount_ < 3 || !W.Session.HasNamedDestinations()) return false;
  platform::TMemoryStream Copy;
  std::string Why;
  if (W.Session.ExtractPagesToDraw("1", Copy, &Why) != 0) return false;
  Copy.SetPosition(0);
  if (Draw(D, Copy, Out)) return true;
  // Drawn again from the page as copied out, it fails as it would have.
  Out.Picture->Clear();
  Out.ErrorText.clear();
  Out.AnnotationCount = 0;
  return false;
}

TPageLoader::TPage TPageLoader::MakePage(TWorker& W, TDrawing& D, int32_t Number) {
  TPage Out;
  Out.Number = Number;
  Out.Picture = new TBMPMemoryStream;
  Out.PDF = new TPDFMemoryStream;
  try {
    const bool Drawn = DrawFromCopy(W, D, Out);
    // One block open at a time: each stream is complete before the next one starts.
    Out.PDF->WritePacked(D.Packed);
    if (W.Session.ExtractPages(std::to_string(Number), 0, *Out.PDF, &Out.ErrorText) == 0) {
      Out.PDF->KeepWritten();
      Out.PDF->SetPosition(0);
      Out.Extracted = true;
      Out.Rendered = Drawn || Draw(D, *Out.PDF, Out);
    }
  } catch (const std::bad_alloc&) {
    Out.ErrorText = OutOfMemoryText();
  } catch (const std::exception& E) {
    Out.ErrorText = E.what();
  }
  if (!Out.Extracted) Out.PDF->Clear();
  if (!Out.Rendered) {
    Out.Picture->Clear();
    WriteBlankPicture(*Out.Picture);
  }
  Out.Picture->SetPosition(0);
  Out.PDF->SetPosition(0);
  Out.Shown = DecodeShownPicture(*Out.Picture);
  return Out;
}

void TPageLoader::Deliver(TPage Out) {
  bool Tell = false, Advanced = false;
  {
    std::lock_guard Lock(mutex_);
    std::optional<TPage>& Into = Slot(Out.Number);
    // The window keeps the pages not yet taken in slots of their own; were one still here, its
    // streams would be released, not lost.
    if (Into) {
      TKQMemoryStream::Release(Into->Picture);
      TKQMemoryStream::Release(Into->PDF);
    }
    Into = std::move(Out);
    for (std::optional<TPage>* Next = &Slot(made_ + 1); *Next && (*Next)->Number == made_ + 1;
         Next = &Slot(made_ + 1), Advanced = true)
      ++made_;
    Tell = !told_;
    told_ = true;
  }
  if (Advanced) window_.notify_all();
  if (Tell) Notify();
}

}  // namespace app
