#include "platform/rtl/OpenReaders.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct TReaders {
  std::mutex Mutex;
  std::vector<int> Fds;
};

TReaders& Readers() {
  static TReaders* Shared = new TReaders;  // never freed: readers may outlive static data
  return *Shared;
}

}  // namespace

void RegisterReader(int Fd) {
  if (Fd < 0) return;
  TReaders& R = Readers();
  std::lock_guard<std::mutex> Lock(R.Mutex);
  R.Fds.push_back(Fd);
}

void UnregisterReader(int Fd) {
  if (Fd < 0) return;
  TReaders& R = Readers();
  std::lock_guard<std::mutex> Lock(R.Mutex);
  const auto Found = std::find(R.Fds.begin(), R.Fds.end(), Fd);
  if (Found != R.Fds.end()) R.Fds.erase(Found);
}

int ForEachReaderOf(dev_t Device, ino_t Inode, const std::function<int(int Fd)>& Each) {
  TReaders& R = Readers();
  std::lock_guard<std::mutex> Lock(R.Mutex);
  // A number registered twice (two documents cannot share one, but a stream handed over keeps it)
  // is pointed at its copy once.
  std::vector<int> Done;
  for (const int Fd : R.Fds) {
    struct stat St;
    if (std::find(Done.begin(), Done.end(), Fd) != Done.end() || ::fstat(Fd, &St) != 0 || St.st_dev != Device ||
        St.st_ino != Inode)
      continue;
    Done.push_back(Fd);
    if (const int Answer = Each(Fd); Answer != 0) return Answer;
  }
  return 0;
}

}  // namespace platform
