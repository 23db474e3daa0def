#include "platform/rtl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace platform {

int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
    int32_t got = Read(p, chunk);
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

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || pos_ >= static_cast<int64_t>(data_.size())) return 0;
  int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(data_.size()) - pos_);
  std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t end = pos_ + Count;
  if (end > static_cast<int64_t>(data_.size())) {
    // Geometric growth keeps appending linear overall.
    if (end > static_cast<int64_t>(data_.capacity())) {
      Unpack();
      data_.reserve(std::max<size_t>(static_cast<size_t>(end), data_.capacity() * 2));
    }
    const size_t old = data_.size();
    data_.resize(static_cast<size_t>(end));
    // Only a gap left by a seek past the end is cleared: the rest is written below.
    if (pos_ > static_cast<int64_t>(old)) std::memset(data_.data() + old, 0, static_cast<size_t>(pos_) - old);
  }
  std::memcpy(data_.data() + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                 : Origin == TSeekOrigin::soCurrent ? pos_
                                                    : static_cast<int64_t>(data_.size());
  int64_t p = base + Offset;
  if (p < 0) p = 0;
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  const size_t old = data_.size();
  if (static_cast<size_t>(NewSize) > data_.capacity()) Unpack();
  data_.resize(static_cast<size_t>(NewSize));
  if (data_.size() > old) std::memset(data_.data() + old, 0, data_.size() - old);
  if (pos_ > NewSize) pos_ = NewSize;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity <= static_cast<int64_t>(data_.capacity())) return;
  Unpack();
  data_.reserve(static_cast<size_t>(NewCapacity));
}

void TMemoryStream::Unpack() {
  if (data_.get_allocator().Packed) data_ = TBytes(data_.begin(), data_.end());
}

void TMemoryStream::Clear() {
  data_ = TBytes();
  pos_ = 0;
}

void TMemoryStream::KeepPacked(const void* Bytes, int64_t Count) {
  TBytes Packed{TPackedBytesAllocator(true)};
  if (Count > 0) {
    Packed.reserve(static_cast<size_t>(Count));
    Packed.resize(static_cast<size_t>(Count));
    std::memcpy(Packed.data(), Bytes, static_cast<size_t>(Count));
  }
  data_ = std::move(Packed);
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  int64_t n = Stream.Size();
  pos_ = 0;
  // What it held is replaced: packed bytes are not copied out first.
  if (data_.get_allocator().Packed) data_ = TBytes();
  data_.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  try {
    if (n > 0) Stream.ReadBuffer(data_.data(), n);
  } catch (...) {
    // Never left holding bytes nobody wrote.
    data_.clear();
    throw;
  }
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (!data_.empty()) Stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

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
  if (NewSize == static_cast<int64_t>(bytes_->size())) return;
  Own().resize(static_cast<size_t>(NewSize));
  pos_ = std::min(pos_, NewSize);
}

std::shared_ptr<const std::string> TSharedBytesStream::Bytes() {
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

std::optional<std::string_view> HeldBytes(TStream& Stream) {
  if (auto* S = dynamic_cast<TSharedBytesStream*>(&Stream)) return std::string_view(S->Held());
  if (auto* M = dynamic_cast<TMemoryStream*>(&Stream))
    return std::string_view(reinterpret_cast<const char*>(M->Memory()), static_cast<size_t>(M->Size()));
  return std::nullopt;
}

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : fileName_(FileName) {
  int flags;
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
    std::string reason = std::strerror(errno);
    if (flags & O_CREAT) throw EFCreateError("Cannot create file \"" + FileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + reason);
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + FileName + "\". Is a directory");
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_, Buffer, static_cast<size_t>(Count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t n;
  do {
    n = ::write(fd_, Buffer, static_cast<size_t>(Count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0) throw EStreamError("Stream size cannot be changed");
  if (Position() > NewSize) Seek(NewSize, TSeekOrigin::soBeginning);
}

}  // namespace platform
