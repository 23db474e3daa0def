// libjpeg for the whole tree: one error manager (a fatal error ends the call that met it, which
// answers false and keeps libjpeg's message; warnings and messages go nowhere), data from and to
// memory, rows one at a time. Between the calls the caller sets libjpeg's own parameters on Info().
#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class TStream;

// The bytes libjpeg reads to learn a JPEG's size, colour and density (the frame header and the
// JFIF and Exif segments all come before the first scan): from the stream's position through the
// first scan header, read segment by segment, never more than kMaxJPEGHead bytes. False when the
// segments before the scan are not a clean chain (a stray byte, a standalone marker, a length past
// the end, no scan within the bound): libjpeg recovers from such damage in its own way, so the
// caller hands it the whole file as before. The stream's position is kept.
constexpr size_t kMaxJPEGHead = size_t(16) << 20;
bool ReadJPEGHead(TStream& Stream, std::string& Head);

// The error manager both directions share.
struct TJPEGErrorManager {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  int MaxScans = 0;  // a progressive file with more scans is damage (0: any number)
};

class TJPEGDecompressor {
 public:
  // MaxScans: a progressive file may hold any number of scans, each a pass over the whole image;
  // more than this many is taken as damage (0: no bound).
  explicit TJPEGDecompressor(int MaxScans = 0);
  ~TJPEGDecompressor();
  TJPEGDecompressor(const TJPEGDecompressor&) = delete;
  TJPEGDecompressor& operator=(const TJPEGDecompressor&) = delete;

  // Reads the header of the Size bytes at Data, which stay the caller's until the decompressor is
  // gone. KeepAdobeMarker keeps the APP14 marker for the caller, KeepExifMarker the APP1 markers
  // (Exif data, at most 64 KiB each).
  bool ReadHeader(const uint8_t* Data, size_t Size, bool KeepAdobeMarker = false, bool KeepExifMarker = false);
  // As above, the bytes read from Stream's position as libjpeg asks for them, a block at a time
  // (the file is never held whole); its end reads as the memory's does. Stream must outlive the
  // decompressor's use of it.
  bool ReadHeader(TStream& Stream, bool KeepAdobeMarker = false, bool KeepExifMarker = false);
  jpeg_decompress_struct& Info() { return d_; }
  // After ReadHeader answered true: the bytes of coefficients libjpeg holds for the whole picture
  // while it decodes a file of several scans (progressive, or components in scans of their own),
  // which it must read to the end before the first row comes out; 0 for a file of one scan, which it
  // decodes a band of rows at a time.
  int64_t CoefficientBytes();
  bool Start();
  // The next output row into Row (output_width × out_color_components bytes).
  bool ReadRow(uint8_t* Row);
  bool Finish();
  // The message of the failure that ended the last call.
  const char* Error() const { return err_.Message; }

 private:
  struct TStreamSource;
  bool ReadHeaderFromSource(bool KeepAdobeMarker, bool KeepExifMarker);
  bool MultipleScans(bool& Multiple);

  jpeg_decompress_struct d_;
  TJPEGErrorManager err_;
  jpeg_progress_mgr progress_;
  std::unique_ptr<TStreamSource> source_;
};

// libjpeg's own conversion of a YCCK pixel to CMYK (JFIF's YCbCr to RGB on the first three, each
// subtracted from 255; K as it is), bit for bit. A caller that has libjpeg give YCCK can convert
// each colour once instead of libjpeg converting every pixel.
class TYCCKToCMYK {
 public:
  TYCCKToCMYK();
  void Convert(const uint8_t* YCCK, uint8_t* CMYK) const {
    const int y = YCCK[0], cb = YCCK[1], cr = YCCK[2];
    CMYK[0] = Limit(255 - (y + crR_[cr]));
    CMYK[1] = Limit(255 - (y + ((cbG_[cb] + crG_[cr]) >> kScaleBits)));
    CMYK[2] = Limit(255 - (y + cbB_[cb]));
    CMYK[3] = YCCK[3];
  }

 private:
  static constexpr int kScaleBits = 16;
  static uint8_t Limit(int V) { return uint8_t(V < 0 ? 0 : V > 255 ? 255 : V); }
  int32_t crR_[256], cbB_[256], crG_[256], cbG_[256];
};

class TJPEGCompressor {
 public:
  TJPEGCompressor();
  ~TJPEGCompressor();
  TJPEGCompressor(const TJPEGCompressor&) = delete;
  TJPEGCompressor& operator=(const TJPEGCompressor&) = delete;

  // Width × Height rows of Components bytes in the colour space InSpace, written to memory, with
  // libjpeg's defaults; change Info() after.
  bool SetDefaults(uint32_t Width, uint32_t Height, int Components, J_COLOR_SPACE InSpace);
  jpeg_compress_struct& Info() { return c_; }
  bool SetQuality(int Quality);
  bool SetColorSpace(J_COLOR_SPACE Space);
  bool Start();
  bool WriteRow(const uint8_t* Row);
  bool Finish();
  // The file written, once Finish has answered true.
  const unsigned char* Data() const { return out_; }
  size_t Size() const { return size_t(outSize_); }
  const char* Error() const { return err_.Message; }

 private:
  static constexpr uint64_t kMaxFirstBuffer = uint64_t(1) << 30;
  static constexpr uint64_t kMapFrom = uint64_t(256) << 10;
  jpeg_compress_struct c_;
  TJPEGErrorManager err_;
  unsigned char* first_ = nullptr;  // the buffer given to libjpeg to start with
  size_t firstMapped_ = 0;          // its length when mapped on its own
  unsigned char* out_ = nullptr;
  unsigned long outSize_ = 0;
};

}  // namespace platform
