// Images on the page: image XObjects and inline images drawn by the renderer on its own bitmap.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "engine/render/images/ImageDecoder.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using namespace std::string_literals;
using rendertest::PageFile;

// What a test can look at once the renderer and the document of Draw are gone.
struct TImageDrawn {
  platform::TBitmap Bitmap;
  std::string Error;
  std::string ImageFailure;
  // Entries left in the image cache at the end of the render, not the number ever stored.
  size_t Cached = 0;
  int32_t Decodes = 0;  // image streams read through the decode hooks
};

// Page 1 at 72 dpi on the renderer's own GDI+ device (a 200 x 200 page gives 200 x 200 pixels).
TImageDrawn Draw(const std::string& File, const std::function<void(TPDFRenderer&)>& Setup = nullptr) {
  TImageDrawn d;
  TPDFDocument doc;
  // The text set here fails the tests that expect an empty Error, and there is no page to render.
  if (doctest::LoadBytes(doc, File) != 0) {
    d.Error = "not loaded";
    return d;
  }
  TPDFRenderer r;
  // Page and page tree belong to doc, which is declared before r and therefore outlives it.
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.Resolution = 72;
  r.Settings.AntiAliasing = true;  // images scale by nearest neighbour
  // Streams without a /Width, such as the page content, pass through the same hook and are not
  // counted. A soft mask is an image stream with a /Width of its own.
  r.OnBeforeDecode = [&d](TPDFStream* S, TPDFObject*) {
    if (S->Dict && S->Dict->GetValue("Width")) ++d.Decodes;
  };
  // Runs after the defaults above, so a test can replace any of them.
  if (Setup) Setup(r);
  r.Render();
  // Results are taken here because r is destroyed on return.
  d.Bitmap = *r.WorkBitmap;
  d.Error = r.ErrorText;
  d.ImageFailure = r.ImageFailure;
  d.Cached = r.ImageCache.size();
  return d;
}

// 0xRRGGBB of a pixel.
uint32_t At(const TImageDrawn& d, int32_t X, int32_t Y) {
  // Repacked from the platform's colour value by its own accessors, so expected values can be
  // written in the usual order, red first.
  const platform::TColor C = d.Bitmap.GetPixel(X, Y);
  return uint32_t(platform::GetRValue(C)) << 16 | uint32_t(platform::GetGValue(C)) << 8 | platform::GetBValue(C);
}

doctest::TExtra ImageObject(int32_t Number, const std::string& Dict, const std::string& Data) {
  return {Number, doctest::StreamBody(Data, "/Type /XObject /Subtype /Image " + Dict)};
}

// The s suffix matters: without it the string would end at the first zero byte, after a single
// byte of data.
const std::string kRgb2x2 = "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF"s;  // red green / blue white
const std::string kRgbDict = "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8";

// The upright matrix puts the unit square on (50, 50)-(150, 150), and the four probes lie in the
// middle of the four 50-pixel cells, well away from any edge blending.
TEST(ImageXObjects, ImagesLandWhereTheMatrixPutsThem) {
  struct TCase {
    const char* Name;
    std::string Content;
    std::string Resources;
    std::vector<doctest::TExtra> Extra;
  };
  // The inline cases carry their colour space by name and so leave the resources empty.
  const std::string xobject = "/Resources << /XObject << /Im1 5 0 R >> >>";
  const TCase Cases[] = {
      {"image XObject", "q 100 0 0 100 50 50 cm /Im1 Do Q", xobject, {ImageObject(5, kRgbDict, kRgb2x2)}},
      {"inline image", "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID " + kRgb2x2 + " EI Q", "", {}},
      {"inline image, Flate",
       "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /Fl ID \x78\x9c\xfb\xcf\xc0\xc0\xf0\x1f\x84\x81\x00\x00\x1d\xee\x05\xfb EI Q"s,
       "",
       {}},
      {"image in a rotated space",
       "q 0 100 -100 0 150 50 cm q 1 0 0 1 0 0 cm /Im1 Do Q Q",
       xobject,
       {ImageObject(5, kRgbDict, kRgb2x2)}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TImageDrawn d = Draw(PageFile(C.Content, C.Resources, C.Extra));
    EXPECT_EQ(d.Error, "") << d.ImageFailure;
    // A point outside the square, still the white of the page.
    EXPECT_EQ(At(d, 10, 10), 0xFFFFFFu);
    // The matrix takes (x, y) to (150 - 100y, 50 + 100x). The image's top-left corner (0, 1) lands
    // on (50, 50), device (50, 150), so red is found at (75, 125); the top-right corner (1, 1)
    // lands on (50, 150), device (50, 50), so green is at (75, 75).
    if (std::string(C.Name) == "image in a rotated space") {
      // A quarter turn: the first row runs down the left side.
      EXPECT_EQ(At(d, 75, 125), 0xFF0000u);
      EXPECT_EQ(At(d, 75, 75), 0x00FF00u);
      EXPECT_EQ(At(d, 125, 125), 0x0000FFu);
      continue;
    }
    // The image's first row is at the top of the square (device rows 50..100).
    EXPECT_EQ(At(d, 75, 75), 0xFF0000u);
    EXPECT_EQ(At(d, 125, 75), 0x00FF00u);
    EXPECT_EQ(At(d, 75, 125), 0x0000FFu);
    EXPECT_EQ(At(d, 125, 125), 0xFFFFFFu);
  }
}

// Each image or its mask is two samples wide and stretched over the square, so one sample decides
// the left half and the other the right.
TEST(ImageXObjects, StencilsMasksAndKeys) {
  struct TCase {
    const char* Name;
    std::string Content;
    std::vector<doctest::TExtra> Extra;
    uint32_t Left, Right;  // pixels at (75, 100) and (125, 100)
  };
  // In a stencil a 0 bit paints: \x40 is 01 in its first two bits and paints the left half, \x80
  // is 10 and paints the right. The colour key lists a range for each component, and FF 00 00
  // falls into 250..255, 0..5, 0..5, so the left pixel drops out while 00 00 FF stays. The soft
  // mask has more samples than its image, which is a single pixel.
  const TCase Cases[] = {
      {"inline stencil in the fill colour",
       "0 0 1 rg q 100 0 0 100 50 50 cm BI /W 2 /H 1 /IM true ID \x40 EI Q"s,
       {},
       0x0000FF,
       0xFFFFFF},
      {"stencil XObject",
       "1 0 0 rg q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 2 /Height 1 /ImageMask true", "\x80"s)},
       0xFFFFFF,
       0xFF0000},
      {"soft mask",
       "q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R", "\x00\x80\x00"s),
        ImageObject(6, "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x00\xFF"s)},
       0xFFFFFF,
       0x008000},
      {"stencil as Mask",
       "q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 6 0 R", "\x00\x00"s),
        ImageObject(6, "/Width 2 /Height 1 /ImageMask true", "\x80"s)},
       0xFFFFFF,
       0},  // mask samples of 1 are masked out
      {"colour key",
       "q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 5 0 5]",
                    "\xFF\x00\x00\x00\x00\xFF"s)},
       0xFFFFFF,
       0x0000FF},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TImageDrawn d = Draw(PageFile(C.Content, "/Resources << /XObject << /Im1 5 0 R >> >>", C.Extra));
    EXPECT_EQ(d.Error, "") << d.ImageFailure;
    EXPECT_EQ(At(d, 75, 100), C.Left);
    EXPECT_EQ(At(d, 125, 100), C.Right);
  }
}

// The ways an image can reach the page (XObject, inline, stencil, soft mask) are each tried, so
// that none of them ignores /ca.
TEST(ImageXObjects, ImagesTakeTheConstantFillOpacity) {
  // Each paints the square (50, 50)-(150, 150) at half opacity over the white page.
  struct TCase {
    const char* Name;
    std::string Content;
    std::vector<doctest::TExtra> Extra;
    // A stencil shows the fill colour, so 0.5 green is 0x80 here.
    uint32_t Shown;  // the colour painted at full opacity
  };
  const TCase Cases[] = {
      {"image XObject",
       "/Half gs q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "\xFF\x00\x00"s)},
       0xFF0000},
      {"inline image",
       "/Half gs q 100 0 0 100 50 50 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID \x00\x00\xFF EI Q"s,
       {},
       0x0000FF},
      {"stencil XObject",
       "/Half gs 0 0.5 0 rg q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 1 /Height 1 /ImageMask true", "\x00"s)},
       0x008000},
      {"inline stencil", "/Half gs 0 0 0 rg q 100 0 0 100 50 50 cm BI /W 1 /H 1 /IM true ID \x00 EI Q"s, {}, 0},
      {"soft-masked image",
       "/Half gs q 100 0 0 100 50 50 cm /Im1 Do Q",
       {ImageObject(5, "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R", "\x00"s),
        ImageObject(6, "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\xFF"s)},
       0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TImageDrawn d = Draw(PageFile(
        C.Content, "/Resources << /XObject << /Im1 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>", C.Extra));
    EXPECT_EQ(d.Error, "") << d.ImageFailure;
    const uint32_t got = At(d, 100, 100);
    for (int shift : {16, 8, 0}) {
      // Half of the colour and half of the white page, rounded up: 0 gives 128, 0x80 gives 192 and
      // 255 stays 255.
      const int want = (255 + int(C.Shown >> shift & 0xFF) + 1) / 2;
      // Two levels of tolerance leave room for how the blending rounds.
      EXPECT_NEAR(int(got >> shift & 0xFF), want, 2) << std::hex << got;
    }
    EXPECT_EQ(At(d, 20, 20), 0xFFFFFFu);  // outside
  }
}

// Grey levels 0..255 of the pixels in the box, by row.
std::vector<int> Greys(const TImageDrawn& d, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  // X1 and Y1 are exclusive. Reading the blue part alone is enough because the pictures are grey.
  std::vector<int> v;
  for (int32_t y = Y0; y < Y1; ++y)
    for (int32_t x = X0; x < X1; ++x) v.push_back(int(At(d, x, y) & 0xFF));
  return v;
}

TEST(ImageXObjects, ShrunkImagesAverageTheirPixelsEnlargedOnesStaySharp) {
  // A 64 x 64 checkerboard of single pixels, and a 64 x 64 stencil whose only painted column is 9.
  std::string board, line;
  // Odd x + y is white, so the top-left pixel is black.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) board += (x + y) % 2 ? '\xFF' : '\x00';
  // Eight bytes make a row of 64 bits. \xBF is 10111111, so the one painting 0 is the second bit
  // of the second byte: column 8 + 1 = 9.
  for (int y = 0; y < 64; ++y) line += "\xFF\xBF\xFF\xFF\xFF\xFF\xFF\xFF"s;
  const std::string grey64 = "/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string resources = "/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >>";
  const std::vector<doctest::TExtra> extra = {ImageObject(5, grey64, board),
                                              ImageObject(6, "/Width 64 /Height 64 /ImageMask true", line)};
  // Shrunk four times to 16 x 16 at (20, 20) and (100, 20): the checkerboard turns mid grey, the
  // line a light grey column at x = 102 (its quarter of device pixel 2).
  const TImageDrawn shrunk =
      Draw(PageFile("q 16 0 0 16 20 20 cm /Im1 Do Q 0 g q 16 0 0 16 100 20 cm /Im2 Do Q", resources, extra));
  EXPECT_EQ(shrunk.Error, "") << shrunk.ImageFailure;
  // The image covers columns 20..35 and rows 164..179; the box stays off its outermost pixels.
  // Equal parts of 0 and 255 average to about 128.
  for (int v : Greys(shrunk, 21, 165, 35, 179)) EXPECT_NEAR(v, 128, 12);
  for (int y = 165; y < 179; ++y) {
    // Column 9 is one of the four source columns 8..11 that make device pixel 2, so a quarter of
    // it is black: 255 x 3/4 is about 191. Nearest neighbour would give either black or white
    // here.
    EXPECT_NEAR(int(At(shrunk, 102, y) & 0xFF), 191, 20) << y;
    // Two pixels to either side must stay white, so the line has not been smeared over its
    // neighbours.
    EXPECT_EQ(At(shrunk, 100, y), 0xFFFFFFu) << y;
    EXPECT_EQ(At(shrunk, 104, y), 0xFFFFFFu) << y;
  }
  // The top-left 4 x 4 of the checkerboard enlarged four times stays black and white; smooth
  // scaling, when the settings ask for it, blends the cells, and so does an enlargement of less than
  // twice, which nearest neighbour would draw with cells of one and two pixels.
  std::string small;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) small += (x + y) % 2 ? '\xFF' : '\x00';
  const std::vector<doctest::TExtra> board4 = {
      ImageObject(5, "/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", small)};
  struct TCase {
    const char* Name;
    int Size;  // points, pixels at 72 dpi
    bool Smooth, Blended;
  };
  // The sizes are for a 4 x 4 image: 16 points enlarge it four times, 6 points one and a half
  // times.
  for (const TCase& c : {TCase{"four times", 16, false, false}, TCase{"four times, smooth scaling", 16, true, true},
                         TCase{"one and a half times", 6, false, true}}) {
    SCOPED_TRACE(c.Name);
    const std::string n = std::to_string(c.Size);
    const TImageDrawn d = Draw(
        PageFile("q " + n + " 0 0 " + n + " 20 20 cm /Im1 Do Q", "/Resources << /XObject << /Im1 5 0 R >> >>", board4),
        [&c](TPDFRenderer& R) { R.Settings.SmoothImageScaling = c.Smooth; });
    int between = 0;
    // Counts the pixels that are neither nearly black nor nearly white, over the whole image: its
    // rows end at device row 180, 20 points above the bottom edge.
    for (int v : Greys(d, 20, 180 - c.Size, 20 + c.Size, 180)) between += v > 8 && v < 247;
    if (c.Blended) {
      // For the size of 6 this asks for more than 6 blended pixels out of 36.
      EXPECT_GT(between, c.Size);
      continue;
    }
    EXPECT_EQ(between, 0);
    // Cells are four pixels wide and start at (20, 164), so x = 21 is in the first and x = 25 in
    // the second.
    EXPECT_EQ(At(d, 21, 165), 0u);  // the top-left cell is black, its neighbour white
    EXPECT_EQ(At(d, 25, 165), 0xFFFFFFu);
  }
}

// Rounding the edges to the nearest pixel instead would leave hairline gaps between images that
// are laid side by side.
TEST(ImageXObjects, UprightImagesCoverEveryPixelTheyTouch) {
  // A black pixel on (20.4, 20.4)-(30.6, 30.6): device columns 20..30 and rows 169..179, whole.
  const std::vector<doctest::TExtra> black = {
      ImageObject(5, "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x00"s)};
  // The second matrix is a quarter turn that covers the same square: (x, y) goes to (30.6 - 10.2y,
  // 20.4 + 10.2x). Upright therefore includes turns by 90 degrees.
  for (const char* content : {"q 10.2 0 0 10.2 20.4 20.4 cm /Im1 Do Q", "q 0 10.2 -10.2 0 30.6 20.4 cm /Im1 Do Q"}) {
    SCOPED_TRACE(content);
    const TImageDrawn d = Draw(PageFile(content, "/Resources << /XObject << /Im1 5 0 R >> >>", black));
    // One loop walks both directions: i is the column, and 149 + i the row, from 169 to 179.
    for (int32_t i = 20; i <= 30; ++i) {
      EXPECT_EQ(At(d, i, 174), 0u) << i;
      EXPECT_EQ(At(d, 25, 149 + i), 0u) << 149 + i;
    }
    // The pixels next to the square on all four sides must not be touched.
    EXPECT_EQ(At(d, 19, 174), 0xFFFFFFu);
    EXPECT_EQ(At(d, 31, 174), 0xFFFFFFu);
    EXPECT_EQ(At(d, 25, 168), 0xFFFFFFu);
    EXPECT_EQ(At(d, 25, 180), 0xFFFFFFu);
  }
}

// The second Do has to find the decoded image in the cache, and both places must still show it:
// each probe lies in the red top-left quarter of its copy.
TEST(ImageXObjects, AnImageShownTwiceIsDecodedOnce) {
  const std::string content = "q 50 0 0 50 10 10 cm /Im1 Do Q q 50 0 0 50 100 100 cm /Im1 Do Q";
  const TImageDrawn d =
      Draw(PageFile(content, "/Resources << /XObject << /Im1 5 0 R >> >>", {ImageObject(5, kRgbDict, kRgb2x2)}));
  EXPECT_EQ(d.Decodes, 1);
  EXPECT_EQ(d.Cached, 1u);
  EXPECT_EQ(At(d, 20, 150), 0xFF0000u);
  EXPECT_EQ(At(d, 110, 60), 0xFF0000u);
}

// Far more images than the cache keeps, so it is emptied in the middle of the page.
TEST(ImageXObjects, ManyImagesEmptyTheCacheAndAllDraw) {
  // 110 one-pixel images in an 11 x 10 grid of 10-point cells.
  std::string content, names;
  std::vector<doctest::TExtra> extra;
  for (int32_t I = 0; I < 110; ++I) {
    content += "q 10 0 0 10 " + std::to_string(10 + (I % 11) * 15) + " " + std::to_string(10 + (I / 11) * 15) +
               " cm /I" + std::to_string(I) + " Do Q\n";
    names += "/I" + std::to_string(I) + " " + std::to_string(5 + I) + " 0 R ";
    extra.push_back(ImageObject(5 + I, "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x00"s));
  }
  const TImageDrawn d = Draw(PageFile(content, "/Resources << /XObject << " + names + ">> >>", extra));
  EXPECT_EQ(d.Error, "");
  EXPECT_EQ(d.Decodes, 110);
  // The 102nd new image found 101 cached and emptied the cache first: 9 remain.
  EXPECT_EQ(d.Cached, 9u);
  // Probes the middle of each cell, 5 points in from its corner, with the row turned over to
  // device y. Images drawn before the cache was emptied must be there as well as those after.
  for (int32_t I = 0; I < 110; ++I) EXPECT_EQ(At(d, 15 + (I % 11) * 15, 200 - 15 - (I / 11) * 15), 0u) << "image " << I;
}

TEST(ImageXObjects, HostileImagesFailCleanlyAndThePageGoesOn) {
  // Shared by all cases, so the names exist even where a case brings no object 5 or 6.
  const std::string xobject = "/Resources << /XObject << /Im1 5 0 R >> /ColorSpace << /CS0 6 0 R >> >>";
  struct TCase {
    const char* Name;
    std::string Image;  // content that draws it
    std::vector<doctest::TExtra> Extra;
    // Set where the failure must appear in the renderer's error text. Where it is false, the
    // failure texts are not checked at all.
    bool Reported;
  };
  // The first image would need 3 x 2^40 bytes and has 10, so its size has to be refused before
  // memory is asked for. In the second, object 6 names itself as its base colour space, and
  // following that chain without a limit would not end.
  const TCase Cases[] = {
      {"2^20 x 2^20 with 10 bytes",
       "/Im1 Do",
       {ImageObject(5, "/Width 1048576 /Height 1048576 /ColorSpace /DeviceRGB /BitsPerComponent 8", "0123456789")},
       true},
      {"Indexed whose base is itself",
       "/Im1 Do",
       {ImageObject(5, "/Width 1 /Height 1 /ColorSpace 6 0 R /BitsPerComponent 8", "\x00"s),
        {6, "[/Indexed 6 0 R 1 <000000FFFFFF>]"}},
       true},
      {"CCITT with Columns 2^31",
       "/Im1 Do",
       {ImageObject(5,
                    "/Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                    "/DecodeParms << /K -1 /Columns 2147483648 >>",
                    "\x00\x00\x00")},
       true},
      {"inline hival 100000",
       "BI /W 2 /H 1 /CS /CS0 /BPC 8 ID \x00\x01 EI"s,
       {ImageObject(5, "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x00"s),
        {6, "[/Indexed /DeviceRGB 100000 <000000FFFFFF>]"}},
       false},
      {"inline image whose data never end", "BI /W 100 /H 100 /CS /RGB /BPC 8 ID " + std::string(300, 'x'), {}, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The closing Q brings the page's own units back, so the blue square lies on (150, 150)-(190,
    // 190), device rows 10 to 50, and the probe at (170, 30) is in its middle.
    const std::string content = "q 100 0 0 100 0 0 cm " + C.Image + " Q 0 0 1 rg 150 150 40 40 re f";
    const TImageDrawn d = Draw(PageFile(content, xobject, C.Extra));
    if (C.Reported) {
      EXPECT_NE(d.ImageFailure, "");
      // The page's error is the image's failure behind a fixed prefix, so the two texts have to
      // change together.
      EXPECT_EQ(d.Error, "Error rendering image: " + d.ImageFailure);
    }
    // What follows the image still draws (except after data that run to the end of the content).
    if (std::string(C.Name).find("never end") == std::string::npos) {
      EXPECT_EQ(At(d, 170, 30), 0x0000FFu);
    }
  }
}

// Four things that cannot be drawn: a name the resources lack, an XObject that is neither image
// nor form, a string instead of a name, and Do with no operand after an unknown word. None of them
// counts as an error, and the square after them still has to appear.
TEST(ImageXObjects, OtherSubtypesAndBadNamesDrawNothing) {
  const std::string content = "/Nope Do /Im1 Do () Do Im1 Do 0 0 1 rg 150 150 40 40 re f";
  const TImageDrawn d = Draw(PageFile(content, "/Resources << /XObject << /Im1 5 0 R >> >>",
                                      {{5, doctest::StreamBody("", "/Type /XObject /Subtype /PS")}}));
  EXPECT_EQ(d.Error, "");
  EXPECT_EQ(At(d, 170, 30), 0x0000FFu);
  EXPECT_EQ(At(d, 10, 190), 0xFFFFFFu);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// With OutputKind 6 the renderer runs the page content but fills ImageList instead of painting.
// Images are listed per drawing, not per object, so /G gives two items.
TEST(ImageXObjects, KindSixListsEachDrawingWithItsPlaceAndModel) {
  // Sized to the image dictionaries below: 2 x 2 grey samples, two RGB pixels, and two CMYK pixels
  // of four bytes each.
  const std::string gray(4, '\x80'), rgb = "\xFF\x00\x00\x00\xFF\x00"s, cmyk(8, '\x10');
  const std::string indexed = "\x00\x01"s;
  const std::string file = PageFile(
      "q 40 0 0 20 10 30 cm /G Do Q q 10 0 0 10 100 100 cm /G Do Q q 20 0 0 20 0 0 cm /C Do Q q 5 0 0 5 0 0 cm /I "
      "Do Q q 0 10 -10 0 50 50 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID\n" +
          rgb + "\nEI Q",
      "/Resources << /XObject << /G 5 0 R /C 6 0 R /I 7 0 R >> >>",
      {ImageObject(5, "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", gray),
       ImageObject(6, "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk),
       ImageObject(7, "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
                   indexed)});
  TPDFDocument doc;  // the items name its references
  ASSERT_EQ(doctest::LoadBytes(doc, file), 0);
  TPDFImageList list;
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.OutputKind = 6;
  r.ImageList = &list;
  r.Render();
  // Stops the test here if the count is off, since the items are then read by index. They come in
  // the order of the content: /G twice, /C, /I, then the inline image.
  ASSERT_EQ(list.Items.size(), 5u) << r.ErrorText;
  const TPDFImageListItem& first = list.Items[0];
  EXPECT_EQ(first.Width, 2);
  // Taken with the items below, model 1 is grey, 2 RGB and 3 CMYK, at 8, 24 and 32 bits per pixel.
  EXPECT_EQ(first.ColorModel, 1);
  EXPECT_EQ(first.BitsPerPixel, 8);
  EXPECT_EQ(first.Kind, 2);
  ASSERT_NE(first.Reference, nullptr);
  EXPECT_EQ(first.Reference->RefNumber, 5);
  // Top-left, top-right, bottom-left, bottom-right in the page's user space.
  EXPECT_EQ(first.Corners[0].x, 10);
  EXPECT_EQ(first.Corners[0].y, 50);
  EXPECT_EQ(first.Corners[1].x, 50);
  EXPECT_EQ(first.Corners[2].y, 30);
  EXPECT_EQ(first.Corners[3].x, 50);
  EXPECT_EQ(first.Corners[3].y, 30);
  EXPECT_EQ(list.Items[1].Corners[0].x, 100);  // the same image again, from the cache
  EXPECT_EQ(list.Items[2].ColorModel, 3);
  EXPECT_EQ(list.Items[2].BitsPerPixel, 32);
  // An indexed image is listed as the colours it draws: a bitmap.
  EXPECT_EQ(list.Items[3].ColorModel, 2);
  EXPECT_EQ(list.Items[3].BitsPerPixel, 24);
  // "BM" is the signature at the start of a BMP file.
  EXPECT_EQ(list.Items[3].Data.substr(0, 2), "BM");
  const TPDFImageListItem& inlined = list.Items[4];
  EXPECT_EQ(inlined.ColorModel, 2);
  // An inline image is part of the content stream and has no object number to refer to.
  EXPECT_EQ(inlined.Reference, nullptr);
  EXPECT_EQ(inlined.Corners[0].x, 40);  // turned a quarter: (0, 1) goes to (40, 50)
  EXPECT_EQ(inlined.Corners[0].y, 50);
  // Nothing was drawn.
  EXPECT_TRUE(r.WorkBitmap->Empty());
}

}  // namespace
}  // namespace engine
