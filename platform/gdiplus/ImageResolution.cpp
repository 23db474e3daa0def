/*
 * Finds an image's dots per inch from its leading bytes. The stream entry peeks at the signature,
 * puts the position back and picks a path: JPEG headers go through JFIF density and then Exif, PNG
 * chunks are walked for pHYs, and anything else is loaded as a GDI+ image and asked. The working
 * values start at 96 and are replaced only by a resolution that was found, so a readable file that
 * names none still answers Ok. The caller's outputs are written last, and only on success.
 */
#include "platform/gdiplus/ImageResolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdiplus/Started.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/rtl/SysUtils.h"

namespace platform::gdiplus {

namespace {

constexpr float kDefaultDpi = 96;

// Reads an Exif (TIFF-structured) block in the byte order its header names; every read is bounded.
struct TExifReader {
  // Points past the "Exif\0\0" prefix at the byte-order mark, so the offsets stored in the block
  // index it directly; N counts from the same place.
  const uint8_t* D;
  size_t N;
  bool Little = true;
  uint16_t U16(size_t At) const {
    // At is compared first so that N - At cannot wrap. A read past the end gives 0 instead of
    // failing.
    if (At > N || N - At < 2) return 0;
    return Little ? uint16_t(D[At] | D[At + 1] << 8) : uint16_t(D[At] << 8 | D[At + 1]);
  }
  uint32_t U32(size_t At) const {
    if (At > N || N - At < 4) return 0;
    const uint32_t A = D[At], B = D[At + 1], C = D[At + 2], E = D[At + 3];
    return Little ? A | B << 8 | C << 16 | E << 24 : A << 24 | B << 16 | C << 8 | E;
  }
};

}  // namespace

bool ExifResolution(const uint8_t* Data, size_t Size, float& DpiX, float& DpiY) {
  if (Size < 6 || std::memcmp(Data, "Exif\0\0", 6) != 0) return false;
  TExifReader R{Data + 6, Size - 6};
  if (R.N < 8) return false;
  if (Data[6] == 'I' && Data[7] == 'I')
    R.Little = true;
  else if (Data[6] == 'M' && Data[7] == 'M')
    R.Little = false;
  else
    return false;
  if (R.U16(2) != 42) return false;
  const uint32_t Ifd = R.U32(4);
  // The header takes the first 8 bytes, so a directory cannot start before offset 8.
  if (Ifd < 8 || Ifd >= R.N) return false;
  const uint16_t Count = R.U16(Ifd);
  double X = 0, Y = 0;
  uint16_t Unit = 2;  // inches when the tag is missing
  // One number of an entry: SHORT, LONG and SLONG in the entry itself; RATIONAL and SRATIONAL at
  // their offset (writers use any of them, Pillow integers for instance).
  auto Number = [&](size_t Entry, double& V) {
    // An entry is 12 bytes: tag at 0, type at 2, count at 4, and the value or its offset at 8.
    const uint16_t Type = R.U16(Entry + 2);
    if (R.U32(Entry + 4) < 1) return false;
    switch (Type) {
      case 3:
        // A SHORT fills the first two bytes of the value field in either byte order. Read as 32
        // bits, a big-endian 300 would come out as 300 * 65536.
        V = R.U16(Entry + 8);
        return true;
      case 4:
        V = R.U32(Entry + 8);
        return true;
      case 9:
        V = int32_t(R.U32(Entry + 8));
        return true;
      case 5:
      case 10: {
        const size_t At = R.U32(Entry + 8);
        if (At > R.N || R.N - At < 8) return false;
        const uint32_t Num = R.U32(At), Den = R.U32(At + 4);
        // A zero denominator leaves V alone, so the tag counts as missing.
        if (Den == 0) return false;
        V = Type == 5 ? double(Num) / Den : double(int32_t(Num)) / int32_t(Den);
        return true;
      }
      default:
        return false;
    }
  };
  for (uint32_t i = 0; i < Count; ++i) {
    // Entries follow the two-byte count: with the directory at 8, entry 1 starts at 8 + 2 + 12 =
    // 22.
    const size_t Entry = size_t(Ifd) + 2 + size_t(i) * 12;
    // Count comes from the file and may promise more entries than the block holds; those read so
    // far still count.
    if (Entry + 12 > R.N) break;
    const uint16_t Tag = R.U16(Entry);
    double V = 0;
    if (Tag == 0x011A && Number(Entry, V)) X = V;
    if (Tag == 0x011B && Number(Entry, V)) Y = V;
    if (Tag == 0x0128 && Number(Entry, V)) Unit = uint16_t(V);
  }
  if (Unit != 2 && Unit != 3) return false;
  // Dots per centimetre become dots per inch: 118 gives 299.72.
  const double Scale = Unit == 3 ? 2.54 : 1.0;
  // Both axes are needed. The negated comparisons turn away NaN as well as zero and negative
  // values.
  if (!(X > 0) || !(Y > 0) || !std::isfinite(X) || !std::isfinite(Y)) return false;
  DpiX = float(X * Scale);
  DpiY = float(Y * Scale);
  return std::isfinite(DpiX) && std::isfinite(DpiY);
}

bool JPEGResolution(const jpeg_decompress_struct& D, float& DpiX, float& DpiY) {
  // Density unit 0 states only an aspect ratio, so such a file goes on to its Exif block, as does
  // one with a zero density.
  if (D.saw_JFIF_marker && D.X_density && D.Y_density && (D.density_unit == 1 || D.density_unit == 2)) {
    const double Scale = D.density_unit == 2 ? 2.54 : 1.0;
    DpiX = float(D.X_density * Scale);
    DpiY = float(D.Y_density * Scale);
    return true;
  }
  // APP1 segments can hold other data, such as XMP; those fail the prefix check and the search
  // goes on.
  for (jpeg_saved_marker_ptr M = D.marker_list; M; M = M->next)
    if (M->marker == JPEG_APP0 + 1 && ExifResolution(M->data, M->data_length, DpiX, DpiY)) return true;
  return false;
}

namespace {

uint32_t BigEndian32(std::string_view S, size_t At) {
  return uint32_t(uint8_t(S[At])) << 24 | uint32_t(uint8_t(S[At + 1])) << 16 | uint32_t(uint8_t(S[At + 2])) << 8 |
         uint32_t(uint8_t(S[At + 3]));
}

// A PNG's pHYs in metres, looked for among the chunks before the first IDAT.
GpStatus PNGResolution(std::string_view S, float& DpiX, float& DpiY) {
  // The signature (8), the length and type of IHDR (8) and its data (13) must be there.
  if (S.size() < 8 + 8 + 13 || std::memcmp(S.data() + 12, "IHDR", 4) != 0) return UnknownImageFormat;
  size_t At = 8;
  while (At + 8 <= S.size()) {
    const uint32_t Length = BigEndian32(S, At);
    const char* Type = S.data() + At + 4;
    if (std::memcmp(Type, "IDAT", 4) == 0 || std::memcmp(Type, "IEND", 4) == 0) break;
    // The loop condition keeps S.size() - At - 8 from wrapping. Past this check the chunk's data
    // can be read without leaving S.
    if (Length > S.size() - At - 8) break;
    if (std::memcmp(Type, "pHYs", 4) == 0 && Length == 9) {
      const uint32_t X = BigEndian32(S, At + 8), Y = BigEndian32(S, At + 12);
      // Unit 1 is the metre; any other leaves the default in place.
      if (S[At + 16] == 1 && X && Y) {
        // 3780 pixels per metre gives about 96.01 dots per inch.
        DpiX = float(X) * 0.0254f;
        DpiY = float(Y) * 0.0254f;
      }
      break;
    }
    // Length counts only the data; the length field, type and CRC add 12. From IHDR at 8 the next
    // chunk is at 8 + 13 + 12 = 33.
    At += size_t(Length) + 12;
  }
  return Ok;
}

}  // namespace

GpStatus QmGdipGetImageResolutionFromStream(TStream* Stream, float* DpiX, float* DpiY) {
  if (!Stream || !DpiX || !DpiY) return InvalidParameter;
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  float X = kDefaultDpi, Y = kDefaultDpi;
  GpStatus St = UnknownImageFormat;
  try {
    const int64_t Start = Stream->Position();
    char Sig[8] = {};
    const int32_t Got = Stream->Read(Sig, 8);
    Stream->SetPosition(Start);
    // Got is checked too, so a stream shorter than the signature never matches.
    auto Starts = [&](const char* S, int32_t N) { return Got >= N && std::memcmp(Sig, S, size_t(N)) == 0; };
    if (Starts("\xFF\xD8", 2)) {
      // Only the segments before the first scan, unless they are damaged; a file in memory is read
      // where it lies.
      std::string Read;
      // Head only views the bytes, so Read must live as long as it does.
      std::string_view Head;
      // A start past the held bytes would make substr throw out_of_range, which the handler below
      // does not catch.
      if (const std::optional<std::string_view> Held = HeldBytes(*Stream); Held && Start <= int64_t(Held->size())) {
        Head = Held->substr(size_t(Start));
      } else {
        if (!ReadJPEGHead(*Stream, Read)) Read = Stream->ReadRemaining();
        Head = Read;
      }
      Stream->SetPosition(Start);
      TJPEGDecompressor D;
      if (D.ReadHeader(reinterpret_cast<const uint8_t*>(Head.data()), Head.size(), false, true)) {
        St = Ok;
        JPEGResolution(D.Info(), X, Y);
      }
    } else if (Starts("\x89PNG\r\n\x1a\n", 8)) {
      // The chunks before the pixels; a pHYs past the first MiB is not looked for.
      const size_t Most = size_t(std::clamp<int64_t>(Stream->Size() - Start, 0, int64_t(1) << 20));
      std::string Read;
      std::string_view Head;
      if (const std::optional<std::string_view> Held = HeldBytes(*Stream); Held && Start <= int64_t(Held->size())) {
        Head = Held->substr(size_t(Start), Most);
      } else {
        Read.resize(Most);
        // Cut to what arrived, so the chunk walk does not see the zero filling; a negative count
        // becomes empty.
        Read.resize(size_t(std::max<int32_t>(0, Stream->Read(Read.data(), int32_t(Read.size())))));
        Head = Read;
      }
      Stream->SetPosition(Start);
      St = PNGResolution(Head, X, Y);
    } else {
      // Bitmaps, TIFF and GIF: the stand-in's own reading.
      GpImage* Image = nullptr;
      St = GdipLoadImageFromStream(Stream, &Image);
      Stream->SetPosition(Start);
      if (St == Ok) {
        GdipGetImageHorizontalResolution(Image, &X);
        GdipGetImageVerticalResolution(Image, &Y);
        GdipDisposeImage(Image);
      }
    }
  } catch (const EStreamError&) {
    return Win32Error;
  }
  if (St != Ok) return St;
  *DpiX = X;
  *DpiY = Y;
  return Ok;
}

}  // namespace platform::gdiplus
