/*
 * Supplies the default reading, copying and line splitting that streams inherit, built on GetChar,
 * LookChar, Read and Write, and two streams over a platform stream. The file stream pulls bytes
 * through a small buffer and tracks positions itself, seeking before each refill, so others may
 * move the shared platform stream between its reads. The memory stream has no buffer: the platform
 * stream's position is its own, and whatever moves one moves the other. Substreams work on the
 * same platform stream without owning it, so that stream must outlive them.
 */
#include "objlib/cos/objects/ByteStreams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "objlib/cos/objects/Exceptions.h"
#include "platform/rtl/OpenReaders.h"

namespace objlib {

namespace {

// Any value other than 1 or 2 counts from the beginning.
platform::TSeekOrigin SeekOrigin(int Origin) {
  switch (Origin) {
    case 1:
      return platform::TSeekOrigin::soCurrent;
    case 2:
      return platform::TSeekOrigin::soEnd;
    default:
      return platform::TSeekOrigin::soBeginning;
  }
}

}  // namespace

// ---- TvnStream ----

int64_t TvnStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // The count is tested first, so a null buffer with a count of zero or less returns 0 instead of
  // throwing.
  if (Buffer == nullptr) throw streams::ExInvalidBuffer("Invalid Buffer");
  auto* Out = static_cast<uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const int C = GetChar();
    if (C < 0) break;
    Out[Done++] = static_cast<uint8_t>(C);
  }
  return Done;
}

// Goes to GetChar and not to Read, because a subclass may override Read to deliver nothing. Buffer
// is not checked for null here.
int64_t TvnStream::ReadBlock(void* Buffer, int64_t Count) {
  auto* Out = static_cast<uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const int C = GetChar();
    if (C < 0) break;
    Out[Done++] = static_cast<uint8_t>(C);
  }
  return Done;
}

int64_t TvnStream::ReadString(std::string& Text, int64_t Count) {
  if (Count <= 0) return 0;
  std::string Work;
  Work.resize(static_cast<size_t>(Count));
  const int64_t Got = Read(Work.data(), Count);
  // Text grows but never shrinks: reading 3 bytes over a 6-character Text replaces the first 3 and
  // keeps the last 3, so callers must use the returned count, not the size of Text.
  if (static_cast<int64_t>(Text.size()) < Got) Text.resize(static_cast<size_t>(Got));
  std::copy_n(Work.data(), Got, Text.data());
  return Got;
}

int64_t TvnStream::CopyTo(TvnStream& Dest, int64_t Count) {
  if (Count <= 0) return 0;
  std::string Work;
  // The working buffer is capped at 1 MiB, so a huge Count costs more rounds rather than more
  // memory.
  Work.resize(static_cast<size_t>(std::min<int64_t>(Count, int64_t(1) << 20)));
  int64_t Total = 0;
  while (Total < Count) {
    const int64_t Want = std::min<int64_t>(Count - Total, static_cast<int64_t>(Work.size()));
    const int64_t Got = Read(Work.data(), Want);
    if (Got <= 0) break;
    Dest.Write(Work.data(), Got);
    Total += Got;
    // A short read is taken as the end of the source, which saves another call to Read.
    if (Got < Want) break;
  }
  return Total;
}

int64_t TvnStream::WriteString(const std::string& Text) {
  if (Text.empty()) return Write(Text.data(), 0);
  return Write(Text.data(), static_cast<int64_t>(Text.size()));
}

int64_t TvnStream::PutChar(uint8_t) { return 0; }

int64_t TvnStream::EncodeTo(TvnStream&, int64_t) { return 0; }

std::string TvnStream::GetLine(int64_t MaxLength) {
  std::string Line;
  if (MaxLength < 1 || LookChar() < 0) return Line;
  while (static_cast<int64_t>(Line.size()) < MaxLength) {
    const int C = GetChar();
    if (C < 0 || C == '\n') break;
    // Only a CR directly before an LF ends the line; a lone CR is kept as data. With "ab\r\ncd"
    // the first call returns "ab", the second meets the waiting LF and returns an empty line, and
    // the third returns "cd".
    if (C == '\r' && LookChar() == '\n') break;
    Line.push_back(static_cast<char>(C));
  }
  return Line;
}

int64_t TvnStream::CopyFrom(TvnStream& Source, int64_t SizeHint) {
  int64_t Initial = SizeHint;
  if (Initial <= 0) {
    platform::TStream* Base = Source.GetBaseStream();
    Initial = Base != nullptr ? Base->Size() : 0;
  }
  std::string Work;
  // A hint from a file (a Length) only sizes the first buffer; it never makes a huge one at once.
  Work.reserve(static_cast<size_t>(std::clamp<int64_t>(Initial, 0, int64_t(1) << 24)));
  // Drains Source from its current position, without a reset. GetChar also works for sources whose
  // Read returns 0.
  for (int C = Source.GetChar(); C >= 0; C = Source.GetChar()) Work.push_back(static_cast<char>(C));
  return Write(Work.data(), static_cast<int64_t>(Work.size()));
}

// ---- TvnFileStream ----

TvnFileStream::TvnFileStream(platform::TStream* ABaseStream, bool ALimited, int64_t ALength, int64_t AStart)
    : base_(ABaseStream),
      start_(AStart),
      length_(ALength),
      limited_(ALimited),
      anchor_(AStart),
      bufStart_(AStart),
      nextRead_(AStart) {
  if (base_ != nullptr) base_->Seek(start_, platform::TSeekOrigin::soBeginning);
}

TvnFileStream::~TvnFileStream() {
  try {
    // An exception leaving a destructor would end the program, hence the catch. After Detach the
    // base is null and Close does nothing.
    Close();
  } catch (...) {
    // closing only repositions the shared platform stream
  }
}

// Called once the buffer is used up. False means no byte could be fetched: no base, the window's
// end, or an empty read.
bool TvnFileStream::Refill() {
  if (base_ == nullptr) return false;
  int64_t Count = BufferSize;
  if (limited_) {
    const int64_t End = start_ + length_;
    if (End <= nextRead_ || End <= bufStart_ + bufPos_) return false;
    // Keeps a limited window from reading past its end. With start 100 and length 300 the refills
    // ask for 256 bytes, then 400 - 356 = 44, and the next one stops at the test above.
    Count = std::min<int64_t>(Count, End - nextRead_);
  }
  // Substreams share the platform stream and may have moved it, so the position is set again
  // before every read.
  base_->Seek(nextRead_, platform::TSeekOrigin::soBeginning);
  // A negative result counts as zero bytes, so bufLen_ and nextRead_ never go backwards.
  const int32_t Got = std::max(0, base_->Read(buffer_, static_cast<int32_t>(Count)));
  // A file another program changed reads as nothing: not an end to parse up to.
  if (Got < Count)
    if (const platform::TOpenReader* File = platform::FileReaderOf(base_); File != nullptr && File->Changed())
      throw ExFileChanged(File->ChangedReason());
  readFrom_ = true;
  // bufStart_ is the platform position of buffer_[0]; adding the consumed bytes before bufPos_ is
  // cleared keeps bufStart_ + bufPos_, the reading position, unchanged across the refill.
  bufStart_ += bufPos_;
  nextRead_ += Got;
  bufPos_ = 0;
  bufLen_ = Got;
  return Got > 0;
}

int64_t TvnFileStream::ReadBlock(void* Buffer, int64_t Count) {
  auto* Out = static_cast<uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // Leftover bytes are handed out before any refill, so calls can be mixed freely with GetChar
    // and LookChar.
    if (bufPos_ >= bufLen_ && !Refill()) break;
    const int32_t Take = static_cast<int32_t>(std::min<int64_t>(Count - Done, bufLen_ - bufPos_));
    std::memcpy(Out + Done, buffer_ + bufPos_, static_cast<size_t>(Take));
    bufPos_ += Take;
    Done += Take;
  }
  return Done;
}

// Writes go straight to wherever the platform stream stands and leave the read buffer and its
// positions alone. The result is below Count when the platform stops accepting bytes.
int64_t TvnFileStream::Write(const void* Buffer, int64_t Count) {
  if (base_ == nullptr || Count <= 0) return 0;
  const auto* P = static_cast<const uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // The platform call takes a 32-bit count, so larger writes are cut into pieces of at most 1
    // GiB.
    const int32_t Piece = static_cast<int32_t>(std::min<int64_t>(Count - Done, int64_t(1) << 30));
    const int32_t Put = base_->Write(P + Done, Piece);
    if (Put <= 0) break;
    Done += Put;
  }
  return Done;
}

int64_t TvnFileStream::PutChar(uint8_t Byte) { return Write(&Byte, 1); }

int64_t TvnFileStream::GetPos() {
  // A pure writer never refills, so its own counters would stay at 0; the platform position is
  // reported instead.
  if (anchor_ + bufPos_ == 0 && !readFrom_) return base_ != nullptr ? base_->Position() : 0;
  return bufStart_ + bufPos_;
}

int64_t TvnFileStream::GetSize() { return base_ != nullptr ? base_->Size() : 0; }

void TvnFileStream::Reset() {
  if (base_ != nullptr) base_->Seek(start_, platform::TSeekOrigin::soBeginning);
  // Emptying the buffer forces the next read to fetch from the platform stream again, so bytes
  // changed there since are seen.
  nextRead_ = anchor_ = bufStart_ = start_;
  bufPos_ = bufLen_ = 0;
  readFrom_ = false;
}

void TvnFileStream::SetPos(int64_t Offset, int Origin) {
  const int64_t Now = base_ != nullptr ? base_->Seek(Offset, SeekOrigin(Origin)) : 0;
  nextRead_ = anchor_ = bufStart_ = Now;
  bufPos_ = bufLen_ = 0;
  readFrom_ = false;
}

void TvnFileStream::Close() {
  if (base_ != nullptr) base_->Seek(start_, platform::TSeekOrigin::soBeginning);
}

// The caller receives a new stream holding a count of 1. It has its own buffer and positions, so
// reading it does not disturb this stream's place.
TvnBaseStream* TvnFileStream::MakeSubStream(int64_t AStart, int64_t ALength, bool ALimited) {
  return new TvnFileStream(base_, ALimited, ALength, AStart);
}

void TvnFileStream::MoveStart(int64_t Delta) {
  start_ += Delta;
  anchor_ = bufStart_ = start_;
  bufPos_ = bufLen_ = 0;
}

// ---- TvnMemoryStream ----

TvnMemoryStream::TvnMemoryStream(platform::TStream* ABaseStream, int64_t AStart, int64_t ALength, bool ALimited,
                                 bool AOwnsStream)
    : base_(ABaseStream), start_(AStart), length_(ALength), limited_(ALimited), ownsStream_(AOwnsStream) {
  // The base must not be null: unlike the file stream, this class uses it without a test.
  base_->Seek(start_, platform::TSeekOrigin::soBeginning);
}

TvnMemoryStream::TvnMemoryStream() : TvnMemoryStream(new platform::TMemoryStream, 0, 0, false, true) {}

TvnMemoryStream::~TvnMemoryStream() {
  try {
    Close();
  } catch (...) {
    // closing only repositions the platform stream
  }
  // Must come after Close, which may still seek on the base. Substreams are made with ownership
  // off, so the base is deleted once, by its owner.
  if (ownsStream_) delete base_;
}

int64_t TvnMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto* P = static_cast<const uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const int32_t Piece = static_cast<int32_t>(std::min<int64_t>(Count - Done, int64_t(1) << 30));
    const int32_t Put = base_->Write(P + Done, Piece);
    if (Put <= 0) break;
    Done += Put;
  }
  return Done;
}

int64_t TvnMemoryStream::PutChar(uint8_t Byte) { return Write(&Byte, 1); }

int TvnMemoryStream::LookChar() {
  if (AtLimit()) return -1;
  uint8_t B = 0;
  if (base_->Read(&B, 1) != 1) return -1;
  // Steps back over the byte just read, since with no buffer a peek has to move the real position.
  base_->Seek(-1, platform::TSeekOrigin::soCurrent);
  return B;
}

int TvnMemoryStream::GetChar() {
  if (AtLimit()) return -1;
  uint8_t B = 0;
  if (base_->Read(&B, 1) != 1) return -1;
  return B;
}

int64_t TvnMemoryStream::ReadBlock(void* Buffer, int64_t Count) {
  // Trims the request to what is left of the window: start 10, length 20 and position 25 leave 5
  // bytes. Past the end the result is negative and the loop does not run.
  if (limited_) Count = std::min<int64_t>(Count, start_ + length_ - base_->Position());
  int64_t Done = 0;
  while (Done < Count) {
    const int32_t Got = base_->Read(static_cast<uint8_t*>(Buffer) + Done,
                                    static_cast<int32_t>(std::min<int64_t>(Count - Done, int64_t(1) << 30)));
    if (Got <= 0) break;
    Done += Got;
  }
  return Done;
}

bool TvnMemoryStream::HeldBytes(std::string_view& Bytes) {
  const std::optional<std::string_view> All = platform::HeldBytes(*base_);
  // A start equal to the held size is accepted and gives an empty view, still with true.
  if (!All || start_ < 0 || start_ > int64_t(All->size())) return false;
  Bytes = All->substr(size_t(start_));
  // The length is clamped to the bytes present, so a window longer than the data ends with the
  // data. The view begins at start_, whatever the current position.
  if (limited_) Bytes = Bytes.substr(0, size_t(std::clamp<int64_t>(length_, 0, int64_t(Bytes.size()))));
  return true;
}

void TvnMemoryStream::Reset() {
  base_->Seek(start_, platform::TSeekOrigin::soBeginning);
  wasReset_ = true;
}

void TvnMemoryStream::SetPos(int64_t Offset, int Origin) { base_->Seek(Offset, SeekOrigin(Origin)); }

void TvnMemoryStream::Close() {
  // The base is moved back only if Reset was called since the last Close; otherwise its position
  // is left as it stands.
  if (wasReset_) {
    base_->Seek(start_, platform::TSeekOrigin::soBeginning);
    wasReset_ = false;
  }
}

// Making the substream already seeks the shared base to AStart, so this stream's position moves
// too; a caller that wants to continue here must save it and set it again.
TvnBaseStream* TvnMemoryStream::MakeSubStream(int64_t AStart, int64_t ALength, bool ALimited) {
  return new TvnMemoryStream(base_, AStart, ALength, ALimited, false);
}

void TvnMemoryStream::MoveStart(int64_t Delta) {
  // length_ stays the same, so the end of a limited window shifts by Delta along with its start.
  start_ += Delta;
  base_->Seek(start_, platform::TSeekOrigin::soBeginning);
}

}  // namespace objlib
