// The byte-stream family the libraries read and write through: an abstract stream, a growable
// memory stream and a file stream. Positions and sizes are 64-bit, as on the original platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/PackedMemory.h"
#include "platform/rtl/SysUtils.h"

namespace platform {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Raise EReadError / EWriteError when fewer bytes than asked could be moved.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies the whole of Source from its start.
  int64_t CopyFrom(TStream& Source, int64_t Count);

  // Byte-string conveniences used throughout the PDF code.
  void WriteString(const std::string& S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }
  // Everything from the current position to the end.
  std::string ReadRemaining();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  // A copy holds its bytes on the heap; a move takes them as they are held.
  TMemoryStream(const TMemoryStream& Other);
  TMemoryStream(TMemoryStream&& Other) noexcept;
  TMemoryStream& operator=(const TMemoryStream& Other);
  TMemoryStream& operator=(TMemoryStream&& Other) noexcept;
  ~TMemoryStream() override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(size_); }
  // Bytes it gains read as zero.
  void SetSize(int64_t NewSize) override;
  // Room for NewCapacity bytes, so that writes up to there take no further block.
  void SetCapacity(int64_t NewCapacity);

  void Clear();
  // The stream becomes Count bytes copied from Bytes, packed (PackedMemory.h) where they are small
  // enough: for bytes written once and kept long among many others, such as the pages of a row.
  // Growing them later moves them to the heap first.
  void KeepPacked(const void* Bytes, int64_t Count);
  // The stream is emptied, and what is written to it from here on is written in place into
  // Writer's open block, until KeepWritten: bytes written in pieces and kept long among many others
  // are packed where they are made, with no copy. Writer opens no other block meanwhile. Bytes that
  // outgrow a packed block go on to the heap.
  void WritePacked(TPackedWriter& Writer);
  // Ends the writes in place: the stream keeps its bytes, packed where they were written. Growing
  // them later moves them to the heap first.
  void KeepWritten();
  // Its bytes are not needed soon (read through once, as a save reads a row's pages): where they
  // lie in a spool, the system may drop them from memory again. They read back as they were.
  void LetGo() const;
  uint8_t* Memory() { return data_; }
  const uint8_t* Memory() const { return data_; }
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  std::string AsString() const { return size_ == 0 ? std::string() : std::string(Chars(), size_); }

 private:
  const char* Chars() const { return reinterpret_cast<const char*>(data_); }
  // Room for Need bytes (just that many when Exact), the bytes held kept: packed bytes move to the
  // heap first, unless they are still being written in place and fit a packed block.
  void Reserve(size_t Need, bool Exact);
  // Frees the bytes held, or gives back the block being written in place.
  void Release() noexcept;

  // Bytes past size_ are not cleared: whoever grows the stream writes (or clears) them, and most
  // are written at once.
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool packed_ = false;              // data_ is a packed block, capacity_ bytes long once closed
  TPackedWriter* writer_ = nullptr;  // whose open block data_ is, while written in place
  int64_t pos_ = 0;
};

// A memory stream over bytes other holders may share: a file read once is handed on to the
// document as it is, and the writer writes from the same bytes. Reads never copy the bytes held;
// the first write after they were shared copies them, so no other holder sees the change.
class TSharedBytesStream : public TStream {
 public:
  explicit TSharedBytesStream(std::shared_ptr<const std::string> Bytes);
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_->size()); }
  void SetSize(int64_t NewSize) override;

  // The bytes, shared with the caller: a later write here goes to a copy of its own.
  std::shared_ptr<const std::string> Bytes();
  const std::string& Held() const { return *bytes_; }

 private:
  std::string& Own();

  std::shared_ptr<const std::string> bytes_;
  std::string* own_ = nullptr;  // *bytes_ while no one else holds it, writable
  int64_t pos_ = 0;
};

// A read-only stream over bytes someone else holds and keeps unchanged while it reads: each reader
// has a position of its own, so threads (or a painter and a worker) read the same bytes apart.
class TBytesViewStream : public TStream {
 public:
  TBytesViewStream(const void* Data, int64_t Size) : data_(static_cast<const uint8_t*>(Data)), size_(Size) {}
  int32_t Read(void* Buffer, int32_t Count) override;
  // Writes nothing.
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }
  const uint8_t* Memory() const { return data_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// The whole of Stream's bytes when a memory stream holds them in one piece, or a view reads them
// where they lie; nothing for the others.
std::optional<std::string_view> HeldBytes(TStream& Stream);

// File open modes, as the original platform numbers them: an access mode or'ed with a share mode.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Writes Count bytes from Buffer to the descriptor Fd, a write that came part of the way going on
// with the rest: how many went. Where fewer went, Failure is set to the system's reason (ENOSPC
// for a write that took nothing) unless it holds an earlier one, so that a message can say why.
int32_t WriteToDescriptor(int Fd, const void* Buffer, int32_t Count, int& Failure);

class TOpenReader;

// A stream over an operating-system file (UTF-8 path). Sharing modes are advisory on this platform.
// A regular file opened for reading only is registered as read (OpenReaders.h) and read at a
// position of the stream's own, so that a writer that overwrites it in place can give the stream a
// copy of the bytes it read; once another program changed the file, the stream reads nothing more
// from it (Read answers 0, ReadBufferAt raises). Such a stream reads small pieces (a parser's) from a
// block it read at once: one system call, and one look at the file, for many.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  // Takes Handle, a descriptor the caller opened, as its own: closed with the stream (a regular file
  // opened for reading only is a reader, as above).
  TFileStream(int Handle, const std::string& FileName);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }
  // The file this stream has open (the same file, even when renamed or removed since it was
  // opened) opened again for reading, with a position of its own; nil when it cannot be.
  std::unique_ptr<TFileStream> OpenAgain() const;
  // Count bytes from At, the position left as it is, so that threads may read the file at once;
  // raises EReadError when fewer can be read.
  void ReadBufferAt(int64_t At, void* Buffer, int64_t Count) const;
  // The system's reason for the first write that came short ("No space left on device"); empty
  // while every write went through.
  std::string WriteFailure() const;
  // The file as it was opened, for a stream that reads a regular file only; nil otherwise.
  const TOpenReader* Reader() const { return reader_.get(); }

 private:
  // Count bytes from At of a reader, in one read; 0 at the end, on failure or after a change.
  int32_t ReadAt(int64_t At, char* Buffer, int32_t Count);

  std::string fileName_;
  int fd_ = -1;
  int writeFailure_ = 0;
  std::unique_ptr<TOpenReader> reader_;  // opened for reading only: registered, read at pos_
  int64_t pos_ = 0;
  std::unique_ptr<char[]> block_;  // a reader's bytes from blockStart_, blockSize_ of them
  int64_t blockStart_ = 0;
  int32_t blockSize_ = 0;
};

// The file Stream reads as it was opened (TFileStream::Reader); nil for any other stream, whose
// bytes no other program changes under it.
const TOpenReader* FileReaderOf(const TStream* Stream);

}  // namespace platform
