// The row's page loader without the window: every page of FILE copied out and made into its picture
// on WORKERS threads (the machine's default when not given), as a row opening the file does. Prints
// one JSON object: pages, pictures made, wall and CPU seconds, and a digest of every picture in page
// order (equal digests: equal pictures). Usage: bench_page_loader FILE [WORKERS]
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/workspace/PageLoader.h"

namespace {

double CPUSeconds() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) / 1e6; };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_page_loader FILE [WORKERS]\n");
    return 2;
  }
  const int32_t Workers = argc > 2 ? std::atoi(argv[2]) : app::TPageLoader::DefaultWorkers();
  std::mutex Mutex;
  std::condition_variable Ready;
  bool Signalled = false;
  const auto Start = std::chrono::steady_clock::now();
  const double CPUStart = CPUSeconds();
  int32_t Pages = 0, Rendered = 0;
  // FNV-1a over every picture's bytes in page order.
  uint64_t Digest = 0xcbf29ce484222325ULL;
  {
    app::TPageLoader Loader(argv[1], Workers, [&] {
      std::lock_guard Lock(Mutex);
      Signalled = true;
      Ready.notify_one();
    });
    while (!Loader.Done()) {
      {
        std::unique_lock Lock(Mutex);
        Ready.wait_for(Lock, std::chrono::milliseconds(5), [&] { return Signalled; });
        Signalled = false;
      }
      for (app::TPageLoader::TPage& Page : Loader.TakeInOrder()) {
        ++Pages;
        Rendered += Page.Rendered ? 1 : 0;
        const auto* Bytes = static_cast<const uint8_t*>(Page.Picture->Memory());
        for (int64_t i = 0; i < Page.Picture->Size(); ++i) Digest = (Digest ^ Bytes[i]) * 0x100000001b3ULL;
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
  std::printf("{\"pages\":%d,\"rendered\":%d,\"workers\":%d,\"wall_s\":%.3f,\"cpu_s\":%.3f,\"digest\":\"%016llx\"}\n",
              Pages, Rendered, Workers, Wall, CPUSeconds() - CPUStart, static_cast<unsigned long long>(Digest));
  return 0;
}
