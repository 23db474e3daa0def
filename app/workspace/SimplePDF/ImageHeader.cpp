#include "app/workspace/SimplePDF/ImageHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "objlib/images/TIFFImage.h"
#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/JPEGCodec.h"

namespace app {

namespace {

std::string ReadHead(platform::TStream& S, int64_t Count) {
  S.SetPosition(0);
  std::string Out(size_t(std::clamp<int64_t>(std::min(Count, S.Size()), 0, INT32_MAX)), '\0');
  Out.resize(size_t(std::max(0, S.Read(Out.data(), int32_t(Out.size())))));
  S.SetPosition(0);
  return Out;
}

uint32_t BigEndian32(const std::string& B, size_t At) {
  return uint32_t(uint8_t(B[At])) << 24 | uint32_t(uint8_t(B[At + 1])) << 16 | uint32_t(uint8_t(B[At + 2])) << 8 |
         uint32_t(uint8_t(B[At + 3]));
}

bool BitmapHeader(platform::TStream& S, TImageHeader& H) {
  S.SetPosition(0);
  platform::TBitmapFileHeader Header;
  const bool Read = platform::ReadBitmapFileHeader(S, Header);
  S.SetPosition(0);
  if (!Read) return false;
  H.Width = Header.Width;
  H.Height = Header.Height;
  return true;
}

// True when an end-of-image marker follows the first scan's header. Inside the scans a 0xFF byte is
// followed only by 0 or a restart marker, so FF D9 there is the end; a file cut short has none, and
// a page would carry an image readers stop decoding partway.
bool JPEGComplete(std::string_view B) {
  size_t At = 2;
  while (At + 4 <= B.size() && uint8_t(B[At]) == 0xFF) {
    const uint8_t Marker = uint8_t(B[At + 1]);
    if (Marker == 0xFF) {  // fill byte
      ++At;
      continue;
    }
    const size_t Length = size_t(uint8_t(B[At + 2])) << 8 | uint8_t(B[At + 3]);
    if (Marker == 0xDA) {
      // Mostly the file's last two bytes.
      const size_t Scan = At + 2 + Length;
      if (B.size() >= Scan + 2 && B.substr(B.size() - 2) == "\xFF\xD9") return true;
      return B.find("\xFF\xD9", Scan) != std::string_view::npos;
    }
    At += 2 + Length;
  }
  return false;
}

// JPEGComplete for a file whose segments up to the first scan are the HeadSize bytes read: the
// end marker is looked for after them without holding the file, and mostly found as its last bytes.
bool EndFollows(platform::TStream& S, int64_t HeadSize) {
  const int64_t Size = S.Size();
  char Tail[2] = {};
  bool Found = false;
  if (Size - 2 >= HeadSize && S.Seek(Size - 2, platform::TSeekOrigin::soBeginning) == Size - 2 && S.Read(Tail, 2) == 2)
    Found = uint8_t(Tail[0]) == 0xFF && uint8_t(Tail[1]) == 0xD9;
  if (!Found) {
    S.SetPosition(HeadSize);
    std::string Chunk(size_t(1) << 16, '\0');
    bool AfterFF = false;
    for (int32_t Got; !Found && (Got = S.Read(Chunk.data(), int32_t(Chunk.size()))) > 0;)
      for (int32_t i = 0; i < Got && !Found; ++i) {
        const uint8_t C = uint8_t(Chunk[size_t(i)]);
        Found = AfterFF && C == 0xD9;
        AfterFF = C == 0xFF;
      }
  }
  S.SetPosition(0);
  return Found;
}

bool JPEGHeader(platform::TStream& S, TImageHeader& H) {
  S.SetPosition(0);
  std::string Read;
  std::string_view B;
  if (const std::optional<std::string_view> Held = platform::HeldBytes(S)) {
    // A file in memory is looked at where it lies.
    B = *Held;
    if (!JPEGComplete(B)) return false;
  } else if (platform::ReadJPEGHead(S, Read)) {
    if (!EndFollows(S, int64_t(Read.size()))) return false;
    B = Read;
  } else {
    Read = ReadHead(S, S.Size());
    if (!JPEGComplete(Read)) return false;
    B = Read;
  }
  platform::TJPEGDecompressor D;
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(B.data()), B.size())) return false;
  const jpeg_decompress_struct& I = D.Info();
  if (I.image_width == 0 || I.image_height == 0) return false;
  H.Width = int32_t(I.image_width);
  H.Height = int32_t(I.image_height);
  return true;
}

bool PNGHeader(platform::TStream& S, TImageHeader& H) {
  const std::string B = ReadHead(S, 24);
  if (B.size() < 24 || std::memcmp(B.data(), "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(B.data() + 12, "IHDR", 4) != 0)
    return false;
  const uint32_t W = BigEndian32(B, 16), Ht = BigEndian32(B, 20);
  if (W == 0 || Ht == 0 || W > INT32_MAX || Ht > INT32_MAX) return false;
  H.Width = int32_t(W);
  H.Height = int32_t(Ht);
  return true;
}

bool TIFFHeader(platform::TStream& S, TImageHeader& H) {
  objlib::TTIFFImage T;
  S.SetPosition(0);
  try {
    T.LoadFromStream(S);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    S.SetPosition(0);
    return false;
  }
  S.SetPosition(0);
  if (T.GetEmpty() || T.GetWidth() <= 0 || T.GetHeight() <= 0) return false;
  H.Width = T.GetWidth();
  H.Height = T.GetHeight();
  // Pixels per inch as other converters read them: a unitless resolution is only an aspect ratio,
  // centimetres count in whole pixels (as mutool convert takes them).
  auto PerInch = [&](double V, int32_t Whole) {
    if (T.GetResolutionUnit() == 1) return 0;
    if (T.GetResolutionUnit() == 3) return std::isfinite(V) && V >= 1 && V < 1e6 ? int32_t(std::trunc(V) * 2.54) : 0;
    return Whole;
  };
  H.DpiX = PerInch(T.GetXResolution(), T.GetDpiX());
  H.DpiY = T.GetYResolution() > 0 ? PerInch(T.GetYResolution(), T.GetDpiY()) : H.DpiX;
  return true;
}

}  // namespace

bool ReadImageHeader(platform::TStream& Stream, int32_t Kind, TImageHeader& Header) {
  switch (Kind) {
    case 1:
      return BitmapHeader(Stream, Header);
    case 2:
      return JPEGHeader(Stream, Header);
    case 3:
      return PNGHeader(Stream, Header);
    case 4:
      return TIFFHeader(Stream, Header);
    default:
      return false;
  }
}

}  // namespace app
