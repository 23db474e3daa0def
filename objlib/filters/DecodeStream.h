// The base of the object layer's decoding filter streams: decoded bytes wait in a buffer that the
// codec refills a piece at a time, so the byte-at-a-time reads of the object layer cost a compare
// and a load. Every decoder stops at ObjlibLimits().MaxDecodedStreamSize (copied when the stream is
// made) and says so in Problem(); damaged data ends the data quietly, as the decoders' rules say.
#pragma once

#include <cstdint>
#include <string>

#include "objlib/cos/objects/FilterStream.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "pdfbase/codecs/Flate.h"

namespace objlib {

class TvnDecodeStream : public TvnFilterStream {
 public:
  TvnDecodeStream(TvnStream* ASource, int32_t AKind);

  int LookChar() final {
    if (cur_ != end_) return *cur_;
    return Refill() ? *cur_ : -1;
  }
  int GetChar() final {
    if (cur_ != end_) return *cur_++;
    return Refill() ? *cur_++ : -1;
  }
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t ReadBlock(void* Buffer, int64_t Count) final { return Read(Buffer, Count); }
  // Starts decoding again from the first byte of the source.
  void Reset() override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t GetSize() override { return 0; }
  void SetPos(int64_t, int) override {}
  int32_t GetKind() override { return kind_; }

  // Why the data ended early at a limit ("decoded data cut at the limit of N bytes"); empty when not.
  const std::string& Problem() const { return problem_; }

 protected:
  // Replaces Out with the next decoded bytes; false when there are none left. Called after
  // Restart, which the first read and every Reset make, with the source reset.
  virtual bool Produce(std::string& Out) = 0;
  // Drops the codec's state before a new run.
  virtual void Restart() {}
  void NoteProblem(const std::string& What) {
    if (problem_.empty()) problem_ = What;
  }
  const TObjlibLimits& Limits() const { return limits_; }
  // Bytes the stream may still hand out before its decoded-size limit.
  int64_t Room() const { return limits_.MaxDecodedStreamSize - delivered_; }
  // Every byte left in the source, at most Max of them (the rest is left unread).
  std::string ReadSource(int64_t Max = INT64_MAX);
  // Out cut to the room left, with the problem noted: true when it was cut.
  bool CutToLimit(std::string& Out);

 private:
  bool Refill();

  std::string buf_;
  // The unread part of buf_: two pointers, so a byte read costs one compare and one load.
  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
  int64_t delivered_ = 0;
  bool started_ = false;
  bool done_ = false;
  int32_t kind_;
  std::string problem_;
  TObjlibLimits limits_;
};

// A decoder whose codec takes its input whole: the source is read to its end at the first read and
// decoded in one run (the shared decoders of CCITT and JBIG2).
class TvnWholeDecodeStream : public TvnDecodeStream {
 public:
  using TvnDecodeStream::TvnDecodeStream;

 protected:
  // The decoded bytes of In, at most Room() + 1 of them (one more tells the stream it was cut).
  virtual std::string DecodeAll(const std::string& In) = 0;
  bool Produce(std::string& Out) override;
  void Restart() override { ran_ = false; }

 private:
  bool ran_ = false;
};

// A decoder over one of the shared readers that decode as they are read (LZW, ASCII85, ASCIIHex,
// RunLength): the source is pulled a block at a time as decoded bytes are asked for, so a stream is
// held neither whole nor decoded whole, alone or in a chain.
class TvnPieceDecodeStream : public TvnDecodeStream {
 public:
  using TvnDecodeStream::TvnDecodeStream;

 protected:
  // The source's bytes from where it stands, a block at a time: the input of a reader made at Restart.
  pdfbase::TByteSource SourceBytes();
  // Up to Count decoded bytes from the reader; 0 at its end.
  virtual size_t ReadPiece(uint8_t* Buffer, size_t Count) = 0;
  bool Produce(std::string& Out) override;
};

// The first problem any decoder of the chain below (and including) Stream noted; empty when none.
std::string DecodeProblem(TvnStream* Stream);

}  // namespace objlib
