// Makes image files into pages on worker threads: each image (every frame of a TIFF file, one page
// of any other picture) becomes a one-page PDF through the simple PDF interface, the engine loads
// that PDF and renders its picture, all on the worker. Files are taken in list order and a TIFF's
// frames in frame order; none is started more than twice the number of workers past the pages the
// caller has taken, so pages arrive near order and do not pile up. OnReady is called on a worker
// thread whenever there is something to take.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/workspace/pages/PageStreams.h"

namespace app {

// The folder the image import keeps its work files in: the program's private temp folder, else the
// engine's.
std::string ImageWorkFolder();

class TImagePageLoader {
 public:
  struct TPage {
    int32_t File = 0;                     // index in the list
    int32_t Frame = 0;                    // from 0
    int32_t Frames = 1;                   // the file's frame count, as its first frame found it
    TBMPMemoryStream* Picture = nullptr;  // owned by whoever takes the page
    TPDFMemoryStream* PDF = nullptr;      // owned likewise
    bool Rendered = false;                // false: the picture is the black stand-in
    bool HasPicture = false;              // false: not even the stand-in could be written
    int32_t AnnotationCount = 0;
    std::string ErrorText;  // not empty: this image did not become a page
    // What the picture left out of the page because a limit stopped it; empty when nothing.
    std::string LimitOmission;
  };

  TImagePageLoader(std::vector<std::string> Files, std::string WorkFolder, int32_t Workers,
                   std::function<void()> OnReady);
  // Stops the workers and frees the pages nobody took.
  ~TImagePageLoader();
  TImagePageLoader(const TImagePageLoader&) = delete;
  TImagePageLoader& operator=(const TImagePageLoader&) = delete;

  // The pages that follow the last one taken, in file and frame order (the caller owns them).
  std::vector<TPage> TakeInOrder();
  // Every page has been taken.
  bool Done() const;
  void Cancel();

  // Called on the worker with each image's one-page PDF before the engine loads it; tests damage
  // the page here as a faulty writer would. Set while no import runs.
  static std::function<void(const std::string& FileName, TPDFMemoryStream& PDF)> PageMadeHook;

  // Whether a file's frames are split: its extension, lower-cased, begins with ".tif".
  static bool IsTIFFName(const std::string& FileName);

 private:
  using TKey = std::pair<int32_t, int32_t>;  // file, frame
  void Work();
  void Notify();
  // The key that follows Key in page order, once the frame count of its file is known.
  bool NextKey(TKey Key, TKey& Next) const;

  const std::vector<std::string> files_;
  const std::string workFolder_;
  std::function<void()> onReady_;
  mutable std::mutex mutex_;
  std::condition_variable window_;
  std::set<TKey> pending_;             // waiting for a worker, smallest first
  std::map<int32_t, int32_t> frames_;  // frame counts of the files whose first frame is done
  std::map<TKey, TPage> ready_;
  TKey next_{0, 0};  // the next page the caller takes
  int32_t taken_ = 0;
  int32_t started_ = 0;
  int32_t inFlight_ = 0;
  int32_t workerCount_ = 1;
  bool cancelled_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace app
