// The input of a decoder that reads its data a block at a time: the bytes of the block it stands in,
// where it stands, and how many bytes came before. Input held in memory whole is read where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "pdfbase/codecs/Flate.h"

namespace pdfbase {

class TBlockInput {
 public:
  // Input pulled from Source, Block bytes at a time.
  TBlockInput(TByteSource Source, size_t Block)
      : source_(std::move(Source)), block_(new uint8_t[Block]), size_(Block), data_(block_.get()) {}
  // Input that lies in memory whole.
  TBlockInput(const void* Data, size_t Size)
      : size_(Size), data_(static_cast<const uint8_t*>(Data)), len_(Size), done_(true) {}

  // The next byte; false at the end of the input.
  bool Next(uint8_t& Byte) {
    if (pos_ == len_ && !Fill()) return false;
    Byte = data_[pos_++];
    return true;
  }
  // The bytes left in the block (the next block when it is used up); empty at the end of the input.
  // Skip takes them.
  size_t Peek(const uint8_t*& Bytes) {
    if (pos_ == len_ && !Fill()) return 0;
    Bytes = data_ + pos_;
    return len_ - pos_;
  }
  void Skip(size_t Count) { pos_ += Count; }
  // At least Need bytes (at most the block's size) waiting in the block, what is left moved to its
  // front; fewer only at the end of the input. Answers how many wait.
  size_t Ensure(size_t Need) {
    while (len_ - pos_ < Need && !done_) {
      std::memmove(block_.get(), data_ + pos_, len_ - pos_);
      before_ += int64_t(pos_);
      len_ -= pos_;
      pos_ = 0;
      const size_t Got = source_(block_.get() + len_, size_ - len_);
      if (Got == 0) done_ = true;
      len_ += Got;
    }
    return len_ - pos_;
  }
  // Bytes taken so far.
  int64_t Offset() const { return before_ + int64_t(pos_); }

 private:
  bool Fill() {
    if (done_) return false;
    before_ += int64_t(len_);
    pos_ = len_ = 0;
    len_ = source_(block_.get(), size_);
    if (len_ == 0) done_ = true;
    return len_ > 0;
  }

  TByteSource source_;
  std::unique_ptr<uint8_t[]> block_;
  size_t size_;
  const uint8_t* data_;
  size_t pos_ = 0, len_ = 0;
  int64_t before_ = 0;
  bool done_ = false;
};

}  // namespace pdfbase
