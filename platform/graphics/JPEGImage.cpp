/*
 * Keeps a JPEG as its undecoded file bytes and takes from the header only what describes the
 * picture, so saving writes the same bytes back. Loading tests the byte count, then the header and
 * the picture limits, and fills the fields last, so a throw leaves the picture empty. AssignTo
 * decodes the kept bytes afresh with its own decompressor on each call, and so needs a picture
 * filled by LoadFromStream whose bytes have not been taken.
 */
#include "platform/graphics/JPEGImage.h"

#include <optional>
#include <vector>

#include "platform/graphics/JPEGCodec.h"

namespace platform {

namespace {

constexpr int64_t kMaxJPEGFileBytes = int64_t(512) << 20;

}  // namespace

void TJPEGImage::Clear() {
  file_.clear();
  error_.clear();
  width_ = height_ = components_ = 0;
  invertedCMYK_ = false;
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
  Clear();
  if (Stream.Size() - Stream.Position() > kMaxJPEGFileBytes) throw EGraphicLimit("JPEG file too large");
  std::string File = Stream.ReadRemaining();
  LoadHeader(File);
  // Stored only after LoadHeader has returned: it starts with Clear, which would wipe bytes stored
  // earlier, and it throws on bad data.
  file_ = std::move(File);
}

void TJPEGImage::LoadHeader(std::string_view File) {
  Clear();
  if (File.size() > uint64_t(kMaxJPEGFileBytes)) throw EGraphicLimit("JPEG file too large");
  TJPEGDecompressor D;
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(File.data()), File.size(), true)) {
    error_ = D.Error();
    throw EInvalidGraphic("Invalid JPEG data: " + error_);
  }
  const jpeg_decompress_struct& I = D.Info();
  const int64_t W = I.image_width, H = I.image_height;
  if (W <= 0 || H <= 0 || W * H > GraphicLimits().MaxPixels) throw EGraphicLimit("JPEG image too large");
  CheckPictureSize(W, H);
  if (I.num_components != 1 && I.num_components != 3 && I.num_components != 4)
    throw EInvalidGraphic("Unsupported JPEG components");
  width_ = int32_t(W);
  height_ = int32_t(H);
  components_ = I.num_components;
  invertedCMYK_ = components_ == 4 && I.saw_Adobe_marker;
}

void TJPEGImage::SaveToStream(TStream& Stream) { Stream.WriteString(file_); }

std::string TJPEGImage::TakeBytes() {
  std::string File = std::move(file_);
  // A moved-from string may hold anything, so this clear is what leaves the picture without bytes.
  file_.clear();
  width_ = height_ = components_ = 0;
  invertedCMYK_ = false;
  return File;
}

void TJPEGImage::AssignTo(TBitmap& Dest) const {
  TJPEGDecompressor D;
  jpeg_decompress_struct& I = D.Info();
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(file_.data()), file_.size()))
    throw EInvalidGraphic("Invalid JPEG data");
  const bool Cmyk = I.jpeg_color_space == JCS_CMYK || I.jpeg_color_space == JCS_YCCK;
  // Has to come after ReadHeader, which picks libjpeg's default, and before Start, which fixes the
  // output layout.
  I.out_color_space = Cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (!D.Start()) throw EInvalidGraphic("Invalid JPEG data");
  TBitmap B;
  B.Recreate(int32_t(I.output_width), int32_t(I.output_height), TPixelFormat::pf24bit, 0);
  std::vector<uint8_t> Row(size_t(I.output_width) * size_t(I.output_components));
  while (I.output_scanline < I.output_height) {
    // Taken before the read, which moves output_scanline on to the next row.
    const int32_t Y = int32_t(I.output_scanline);
    if (!D.ReadRow(Row.data())) break;
    uint8_t* To = B.ScanLine(Y);
    for (size_t X = 0; X < I.output_width; ++X, To += 3) {
      const uint8_t* P = &Row[X * size_t(I.output_components)];
      if (Cmyk) {  // stored inverted: each colour is its component times black
        // With a stored yellow of 200 and black of 128, blue is 200 * 128 / 255 = 100.
        To[0] = uint8_t(P[2] * P[3] / 255);
        To[1] = uint8_t(P[1] * P[3] / 255);
        To[2] = uint8_t(P[0] * P[3] / 255);
      } else {
        To[0] = P[0];
        To[1] = P[1];
        To[2] = P[2];
      }
    }
  }
  Dest = std::move(B);
}

}  // namespace platform
