/*
 * Decodes a JPEG stream into interleaved 8-bit rows, a block at a time. The first Produce call
 * runs Start, which reads the whole source into data_, inspects the markers itself, and sets
 * libjpeg's colour spaces before decompression begins. Later calls hand out rows until rowsLeft_
 * reaches 0 or damage is met, and Restart puts the stream back to its unread state.
 */
#include "objlib/filters/DCTStream.h"

#include <jerror.h>

#include <cstring>

#include "pdfbase/CheckedMath.h"
#include "platform/graphics/JPEGCodec.h"

namespace objlib {

namespace {

// What the markers before the first scan say.
struct TJPEGMarkers {
  int Frame = -1;  // the first start-of-frame marker (0xC0 ...), -1 when none
  bool JFIF = false;
  int AdobeTransform = -1;
  bool BadAPP14 = false;
};

// Walks from segment to segment by their lengths, stepping over stray bytes, and stops at the
// first scan, the end of image or a bad length. The first frame marker wins, while a later Adobe
// flag replaces an earlier one.
TJPEGMarkers ReadMarkers(const std::string& D) {
  TJPEGMarkers M;
  const auto* p = reinterpret_cast<const uint8_t*>(D.data());
  const size_t n = D.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] != 0xFF) {
      ++i;
      continue;
    }
    while (i < n && p[i] == 0xFF) ++i;
    if (i >= n) break;
    const uint8_t m = p[i++];
    // These markers stand alone with no length field, so reading one would misplace the walk.
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0xD9 || m == 0xDA || i + 2 > n) break;
    // The big-endian length counts its own two bytes: 00 10 is 16, which leaves 14 of payload.
    const size_t len = size_t(p[i]) << 8 | p[i + 1];
    if (len < 2) break;
    const uint8_t* seg = p + i + 2;
    const size_t segLen = std::min(len - 2, n - (i + 2));
    // C4, C8 and CC lie within the frame range but do not start a frame.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && M.Frame < 0) M.Frame = m;
    if (m == 0xE0 && segLen >= 5 && std::memcmp(seg, "JFIF\0", 5) == 0) M.JFIF = true;
    if (m == 0xEE) {
      const size_t head = std::min<size_t>(segLen, 12);
      bool adobe = false;
      for (size_t k = 0; k + 5 <= head && !adobe; ++k) adobe = std::memcmp(seg + k, "Adobe", 5) == 0;
      if (len < 14 || !adobe)
        M.BadAPP14 = true;
      else
        M.AdobeTransform = seg[11];
    }
    i += len;
  }
  return M;
}

// libjpeg's warnings that mean the entropy data is damaged.
bool IsDamage(int Code) {
  return Code == JWRN_JPEG_EOF || Code == JWRN_HIT_MARKER || Code == JWRN_MUST_RESYNC || Code == JWRN_NOT_SEQUENTIAL ||
         Code == JWRN_HUFF_BAD_CODE;
}

}  // namespace

TvnDCTStream::TvnDCTStream(TvnStream* ASource, int32_t AColorTransform)
    : TvnDecodeStream(ASource, skDCT), colorTransform_(AColorTransform) {}

TvnDCTStream::~TvnDCTStream() = default;

void TvnDCTStream::Restart() {
  // The decompressor was given a pointer into data_, so it goes before the bytes do.
  jpeg_.reset();
  data_.clear();
  rowsLeft_ = 0;
  headerRead_ = false;
}

bool TvnDCTStream::Start() {
  // Set before any check can fail, so a refused stream is not read again until Restart.
  headerRead_ = true;
  data_ = ReadSource();
  const TJPEGMarkers M = ReadMarkers(data_);
  if (M.BadAPP14 || (M.Frame != 0xC0 && M.Frame != 0xC1 && M.Frame != 0xC2)) return false;
  jpeg_ = std::make_unique<platform::TJPEGDecompressor>();
  if (!jpeg_->ReadHeader(reinterpret_cast<const uint8_t*>(data_.data()), data_.size())) return false;
  jpeg_decompress_struct& d = jpeg_->Info();
  if (d.data_precision != 8 || d.arith_code || d.num_components < 1 || d.num_components > 4) return false;
  // Widened first, as 65535 x 65535 does not fit in a signed 32-bit integer.
  const int64_t pixels = int64_t(d.image_width) * int64_t(d.image_height);
  if (pixels > Limits().MaxImagePixels) {
    NoteProblem("JPEG frame of " + std::to_string(d.image_width) + " x " + std::to_string(d.image_height) +
                " pixels is over the limit of " + std::to_string(Limits().MaxImagePixels));
    return false;
  }
  int transform = colorTransform_;
  if (M.AdobeTransform >= 0) transform = M.AdobeTransform;
  if (transform < 0) {
    // 82, 71 and 66 are the ASCII codes of R, G and B; such ids without a JFIF marker mean no
    // conversion, as do four components when no flag is given.
    bool rgbIds = d.num_components == 3 && d.comp_info[0].component_id == 82 && d.comp_info[1].component_id == 71 &&
                  d.comp_info[2].component_id == 66;
    transform = d.num_components == 3 && (M.JFIF || !rgbIds) ? 1 : 0;
  }
  switch (d.num_components) {
    case 1:
      d.jpeg_color_space = d.out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      d.jpeg_color_space = transform != 0 ? JCS_YCbCr : JCS_RGB;
      d.out_color_space = JCS_RGB;
      break;
    case 4:
      d.jpeg_color_space = transform != 0 ? JCS_YCCK : JCS_CMYK;
      d.out_color_space = JCS_CMYK;
      break;
    default:
      d.jpeg_color_space = d.out_color_space = JCS_UNKNOWN;
      break;
  }
  d.do_fancy_upsampling = FALSE;
  d.do_block_smoothing = FALSE;
  d.dct_method = JDCT_ISLOW;
  if (!jpeg_->Start()) return false;
  rowBytes_ = size_t(d.output_width) * size_t(d.output_components);
  rowsLeft_ = d.output_height;
  return true;
}

bool TvnDCTStream::Produce(std::string& Out) {
  if (!headerRead_ && !Start()) {
    jpeg_.reset();
    return false;
  }
  if (!jpeg_ || rowsLeft_ <= 0) return false;
  // Rows in pieces of about 64 KiB.
  const int64_t rows =
      std::max<int64_t>(1, std::min<int64_t>(rowsLeft_, int64_t(65536 / std::max<size_t>(1, rowBytes_))));
  Out.resize(size_t(rows) * rowBytes_);
  jpeg_decompress_struct& d = jpeg_->Info();
  for (int64_t r = 0; r < rows; ++r) {
    // libjpeg leaves the last message code in place, so an old warning would otherwise condemn a
    // good row.
    d.err->msg_code = 0;
    if (!jpeg_->ReadRow(reinterpret_cast<uint8_t*>(Out.data()) + size_t(r) * rowBytes_) || IsDamage(d.err->msg_code)) {
      // The damaged row is dropped and the good rows before it are returned; with none, the result
      // is false at once, and otherwise the next call ends the data.
      Out.resize(size_t(r) * rowBytes_);
      jpeg_.reset();
      rowsLeft_ = 0;
      return !Out.empty();
    }
    --rowsLeft_;
  }
  if (rowsLeft_ == 0) jpeg_.reset();
  return true;
}

}  // namespace objlib
