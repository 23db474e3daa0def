// The object layer's byte streams: one byte at a time (LookChar peeks, GetChar consumes, both -1 at
// the end), a position, a reset, and windows over the same data. Positions and sizes are 64-bit, so
// files past 2 GiB read as well as small ones. Streams are reference counted (AddRef/Release) so
// that stream objects can share their data; one thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objlib/cos/objects/Root.h"
#include "platform/rtl/Classes.h"

namespace objlib {

// What GetKind answers.
enum TvnStreamKind : int32_t {
  skBase = 0,
  skASCIIHex = 1,
  skASCII85 = 2,
  skLZW = 3,
  skRunLength = 4,
  skCCITTFax = 5,
  skDCT = 6,
  skFlate = 7,
  skJBIG2 = 8,
  skJPX = 9,
  skCrypt = 10,
  skWindow = 11,  // end-of-file and embedded streams
};

class TvnStream : public TvnObject {
 public:
  TvnStream() = default;
  TvnStream(const TvnStream&) = delete;
  TvnStream& operator=(const TvnStream&) = delete;

  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int LookChar() = 0;
  virtual int GetChar() = 0;
  virtual int64_t GetPos() = 0;
  // The byte stream at the bottom of a filter chain, and the one below every decoder.
  virtual TvnStream* GetRootStream() = 0;
  virtual TvnStream* GetUndecodedStream() = 0;
  virtual int64_t GetSize() = 0;
  virtual void Reset() = 0;
  // Origin 0 from the beginning, 1 from the current position, 2 from the end.
  virtual void SetPos(int64_t Offset, int Origin) = 0;
  // Reads up to Count bytes over the first characters of Text (grown when shorter); the count read.
  virtual int64_t ReadString(std::string& Text, int64_t Count);
  virtual int64_t CopyTo(TvnStream& Dest, int64_t Count);
  virtual int64_t Read(void* Buffer, int64_t Count);
  // Up to Count bytes, exactly as GetChar would hand them out one by one (fewer only at the end);
  // the count read. Every stream answers it, windows whose Read gives nothing included, and the
  // buffered ones copy whole pieces: the decoders pull their input through it.
  virtual int64_t ReadBlock(void* Buffer, int64_t Count);
  virtual int64_t WriteString(const std::string& Text);
  virtual int64_t PutChar(uint8_t Byte);
  virtual int64_t EncodeTo(TvnStream& Dest, int64_t Count);
  virtual platform::TStream* GetBaseStream() { return nullptr; }
  // The bytes from the stream's start to its end when they lie in memory in one piece (valid until
  // the stream is written to); false for the others, which are read.
  virtual bool HeldBytes(std::string_view&) { return false; }
  virtual void Close() {}
  // One line: up to MaxLength bytes, ended by LF or CR LF (the LF of CR LF stays unread).
  virtual std::string GetLine(int64_t MaxLength);
  virtual int GetRawChar() { return -1; }
  virtual int32_t GetKind() = 0;

  int32_t AddRef() { return ++refCount_; }
  // The holder that sees 0 frees the stream.
  int32_t Release() { return --refCount_; }
  int32_t RefCount() const { return refCount_; }
  // Everything left in Source; SizeHint (or Source's platform size) only sizes the first buffer.
  int64_t CopyFrom(TvnStream& Source, int64_t SizeHint);

 private:
  int32_t refCount_ = 1;
};

// Releases S and frees it when no holder is left.
inline void ReleaseStream(TvnStream* S) {
  if (S != nullptr && S->Release() == 0) delete S;
}

// A counted hold on a stream: copies share it, the last one frees it.
class TvnStreamRef {
 public:
  TvnStreamRef() = default;
  // Takes over the creator's count (a new stream starts at 1).
  static TvnStreamRef Adopt(TvnStream* S) {
    TvnStreamRef R;
    R.s_ = S;
    return R;
  }
  static TvnStreamRef Share(TvnStream* S) {
    if (S != nullptr) S->AddRef();
    return Adopt(S);
  }
  TvnStreamRef(const TvnStreamRef& O) : s_(O.s_) {
    if (s_ != nullptr) s_->AddRef();
  }
  TvnStreamRef(TvnStreamRef&& O) noexcept : s_(O.s_) { O.s_ = nullptr; }
  TvnStreamRef& operator=(TvnStreamRef O) noexcept {
    std::swap(s_, O.s_);
    return *this;
  }
  ~TvnStreamRef() { ReleaseStream(s_); }
  TvnStream* get() const { return s_; }
  TvnStream* operator->() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  TvnStream* s_ = nullptr;
};

// Streams that read a platform stream or another stream directly, and can open windows on it.
class TvnBaseStream : public TvnStream {
 public:
  TvnStream* GetRootStream() override { return this; }
  TvnStream* GetUndecodedStream() override { return this; }
  // A new stream of the same kind over the same data from Start; when Limited it ends after Length.
  virtual TvnBaseStream* MakeSubStream(int64_t Start, int64_t Length, bool Limited) = 0;
  virtual int64_t GetStart() = 0;
  virtual void MoveStart(int64_t Delta) = 0;
};

// The buffered reader (and plain writer) over a platform stream; the hot path of parsing.
class TvnFileStream final : public TvnBaseStream {
 public:
  static constexpr int32_t BufferSize = 256;

  TvnFileStream(platform::TStream* ABaseStream, bool ALimited, int64_t ALength, int64_t AStart);
  ~TvnFileStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t PutChar(uint8_t Byte) override;
  int LookChar() override {
    if (bufPos_ >= bufLen_ && !Refill()) return -1;
    return buffer_[bufPos_];
  }
  int GetChar() override {
    if (bufPos_ >= bufLen_ && !Refill()) return -1;
    return buffer_[bufPos_++];
  }
  int64_t ReadBlock(void* Buffer, int64_t Count) override;
  // Where the next byte is read; for a stream anchored at 0 that was never read from, where the
  // platform stream stands (the number of bytes a writer has written).
  int64_t GetPos() override;
  int64_t GetSize() override;
  void Reset() override;
  // Offsets are platform positions, not relative to Start.
  void SetPos(int64_t Offset, int Origin) override;
  platform::TStream* GetBaseStream() override { return base_; }
  void Close() override;
  // A writer's output stays where its last byte went instead of going back to Start on Close: a
  // pipe or a device written in place cannot go back, and an output is not read again.
  void Detach() { base_ = nullptr; }
  int32_t GetKind() override { return skBase; }
  TvnBaseStream* MakeSubStream(int64_t AStart, int64_t ALength, bool ALimited) override;
  int64_t GetStart() override { return start_; }
  void MoveStart(int64_t Delta) override;

 private:
  bool Refill();

  platform::TStream* base_;
  int64_t start_;
  int64_t length_;
  bool limited_;
  bool readFrom_ = false;  // a refill happened since the last reset or seek
  int32_t bufPos_ = 0;
  int32_t bufLen_ = 0;
  int64_t anchor_;
  int64_t bufStart_;
  int64_t nextRead_;
  uint8_t buffer_[BufferSize];
};

// An unbuffered stream over a platform stream: the data the model builds.
class TvnMemoryStream final : public TvnBaseStream {
 public:
  TvnMemoryStream(platform::TStream* ABaseStream, int64_t AStart, int64_t ALength, bool ALimited, bool AOwnsStream);
  // A stream over a fresh memory stream of its own.
  TvnMemoryStream();
  ~TvnMemoryStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t PutChar(uint8_t Byte) override;
  int LookChar() override;
  int GetChar() override;
  int64_t ReadBlock(void* Buffer, int64_t Count) override;
  int64_t GetPos() override { return base_->Position(); }
  int64_t GetSize() override { return base_->Size(); }
  void Reset() override;
  void SetPos(int64_t Offset, int Origin) override;
  platform::TStream* GetBaseStream() override { return base_; }
  bool HeldBytes(std::string_view& Bytes) override;
  void Close() override;
  int32_t GetKind() override { return skBase; }
  TvnBaseStream* MakeSubStream(int64_t AStart, int64_t ALength, bool ALimited) override;
  int64_t GetStart() override { return start_; }
  void MoveStart(int64_t Delta) override;

 private:
  bool AtLimit() { return limited_ && base_->Position() >= start_ + length_; }

  platform::TStream* base_;
  int64_t start_;
  int64_t length_;
  bool limited_;
  bool wasReset_ = false;
  bool ownsStream_;
};

// A window inside another stream that counts down a byte budget (the objects of an object stream).
class TvnEmbededStream final : public TvnBaseStream {
 public:
  TvnEmbededStream(TvnStream* ASource, bool ALimited, int64_t ALength)
      : source_(ASource), remaining_(ALength), limited_(ALimited) {}

  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Read(void*, int64_t) override { return 0; }
  int LookChar() override { return limited_ && remaining_ <= 0 ? -1 : source_->LookChar(); }
  int GetChar() override {
    if (limited_ && remaining_ <= 0) return -1;
    --remaining_;
    return source_->GetChar();
  }
  int64_t GetPos() override { return source_->GetPos(); }
  int64_t GetSize() override { return remaining_; }
  void Reset() override {}
  void SetPos(int64_t, int) override {}
  int32_t GetKind() override { return skWindow; }
  TvnBaseStream* MakeSubStream(int64_t, int64_t, bool) override { return nullptr; }
  int64_t GetStart() override { return 0; }
  void MoveStart(int64_t) override {}

 private:
  TvnStream* source_;
  int64_t remaining_;
  bool limited_;
};

}  // namespace objlib
