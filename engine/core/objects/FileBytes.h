// The bytes of an open document's file. A file on disk is read where a reader needs it, through a
// few cached blocks (pread on a descriptor the document keeps open), so the memory held stays the
// same whatever the file's size; bytes handed over in memory (a stream load) are kept as one copy,
// or read where they lie when their owner keeps them for as long as the document has them.
// Positions count from the front that DropFront leaves (bytes before a PDF header that offsets do
// not count). The size is the one seen at open: a file another program changed since (written
// over, cut or grown) reads nothing more (bytes it no longer has read as missing, never as stale
// buffers), and OnShortRead says so once; Reader() tells the change from a cut.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/OpenReaders.h"

namespace engine {

class TPDFFileBytes {
 public:
  static constexpr size_t npos = std::string::npos;

  TPDFFileBytes() = default;
  ~TPDFFileBytes();
  TPDFFileBytes(TPDFFileBytes&& Other) noexcept;
  TPDFFileBytes& operator=(TPDFFileBytes&& Other) noexcept;
  TPDFFileBytes(const TPDFFileBytes&) = delete;
  TPDFFileBytes& operator=(const TPDFFileBytes&) = delete;

  // Keeps Bytes as the file.
  void AssignBytes(std::string Bytes);
  // Reads the file from Bytes, not copied: they stay as they are, where they are, until this is
  // cleared or given other bytes.
  void AssignBorrowed(std::string_view Bytes);
  // Reads the regular file behind Fd (taken over: closed here), named FileName, as Seen (its fstat)
  // shows it, through the block cache.
  void AssignDescriptor(int Fd, const std::string& FileName, const struct stat& Seen);
  // Forgets the file (closes its descriptor) and frees every buffer.
  void Clear();
  // The first Count bytes no longer count: position 0 is where they end.
  void DropFront(size_t Count);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether the bytes are a copy in memory rather than read from a descriptor.
  bool InMemory() const { return fd_ < 0; }
  // The file as it was opened; nil for bytes in memory, which nothing changes.
  const platform::TOpenReader* Reader() const { return reader_.get(); }

  // The byte at Pos; 0 beyond the data or where the file no longer has it.
  char operator[](size_t Pos) const {
    if (fd_ < 0) return Pos < size_ ? memory_[Pos] : '\0';
    if (Pos < lastStart_ || Pos - lastStart_ >= lastSize_) return ByteSlow(Pos);
    return lastData_[Pos - lastStart_];
  }
  // Up to Count bytes from Pos, clipped to the data (shorter where the file no longer has them).
  std::string substr(size_t Pos, size_t Count = npos) const;
  size_t ReadAt(size_t Pos, char* Out, size_t Count) const;
  // The first Needle that lies wholly inside [From, To); npos when none.
  size_t find(std::string_view Needle, size_t From = 0, size_t To = npos) const;
  // The last Needle that starts at or before From; npos when none.
  size_t rfind(std::string_view Needle, size_t From = npos) const;
  // Whether the bytes at Pos are Word.
  bool HasAt(size_t Pos, std::string_view Word) const;

  // Told once, with the position, when the file delivers fewer bytes than it had at open, or none
  // after another program changed it.
  std::function<void(int64_t Position)> OnShortRead;

 private:
  struct TBlock {
    int64_t Index = -1;
    uint64_t LastUse = 0;
    std::string Data;
    size_t Size = 0;
  };
  char ByteSlow(size_t Pos) const;
  const TBlock* Fetch(int64_t Index) const;
  size_t ReadFile(int64_t Position, char* Out, size_t Count) const;
  void ShortRead(int64_t Position) const;

  std::string bytes_;        // the copy in memory; empty for a descriptor or borrowed bytes
  std::string_view memory_;  // the bytes in memory from position 0: within bytes_, or borrowed
  bool borrowed_ = false;    // memory_ lies outside bytes_
  size_t front_ = 0;         // bytes of the file before position 0
  size_t size_ = 0;
  int fd_ = -1;
  std::unique_ptr<platform::TOpenReader> reader_;  // with fd_, registered while it is read
  mutable std::vector<TBlock> blocks_;
  mutable uint64_t clock_ = 0;
  // The block read last, where most reads fall again.
  mutable const char* lastData_ = nullptr;
  mutable size_t lastStart_ = 0;
  mutable size_t lastSize_ = 0;
  mutable bool shortReported_ = false;
};

// A stream over the bytes, for the readers that take one (cross-reference sections, scans).
class TPDFFileBytesStream : public platform::TStream {
 public:
  explicit TPDFFileBytesStream(const TPDFFileBytes& Bytes) : bytes_(Bytes) {}
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  const TPDFFileBytes& bytes_;
  int64_t pos_ = 0;
};

}  // namespace engine
