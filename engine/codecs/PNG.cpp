#include "engine/codecs/PNG.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/memory/Prefault.h"

namespace engine {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TStream;

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t ChunkBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutBE32(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 24));
  s.push_back(static_cast<char>(v >> 16));
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

// Reads up to Count bytes, as many as the stream holds.
size_t ReadSome(TStream& S, void* Buffer, size_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    int32_t chunk = static_cast<int32_t>(std::min<size_t>(Count - done, 1 << 30));
    int32_t got = S.Read(p + done, chunk);
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

// Reads up to Count bytes into a string, never reserving more than the stream can give.
std::string ReadBytes(TStream& S, uint32_t Count, int64_t Remaining) {
  std::string out(static_cast<size_t>(std::min<int64_t>(Count, std::max<int64_t>(Remaining, 0))), '\0');
  out.resize(ReadSome(S, out.data(), out.size()));
  return out;
}

struct TSampleLayout {
  int32_t Samples = 0;  // per pixel
  int32_t Color = 0;
  int32_t Alpha = 0;
};

TSampleLayout Layout(uint8_t ColorType) {
  switch (ColorType) {
    case 0:
      return {1, 1, 0};
    case 2:
      return {3, 3, 0};
    case 3:
      return {1, 1, 0};
    case 4:
      return {2, 1, 1};
    case 6:
      return {4, 3, 1};
    default:
      return {};
  }
}

// Inflates at most Limit bytes; a damaged or short stream gives what came before the damage. The
// bound is the size the header promises, so a file cannot make the reader inflate more than that.
std::string InflateBounded(const std::string& In, size_t Limit) {
  std::string out;
  if (In.empty() || Limit == 0) return out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  out.resize(std::min<size_t>(Limit, std::max<size_t>(In.size() * 4, 1 << 16)));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
  size_t inLeft = In.size();
  size_t have = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (have == out.size()) {
      if (out.size() >= Limit) break;
      out.resize(std::min(Limit, out.size() * 2));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - have, 1u << 30));
    if (z.avail_in == 0) {
      z.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
      inLeft -= z.avail_in;
    }
    uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    have += before - z.avail_out;
    if (rc == Z_MEM_ERROR) {
      inflateEnd(&z);
      throw std::bad_alloc();
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && inLeft == 0) break;
    if (rc == Z_BUF_ERROR && z.avail_out != 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  inflateEnd(&z);
  out.resize(have);
  return out;
}

// Inflates the joined image data a filtered row at a time, so the whole inflated image is never
// held. Once the data ends (or is damaged) before a request is filled, every later request fails
// too: a truncated image ends in white rows and nothing more is taken from the data.
class TRowInflater {
 public:
  explicit TRowInflater(const std::string& In) : left_(In.size()) {
    if (inflateInit(&z_) != Z_OK) throw std::bad_alloc();
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
    ended_ = In.empty();
  }
  ~TRowInflater() { inflateEnd(&z_); }
  TRowInflater(const TRowInflater&) = delete;
  TRowInflater& operator=(const TRowInflater&) = delete;

  bool Fill(uint8_t* Out, size_t Count) {
    while (Count > 0 && !ended_) {
      z_.next_out = Out;
      z_.avail_out = static_cast<uInt>(std::min<size_t>(Count, 1u << 30));
      if (z_.avail_in == 0) {
        z_.avail_in = static_cast<uInt>(std::min<size_t>(left_, 1u << 30));
        left_ -= z_.avail_in;
      }
      const uInt before = z_.avail_out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const size_t made = before - z_.avail_out;
      Out += made;
      Count -= made;
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc == Z_STREAM_END || (rc != Z_OK && !(rc == Z_BUF_ERROR && made > 0))) ended_ = true;
    }
    if (Count > 0) ended_ = true;
    return Count == 0;
  }

 private:
  z_stream z_{};
  size_t left_;
  bool ended_ = false;
};

// The PNG filters undone in place on one row, with the byte distance as a constant so the loops
// carry no variable stride; Prev is the previous unfiltered row of the same pass (zeros at its start).
template <size_t U>
void Unfilter(uint8_t Filter, uint8_t* C, const uint8_t* Prev, size_t N) {
  const size_t first = std::min(U, N);
  switch (Filter) {
    case 1:
      for (size_t i = U; i < N; ++i) C[i] = static_cast<uint8_t>(C[i] + C[i - U]);
      break;
    case 2:
      for (size_t i = 0; i < N; ++i) C[i] = static_cast<uint8_t>(C[i] + Prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < first; ++i) C[i] = static_cast<uint8_t>(C[i] + Prev[i] / 2);
      for (size_t i = first; i < N; ++i) C[i] = static_cast<uint8_t>(C[i] + (C[i - U] + Prev[i]) / 2);
      break;
    case 4:
      for (size_t i = 0; i < first; ++i) C[i] = static_cast<uint8_t>(C[i] + Prev[i]);
      for (size_t i = first; i < N; ++i) {
        // Paeth with the distances written without the sum a + b - c, which the compiler turns
        // into selects rather than branches.
        const int a = C[i - U], b = Prev[i], c = Prev[i - U];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        C[i] = static_cast<uint8_t>(C[i] + pred);
      }
      break;
    default:
      break;
  }
}

void UnfilterRow(size_t Unit, uint8_t Filter, uint8_t* C, const uint8_t* Prev, size_t N) {
  switch (Unit) {
    case 1:
      return Unfilter<1>(Filter, C, Prev, N);
    case 2:
      return Unfilter<2>(Filter, C, Prev, N);
    case 3:
      return Unfilter<3>(Filter, C, Prev, N);
    case 4:
      return Unfilter<4>(Filter, C, Prev, N);
    case 6:
      return Unfilter<6>(Filter, C, Prev, N);
    default:
      return Unfilter<8>(Filter, C, Prev, N);
  }
}

// Adam7 pass geometry.
struct TPass {
  uint32_t Row0, Col0, RowStep, ColStep;
};
const TPass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                         {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

uint32_t PassExtent(uint32_t Size, uint32_t Start, uint32_t Step) {
  return Size > Start ? (Size - Start - 1) / Step + 1 : 0;
}

// Copies Count samples of Bytes bytes each; with Reduce, 16-bit samples keep their high byte.
void CopySamples(uint8_t* D, const uint8_t* S, size_t Bytes, bool Reduce) {
  if (!Reduce) {
    std::memcpy(D, S, Bytes);
    return;
  }
  for (size_t j = 0; j * 2 < Bytes; ++j) D[j] = S[j * 2];
}

// How a picture's filtered rows are laid out and what its planes take of them. Every product is in
// 64 bits, under the image limit the header was checked against.
struct TPNGRowGeometry {
  TSampleLayout Lay;
  uint64_t Depth = 0;
  uint64_t ColorRow = 0, AlphaRow = 0;  // plane bytes a row at the file's depth
  bool ReduceColor = false, ReduceAlpha = false;
  size_t ColorRowOut = 0, AlphaRowOut = 0;  // plane bytes a row as held
  uint64_t Bpp = 0;                         // bits per pixel of a filtered row
  size_t Unit = 0;                          // the filters' byte distance
  size_t ColorBytes = 0, AlphaBytes = 0;    // of a pixel at the file's depth
  size_t ColorOut = 0, AlphaOut = 0;        // of a pixel as held

  explicit TPNGRowGeometry(const TPNGReader& R) : Lay(Layout(R.ColorType)), Depth(R.BitDepth) {
    const uint64_t w = R.Width;
    ColorRow = (w * uint64_t(Lay.Color) * Depth + 7) / 8;
    AlphaRow = w * uint64_t(Lay.Alpha) * Depth / 8;
    // 16-bit samples are reduced as they are placed, so a full-depth plane is never made.
    ReduceColor = R.ReduceColor16 && Depth == 16;
    ReduceAlpha = R.ReduceAlpha16 && Depth == 16;
    ColorRowOut = static_cast<size_t>(ReduceColor ? ColorRow / 2 : ColorRow);
    AlphaRowOut = static_cast<size_t>(ReduceAlpha ? AlphaRow / 2 : AlphaRow);
    Bpp = uint64_t(Lay.Samples) * Depth;
    Unit = static_cast<size_t>(R.ColorType == 3 ? 1 : std::max<uint64_t>(1, Bpp / 8));
    ColorBytes = static_cast<size_t>(uint64_t(Lay.Color) * Depth / 8);
    AlphaBytes = static_cast<size_t>(uint64_t(Lay.Alpha) * Depth / 8);
    ColorOut = ReduceColor ? ColorBytes / 2 : ColorBytes;
    AlphaOut = ReduceAlpha ? AlphaBytes / 2 : AlphaBytes;
  }
  int32_t ColorBits() const { return ReduceColor ? 8 : static_cast<int32_t>(Depth); }
  int32_t AlphaBits() const { return ReduceAlpha ? 8 : static_cast<int32_t>(Depth); }
};

}  // namespace

struct TPNGRows::TState {
  TPNGRowGeometry G;
  uint32_t Width = 0;
  size_t RowLen = 0;  // bytes of a filtered row after its filter byte
  TRowInflater Rows;
  std::vector<uint8_t> Row, Prev;
  explicit TState(const TPNGReader& R)
      : G(R),
        Width(R.Width),
        RowLen(static_cast<size_t>((uint64_t(R.Width) * G.Bpp + 7) / 8)),
        Rows(R.ImageData.Bytes()),
        Row(RowLen, 0),
        Prev(RowLen, 0) {}
};

TPNGRows::TPNGRows(const TPNGReader& Reader) {
  // What a load would not decode gives no rows.
  if (Reader.InterlaceMethod != 0 || Reader.FilterMethod != 0 || Reader.CompressionMethod != 0 ||
      Reader.ImageData.empty() || !Reader.HeaderValid())
    return;
  s_ = std::make_unique<TState>(Reader);
}

TPNGRows::~TPNGRows() = default;

size_t TPNGRows::ColorRowBytes() const { return s_ ? s_->G.ColorRowOut : 0; }
size_t TPNGRows::AlphaRowBytes() const { return s_ ? s_->G.AlphaRowOut : 0; }
int32_t TPNGRows::ColorBits() const { return s_ ? s_->G.ColorBits() : 0; }
int32_t TPNGRows::AlphaBits() const { return s_ ? s_->G.AlphaBits() : 0; }

void TPNGRows::Next(uint8_t* Color, uint8_t* Alpha) {
  if (!s_) return;
  TState& S = *s_;
  const TPNGRowGeometry& G = S.G;
  uint8_t* c = S.Row.data();
  uint8_t filter = 0;
  if (S.Rows.Fill(&filter, 1) && S.Rows.Fill(c, S.RowLen)) {
    UnfilterRow(G.Unit, filter, c, S.Prev.data(), S.RowLen);
  } else {
    std::memset(c, 0xFF, S.RowLen);
  }
  if (G.Lay.Alpha && !G.ReduceColor && !G.ReduceAlpha) {
    platform::SplitAlphaSamples(c, S.Width, G.ColorBytes, Color, Alpha);
  } else if (G.Lay.Alpha) {
    const uint8_t* s = c;
    for (uint32_t k = 0; k < S.Width; ++k, s += G.ColorBytes + G.AlphaBytes) {
      CopySamples(Color + size_t(k) * G.ColorOut, s, G.ColorBytes, G.ReduceColor);
      if (Alpha) CopySamples(Alpha + size_t(k) * G.AlphaOut, s + G.ColorBytes, G.AlphaBytes, G.ReduceAlpha);
    }
  } else if (!G.ReduceColor) {
    std::memcpy(Color, c, G.ColorRowOut);
    // The bits past the last sample of a row are clear in the plane, whatever the file holds.
    if (const unsigned used = unsigned(uint64_t(S.Width) * G.Depth % 8))
      Color[G.ColorRowOut - 1] = uint8_t(Color[G.ColorRowOut - 1] & (0xFF00u >> used));
  } else {
    for (uint32_t k = 0; k < S.Width; ++k)
      CopySamples(Color + size_t(k) * G.ColorOut, c + size_t(k) * G.ColorBytes, G.ColorBytes, true);
  }
  S.Prev.swap(S.Row);
}

TPNGBitmapRows::TPNGBitmapRows(std::unique_ptr<TPNGReader> Reader) : r_(std::move(Reader)), rows_(*r_) {
  const TPNGReader& R = *r_;
  layout_.Width = int32_t(R.Width);
  layout_.Height = int32_t(R.Height);
  layout_.Format = platform::TPixelFormat::pf24bit;
  row_.resize(size_t(platform::TBitmap::StrideFor(layout_.Width, 1, layout_.Format)));
  if (rows_.Valid()) samples_.resize(rows_.ColorRowBytes());
  colors_ = R.ColorType == 2 || R.ColorType == 6 ? 3 : 1;
  bits_ = rows_.Valid() ? rows_.ColorBits() : R.ColorBits;
  if (colors_ == 3) return;
  // One sample a pixel: a palette index or a grey level, looked up as blue, green, red.
  const unsigned top = (1u << bits_) - 1;
  lut_.resize(size_t(3) << bits_);
  for (unsigned v = 0; v <= top; ++v)
    for (unsigned c = 0; c < 3; ++c) {
      const size_t p = size_t(v) * 3 + c;
      lut_[size_t(v) * 3 + 2 - c] = R.ColorType == 3 ? (p < R.Palette.size() ? uint8_t(R.Palette[p]) : 0)
                                    : bits_ >= 8     ? uint8_t(v)
                                                     : uint8_t(v * 255 / top);
    }
}

TPNGBitmapRows::~TPNGBitmapRows() = default;

const uint8_t* TPNGBitmapRows::Row(int32_t Y) {
  const size_t w = r_->Width, bytes = (w * size_t(colors_) * size_t(bits_) + 7) / 8;
  const uint8_t* s = nullptr;
  if (rows_.Valid()) {
    rows_.Next(samples_.data(), nullptr);
    s = samples_.data();
  } else {
    // A plane cut short reads as zeros.
    const std::string& plane = r_->ColorPlane();
    const size_t at = size_t(Y) * bytes;
    samples_.assign(bytes, 0);
    if (at < plane.size()) std::memcpy(samples_.data(), plane.data() + at, std::min(bytes, plane.size() - at));
    s = samples_.data();
  }
  uint8_t* d = row_.data();
  if (colors_ == 3) {
    for (size_t x = 0; x < w; ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
    return row_.data();
  }
  const unsigned mask = (1u << bits_) - 1;
  for (size_t x = 0; x < w; ++x, d += 3) {
    const size_t bit = x * size_t(bits_);
    const unsigned v = bits_ == 8 ? s[x] : (s[bit / 8] >> (8 - bits_ - int(bit % 8))) & mask;
    std::memcpy(d, &lut_[size_t(v) * 3], 3);
  }
  return row_.data();
}

const std::string TDeferredBytes::empty_;

TDeferredBytes& TDeferredBytes::operator=(std::string Bytes) {
  bytes_ = std::move(Bytes);
  std::string().swap(source_);
  convert_ = nullptr;
  deferred_ = false;
  return *this;
}

TDeferredBytes& TDeferredBytes::operator+=(const std::string& More) {
  Bytes();
  bytes_ += More;
  return *this;
}

void TDeferredBytes::Defer(std::string Source, TConversion Convert, bool NeverEmpty) {
  std::string().swap(bytes_);
  source_ = std::move(Source);
  convert_ = std::move(Convert);
  deferred_ = true;
  neverEmpty_ = NeverEmpty;
}

void TDeferredBytes::KeepSource() {
  if (!deferred_) return;
  bytes_ = std::move(source_);
  std::string().swap(source_);
  convert_ = nullptr;
  deferred_ = false;
}

std::string TDeferredBytes::Release() {
  Bytes();
  std::string out = std::move(bytes_);
  std::string().swap(bytes_);
  return out;
}

const std::string& TDeferredBytes::Bytes() const {
  if (deferred_) {
    // Converted before anything changes, so a conversion that throws leaves the field as it was.
    std::string out = convert_(source_);
    bytes_ = std::move(out);
    std::string().swap(source_);
    convert_ = nullptr;
    deferred_ = false;
  }
  return bytes_;
}

bool TDeferredBytes::empty() const {
  if (deferred_ && (neverEmpty_ || source_.empty())) return source_.empty();
  return Bytes().empty();
}

void TDeferredBytes::clear() { *this = std::string(); }

TPNGReader::TPNGReader() = default;

bool TPNGReader::HeaderValid() const {
  if (Width == 0 || Height == 0 || Width > 0x7FFFFFFFu || Height > 0x7FFFFFFFu) return false;
  switch (ColorType) {
    case 0:
      if (BitDepth != 1 && BitDepth != 2 && BitDepth != 4 && BitDepth != 8 && BitDepth != 16) return false;
      break;
    case 3:
      if (BitDepth != 1 && BitDepth != 2 && BitDepth != 4 && BitDepth != 8) return false;
      break;
    case 2:
    case 4:
    case 6:
      if (BitDepth != 8 && BitDepth != 16) return false;
      break;
    default:
      return false;
  }
  if (InterlaceMethod > 1) return false;
  return int64_t(Width) * int64_t(Height) <= EngineLimits().MaxImagePixels;
}

void TPNGReader::LoadFromStream(TStream& Stream) {
  int64_t end = Stream.Size();
  // The joined IDAT data is built here and stored once the chunks are read; a second load appends.
  std::string idat = ImageData.Release();
  uint8_t sig[8];
  if (ReadSome(Stream, sig, 8) == 8 && std::memcmp(sig, kSignature, 8) == 0) {
    for (uint32_t index = 1;; ++index) {
      int64_t chunkPos = Stream.Position();
      uint8_t head[8];
      size_t got = ReadSome(Stream, head, 8);
      if (got < 4) break;
      uint32_t length = ChunkBE32(head);
      std::string type(reinterpret_cast<char*>(head + 4), got - 4);
      if (index == 1 && type != "IHDR") break;
      if (type == "IEND") break;
      int64_t remaining = end - Stream.Position();
      bool shortRead = false;
      if (type == "IHDR") {
        std::string d = ReadBytes(Stream, length, remaining);
        shortRead = d.size() < length;
        if (d.size() >= 13) {
          auto* p = reinterpret_cast<const uint8_t*>(d.data());
          Width = ChunkBE32(p);
          Height = ChunkBE32(p + 4);
          BitDepth = p[8];
          ColorType = p[9];
          CompressionMethod = p[10];
          FilterMethod = p[11];
          InterlaceMethod = p[12];
        }
      } else if (type == "PLTE") {
        PalettePosition = static_cast<uint32_t>(Stream.Position());
        Palette = ReadBytes(Stream, length, remaining);
        shortRead = Palette.size() < length;
        PaletteCount = length / 3;
      } else if (type == "tRNS") {
        TransparencyPosition = static_cast<uint32_t>(chunkPos);
        Transparency = ReadBytes(Stream, length, remaining);
        shortRead = Transparency.size() < length;
      } else if (type == "IDAT") {
        if (ImageDataPosition == 0) {
          ImageDataPosition = static_cast<uint32_t>(chunkPos);
          // The image data is most of the file: one allocation instead of one per chunk.
          if (!ScanOnly) idat.reserve(idat.size() + static_cast<size_t>(std::max<int64_t>(remaining, 0)));
        }
        if (ScanOnly) {
          shortRead = remaining < int64_t(length);
          Stream.Seek(std::min<int64_t>(length, std::max<int64_t>(remaining, 0)), platform::TSeekOrigin::soCurrent);
        } else {
          // Read straight onto the end of the joined data, never past what the stream holds.
          const size_t at = idat.size();
          idat.resize(at + static_cast<size_t>(std::min<int64_t>(length, std::max<int64_t>(remaining, 0))));
          idat.resize(at + ReadSome(Stream, idat.data() + at, idat.size() - at));
          shortRead = idat.size() - at < length;
        }
      } else if (type == "pHYs") {
        std::string d = ReadBytes(Stream, length, remaining);
        shortRead = d.size() < length;
        // A chunk shorter than its nine bytes says nothing usable: the resolution stays.
        if (d.size() >= 9) {
          auto* p = reinterpret_cast<const uint8_t*>(d.data());
          uint32_t x = ChunkBE32(p), y = ChunkBE32(p + 4);
          if (x == 0 || y == 0) {
            DPIX = DPIY = 96;
          } else if (p[8] == 1) {
            DPIX = static_cast<uint32_t>(uint64_t(x) * 254 / 10000);
            DPIY = static_cast<uint32_t>(uint64_t(y) * 254 / 10000);
          } else {
            DPIY = static_cast<uint32_t>(uint64_t(y) * 96 / x);
            DPIX = 96;
          }
        }
      } else if (type == "iCCP") {
        std::string d = ReadBytes(Stream, length, remaining);
        shortRead = d.size() < length;
        size_t zero = d.find('\0');
        size_t nameLen = zero == std::string::npos ? d.size() : zero;
        if (nameLen < 80) {
          d.erase(0, std::min(d.size(), nameLen));
          if (d.size() >= 2 && d[0] == '\0' && d[1] == '\0')
            d.erase(0, 2);
          else
            d.clear();
        }
        ICCProfile = d;
      } else {
        if (remaining < int64_t(length)) break;
        Stream.Seek(length, platform::TSeekOrigin::soCurrent);
      }
      if (shortRead) break;
      uint8_t crc[4];
      if (ReadSome(Stream, crc, 4) < 4) break;
    }
  }
  ImageData = std::move(idat);
  if (FilterMethod != 0 || CompressionMethod != 0 || Width == 0 || Height == 0) return;
  if (!ScanOnly && ImageData.empty()) return;
  if (ScanOnly || !HeaderValid() || !DecodeOnLoad) return;
  Decode();
}

bool TPNGReader::KeepsImageData() const {
  return !ForceDecode && ColorType != 4 && ColorType != 6 && InterlaceMethod != 1 && !(ReduceColor16 && BitDepth == 16);
}

int64_t TPNGReader::DecodeBytes() const {
  if (KeepsImageData() || !HeaderValid()) return 0;
  const TPNGRowGeometry g(*this);
  return int64_t(g.ColorRowOut + g.AlphaRowOut) * int64_t(Height) +
         int64_t(ImageData.Deferred() ? ImageData.Source().size() : ImageData.size());
}

void TPNGReader::Decode() {
  if (KeepsImageData()) {
    PassThrough = true;
    ColorBits = static_cast<int32_t>(BitDepth);
    ColorData = ImageData.Bytes();
    return;
  }
  PassThrough = false;
  colorInflated_ = alphaInflated_ = false;
  const TPNGRowGeometry g(*this);
  const uint64_t h = Height;
  // What the filtered rows of all passes take, the inflate bound.
  uint64_t expected = 0;
  for (int p = 0; p < (InterlaceMethod == 1 ? 7 : 1); ++p) {
    const TPass pass = InterlaceMethod == 1 ? kAdam7[p] : TPass{0, 0, 1, 1};
    uint64_t pw = PassExtent(Width, pass.Col0, pass.ColStep), ph = PassExtent(Height, pass.Row0, pass.RowStep);
    if (pw && ph) expected += ph * (1 + (pw * g.Bpp + 7) / 8);
  }
  if (g.ColorRow * h > uint64_t(EngineLimits().MaxDecodedStreamSize) ||
      g.AlphaRow * h > uint64_t(EngineLimits().MaxDecodedStreamSize) ||
      expected > uint64_t(EngineLimits().MaxDecodedStreamSize))
    return;
  // The planes are made whole beside the file's image data: past the image budget, refused before
  // they are made.
  platform::CheckImageBudget(Width, Height, DecodeBytes());

  ColorBits = g.ColorBits();
  AlphaBits = g.AlphaBits();
  // Planes written from end to end: their pages are made present at once.
  const auto Plane = [](size_t Size) {
    std::string Bytes;
    Bytes.reserve(Size);
    platform::PrefaultForWrite(Bytes.data(), Size);
    Bytes.assign(Size, '\0');
    return Bytes;
  };
  std::string color = Plane(g.ColorRowOut * size_t(h));
  std::string alpha = Plane(g.AlphaRowOut * size_t(h));
  auto* plane = reinterpret_cast<uint8_t*>(color.data());
  auto* alphaPlane = reinterpret_cast<uint8_t*>(alpha.data());

  if (InterlaceMethod != 1) {
    TPNGRows rows(*this);
    for (size_t y = 0; y < h; ++y)
      rows.Next(plane + y * g.ColorRowOut, g.Lay.Alpha ? alphaPlane + y * g.AlphaRowOut : nullptr);
  } else {
    TRowInflater rows(ImageData.Bytes());
    std::vector<uint8_t> row, prev;
    for (int p = 0; p < 7; ++p) {
      const TPass pass = kAdam7[p];
      const uint32_t pw = PassExtent(Width, pass.Col0, pass.ColStep), ph = PassExtent(Height, pass.Row0, pass.RowStep);
      if (!pw || !ph) continue;
      const size_t rowLen = static_cast<size_t>((uint64_t(pw) * g.Bpp + 7) / 8);
      row.assign(rowLen, 0);
      prev.assign(rowLen, 0);
      for (uint32_t r = 0; r < ph; ++r) {
        uint8_t filter = 0;
        uint8_t* c = row.data();
        if (rows.Fill(&filter, 1) && rows.Fill(c, rowLen)) {
          UnfilterRow(g.Unit, filter, c, prev.data(), rowLen);
        } else {
          std::memset(c, 0xFF, rowLen);
        }
        const uint64_t y = pass.Row0 + uint64_t(r) * pass.RowStep;
        uint8_t* crow = plane + y * g.ColorRowOut;
        if (g.Lay.Alpha == 0 && g.Depth < 8) {
          const uint32_t mask = (1u << g.Depth) - 1;
          for (uint32_t k = 0; k < pw; ++k) {
            uint64_t sbit = uint64_t(k) * g.Depth;
            uint32_t v = (c[sbit / 8] >> (8 - g.Depth - sbit % 8)) & mask;
            uint64_t dbit = (pass.Col0 + uint64_t(k) * pass.ColStep) * g.Depth;
            crow[dbit / 8] = static_cast<uint8_t>(crow[dbit / 8] | v << (8 - g.Depth - dbit % 8));
          }
        } else if (g.Lay.Alpha) {
          uint8_t* arow = alphaPlane + y * g.AlphaRowOut;
          const uint8_t* s = c;
          for (uint32_t k = 0; k < pw; ++k) {
            const uint64_t x = pass.Col0 + uint64_t(k) * pass.ColStep;
            CopySamples(crow + x * g.ColorOut, s, g.ColorBytes, g.ReduceColor);
            CopySamples(arow + x * g.AlphaOut, s + g.ColorBytes, g.AlphaBytes, g.ReduceAlpha);
            s += g.ColorBytes + g.AlphaBytes;
          }
        } else {
          for (uint32_t k = 0; k < pw; ++k) {
            const uint64_t x = pass.Col0 + uint64_t(k) * pass.ColStep;
            CopySamples(crow + x * g.ColorOut, c + size_t(k) * g.ColorBytes, g.ColorBytes, g.ReduceColor);
          }
        }
        prev.swap(row);
      }
    }
  }
  // Compressed only when asked for: a load that needs the pixels never pays for it.
  ColorData.Defer(
      std::move(color), [](const std::string& S) { return pdfbase::FlateCompress(S); }, true);
  AlphaData.Defer(
      std::move(alpha), [](const std::string& S) { return pdfbase::FlateCompress(S); }, true);
  ImageData.Defer(
      ImageData.Release(),
      [expected](const std::string& S) { return InflateBounded(S, static_cast<size_t>(expected)); }, false);
}

std::string TPNGReader::GetPaletteLookup() const {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "/DeviceRGB " + std::to_string(int64_t(PaletteCount) - 1) + "<";
  for (unsigned char c : Palette) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  }
  s.push_back('>');
  return s;
}

const std::string& TPNGReader::Plane(TDeferredBytes& Field, bool Inflated) const {
  static const std::string none;
  if (PassThrough) return none;
  if (Field.Deferred()) return Field.Source();
  if (Inflated) return Field.Bytes();
  if (Field.empty()) return none;
  // Compressed already: held as the plane again; compressing it anew gives the same bytes.
  Field.Defer(
      pdfbase::FlateDecompress(Field.Bytes(), EngineLimits().MaxDecodedStreamSize),
      [](const std::string& S) { return pdfbase::FlateCompress(S); }, true);
  return Field.Source();
}

std::unique_ptr<TBitmap> TPNGReader::CreateAlphaBitmap() {
  if (PassThrough) {
    // The pass-through form holds filtered rows; the planes below need them decoded.
    const bool force = ForceDecode;
    ForceDecode = true;
    ColorData.clear();
    try {
      Decode();
    } catch (...) {
      ForceDecode = force;
      throw;
    }
    ForceDecode = force;
    if (ColorData.empty()) return nullptr;
  }
  if (Width == 0 || Height == 0 || int64_t(Width) * int64_t(Height) > EngineLimits().MaxImagePixels) return nullptr;
  // The fields are left holding the planes; a plane still held uncompressed is simply kept.
  auto inflateIfZlib = [](TDeferredBytes& s) {
    if (s.Deferred())
      s.KeepSource();
    else if (!s.empty() && s.Bytes()[0] == 'x')
      s = pdfbase::FlateDecompress(s.Bytes(), EngineLimits().MaxDecodedStreamSize);
  };
  const size_t w = Width, h = Height;
  if (!AlphaData.empty() && ColorBits == 8 && AlphaBits == 8) {
    inflateIfZlib(AlphaData);
    inflateIfZlib(ColorData);
    colorInflated_ = alphaInflated_ = true;
    const std::string& color = ColorData.Bytes();
    const std::string& alpha = AlphaData.Bytes();
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(TPixelFormat::pf32bit);
    bmp->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    for (size_t y = 0; y < h; ++y) {
      if (color.size() < (y + 1) * w * 3) break;
      uint8_t* d = bmp->ScanLine(static_cast<int32_t>(y));
      const auto* c = reinterpret_cast<const uint8_t*>(color.data()) + y * w * 3;
      const auto* a = reinterpret_cast<const uint8_t*>(alpha.data()) + y * w;
      const size_t whole = alpha.size() >= (y + 1) * w ? w : (alpha.size() > y * w ? alpha.size() - y * w : 0);
      for (size_t x = 0; x < w; ++x) {
        d[x * 4] = c[x * 3];
        d[x * 4 + 1] = c[x * 3 + 1];
        d[x * 4 + 2] = c[x * 3 + 2];
        d[x * 4 + 3] = x < whole ? a[x] : 0;
      }
    }
    return bmp;
  }
  if (ColorBits == 8) {
    inflateIfZlib(ColorData);
    colorInflated_ = true;
    const std::string& color = ColorData.Bytes();
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(TPixelFormat::pf24bit);
    bmp->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    for (size_t y = 0; y < h; ++y) {
      if (color.size() < (y + 1) * w * 3) break;
      std::memcpy(bmp->ScanLine(static_cast<int32_t>(y)), color.data() + y * w * 3, w * 3);
    }
    return bmp;
  }
  return nullptr;
}

// ---------------------------------------------------------------- writer

namespace {

// The row writer's image data go out in IDAT chunks of about this many bytes as deflate makes them,
// so that the compressed picture is never held whole either; one that compresses to less has one chunk.
constexpr size_t kIDATPiece = size_t(1) << 20;

// The chunks before the image data of a PNG of 8-bit RGB (or, with Alpha, RGBA) samples.
void WritePNGHead(TStream& Stream, uint32_t W, uint32_t H, bool Alpha, int32_t DPI, const std::string& Extra) {
  std::string head(reinterpret_cast<const char*>(kSignature), 8);
  std::string ihdr;
  PutBE32(ihdr, W);
  PutBE32(ihdr, H);
  ihdr += std::string{8, static_cast<char>(Alpha ? 6 : 2), 0, 0, 0};
  head += PNGChunk("IHDR", ihdr);
  std::string phys;
  const uint32_t v = static_cast<uint32_t>(int64_t(DPI == 0 ? 96 : DPI) * 10000 / 254 + 1);
  PutBE32(phys, v);
  PutBE32(phys, v);
  phys.push_back(1);
  head += PNGChunk("pHYs", phys);
  head += Extra;
  Stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
}

}  // namespace

// The rows of a picture of any bitmap format as PNG image data, a block of rows at a time: each row
// converted to 8-bit RGB (or RGBA) samples as it comes and deflated; the data written in IDAT chunks
// of about Piece bytes (SIZE_MAX: all in one, written at the end).
class TPNGRowEncoder {
 public:
  TPNGRowEncoder(TStream& Stream, const platform::TRowLayout& Layout, bool Alpha, int32_t Level, size_t Piece)
      : stream_(Stream),
        piece_(Piece),
        colours_(Layout, true),
        width_(size_t(std::max(Layout.Width, 0))),
        px_(Alpha ? 4 : 3),
        rowBytes_(width_ * px_ + 1),
        rowsPerBlock_(std::max<size_t>(1, (size_t(1) << 16) / rowBytes_)),
        block_(rowBytes_ * rowsPerBlock_),
        z_(Level, [this](const char* Bytes, size_t Count) {
          pending_.append(Bytes, Count);
          if (pending_.size() >= piece_) WriteChunk();
        }) {
    if (Alpha) colour_.resize(width_ * 3);
  }
  TPNGRowEncoder(const TPNGRowEncoder&) = delete;
  TPNGRowEncoder& operator=(const TPNGRowEncoder&) = delete;

  // The next row, in the layout's format; Alpha (Width samples) for an encoder with alpha, null
  // reading as 0 there.
  void Add(const uint8_t* Row, const uint8_t* Alpha) {
    uint8_t* d = block_.data() + rows_ * rowBytes_;
    *d++ = 0;  // filter type None
    if (px_ == 3) {
      colours_.Convert(Row, d);
    } else {
      colours_.Convert(Row, colour_.data());
      const uint8_t* c = colour_.data();
      for (size_t x = 0; x < width_; ++x, d += 4, c += 3) {
        std::memcpy(d, c, 3);
        d[3] = Alpha ? Alpha[x] : 0;
      }
    }
    if (++rows_ == rowsPerBlock_) Deflate(false);
  }
  // After the last row: the rest of the data.
  void Finish() { Deflate(true); }

 private:
  void Deflate(bool Last) {
    const std::string_view rows(reinterpret_cast<const char*>(block_.data()), rows_ * rowBytes_);
    rows_ = 0;
    if (!Last) return z_.Write(rows);
    z_.Finish(rows);
    // Data the compressor failed on are left out, as a picture without rows is: one empty chunk.
    if (!z_.Good()) pending_.clear();
    if (!pending_.empty() || !written_) WriteChunk();
  }
  void WriteChunk() {
    std::string head;
    PutBE32(head, static_cast<uint32_t>(pending_.size()));
    head.append("IDAT", 4);
    uLong crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data() + 4), 4);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(pending_.data()), pending_.size());
    std::string tail;
    PutBE32(tail, static_cast<uint32_t>(crc));
    stream_.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    stream_.WriteBuffer(pending_.data(), static_cast<int64_t>(pending_.size()));
    stream_.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
    pending_.clear();
    written_ = true;
  }

  TStream& stream_;
  const size_t piece_;
  const platform::TColourRows colours_;
  const size_t width_, px_, rowBytes_, rowsPerBlock_;
  std::vector<uint8_t> block_, colour_;
  size_t rows_ = 0;
  std::string pending_;
  bool written_ = false;
  // Last: its output goes into the members above as it is made.
  pdfbase::TFlateWriter z_;
};

TPNGWriter::TPNGWriter(TBitmap* Source) : Bitmap(Source) {}

TPNGWriter::~TPNGWriter() = default;

void TPNGWriter::SetAlphaMask(TBitmap* Mask, bool Invert) {
  if (!Mask || Mask->Width() <= 0 || Mask->Height() <= 0) return;
  // The mask's first sample in a bitmap's blue, green, red order: its blue, or its grey level.
  const platform::TBitmapRowSource rows(*Mask);
  const platform::TColourRows colours(rows.Layout(), false);
  std::vector<uint8_t> line(size_t(Mask->Width()) * 3);
  AlphaMask.assign(static_cast<size_t>(Mask->Height()), std::string());
  for (int32_t y = 0; y < Mask->Height(); ++y) {
    colours.Convert(Mask->ScanLine(y), line.data());
    std::string& row = AlphaMask[static_cast<size_t>(y)];
    row.resize(static_cast<size_t>(Mask->Width()));
    for (int32_t x = 0; x < Mask->Width(); ++x) {
      const uint8_t v = line[size_t(x) * 3];
      row[static_cast<size_t>(x)] = static_cast<char>(Invert ? 255 - v : v);
    }
  }
  HasAlpha = true;
}

void TPNGWriter::SetICCProfile(const std::string& Profile) { ICCProfile = pdfbase::FlateCompress(Profile); }

std::string PNGChunk(const char* Type, const std::string& Data) {
  std::string c;
  PutBE32(c, static_cast<uint32_t>(Data.size()));
  c.append(Type, 4);
  c += Data;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(c.data() + 4), c.size() - 4);
  PutBE32(c, static_cast<uint32_t>(crc));
  return c;
}

void SaveBilevelPNG(const TBitmap& Bitmap, TStream& Stream, bool Transparency) {
  TBitmap own;
  const TBitmap* b = &Bitmap;
  if (Bitmap.PixelFormat() != TPixelFormat::pf1bit) {
    own = Bitmap;
    own.SetPixelFormat(TPixelFormat::pf1bit);
    b = &own;
  }
  const uint32_t w = static_cast<uint32_t>(b->Width()), h = static_cast<uint32_t>(b->Height());
  std::string out(reinterpret_cast<const char*>(kSignature), 8);
  std::string ihdr;
  PutBE32(ihdr, w);
  PutBE32(ihdr, h);
  ihdr += std::string{1, 3, 0, 0, 0};
  out += PNGChunk("IHDR", ihdr);
  std::string plte;
  for (size_t i = 0; i < 2; ++i) {
    const platform::TRGBQuad q = i < b->Palette().size() ? b->Palette()[i] : platform::TRGBQuad{};
    plte += {static_cast<char>(q.rgbRed), static_cast<char>(q.rgbGreen), static_cast<char>(q.rgbBlue)};
  }
  out += PNGChunk("PLTE", plte);
  if (Transparency) out += PNGChunk("tRNS", std::string("\xFF\xFF", 2));
  const size_t rowBytes = (size_t(w) + 7) / 8;
  std::string rows;
  rows.reserve((rowBytes + 1) * h);
  for (uint32_t y = 0; y < h; ++y) {
    rows.push_back('\0');
    rows.append(reinterpret_cast<const char*>(b->ScanLine(static_cast<int32_t>(y))), rowBytes);
  }
  out += PNGChunk("IDAT", pdfbase::FlateCompress(rows));
  out += PNGChunk("IEND", std::string());
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TPNGWriter::SaveToStream(TStream& Stream) {
  if (DPI == 0) DPI = 96;
  const uint32_t w = Bitmap ? static_cast<uint32_t>(Bitmap->Width()) : 0;
  const uint32_t h = Bitmap ? static_cast<uint32_t>(Bitmap->Height()) : 0;
  std::string extra;
  if (HasTransparentColor)
    extra += PNGChunk("tRNS", std::string{0, static_cast<char>(TransparentColor & 0xFF), 0,
                                          static_cast<char>((TransparentColor >> 8) & 0xFF), 0,
                                          static_cast<char>((TransparentColor >> 16) & 0xFF)});
  if (!ICCProfile.empty()) extra += PNGChunk("iCCP", std::string("VPLProfile") + std::string(2, '\0') + ICCProfile);
  WritePNGHead(Stream, w, h, HasAlpha, DPI, extra);

  // Each row is converted from the bitmap's own format as it is packed: no converted copy of the
  // bitmap and no raw image are made, and the image data go out as they are compressed.
  if (w == 0 || h == 0) {
    const std::string none = PNGChunk("IDAT", std::string()) + PNGChunk("IEND", std::string());
    Stream.WriteBuffer(none.data(), static_cast<int64_t>(none.size()));
    return;
  }
  const platform::TBitmapRowSource rows(*Bitmap);
  TPNGRowEncoder encoder(Stream, rows.Layout(), HasAlpha, CompressionLevel, SIZE_MAX);
  const size_t ha = AlphaMask.size();
  std::vector<uint8_t> alpha(HasAlpha ? w : 0);
  for (uint32_t y = 0; y < h; ++y) {
    const std::string* arow = nullptr;
    if (HasAlpha && ha) arow = &AlphaMask[h > 1 ? size_t(uint64_t(y) * (ha - 1) / (h - 1)) : 0];
    if (HasAlpha) {
      const size_t wa = arow ? arow->size() : 0;
      for (uint32_t x = 0; x < w; ++x)
        alpha[x] = wa ? uint8_t((*arow)[w > 1 ? size_t(uint64_t(x) * (wa - 1) / (w - 1)) : 0]) : 0;
    }
    encoder.Add(Bitmap->ScanLine(static_cast<int32_t>(y)), HasAlpha ? alpha.data() : nullptr);
  }
  encoder.Finish();
  const std::string end = PNGChunk("IEND", std::string());
  Stream.WriteBuffer(end.data(), static_cast<int64_t>(end.size()));
}

TPNGRowWriter::TPNGRowWriter(TStream& Stream, int32_t DPI) : stream_(Stream), dpi_(DPI) {}

TPNGRowWriter::~TPNGRowWriter() = default;

void TPNGRowWriter::Start(const platform::TRowLayout& Layout) {
  // Only a row is held: the pixel limit holds, not the byte budget.
  if (Layout.Width <= 0 || Layout.Height <= 0 ||
      int64_t(Layout.Width) * Layout.Height > platform::GraphicLimits().MaxPixels)
    throw platform::EGraphicLimit(std::to_string(Layout.Width) + " x " + std::to_string(Layout.Height) +
                                  " pixels exceed the image limit");
  layout_ = Layout;
  row_.assign(size_t(TBitmap::StrideFor(Layout.Width, 1, Layout.Format)), 0);
  WritePNGHead(stream_, uint32_t(Layout.Width), uint32_t(Layout.Height), false, dpi_, std::string());
  encoder_ = std::make_unique<TPNGRowEncoder>(stream_, layout_, false, -1, kIDATPiece);
}

uint8_t* TPNGRowWriter::Row(int32_t) { return row_.data(); }

void TPNGRowWriter::RowDone(int32_t) {
  encoder_->Add(row_.data(), nullptr);
  ++done_;
}

void TPNGRowWriter::Finish() {
  if (!encoder_) throw platform::EInvalidGraphic("PNG picture without pixels");
  // Rows a decoder never gave are written as zero bytes, so the file holds as many as its header says.
  std::fill(row_.begin(), row_.end(), uint8_t(0));
  for (; done_ < layout_.Height; ++done_) encoder_->Add(row_.data(), nullptr);
  encoder_->Finish();
  encoder_.reset();
  const std::string end = PNGChunk("IEND", std::string());
  stream_.WriteBuffer(end.data(), static_cast<int64_t>(end.size()));
}

}  // namespace engine
