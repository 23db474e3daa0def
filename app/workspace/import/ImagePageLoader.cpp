/*
 * Turns image files into one-page PDFs with rendered pictures on worker threads and hands them
 * back in file and frame order. Each worker loops in Work: it takes the smallest pending key,
 * builds the page with its own TPDFSimple and engine facade, and stores the result in ready_. Only
 * a file's first frame is queued at the start; finishing it records the frame count and queues the
 * rest. TakeInOrder removes finished pages in sequence, which lets waiting workers start more. One
 * mutex guards the queues and counters.
 */
#include "app/workspace/import/ImagePageLoader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/SimplePDF/SimplePDF.h"
#include "app/workspace/pages/PagePicture.h"
#include "engine/api/Facade.h"
#include "objlib/images/TIFFImage.h"
#include "platform/files/WorkFiles.h"
#include "platform/rtl/Processors.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

// The image's own name in a message about its work file.
std::string NamingTheImage(std::string Text, const std::string& WorkName, const std::string& Image, int32_t Frame) {
  const std::string Instead = LanguageFormat(3122, "%1 (frame %2)", {Image, std::to_string(Frame + 1)});
  // The search resumes behind the inserted text, so an image name that itself contains the work
  // name cannot make the loop run forever.
  for (size_t At = Text.find(WorkName); At != std::string::npos; At = Text.find(WorkName, At + Instead.size()))
    Text.replace(At, WorkName.size(), Instead);
  return Text;
}

}  // namespace

std::string ImageWorkFolder() {
  if (!TempFolder.empty()) return TempFolder;
  std::string Folder;
  platform::WideToFileName(engine::TBriskPDF::DefaultTempFolder(), Folder);
  return Folder;
}

std::function<void(const std::string&, TPDFMemoryStream&)> TImagePageLoader::PageMadeHook;

bool TImagePageLoader::IsTIFFName(const std::string& FileName) {
  const size_t Dot = FileName.find_last_of('.'), Slash = FileName.find_last_of('/');
  // A dot before the last slash belongs to a folder: in "/a.b/scan" the dot is at 2 and the slash
  // at 4, so the file has no extension.
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return false;
  // Four characters are compared, so ".tiff" and ".TIF" both pass as ".tif".
  std::string Ext = FileName.substr(Dot, 4);
  for (char& C : Ext) C = char(std::tolower(uint8_t(C)));
  return Ext == ".tif";
}

TImagePageLoader::TImagePageLoader(std::vector<std::string> Files, std::string WorkFolder, int32_t Workers,
                                   std::function<void()> OnReady)
    : files_(std::move(Files)),
      workFolder_(std::move(WorkFolder)),
      onReady_(std::move(OnReady)),
      workerCount_(std::max(1, Workers)) {
  for (int32_t i = 0; i < int32_t(files_.size()); ++i) pending_.insert({i, 0});
  // Every worker starts even for fewer files: one TIFF file may have many frames.
  if (!files_.empty())
    for (int32_t i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
}

TImagePageLoader::~TImagePageLoader() {
  Cancel();
  // The joins come before the release loop because a worker may still add a page to ready_ until
  // it ends.
  for (std::thread& T : workers_) T.join();
  for (auto& [Key, Page] : ready_) {
    TKQMemoryStream::Release(Page.Picture);
    TKQMemoryStream::Release(Page.PDF);
  }
}

void TImagePageLoader::Cancel() {
  {
    std::lock_guard Lock(mutex_);
    cancelled_ = true;
  }
  window_.notify_all();
}

bool TImagePageLoader::Done() const {
  std::lock_guard Lock(mutex_);
  return next_.first >= int32_t(files_.size());
}

// Call with mutex_ held. For file 2 with 3 frames, {2, 1} leads to {2, 2}, and {2, 2} to {3, 0}.
bool TImagePageLoader::NextKey(TKey Key, TKey& Next) const {
  const auto It = frames_.find(Key.first);
  if (It == frames_.end()) return false;
  Next = Key.second + 1 < It->second ? TKey{Key.first, Key.second + 1} : TKey{Key.first + 1, 0};
  return true;
}

std::vector<TImagePageLoader::TPage> TImagePageLoader::TakeInOrder() {
  std::vector<TPage> Out;
  {
    std::lock_guard Lock(mutex_);
    // Stops at the first gap: with {0, 0} and {0, 2} ready, only {0, 0} is handed out until {0, 1}
    // is finished.
    for (auto It = ready_.find(next_); It != ready_.end(); It = ready_.find(next_)) {
      Out.push_back(std::move(It->second));
      ready_.erase(It);
      ++taken_;
      TKey Next;
      // A failed image is taken as the others are: the files after it go on.
      if (!NextKey(next_, Next)) {
        next_ = {int32_t(files_.size()), 0};
        break;
      }
      next_ = Next;
    }
  }
  // A higher taken_ widens the start limit in Work, so workers held back by it must be woken.
  if (!Out.empty()) window_.notify_all();
  return Out;
}

void TImagePageLoader::Notify() {
  if (onReady_) onReady_();
}

void TImagePageLoader::Work() {
  platform::RunAsBatchWork();
  // Made inside the try below, so a failure to create it becomes the error of that page instead of
  // ending the thread.
  std::unique_ptr<TPDFSimple> Simple;
  engine::TVarnettePDFLibrary Facade;
  // The TIFF file this worker read last, kept for its further frames.
  int32_t TiffFile = -1;
  std::unique_ptr<objlib::TTIFFImage> Tiff;
  for (;;) {
    TKey Key;
    {
      std::unique_lock Lock(mutex_);
      // A file's first frame in work may still add its further frames.
      window_.wait(Lock, [&] {
        // With 4 workers and nothing taken, eight pages may start; the ninth waits for the first
        // to be taken. An empty queue ends the work only when no page is in flight.
        return cancelled_ || (pending_.empty() && inFlight_ == 0) ||
               (!pending_.empty() && started_ < taken_ + 2 * workerCount_);
      });
      if (cancelled_ || pending_.empty()) return;
      // Keys sort by file and then frame, so late-queued frames of an early file still go before
      // the files after it.
      Key = *pending_.begin();
      pending_.erase(pending_.begin());
      ++started_;
      ++inFlight_;
    }
    const auto [File, Frame] = Key;
    const std::string& Name = files_[size_t(File)];
    TPage Out;
    Out.File = File;
    Out.Frame = Frame;
    Out.Picture = new TBMPMemoryStream;
    Out.PDF = new TPDFMemoryStream;
    int32_t Frames = 1;
    std::string WorkTiffName;
    try {
      std::string ImageName = Name;
      std::unique_ptr<platform::TWorkFile> TiffWork;
      if (IsTIFFName(Name)) {
        if (TiffFile != File) {
          // Stays -1 until the load succeeds, so a half-read file is not mistaken for the one
          // kept.
          TiffFile = -1;
          Tiff = std::make_unique<objlib::TTIFFImage>();
          Tiff->LoadFromFile(Name);
          TiffFile = File;
        }
        Frames = std::max(1, Tiff->GetImageCount());
        if (Frames > 1) {
          // A frame goes to the page as a one-image TIFF of its own.
          if (Frame > 0) Tiff->SelectImage(Frame);
          TiffWork = std::make_unique<platform::TWorkFile>(workFolder_, "~Coll_Temp", ".tif");
          WorkTiffName = TiffWork->Name();
          Tiff->SaveToStream(TiffWork->Stream());
          ImageName = WorkTiffName;
        }
      }
      if (!Simple) Simple = std::make_unique<TPDFSimple>();
      Simple->NewDocument();
      TPDFImage Record;
      Record.FileName = ImageName;
      // A frame without a resolution is saved with one of 72 dpi; alone its file would count as
      // 96 dpi, one screen pixel per image pixel, and so does its page.
      if (TiffWork && !(Tiff->GetXResolution() > 0)) Record.Width = Record.Height = kImageSizeInPixels;
      Simple->CreatePageFromImage(1, Record);
      Simple->DeletePage(2);
      {
        // The block keeps the work file alive until its bytes are in Out.PDF; the TIFF work file
        // outlives the save for the same reason.
        platform::TWorkFile PdfWork(workFolder_, "~Coll_Temp", ".pdf");
        Simple->SaveToFile(PdfWork.Name());
        Simple->Clear();
        Out.PDF->LoadFromFile(PdfWork.Name());
      }
      TiffWork.reset();
      if (PageMadeHook) PageMadeHook(Name, *Out.PDF);
      const engine::TBriskPDFPageScope Scope(Facade, *Out.PDF);
      if (!Scope.Loaded()) {
        Out.ErrorText = Frames > 1
                            ? LanguageFormat(3124, "The page made from \"%1\" (frame %2) does not load (ImportTIFF).",
                                             {Name, std::to_string(Frame + 1)})
                            : LanguageFormat(3123, "The page made from \"%1\" does not load (ImportTIFF).", {Name});
      } else {
        Facade.SetMeasurementUnits(2);
        Out.AnnotationCount = Facade.GetAnnotationCount();
        std::string Why;
        TThumbnailInfo Info;
        Out.Rendered = RenderThumbnailPicture(Facade, 1, *Out.Picture, Why, 0, &Info);
        Out.LimitOmission = std::move(Info.LimitOmission);
      }
    } catch (const std::bad_alloc&) {
      Out.ErrorText = LanguageFormat(3125, "Out of memory making a page of \"%1\".", {Name});
    } catch (const std::exception& E) {
      // Forgets the kept TIFF, whose state after a failure is uncertain; the next frame of that
      // file loads it afresh.
      TiffFile = -1;
      const std::string Why = ExceptionMessage(E);
      Out.ErrorText = WorkTiffName.empty() ? Why : NamingTheImage(Why, WorkTiffName, Name, Frame);
      // Messages that name no file (a TIFF reader's) are followed by the image's name.
      if (Out.ErrorText.find(Name) == std::string::npos) Out.ErrorText += "\r\n" + Name;
    }
    // Drops the page's data before the worker waits again. An instance that cannot be cleared is
    // discarded, and the next page makes a new one.
    if (Simple) {
      try {
        Simple->Clear();
      } catch (...) {
        Simple.reset();
      }
    }
    if (Out.ErrorText.empty() && !Out.Rendered) {
      Out.Picture->Clear();
      Out.HasPicture = WriteBlankPicture(*Out.Picture);
    } else {
      Out.HasPicture = Out.Rendered;
    }
    Out.Frames = Frames;
    Out.Picture->SetPosition(0);
    Out.PDF->SetPosition(0);
    {
      std::lock_guard Lock(mutex_);
      if (Frame == 0) {
        // A failed first frame counts as the file's only one, so NextKey moves straight on to the
        // next file.
        frames_[File] = Out.ErrorText.empty() ? Frames : 1;
        if (Out.ErrorText.empty())
          for (int32_t j = 1; j < Frames; ++j) pending_.insert({File, j});
      }
      // The page, its frame count, the new keys and the lower inFlight_ change under one lock.
      // Otherwise a worker could see an empty queue with nothing in flight and leave while frames
      // were still to come.
      ready_.emplace(Key, std::move(Out));
      --inFlight_;
    }
    window_.notify_all();
    // Called without the lock, since a callback that took pages directly would lock mutex_ again
    // and deadlock.
    Notify();
  }
}

}  // namespace app
