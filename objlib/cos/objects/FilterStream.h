// The base of the streams that stack on another stream (decoders, decryption), and the end-of-file
// stream that stands in for a filter nobody knows. The decoders themselves join later; this base is
// the seam they plug into: the chain queries reach the raw bytes of a stream object through it.
#pragma once

#include "objlib/cos/objects/ByteStreams.h"

namespace objlib {

class TvnFilterStream : public TvnStream {
 public:
  // Takes a count on Source for as long as this stream lives.
  explicit TvnFilterStream(TvnStream* ASource) : source_(TvnStreamRef::Share(ASource)) {}

  int64_t GetPos() override { return source_ ? source_->GetPos() : 0; }
  TvnStream* GetRootStream() override { return source_ ? source_->GetRootStream() : this; }
  TvnStream* GetUndecodedStream() override { return source_ ? source_->GetUndecodedStream() : this; }
  platform::TStream* GetBaseStream() override { return source_ ? source_->GetBaseStream() : nullptr; }
  void Close() override {
    if (source_) source_->Close();
  }

  TvnStream* Source() const { return source_.get(); }

 private:
  TvnStreamRef source_;
};

// Yields nothing through LookChar, yet GetChar hands out the source's bytes, so the undecoded bytes
// of a stream with an unknown filter can still be copied byte by byte.
class TvnEOFStream final : public TvnFilterStream {
 public:
  using TvnFilterStream::TvnFilterStream;

  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Read(void*, int64_t) override { return 0; }
  int LookChar() override { return -1; }
  int GetChar() override { return Source() ? Source()->GetChar() : -1; }
  int64_t GetSize() override { return 0; }
  void Reset() override {
    if (Source()) Source()->Reset();
  }
  void SetPos(int64_t, int) override {}
  int GetRawChar() override { return -1; }
  int32_t GetKind() override { return skWindow; }
};

}  // namespace objlib
