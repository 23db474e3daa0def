#include "engine/codecs/PNG.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/Flate.h"

namespace engine {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TStream;

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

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

// Adam7 pass geometry.
struct TPass {
  uint32_t Row0, Col0, RowStep, ColStep;
};
const TPass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                         {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

uint32_t PassExtent(uint32_t Size, uint32_t Start, uint32_t Step) {
  return Size > Start ? (Size - Start - 1) / Step + 1 : 0;
}

}  // namespace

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
  uint8_t sig[8];
  if (ReadSome(Stream, sig, 8) == 8 && std::memcmp(sig, kSignature, 8) == 0) {
    for (uint32_t index = 1;; ++index) {
      int64_t chunkPos = Stream.Position();
      uint8_t head[8];
      size_t got = ReadSome(Stream, head, 8);
      if (got < 4) break;
      uint32_t length = BE32(head);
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
          Width = BE32(p);
          Height = BE32(p + 4);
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
          if (!ScanOnly) ImageData.reserve(ImageData.size() + static_cast<size_t>(std::max<int64_t>(remaining, 0)));
        }
        if (ScanOnly) {
          shortRead = remaining < int64_t(length);
          Stream.Seek(std::min<int64_t>(length, std::max<int64_t>(remaining, 0)), platform::TSeekOrigin::soCurrent);
        } else {
          std::string d = ReadBytes(Stream, length, remaining);
          shortRead = d.size() < length;
          ImageData += d;
        }
      } else if (type == "pHYs") {
        std::string d = ReadBytes(Stream, length, remaining);
        shortRead = d.size() < length;
        // A chunk shorter than its nine bytes says nothing usable: the resolution stays.
        if (d.size() >= 9) {
          auto* p = reinterpret_cast<const uint8_t*>(d.data());
          uint32_t x = BE32(p), y = BE32(p + 4);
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
  if (FilterMethod != 0 || CompressionMethod != 0 || Width == 0 || Height == 0) return;
  if (!ScanOnly && ImageData.empty()) return;
  if (ScanOnly || !HeaderValid()) return;
  Decode();
}

void TPNGReader::Decode() {
  if (!ForceDecode && ColorType != 4 && ColorType != 6 && InterlaceMethod != 1 && !(ReduceColor16 && BitDepth == 16)) {
    PassThrough = true;
    ColorBits = static_cast<int32_t>(BitDepth);
    ColorData = ImageData;
    return;
  }
  PassThrough = false;
  const TSampleLayout lay = Layout(ColorType);
  const uint64_t depth = BitDepth;
  const uint64_t w = Width, h = Height;
  // Plane sizes: every product in 64 bits, under the image limit checked by HeaderValid.
  const uint64_t colorRow = (w * uint64_t(lay.Color) * depth + 7) / 8;
  const uint64_t alphaRow = w * uint64_t(lay.Alpha) * depth / 8;
  // What the filtered rows of all passes take, the inflate bound.
  uint64_t expected = 0;
  for (int p = 0; p < (InterlaceMethod == 1 ? 7 : 1); ++p) {
    const TPass pass = InterlaceMethod == 1 ? kAdam7[p] : TPass{0, 0, 1, 1};
    uint64_t pw = PassExtent(Width, pass.Col0, pass.ColStep), ph = PassExtent(Height, pass.Row0, pass.RowStep);
    if (pw && ph) expected += ph * (1 + (pw * uint64_t(lay.Samples) * depth + 7) / 8);
  }
  if (colorRow * h > uint64_t(EngineLimits().MaxDecodedStreamSize) ||
      alphaRow * h > uint64_t(EngineLimits().MaxDecodedStreamSize) ||
      expected > uint64_t(EngineLimits().MaxDecodedStreamSize))
    return;

  std::string inflated = InflateBounded(ImageData, static_cast<size_t>(expected));
  ColorBits = AlphaBits = static_cast<int32_t>(BitDepth);
  std::string color(static_cast<size_t>(colorRow * h), '\0');
  std::string alpha(static_cast<size_t>(alphaRow * h), '\0');

  const uint64_t bpp = uint64_t(lay.Samples) * depth;  // bits per pixel of a filtered row
  const size_t unit = static_cast<size_t>(ColorType == 3 ? 1 : std::max<uint64_t>(1, bpp / 8));
  const size_t colorBytes = static_cast<size_t>(uint64_t(lay.Color) * depth / 8);
  const size_t alphaBytes = static_cast<size_t>(uint64_t(lay.Alpha) * depth / 8);
  size_t pos = 0;
  std::string row, prev;
  for (int p = 0; p < (InterlaceMethod == 1 ? 7 : 1); ++p) {
    const TPass pass = InterlaceMethod == 1 ? kAdam7[p] : TPass{0, 0, 1, 1};
    const uint32_t pw = PassExtent(Width, pass.Col0, pass.ColStep), ph = PassExtent(Height, pass.Row0, pass.RowStep);
    if (!pw || !ph) continue;
    const size_t rowLen = static_cast<size_t>((uint64_t(pw) * bpp + 7) / 8);
    prev.assign(rowLen, '\0');
    for (uint32_t r = 0; r < ph; ++r) {
      uint8_t filter = 0;
      if (pos < inflated.size() && inflated.size() - pos >= rowLen + 1) {
        filter = static_cast<uint8_t>(inflated[pos]);
        row.assign(inflated, pos + 1, rowLen);
        pos += rowLen + 1;
      } else {
        // Past the end of the data: a white row, and nothing more is taken from the data.
        pos = inflated.size();
        row.assign(rowLen, '\xFF');
      }
      auto* c = reinterpret_cast<uint8_t*>(row.data());
      const auto* u = reinterpret_cast<const uint8_t*>(prev.data());
      switch (filter) {
        case 1:
          for (size_t i = unit; i < rowLen; ++i) c[i] = static_cast<uint8_t>(c[i] + c[i - unit]);
          break;
        case 2:
          for (size_t i = 0; i < rowLen; ++i) c[i] = static_cast<uint8_t>(c[i] + u[i]);
          break;
        case 3: {
          // The first pixel has nothing on its left; the rest of the row runs without a test per byte.
          const size_t first = std::min(unit, rowLen);
          for (size_t i = 0; i < first; ++i) c[i] = static_cast<uint8_t>(c[i] + u[i] / 2);
          for (size_t i = first; i < rowLen; ++i) c[i] = static_cast<uint8_t>(c[i] + (c[i - unit] + u[i]) / 2);
          break;
        }
        case 4: {
          const size_t first = std::min(unit, rowLen);
          for (size_t i = 0; i < first; ++i) c[i] = static_cast<uint8_t>(c[i] + u[i]);
          for (size_t i = first; i < rowLen; ++i)
            c[i] = static_cast<uint8_t>(c[i] + PaethPredictor(c[i - unit], u[i], u[i - unit]));
          break;
        }
        default:
          break;
      }
      const uint64_t y = pass.Row0 + uint64_t(r) * pass.RowStep;
      auto* crow = reinterpret_cast<uint8_t*>(color.data()) + y * colorRow;
      if (lay.Alpha == 0 && BitDepth < 8) {
        const uint32_t mask = (1u << BitDepth) - 1;
        for (uint32_t k = 0; k < pw; ++k) {
          uint64_t sbit = uint64_t(k) * BitDepth;
          uint32_t v = (c[sbit / 8] >> (8 - BitDepth - sbit % 8)) & mask;
          uint64_t x = pass.Col0 + uint64_t(k) * pass.ColStep;
          uint64_t dbit = x * BitDepth;
          crow[dbit / 8] = static_cast<uint8_t>(crow[dbit / 8] | v << (8 - BitDepth - dbit % 8));
        }
      } else if (lay.Alpha) {
        auto* arow = reinterpret_cast<uint8_t*>(alpha.data()) + y * alphaRow;
        const uint8_t* s = c;
        for (uint32_t k = 0; k < pw; ++k) {
          uint64_t x = pass.Col0 + uint64_t(k) * pass.ColStep;
          std::memcpy(crow + x * colorBytes, s, colorBytes);
          std::memcpy(arow + x * alphaBytes, s + colorBytes, alphaBytes);
          s += colorBytes + alphaBytes;
        }
      } else if (pass.ColStep == 1) {
        std::memcpy(crow, c, size_t(pw) * colorBytes);
      } else {
        for (uint32_t k = 0; k < pw; ++k) {
          uint64_t x = pass.Col0 + uint64_t(k) * pass.ColStep;
          std::memcpy(crow + x * colorBytes, c + size_t(k) * colorBytes, colorBytes);
        }
      }
      prev.swap(row);
    }
  }
  auto reduce = [](std::string& plane) {
    for (size_t i = 0; i * 2 < plane.size(); ++i) plane[i] = plane[i * 2];
    plane.resize(plane.size() / 2);
  };
  if (ReduceColor16 && ColorBits == 16) {
    reduce(color);
    ColorBits = 8;
  }
  if (ReduceAlpha16 && AlphaBits == 16) {
    reduce(alpha);
    AlphaBits = 8;
  }
  ColorData = color.empty() ? std::string() : FlateCompress(color);
  AlphaData = alpha.empty() ? std::string() : FlateCompress(alpha);
  ImageData.swap(inflated);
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

std::unique_ptr<TBitmap> TPNGReader::CreateAlphaBitmap() {
  if (PassThrough) {
    // The pass-through form holds filtered rows; the planes below need them decoded.
    bool force = ForceDecode;
    ForceDecode = true;
    ColorData.clear();
    Decode();
    ForceDecode = force;
    if (ColorData.empty()) return nullptr;
  }
  if (Width == 0 || Height == 0 || int64_t(Width) * int64_t(Height) > EngineLimits().MaxImagePixels) return nullptr;
  auto inflateIfZlib = [](std::string& s) {
    if (!s.empty() && s[0] == 'x') s = FlateDecompress(s);
  };
  const size_t w = Width, h = Height;
  if (!AlphaData.empty() && ColorBits == 8 && AlphaBits == 8) {
    inflateIfZlib(AlphaData);
    inflateIfZlib(ColorData);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(TPixelFormat::pf32bit);
    bmp->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    for (size_t y = 0; y < h; ++y) {
      if (ColorData.size() < (y + 1) * w * 3) break;
      uint8_t* d = bmp->ScanLine(static_cast<int32_t>(y));
      const char* c = ColorData.data() + y * w * 3;
      for (size_t x = 0; x < w; ++x) {
        std::memcpy(d + x * 4, c + x * 3, 3);
        size_t a = y * w + x;
        d[x * 4 + 3] = a < AlphaData.size() ? static_cast<uint8_t>(AlphaData[a]) : 0;
      }
    }
    return bmp;
  }
  if (ColorBits == 8) {
    inflateIfZlib(ColorData);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(TPixelFormat::pf24bit);
    bmp->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    for (size_t y = 0; y < h; ++y) {
      if (ColorData.size() < (y + 1) * w * 3) break;
      std::memcpy(bmp->ScanLine(static_cast<int32_t>(y)), ColorData.data() + y * w * 3, w * 3);
    }
    return bmp;
  }
  return nullptr;
}

// ---------------------------------------------------------------- writer

TPNGWriter::TPNGWriter(TBitmap* Source) : Bitmap(Source) {
  if (Source && Source->PixelFormat() != TPixelFormat::pf24bit) {
    own_ = std::make_unique<TBitmap>(*Source);
    own_->SetPixelFormat(TPixelFormat::pf24bit);
    Bitmap = own_.get();
    OwnsBitmap = true;
  }
}

TPNGWriter::~TPNGWriter() = default;

void TPNGWriter::SetAlphaMask(TBitmap* Mask, bool Invert) {
  if (!Mask || Mask->Width() <= 0 || Mask->Height() <= 0) return;
  TBitmap copy(*Mask);
  copy.SetPixelFormat(TPixelFormat::pf24bit);
  AlphaMask.assign(static_cast<size_t>(copy.Height()), std::string());
  for (int32_t y = 0; y < copy.Height(); ++y) {
    std::string& row = AlphaMask[static_cast<size_t>(y)];
    row.resize(static_cast<size_t>(copy.Width()));
    const uint8_t* s = copy.ScanLine(y);
    for (int32_t x = 0; x < copy.Width(); ++x)
      row[static_cast<size_t>(x)] = static_cast<char>(Invert ? 255 - s[x * 3] : s[x * 3]);
  }
  HasAlpha = true;
}

void TPNGWriter::SetICCProfile(const std::string& Profile) { ICCProfile = FlateCompress(Profile); }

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
  out += PNGChunk("IDAT", FlateCompress(rows));
  out += PNGChunk("IEND", std::string());
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TPNGWriter::SaveToStream(TStream& Stream) {
  auto chunk = [&](const char* type, const std::string& data) {
    const std::string c = PNGChunk(type, data);
    Stream.WriteBuffer(c.data(), static_cast<int64_t>(c.size()));
  };
  Stream.WriteBuffer(kSignature, 8);
  const uint32_t w = Bitmap ? static_cast<uint32_t>(Bitmap->Width()) : 0;
  const uint32_t h = Bitmap ? static_cast<uint32_t>(Bitmap->Height()) : 0;
  std::string ihdr;
  PutBE32(ihdr, w);
  PutBE32(ihdr, h);
  ihdr += std::string{8, static_cast<char>(HasAlpha ? 6 : 2), 0, 0, 0};
  chunk("IHDR", ihdr);
  if (DPI == 0) DPI = 96;
  std::string phys;
  const uint32_t v = static_cast<uint32_t>(int64_t(DPI) * 10000 / 254 + 1);
  PutBE32(phys, v);
  PutBE32(phys, v);
  phys.push_back(1);
  chunk("pHYs", phys);
  if (HasTransparentColor)
    chunk("tRNS", std::string{0, static_cast<char>(TransparentColor & 0xFF), 0,
                              static_cast<char>((TransparentColor >> 8) & 0xFF), 0,
                              static_cast<char>((TransparentColor >> 16) & 0xFF)});
  if (!ICCProfile.empty()) chunk("iCCP", std::string("VPLProfile") + std::string(2, '\0') + ICCProfile);

  // The rows are packed a block at a time and fed to the compressor as they come: the raw image,
  // as large as the bitmap, is never held whole, only its compressed form, written as one IDAT.
  const size_t px = HasAlpha ? 4 : 3;
  const size_t rowBytes = size_t(w) * px + 1;
  const size_t ha = AlphaMask.size();
  std::string idat;
  z_stream zs{};
  if (w > 0 && h > 0 && deflateInit(&zs, Z_DEFAULT_COMPRESSION) == Z_OK) {
    const size_t rowsPerBlock = std::max<size_t>(1, (size_t(1) << 16) / rowBytes);
    std::vector<uint8_t> block(rowBytes * rowsPerBlock);
    uint8_t out[1 << 16];
    bool ok = true;
    for (uint32_t y = 0; y < h && ok;) {
      uint8_t* d = block.data();
      for (size_t n = 0; n < rowsPerBlock && y < h; ++n, ++y) {
        *d++ = 0;  // filter type None
        const uint8_t* s = Bitmap->ScanLine(static_cast<int32_t>(y));
        const std::string* arow = nullptr;
        if (HasAlpha && ha) arow = &AlphaMask[h > 1 ? size_t(uint64_t(y) * (ha - 1) / (h - 1)) : 0];
        for (uint32_t x = 0; x < w; ++x, d += px) {
          d[0] = s[x * 3 + 2];
          d[1] = s[x * 3 + 1];
          d[2] = s[x * 3];
          if (HasAlpha) {
            uint8_t a = 0;
            if (arow && !arow->empty()) {
              const size_t wa = arow->size();
              a = uint8_t((*arow)[w > 1 ? size_t(uint64_t(x) * (wa - 1) / (w - 1)) : 0]);
            }
            d[3] = a;
          }
        }
      }
      zs.next_in = block.data();
      zs.avail_in = static_cast<uInt>(d - block.data());
      const int flush = y == h ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs.next_out = out;
        zs.avail_out = sizeof out;
        if (deflate(&zs, flush) == Z_STREAM_ERROR) {
          ok = false;
          break;
        }
        idat.append(reinterpret_cast<const char*>(out), sizeof out - zs.avail_out);
      } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    if (!ok) idat.clear();
  }
  std::string head;
  PutBE32(head, static_cast<uint32_t>(idat.size()));
  head.append("IDAT", 4);
  uLong crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data() + 4), 4);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(idat.data()), idat.size());
  std::string tail;
  PutBE32(tail, static_cast<uint32_t>(crc));
  Stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  Stream.WriteBuffer(idat.data(), static_cast<int64_t>(idat.size()));
  Stream.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  chunk("IEND", std::string());
}

}  // namespace engine
