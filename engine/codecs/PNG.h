// The engine's own PNG reader and writer. The reader turns a PNG stream into what an image XObject
// needs (header values, palette and transparency as stored, the compressed ICC profile, and either
// the file's own zlib data or separate recompressed colour and alpha planes); the writer writes a
// bitmap as an 8-bit RGB or RGBA PNG with resolution, a transparent colour and a profile, and the
// row writer a picture's rows as they come from a decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

// A byte string that may be held in another form until it is first read: the stored form is turned
// into the bytes, once, on first access. The PNG reader keeps decoded planes this way, so a load that
// only needs pixels never pays for compressing them, while a caller that asks for the compressed
// bytes gets them as if they had been made at load.
class TDeferredBytes {
 public:
  using TConversion = std::function<std::string(const std::string&)>;

  TDeferredBytes() = default;
  TDeferredBytes(std::string Bytes) : bytes_(std::move(Bytes)) {}  // NOLINT: reads as a byte string
  TDeferredBytes& operator=(std::string Bytes);
  TDeferredBytes& operator+=(const std::string& More);

  // Holds Source; the bytes become Convert(Source) on first read. With NeverEmpty the conversion of
  // a non-empty source is known to be non-empty, so empty() needs no conversion.
  void Defer(std::string Source, TConversion Convert, bool NeverEmpty);
  bool Deferred() const { return deferred_; }
  // The form held while the conversion is pending (empty when nothing is pending).
  const std::string& Source() const { return deferred_ ? source_ : empty_; }
  // Ends the deferral by keeping the source itself as the bytes (for a caller that wants that form).
  void KeepSource();
  // The bytes, moved out; the field is left empty.
  std::string Release();

  const std::string& Bytes() const;
  operator const std::string&() const { return Bytes(); }  // NOLINT: reads as a byte string
  bool empty() const;
  size_t size() const { return Bytes().size(); }
  const char* data() const { return Bytes().data(); }
  void clear();
  friend bool operator==(const TDeferredBytes& A, const std::string& B) { return A.Bytes() == B; }
  friend bool operator==(const TDeferredBytes& A, const TDeferredBytes& B) { return A.Bytes() == B.Bytes(); }

 private:
  mutable std::string bytes_;
  mutable std::string source_;
  mutable TConversion convert_;
  mutable bool deferred_ = false;
  bool neverEmpty_ = false;
  static const std::string empty_;
};

class TPNGReader {
 public:
  TPNGReader();
  virtual ~TPNGReader() = default;

  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t BitDepth = 0;
  int32_t ColorBits = 0;
  int32_t AlphaBits = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
  uint32_t PaletteCount = 0;
  std::string Palette;
  std::string Transparency;
  // After decoding, ImageData inflates the file's data on first read, and ColorData and AlphaData
  // compress their planes on first read; ColorPlane and AlphaPlane give the planes without that.
  TDeferredBytes ImageData;
  TDeferredBytes ColorData;
  TDeferredBytes AlphaData;
  uint32_t DPIX = 96;
  uint32_t DPIY = 96;
  bool PassThrough = false;
  bool ReduceColor16 = false;
  bool ReduceAlpha16 = false;
  bool ScanOnly = false;
  uint32_t PalettePosition = 0;
  uint32_t TransparencyPosition = 0;
  uint32_t ImageDataPosition = 0;
  std::string ICCProfile;
  bool ForceDecode = false;
  // Cleared, a load reads the chunks and decodes nothing (the planes stay empty): a picture that is
  // not interlaced is then read a row at a time through TPNGRows.
  bool DecodeOnLoad = true;

  // Reads one PNG from the stream's position. Header values outside the standard's combinations,
  // or an image over EngineLimits().MaxImagePixels, are not decoded (ColorData stays empty); one
  // whose planes pass the image budget raises EGraphicLimit with its message before they are made.
  void LoadFromStream(platform::TStream& Stream);
  // What a decode of the loaded picture holds: its planes, made whole, and the file's image data
  // beside them; 0 where a load keeps the image data as they are (pass-through form).
  int64_t DecodeBytes() const;
  std::string GetPaletteLookup() const;
  // A new bitmap of the decoded image (32 bits with alpha, else 24), or nullptr; an image held in
  // pass-through form is decoded first.
  std::unique_ptr<platform::TBitmap> CreateAlphaBitmap();
  // The decoded planes (layouts as ColorBits and AlphaBits say) without their compression: while a
  // field still holds its plane nothing is converted; a field already compressed is inflated back and
  // held as a plane again (a later read compresses it to the same bytes). Empty when the image was
  // not decoded or is held in pass-through form.
  const std::string& ColorPlane() { return Plane(ColorData, colorInflated_); }
  const std::string& AlphaPlane() { return Plane(AlphaData, alphaInflated_); }

 private:
  friend class TPNGRows;
  bool HeaderValid() const;
  // Whether a load keeps the file's image data as they are instead of decoding planes.
  bool KeepsImageData() const;
  void Decode();
  const std::string& Plane(TDeferredBytes& Field, bool Inflated) const;
  // CreateAlphaBitmap left the plane itself in the field.
  bool colorInflated_ = false;
  bool alphaInflated_ = false;
};

// The rows of a picture that is not interlaced, decoded one at a time from the file's data a reader
// holds (one loaded with DecodeOnLoad cleared decodes nothing itself), into colour and alpha samples
// as the reader's planes hold them: a picture goes on as it is decoded, never whole. Rows past
// damaged or missing data are white, as in the planes.
class TPNGRows {
 public:
  // Reader's data is read where it lies: the reader must outlive this.
  explicit TPNGRows(const TPNGReader& Reader);
  ~TPNGRows();
  TPNGRows(const TPNGRows&) = delete;
  TPNGRows& operator=(const TPNGRows&) = delete;

  // False for an interlaced picture, or one a load would not decode (no image data, a header the
  // reader refuses): no row is given.
  bool Valid() const { return s_ != nullptr; }
  // Bytes of a row and bits of a sample in each plane (the alpha plane's 0 without alpha).
  size_t ColorRowBytes() const;
  size_t AlphaRowBytes() const;
  int32_t ColorBits() const;
  int32_t AlphaBits() const;
  // The next row, top to bottom: its colour samples into Color and, unless it is null, its alpha
  // samples into Alpha.
  void Next(uint8_t* Color, uint8_t* Alpha);

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// A PNG picture as 24-bit rows, made one at a time as they are asked for, top to bottom: palette
// looked up, grey spread over three bytes, alpha left out. A picture that is not interlaced is
// decoded a row at a time from the file's data, so that it is never whole anywhere; an interlaced
// one is decoded whole into the reader's planes first, within the image budget.
class TPNGBitmapRows : public platform::TRowSource {
 public:
  // Reader holds a picture loaded without decoding (DecodeOnLoad cleared) or, interlaced, with its
  // planes decoded.
  explicit TPNGBitmapRows(std::unique_ptr<TPNGReader> Reader);
  ~TPNGBitmapRows() override;
  const platform::TRowLayout& Layout() const override { return layout_; }
  // Rows are asked for top to bottom, each once.
  const uint8_t* Row(int32_t Y) override;

 private:
  std::unique_ptr<TPNGReader> r_;
  TPNGRows rows_;
  platform::TRowLayout layout_;
  int colors_ = 3, bits_ = 8;
  std::vector<uint8_t> row_, samples_, lut_;
};

class TPNGRowEncoder;

// Bitmaps of any format are written without a converted copy: each row becomes RGB samples as it is
// packed. The image data are one IDAT chunk.
class TPNGWriter {
 public:
  explicit TPNGWriter(platform::TBitmap* Bitmap);
  ~TPNGWriter();
  TPNGWriter(const TPNGWriter&) = delete;
  TPNGWriter& operator=(const TPNGWriter&) = delete;

  int32_t DPI = 0;
  platform::TBitmap* Bitmap = nullptr;
  bool HasAlpha = false;
  std::vector<std::string> AlphaMask;
  bool HasTransparentColor = false;
  uint32_t TransparentColor = 0;
  std::string ICCProfile;
  // zlib's level, -1 its default; bytes made only to be drawn at once take the fastest.
  int32_t CompressionLevel = -1;

  void SetDPI(int32_t Value) { DPI = Value; }
  void SetAlphaMask(platform::TBitmap* Mask, bool Invert);
  void SetICCProfile(const std::string& Profile);
  void SaveToStream(platform::TStream& Stream);
};

// A picture's rows written into Stream as an 8-bit RGB PNG (alpha and a fourth byte left out) as they
// come, top to bottom, in any bitmap format: only a row and a block of compressed data are held, so
// a picture goes from its decoder into a PNG file without being whole anywhere. The image data go out
// in IDAT chunks of about a megabyte.
class TPNGRowWriter : public platform::TRowTarget {
 public:
  // DPI: the resolution written into pHYs, 0 meaning 96.
  TPNGRowWriter(platform::TStream& Stream, int32_t DPI);
  ~TPNGRowWriter() override;
  TPNGRowWriter(const TPNGRowWriter&) = delete;
  TPNGRowWriter& operator=(const TPNGRowWriter&) = delete;

  // Writes the chunks before the image data; raises EGraphicLimit for a size past the pixel limit.
  void Start(const platform::TRowLayout& Layout) override;
  uint8_t* Row(int32_t Y) override;
  void RowDone(int32_t Y) override;
  // After the last row: the rest of the image data and the end of the file (rows never given are
  // zero bytes). Raises EInvalidGraphic when Start never came.
  void Finish();
  const platform::TRowLayout& Layout() const { return layout_; }

 private:
  platform::TStream& stream_;
  int32_t dpi_;
  platform::TRowLayout layout_;
  std::vector<uint8_t> row_;
  int32_t done_ = 0;
  std::unique_ptr<TPNGRowEncoder> encoder_;
};

// One PNG chunk: length, type, data and CRC.
std::string PNGChunk(const char* Type, const std::string& Data);
// A two-colour bitmap as a 1-bit PNG with a two-entry palette taken from the bitmap's (a bitmap of
// another format is reduced to black and white first); with Transparency a tRNS chunk that keeps both
// entries opaque, for a caller that makes one of them transparent later in place.
void SaveBilevelPNG(const platform::TBitmap& Bitmap, platform::TStream& Stream, bool Transparency = false);

}  // namespace engine
