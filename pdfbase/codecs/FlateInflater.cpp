/*
 * Inflates a zlib stream on demand: Read refills a 16 KiB input block from the source when zlib
 * has drained the last one, and loops until the room asked for is full or the stream ends. The
 * first Read creates the zlib state. End frees it and keeps the status and the leftover input
 * count, so further Reads give 0 until Restart.
 */
#include "pdfbase/codecs/FlateInflater.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace pdfbase {

namespace {
constexpr size_t kInputBlock = size_t(16) << 10;
}  // namespace

struct TFlateInflater::TState {
  z_stream zs{};
  bool open = false;
  uint8_t input[kInputBlock];

  ~TState() {
    // inflateEnd runs only after inflateInit succeeded.
    if (open) inflateEnd(&zs);
  }
};

TFlateInflater::TFlateInflater(TByteSource Source, int64_t Limit)
    : source_(std::move(Source)),
      limit_(static_cast<uint64_t>(std::max<int64_t>(0, Limit < 0 ? kDefaultMaxDecodedSize : Limit))) {}

TFlateInflater::~TFlateInflater() = default;

int64_t TFlateInflater::Consumed() const { return fed_ - (state_ ? int64_t(state_->zs.avail_in) : unused_); }

void TFlateInflater::Restart() {
  state_.reset();
  ended_ = false;
  sourceDone_ = false;
  fed_ = unused_ = 0;
  status_ = TFlateStatus::fsComplete;
  produced_ = 0;
}

void TFlateInflater::End(TFlateStatus Status) {
  ended_ = true;
  status_ = Status;
  // Taken before the state goes: Consumed needs it afterwards. With 16384 bytes fed and 100 left,
  // it stays 16284.
  unused_ = state_ ? int64_t(state_->zs.avail_in) : 0;
  state_.reset();
}

size_t TFlateInflater::Read(uint8_t* Buffer, size_t Count) {
  if (ended_ || Count == 0) return 0;
  if (!state_) {
    state_ = std::make_unique<TState>();
    const int rc = inflateInit(&state_->zs);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) {
      End(TFlateStatus::fsFailed);
      return 0;
    }
    state_->open = true;
  }
  z_stream& zs = state_->zs;
  // At the limit one more byte tells a stream that ends there from a longer one.
  uint8_t probe = 0;
  const bool probing = uint64_t(produced_) >= limit_;
  uint8_t* out = probing ? &probe : Buffer;
  // With Limit 10 and 8 bytes produced, a Read of 50 gets room for 2; the next one probes.
  const size_t room = probing ? 1 : static_cast<size_t>(std::min<uint64_t>(Count, limit_ - uint64_t(produced_)));
  size_t got = 0;
  while (got < room) {
    if (zs.avail_in == 0 && !sourceDone_) {
      const size_t n = source_(state_->input, kInputBlock);
      if (n == 0) sourceDone_ = true;
      fed_ += int64_t(n);
      zs.next_in = state_->input;
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = out + got;
    zs.avail_out = static_cast<uInt>(std::min<size_t>(room - got, size_t(1) << 30));
    const uInt before = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    got += before - zs.avail_out;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_STREAM_END) {
      // A byte beyond the limit outranks the proper end: fsLimit is set below.
      if (probing && got > 0) break;
      End(TFlateStatus::fsComplete);
      break;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      End(TFlateStatus::fsDamaged);
      break;
    }
    // Z_BUF_ERROR only means no progress was possible; the loop refills or finds the input cut
    // short.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      End(TFlateStatus::fsFailed);
      break;
    }
    // Output space left with the whole input taken: the stream was cut short.
    if (zs.avail_out > 0 && zs.avail_in == 0 && sourceDone_) {
      End(TFlateStatus::fsDamaged);
      break;
    }
  }
  if (probing) {
    if (got > 0) End(TFlateStatus::fsLimit);
    return 0;
  }
  // Bytes decoded before damage are still returned; the following Read gives 0.
  produced_ += static_cast<int64_t>(got);
  return got;
}

}  // namespace pdfbase
