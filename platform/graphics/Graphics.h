// The non-visual picture classes the libraries draw into and exchange: TGraphic, TBitmap with its
// 1-, 4-, 8-, 24- and 32-bit device-independent pixel formats and palettes, a TCanvas that fills and
// copies, and the registry of picture formats by file extension.
//
// Pixels are held as a Windows DIB would hold them: rows padded to 4 bytes, 24-bit pixels in blue,
// green, red order, 32-bit pixels blue, green, red and a fourth byte; rows lie top-down in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/PixelMemory.h"
#include "platform/rtl/Classes.h"

namespace platform {

class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// A size a picture may not take: the limit of GraphicLimits() or one that no memory could hold.
class EGraphicLimit : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

struct TGraphicLimits {
  int64_t MaxPixels = int64_t(256) << 20;  // width x height of one bitmap
  // Bytes one picture may hold while it is decoded, converted or drawn: its pixels as held, the
  // codec's working set and, where it is drawn, mask and device bitmap at their meeting size. The
  // largest real images (scans of 100 megapixels) stay below it; a picture at the pixel limit does
  // not, and is drawn at the resolution it is drawn at, converted a band of rows at a time where the
  // output allows it, or refused.
  int64_t MaxBytes = int64_t(512) << 20;
};
// The limits of this process's bitmaps; set at start-up, lowered by tests.
TGraphicLimits& GraphicLimits();

// Sets the limits for one scope and puts the old ones back at its end (for tests and fuzzers).
class TScopedGraphicLimits {
 public:
  TScopedGraphicLimits() : saved_(GraphicLimits()) {}
  ~TScopedGraphicLimits() { GraphicLimits() = saved_; }
  TScopedGraphicLimits(const TScopedGraphicLimits&) = delete;
  TScopedGraphicLimits& operator=(const TScopedGraphicLimits&) = delete;

 private:
  TGraphicLimits saved_;
};

// "the image budget of N MB": how every refusal for the byte budget names it.
std::string ImageBudgetText();
// Bytes in whole megabytes, rounded up: a need past a limit never reads as the limit itself.
int64_t MegabytesNeeded(int64_t Bytes);
// "need N MB, above the image budget of M MB": how a refusal for the byte budget says what the
// picture needed (Bytes, rounded up).
std::string ImageBudgetNeedText(int64_t Bytes);
// Raises EGraphicLimit ("W x H pixels need N MB, above the image budget of M MB") when Bytes, what a
// W x H picture would hold, pass GraphicLimits().MaxBytes.
void CheckImageBudget(int64_t Width, int64_t Height, int64_t Bytes);
// Bytes a W x H picture decoded whole is counted at: 32 bits a pixel (the form any road may turn
// it into, beside what it was decoded to) and Extra bytes a pixel its decoder holds as well.
int64_t PictureBytes(int64_t Width, int64_t Height, int64_t Extra = 0);
// Whether a W x H picture may be decoded whole: within the pixel limit and, at PictureBytes, the
// byte budget. CheckPictureSize raises EGraphicLimit with the limit's message where it may not.
bool PictureSizeAllowed(int64_t Width, int64_t Height, int64_t Extra = 0);
void CheckPictureSize(int64_t Width, int64_t Height, int64_t Extra = 0);

enum class TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// One palette entry in DIB order.
struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

// A colour as 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
// No colour at all: what is drawn in it is left out.
constexpr TColor clNone = 0x1FFFFFFF;
inline uint8_t GetRValue(TColor C) { return static_cast<uint8_t>(C); }
inline uint8_t GetGValue(TColor C) { return static_cast<uint8_t>(C >> 8); }
inline uint8_t GetBValue(TColor C) { return static_cast<uint8_t>(C >> 16); }
inline TColor RGB(uint8_t R, uint8_t G, uint8_t B) { return TColor(R) | TColor(G) << 8 | TColor(B) << 16; }

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
inline TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }

class TCanvas;
class TBitmap;

// The clipboard formats a picture puts itself on the clipboard in: the stand-in's clipboard data of
// either is a TBitmap (the program itself talks to the system clipboard).
constexpr uint16_t CF_BITMAP = 2;
constexpr uint16_t CF_DIB = 8;
// Raises EInvalidGraphic "Unsupported clipboard format" unless Format is CF_DIB or CF_BITMAP, the
// formats whose data is a bitmap.
void CheckBitmapClipboardFormat(uint16_t Format);

class TGraphic {
 public:
  TGraphic() = default;
  // A copy is a new picture: the change handler stays with the picture it was set on.
  TGraphic(const TGraphic&) {}
  TGraphic& operator=(const TGraphic&) { return *this; }
  virtual ~TGraphic() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  // Copies Source's picture; a graphic that cannot take Source raises EInvalidGraphic.
  virtual void Assign(const TGraphic& Source);
  // Puts this picture into Dest; the default hands Dest a 24-bit copy through a bitmap.
  virtual void AssignTo(TBitmap& Dest) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  // Sets Modified and calls OnChange; raised by the graphics whose picture changed.
  virtual void Changed();
  std::function<void(TGraphic& Sender)> OnChange;
  bool Modified = false;
};

// Bits of one pixel of Format (pfDevice, 15 and 16 bits are held as 24).
int32_t PixelFormatBits(TPixelFormat Format);

// A picture's size, pixel format (one of TBitmap's own: 1, 4, 8, 24 or 32 bits) and palette, as
// its rows are handed from a decoder to what keeps them or from their holder to an encoder one at
// a time: a picture too big to hold twice goes from one file to another without being whole in memory.
struct TRowLayout {
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat Format = TPixelFormat::pf24bit;
  std::vector<TRGBQuad> Palette;  // palette formats only
};

// Where a decoder puts a picture's rows: Start once, then each row asked for, written whole (the
// padding past its last pixel left alone) and done, top to bottom.
class TRowTarget {
 public:
  virtual ~TRowTarget() = default;
  // Raises EGraphicLimit for a size no bitmap may take.
  virtual void Start(const TRowLayout& Layout) = 0;
  virtual uint8_t* Row(int32_t Y) = 0;
  virtual void RowDone(int32_t Y) = 0;
};

// Where an encoder reads a picture's rows, in any order: each stays valid until the next is asked for.
class TRowSource {
 public:
  virtual ~TRowSource() = default;
  virtual const TRowLayout& Layout() const = 0;
  virtual const uint8_t* Row(int32_t Y) = 0;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(const TBitmap& Other);
  TBitmap& operator=(const TBitmap& Other);
  // A move takes the pixels and leaves the source empty (0 x 0); each keeps its own canvas.
  TBitmap(TBitmap&& Other) noexcept;
  TBitmap& operator=(TBitmap&& Other) noexcept;
  ~TBitmap() override;

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  // Size changes keep the pixels that stay inside; new pixels are zero. Raises EGraphicLimit for a
  // size over GraphicLimits().MaxPixels or a negative one.
  void SetSize(int32_t W, int32_t H);
  void SetWidth(int32_t W) { SetSize(W, height_); }
  void SetHeight(int32_t H) { SetSize(width_, H); }
  // Drops the pixels, then makes W x H pixels of Format with every byte Fill (palette formats take
  // their default palette): what a page drawn from scratch needs, in one pass over memory held as a
  // page's (pixelmemory). The same limits as SetSize; the bitmap is empty when they raise.
  void Recreate(int32_t W, int32_t H, TPixelFormat Format, uint8_t Fill);
  // As Recreate, but the bytes of each row past its last pixel are zero and the pixels are left as
  // the memory held them: for a decoder that writes every pixel of every row before any is read.
  void RecreateForOverwrite(int32_t W, int32_t H, TPixelFormat Format);

  // Bytes from one row to the next of a W x H bitmap of Format; raises EGraphicLimit where SetSize would.
  static int32_t StrideFor(int32_t W, int32_t H, TPixelFormat Format);

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels to the new format. Towards a palette format every pixel takes the nearest
  // palette entry (1 bit: black and white; 4 bits: the 16 VGA colours; 8 bits: the palette it has,
  // or a 6 x 6 x 6 colour cube); pfDevice means 24 bits; 15 and 16 bits are held as 24.
  void SetPixelFormat(TPixelFormat Format);
  int32_t BitsPerPixel() const;
  // Bytes from one row to the next (a multiple of 4).
  int32_t RowBytes() const { return stride_; }
  uint8_t* ScanLine(int32_t Row);
  const uint8_t* ScanLine(int32_t Row) const;

  // Palette of a 1-, 4- or 8-bit bitmap; empty for the others.
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  void SetPalette(const std::vector<TRGBQuad>& Palette);

  // The colour of a pixel as 0x00BBGGRR, through the palette for palette formats; 0 outside.
  TColor GetPixel(int32_t X, int32_t Y) const;
  // Sets a pixel to a colour (nearest palette entry for palette formats); ignored outside.
  void SetPixel(int32_t X, int32_t Y, TColor C);

  TCanvas& Canvas();
  bool Empty() const override { return width_ == 0 || height_ == 0; }

  // Windows BMP with a file header: 1, 4, 8, 16, 24 and 32 bits, RLE4, RLE8 and bit fields; the
  // core, info and V4/V5 headers; bottom-up and top-down rows. Raises EInvalidGraphic for data that
  // is no readable bitmap (the bitmap is then unchanged) and EGraphicLimit for one that is too big.
  void LoadFromStream(TStream& Stream) override;
  // BMP: file header, 40-byte info header with XPelsPerMeter/YPelsPerMeter, palette, bottom-up rows.
  void SaveToStream(TStream& Stream) override;
  void Assign(const TGraphic& Source) override;
  void AssignTo(TBitmap& Dest) const override { Dest = *this; }
  // The clipboard's bitmap (CF_DIB or CF_BITMAP; CheckBitmapClipboardFormat raises for any other)
  // becomes this bitmap, palette and resolution included; saving gives a copy of this one under CF_DIB.
  void LoadFromClipboardFormat(uint16_t Format, const TBitmap& Data);
  void SaveToClipboardFormat(uint16_t& Format, TBitmap& Data) const;

  // Resolution fields read from or written into the BMP header (pixels per metre; 0 when unknown).
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;

  // The standard palettes.
  static std::vector<TRGBQuad> GreyPalette(int32_t Entries);
  static std::vector<TRGBQuad> DefaultPalette(TPixelFormat Format);

 private:
  // Pixels of a new W x H bitmap with every byte Fill (Clear false: only the row padding is zero).
  void Allocate(int32_t W, int32_t H, TPixelFormat Format, TPixelBytes& Pixels, int32_t& Stride, uint8_t Fill = 0,
                bool Clear = true) const;
  uint8_t NearestIndex(TColor C) const;
  void ClearAfterMove() noexcept;
  static void CopyPixels(const TPixelBytes& From, TPixelBytes& To);
  // Between 24 and 32 bits in the pixel buffer itself.
  void ConvertRGBInPlace(TPixelFormat Format);

  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  int32_t stride_ = 0;
  TPixelBytes pixels_;
  std::vector<TRGBQuad> palette_;
  std::unique_ptr<TCanvas> canvas_;
};

// A bitmap made by a decoder row by row: Start makes it anew (as RecreateForOverwrite) with the palette.
class TBitmapRowTarget : public TRowTarget {
 public:
  explicit TBitmapRowTarget(TBitmap& Bitmap) : bitmap_(Bitmap) {}
  void Start(const TRowLayout& Layout) override;
  uint8_t* Row(int32_t Y) override { return bitmap_.ScanLine(Y); }
  void RowDone(int32_t) override {}

 private:
  TBitmap& bitmap_;
};

// A bitmap's own rows read by an encoder.
class TBitmapRowSource : public TRowSource {
 public:
  explicit TBitmapRowSource(const TBitmap& Bitmap);
  const TRowLayout& Layout() const override { return layout_; }
  const uint8_t* Row(int32_t Y) override { return bitmap_.ScanLine(Y); }

 private:
  const TBitmap& bitmap_;
  TRowLayout layout_;
};

// Rows of any bitmap format as 8-bit colour samples, a row at a time, so that an encoder or a writer
// that takes one form needs no converted copy of a whole picture: palette rows looked up as GetPixel
// reads them (an index past the palette is black), 24 and 32-bit rows taken apart; blue, green, red
// as bitmaps hold them or red, green, blue as files and PDF do; the fourth byte of 32-bit rows
// dropped or, with KeepFourth, kept as a fourth sample.
class TColourRows {
 public:
  TColourRows(const TRowLayout& Layout, bool RedFirst, bool KeepFourth = false);
  // 3, or 4 for 32-bit rows kept whole.
  int32_t Channels() const { return channels_; }
  // Row, as Layout holds it, into Out: Layout.Width x Channels() bytes.
  void Convert(const uint8_t* Row, uint8_t* Out) const;

 private:
  int32_t width_, bits_, channels_;
  bool redFirst_;
  std::vector<uint8_t> lut_;  // palette formats: three samples an index, in the output's order
};

enum class TBrushStyle : uint8_t { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Drawing on a bitmap: what the codecs and the devices above them need of a canvas.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& Owner) : owner_(Owner) {}
  TBrush Brush;
  void FillRect(const TRect& R);
  // Draws Graphic with its top-left corner at (X, Y), opaque, clipped to the bitmap.
  void Draw(int32_t X, int32_t Y, const TGraphic& Graphic);
  // Draws Graphic scaled into R (nearest pixel).
  void StretchDraw(const TRect& R, const TGraphic& Graphic);
  // Copies rectangle Source of Canvas scaled into Dest (nearest pixel).
  void CopyRect(const TRect& Dest, const TCanvas& Canvas, const TRect& Source);
  TColor Pixels(int32_t X, int32_t Y) const { return owner_.GetPixel(X, Y); }
  void SetPixels(int32_t X, int32_t Y, TColor C) { owner_.SetPixel(X, Y, C); }
  void Lock() { ++locks_; }
  void Unlock() {
    if (locks_ > 0) --locks_;
  }
  int32_t LockCount() const { return locks_; }
  TBitmap& Bitmap() { return owner_; }

 private:
  TBitmap& owner_;
  int32_t locks_ = 0;
};

// Locks a canvas for one scope.
class TCanvasLock {
 public:
  explicit TCanvasLock(TCanvas& C) : c_(C) { c_.Lock(); }
  ~TCanvasLock() { c_.Unlock(); }
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas& c_;
};

// The picture-format registry: graphic classes by file extension (without the dot, any case).
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;
struct TFileFormat {
  std::string Extension;
  std::string Description;
  TGraphicFactory Create;
  const void* ClassTag = nullptr;  // identifies the class for unregistering
};

class TPicture {
 public:
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicFactory Factory,
                                 const void* ClassTag);
  static void UnregisterGraphicClass(const void* ClassTag);
  // The format registered for an extension, if any.
  static std::optional<TFileFormat> FindFormat(const std::string& Extension);
  static std::vector<TFileFormat> Formats();
};

// The screen resolution the code reads (Screen.PixelsPerInch, LOGPIXELSY): one setting for both
// libraries and the program, whatever the monitor, so sizes in screen pixels mean the same everywhere.
constexpr int32_t ScreenPixelsPerInch = 96;

// A font as the drawing code names it: face, size, style and character set. It holds no system
// object; the GDI stand-in makes its font handle from these properties (CreateFontOf).
class TFont {
 public:
  static constexpr uint8_t fsBold = 1;
  static constexpr uint8_t fsItalic = 2;
  static constexpr uint8_t fsUnderline = 4;
  static constexpr uint8_t fsStrikeOut = 8;

  std::string Name = "Arial";
  uint8_t Style = 0;    // fs* bits
  uint8_t Charset = 1;  // DEFAULT_CHARSET
  TColor Color = clBlack;
  // Pixels per inch of the device the size is measured for (the screen's, shared by the libraries).
  int32_t PixelsPerInch = ScreenPixelsPerInch;

  // Size in points and Height in pixels are one property: a negative height is the em size, a
  // positive one the cell height. Setting either sets the other.
  int32_t GetSize() const;
  void SetSize(int32_t Points);
  int32_t GetHeight() const { return height_; }
  void SetHeight(int32_t Pixels) { height_ = Pixels; }
  void Assign(const TFont& Source) { *this = Source; }

 private:
  int32_t height_ = -13;  // 10 points at 96 pixels per inch
};

}  // namespace platform
