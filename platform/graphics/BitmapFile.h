// BMP files read and written a row at a time. Rows lie bottom-up in most files while decoders make
// and encoders take them top-down, so a converter between a BMP file and another format would
// otherwise hold the whole picture as a bitmap: here the rows of a file on disk are reached where
// they lie, a band of them at a time, and a picture goes from file to file in a few hundred KiB.
// TBitmap::LoadFromStream and SaveToStream read and write the same bytes through the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace platform {

// The rows of a band, read or written together: one call to the file for a few hundred KiB.
constexpr size_t kBitmapBandBytes = size_t(256) << 10;

// The BMP file header, info header and palette TBitmap::SaveToStream writes for Layout, whose rows
// are Stride bytes apart.
void WriteBitmapHeader(TStream& Stream, const TRowLayout& Layout, int32_t Stride, int32_t XPelsPerMeter,
                       int32_t YPelsPerMeter);

// A BMP file written as its rows come, top to bottom, into a stream that can seek (a file): each
// band goes where its rows lie once it is full. Start writes the header; Finish writes the last
// band. The file's bytes are those TBitmap::SaveToStream writes for the same picture.
class TBitmapFileWriter : public TRowTarget {
 public:
  TBitmapFileWriter(TStream& Stream, int32_t XPelsPerMeter, int32_t YPelsPerMeter, size_t BandBytes = kBitmapBandBytes);
  void Start(const TRowLayout& Layout) override;
  uint8_t* Row(int32_t Y) override;
  void RowDone(int32_t Y) override;
  // Writes the rows done since the last band; false when Start never came.
  bool Finish();
  const TRowLayout& Layout() const { return layout_; }

 private:
  void Flush();

  TStream& stream_;
  int32_t xppm_, yppm_;
  size_t bandBytes_;
  TRowLayout layout_;
  bool started_ = false;
  int64_t data_ = 0;  // where the rows start in the stream
  size_t stride_ = 0;
  int32_t bandRows_ = 0;
  int32_t first_ = 0, done_ = 0;  // the band holds rows first_ .. done_ - 1
  std::vector<uint8_t> band_;     // in file order: the band's last row first
};

// What a BMP file's header alone tells: its size (Height counted positive, TopDown for rows stored
// top to bottom), bits per pixel and compression.
struct TBitmapFileHeader {
  int32_t Width = 0, Height = 0;
  bool TopDown = false;
  uint32_t Bits = 0, Compression = 0;
};

// Reads the header from Stream's position as TBitmapFileReader does, with the same checks but no
// image limit, so that a size over it can be reported; false for what is no readable bitmap.
bool ReadBitmapFileHeader(TStream& Stream, TBitmapFileHeader& Header);

// How many BMP headers this process has read (each reader made counts one): a picture meant to be
// decoded once can be checked for being read again.
uint64_t BitmapFileHeaderReads();

// A BMP file's header read at once (EInvalidGraphic for what is no readable bitmap, EGraphicLimit
// for a size over the limits, as TBitmap::LoadFromStream raises) and its rows as they are asked
// for, in any order, in the bitmap format TBitmap::LoadFromStream makes of them. Rows the file
// lacks are black, as are the bytes of a row past the file's end. RLE files cannot be read a row at
// a time (Rows() false): TBitmap::LoadFromStream reads them whole.
class TBitmapFileReader : public TRowSource {
 public:
  explicit TBitmapFileReader(TStream& Stream, size_t BandBytes = kBitmapBandBytes);
  const TRowLayout& Layout() const override { return layout_; }
  const uint8_t* Row(int32_t Y) override;
  bool Rows() const { return !rle_; }
  // The file holds every row in full (none would be made black).
  bool Whole() const { return whole_; }
  // Bits per pixel as the file stores them (16-bit rows are made 24-bit).
  uint32_t Bits() const { return bpp_; }
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;

 private:
  friend class TBitmap;
  // Row Y (top-down) as the file holds it and how many of its bytes the file has.
  const uint8_t* FileRow(int32_t Y, size_t& Have);
  // Converts N bytes of a file row into the bitmap's row D (RowBytes bytes, padding included).
  void Convert(const uint8_t* S, size_t N, uint8_t* D) const;

  TStream& stream_;
  TRowLayout layout_;
  uint32_t bpp_ = 0;
  bool rle_ = false, rle4_ = false, topDown_ = false, whole_ = false;
  uint32_t masks_[3] = {0, 0, 0}, alphaMask_ = 0;
  int64_t data_ = 0;  // where the pixel data starts in the stream
  size_t srcStride_ = 0, rowBytes_ = 0;
  size_t bandBytes_;
  int64_t bandFirst_ = 0, bandRows_ = 0;  // the file rows the band holds
  size_t bandHave_ = 0;                   // bytes of them read
  std::vector<uint8_t> band_, row_;
  // The stream's bytes where a memory stream holds them: rows are read there, with no band.
  std::optional<std::string_view> held_;
};

}  // namespace platform
