// A file of the process's own that lends memory: ranges of it mapped shared, so that bytes kept long
// and read seldom (the pages of an open document) may be written out by the system and dropped from
// memory, to be read back from the file at the same address when used. Anonymous memory, with no
// swap, stays resident for as long as its bytes are kept. The file has no name from the moment it is
// made, so nothing is left behind however the process ends, and no other process can open it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class TSpoolFile {
 public:
  // How much of the disk a spool leaves free whatever it is allowed: the program's own saves and
  // every other program need room too.
  static constexpr uint64_t kDiskMargin = uint64_t(1) << 30;

  // A new file in Folder, a folder of the user's own that no one else may write to (never reached
  // through a link in its last name), that holds at most Limit bytes at once. Null when it cannot be
  // made, with the reason in Why.
  static std::shared_ptr<TSpoolFile> Create(const std::string& Folder, uint64_t Limit, std::string* Why = nullptr);
  ~TSpoolFile();
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;

  // Length bytes of the file mapped read and write at an address aligned to Align (both multiples
  // of the page size, Align a power of two); what they hold at first is not defined. The disk space
  // is reserved before they are mapped, so a full disk refuses here, never as a fault on a later
  // write. Null when the file may hold no more (the disk is full or near it, the limit is reached)
  // or the system maps nothing.
  void* Map(size_t Length, size_t Align);
  // Unmaps a range Map gave, with the Length it was asked for, and gives its disk space back.
  void Unmap(void* Address, size_t Length);
  // The bytes of the pages wholly inside [Address, Address + Length), within one range Map gave, are
  // not needed soon: the system may write them out and drop them from memory. They read back as
  // written. Outside the ranges of the file nothing is done.
  void LetGo(void* Address, size_t Length);
  // The bytes of the file mapped at this moment.
  uint64_t MappedBytes();

 private:
  TSpoolFile(int File, uint64_t Limit) : file_(File), limit_(Limit) {}
  // Whether Length more bytes leave the disk its margin.
  bool DiskHasRoom(size_t Length) const;
  // Length bytes of the file from Offset, its disk space reserved, mapped as Map says; null when the
  // disk or the system refuses. No lock is held.
  void* MapRange(uint64_t Offset, size_t Length, size_t Align);

  const int file_;
  const uint64_t limit_;
  std::mutex mutex_;
  uint64_t end_ = 0;                               // of the ranges ever handed out
  uint64_t mapped_ = 0;                            // bytes mapped now
  std::vector<std::pair<uint64_t, size_t>> free_;  // ranges given back: offset, length
  size_t taken_ = 0;                               // ranges being mapped or given back, outside the lock
  struct TMapped {
    uint64_t Offset;  // in the file
    size_t Length;
  };
  std::map<uintptr_t, TMapped> offsets_;  // the mapped ranges, by address
};

}  // namespace platform
