// The image resource: detection, JPEG headers, the bitmap, JPEG and PNG writers, the document's
// image list and the page that places an image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/images/Image.h"
#include "engine/codecs/PNG.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/objects/RefResolver.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

namespace {

using engine::TPDFDocument;
using engine::TPDFImage;

// Null gives an empty string, so a dictionary entry that is missing fails a text comparison
// instead of crashing.
std::string Text(engine::TPDFObject* Value) {
  std::string T;
  if (Value != nullptr) Value->AppendText(T);
  return T;
}

// This undoes Flate only. Where a stream also has a predictor the result is still filtered, so it
// suits streams without one.
std::string Inflated(const std::string& Data) {
  std::string Out;
  pdfbase::FlateInflate(Data.data(), Data.size(), Out);
  return Out;
}

// Writing leaves the position at the end, so the stream is rewound; a reader would otherwise find
// nothing.
platform::TMemoryStream StreamOf(const std::string& Bytes) {
  platform::TMemoryStream M;
  M.WriteString(Bytes);
  M.SetPosition(0);
  return M;
}

// Only the low 16 bits are kept. LE32 depends on this when it joins the low half and the shifted
// high half.
std::string LE16(uint32_t V) { return std::string{char(V), char(V >> 8)}; }
std::string LE32(uint32_t V) { return LE16(V) + LE16(V >> 16); }
std::string BE32(uint32_t V) { return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; }

// A 24-bit (or 32-bit, fourth bytes 0) BMP of W x H whose row Y is all the colour Row(Y) (0xRRGGBB);
// rows stored bottom-up, or top-down with a negative height.
std::string BMP(int32_t W, int32_t H, bool TopDown, uint32_t (*Row)(int32_t), uint16_t Bits = 24) {
  // BMP rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes and are
  // stored in 12.
  const int32_t Stride = (W * Bits / 8 + 3) / 4 * 4;
  std::string Pixels;
  for (int32_t i = 0; i < H; ++i) {
    // The i-th stored row is picture row i in a top-down file and row H - 1 - i in a bottom-up
    // one, so both forms describe the same picture.
    const uint32_t C = Row(TopDown ? i : H - 1 - i);
    std::string Line;
    for (int32_t X = 0; X < W; ++X) {
      Line += std::string{char(C), char(C >> 8), char(C >> 16)};
      if (Bits == 32) Line += '\0';
    }
    Line.resize(size_t(Stride), '\0');
    Pixels += Line;
  }
  // The file header has 14 bytes and the info header 40, which puts the pixels at 54. Width lies
  // at byte 18, height at 22 and bit count at 28, where later tests patch them. 3780 pixels per
  // metre are 96 per inch.
  return "BM" + LE32(uint32_t(54 + Pixels.size())) + LE32(0) + LE32(54) + LE32(40) + LE32(uint32_t(W)) +
         LE32(uint32_t(TopDown ? -H : H)) + LE16(1) + LE16(Bits) + LE32(0) + LE32(uint32_t(Pixels.size())) +
         LE32(3780) + LE32(3780) + LE32(0) + LE32(0) + Pixels;
}

// A document with one page, ready to take images.
struct TDocument {
  TDocument() { Doc.NewDocument(); }
  TPDFImage* Add(const std::string& Bytes, int32_t Options = 0) {
    // AddImage works on a named stream that stands at its start; a null result means the data was
    // refused.
    auto M = StreamOf(Bytes);
    return Doc.AddImage(M, Options);
  }
  // A loose image on the document's arena (not in its list), for the writers called directly.
  std::unique_ptr<TPDFImage> Loose() {
    // The image holds pointers into the document, so it must be destroyed before it. Declaring the
    // TDocument first in a test ensures that.
    return std::make_unique<TPDFImage>(Doc.Arena.get(), &Doc.MetafileFonts, "BriskPDFImtest");
  }
  TPDFDocument Doc;
};

// ------------------------------------------------------------------------ detection and JPEG headers

TEST(ImageDetection, EachSignatureNamesItsKind) {
  // A placeable metafile starts with this key, and its eleventh word is the XOR of the ten before
  // it. The eight words 0x0101 cancel out, leaving 0xCDD7 ^ 0x9AC6 = 0x5711; the bad header
  // carries 0x5710.
  std::string WMF = LE32(0x9AC6CDD7) + std::string(16, '\x01');
  uint32_t Sum = 0;
  for (size_t i = 0; i < 20; i += 2) Sum ^= uint8_t(WMF[i]) | uint32_t(uint8_t(WMF[i + 1])) << 8;
  const std::string GoodWMF = WMF + LE16(Sum) + std::string(8, '\0');
  const std::string BadWMF = WMF + LE16(Sum ^ 1) + std::string(8, '\0');
  // The header record has type 1, and the signature has to stand at byte 40, here 4 + 36. A file
  // that starts with a 1 alone would not be enough.
  const std::string EMF = LE32(1) + std::string(36, '\0') + LE32(0x464D4520) + std::string(60, '\0');
  struct TCase {
    std::string Bytes;
    int32_t Kind;
  };
  const TCase Cases[] = {
      {GoodWMF, engine::itWMF},
      {BadWMF, engine::itNone},
      {EMF, engine::itEMF},
      {"BM" + std::string(12, '\0'), engine::itBMP},
      {"BM" + std::string(4, '\0') + "\x01" + std::string(7, '\0'), engine::itNone},
      {"\xFF\xD8\xFF", engine::itJPEG},
      {"II*\0", engine::itTIFF},
      {"MM\0*", engine::itTIFF},
      {"\x89PNG\r\n\x1a\n", engine::itPNG},
      {"GIF87a", engine::itGIF},
      {"GIF89a", engine::itGIF},
      {"GIF90a", engine::itNone},
      {"", engine::itNone},
  };
  for (const TCase& C : Cases) {
    auto M = StreamOf(C.Bytes);
    // Starting one byte in shows that detection goes back to the start itself. It must also leave
    // the stream there, because the decoder chosen next reads the file from its first byte.
    M.SetPosition(1);
    EXPECT_EQ(engine::DetectImageType(M), C.Kind) << C.Bytes.size();
    EXPECT_EQ(M.Position(), 0);
  }
}

std::string Segment(uint8_t Code, const std::string& Body) {
  // A JPEG segment's length counts its own two bytes but not the marker: a body of 14 bytes is
  // written as 16.
  const size_t L = Body.size() + 2;
  return std::string{'\xFF', char(Code), char(L >> 8), char(L)} + Body;
}
std::string SOF(uint8_t Code, int W, int H, int Components) {
  // A frame header holds the sample depth, then height before width, the component count and three
  // bytes for each component. For three components the body has 6 + 9 = 15 bytes and the length
  // field says 17.
  return Segment(Code, std::string{8, char(H >> 8), char(H), char(W >> 8), char(W), char(Components)} +
                           std::string(size_t(Components) * 3, '\x11'));
}

TEST(JPEGInfo, HeadersAndHostileLengthsEndCleanly) {
  const std::string SOI = "\xFF\xD8";
  // The explicit length keeps the zero bytes. Unit 1 is dots per inch, and the two densities
  // differ, 72 across and 96 down, so reading the wrong one is noticed.
  const std::string JFIF = Segment(0xE0, std::string("JFIF\0\x01\x02\x01\x00\x48\x00\x60\x00\x00", 14));
  const std::string Exif = Segment(0xE1, std::string("Exif\0\0", 6) + "II*\0" + LE32(8) + LE16(0) + LE32(0));
  struct TCase {
    const char* Name;
    std::string Bytes;
    int32_t Width, Height, Components, Unit, XDensity;
  };
  // Where no frame is read, the result is size 0 x 0, three components, unit -1 and density 0. A
  // segment length below 2 cannot cover its own field, so reading stops there and the good frame
  // behind it is not used. Restart markers have no length field and are stepped over.
  const TCase Cases[] = {
      {"baseline after JFIF", SOI + JFIF + SOF(0xC0, 300, 200, 3), 300, 200, 3, 1, 72},
      {"grey progressive", SOI + SOF(0xC2, 7, 9, 1), 7, 9, 1, -1, 0},
      {"SOF5 is no frame it reads", SOI + SOF(0xC5, 7, 9, 1), 0, 0, 3, -1, 0},
      {"Exif without JFIF keeps no unit", SOI + Exif + SOF(0xC0, 5, 5, 3), 5, 5, 3, -1, 0},
      {"fill bytes and RST", SOI + "\xFF\xFF\xD0" + "\xFF\xC1" + SOF(0xC1, 4, 4, 4).substr(2), 4, 4, 4, -1, 0},
      {"length 0", SOI + "\xFF\xE5" + std::string("\x00\x00", 2) + SOF(0xC0, 1, 1, 3), 0, 0, 3, -1, 0},
      {"length 1", SOI + "\xFF\xE5" + std::string("\x00\x01", 2) + SOF(0xC0, 1, 1, 3), 0, 0, 3, -1, 0},
      {"ends in a segment", SOI + "\xFF\xE5\x10\x00", 0, 0, 3, -1, 0},
      {"ends after a marker", SOI + "\xFF", 0, 0, 3, -1, 0},
      {"no SOI", "\xFF\xC0", 0, 0, 3, -1, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    engine::TJPEGInfo Info;
    auto M = StreamOf(C.Bytes);
    engine::ReadJPEGInfo(M, Info);
    EXPECT_EQ(Info.Width, C.Width);
    EXPECT_EQ(Info.Height, C.Height);
    EXPECT_EQ(Info.Components, C.Components);
    EXPECT_EQ(Info.DensityUnit, C.Unit);
    EXPECT_EQ(Info.XDensity, C.XDensity);
  }
}

TEST(ImageJPEG, FileBytesGoInAsTheyAreAndHeadersWithoutAFrameAreRefused) {
  TDocument D;
  // Adobe's APP14 segment marks CMYK samples stored inverted; without it they are as they are.
  const std::string Adobe = std::string(
      "\xFF\xEE\x00\x0E"
      "Adobe\x00\x64\x00\x00\x00\x00\x02",
      16);
  const std::string CMYK = "\xFF\xD8" + Adobe + SOF(0xC0, 30, 20, 4) + "\xFF\xD9";
  TPDFImage* Image = D.Add(CMYK);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Kind, 1);
  EXPECT_EQ(Text(Image->Dictionary->GetValue("ColorSpace")), "/DeviceCMYK");
  EXPECT_EQ(Text(Image->Dictionary->GetValue("Decode")), "[ 1 0 1 0 1 0 1 0 ]");
  // The stream holds the whole file byte for byte, since DCTDecode takes a complete JPEG; nothing
  // is decoded and encoded again.
  EXPECT_EQ(Image->Reference->Resolve()->AsStream()->Data, CMYK);
  TPDFImage* Plain = D.Add("\xFF\xD8" + SOF(0xC0, 30, 20, 4) + "\xFF\xD9");
  ASSERT_NE(Plain, nullptr);
  EXPECT_EQ(Text(Plain->Dictionary->GetValue("ColorSpace")), "/DeviceCMYK");
  EXPECT_EQ(Plain->Dictionary->GetValue("Decode"), nullptr);
  // A file cut short in its scan gets the end marker strict readers need.
  const std::string Cut = "\xFF\xD8" + SOF(0xC0, 30, 20, 3) + "\xFF\xDA\x12\x34\xFF";
  TPDFImage* Mended = D.Add(Cut);
  ASSERT_NE(Mended, nullptr);
  EXPECT_EQ(Mended->Reference->Resolve()->AsStream()->Data, Cut + "\xFF\xD9");
  // Without a frame header that is understood there is no size to write into the dictionary, so
  // these files are refused.
  EXPECT_EQ(D.Add("\xFF\xD8" + SOF(0xC5, 30, 20, 3)), nullptr);
  EXPECT_EQ(D.Add("\xFF\xD8\xFF\xE0" + std::string("\x00\x00", 2)), nullptr);
  std::string Twelve = "\xFF\xD8" + SOF(0xC1, 30, 20, 3);
  // Two bytes of SOI, two of marker and two of length come first, so byte 6 is the frame's sample
  // depth.
  Twelve[6] = 12;  // 12-bit samples, which PDF's DCT filter does not read
  EXPECT_EQ(D.Add(Twelve), nullptr);
  // Only the three accepted files are counted; the refused ones must leave no entry in the image
  // list.
  EXPECT_EQ(D.Doc.GetImageCount(), 3);
}

// ------------------------------------------------------------------------ bitmaps

// A 24-bit bitmap of W x H whose pixel N (in scan order) is Color(N).
platform::TBitmap Bitmap24(int32_t W, int32_t H, const std::function<uint32_t(int32_t)>& Color) {
  platform::TBitmap B;
  B.SetPixelFormat(platform::TPixelFormat::pf24bit);
  B.SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint32_t C = Color(Y * W + X);
      // A 24-bit scan line stores blue, green and red in this order, three bytes per pixel, so the
      // low byte of 0xRRGGBB comes first.
      uint8_t* P = B.ScanLine(Y) + X * 3;
      P[0] = uint8_t(C), P[1] = uint8_t(C >> 8), P[2] = uint8_t(C >> 16);
    }
  return B;
}

TEST(ImageBitmap, ColourCountsChooseIndexedRGBOrJPEG) {
  struct TCase {
    const char* Name;
    int32_t W, H, Colors;
    bool UseJPEG;
    const char* SpaceStart;
    const char* Filter;
  };
  // Up to 256 colours give an Indexed space whose number is the highest index, one less than the
  // count; this comes before any JPEG. 64 x 200 has far more pixels than 65 x 65 yet stays
  // lossless, so the sides decide and not the area.
  const TCase Cases[] = {
      {"one colour", 4, 4, 1, true, "[ /Indexed /DeviceRGB 0 <", "/FlateDecode"},
      {"256 colours", 16, 16, 256, false, "[ /Indexed /DeviceRGB 255 <", "/FlateDecode"},
      {"257 colours", 17, 17, 257, false, "/DeviceRGB", "/FlateDecode"},
      {"64 x 200 stays RGB with JPEG asked", 64, 200, 1000, true, "/DeviceRGB", "/FlateDecode"},
      {"65 x 65 becomes JPEG", 65, 65, 1000, true, "/DeviceRGB", "/DCTDecode"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDocument D;
    auto Image = D.Loose();
    Image->Compression = 1;
    Image->UseJPEG = C.UseJPEG;
    // Colours spread over all three channels, in an order unlike their sorted one.
    auto Color = [&](int32_t N) { return uint32_t((N % C.Colors) * 2654435761u) & 0xFFFFFF; };
    // The multiplier in Color is odd, so different values of N % Colors stay different within 24
    // bits and the picture has exactly the number of colours its case names.
    auto B = Bitmap24(C.W, C.H, Color);
    ASSERT_TRUE(Image->LoadFromBitmap(B, nullptr, false, false));
    const std::string Space = Text(Image->Dictionary->GetValue("ColorSpace"));
    EXPECT_EQ(Space.rfind(C.SpaceStart, 0), 0u) << Space;
    EXPECT_EQ(Text(Image->Dictionary->GetValue("Filter")), C.Filter);
    // Only an Indexed space is written as an array; the RGB cases have no palette to check.
    if (Space[0] != '[') continue;
    // Each sample is its colour's position in the palette.
    const std::string Samples = Inflated(Image->Reference->Resolve()->AsStream()->Data);
    const size_t Open = Space.find('<');
    const std::string Hex = Space.substr(Open + 1, Space.find('>') - Open - 1);
    // Each palette colour takes six hex digits, so 256 colours make 1536. Samples are one byte per
    // pixel without row padding.
    ASSERT_EQ(Hex.size(), size_t(std::min(C.Colors, 256)) * 6);
    ASSERT_EQ(Samples.size(), size_t(C.W * C.H));
    // Every seventh pixel is enough: 7 shares no factor with the 16-pixel width, so the check
    // moves through all columns.
    for (int32_t N = 0; N < C.W * C.H; N += 7) {
      const uint32_t At = uint8_t(Samples[size_t(N)]);
      EXPECT_EQ(std::stoul(Hex.substr(At * 6, 6), nullptr, 16), Color(N));
    }
  }
}

TEST(ImageBitmap, OneBitGreyAndPaletteBitmaps) {
  TDocument D;
  platform::TBitmap Mono;
  Mono.SetPixelFormat(platform::TPixelFormat::pf1bit);
  // Ten one-bit pixels need two bytes, and PDF rows end at a byte boundary: three rows give 6
  // bytes, where a bitmap padded to four bytes per row would hold 12.
  Mono.SetSize(10, 3);
  Mono.SetPalette({{255, 255, 255, 0}, {0, 0, 0, 0}});
  auto Image = D.Loose();
  ASSERT_TRUE(Image->LoadFromBitmap(Mono, nullptr, false, false));
  // Index 0 is white in this palette, whereas DeviceGray draws 0 as black. The reversed Decode
  // array corrects this without changing the bits.
  EXPECT_EQ(Text(Image->Dictionary->GetValue("Decode")), "[ 1 0 ]");
  EXPECT_EQ(Text(Image->Dictionary->GetValue("BitsPerComponent")), "1");
  EXPECT_EQ(Image->Reference->Resolve()->AsStream()->Data.size(), 6u);

  platform::TBitmap Grey;
  Grey.SetPixelFormat(platform::TPixelFormat::pf8bit);
  Grey.SetSize(5, 5);
  // The grey palette maps each index to its own grey level, so the samples can stand as DeviceGray
  // without a palette. Such an image can serve as a soft mask, which is mask kind 2.
  Grey.SetPalette(platform::TBitmap::GreyPalette(256));
  Image = D.Loose();
  ASSERT_TRUE(Image->LoadFromBitmap(Grey, nullptr, false, false));
  EXPECT_EQ(Text(Image->Dictionary->GetValue("ColorSpace")), "/DeviceGray");
  EXPECT_EQ(Image->GetMaskKind(), 2);

  platform::TBitmap Palette;
  Palette.SetPixelFormat(platform::TPixelFormat::pf8bit);
  // This 8-bit bitmap is given no palette of its own, unlike the grey one before it, and must not
  // be taken for grey.
  Palette.SetSize(5, 5);
  Image = D.Loose();
  ASSERT_TRUE(Image->LoadFromBitmap(Palette, nullptr, false, false));
  EXPECT_EQ(Text(Image->Dictionary->GetValue("ColorSpace")), "/DeviceRGB");
}

// Rows 0 and 1 are red, 2 and 3 green, the rest blue. Top and bottom differ, so a picture written
// upside down is noticed.
uint32_t Band(int32_t Y) { return Y < 2 ? 0xFF0000 : Y < 4 ? 0x00FF00 : 0x0000FF; }

// Options -1 draws the file through GDI+ before writing it: the same picture as the bitmap road. The
// fourth byte of a plain 32-bit file is padding, not alpha, on both.
TEST(ImageBitmap, TopDownAndBottomUpFilesComeOutUprightOnBothRoads) {
  for (uint16_t Bits : {24, 32})
    for (int32_t Options : {0, -1})
      for (bool TopDown : {false, true}) {
        SCOPED_TRACE(testing::Message() << Bits << " bits, options " << Options
                                        << (TopDown ? " top-down" : " bottom-up"));
        TDocument D;
        TPDFImage* Image = D.Add(BMP(3, 6, TopDown, Band, Bits), Options);
        ASSERT_NE(Image, nullptr);
        EXPECT_EQ(Image->Kind, 2);
        if (Options == 0) {
          // The resolution is checked only on the direct road, where it comes from the 3780 pixels
          // per metre in the file header.
          EXPECT_EQ(Image->XResolution, 96);
        }
        // Three colours: Indexed; the first row is red (index 2 of 0000FF, 00FF00, FF0000).
        EXPECT_EQ(Text(Image->Dictionary->GetValue("ColorSpace")), "[ /Indexed /DeviceRGB 2 <0000FF00FF00FF0000> ]");
        const std::string Samples = Inflated(Image->Reference->Resolve()->AsStream()->Data);
        // Six rows of three pixels are 18 samples. The length must be given because the last six
        // are zero bytes, which would end a plain literal.
        EXPECT_EQ(Samples, std::string("\2\2\2\2\2\2\1\1\1\1\1\1\0\0\0\0\0\0", 18));
      }
}

TEST(ImageBitmap, OversizedAndBrokenFilesAreRefused) {
  TDocument D;
  // The limits are shared by the whole process; the scope object puts them back when the test
  // ends, so the small value below does not reach other tests.
  engine::TScopedEngineLimits Limits;
  engine::EngineLimits().MaxImagePixels = 100;
  // The limit is inclusive: 11 x 10 = 110 pixels are refused and 10 x 10 = 100 are accepted.
  EXPECT_EQ(D.Add(BMP(11, 10, false, Band)), nullptr);
  EXPECT_NE(D.Add(BMP(10, 10, false, Band)), nullptr);
  std::string Huge = BMP(1, 1, false, Band);
  // As signed 32-bit numbers both sides become the smallest value, which has no positive
  // counterpart. Neither negating the height nor multiplying the sides may get past the size
  // check.
  std::memcpy(Huge.data() + 18, LE32(0x80000000u).data(), 4);
  std::memcpy(Huge.data() + 22, LE32(0x80000000u).data(), 4);
  EXPECT_EQ(D.Add(Huge), nullptr);
  EXPECT_EQ(D.Add(Huge, -1), nullptr);
  // 40 bytes end inside the 54 bytes of headers, before any pixel.
  EXPECT_EQ(D.Add(BMP(4, 4, false, Band).substr(0, 40)), nullptr);
  // A bit count no decoder reads: refused on the GDI+ road too, not written as a blank picture.
  std::string Damaged = BMP(4, 4, false, Band);
  Damaged[28] = 7;
  for (int32_t Options : {0, -1}) EXPECT_EQ(D.Add(Damaged, Options), nullptr) << "options " << Options;
}

// ------------------------------------------------------------------------ PNG

std::string Chunk(const char* Type, const std::string& Data) { return engine::PNGChunk(Type, Data); }

// An 8-bit PNG of W x H (colour type Type) with every byte of the raw rows Fill.
std::string PNG(int W, int H, int Depth, int Type, uint8_t Fill) {
  // The samples per pixel follow from the PNG colour type: 6 is RGB with alpha, 4 grey with alpha,
  // 2 RGB, and the rest have one sample.
  const int Samples = Type == 6 ? 4 : Type == 4 ? 2 : Type == 2 ? 3 : 1;
  std::string Raw;
  // Each row starts with its filter byte, 0 for none. Four 8-bit RGBA pixels therefore make a row
  // of 1 + 16 bytes.
  for (int Y = 0; Y < H; ++Y) Raw += '\0' + std::string(size_t(W * Samples * Depth / 8), char(Fill));
  return "\x89PNG\r\n\x1a\n" +
         Chunk("IHDR", BE32(uint32_t(W)) + BE32(uint32_t(H)) + std::string{char(Depth), char(Type), 0, 0, 0}) +
         Chunk("IDAT", pdfbase::FlateCompress(Raw)) + Chunk("IEND", "");
}

TEST(ImagePNG, ModesChooseColourMaskAndDepth) {
  struct TCase {
    int32_t Mode;
    int Depth;
    bool Loads;
    bool SMask;
    const char* Space;
    const char* Bits;
    // NeedsPDF15 is expected exactly where 16-bit samples are written, as PDF allows them from
    // version 1.5 on. Modes 4 and 5 reduce a 16-bit source to 8 bits and so do not need it.
    bool PDF15;
  };
  // By these cases mode 0 writes the colour and drops the alpha, 1 writes the alpha alone as a
  // grey image, and 2 writes the colour with the alpha as soft mask. -1 behaves like 0 here, while
  // 8 and 1000 are refused.
  const TCase Cases[] = {
      {0, 8, true, false, "/DeviceRGB", "8", false},   {1, 8, true, false, "/DeviceGray", "8", false},
      {2, 8, true, true, "/DeviceRGB", "8", false},    {6, 16, true, true, "/DeviceRGB", "16", true},
      {1, 16, true, false, "/DeviceGray", "16", true}, {4, 16, true, false, "/DeviceGray", "8", false},
      {5, 16, true, true, "/DeviceRGB", "8", false},   {8, 8, false, false, "", "", false},
      {-1, 8, true, false, "/DeviceRGB", "8", false},  {1000, 8, false, false, "", "", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.Mode << " depth " << C.Depth);
    TDocument D;
    TPDFImage* Image = D.Add(PNG(4, 3, C.Depth, 6, 0x80), C.Mode);
    ASSERT_EQ(Image != nullptr, C.Loads);
    if (!C.Loads) continue;
    EXPECT_EQ(Image->Kind, 4);
    EXPECT_EQ(Image->Dictionary->GetValue("SMask") != nullptr, C.SMask);
    EXPECT_EQ(Text(Image->Dictionary->GetValue("ColorSpace")), C.Space);
    EXPECT_EQ(Text(Image->Dictionary->GetValue("BitsPerComponent")), C.Bits);
    EXPECT_EQ(Image->NeedsPDF15, C.PDF15);
  }
  TDocument D;
  EXPECT_EQ(D.Add(PNG(4, 3, 8, 2, 0x80), 1), nullptr) << "no alpha to write";
  TPDFImage* Plain = D.Add(PNG(4, 3, 8, 2, 0x80), 0);
  ASSERT_NE(Plain, nullptr);
  // Predictor 15 tells the reader that rows carry PNG filter bytes. Colors, depth and Columns must
  // match the picture, 3 samples, 8 bits and 4 pixels, or the reader would take the rows apart at
  // the wrong places.
  EXPECT_EQ(Text(Plain->Dictionary->GetValue("DecodeParms")),
            "<<\n/Predictor 15\n/Colors 3\n/BitsPerComponent 8\n/Columns 4\n>>\n");
}

// ------------------------------------------------------------------------ document, page, painter

TEST(DocumentImages, TheListOwnsImagesAndThePagePlacesThem) {
  TDocument D;
  TPDFImage* A = D.Add(PNG(4, 3, 8, 2, 0x80));
  TPDFImage* B = D.Add(BMP(3, 6, false, Band));
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(D.Add("not an image"), nullptr);
  EXPECT_EQ(D.Doc.GetImageCount(), 2);
  EXPECT_NE(A->ResourceName, B->ResourceName);
  EXPECT_EQ(A->ResourceName.rfind("BriskPDFIm", 0), 0u);

  engine::TPDFPageTree& Tree = *D.Doc.PageTree;
  Tree.SelectPage(1);
  // The page's resources must list the image under its resource name, or the name in the content
  // stream leads nowhere. Drawing does not stand in for this call.
  Tree.AddImageResource(A);
  Tree.Painter->DrawImage(A, 10, 700, 40, 30);
  // The y given is the top edge, whereas the matrix needs the bottom one: 700 - 30 = 670. The
  // image fills a unit square, so the matrix carries its width and height.
  EXPECT_NE(Tree.Painter->Content.find("q\n40 0 0 30 10 670 cm\n/" + A->ResourceName + " Do\nQ\n"), std::string::npos)
      << Tree.Painter->Content;
  const std::string Resources = Text(Tree.GetResources());
  // The blank behind the name keeps a longer name with the same beginning from matching.
  EXPECT_NE(Resources.find("/" + A->ResourceName + " "), std::string::npos) << Resources;

  // Removing an image succeeds once; a pointer that is not in the list, or null, gives false and
  // leaves the count alone.
  EXPECT_TRUE(D.Doc.RemoveImage(B));
  EXPECT_FALSE(D.Doc.RemoveImage(B));
  EXPECT_FALSE(D.Doc.RemoveImage(nullptr));
  EXPECT_EQ(D.Doc.GetImageCount(), 1);

  qmtest::TempDir Dir;
  const auto File = Dir.path() / "image.pdf";
  qmtest::WriteFile(File, D.Doc.SaveToString());
  EXPECT_EQ(qmtest::QpdfFileComplaint(File), "");
}

TEST(DocumentImages, MasksAndTheirKinds) {
  TDocument D;
  TPDFImage* Image = D.Add(BMP(3, 6, false, Band));
  ASSERT_NE(Image, nullptr);
  // The three-colour bitmap was written as Indexed. A colour key has one range per component, so
  // the space is set to RGB to give three ranges.
  Image->Dictionary->SetValue("ColorSpace", D.Doc.Arena->NewName("DeviceRGB"));
  // The first three values are one end of the red, green and blue ranges, the last three the other
  // end, and the array pairs them up. Values are held to 0..1 and scaled by 255: 0.5 gives 128,
  // 1.5 gives 255 and -3 gives 0. The ends are not sorted, as 128 64 shows.
  Image->SetColorKeyMask(0, 0.5, 1.5, 1, 0.25, -3);
  EXPECT_EQ(Text(Image->Dictionary->GetValue("Mask")), "[ 0 255 128 64 255 0 ]");
  // Kind 2 stores the reference as a soft mask; kind 3 is refused.
  EXPECT_TRUE(Image->SetMaskReference(9, 0, 2));
  EXPECT_FALSE(Image->SetMaskReference(9, 0, 3));
  EXPECT_EQ(Text(Image->Dictionary->GetValue("SMask")), "9 0 R");
  engine::TPDFDictionary* Stencil = D.Doc.Arena->NewDictionary();
  Stencil->SetValue("ImageMask", D.Doc.Arena->NewBoolean(true));
  Image->Dictionary = Stencil;
  EXPECT_EQ(Image->GetMaskKind(), 1);
  engine::TPDFPainter Painter;
  // A stencil has no colour of its own and is painted with the fill colour, so the painter has to
  // write that colour inside the q group before the image.
  Painter.SetFillColor(1, 0, 0);
  Painter.DrawImage(Image, 0, 10, 10, 10);
  EXPECT_EQ(Painter.Content.find("q\n1 0 0 rg\n10 0 0 10 0 0 cm\n"), 0u) << Painter.Content;
  // For this kind the requested width of 200 does not go into the matrix as it is: a 100 by 100
  // scale is expected.
  Image->Kind = 6;
  Painter.Content.clear();
  Painter.DrawImage(Image, 0, 100, 200, 100);
  EXPECT_NE(Painter.Content.find("100 0 0 100 0 0 cm"), std::string::npos) << Painter.Content;
}

TEST(DocumentImagesThreads, TwoDocumentsPlaceImagesAtOnce) {
  const std::string Bmp = BMP(40, 30, false, Band), Png = PNG(30, 20, 16, 6, 0x40);
  std::vector<std::string> Saved(2);
  std::vector<std::thread> Threads;
  for (int t = 0; t < 2; ++t)
    Threads.emplace_back([&, t] {
      TDocument D;
      for (int i = 0; i < 5; ++i) {
        TPDFImage* Image = D.Add(i % 2 ? Png : Bmp, i % 2 ? 2 : 0);
        // A failed load leaves this thread's string empty, which the checks after the joins
        // notice.
        if (Image == nullptr) return;
        D.Doc.PageTree->SelectPage(1);
        D.Doc.PageTree->AddImageResource(Image);
        D.Doc.PageTree->Painter->DrawImage(Image, 0, 100, 50, 50);
      }
      Saved[size_t(t)] = D.Doc.SaveToString();
    });
  for (auto& T : Threads) T.join();
  EXPECT_FALSE(Saved[0].empty());
  // Only the lengths are compared, so saves may differ in bytes of equal length.
  EXPECT_EQ(Saved[0].size(), Saved[1].size());
}

}  // namespace

// ------------------------------------------------------------------------ TIFF pages

namespace {

engine::TTIFFPage Page(uint8_t Kind, uint32_t W, uint32_t H, size_t Strips, size_t StripBytes) {
  engine::TTIFFPage P;
  P.Kind = Kind;
  P.Width = W;
  P.Height = H;
  P.Photometric = 1;
  P.BitsPerSample = 8;
  // Rows are shared out evenly, 40 rows in 4 strips giving 10 each. The test for zero avoids a
  // division by zero in the case without strips.
  P.RowsPerStrip = Strips ? int32_t(H / Strips) : 0;
  P.Strips.assign(Strips, std::string(StripBytes, '\x7F'));
  return P;
}

struct TTIFFCase {
  // The palette case is also recognised by this text further down, so renaming it there alone
  // would switch off its extra check.
  const char* Name;
  engine::TTIFFPage Page;
  bool Loads;
  const char* Expect;  // a text the top-level stream's dictionary or content holds
};

TEST(ImageTIFF, PagesBecomeImagesFormsOrInlinePiecesAndBrokenOnesAreRefused) {
  std::vector<TTIFFCase> Cases;
  // Four strips are still separate XObjects drawn by a form; from the fifth on they are written as
  // inline images, where filter names take their short forms such as /Fl.
  Cases.push_back({"4 LZW strips: 4 XObjects", Page(3, 100, 40, 4, 1000), true, "Do Q"});
  Cases.push_back({"5 LZW strips: inline", Page(3, 100, 50, 5, 1000), true, "/F [ /Fl /LZW ]"});
  Cases.push_back({"one strip: one image", Page(8, 10, 10, 1, 100), true, "/FlateDecode"});
  Cases.push_back({"no strips", Page(3, 10, 10, 0, 0), false, ""});
  // The width does not fit a signed 32-bit number, so it has to be refused before any row size is
  // worked out from it.
  Cases.push_back({"2^31 pixels wide", Page(3, 0x80000000u, 2, 1, 10), false, ""});
  Cases.push_back({"unknown compression", Page(9, 10, 10, 1, 100), false, ""});
  auto Tiled = Page(8, 200, 256, 1, 100);
  Tiled.Tiled = true;
  // The tile count comes from dividing by the tile width, so zero must be caught first.
  Tiled.TileWidth = 0;
  Tiled.TileLength = 256;
  Cases.push_back({"tile width 0", Tiled, false, ""});
  // Tiles are placed in a unit square. At 512 each 256-pixel tile is half as wide as the picture;
  // at 300 it is 256 / 300 = 0.853333 wide and the second one starts there. A picture of 200 fits
  // into one tile and needs no form.
  for (int32_t W : {512, 300, 200}) {
    auto T = Page(8, uint32_t(W), 256, W > 256 ? 2 : 1, 100);
    T.Tiled = true;
    T.TileWidth = T.TileLength = 256;
    Cases.push_back({W == 512   ? "512 wide"
                     : W == 300 ? "300 wide"
                                : "200 wide",
                     T, true,
                     W == 512   ? "0.5 0 0 1 0.5 0 cm"
                     : W == 300 ? "0.853333 0 0 1 0.853333 0 cm"
                                : "/FlateDecode"});
  }
  // An alpha sample cannot be copied: the colour samples are written, the alpha as soft mask.
  for (uint8_t Kind : {2, 8}) {
    // Ten by ten pixels of four 8-bit samples are 400 bytes, so the uncompressed case has exactly
    // the data its rows need.
    auto RGBA = Page(Kind, 10, 10, 1, 400);
    RGBA.Photometric = 2;
    RGBA.SamplesPerPixel = 4;
    // In TIFF an extra sample of type 2 is alpha that has not been multiplied into the colours, so
    // it can be split off as it is.
    RGBA.ExtraSamples = 2;
    if (Kind == 8) RGBA.Strips = {pdfbase::FlateCompress(std::string(400, '\x40'))};
    Cases.push_back({Kind == 2 ? "uncompressed RGBA" : "Deflate RGBA", RGBA, true, "/SMask"});
  }
  // 16-bit samples of a little-endian file are decoded and swapped; compressions not decoded here
  // are refused rather than written in the wrong byte order.
  for (uint8_t Kind : {2, 3, 8, 6, 1}) {
    auto Wide = Page(Kind, 10, 10, 1, 200);
    Wide.BitsPerSample = 16;
    // Deflate strips are really inflated on this road, so they need true compressed data and the
    // filler bytes would not do.
    if (Kind == 8) Wide.Strips = {pdfbase::FlateCompress(std::string(200, '\x40'))};
    Cases.push_back({Kind == 2   ? "16-bit LE uncompressed"
                     : Kind == 3 ? "16-bit LE LZW"
                     : Kind == 8 ? "16-bit LE Deflate"
                     : Kind == 6 ? "16-bit LE PackBits"
                                 : "16-bit LE G4",
                     Wide, Kind == 2 || Kind == 3 || Kind == 8, "/BitsPerComponent 16"});
  }
  // PackBits data in big-endian order already has the byte order PDF wants, so it is copied
  // undecoded, and the filler bytes do not matter.
  auto WideBE = Page(6, 10, 10, 1, 100);
  WideBE.BitsPerSample = 16;
  WideBE.BigEndian = true;
  Cases.push_back({"16-bit BE PackBits copied", WideBE, true, "/RunLengthDecode"});
  auto Luv = Page(3, 10, 10, 1, 100);
  Luv.Photometric = 4;
  Cases.push_back({"photometric 4", Luv, false, ""});
  // YCbCr samples have no PDF colour space to copy them into: the sample reader makes them RGB.
  auto YCbCr = Page(2, 10, 10, 1, 300);
  YCbCr.Photometric = YCbCr.PhotometricTag = 6;
  YCbCr.SamplesPerPixel = 3;
  // With subsampling 1 by 1 every pixel has all three samples, which makes 10 * 10 * 3 = 300
  // bytes.
  YCbCr.YCbCrSubsampling[0] = YCbCr.YCbCrSubsampling[1] = 1;
  Cases.push_back({"uncompressed YCbCr", YCbCr, true, "/DeviceRGB"});
  // Depths PDF has no images of are widened by the sample reader, or refused past 8 bits.
  for (int32_t Bits : {6, 12}) {
    // Eight pixels of Bits bits fill exactly Bits bytes, and there are eight rows: 48 bytes for
    // 6-bit samples and 96 for 12-bit ones. No row has padding.
    auto Odd = Page(2, 8, 8, 1, Bits * 8);
    Odd.BitsPerSample = Bits;
    Odd.PhotometricTag = 1;
    Cases.push_back({Bits == 6 ? "6-bit grey" : "12-bit grey", Odd, Bits == 6, "/BitsPerComponent 8"});
  }
  // One byte less than the 100 that ten rows of ten pixels need is enough for a refusal.
  auto Short = Page(2, 10, 10, 1, 99);
  Cases.push_back({"uncompressed data short of its rows", Short, false, ""});
  auto Palette = Page(6, 10, 10, 1, 100);
  Palette.Photometric = 3;
  // A TIFF colour map has 16-bit values, all reds, then all greens, then all blues. The high byte
  // becomes the palette byte, so 0xFF00 gives FF and every entry is white.
  Palette.ColorMap.assign(3 * 256, 0xFF00);
  Cases.push_back({"PackBits palette", Palette, true, "/Indexed /DeviceRGB 255 <FFFFFF"});
  auto Separated = Page(6, 10, 10, 1, 100);
  Separated.Photometric = 5;
  Cases.push_back({"PackBits separated", Separated, true, "/DeviceCMYK"});
  for (const TTIFFCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDocument D;
    engine::TPDFTIFF Reader;
    // The reader is filled by hand instead of parsing a file, so odd pages can be tried directly.
    // PageCount and Valid have to be set to agree with Pages.
    Reader.Pages = {C.Page};
    Reader.PageCount = 1;
    Reader.Valid = true;
    auto Image = D.Loose();
    ASSERT_EQ(Image->LoadFromTIFFPage(Reader, 1), C.Loads);
    if (!C.Loads) {
      // A refused page must leave no object behind that a caller could take for an image.
      EXPECT_EQ(Image->Reference, nullptr);
      continue;
    }
    engine::TPDFStream* Top = Image->Reference->Resolve()->AsStream();
    std::string Content;
    Top->DecodeWith(Content);
    // The expected text may be in the dictionary, such as a filter, or in the content of a form,
    // such as a matrix, so both are searched together.
    const std::string All = Text(Top->Dict.get()) + Content;
    EXPECT_NE(All.find(C.Expect), std::string::npos) << All.substr(0, 600);
    if (std::string(C.Name) == "PackBits palette") {
      const size_t Open = All.find('<', All.find("/Indexed"));
      // 256 colours of six hex digits make 1536.
      EXPECT_EQ(All.find('>', Open) - Open - 1, 1536u);
    }
  }
}

}  // namespace

namespace {

// Bytes as the first LZW writers coded them: a clear code, one literal code per byte and the end
// code, 9 bits each from the low bit up.
std::string OldStyleLZW(const std::string& Bytes) {
  // Codes up to 255 are literals, 256 clears the table and 257 ends the data. Nine bits suffice
  // only for short input, since the decoder's table grows with each literal and would move on to
  // wider codes.
  std::vector<int32_t> Codes{256};
  for (char C : Bytes) Codes.push_back(uint8_t(C));
  Codes.push_back(257);
  std::string Out;
  uint32_t Pending = 0;
  int32_t Bits = 0;
  for (int32_t Code : Codes) {
    // New codes go in above the bits still waiting. The clear code 0x100 gives byte 0x00 and
    // leaves a 1; a literal 0x10 then makes 0x20 | 1 = 0x21. At most 7 + 9 bits wait at once, well
    // within 32.
    Pending |= uint32_t(Code) << Bits;
    for (Bits += 9; Bits >= 8; Bits -= 8, Pending >>= 8) Out += char(Pending & 0xFF);
  }
  // The last bits are padded with zeros: 12 literals and two control codes are 126 bits, so the
  // sixteenth byte holds only six of them.
  if (Bits > 0) Out += char(Pending & 0xFF);
  return Out;
}

}  // namespace

TEST(ImageTIFF, OldStyleLZWStripsAreStoredWithFlateAndKeepTheirPredictor) {
  const std::string Pixels = "\x10\x20\x30\x40\x50\x60\x01\x02\x03\x04\x05\x06";
  std::string Differenced = Pixels;
  // The horizontal predictor stores each sample as the difference from its left neighbour, modulo
  // 256, and keeps the first of each row. The first row becomes six times 0x10. Differences are
  // taken from Pixels, so the direction of the loop does not affect them.
  for (size_t i = Differenced.size() - 1; i > 0; --i)
    if (i % 6 != 0) Differenced[i] = char(uint8_t(Pixels[i]) - uint8_t(Pixels[i - 1]));
  for (int32_t Predictor : {1, 2}) {
    SCOPED_TRACE(Predictor);
    auto P = Page(3, 6, 2, 1, 0);
    P.Predictor = Predictor;
    P.Strips = {OldStyleLZW(Predictor == 2 ? Differenced : Pixels)};
    TDocument D;
    engine::TPDFTIFF Reader;
    Reader.Pages = {P};
    Reader.PageCount = 1;
    Reader.Valid = true;
    auto Image = D.Loose();
    ASSERT_TRUE(Image->LoadFromTIFFPage(Reader, 1));
    engine::TPDFStream* Top = Image->Reference->Resolve()->AsStream();
    const std::string Dict = Text(Top->Dict.get());
    EXPECT_NE(Dict.find("/FlateDecode"), std::string::npos) << Dict;
    EXPECT_EQ(Dict.find("/LZWDecode"), std::string::npos) << Dict;
    // The strip is recoded with its differences still in it, so the dictionary must name the
    // predictor exactly when the source had one.
    EXPECT_EQ(Dict.find("/Predictor 2") != std::string::npos, Predictor == 2) << Dict;
    std::string Decoded;
    Top->DecodeWith(Decoded);
    // Both runs must end at the same pixels, which shows that the differences are undone once and
    // not twice or not at all.
    EXPECT_EQ(Decoded, Pixels);
  }
}

namespace {

// A one-strip little-endian RGBA TIFF of 16-bit samples, Deflate with the horizontal predictor.
std::string LittleEndianRGBA16(const std::vector<uint16_t>& Samples, int32_t W, int32_t H) {
  // The loop below subtracts the same channel of the pixel to the left, four samples back, and
  // keeps the first pixel of each row. For the test's data 0x1300 - 0x1234 gives 0x00CC, and
  // 0x0102 - 0xFF01 wraps to 0x0201.
  std::vector<uint16_t> Differenced = Samples;
  for (size_t i = Samples.size(); i-- > 0;)
    if (i % size_t(W * 4) >= 4) Differenced[i] = uint16_t(Samples[i] - Samples[i - 4]);
  std::string Raw;
  for (uint16_t V : Differenced) Raw += LE16(V);
  const std::string Strip = pdfbase::FlateCompress(Raw);
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  // The layout is fixed: 8 header bytes, 2 for the entry count, 11 entries of 12 bytes and 4 for
  // the next directory put the depths at 146 and the strip at 154. Adding a tag means changing
  // Entries too.
  const uint32_t Entries = 11, BitsAt = 8 + 2 + 12 * Entries + 4, StripAt = BitsAt + 8;
  // TIFF wants tags in ascending order. Type 3 is a 16-bit and type 4 a 32-bit value; a short one
  // may be written as 32 bits because its low bytes come first. Four depths need 8 bytes, too many
  // for the field, so that entry holds an offset.
  const TEntry Table[] = {{256, 4, 1, uint32_t(W)},
                          {257, 4, 1, uint32_t(H)},
                          {258, 3, 4, BitsAt},
                          {259, 3, 1, 8},
                          {262, 3, 1, 2},
                          {273, 4, 1, StripAt},
                          {277, 3, 1, 4},
                          {278, 4, 1, uint32_t(H)},
                          {279, 4, 1, uint32_t(Strip.size())},
                          {317, 3, 1, 2},
                          {338, 3, 1, 2}};
  std::string Out = std::string("II*\0", 4) + LE32(8) + LE16(Entries);
  for (const TEntry& E : Table) Out += LE16(E.Tag) + LE16(E.Type) + LE32(E.Count) + LE32(E.Value);
  // The zero ends the chain of directories. The four depths follow, exactly the 8 bytes between
  // BitsAt and StripAt.
  Out += LE32(0) + LE16(16) + LE16(16) + LE16(16) + LE16(16);
  return Out + Strip;
}

std::string BigEndian16(const std::vector<uint16_t>& Values) {
  std::string Out;
  for (uint16_t V : Values) Out += std::string{char(V >> 8), char(V & 0xFF)};
  return Out;
}

}  // namespace

// PDF reads 16-bit samples most significant byte first: a little-endian file's samples are decoded,
// their predictor undone in file order, and written swapped, alpha as a 16-bit soft mask.
TEST(ImageTIFF, LittleEndianSixteenBitSamplesAreWrittenBigEndian) {
  // Most values have two different bytes, so a missing swap changes the result. The four pixels
  // also make differences that wrap around.
  const std::vector<uint16_t> Samples = {0x1234, 0xFF01, 0x0080, 0xFFFF, 0x1300, 0x0102, 0xFFFE, 0x8000,
                                         0x0001, 0x0100, 0x7FFF, 0x4000, 0xABCD, 0x00FF, 0x1111, 0x0000};
  TDocument D;
  TPDFImage* Image = D.Add(LittleEndianRGBA16(Samples, 2, 2));
  ASSERT_NE(Image, nullptr);
  engine::TPDFStream* Top = Image->Reference->Resolve()->AsStream();
  const std::string Dict = Text(Top->Dict.get());
  EXPECT_NE(Dict.find("/BitsPerComponent 16"), std::string::npos) << Dict;
  std::vector<uint16_t> Colour, Alpha;
  // Every fourth sample is alpha, so 16 samples split into 12 for the colour and 4 for the mask.
  for (size_t i = 0; i < Samples.size(); ++i) (i % 4 == 3 ? Alpha : Colour).push_back(Samples[i]);
  std::string Decoded;
  Top->DecodeWith(Decoded);
  EXPECT_EQ(Decoded, BigEndian16(Colour));
  // The soft mask is a stream of its own, reached through a reference, so it has to be
  // dereferenced before it can be read as a stream.
  engine::TPDFObject* MaskObject = engine::Dereference(Top->Dict->GetValue("SMask"));
  ASSERT_NE(MaskObject, nullptr);
  engine::TPDFStream* Mask = MaskObject->AsStream();
  ASSERT_NE(Mask, nullptr);
  EXPECT_NE(Text(Mask->Dict.get()).find("/BitsPerComponent 16"), std::string::npos);
  std::string MaskSamples;
  Mask->DecodeWith(MaskSamples);
  EXPECT_EQ(MaskSamples, BigEndian16(Alpha));

  // The image is placed on a page before saving, so the written file contains the picture, its
  // soft mask and a use of both when qpdf checks it.
  D.Doc.PageTree->SelectPage(1);
  D.Doc.PageTree->AddImageResource(Image);
  D.Doc.PageTree->Painter->DrawImage(Image, 0, 100, 50, 50);
  qmtest::TempDir Dir;
  const auto File = Dir.path() / "rgba16.pdf";
  qmtest::WriteFile(File, D.Doc.SaveToString());
  EXPECT_EQ(qmtest::QpdfFileComplaint(File), "");
}
