// Colour TIFF pages as the TIFF encoder writes them, made a row at a time: a picture goes from its
// decoder or its bitmap into a TIFF file with no converted copy of it and no encoded file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/TIFFStream.h"
#include "platform/rtl/Classes.h"

struct tiff;

namespace platform::gdiplus {

// The fields of a colour page of W x H pixels in T's current directory: 8-bit red, green and blue
// samples, with associated alpha when Alpha; LZW compressed, or not at all when Compressed is false;
// the resolution in dots per inch.
void SetColourPageFields(tiff* T, uint32_t W, uint32_t H, bool Alpha, bool Compressed, float DpiX, float DpiY);

// A one-page colour TIFF written into Stream as its rows come, top to bottom: each strip goes out
// once it is full. Rows of 32 bits keep their fourth byte as alpha, as the encoder keeps a 32-bit
// bitmap's; every other format is written as red, green and blue.
class TTIFFFileWriter : public TRowTarget {
 public:
  TTIFFFileWriter(TStream& Stream, float DpiX, float DpiY);
  ~TTIFFFileWriter() override;
  TTIFFFileWriter(const TTIFFFileWriter&) = delete;
  TTIFFFileWriter& operator=(const TTIFFFileWriter&) = delete;

  void Start(const TRowLayout& Layout) override;
  uint8_t* Row(int32_t Y) override;
  void RowDone(int32_t Y) override;
  // Writes the last strip and the directory; false (with Error) when a write failed or Start never
  // came. Raises only the stream's out-of-memory: a failed write of the stream is kept and said here.
  bool Finish();
  const TRowLayout& Layout() const { return layout_; }
  const std::string& Error() const;

 private:
  bool Fail(const std::string& Why);

  TTIFFStream client_;  // where libtiff writes, and the first error the stream gave
  std::string error_;
  float dpiX_, dpiY_;
  tiff* tif_ = nullptr;
  TRowLayout layout_;
  std::unique_ptr<TColourRows> colours_;
  std::vector<uint8_t> row_, samples_;
  bool failed_ = false;
};

// Pumps every row of Source into Target, top to bottom.
void CopyRows(TRowSource& Source, TRowTarget& Target);

}  // namespace platform::gdiplus
