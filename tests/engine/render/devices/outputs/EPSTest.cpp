// The EPS writer: the header and its custom colours, number forms, the colour state across q and Q,
// images and masks, and paths PostScript cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/render/devices/outputs/EPS.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "quillmark/Version.h"

namespace engine {
namespace {

// The lines after the procedure set.
std::vector<std::string> Body(const TPDFEPSExport& E) {
  // Leaves out everything up to and including the marker line, so the tests do not depend on the
  // text of the procedure set. Without the marker the result is empty and the comparisons fail
  // cleanly.
  const std::vector<std::string> L = E.Lines();
  const auto end = std::find(L.begin(), L.end(), "%%VarnettePDFLibrary-End");
  return {end == L.end() ? L.end() : end + 1, L.end()};
}

// The data of the filtered stream that ends at the line naming Name.
// (The encoded data runs over several lines, from the filter line to the definition.)
std::string StreamData(const TPDFEPSExport& E, const std::string& Name) {
  // Finds the definition line first, then walks back to the nearest filter line above it, so with
  // several streams in the file it picks the one that belongs to Name. If either line is missing,
  // the result is empty.
  const std::vector<std::string> L = E.Lines();
  const auto def = std::find(L.begin(), L.end(), "/" + Name + " exch def");
  if (def == L.end()) return {};
  auto first = def;
  while (first != L.begin() && *(first - 1) != "/ReusableStreamDecode filter") --first;
  if (first == L.begin()) return {};
  std::string encoded;
  for (auto l = first; l != def; ++l) encoded += *l + "\r\n";
  // Undoes the encodings in reverse: the data was deflated first and then written as ASCII85.
  return pdfbase::FlateDecompress(pdfbase::DecodeASCII85(encoded));
}

TEST(EPS, TheHeaderNamesTheBoxAndTheVersion) {
  TPDFEPSExport e;
  // The box is written in whole numbers, rounded to the nearest: 595.3 gives 595 and 841.9 gives
  // 842.
  e.BeginDocument(0, 0, 595.3, 841.9);
  e.EndDocument();
  const std::vector<std::string> Lines = e.Lines();
  ASSERT_GE(Lines.size(), 8u);
  EXPECT_EQ(Lines[0], "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_EQ(Lines[1], "%%BoundingBox: 0 0 595 842");
  EXPECT_EQ(Lines[2], std::string("%%Creator: (Brisk PDF Library ") + quillmark::kProductVersion + ")");
  EXPECT_EQ(Lines[4], "%%EndComments");
  EXPECT_EQ(Lines[6], "/c { curveto } def");
  EXPECT_EQ(Lines.back(), "%%EOF");
  EXPECT_EQ(e.Text().substr(0, 25), "%!PS-Adobe-3.0 EPSF-3.0\r\n");
}

TEST(EPS, AFilledPathAndNumberForms) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 200, 200);
  e.SetColorText("1 0 0 setrgbcolor");
  e.NewPath();
  e.MoveTo(100, 100);
  e.LineTo(200.5, 100);
  // Numbers keep at most four decimals, so 5.123456 becomes 5.1235.
  e.CurveTo(1, 2, 3, 4, 5.123456, 6);
  e.ClosePath();
  e.WriteFill(false);
  // A width of 1500 is written as 1, while 0.25 passes unchanged.
  e.WriteLineWidth(1500);
  e.WriteLineWidth(0.25);
  e.WriteLineCap(1);
  e.WriteMatrix({1, 0, 0, 1, 10.5, -3});
  EXPECT_EQ(Body(e),
            (std::vector<std::string>{"1 0 0 setrgbcolor", "n", "100 100 m", "200.5 100 l", "1 2 3 4 5.1235 6 c", "h",
                                      "f", "1 w", "0.25 w", "1 J", "[ 1 0 0 1 10.5 -3 ] cm"}));
}

TEST(EPS, ColoursAreWrittenWhenTheyChange) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  e.SetColorText("0 1 0 setrgbcolor");  // the colour a document starts with
  e.SetColorText("0 setgray");
  e.SetColorText("0 setgray");
  // The writer remembers its current colour at q and takes it back at Q, as the PostScript
  // interpreter does. If it kept "1 setgray" after Q, a later request for white would be left out
  // and the drawing would come out black.
  e.WriteGSave();
  e.SetColorText("1 setgray");
  e.WriteGRestore();
  e.SetColorText("0 setgray");  // current again after Q
  EXPECT_EQ(Body(e), (std::vector<std::string>{"0 setgray", "q", "1 setgray", "Q"}));
  // A render that begins again starts with no colour stack and no custom colours.
  e.WriteGSave();
  // Leaves a saved state open and a custom colour listed, so that BeginDocument has something to
  // clear.
  e.SetColorText("0 0 0 1 (A) findcmykcustomcolor 1 setcustomcolor");
  e.BeginDocument(0, 0, 10, 10);
  EXPECT_TRUE(e.ColorStack.empty());
  EXPECT_TRUE(e.CustomColors.empty());
}

TEST(EPS, CustomColoursAreListedInTheHeader) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  e.SetColorText("0 0.5 1 0 (A) findcmykcustomcolor 1 setcustomcolor");
  e.SetColorText("1 0 0 0 (B) findcmykcustomcolor 0.5 setcustomcolor");
  e.SetColorText("0 0.5 1 0 (A) findcmykcustomcolor 0.2 setcustomcolor");  // A again, other tint
  e.EndDocument();
  const std::vector<std::string> Lines = e.Lines();
  const auto end = std::find(Lines.begin(), Lines.end(), "%%EndComments");
  // Guards the step back of six lines below, which would otherwise run past the start of the file.
  ASSERT_GE(end - Lines.begin(), 6);
  // Three texts name custom colours; each text is listed (A twice, as the text differs).
  const std::vector<std::string> before(end - 6, end);
  EXPECT_EQ(before[0], "%%DocumentCustomColors: (A)");
  EXPECT_EQ(before[1], "%%+ (B)");
  EXPECT_EQ(before[3], "%%CMYKCustomColor: 0 0.5 1 0 (A)");
  EXPECT_EQ(before[4], "%%+ 1 0 0 0 (B)");
}

TEST(EPS, FillAndStrokeFillsInsideASavedState) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  e.NewPath();
  e.MoveTo(1, 1);
  e.LineTo(2, 2);
  // In PostScript a fill uses up the current path. Saving the state around it brings the path back
  // for the stroke, so it need not be written again.
  e.FillAndStroke();
  EXPECT_EQ(Body(e), (std::vector<std::string>{"n", "1 1 m", "2 2 l", "q", "f", "Q", "s"}));
  EXPECT_TRUE(e.ColorStack.empty());
}

TEST(EPS, PathsPostScriptCannotHoldAreDropped) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  e.NewPath();
  e.MoveTo(1, 1);
  // A single bad coordinate drops the whole path, its "n" line and its fill included.
  e.LineTo(1e300, 5);
  e.WriteFill(false);
  e.NewPath();
  e.MoveTo(std::nan(""), 0);
  // A clip with a bad path is dropped as well, and so is a matrix with a number out of range.
  e.WriteClip(false);
  e.WriteMatrix({1e300, 0, 0, 1, 0, 0});
  e.NewPath();
  e.MoveTo(2, 2);
  e.WriteStroke();
  EXPECT_EQ(Body(e), (std::vector<std::string>{"n", "2 2 m", "s"}));
}

TEST(EPS, ImagesAreWrittenRedGreenBlueWithTheirMask) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  platform::TBitmap image;
  image.Recreate(1, 1, platform::TPixelFormat::pf24bit, 0);
  // The bitmap stores blue, green, red. The stream must hold red first, so 10, 20, 30 is written
  // as 1E 14 0A.
  image.ScanLine(0)[0] = 10, image.ScanLine(0)[1] = 20, image.ScanLine(0)[2] = 30;
  platform::TBitmap mask;
  mask.Recreate(3, 2, platform::TPixelFormat::pf24bit, 255);
  e.WriteImage(image, &mask, "X");
  EXPECT_EQ(StreamData(e, "datastreamforX"), std::string("\x1E\x14\x0A"));
  // The 3 x 2 mask goes as 6 x 4 bits, one byte a row, opaque everywhere.
  EXPECT_EQ(StreamData(e, "maskstreamforX"), std::string(4, '\xFC'));
  const std::vector<std::string> body = Body(e);
  auto has = [&](const std::string& l) { return std::find(body.begin(), body.end(), l) != body.end(); };
  EXPECT_TRUE(has("/DeviceRGB setcolorspace"));
  // The matrix flips the picture, as bitmap rows run downwards and PostScript's y runs upwards:
  // width, 0, 0, minus height, 0, height.
  EXPECT_TRUE(has("/ImageMatrix [ 1 0 0 -1 0 1 ] def"));
  EXPECT_TRUE(has("/Width 6 def"));
  EXPECT_TRUE(has("/Height 4 def"));
  // Reversed decoding makes a set bit in the mask let the image through, which matches white as
  // opaque.
  EXPECT_TRUE(has("/Decode [ 1 0 ] def"));
  EXPECT_TRUE(has("/ImageType 3 def"));
  EXPECT_EQ(body.back(), "MaskedImageDictionaryforX image");
}

TEST(EPS, AMaskPastTheImageLimitKeepsItsSize) {
  TScopedEngineLimits limits;
  EngineLimits().MaxImagePixels = 23;  // the 3 x 2 mask doubled would be 24 pixels
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  platform::TBitmap image, mask;
  image.Recreate(1, 1, platform::TPixelFormat::pf24bit, 0);
  mask.Recreate(3, 2, platform::TPixelFormat::pf24bit, 255);
  e.WriteImage(image, &mask, "X");
  // At its own size the mask has two rows of three set bits. Each row is padded to a byte, so
  // 11100000 gives E0. Doubled, six set bits gave FC.
  EXPECT_EQ(StreamData(e, "maskstreamforX"), std::string(2, '\xE0'));
  const std::vector<std::string> body = Body(e);
  EXPECT_NE(std::find(body.begin(), body.end(), "/ImageMatrix [ 3 0 0 -2 0 2 ] def"), body.end());
}

TEST(EPS, AStencilPaintsItsDarkSamplesInTheCurrentColour) {
  TPDFEPSExport e;
  e.BeginDocument(0, 0, 10, 10);
  platform::TBitmap stencil;
  // Nine pixels need two bytes a row; the second holds one sample and seven bits of padding.
  stencil.Recreate(9, 1, platform::TPixelFormat::pf1bit, 0);
  e.WriteImageMask(stencil, "S");
  const std::vector<std::string> body = Body(e);
  // Built with a length because the data is zero bytes, which a plain string literal would cut to
  // nothing.
  EXPECT_EQ(StreamData(e, "datastreamforS"), std::string(2, '\0'));
  // With this decoding, imagemask paints where a sample is 0, the opposite of the image mask
  // above.
  EXPECT_NE(std::find(body.begin(), body.end(), "/Decode [ 0 1 ] def"), body.end());
  EXPECT_EQ(body.back(), "ImageDataDictionaryforS imagemask");
}

}  // namespace
}  // namespace engine
