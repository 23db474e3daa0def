/*
 * Serves decoded bytes from a buffer that a derived codec refills on demand. A read that finds the
 * buffer used up goes through Refill, which calls the codec's Produce, trims the result to the
 * decoded-size limit and points cur_ and end_ at it. The first refill does a Reset, so the source
 * is rewound before decoding begins. The two derived bases differ in how Produce gets its bytes:
 * all in one run, or in pieces of 64 KiB.
 */
#include "objlib/filters/DecodeStream.h"

#include <algorithm>
#include <cstring>

namespace objlib {

TvnDecodeStream::TvnDecodeStream(TvnStream* ASource, int32_t AKind)
    : TvnFilterStream(ASource), kind_(AKind), limits_(ObjlibLimits()) {}

void TvnDecodeStream::Reset() {
  if (Source() != nullptr) Source()->Reset();
  buf_.clear();
  cur_ = end_ = nullptr;
  delivered_ = 0;
  done_ = false;
  started_ = true;
  problem_.clear();
  Restart();
}

// Loops because a codec may report success without having made a byte yet. Bytes left in buf_ by a
// Produce that returned false are still served; done_ ends the data at the next refill.
bool TvnDecodeStream::Refill() {
  if (!started_) Reset();
  while (!done_) {
    buf_.clear();
    if (!Produce(buf_)) done_ = true;
    CutToLimit(buf_);
    delivered_ += static_cast<int64_t>(buf_.size());
    cur_ = reinterpret_cast<const uint8_t*>(buf_.data());
    end_ = cur_ + buf_.size();
    if (!buf_.empty()) return true;
  }
  buf_.clear();
  cur_ = end_ = nullptr;
  return false;
}

// Has to run before delivered_ grows, since Room() counts from it. With a limit of 100 and 90
// bytes delivered, a piece of 20 bytes is cut to 10 and decoding stops.
bool TvnDecodeStream::CutToLimit(std::string& Out) {
  const int64_t room = Room();
  if (static_cast<int64_t>(Out.size()) <= room) return false;
  Out.resize(static_cast<size_t>(std::max<int64_t>(0, room)));
  done_ = true;
  NoteProblem("decoded data cut at the limit of " + std::to_string(limits_.MaxDecodedStreamSize) + " bytes");
  return true;
}

int64_t TvnDecodeStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || Buffer == nullptr) return 0;
  auto* out = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    if (cur_ == end_ && !Refill()) break;
    const size_t take = static_cast<size_t>(std::min<int64_t>(Count - done, end_ - cur_));
    std::memcpy(out + done, cur_, take);
    cur_ += take;
    done += static_cast<int64_t>(take);
  }
  return done;
}

std::string TvnDecodeStream::ReadSource(int64_t Max) {
  std::string In;
  TvnStream* S = Source();
  if (S == nullptr) return In;
  constexpr int64_t kPiece = int64_t(64) << 10;
  while (static_cast<int64_t>(In.size()) < Max) {
    const size_t Had = In.size();
    const int64_t Want = std::min<int64_t>(kPiece, Max - static_cast<int64_t>(Had));
    In.resize(Had + static_cast<size_t>(Want));
    const int64_t Got = S->ReadBlock(In.data() + Had, Want);
    In.resize(Had + static_cast<size_t>(std::max<int64_t>(Got, 0)));
    // A short block is taken as the end of the source; a negative result adds nothing.
    if (Got < Want) break;
  }
  return In;
}

bool TvnWholeDecodeStream::Produce(std::string& Out) {
  if (ran_) return false;
  ran_ = true;
  Out = DecodeAll(ReadSource());
  return !Out.empty();
}

pdfbase::TByteSource TvnPieceDecodeStream::SourceBytes() {
  return [this](uint8_t* Buffer, size_t Count) -> size_t {
    TvnStream* S = Source();
    return S != nullptr ? static_cast<size_t>(std::max<int64_t>(0, S->ReadBlock(Buffer, static_cast<int64_t>(Count))))
                        : 0;
  };
}

bool TvnPieceDecodeStream::Produce(std::string& Out) {
  constexpr size_t kPiece = size_t(64) << 10;
  Out.resize(kPiece);
  const size_t N = ReadPiece(reinterpret_cast<uint8_t*>(Out.data()), kPiece);
  Out.resize(N);
  return N > 0;
}

std::string DecodeProblem(TvnStream* Stream) {
  // The depth bound ends the walk even if a chain of sources leads back to itself.
  for (int Depth = 0; Stream != nullptr && Depth < 64; ++Depth) {
    if (auto* D = dynamic_cast<TvnDecodeStream*>(Stream); D != nullptr && !D->Problem().empty()) return D->Problem();
    auto* F = dynamic_cast<TvnFilterStream*>(Stream);
    if (F == nullptr) break;
    Stream = F->Source();
  }
  return std::string();
}

}  // namespace objlib
