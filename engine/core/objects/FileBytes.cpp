#include "engine/core/objects/FileBytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

namespace engine {

namespace {

// 64 blocks of 16 KiB: what one object, its stream's ends and a cross-reference section need at
// once, a megabyte whatever the file's size. Blocks are small because the objects one page needs
// lie scattered over the file: a larger block brings in (reads, and makes the process touch) more
// bytes that no reader asks for.
constexpr size_t kBlockSize = 16 * 1024;
constexpr size_t kMaxBlocks = 64;
// Larger reads (the data of a big stream) go straight into their destination: through the cache
// they would only push out the blocks worth keeping.
constexpr size_t kDirectRead = 16 * kBlockSize;
// The pieces a search reads: most searches end a few bytes on (the keyword after a dictionary), so
// the first piece is small and comes from the cached blocks; each next one is twice as large, up to
// a quarter megabyte, for long runs without a match.
constexpr size_t kFirstSearchPiece = 1024;
constexpr size_t kSearchChunk = 256 * 1024;

// The bytes of one search piece, in a buffer that grows with the pieces and is never cleared:
// every byte searched was read into it first.
class TSearchPiece {
 public:
  std::string_view Read(const TPDFFileBytes& Bytes, size_t Pos, size_t Count) {
    if (Count > held_) {
      buffer_.reset(new char[Count]);
      held_ = Count;
    }
    return std::string_view(buffer_.get(), Bytes.ReadAt(Pos, buffer_.get(), Count));
  }

 private:
  std::unique_ptr<char[]> buffer_;
  size_t held_ = 0;
};

}  // namespace

TPDFFileBytes::~TPDFFileBytes() { Clear(); }

TPDFFileBytes::TPDFFileBytes(TPDFFileBytes&& Other) noexcept { *this = std::move(Other); }

TPDFFileBytes& TPDFFileBytes::operator=(TPDFFileBytes&& Other) noexcept {
  if (this == &Other) return *this;
  Clear();
  // A short string's characters move with it: the view is taken again from where they now are.
  const bool Owned = !Other.borrowed_ && Other.memory_.data() != nullptr;
  const size_t Offset = Owned ? size_t(Other.memory_.data() - Other.bytes_.data()) : 0;
  bytes_ = std::move(Other.bytes_);
  borrowed_ = Other.borrowed_;
  memory_ = borrowed_ ? Other.memory_
            : Owned   ? std::string_view(bytes_).substr(Offset, Other.memory_.size())
                      : std::string_view();
  front_ = Other.front_;
  size_ = Other.size_;
  fd_ = Other.fd_;
  reader_ = std::move(Other.reader_);
  blocks_ = std::move(Other.blocks_);
  clock_ = Other.clock_;
  lastData_ = Other.lastData_;
  lastStart_ = Other.lastStart_;
  lastSize_ = Other.lastSize_;
  shortReported_ = Other.shortReported_;
  OnShortRead = std::move(Other.OnShortRead);
  Other.fd_ = -1;
  Other.bytes_.clear();
  Other.memory_ = {};
  Other.borrowed_ = false;
  Other.blocks_.clear();
  Other.front_ = Other.size_ = Other.lastStart_ = Other.lastSize_ = 0;
  Other.lastData_ = nullptr;
  return *this;
}

void TPDFFileBytes::Clear() {
  reader_.reset();  // unregistered while its descriptor still names the file
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bytes_.clear();
  bytes_.shrink_to_fit();
  memory_ = {};
  borrowed_ = false;
  blocks_.clear();
  blocks_.shrink_to_fit();
  front_ = size_ = 0;
  lastData_ = nullptr;
  lastStart_ = lastSize_ = 0;
  shortReported_ = false;
}

void TPDFFileBytes::AssignBytes(std::string Bytes) {
  Clear();
  bytes_ = std::move(Bytes);
  memory_ = bytes_;
  size_ = bytes_.size();
}

void TPDFFileBytes::AssignBorrowed(std::string_view Bytes) {
  Clear();
  memory_ = Bytes;
  borrowed_ = true;
  size_ = Bytes.size();
}

void TPDFFileBytes::AssignDescriptor(int Fd, const std::string& FileName, const struct stat& Seen) {
  Clear();
  fd_ = Fd;
  // A save that must write into this very file in place gives the descriptor a copy of these bytes
  // first: the objects not read yet are read from it after the save.
  reader_ = std::make_unique<platform::TOpenReader>(Fd, FileName, &Seen);
  size_ = static_cast<size_t>(std::max<int64_t>(Seen.st_size, 0));
}

void TPDFFileBytes::DropFront(size_t Count) {
  Count = std::min(Count, size_);
  if (fd_ < 0) {
    memory_.remove_prefix(Count);
  } else {
    front_ += Count;
    blocks_.clear();
    lastData_ = nullptr;
    lastStart_ = lastSize_ = 0;
  }
  size_ -= Count;
}

void TPDFFileBytes::ShortRead(int64_t Position) const {
  if (shortReported_) return;
  shortReported_ = true;
  if (OnShortRead) OnShortRead(Position);
}

size_t TPDFFileBytes::ReadFile(int64_t Position, char* Out, size_t Count) const {
  size_t Got = 0;
  while (Got < Count) {
    const ssize_t N = ::pread(fd_, Out + Got, Count - Got, static_cast<off_t>(front_) + Position + Got);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Got += static_cast<size_t>(N);
  }
  // Asked after the read: a writer moves the file's times before it puts its first byte. A file
  // another program changed gives nothing from then on.
  if (!reader_->Unchanged()) Got = 0;
  if (Got < Count) ShortRead(Position + static_cast<int64_t>(Got));
  return Got;
}

const TPDFFileBytes::TBlock* TPDFFileBytes::Fetch(int64_t Index) const {
  ++clock_;
  for (TBlock& B : blocks_) {
    if (B.Index != Index) continue;
    B.LastUse = clock_;
    return &B;
  }
  TBlock* Slot = nullptr;
  if (blocks_.capacity() < kMaxBlocks) blocks_.reserve(kMaxBlocks);  // blocks never move
  if (blocks_.size() < kMaxBlocks) {
    Slot = &blocks_.emplace_back();
  } else {
    Slot = &*std::min_element(blocks_.begin(), blocks_.end(),
                              [](const TBlock& A, const TBlock& B) { return A.LastUse < B.LastUse; });
  }
  // Emptied first: a read that fails leaves no block claiming bytes it does not hold.
  Slot->Index = -1;
  Slot->Size = 0;
  lastData_ = nullptr;
  lastSize_ = 0;
  const size_t Start = static_cast<size_t>(Index) * kBlockSize;
  const size_t Want = std::min(kBlockSize, size_ - Start);
  if (Slot->Data.size() < kBlockSize) Slot->Data.resize(kBlockSize);
  Slot->Size = ReadFile(static_cast<int64_t>(Start), Slot->Data.data(), Want);
  Slot->Index = Index;
  Slot->LastUse = clock_;
  return Slot;
}

char TPDFFileBytes::ByteSlow(size_t Pos) const {
  if (Pos >= size_) return '\0';
  const TBlock* B = Fetch(static_cast<int64_t>(Pos / kBlockSize));
  lastData_ = B->Data.data();
  lastStart_ = static_cast<size_t>(B->Index) * kBlockSize;
  lastSize_ = B->Size;
  const size_t In = Pos - lastStart_;
  return In < B->Size ? B->Data[In] : '\0';
}

size_t TPDFFileBytes::ReadAt(size_t Pos, char* Out, size_t Count) const {
  if (Pos >= size_) return 0;
  Count = std::min(Count, size_ - Pos);
  if (fd_ < 0) {
    std::memcpy(Out, memory_.data() + Pos, Count);
    return Count;
  }
  if (Count >= kDirectRead) return ReadFile(static_cast<int64_t>(Pos), Out, Count);
  size_t Done = 0;
  while (Done < Count) {
    const size_t At = Pos + Done;
    const TBlock* B = Fetch(static_cast<int64_t>(At / kBlockSize));
    const size_t In = At - static_cast<size_t>(B->Index) * kBlockSize;
    if (In >= B->Size) break;  // the file has no more
    const size_t N = std::min(Count - Done, B->Size - In);
    std::memcpy(Out + Done, B->Data.data() + In, N);
    Done += N;
  }
  return Done;
}

std::string TPDFFileBytes::substr(size_t Pos, size_t Count) const {
  if (Pos >= size_) return std::string();
  Count = std::min(Count, size_ - Pos);
  if (fd_ < 0) return std::string(memory_.substr(Pos, Count));
  std::string Out(Count, '\0');
  Out.resize(ReadAt(Pos, Out.data(), Count));
  return Out;
}

bool TPDFFileBytes::HasAt(size_t Pos, std::string_view Word) const {
  if (Pos > size_ || size_ - Pos < Word.size()) return false;
  for (size_t i = 0; i < Word.size(); ++i)
    if ((*this)[Pos + i] != Word[i]) return false;
  return true;
}

size_t TPDFFileBytes::find(std::string_view Needle, size_t From, size_t To) const {
  To = std::min(To, size_);
  if (From > To || To - From < Needle.size()) return npos;
  if (fd_ < 0) {
    const size_t At = memory_.substr(From, To - From).find(Needle);
    return At == std::string_view::npos ? npos : From + At;
  }
  if (Needle.empty()) return From;
  TSearchPiece Piece;
  for (size_t P = From, Step = kFirstSearchPiece; P + Needle.size() <= To; Step = std::min(2 * Step, kSearchChunk)) {
    const size_t N = std::min(To - P, Step + Needle.size() - 1);
    const std::string_view Bytes = Piece.Read(*this, P, N);
    const size_t At = Bytes.find(Needle);
    if (At != std::string_view::npos) return P + At;
    if (Bytes.size() < N || P + N >= To) break;
    P += N - (Needle.size() - 1);
  }
  return npos;
}

size_t TPDFFileBytes::rfind(std::string_view Needle, size_t From) const {
  if (Needle.size() > size_) return npos;
  From = std::min(From, size_ - Needle.size());
  if (fd_ < 0) {
    const size_t At = memory_.rfind(Needle, From);
    return At == std::string_view::npos ? npos : At;
  }
  TSearchPiece Piece;
  size_t End = From + Needle.size();  // the piece searched ends here
  for (size_t Step = kFirstSearchPiece;; Step = std::min(2 * Step, kSearchChunk)) {
    const size_t Begin = End > Step ? End - Step : 0;
    const std::string_view Bytes = Piece.Read(*this, Begin, End - Begin);
    const size_t At = Bytes.rfind(Needle);
    if (At != std::string_view::npos) return Begin + At;
    if (Begin == 0) return npos;
    End = Begin + Needle.size() - 1;
  }
}

int32_t TPDFFileBytesStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || pos_ < 0) return 0;
  const size_t N = bytes_.ReadAt(static_cast<size_t>(pos_), static_cast<char*>(Buffer), static_cast<size_t>(Count));
  pos_ += static_cast<int64_t>(N);
  return static_cast<int32_t>(N);
}

int64_t TPDFFileBytesStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  const int64_t Base = Origin == platform::TSeekOrigin::soCurrent ? pos_
                       : Origin == platform::TSeekOrigin::soEnd   ? static_cast<int64_t>(bytes_.size())
                                                                  : 0;
  if (Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset) return pos_;
  if (Base + Offset >= 0) pos_ = Base + Offset;
  return pos_;
}

}  // namespace engine
