// Flate decoding for readers that take the data a piece at a time: the compressed bytes are pulled
// from a source as the inflated bytes are asked for, so neither the compressed nor the inflated
// stream is ever held whole (FlateInflate holds the output, FlateInflateTo the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pdfbase/codecs/Flate.h"

namespace pdfbase {

class TFlateInflater {
 public:
  using TByteSource = pdfbase::TByteSource;

  // Limit bounds the inflated bytes of the whole stream (negative: kDefaultMaxDecodedSize).
  TFlateInflater(TByteSource Source, int64_t Limit);
  ~TFlateInflater();
  TFlateInflater(const TFlateInflater&) = delete;
  TFlateInflater& operator=(const TFlateInflater&) = delete;

  // Up to Count inflated bytes into Buffer; 0 only once the stream has ended (Status says how).
  // Out of memory raises std::bad_alloc; what the source raises passes through.
  size_t Read(uint8_t* Buffer, size_t Count);
  // Back to the first byte; the caller rewinds the source.
  void Restart();

  bool Ended() const { return ended_; }
  // Compressed bytes inflate has taken so far (where damage was met, once the stream has ended).
  int64_t Consumed() const;
  // fsComplete while the stream runs and when it ended properly.
  TFlateStatus Status() const { return status_; }
  int64_t Produced() const { return produced_; }

 private:
  struct TState;
  void End(TFlateStatus Status);

  TByteSource source_;
  uint64_t limit_;
  std::unique_ptr<TState> state_;
  bool ended_ = false;
  bool sourceDone_ = false;
  int64_t fed_ = 0;     // bytes the source gave
  int64_t unused_ = 0;  // of them, those inflate had not taken when the stream ended
  TFlateStatus status_ = TFlateStatus::fsComplete;
  int64_t produced_ = 0;
};

}  // namespace pdfbase
