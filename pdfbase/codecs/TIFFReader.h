// The TIFF reader both libraries use: a whole TIFF held in memory parsed into one page record per
// image file directory (with the raw strip or tile data, JPEG tables joined to JPEG strips), and
// uncompressed and LZW pages drawn into a bitmap. Sizes are bounded by the limits the caller passes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbase/codecs/TIFFDirectory.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace pdfbase {

struct TTIFFEntry;

// A seekable stream as a TIFF's source, read where the pieces asked for lie. The stream stays the
// caller's and must outlive the source; its size is taken once.
class TTIFFStreamSource : public TTIFFSource {
 public:
  explicit TTIFFStreamSource(platform::TStream& Stream)
      : stream_(Stream), size_(uint64_t(std::max<int64_t>(Stream.Size(), 0))) {}
  uint64_t Size() const override { return size_; }
  void Read(uint64_t At, size_t Length, char* Out) const override;

 private:
  platform::TStream& stream_;
  uint64_t size_;
};

// The bounds a parse or a drawing keeps to; the caller fills them from its own limits.
struct TTIFFLimits {
  int64_t MaxDecodedSize = int64_t(1) << 30;    // bytes one page's strips may copy or decode to
  int64_t MaxImagePixels = int64_t(256) << 20;  // width x height of one page
};

// What a page's directory says, without its data.
struct TTIFFDirectory {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t Kind = 0;
  uint8_t Photometric = 0;
  int32_t DPIX = 0;
  int32_t DPIY = 0;
  int32_t RowsPerStrip = 0;
  bool BlackIsZero = false;
  int32_t BitsPerSample = 0;
  int32_t SamplesPerPixel = 1;
  int32_t ExtraSamples = 0;
  int32_t Predictor = 1;
  int32_t FillOrder = 0;
  bool Tiled = false;
  int32_t TileWidth = 0;
  int32_t TileLength = 0;
  bool EncodedByteAlign = false;
  std::vector<int32_t> ColorMap;
  bool PlanarSeparate = false;
  // "MM": samples wider than a byte are stored most significant byte first, as PDF wants them.
  bool BigEndian = false;
  // The tags as the directory gives them, for readers that keep the page's own terms.
  int32_t Compression = 1;      // TIFF's default when the tag is absent
  int32_t PhotometricTag = -1;  // -1 when absent
  int32_t T4Options = 0;
  double XResolution = 0;  // 0 when absent or unusable
  double YResolution = 0;
  int32_t ResolutionUnit = 2;
  int32_t YCbCrSubsampling[2] = {2, 2};
  std::vector<double> YCbCrCoefficients;    // empty when absent
  std::vector<double> ReferenceBlackWhite;  // empty when absent
  bool RepeatedTag = false;                 // the directory gives some tag twice (the later one counts)
};

// Where one strip or tile lies in the file, cut to the file's end.
struct TTIFFPiece {
  uint64_t Offset = 0;
  uint64_t Size = 0;
};

struct TTIFFPage : TTIFFDirectory {
  std::vector<std::string> Strips;  // empty when the reader left the data in the file
  std::vector<TTIFFPiece> Pieces;   // always given, one a strip or tile
  std::string JPEGTables;           // what a JPEG strip gets before its own data
};

// Page's strips copied out of the file Data its pieces lie in (JPEG strips with their tables).
void CopyTIFFStrips(std::string_view Data, TTIFFPage& Page);
// The same from a file read through File.
void CopyTIFFStrips(const TTIFFReader& File, TTIFFPage& Page);

// The rows of an uncompressed or LZW page (Kind 2 or 3) as ReadUncompressedPage and ReadLZWPage draw
// it, drawn a strip at a time as they are asked for, top to bottom, each strip read from the file
// when its first row is: neither the page nor its strips are ever whole (a page of one strip is).
class TTIFFPageRows : public platform::TRowSource {
 public:
  // Page as a load gives it (its strips need not be copied) of the file Source reads; both must
  // outlive this.
  TTIFFPageRows(const TTIFFPage& Page, const TTIFFSource& Source, const TTIFFLimits& Limits);
  ~TTIFFPageRows() override;
  TTIFFPageRows(const TTIFFPageRows&) = delete;
  TTIFFPageRows& operator=(const TTIFFPageRows&) = delete;

  // False for a page the drawers do not draw or one past the limits: no row is given.
  bool Valid() const { return s_ != nullptr; }
  // What the rows hold at once: a strip as read, decoded and drawn.
  int64_t HeldBytes() const;
  const platform::TRowLayout& Layout() const override { return layout_; }
  const uint8_t* Row(int32_t Y) override;

 private:
  struct TState;
  const TTIFFPage& page_;
  const TTIFFSource& source_;
  platform::TRowLayout layout_;
  std::unique_ptr<TState> s_;
};

class TPDFTIFF {
 public:
  TPDFTIFF();
  ~TPDFTIFF();
  TPDFTIFF(const TPDFTIFF&) = delete;
  TPDFTIFF& operator=(const TPDFTIFF&) = delete;
  TPDFTIFF(TPDFTIFF&&) = default;
  TPDFTIFF& operator=(TPDFTIFF&&) = default;

  bool Valid = false;
  uint16_t PageCount = 0;
  std::vector<TTIFFPage> Pages;
  std::unique_ptr<platform::TBitmap> Bitmap;
  uint32_t IFDPointerOffset = 0;
  std::vector<std::string> IFDPointers;
  bool UnsupportedJPEG = false;
  // BigTIFF files (version 43) are read only when this is set before a load.
  bool AcceptBigTIFF = false;
  // Cleared before a load, the strips stay in the file (each page gives their pieces only): for a
  // caller that keeps the file's bytes and copies only what it needs.
  bool CopyStrips = true;

  // Parses the TIFF in Data: every page for PageIndex below 0, else the zero-based page PageIndex
  // (the first page when the file has fewer). Offsets and counts are kept inside Data; an IFD chain
  // that comes back to an IFD already seen ends there; a page whose strips would copy more than
  // Limits.MaxDecodedSize bytes makes the file invalid and ends the parse.
  void LoadFromString(std::string_view Data, int32_t PageIndex, const TTIFFLimits& Limits);
  // The same read from Source as needed: the directories' bytes and the strips copied (when
  // CopyStrips is set), never the whole file at once.
  void LoadFromSource(const TTIFFSource& Source, int32_t PageIndex, const TTIFFLimits& Limits);
  // A memory stream's bytes are parsed where they lie, other streams are read as a source: a big
  // file is not held twice while its strips are copied out of it.
  void LoadFromStream(platform::TStream& Stream, int32_t PageIndex, const TTIFFLimits& Limits);
  // Copies page Index (1-based) into Page; out of range leaves Page as it was.
  void GetPage(int32_t Index, TTIFFPage& Page) const;
  // Draw page Index (1-based) into Bitmap; false (Bitmap left empty) for a page that does not
  // exist, has no drawable layout, or is over Limits.MaxImagePixels.
  bool ReadUncompressedPage(int32_t Index, const TTIFFLimits& Limits);
  bool ReadLZWPage(int32_t Index, const TTIFFLimits& Limits);

 private:
  bool bigTIFF_ = false;
  void Load(const TTIFFReader& R, int32_t PageIndex, const TTIFFLimits& Limits);
  bool ParseIFD(const TTIFFReader& R, uint32_t Offset, TTIFFPage& Page, uint32_t& Next, bool& Empty,
                const TTIFFLimits& Limits);
  // What a directory's tags give beyond the page's own fields, while it is read.
  struct TDirectoryTags;
  // One tag of a directory into Page or T; ReadJPEGTag takes those of JPEG and YCbCr.
  void ReadTag(const TTIFFEntry& E, TTIFFPage& Page, TDirectoryTags& T);
  void ReadJPEGTag(const TTIFFEntry& E, TTIFFPage& Page, TDirectoryTags& T);
  // Page's pieces from the offsets and counts of T, inside a file of FileSize bytes; false (the
  // file invalid) when they would copy more than Limits allow.
  bool PlacePieces(uint64_t FileSize, TDirectoryTags& T, TTIFFPage& Page, const TTIFFLimits& Limits);
};

}  // namespace pdfbase
