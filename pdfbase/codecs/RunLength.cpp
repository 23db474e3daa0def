/*
 * Decodes and encodes run-length data. Read drives the decoder: it drains the current run and
 * calls StartRun for the next one when nothing of it is left, until ended_ is set for good. A run
 * may span several Read calls, so what remains of it is kept in members. AppendRunLength pulls
 * whole data through the same reader, while EncodeRunLength works on its own.
 */
#include "pdfbase/codecs/RunLength.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pdfbase {

namespace {
// Input bytes a reader holds at a time: a literal run (at most 128 bytes) always fits whole.
constexpr size_t kRunLengthBlock = size_t(16) << 10;
}  // namespace

TRunLengthReader::TRunLengthReader(TByteSource Source, size_t Limit, int MissingByte)
    : in_(std::move(Source), kRunLengthBlock), limit_(Limit), missing_(MissingByte) {}

TRunLengthReader::TRunLengthReader(const void* Data, size_t Size, size_t Limit, int MissingByte)
    : in_(Data, Size), limit_(Limit), missing_(MissingByte) {}

// False at the end mark, the end of input or the limit, after which Read ends for good. A true
// return can still leave nothing to copy or fill, when the input stops right after the length byte
// and no MissingByte is given.
bool TRunLengthReader::StartRun() {
  const size_t At = size_t(in_.Offset());
  uint8_t L = 0;
  if (!in_.Next(L) || L == 128) return false;
  // Tested after the end mark, so data that decodes to exactly limit_ bytes and then ends is not
  // reported as AtLimit.
  if (produced_ >= limit_) {
    end_.AtLimit = true;
    end_.StoppedAt = At;
    return false;
  }
  runAt_ = At;
  if (L < 128) {
    // A literal run's bytes wait in the block whole, or the input ends before they do.
    const size_t Want = size_t(L) + 1;
    copyLeft_ = std::min(Want, in_.Ensure(Want));
    // With 5 bytes announced and 3 left, copyLeft_ is 3 and, given a MissingByte, fillLeft_ is 2.
    // Read drains the copy first, so the filler lands behind the real bytes.
    if (copyLeft_ < Want) {
      end_.Cut = lastRun_ = true;
      if (missing_ >= 0) fillLeft_ = Want - copyLeft_, fill_ = uint8_t(missing_);
    }
    return true;
  }
  // Length byte 255 repeats a byte twice, 129 repeats it 128 times.
  const size_t Want = 257 - size_t(L);
  uint8_t B = 0;
  if (in_.Next(B)) {
    fillLeft_ = Want, fill_ = B;
  } else {
    end_.Cut = lastRun_ = true;
    if (missing_ >= 0) fillLeft_ = Want, fill_ = uint8_t(missing_);
  }
  return true;
}

size_t TRunLengthReader::Read(uint8_t* Buffer, size_t Count) {
  size_t Out = 0;
  while (Out < Count && !ended_) {
    if (copyLeft_ == 0 && fillLeft_ == 0) {
      if (lastRun_) {
        end_.StoppedAt = runAt_;
        ended_ = true;
      } else if (!StartRun()) {
        ended_ = true;
      }
      continue;
    }
    if (produced_ >= limit_) {
      // The run goes on past the limit; a literal the input cut short is damage, not more data.
      end_.AtLimit = !(end_.Cut && missing_ < 0);
      end_.StoppedAt = runAt_;
      ended_ = true;
      break;
    }
    const size_t Room = std::min(Count - Out, limit_ - produced_);
    size_t Take;
    if (copyLeft_ > 0) {
      const uint8_t* Bytes = nullptr;
      Take = std::min({Room, copyLeft_, in_.Peek(Bytes)});
      std::memcpy(Buffer + Out, Bytes, Take);
      in_.Skip(Take);
      copyLeft_ -= Take;
    } else {
      Take = std::min(Room, fillLeft_);
      std::memset(Buffer + Out, fill_, Take);
      fillLeft_ -= Take;
    }
    Out += Take;
    produced_ += Take;
  }
  return Out;
}

TRunLengthEnd AppendRunLength(const std::string& Data, size_t Limit, std::string& Out, int MissingByte) {
  // Limit counts what Out already holds; the comparison keeps the unsigned difference from
  // wrapping when Out is longer.
  TRunLengthReader Reader(Data.data(), Data.size(), Limit > Out.size() ? Limit - Out.size() : 0, MissingByte);
  constexpr size_t kPiece = size_t(64) << 10;
  for (;;) {
    const size_t Had = Out.size();
    Out.resize(Had + kPiece);
    const size_t Got = Reader.Read(reinterpret_cast<uint8_t*>(Out.data() + Had), kPiece);
    Out.resize(Had + Got);
    if (Got == 0) break;
  }
  return Reader.End();
}

}  // namespace pdfbase

namespace pdfbase {

std::string EncodeRunLength(const std::string& Data) {
  std::string Out;
  Out.reserve(Data.size() + Data.size() / 128 + 2);
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t n = Data.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
    if (run >= 2) {
      // Two equal bytes give 255 and 128 give 129, so a repeat never produces the end mark.
      Out.push_back(static_cast<char>(257 - run));
      Out.push_back(static_cast<char>(p[i]));
      i += run;
      continue;
    }
    // A literal ends before two equal neighbours, which start the next repeat.
    size_t len = 1;
    while (i + len < n && len < 128 && !(i + len + 1 < n && p[i + len] == p[i + len + 1])) ++len;
    Out.push_back(static_cast<char>(len - 1));
    Out.append(Data, i, len);
    i += len;
  }
  // Written for empty Data too, which encodes to this single byte.
  Out.push_back(static_cast<char>(128));
  return Out;
}

}  // namespace pdfbase
