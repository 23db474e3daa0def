/*
 * Builds exact transfers on top of Read and Write calls that may move fewer bytes than asked, and
 * supplies the memory, shared-string, view and file streams behind them. In a memory stream growth
 * goes through Reserve and blocks are given up through Release, which reads writer_ and packed_ to
 * learn how the block is owned, so those two fields must match data_ at each step. A file stream
 * works in one of two ways: with reader_ set it reads at pos_ through a small block, otherwise the
 * descriptor's own offset is the position. Failures in the exact transfers are raised, while Read
 * and Write themselves answer with a count.
 */
#include "platform/rtl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/rtl/OpenReaders.h"

namespace platform {

// Found by seeking to the end and back, so the position moves for a moment and no other thread may
// use the stream meanwhile.
int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

// A stream that does not override this has a fixed size; TBytesViewStream is one, so resizing a
// view raises.
void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    // Read takes a 32-bit count, so a larger request is split: 3221225472 bytes go as 2147483647
    // and then 1073741825.
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
    int32_t got = Read(p, chunk);
    // The pieces read before the failure stay in Buffer and the position stays after them; a
    // caller that catches the error must not count on the old position.
    if (got <= 0) throw EReadError("Stream read error");
    p += got;
    Count -= got;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
    int32_t put = Write(p, chunk);
    // A stream that accepts nothing, such as a view whose Write answers 0, ends here instead of
    // looping for ever.
    if (put <= 0) throw EWriteError("Stream write error");
    p += put;
    Count -= put;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  int64_t total = Count;
  // The buffer is at most 1 MiB and never empty: 2621440 bytes are copied as 1048576, 1048576 and
  // 524288, and an empty source gets a one-byte buffer that is not used.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), 1 << 20)));
  while (Count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(buf.size())));
    Source.ReadBuffer(buf.data(), chunk);
    WriteBuffer(buf.data(), chunk);
    Count -= chunk;
  }
  return total;
}

std::string TStream::ReadRemaining() {
  int64_t pos = Position();
  int64_t size = Size();
  std::string s;
  // A position at or past the end gives an empty string, with nothing read.
  if (size > pos) {
    // Appended piece by piece: a string sized first would clear every byte before the read fills it.
    const int64_t Total = size - pos;
    s.reserve(static_cast<size_t>(Total));
    char Piece[65536];
    for (int64_t Left = Total; Left > 0;) {
      const int32_t Count = static_cast<int32_t>(std::min<int64_t>(Left, sizeof(Piece)));
      ReadBuffer(Piece, Count);
      s.append(Piece, static_cast<size_t>(Count));
      Left -= Count;
    }
  }
  return s;
}

// The new stream starts with no writer and no packed block, so Reserve takes the heap path
// whatever way Other holds its bytes. An empty Other allocates nothing and leaves data_ null.
TMemoryStream::TMemoryStream(const TMemoryStream& Other) : TStream(), pos_(Other.pos_) {
  Reserve(Other.size_, true);
  if (Other.size_ > 0) std::memcpy(data_, Other.data_, Other.size_);
  size_ = Other.size_;
}

// Other is left empty at position 0. Its writer_ and packed_ must be cleared along with data_, or
// its destructor would give back the block this stream now owns.
TMemoryStream::TMemoryStream(TMemoryStream&& Other) noexcept
    : TStream(),
      data_(std::exchange(Other.data_, nullptr)),
      size_(std::exchange(Other.size_, 0)),
      capacity_(std::exchange(Other.capacity_, 0)),
      packed_(std::exchange(Other.packed_, false)),
      writer_(std::exchange(Other.writer_, nullptr)),
      pos_(std::exchange(Other.pos_, 0)) {}

TMemoryStream& TMemoryStream::operator=(const TMemoryStream& Other) {
  // The copy is complete before anything here is released, so a failed allocation leaves this
  // stream as it was.
  if (this != &Other) *this = TMemoryStream(Other);
  return *this;
}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& Other) noexcept {
  if (this != &Other) {
    Release();
    data_ = std::exchange(Other.data_, nullptr);
    size_ = std::exchange(Other.size_, 0);
    capacity_ = std::exchange(Other.capacity_, 0);
    packed_ = std::exchange(Other.packed_, false);
    writer_ = std::exchange(Other.writer_, nullptr);
    pos_ = std::exchange(Other.pos_, 0);
  }
  return *this;
}

TMemoryStream::~TMemoryStream() { Release(); }

// Gives the block back the way it was obtained: an open block to its writer, a packed one with its
// length, anything else to the heap. FreePackedMemory is told capacity_, so that field must hold
// the exact length of a packed block. The position is left alone, and callers that empty the
// stream reset it themselves.
void TMemoryStream::Release() noexcept {
  if (writer_ != nullptr)
    writer_->Close(data_, 0);
  else if (packed_)
    FreePackedMemory(data_, capacity_);
  else
    ::operator delete(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  packed_ = false;
  writer_ = nullptr;
}

void TMemoryStream::Reserve(size_t Need, bool Exact) {
  if (Need <= capacity_) return;
  // While written in place the stream grows inside the writer's block. Open may answer with
  // another address, so a pointer taken from Memory() earlier must be fetched again after any
  // growth.
  if (writer_ != nullptr && PackedMemoryTakes(Need)) {
    size_t Room = 0;
    data_ = writer_->Open(data_, size_, Need, Room);
    capacity_ = Room;
    return;
  }
  // Geometric growth keeps appending linear overall. Packed bytes, and bytes that outgrow the
  // block they were written in, go to the heap.
  const size_t Capacity = Exact ? Need : std::max(Need, capacity_ * 2);
  auto* Fresh = static_cast<uint8_t*>(::operator new(Capacity));
  // Release sets size_ to 0, so the size is kept aside first, and the bytes are copied while the
  // old block still exists. Release also clears writer_ and packed_, which marks the new block as
  // a heap one.
  const size_t Size = size_;
  if (Size > 0) std::memcpy(Fresh, data_, Size);
  Release();
  data_ = Fresh;
  size_ = Size;
  capacity_ = Capacity;
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  // A seek may have left the position past the end; that reads as the end of the stream.
  if (Count <= 0 || pos_ >= static_cast<int64_t>(size_)) return 0;
  const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(size_) - pos_);
  std::memcpy(Buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return static_cast<int32_t>(n);
}

// Buffer must lie outside the stream's own bytes, because growing can free the block they are in
// before the copy.
int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  const size_t End = static_cast<size_t>(pos_) + static_cast<size_t>(Count);
  // A write inside the bytes held leaves the size alone. With 10 bytes held and the position at
  // 15, writing 5 makes End 20: bytes 10 to 14 are cleared, 15 to 19 are written.
  if (End > size_) {
    Reserve(End, false);
    // Only a gap left by a seek past the end is cleared: the rest is written below.
    if (static_cast<size_t>(pos_) > size_) std::memset(data_ + size_, 0, static_cast<size_t>(pos_) - size_);
    size_ = End;
  }
  std::memcpy(data_ + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = static_cast<int64_t>(End);
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                 : Origin == TSeekOrigin::soCurrent ? pos_
                                                    : static_cast<int64_t>(size_);
  int64_t p = base + Offset;
  // A target before the start becomes 0, but one past the end is kept: the stream grows only if
  // something is then written there.
  if (p < 0) p = 0;
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  const size_t New = static_cast<size_t>(NewSize);
  if (New > size_) {
    Reserve(New, true);
    // Shrinking leaves old bytes in the block, so growth must clear them: from 10 bytes to 4 and
    // back to 10, bytes 4 to 9 read as zero.
    std::memset(data_ + size_, 0, New - size_);
  }
  size_ = New;
  if (pos_ > NewSize) pos_ = NewSize;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  // Only ever adds room: a smaller value is ignored and the size does not change. A closed packed
  // block that must grow moves to the heap here.
  if (NewCapacity > static_cast<int64_t>(capacity_)) Reserve(static_cast<size_t>(NewCapacity), true);
}

// Unlike SetSize(0), this gives the block up, and it also ends writing in place, so later writes
// go to the heap.
void TMemoryStream::Clear() {
  Release();
  pos_ = 0;
}

void TMemoryStream::KeepPacked(const void* Bytes, int64_t Count) {
  // Copied before what the stream held goes: the bytes may be its own.
  const size_t Size = static_cast<size_t>(std::max<int64_t>(Count, 0));
  const bool Packed = PackedMemoryTakes(Size);
  uint8_t* Block = nullptr;
  if (Size > 0) {
    // If the allocation fails, it throws before Release, and the stream keeps what it held.
    Block = static_cast<uint8_t*>(Packed ? AllocatePackedMemory(Size) : ::operator new(Size));
    std::memcpy(Block, Bytes, Size);
  }
  Release();
  data_ = Block;
  // The capacity is the exact length, both because Release frees a packed block by it and because
  // any growth then has to pass through Reserve.
  size_ = capacity_ = Size;
  packed_ = Packed;
  pos_ = 0;
}

// No block is opened yet: the capacity is 0, so the first write reaches Reserve, which opens one.
// The stream keeps a pointer to Writer, which must stay alive until the writing in place ends.
void TMemoryStream::WritePacked(TPackedWriter& Writer) {
  Release();
  writer_ = &Writer;
  pos_ = 0;
}

void TMemoryStream::KeepWritten() {
  // Also the case when the bytes outgrew the packed block: Reserve moved them to the heap and
  // dropped the writer, so nothing is left to close.
  if (writer_ == nullptr) return;
  if (size_ == 0) {
    Release();
    return;
  }
  writer_->Close(data_, size_);
  writer_ = nullptr;
  packed_ = true;
  // The block is closed at size_, so the room beyond it no longer belongs to the stream; the next
  // write that grows it goes to Reserve and from there to the heap.
  capacity_ = size_;
}

void TMemoryStream::LetGo() const {
  // Heap bytes and a block still being written are left alone.
  if (packed_ && writer_ == nullptr) LetGoOfPackedMemory(data_, size_);
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t n = Stream.Size();
  pos_ = 0;
  // What it held is replaced: packed bytes are not copied out first.
  Release();
  if (n <= 0) return;
  Reserve(static_cast<size_t>(n), true);
  // Set before the read, which goes straight into the block; the handler below takes it back if
  // the read fails.
  size_ = static_cast<size_t>(n);
  try {
    Stream.ReadBuffer(data_, n);
  } catch (...) {
    // Never left holding bytes nobody wrote.
    size_ = 0;
    throw;
  }
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  // Writes everything held, whatever the position, and does not move it.
  if (size_ > 0) Stream.WriteBuffer(data_, static_cast<int64_t>(size_));
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  // Opened for reading only, a regular file is checked for changes as it is read, so one changed
  // during the load raises EReadError instead of giving a mix of two versions.
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// A null pointer becomes an empty string, so the other methods can use bytes_ without a check.
TSharedBytesStream::TSharedBytesStream(std::shared_ptr<const std::string> Bytes)
    : bytes_(Bytes ? std::move(Bytes) : std::make_shared<const std::string>()) {}

int32_t TSharedBytesStream::Read(void* Buffer, int32_t Count) {
  const int64_t Size = static_cast<int64_t>(bytes_->size());
  if (Count <= 0 || pos_ >= Size) return 0;
  const int64_t N = std::min<int64_t>(Count, Size - pos_);
  std::memcpy(Buffer, bytes_->data() + pos_, static_cast<size_t>(N));
  pos_ += N;
  return static_cast<int32_t>(N);
}

// A null own_ means the string may be shared, so it is copied before it is written. The copy is
// made as a non-const string and kept in both pointers: bytes_ owns it and own_ is the writable
// way in. Later writes reuse it until Bytes() hands it out.
std::string& TSharedBytesStream::Own() {
  if (own_ == nullptr) {
    auto Copy = std::make_shared<std::string>(*bytes_);
    own_ = Copy.get();
    bytes_ = std::move(Copy);
  }
  return *own_;
}

int32_t TSharedBytesStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  std::string& B = Own();
  const int64_t End = pos_ + Count;
  // The string fills what it gains with zeros, so a gap left by a seek past the end reads as zero.
  if (End > static_cast<int64_t>(B.size())) B.resize(static_cast<size_t>(End));
  std::memcpy(B.data() + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = End;
  return Count;
}

int64_t TSharedBytesStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                       : Origin == TSeekOrigin::soCurrent ? pos_
                                                          : static_cast<int64_t>(bytes_->size());
  pos_ = std::max<int64_t>(0, Base + Offset);
  return pos_;
}

void TSharedBytesStream::SetSize(int64_t NewSize) {
  NewSize = std::max<int64_t>(NewSize, 0);
  // Returns before Own, so asking for the size it already has costs no copy of shared bytes.
  if (NewSize == static_cast<int64_t>(bytes_->size())) return;
  Own().resize(static_cast<size_t>(NewSize));
  pos_ = std::min(pos_, NewSize);
}

std::shared_ptr<const std::string> TSharedBytesStream::Bytes() {
  // The caller now holds the same string; forgetting the writable pointer makes the next write
  // copy it first.
  own_ = nullptr;
  return bytes_;
}

int32_t TBytesViewStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || pos_ >= size_) return 0;
  const int64_t N = std::min<int64_t>(Count, size_ - pos_);
  std::memcpy(Buffer, data_ + pos_, size_t(N));
  pos_ += N;
  return int32_t(N);
}

int64_t TBytesViewStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? pos_ : size_;
  pos_ = std::max<int64_t>(0, Base + Offset);
  return pos_;
}

// The view points into the stream's own storage and is good only until the stream is written,
// resized or destroyed. Held is used rather than Bytes, which would force the next write to copy
// the string.
std::optional<std::string_view> HeldBytes(TStream& Stream) {
  if (auto* S = dynamic_cast<TSharedBytesStream*>(&Stream)) return std::string_view(S->Held());
  if (auto* M = dynamic_cast<TMemoryStream*>(&Stream))
    return std::string_view(reinterpret_cast<const char*>(M->Memory()), static_cast<size_t>(M->Size()));
  if (auto* V = dynamic_cast<TBytesViewStream*>(&Stream))
    return std::string_view(reinterpret_cast<const char*>(V->Memory()), static_cast<size_t>(V->Size()));
  return std::nullopt;
}

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : fileName_(FileName) {
  int flags;
  // The high byte is tested so that fmCreate still counts when other bits are or'ed in: 0xFF02 &
  // 0xFF00 is 0xFF00. It must come before the access bits, since fmCreate alone has 0 there and
  // would open for reading.
  if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 0x3) {
      case fmOpenWrite:
        flags = O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags = O_RDWR;
        break;
      default:
        flags = O_RDONLY;
        break;
    }
  }
  fd_ = ::open(FileName.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // errno is turned into text at once, before building the message can change it.
    std::string reason = std::strerror(errno);
    if (flags & O_CREAT) throw EFCreateError("Cannot create file \"" + FileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + reason);
  }
  struct stat st {};
  const bool stated = fstat(fd_, &st) == 0;
  // The system lets a directory be opened for reading, and only later reads would fail, so it is
  // refused here.
  if (stated && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + FileName + "\". Is a directory");
  }
  // Only a regular file can be written in place under its reader; a pipe has no positions to read at.
  if (flags == O_RDONLY && stated && S_ISREG(st.st_mode)) {
    // A constructor that throws never has its destructor run, so the descriptor has to be closed
    // by hand.
    try {
      reader_ = std::make_unique<TOpenReader>(fd_, FileName, &st);
    } catch (...) {
      ::close(fd_);
      throw;
    }
  }
}

// The descriptor belongs to the stream only once this returns: if registering the reader throws,
// the caller still has to close it, as OpenAgain does.
TFileStream::TFileStream(int Handle, const std::string& FileName) : fileName_(FileName), fd_(Handle) {
  struct stat st {};
  if (fd_ >= 0 && (::fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
    reader_ = std::make_unique<TOpenReader>(fd_, FileName, &st);
}

std::unique_ptr<TFileStream> TFileStream::OpenAgain() const {
  if (fd_ < 0) return nullptr;
  // The descriptor's entry names the open file itself, not the path it was opened by.
  const int Fd = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return nullptr;
  try {
    // A new open has an offset of its own, where a duplicated descriptor would share one; the new
    // stream starts at the beginning.
    return std::make_unique<TFileStream>(Fd, fileName_);
  } catch (...) {
    ::close(Fd);
    throw;
  }
}

// Reads at explicit offsets and touches neither pos_ nor the block, which is what lets several
// threads call it together.
void TFileStream::ReadBufferAt(int64_t At, void* Buffer, int64_t Count) const {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const ssize_t n = ::pread(fd_, p, size_t(Count), off_t(At));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EReadError("Stream read error");
    // Checked after each read, so bytes from a changed file raise an error even though they
    // reached Buffer.
    if (reader_ && !reader_->Unchanged()) throw EReadError(reader_->ChangedReason());
    p += n;
    At += n;
    Count -= n;
  }
}

TFileStream::~TFileStream() {
  reader_.reset();  // unregistered while its descriptor still names its file
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The block a reader reads small pieces from: a parser's 256-byte steps through an object and the
// objects near it, with one read (and one look at whether the file changed) for 64 of them.
constexpr int32_t kReadBlock = 16 * 1024;

}  // namespace

// Call it only with reader_ set. It may return fewer bytes than asked, and the caller moves the
// position.
int32_t TFileStream::ReadAt(int64_t At, char* Buffer, int32_t Count) {
  ssize_t n;
  do n = ::pread(fd_, Buffer, static_cast<size_t>(Count), off_t(At));
  while (n < 0 && errno == EINTR);
  // Asked after the read: a writer moves the file's times before it puts its first byte, so bytes
  // read before the times moved are the version opened. (No exception: readers are called from C
  // libraries' callbacks.)
  return n <= 0 || !reader_->Unchanged() ? 0 : static_cast<int32_t>(n);
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  // Without a reader the descriptor's offset is the position, shared with Write and Seek; pos_ is
  // not used. An error reads as 0, like the end.
  if (!reader_) {
    ssize_t n;
    do n = ::read(fd_, Buffer, static_cast<size_t>(Count));
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<int32_t>(n);
  }
  auto* Out = static_cast<char*>(Buffer);
  // Large requests go straight to the caller's buffer, since passing them through the block would
  // only add a copy. The block stays valid for its own range.
  if (Count >= kReadBlock) {
    const int32_t n = ReadAt(pos_, Out, Count);
    pos_ += n;
    return n;
  }
  int32_t Done = 0;
  while (Done < Count) {
    // The block serves only positions inside its range, so Seek need not discard it. With the
    // block at 0 and the position at 16300, a read of 100 takes the 84 bytes left, refills at
    // 16384 and takes 16 more.
    if (pos_ < blockStart_ || pos_ >= blockStart_ + blockSize_) {
      if (!block_) block_ = std::make_unique<char[]>(kReadBlock);
      blockStart_ = pos_;
      blockSize_ = ReadAt(pos_, block_.get(), kReadBlock);
      // An empty block covers no position, so the next call asks the file again; what was gathered
      // so far is returned.
      if (blockSize_ == 0) break;
    }
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count - Done, blockStart_ + blockSize_ - pos_));
    std::memcpy(Out + Done, block_.get() + (pos_ - blockStart_), static_cast<size_t>(n));
    Done += n;
    pos_ += n;
  }
  return Done;
}

const TOpenReader* FileReaderOf(const TStream* Stream) {
  // The cast of a null Stream is null as well, so a caller may pass one.
  const auto* File = dynamic_cast<const TFileStream*>(Stream);
  return File != nullptr ? File->Reader() : nullptr;
}

int32_t WriteToDescriptor(int Fd, const void* Buffer, int32_t Count, int& Failure) {
  const char* P = static_cast<const char*>(Buffer);
  int32_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::write(Fd, P + Done, static_cast<size_t>(Count - Done));
    // The call was interrupted before any byte went, so the same piece is tried again.
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      if (Failure == 0) Failure = N < 0 ? errno : ENOSPC;
      break;
    }
    Done += static_cast<int32_t>(N);
  }
  return Done;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  return WriteToDescriptor(fd_, Buffer, Count, writeFailure_);
}

std::string TFileStream::WriteFailure() const { return writeFailure_ != 0 ? std::strerror(writeFailure_) : ""; }

// A reader moves only pos_, with no system call except to learn the size for soEnd; other files
// move the descriptor's offset. Both answer -1 and stay where they were when the target is before
// the start, where the memory streams stop at 0.
int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (reader_) {
    struct stat St;
    int64_t Base = pos_;
    if (Origin == TSeekOrigin::soBeginning) Base = 0;
    if (Origin == TSeekOrigin::soEnd) {
      if (::fstat(fd_, &St) != 0) return -1;
      Base = St.st_size;
    }
    if (Base + Offset < 0) return -1;
    pos_ = Base + Offset;
    return pos_;
  }
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize) {
  // Growing adds zero bytes. The call needs a descriptor open for writing, so a stream opened for
  // reading only raises here.
  if (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0) throw EStreamError("Stream size cannot be changed");
  // After a cut the position is brought back to the new end, or the next write would leave a gap
  // of zeros before it.
  if (Position() > NewSize) Seek(NewSize, TSeekOrigin::soBeginning);
}

}  // namespace platform
