#include "pdfbase/codecs/Flate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "pdfbase/CheckedMath.h"
#include "platform/memory/Prefault.h"

namespace pdfbase {

namespace {

// zlib counts bytes in 32-bit units; larger buffers are handed over in slices of this size.
constexpr size_t kZlibSlice = size_t(1) << 30;

size_t RoundUp256(size_t n) { return (n + 255) & ~size_t(255); }

size_t DecodedSizeLimit(int64_t Limit = -1) {
  const int64_t limit = Limit < 0 ? kDefaultMaxDecodedSize : Limit;
  return limit <= 0 ? 0 : static_cast<size_t>(limit);
}

int ZlibLevel(TCompressionLevel Level) {
  switch (Level) {
    case TCompressionLevel::clNone:
      return 0;
    case TCompressionLevel::clFastest:
      return 1;
    case TCompressionLevel::clDefault:
      return Z_DEFAULT_COMPRESSION;
    case TCompressionLevel::clMax:
      return 9;
  }
  return Z_DEFAULT_COMPRESSION;
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

struct TFlateWriter::TState {
  z_stream Zs{};
  // The output grows in a malloc'd block: a string would zero every byte it reserves, and the first
  // touch of a large block costs page faults; only what deflate writes is touched, and the result
  // is copied once at its final size.
  std::unique_ptr<char, FreeDeleter> Out;
  size_t Capacity = 0, Written = 0;
  bool Failed = false;
  // Set for a writer that hands its output on: Out is then a fixed block that each call empties.
  TByteSink Sink;
  ~TState() { deflateEnd(&Zs); }

  // One deflate call into the room left (grown first when there is none), its output handed on
  // where there is a sink; false once it failed.
  bool Step(int Flush, bool& Ended) {
    if (Written == Capacity) {
      const size_t Grown = Capacity + Capacity / 2 + 256;
      char* Bigger = static_cast<char*>(std::realloc(Out.get(), Grown));
      if (!Bigger) throw std::bad_alloc();
      Out.release();
      Out.reset(Bigger);
      Capacity = Grown;
    }
    Zs.next_out = reinterpret_cast<Bytef*>(Out.get() + Written);
    Zs.avail_out = static_cast<uInt>(std::min(Capacity - Written, kZlibSlice));
    const uInt Before = Zs.avail_out;
    const int Rc = deflate(&Zs, Flush);
    Written += Before - Zs.avail_out;
    Ended = Rc == Z_STREAM_END;
    if (!Ended && Rc != Z_OK && Rc != Z_BUF_ERROR) {
      Failed = true;
      return false;
    }
    if (Sink && Written > 0) {
      const size_t Made = Written;
      Written = 0;
      Sink(Out.get(), Made);
    }
    return true;
  }
};

TFlateWriter::TFlateWriter(size_t Size, TCompressionLevel Level) : s_(std::make_unique<TState>()) {
  // zlib's default window and hash take some 256 KiB, much of it cleared at every start: data
  // smaller than them gets a window that still reaches back over all of it and a hash and symbol
  // buffer of its size, so it still goes in one block.
  int windowBits = 9;
  while (windowBits < 15 && (size_t(1) << windowBits) < Size + 262) ++windowBits;
  int memLevel = 1;
  while (memLevel < 8 && (size_t(1) << (memLevel + 6)) < Size) ++memLevel;
  // A failed start leaves no state, which deflateEnd passes over.
  if (deflateInit2(&s_->Zs, ZlibLevel(Level), Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    s_->Failed = true;
    return;
  }
  const size_t bound = RoundUp256(std::max<size_t>(
      deflateBound(&s_->Zs, static_cast<uLong>(std::min(Size, size_t(ULONG_MAX)))), Size + Size / 10 + 12));
  s_->Capacity = std::min(bound, RoundUp256(std::max<size_t>(Size / 4, 65536)));
  s_->Out.reset(static_cast<char*>(std::malloc(s_->Capacity)));
  if (!s_->Out) throw std::bad_alloc();
}

TFlateWriter::TFlateWriter(int ZlibLevel, TByteSink Out) : s_(std::make_unique<TState>()) {
  if (deflateInit(&s_->Zs, std::clamp(ZlibLevel, -1, 9)) != Z_OK) throw std::bad_alloc();
  s_->Sink = std::move(Out);
  s_->Capacity = size_t(1) << 16;
  s_->Out.reset(static_cast<char*>(std::malloc(s_->Capacity)));
  if (!s_->Out) throw std::bad_alloc();
}

TFlateWriter::~TFlateWriter() = default;

void TFlateWriter::Write(std::string_view Piece) {
  z_stream& zs = s_->Zs;
  bool ended = false;
  while (!Piece.empty() && !s_->Failed) {
    const size_t slice = std::min(Piece.size(), kZlibSlice);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Piece.data()));
    zs.avail_in = static_cast<uInt>(slice);
    Piece.remove_prefix(slice);
    // Until the piece is in; with a sink also until the compressor has no more to give, so that
    // the sink gets each call's output as it is made.
    while (s_->Step(Z_NO_FLUSH, ended) && (zs.avail_in > 0 || (s_->Sink && zs.avail_out == 0))) {
    }
  }
}

size_t TFlateWriter::Held() const { return s_->Written; }

std::string TFlateWriter::Finish(std::string_view Last) {
  while (Last.size() > kZlibSlice) {
    Write(Last.substr(0, kZlibSlice));
    Last.remove_prefix(kZlibSlice);
  }
  s_->Zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Last.data()));
  s_->Zs.avail_in = static_cast<uInt>(Last.size());
  bool ended = false;
  while (!s_->Failed && !ended && s_->Step(Z_FINISH, ended)) {
  }
  if (s_->Failed || s_->Sink) return {};
  return std::string(s_->Out.get(), s_->Written);
}

bool TFlateWriter::Good() const { return !s_->Failed; }

std::string CompressString(const std::string& Data, TCompressionLevel Level) {
  if (Data.empty()) return {};
  TFlateWriter writer(Data.size(), Level);
  writer.Write(Data);
  return writer.Finish();
}

std::string FlateCompress(const std::string& Data) { return CompressString(Data, TCompressionLevel::clDefault); }

void FlateCompress(const std::string& Data, std::string& Output) { Output = FlateCompress(Data); }

std::string FlateStore(const std::string& Data) {
  const size_t n = Data.size();
  if (n == 0) return {};
  if (n > 65535) return CompressString(Data, TCompressionLevel::clNone);
  // One stored deflate block inside a zlib wrapper, built without the compressor.
  std::string out(n + 11, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  p[0] = 0x78;  // deflate, 32 KB window
  p[1] = 0x01;  // header check bits, fastest level, no dictionary
  p[2] = 0x01;  // final block, stored
  p[3] = static_cast<uint8_t>(n & 0xFF);
  p[4] = static_cast<uint8_t>(n >> 8);
  p[5] = static_cast<uint8_t>(~n & 0xFF);
  p[6] = static_cast<uint8_t>((~n >> 8) & 0xFF);
  std::memcpy(p + 7, Data.data(), n);
  const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(n));
  p[7 + n] = static_cast<uint8_t>(sum >> 24);
  p[8 + n] = static_cast<uint8_t>(sum >> 16);
  p[9 + n] = static_cast<uint8_t>(sum >> 8);
  p[10 + n] = static_cast<uint8_t>(sum);
  return out;
}

void FlateStore(const std::string& Data, std::string& Output) { Output = FlateStore(Data); }

namespace {

// Inflate output first lands in a per-thread scratch block that stays allocated between calls, so
// its pages are mapped already; the result is then one exact-size copy. Fresh pages cost more
// than the copy, and writing every byte to fresh memory twice would cost far more.
constexpr size_t kScratchFirst = size_t(64) << 10;
constexpr size_t kScratchKeep = size_t(4) << 20;

struct TScratch {
  std::unique_ptr<char, FreeDeleter> block;
  size_t size = 0;

  // Grows the block to at least Wanted (at most kScratchKeep), keeping its first Keep bytes.
  bool Grow(size_t Wanted, size_t Keep) {
    // A block that holds Wanted already stays: every call asks for room for its input.
    if (size > 0 && Wanted <= size) return true;
    size_t grown = std::max(size == 0 ? kScratchFirst : size * 2, Wanted);
    grown = std::min(grown, kScratchKeep);
    if (grown <= size) return true;
    char* p = static_cast<char*>(std::malloc(grown));
    if (p == nullptr) return false;
    if (Keep > 0) std::memcpy(p, block.get(), Keep);
    block.reset(p);
    size = grown;
    return true;
  }
};

thread_local TScratch scratch;

}  // namespace

namespace {

// Output space for one streamed inflate: small enough to stay in cache until its reader has
// taken it, large enough that zlib runs its fast loop. Each call has its own, so that a reader
// may inflate other streams while it takes the output.
constexpr size_t kStreamBlock = size_t(64) << 10;

// zlib's inflate state for one stream. Setting one up costs more than inflating a small stream (a
// page's object stream, a few kilobytes): each thread keeps one and resets it for the next stream.
// A stream inflated while another is (a taker that reads a stream of its own) gets a fresh one.
class TInflateState {
 public:
  TInflateState() {
    if (!kept_.busy && kept_.ready) {
      kept_.busy = true;
      zs_ = &kept_.zs;
      // The buffers are the caller's, which a reset leaves as the last stream left them.
      zs_->next_in = nullptr;
      zs_->avail_in = 0;
      zs_->next_out = nullptr;
      zs_->avail_out = 0;
      if (inflateReset2(zs_, MAX_WBITS) == Z_OK) return;
      Release();
      zs_ = nullptr;
      return;
    }
    if (!kept_.busy && !kept_.ready) {
      if (inflateInit(&kept_.zs) != Z_OK) return;
      kept_.ready = true;
      kept_.busy = true;
      zs_ = &kept_.zs;
      return;
    }
    own_ = std::make_unique<z_stream>();
    if (inflateInit(own_.get()) != Z_OK) {
      own_.reset();
      return;
    }
    zs_ = own_.get();
  }
  ~TInflateState() { Release(); }
  TInflateState(const TInflateState&) = delete;
  TInflateState& operator=(const TInflateState&) = delete;
  explicit operator bool() const { return zs_ != nullptr; }
  z_stream& operator*() const { return *zs_; }

 private:
  struct TKept {
    z_stream zs{};
    bool ready = false;
    bool busy = false;
    ~TKept() {
      if (ready) inflateEnd(&zs);
    }
  };
  void Release() {
    if (own_) {
      inflateEnd(own_.get());
      own_.reset();
    } else if (zs_ == &kept_.zs) {
      kept_.busy = false;
    }
  }
  static thread_local TKept kept_;
  z_stream* zs_ = nullptr;
  std::unique_ptr<z_stream> own_;
};

thread_local TInflateState::TKept TInflateState::kept_;

// Inflate over Data into Block (Size bytes, at Block's start), Limit bounding the whole output.
// When Block is full, Grow may enlarge it (keeping its bytes; false when it stays as it is), else
// Spill(Bytes, Count, Consumed, Last) takes its content; Last marks the final call, which comes once
// whatever the status, after the cut to the limit. Consumed is the input taken so far.
// Without Checked the trailer's checksum is left alone.
template <class TGrow, class TSpill>
TFlateStatus InflateBlocks(const void* Data, size_t Size, size_t* InputUsed, size_t limit, char*& Block,
                           size_t& BlockSize, TGrow&& Grow, TSpill&& Spill, bool Checked = true) {
  // One byte past the limit tells a stream that ends exactly at the limit from a longer one.
  const size_t hardCapacity = limit + 1;
  TInflateState State;
  if (!State) return TFlateStatus::fsFailed;
  z_stream& zs = *State;
  if (!Checked && inflateValidate(&zs, 0) != Z_OK) return TFlateStatus::fsFailed;

  const auto* in = static_cast<const uint8_t*>(Data);
  size_t fed = 0;
  size_t inBlock = 0;  // bytes of output waiting in the block
  size_t spilled = 0;  // bytes already handed on
  TFlateStatus status = TFlateStatus::fsComplete;
  try {
    for (;;) {
      if (spilled + inBlock >= hardCapacity) {
        status = TFlateStatus::fsLimit;
        break;
      }
      if (inBlock == BlockSize && !Grow(inBlock)) {
        Spill(static_cast<const char*>(Block), inBlock, fed - zs.avail_in, false);
        spilled += inBlock;
        inBlock = 0;
      }
      if (zs.avail_in == 0 && fed < Size) {
        const size_t slice = std::min(Size - fed, kZlibSlice);
        zs.next_in = const_cast<Bytef*>(in + fed);
        zs.avail_in = static_cast<uInt>(slice);
        fed += slice;
      }
      const size_t space = std::min({BlockSize - inBlock, hardCapacity - spilled - inBlock, kZlibSlice});
      zs.next_out = reinterpret_cast<Bytef*>(Block + inBlock);
      zs.avail_out = static_cast<uInt>(space);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      inBlock += space - zs.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
        status = TFlateStatus::fsDamaged;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        status = TFlateStatus::fsFailed;  // Z_MEM_ERROR, Z_STREAM_ERROR
        break;
      }
      // Output space left over with all input consumed: the stream was cut short. (Output space
      // and input both left with no progress cannot happen; it would end here too.)
      const bool inputLeft = zs.avail_in > 0 || fed < Size;
      if (zs.avail_out > 0 && (!inputLeft || rc == Z_BUF_ERROR)) {
        status = TFlateStatus::fsDamaged;
        break;
      }
    }
    if (status != TFlateStatus::fsFailed) {
      const size_t total = spilled + inBlock;
      if (total > limit) {
        inBlock -= total - limit;
        status = TFlateStatus::fsLimit;
      }
      Spill(static_cast<const char*>(Block), inBlock, fed - zs.avail_in, true);
    }
  } catch (...) {  // out of memory (or the taker's own failure) passes on; the state is reset for the next
    throw;
  }
  if (InputUsed) *InputUsed = fed - zs.avail_in;
  return status;
}

}  // namespace

TFlateStatus FlateInflate(const void* Data, size_t Size, std::string& Output, size_t* InputUsed, int64_t Limit) {
  Output.clear();
  if (InputUsed) *InputUsed = 0;
  if (Size == 0) return TFlateStatus::fsComplete;
  const size_t limit = DecodedSizeLimit(Limit);
  const size_t hardCapacity = limit + 1;
  if (!scratch.Grow(std::max<size_t>(8192, RoundUp256(Size)), 0)) throw std::bad_alloc();
  char* block = scratch.block.get();
  size_t blockSize = scratch.size;
  auto grow = [&](size_t Keep) {
    if (scratch.size >= kScratchKeep) return false;
    if (!scratch.Grow(scratch.size * 2, Keep)) throw std::bad_alloc();
    block = scratch.block.get();
    blockSize = scratch.size;
    return true;
  };
  auto spill = [&](const char* Bytes, size_t Count, size_t Consumed, bool Last) {
    if (!Last) {
      // Large output: the block moves on into the result. The first time, reserve what the
      // compression ratio so far predicts for the whole input, so the result rarely moves; a
      // prediction of more than an eighth of the limit reserves the limit itself. When the result
      // must grow after all, it grows once to the limit: a string's own doubling would hold the old
      // and the new copy at once (about two copies of the limit for a stream that passes it).
      // Reserved pages that are never written cost address space, not memory.
      if (Output.empty()) {
        const double predicted = Consumed > 0 ? double(Count) * double(Size) / double(Consumed) * 1.05 : 0;
        size_t wanted = std::max(Count * 2, size_t(std::min(predicted, 1e18)));
        if (wanted > hardCapacity / 8) wanted = hardCapacity;
        Output.reserve(std::min(hardCapacity, wanted));
      } else if (Output.capacity() - Output.size() < Count) {
        Output.reserve(hardCapacity);
      }
    }
    Output.append(Bytes, Count);
  };
  TFlateStatus status;
  try {
    status = InflateBlocks(Data, Size, InputUsed, limit, block, blockSize, grow, spill);
  } catch (...) {
    std::string().swap(Output);
    throw;
  }
  if (status == TFlateStatus::fsFailed) std::string().swap(Output);
  return status;
}

TFlateStatus FlateInflateTo(const void* Data, size_t Size, const TByteSink& Output, size_t* InputUsed, int64_t Limit) {
  if (InputUsed) *InputUsed = 0;
  if (Size == 0) return TFlateStatus::fsComplete;
  std::unique_ptr<char[]> own(new char[kStreamBlock]);
  char* block = own.get();
  size_t blockSize = kStreamBlock;
  return InflateBlocks(
      Data, Size, InputUsed, DecodedSizeLimit(Limit), block, blockSize, [](size_t) { return false; },
      [&Output](const char* Bytes, size_t Count, size_t, bool) {
        if (Count > 0) Output(Bytes, Count);
      });
}

int64_t FlateInflatedSize(const void* Data, size_t Size, int64_t Limit, TFlateStatus* Status) {
  // A block of its own, reused for every piece: counting touches no more memory than that.
  std::unique_ptr<char[]> own(new char[kStreamBlock]);
  char* block = own.get();
  size_t blockSize = kStreamBlock;
  int64_t count = 0;
  const TFlateStatus status =
      Size == 0 ? TFlateStatus::fsComplete
                : InflateBlocks(
                      Data, Size, nullptr, DecodedSizeLimit(Limit), block, blockSize, [](size_t) { return false; },
                      [&count](const char*, size_t Count, size_t, bool) { count += int64_t(Count); }, false);
  if (Status) *Status = status;
  return count;
}

bool FlateInflatesTo(const void* Data, size_t Size, int64_t Need) {
  if (Need <= 0) return true;
  // The whole output once, checksum included: a stream that gives exactly Need bytes this way gives
  // them to zlib too. Anything else (damage, a bad checksum zlib leaves alone, more output than
  // Need) is counted as before, where damage past the first Need bytes does not count.
  constexpr int64_t kWholeOutput = int64_t(16) << 20;
  if (Need <= kWholeOutput) {
    struct TFree {
      void operator()(libdeflate_decompressor* D) const { libdeflate_free_decompressor(D); }
    };
    const std::unique_ptr<libdeflate_decompressor, TFree> D(libdeflate_alloc_decompressor());
    if (D) {
      std::unique_ptr<char[]> Out(new char[size_t(Need)]);
      platform::PrefaultForWrite(Out.get(), size_t(Need));
      size_t Got = 0;
      if (libdeflate_zlib_decompress(D.get(), Data, Size, Out.get(), size_t(Need), &Got) == LIBDEFLATE_SUCCESS &&
          Got == size_t(Need))
        return true;
    }
  }
  TFlateStatus Status = TFlateStatus::fsComplete;
  return FlateInflatedSize(Data, Size, Need, &Status) >= Need && Status != TFlateStatus::fsFailed;
}

std::string FlateDecompress(const std::string& Data, int64_t Limit) {
  std::string out;
  FlateInflate(Data.data(), Data.size(), out, nullptr, Limit);
  return out;
}

namespace {

// Row geometry from parameters that come from a file; false when they give no usable row.
bool RowGeometry(int32_t Colors, int32_t BitsPerComponent, int32_t Columns, size_t& RowBytes, size_t& PixelBytes,
                 int64_t Limit) {
  if (Colors < 1 || BitsPerComponent < 1 || BitsPerComponent > 32 || Columns < 1) return false;
  const std::optional<uint64_t> rowBits = CheckedMul<uint64_t>(Colors, BitsPerComponent, Columns);
  if (!rowBits) return false;
  const uint64_t rowBytes = *rowBits / 8 + (*rowBits % 8 != 0 ? 1 : 0);
  if (rowBytes > DecodedSizeLimit(Limit)) return false;                         // a row longer than any stream
  const uint64_t bitsPerPixel = uint64_t(Colors) * uint64_t(BitsPerComponent);  // < 2^37
  RowBytes = static_cast<size_t>(rowBytes);
  PixelBytes = static_cast<size_t>(std::max<uint64_t>(1, (bitsPerPixel + 7) / 8));
  return true;
}

uint64_t ReadSample(const uint8_t* row, uint64_t bit, int bits) {
  uint64_t v = 0;
  for (int i = 0; i < bits; ++i, ++bit) v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
  return v;
}

void WriteSample(uint8_t* row, uint64_t bit, int bits, uint64_t v) {
  for (int i = bits - 1; i >= 0; --i, ++bit) {
    const uint8_t mask = uint8_t(0x80u >> (bit & 7));
    if ((v >> i) & 1)
      row[bit >> 3] |= mask;
    else
      row[bit >> 3] &= uint8_t(~mask);
  }
}

// TIFF predictor 2: each sample adds the decoded sample of the same component one pixel left.
void UndoTiffRow(uint8_t* row, size_t samples, int colors, int bits) {
  if (bits == 8) {
    for (size_t i = size_t(colors); i < samples; ++i) row[i] = uint8_t(row[i] + row[i - colors]);
  } else if (bits == 16) {
    for (size_t i = size_t(colors); i < samples; ++i) {
      const unsigned left = (unsigned(row[2 * (i - colors)]) << 8) | row[2 * (i - colors) + 1];
      const unsigned v = ((unsigned(row[2 * i]) << 8) + row[2 * i + 1] + left) & 0xFFFF;
      row[2 * i] = uint8_t(v >> 8);
      row[2 * i + 1] = uint8_t(v);
    }
  } else {
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    for (size_t i = size_t(colors); i < samples; ++i) {
      const uint64_t left = ReadSample(row, uint64_t(i - colors) * bits, bits);
      const uint64_t s = ReadSample(row, uint64_t(i) * bits, bits);
      WriteSample(row, uint64_t(i) * bits, bits, (s + left) & mask);
    }
  }
}

// Undoes one PNG filter on Row in place; Up is the decoded row above or null for the first row.
void UndoPngRow(uint8_t type, uint8_t* row, const uint8_t* up, size_t R, size_t P) {
  switch (type) {
    case 1:  // Sub
      for (size_t i = P; i < R; ++i) row[i] = uint8_t(row[i] + row[i - P]);
      break;
    case 2:  // Up
      if (up)
        for (size_t i = 0; i < R; ++i) row[i] = uint8_t(row[i] + up[i]);
      break;
    case 3:  // Average
      if (up) {
        for (size_t i = 0; i < std::min(P, R); ++i) row[i] = uint8_t(row[i] + (up[i] >> 1));
        for (size_t i = P; i < R; ++i) row[i] = uint8_t(row[i] + ((unsigned(row[i - P]) + up[i]) >> 1));
      } else {
        for (size_t i = P; i < R; ++i) row[i] = uint8_t(row[i] + (row[i - P] >> 1));
      }
      break;
    case 4:  // Paeth
      if (up) {
        for (size_t i = 0; i < std::min(P, R); ++i) row[i] = uint8_t(row[i] + up[i]);
        for (size_t i = P; i < R; ++i) row[i] = uint8_t(row[i] + PaethPredictor(row[i - P], up[i], up[i - P]));
      } else {
        // With no row above the predictor always picks the left byte.
        for (size_t i = P; i < R; ++i) row[i] = uint8_t(row[i] + row[i - P]);
      }
      break;
    default:  // None, and unknown types, leave the row as it is
      break;
  }
}

}  // namespace

bool UndoPredictor(std::string& Data, int32_t Predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns,
                   bool KeepPartialRow, int64_t Limit) {
  size_t R = 0;
  size_t P = 0;
  if (!RowGeometry(Colors, BitsPerComponent, Columns, R, P, Limit)) return false;
  const size_t n = Data.size();
  const bool png = Predictor >= 10;
  const size_t record = png ? R + 1 : R;
  const size_t rows = n / record + (n % record != 0 ? 1 : 0);
  try {
    if (png) {
      Data.resize(rows * record);  // short last record completed with zeros
      auto* base = reinterpret_cast<uint8_t*>(Data.data());
      // Rows are written in place: row r lands at r * R, never past record r + 1's start.
      for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = base + r * R;
        const uint8_t* rec = base + r * record;
        const uint8_t type = rec[0];
        std::memmove(row, rec + 1, R);
        UndoPngRow(type, row, r > 0 ? row - R : nullptr, R, P);
      }
      Data.resize(rows * R);
    } else if (Predictor == 2) {
      const size_t whole = KeepPartialRow ? n / R : rows;
      if (!KeepPartialRow) Data.resize(rows * R);
      auto* base = reinterpret_cast<uint8_t*>(Data.data());
      const size_t samples = size_t(Colors) * size_t(Columns);
      for (size_t r = 0; r < whole; ++r) UndoTiffRow(base + r * R, samples, Colors, BitsPerComponent);
    } else if (!KeepPartialRow) {
      Data.resize(rows * R);
    }
  } catch (...) {  // out of memory passes to the caller; the rows are not half undone
    Data.clear();
    throw;
  }
  return true;
}

bool TPredictorRows::Init(int32_t Predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns, int64_t Limit,
                          TByteSink Rows) {
  if (!RowGeometry(Colors, BitsPerComponent, Columns, row_, pixel_, Limit)) return false;
  rows_ = std::move(Rows);
  predictor_ = Predictor;
  colors_ = Colors;
  bits_ = BitsPerComponent;
  png_ = Predictor >= 10;
  record_ = png_ ? row_ + 1 : row_;
  samples_ = size_t(Colors) * size_t(Columns);
  cur_.assign(record_, 0);
  if (png_) prev_.assign(row_, 0);
  filled_ = 0;
  havePrevious_ = false;
  return true;
}

void TPredictorRows::Emit() {
  uint8_t* rec = cur_.data();
  if (png_) {
    uint8_t* row = rec + 1;
    UndoPngRow(rec[0], row, havePrevious_ ? prev_.data() : nullptr, row_, pixel_);
    std::memcpy(prev_.data(), row, row_);
    havePrevious_ = true;
    rows_(reinterpret_cast<const char*>(row), row_);
  } else {
    if (predictor_ == 2) UndoTiffRow(rec, samples_, colors_, bits_);
    rows_(reinterpret_cast<const char*>(rec), row_);
  }
  filled_ = 0;
}

void TPredictorRows::Write(const char* Bytes, size_t Count) {
  if (!rows_) return;
  // Whole rows of plain data go on where they lie, without a copy.
  if (!png_ && predictor_ != 2 && filled_ == 0 && Count >= row_) {
    const size_t whole = Count / row_ * row_;
    rows_(Bytes, whole);
    Bytes += whole;
    Count -= whole;
  }
  while (Count > 0) {
    const size_t take = std::min(Count, record_ - filled_);
    std::memcpy(cur_.data() + filled_, Bytes, take);
    filled_ += take;
    Bytes += take;
    Count -= take;
    if (filled_ == record_) Emit();
  }
}

void TPredictorRows::Finish(bool KeepPartialRow) {
  if (!rows_ || filled_ == 0) return;
  if (KeepPartialRow && !png_) {
    rows_(reinterpret_cast<const char*>(cur_.data()), filled_);
    filled_ = 0;
    return;
  }
  std::memset(cur_.data() + filled_, 0, record_ - filled_);
  Emit();
}

std::string FlateDecodePredictor(const std::string& Data, const TPDFFlateParms& Parms, int64_t Limit) {
  std::string out = FlateDecompress(Data, Limit);
  if (!UndoPredictor(out, Parms.Predictor, Parms.Colors, Parms.BitsPerComponent, Parms.Columns, false, Limit))
    out.clear();
  return out;
}

}  // namespace pdfbase
