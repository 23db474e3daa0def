// Multi-page TIFF files written with libtiff: each page a directory of 8-bit RGB samples, JPEG
// compressed, with its resolution and its page number.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"

struct tiff;

namespace platform {

class TTIFFWriter {
 public:
  TTIFFWriter() = default;
  ~TTIFFWriter();
  TTIFFWriter(const TTIFFWriter&) = delete;
  TTIFFWriter& operator=(const TTIFFWriter&) = delete;

  // Creates (or empties) FileName. False with Error when it cannot be made.
  bool Open(const std::string& FileName);
  // Bitmap (any format; written as 24-bit RGB) as the next page, numbered Page (from 0) of Pages.
  bool AddPage(const TBitmap& Bitmap, double DpiX, double DpiY, int32_t Page, int32_t Pages, int32_t Quality = 90);
  // Finishes the file; false when the last writes failed.
  bool Close();
  const std::string& Error() const { return error_; }

 private:
  tiff* tif_ = nullptr;
  std::string error_;
};

}  // namespace platform
