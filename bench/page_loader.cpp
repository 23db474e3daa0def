// The row's page loader without the window: every page of FILE copied out and made into its picture
// on WORKERS threads (the machine's default when not given), as a row opening the file does. Prints
// one JSON object: pages, pictures made, seconds to the first picture, wall and CPU seconds, a digest of every picture
// in page order (equal digests: equal pictures) and one of every one-page PDF, its /ID left out (it differs from run to
// run). With PAGES it stops once that many pictures came (for profiles of what the first ones cost).
// Usage: bench_page_loader FILE [WORKERS [PAGES]]
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/core/TempFiles.h"
#include "app/workspace/pages/PageLoader.h"
#include "platform/memory/PackedMemory.h"

namespace {

double CPUSeconds() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) / 1e6; };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: bench_page_loader FILE [WORKERS [PAGES]]\n");
    return 2;
  }
  const int32_t Workers = argc > 2 ? std::atoi(argv[2]) : app::TPageLoader::DefaultWorkers();
  const int32_t Stop = argc > 3 ? std::atoi(argv[3]) : 0;
  // Pages lie where the program lays them: in a spool file of the user's cache.
  if (const std::string Cache = app::PrivateCacheFolder(); !Cache.empty()) platform::SpoolPackedMemory(Cache);
  std::mutex Mutex;
  std::condition_variable Ready;
  bool Signalled = false;
  const auto Start = std::chrono::steady_clock::now();
  const double CPUStart = CPUSeconds();
  int32_t Pages = 0, Rendered = 0;
  double First = -1;
  // FNV-1a over every picture's bytes in page order, and over every PDF's.
  uint64_t Digest = 0xcbf29ce484222325ULL, PDFDigest = Digest;
  const auto Add = [](uint64_t& To, const uint8_t* Bytes, int64_t Count) {
    for (int64_t i = 0; i < Count; ++i) To = (To ^ Bytes[i]) * 0x100000001b3ULL;
  };
  {
    app::TPageLoader Loader(argv[1], Workers, [&] {
      std::lock_guard Lock(Mutex);
      Signalled = true;
      Ready.notify_one();
    });
    while (!Loader.Done() && (Stop <= 0 || Pages < Stop)) {
      {
        std::unique_lock Lock(Mutex);
        Ready.wait_for(Lock, std::chrono::milliseconds(5), [&] { return Signalled; });
        Signalled = false;
      }
      for (app::TPageLoader::TPage& Page : Loader.TakeInOrder()) {
        if (Pages++ == 0) First = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        Rendered += Page.Rendered ? 1 : 0;
        const auto* Bytes = static_cast<const uint8_t*>(Page.Picture->Memory());
        Add(Digest, Bytes, Page.Picture->Size());
        const std::string_view PDF(reinterpret_cast<const char*>(Page.PDF->Memory()), size_t(Page.PDF->Size()));
        const size_t ID = PDF.rfind("/ID"), IDEnd = ID == PDF.npos ? ID : PDF.find(']', ID);
        const auto* PDFBytes = reinterpret_cast<const uint8_t*>(PDF.data());
        if (IDEnd == PDF.npos) {
          Add(PDFDigest, PDFBytes, int64_t(PDF.size()));
        } else {
          Add(PDFDigest, PDFBytes, int64_t(ID));
          Add(PDFDigest, PDFBytes + IDEnd, int64_t(PDF.size() - IDEnd));
        }
        app::TKQMemoryStream::Release(Page.Picture);
        app::TKQMemoryStream::Release(Page.PDF);
      }
    }
    if (Loader.OpenState() != app::TPageLoader::TOpenState::Opened) {
      std::fprintf(stderr, "bench_page_loader: %s does not open: %s\n", argv[1], Loader.OpenError().c_str());
      return 1;
    }
  }
  const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::printf(
      "{\"pages\":%d,\"rendered\":%d,\"workers\":%d,\"first_s\":%.3f,\"wall_s\":%.3f,\"cpu_s\":%.3f,\"digest\":\"%"
      "016llx\",\"pdf_"
      "digest\":\"%016llx\"}\n",
      Pages, Rendered, Workers, First, Wall, CPUSeconds() - CPUStart, static_cast<unsigned long long>(Digest),
      static_cast<unsigned long long>(PDFDigest));
  return 0;
}
