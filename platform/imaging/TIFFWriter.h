// Multi-page TIFF files written with libtiff: each page a directory of 8-bit RGB samples, JPEG
// compressed, with its resolution and its page number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"

struct tiff;

namespace platform {

class TTIFFStream;

class TTIFFWriter {
 public:
  TTIFFWriter();
  ~TTIFFWriter();
  TTIFFWriter(const TTIFFWriter&) = delete;
  TTIFFWriter& operator=(const TTIFFWriter&) = delete;

  // Starts a TIFF file in Stream (an empty one: a work file's), written through the one libtiff
  // client the platform has. False with Error when libtiff cannot start it.
  bool Open(TStream& Stream);
  // Bitmap (any format; written as 24-bit RGB) as the next page, numbered Page (from 0) of Pages.
  bool AddPage(const TBitmap& Bitmap, double DpiX, double DpiY, int32_t Page, int32_t Pages, int32_t Quality = 90);
  // Finishes the file; false when the last writes failed.
  bool Close();
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<TTIFFStream> io_;
  tiff* tif_ = nullptr;
  std::string error_;
};

}  // namespace platform
