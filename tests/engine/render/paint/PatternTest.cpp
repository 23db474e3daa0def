// Shadings and tiling patterns: the stops the simple reader places, the keys the full reader keeps,
// and small pages painted on the default back end, checked at their pixels and, where pdftoppm is
// installed, against it by the fidelity metric; hostile patterns end fast and paint nothing wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/render/paint/Pattern.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// Objects parsed into one arena, named by number, for patterns that refer to others.
class TArena {
 public:
  // The lookup goes by object number alone and ignores the generation; a number that was not
  // registered resolves to null. The lambda holds this object's address, so a TArena must stay
  // where it was built and not be copied or moved.
  TArena() {
    Arena.OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* {
      auto it = Objects.find(Ref->RefNumber);
      return it == Objects.end() ? nullptr : it->second;
    };
  }
  // Parses Text as a dictionary and, when Data is given, wraps it in a stream. A positive Number
  // registers the result so that "10 0 R" finds it; 0 leaves it without a number. The dictionary
  // is returned in both cases, so a caller that needs the stream itself takes it from Objects.
  TPDFDictionary* Make(const std::string& Text, int32_t Number = 0, const std::string* Data = nullptr) {
    TPDFObject* obj = Arena.ParseObject(Text);
    EXPECT_TRUE(obj != nullptr && obj->IsDictionary()) << Text;
    // This comes before the registration below, so that a reference resolves to the stream with
    // its data and not to the bare dictionary.
    if (Data != nullptr) obj = Arena.NewStreamWith(*Data, obj->AsDictionary());
    if (Number > 0) {
      obj->SetObjectID(Number, 0);
      Objects[Number] = obj;
    }
    return obj->IsStream() ? obj->AsStream()->Dict : obj->AsDictionary();
  }
  TPDFStructure Arena;
  // What references resolve to, by object number; making a second object with the same number
  // replaces the first.
  std::map<int32_t, TPDFObject*> Objects;
};

// With N 1 the function is linear: at t it gives (1 - t, 0, t), so 0.25 is (0.75, 0, 0.25). The
// text serves both as an object of its own and pasted inline after /Function.
const char* const kRedBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// One shading with the functions it refers to, and the kind and stop count expected after loading.
struct TStopCase {
  const char* What;
  std::string Shading;
  std::string Function;           // object 10 when not empty
  std::string Data;               // its stream data, for a sampled function
  std::vector<std::string> More;  // objects 11, 12, ...
  uint8_t Kind;
  int32_t Stops;
};

// The stop count follows the function: a linear exponential needs its two ends only, a sampled one
// gets a stop for each sample, and a curve or a calculator program is sampled at 256 points. A
// shading that this reader does not take ends as KindNone with no stops.
TEST(PatternTest, SimpleReaderPlacesStops) {
  std::string samples;
  // Sample i is the three bytes (i, 0, 255 - i), red rising while blue falls. The commas keep all
  // three appends inside the loop, which gives 256 * 3 = 768 bytes, just what Size [256] with
  // three 8-bit outputs needs.
  for (int i = 0; i < 256; ++i) samples += char(i), samples += char(0), samples += char(255 - i);
  // Left open on purpose: each case closes the dictionary itself, and object 10 is whatever
  // function that case brings.
  const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 10 0 R ";
  // The last case gives one output where DeviceRGB needs three, and the whole shading is refused
  // rather than filled up with zeros.
  const TStopCase cases[] = {
      {"exponential, linear", axial + ">>", kRedBlue, "", {}, TVPLPattern::KindAxial, 2},
      {"exponential, N 2: sampled densely",
       axial + ">>",
       "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 2 >>",
       "",
       {},
       TVPLPattern::KindAxial,
       256},
      {"sampled, Size [256]",
       axial + ">>",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [256] /BitsPerSample 8 >>",
       samples,
       {},
       TVPLPattern::KindAxial,
       256},
      {"sampled, Size [1]: one stop",
       axial + ">>",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [1] /BitsPerSample 8 >>",
       std::string("\x10\x20\x30", 3),
       {},
       TVPLPattern::KindAxial,
       1},
      {"two stitched exponentials",
       axial + ">>",
       "<< /FunctionType 3 /Domain [0 1] /Functions [11 0 R 12 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
       "",
       {kRedBlue, "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 1] /N 1 >>"},
       TVPLPattern::KindAxial,
       6},
      {"calculator: sampled densely",
       axial + ">>",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>",
       "{ dup 0 exch }",
       {},
       TVPLPattern::KindAxial,
       256},
      {"radial",
       "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 50] /Function 10 0 R >>",
       kRedBlue,
       "",
       {},
       TVPLPattern::KindRadial,
       2},
      {"gray",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function 10 0 R >>",
       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
       "",
       {},
       TVPLPattern::KindAxial,
       2},
      {"function-based: not on this path",
       "<< /ShadingType 1 /ColorSpace /DeviceRGB /Function 10 0 R >>",
       kRedBlue,
       "",
       {},
       TVPLPattern::KindNone,
       0},
      {"wrong output count",
       axial + ">>",
       "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
       "",
       {},
       TVPLPattern::KindNone,
       0},
  };
  for (const TStopCase& c : cases) {
    // A new arena for each case, so that no function of an earlier case answers for object 10, 11
    // or 12.
    TArena a;
    // The functions are registered before the shading is loaded, because a reference to a number
    // not yet in the map resolves to null.
    a.Make(c.Function, 10, c.Data.empty() ? nullptr : &c.Data);
    for (size_t i = 0; i < c.More.size(); ++i) a.Make(c.More[i], int32_t(11 + i));
    TVPLPattern p(nullptr);
    p.Load(a.Make(c.Shading), nullptr);
    EXPECT_EQ(p.Kind, c.Kind) << c.What;
    EXPECT_EQ(p.GetStopCount(), c.Stops) << c.What;
    // Equal neighbours are allowed, since two stops at one position make a sharp change of colour.
    // With no stop or a single one the loop does not run.
    for (int32_t i = 1; i < p.GetStopCount(); ++i) EXPECT_GE(p.GetStopPosition(i), p.GetStopPosition(i - 1)) << c.What;
  }
}

TEST(PatternTest, StopsFollowTheSamplesAndTheDomain) {
  TArena a;
  std::string samples;
  for (int i = 0; i < 256; ++i) samples += char(i), samples += char(0), samples += char(255 - i);
  a.Make("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [256] /BitsPerSample 8 >>", 10, &samples);
  TVPLPattern p(nullptr);
  p.Load(a.Make("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 10 0 R >>"), nullptr);
  ASSERT_EQ(p.GetStopCount(), 256);
  // 256 samples span the domain in 255 steps, so sample k lies at k / 255. Its red byte is k as
  // well, so for k = 128 both position and red are 128 / 255, about 0.502.
  for (int32_t k : {0, 1, 128, 255}) {
    EXPECT_NEAR(p.GetStopPosition(k), k / 255.0, 1e-9);
    EXPECT_NEAR(p.GetStopColor(k, 0), k / 255.0, 1e-6);
  }

  // Domain [0.2 0.8]: the ends of the gradient are the function at 0.2 and 0.8.
  a.Make("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 11);
  TVPLPattern d(nullptr);
  d.Load(a.Make("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Domain [0.2 0.8] /Function 11 0 R "
                "/Extend [true false] >>"),
         nullptr);
  ASSERT_EQ(d.GetStopCount(), 2);
  // The function returns its input, so the end colours equal the domain's ends. Reading channel 1
  // of one stop and channel 2 of the other also shows that the single gray value is spread over
  // the colour channels.
  EXPECT_NEAR(d.GetStopColor(0, 1), 0.2, 1e-9);
  EXPECT_NEAR(d.GetStopColor(1, 2), 0.8, 1e-9);
  EXPECT_TRUE(d.GetExtend(0));
  EXPECT_FALSE(d.GetExtend(1));
  // An index past the end yields a default, false here and 0 for the coordinates below, instead of
  // a read outside the arrays.
  EXPECT_FALSE(d.GetExtend(7));
  EXPECT_EQ(d.GetCoords(9), 0.0);
}

TEST(PatternTest, FullReaderKeepsMeshKeys) {
  TArena a;
  TVPLPattern p(nullptr);
  // The mode is chosen before Load, which is where the keys are read.
  p.SetFullMode();
  // One vertex with these widths takes 8 + 2 * 64 + 8 = 144 bits, or 18 bytes, so these three
  // bytes hold no whole vertex. The test is about the data being kept byte for byte, not about
  // decoding it.
  const std::string data(3, '\xff');
  a.Make(
      "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 64 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 1 0 1 0 1] /Background [0.5] /BBox [0 0 10 10] >>",
      20, &data);
  // Make returned only the dictionary; a mesh keeps its vertices in the stream data, so Load is
  // handed the stream too.
  TPDFStream* stream = a.Objects[20]->AsStream();
  p.Load(stream->Dict, stream);
  EXPECT_EQ(p.ShadingType, 4);
  EXPECT_EQ(p.ComponentCount, 1);
  EXPECT_EQ(p.BitsPerCoordinate, 64);
  // Two numbers each for x, y and the single gray component.
  EXPECT_EQ(p.GetDecodeCount(), 6);
  EXPECT_TRUE(p.HasBackground());
  EXPECT_EQ(p.ShadingData, data);
  EXPECT_EQ(p.GetBBox(2), 10.0);
}

TEST(PatternTest, TilingReaderDefaultsStepsToTheBox) {
  TArena a;
  TVPLPattern p(nullptr);
  // The box names its corners in reverse order and is stored as [0 0 10 20]. XStep 7 is kept
  // although it is less than the width of 10, so cells may overlap; the missing YStep becomes the
  // height, 20.
  p.Load(a.Make("<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [10 20 0 0] /XStep 7 >>"), nullptr);
  EXPECT_EQ(p.Kind, TVPLPattern::KindTiling);
  EXPECT_EQ(p.GetBBox(0), 0.0);
  EXPECT_EQ(p.GetBBox(3), 20.0);
  EXPECT_EQ(p.GetStep(0), 7.0);
  EXPECT_EQ(p.GetStep(1), 20.0);
  // A step index out of range gives 1, not the 0 that the coordinate getter returns.
  EXPECT_EQ(p.GetStep(5), 1.0);
  EXPECT_EQ(p.GetPaintType(), 2);
  // Tiling types run from 1 to 3, so 4 makes the reader refuse the pattern.
  TVPLPattern bad(nullptr);
  bad.Load(a.Make("<< /PatternType 1 /PaintType 1 /TilingType 4 /BBox [0 0 1 1] >>"), nullptr);
  EXPECT_EQ(bad.Kind, TVPLPattern::KindNone);
  // The colour is packed with red in the lowest byte, so pure red is 0x0000FF, the reverse of what
  // At returns. Gray 0.5 is 127.5 of 255 and rounds up to 0x80 in each channel.
  p.SetColor("DeviceRGB", {1, 0, 0});
  EXPECT_EQ(p.UncolouredColor, 0x0000FF);
  p.SetColor("DeviceGray", {0.5});
  EXPECT_EQ(p.UncolouredColor, 0x808080);
}

// ---------------------------------------------------------------- pages painted on the default back end

struct TPainted {
  qmtest::RgbImage Image;
  std::string Error;
};

// Renders the first page of a file held in memory and copies the bitmap into an image that
// outlives the renderer. A file that does not load gives the error "not loaded" and an image
// without pixels; otherwise Error is the renderer's own text, empty on success. Kind selects the
// back end.
TPainted Paint(const std::string& File, double Dpi = 72, uint8_t Kind = 0) {
  TPainted out;
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, File) != 0) {
    out.Error = "not loaded";
    return out;
  }
  // Declared after the document, so it is destroyed first: the renderer only borrows the page and
  // the page tree from it.
  TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.Resolution = Dpi;
  r.OutputKind = Kind;
  r.SetCairoOptions(u"libcairo.so.2", 0, true, 0, 0);
  r.Render();
  out.Error = r.ErrorText;
  // The bitmap is reached through the renderer, so its pixels have to be copied before this
  // function returns.
  const platform::TBitmap& b = *r.WorkBitmap;
  out.Image = qmtest::RgbImage(b.Width(), b.Height());
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const platform::TColor c = b.GetPixel(x, y);
      // TColor holds red in its lowest byte and blue in its third; Set takes red, green, blue.
      out.Image.Set(x, y, uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF));
    }
  return out;
}

// The pixel as 0xRRGGBB, with Y counted from the top. At 72 dpi one unit is one pixel, so on these
// pages of 200 units row Y covers the heights from 199 - Y to 200 - Y: row 195 is near the bottom
// of the page.
uint32_t At(const qmtest::RgbImage& I, int X, int Y) {
  const uint8_t* p = I.At(X, Y);
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

doctest::TExtra Tiling(int32_t Number, const std::string& Content, const std::string& Dict) {
  // An empty resource dictionary is added only when Dict has none, because a dictionary must not
  // hold the same key twice.
  const bool own = Dict.find("/Resources") != std::string::npos;
  return {Number, doctest::StreamBody(Content, "/Type /Pattern /PatternType 1 /TilingType 1 " +
                                                   std::string(own ? "" : "/Resources << >> ") + Dict)};
}

// Where pdftoppm is installed, the page must pass the fidelity metric against it.
void ExpectLikePdftoppm(const std::string& File, const qmtest::RgbImage& Ours, const std::string& What) {
  // Without the tool the helper passes silently, and the caller's own pixel checks are all that is
  // left.
  if (!qmtest::HaveTool("pdftoppm")) return;
  qmtest::TempDir dir;
  const auto path = dir.path() / "page.pdf";
  qmtest::WriteFile(path, File);
  qmtest::RgbImage reference;
  // An empty string means success. The 72 has to match the resolution of Ours, which is Paint's
  // default. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(qmtest::RenderPage(path, 1, 72, reference), "") << What;
  const qmtest::FidelityResult f = qmtest::CompareRenderings(Ours, reference);
  EXPECT_TRUE(f.passes) << What << ": unmatched share " << f.share << " " << f.why;
}

TEST(PatternTest, TilingCellsRepeatWithGapsAndShowWhatLiesUnder) {
  // Blue under a hatching of black 2-unit bars every 10 units; then cells of 10 units every 20.
  const std::string content =
      "0 0 1 rg 0 0 200 100 re f /Pattern cs /H scn 0 0 200 100 re f "
      "/Pattern cs /G scn 0 100 200 100 re f";
  const std::string file = rendertest::PageFile(
      content, "/Resources << /Pattern << /H 5 0 R /G 6 0 R >> >>",
      {Tiling(5, "0 g 0 0 2 10 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"),
       Tiling(6, "1 0 0 rg 0 0 10 10 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20")});
  const TPainted p = Paint(file);
  ASSERT_EQ(p.Error, "");
  // The hatching covers heights 0 to 100, which are rows 100 to 199. Its bars take the first 2 of
  // every 10 units, so column 1 is in a bar and column 6 is not.
  EXPECT_EQ(At(p.Image, 1, 150), 0x000000u);  // a bar
  EXPECT_EQ(At(p.Image, 6, 150), 0x0000FFu);  // the blue between bars
  // Row 95 is the height just above 104, inside the cells that start at 100 and are 10 high. Along
  // x, 5 lies in the cell at 0, 15 in the gap from 10 to 20, and 25 in the cell at 20.
  EXPECT_EQ(At(p.Image, 5, 95), 0xFF0000u);   // a red cell
  EXPECT_EQ(At(p.Image, 15, 95), 0xFFFFFFu);  // the gap of the 20-unit step
  EXPECT_EQ(At(p.Image, 25, 95), 0xFF0000u);  // the next cell
  ExpectLikePdftoppm(file, p.Image, "hatching and gaps");

  // The cells take the fill's alpha.
  const std::string half = rendertest::PageFile(
      "/A gs /Pattern cs /G scn 0 0 200 200 re f",
      "/Resources << /ExtGState << /A << /ca 0.5 >> >> /Pattern << /G 6 0 R >> >>",
      {Tiling(6, "1 0 0 rg 0 0 10 10 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20")});
  const TPainted h = Paint(half);
  ASSERT_EQ(h.Error, "");
  // Red at half alpha over white keeps red at 255 and brings green and blue to 127.5; the
  // tolerance of 2 leaves room for rounding. The gap checked below must stay pure white.
  const uint32_t mixed = At(h.Image, 5, 195);
  EXPECT_EQ(mixed >> 16, 0xFFu);
  EXPECT_NEAR(double((mixed >> 8) & 0xFF), 128, 2);
  EXPECT_NEAR(double(mixed & 0xFF), 128, 2);
  EXPECT_EQ(At(h.Image, 15, 195), 0xFFFFFFu);
  ExpectLikePdftoppm(half, h.Image, "half alpha");
}

// The cell sets no colour of its own. The operands before /U in scn give it, read in the DeviceRGB
// that the /CS0 array names as the underlying space; the cell paints the left 5 of every 10 units.
TEST(PatternTest, UncolouredPatternsPaintInTheirColour) {
  const std::string file =
      rendertest::PageFile("/CS0 cs 1 0 0 /U scn 0 0 200 200 re f",
                           "/Resources << /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /U 5 0 R >> >>",
                           {Tiling(5, "0 0 5 10 re f", "/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10")});
  const TPainted p = Paint(file);
  EXPECT_EQ(At(p.Image, 2, 100), 0xFF0000u);
  EXPECT_EQ(At(p.Image, 7, 100), 0xFFFFFFu);
  ExpectLikePdftoppm(file, p.Image, "uncoloured");
}

TEST(PatternTest, StencilsFilledWithAPatternShowItThroughTheirSamples) {
  // An 8 x 8 stencil over 160 units: a frame of painted samples around an unpainted middle, filled
  // with red and blue stripes 5 units wide, drawn inline and as an XObject on both back ends.
  const std::string stripes = "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10";
  const std::string mask = "/W 8 /H 8 /IM true /BPC 1 /F /AHx";
  // A 0 bit paints and a 1 bit does not. 7E is 01111110, so the six middle rows paint only their
  // outer columns, while the two 00 rows paint fully. Each sample is 160 / 8 = 20 units wide. The
  // closing > ends the hex data.
  const std::string bits = "007E7E7E7E7E7E00>";
  const std::string inlineFile =
      rendertest::PageFile("/Pattern cs /S scn q 160 0 0 160 20 20 cm BI " + mask + " ID " + bits + " EI Q",
                           "/Resources << /Pattern << /S 5 0 R >> >>",
                           {Tiling(5, "1 0 0 rg 0 0 5 10 re f 0 0 1 rg 5 0 5 10 re f", stripes)});
  // The same stencil and stripes as above, with the keys written in full as an XObject requires,
  // so that one set of pixel checks serves both files.
  const std::string objectFile =
      rendertest::PageFile("/Pattern cs /S scn q 160 0 0 160 20 20 cm /M Do Q",
                           "/Resources << /Pattern << /S 5 0 R >> /XObject << /M 6 0 R >> >>",
                           {Tiling(5, "1 0 0 rg 0 0 5 10 re f 0 0 1 rg 5 0 5 10 re f", stripes),
                            {6, doctest::StreamBody(bits,
                                                    "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true "
                                                    "/BitsPerComponent 1 /Filter /ASCIIHexDecode")}});
  for (const std::string* file : {&inlineFile, &objectFile})
    for (const uint8_t kind : {uint8_t(0), uint8_t(11)}) {
      const std::string what =
          std::string(file == &inlineFile ? "inline" : "XObject") + " kind " + std::to_string(kind);
      SCOPED_TRACE(what);
      const TPainted p = Paint(*file, 72, kind);
      ASSERT_EQ(p.Error, "");
      // The image spans 20 to 180, so its outermost samples cover 20 to 40. Columns 22 and 27 are
      // 2 and 7 units into a stripe cell, thus red and blue. Pixel (90, 90) falls in sample column
      // and row 3, where the bit is 1.
      EXPECT_EQ(At(p.Image, 22, 30), 0xFF0000u);  // a red stripe in the frame
      EXPECT_EQ(At(p.Image, 27, 30), 0x0000FFu);  // a blue one
      EXPECT_EQ(At(p.Image, 90, 90), 0xFFFFFFu);  // the unpainted middle
      EXPECT_EQ(At(p.Image, 10, 10), 0xFFFFFFu);  // outside the image
      ExpectLikePdftoppm(*file, p.Image, what);
    }
}

// The painted 10 x 5 mark, the unequal steps and the shift of 3 in the matrix make a swapped axis
// or a lost offset visible. No pixel is checked here, so without pdftoppm the test shows only that
// the page renders without an error.
TEST(PatternTest, TilingOnARotatedPageFollowsTheWholeChain) {
  const std::string file =
      rendertest::PageFile("/Pattern cs /P scn 0 0 200 100 re f", "/Rotate 90 /Resources << /Pattern << /P 5 0 R >> >>",
                           {Tiling(5, "0 1 0 rg 0 0 10 5 re f",
                                   "/PaintType 1 /BBox [0 0 10 10] /XStep 20 /YStep 10 /Matrix [1 0 0 1 3 0]")});
  const TPainted p = Paint(file);
  ASSERT_EQ(p.Error, "");
  ExpectLikePdftoppm(file, p.Image, "rotated page");
}

TEST(PatternTest, ShadingsDrawWithTheirExtendsDomainsAndSpaces) {
  // Each sh stands in its own q ... Q with a clip, because sh paints the whole clip and would
  // otherwise cover the other shadings. The last fill comes after them and lies on top of /D.
  const std::string content =
      "q 0 150 100 50 re W n /A sh Q q 100 150 100 50 re W n /R sh Q "
      "q 0 100 200 50 re W n /G sh Q q 0 0 200 100 re W n /D sh Q 1 0 0 rg 0 0 5 5 re f";
  const std::string fn = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  const std::string file = rendertest::PageFile(
      content, "/Resources << /Shading << /A 10 0 R /R 11 0 R /G 12 0 R /D 13 0 R >> >>",
      {{10, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 0 70 0] /Extend [true false] " + fn + " >>"},
       {11,
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 175 5 150 175 20] /Extend [false true] " + fn + " >>"},
       {12,
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [0] /C1 [1] /N 1 >> >>"},
       {13, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Domain [0.2 0.8] " + fn + " >>"}});
  const TPainted p = Paint(file);
  ASSERT_EQ(p.Error, "");
  // Row 25 crosses the top band. The axis runs from x = 30 to 70 and extends only before its
  // start; the radial one is centred on x = 150 and extends only outside its radius of 20, where
  // (198, 25) lies at a distance of 48.
  EXPECT_EQ(At(p.Image, 5, 25), 0xFF0000u);    // before the axis: extended
  EXPECT_EQ(At(p.Image, 95, 25), 0xFFFFFFu);   // after it: stopped
  EXPECT_EQ(At(p.Image, 150, 25), 0xFFFFFFu);  // inside the start circle: stopped
  EXPECT_EQ(At(p.Image, 198, 25), 0x0000FFu);  // beyond the end circle: extended
  // Here /D alone would be near its value at 0.2, (0.8, 0, 0.2), so pure red can come only from
  // the fill.
  EXPECT_EQ(At(p.Image, 2, 198), 0xFF0000u);   // the fill after sh is the colour set after it
  ExpectLikePdftoppm(file, p.Image, "shadings");
}

// The blue fill lies outside the shading's box and so has to keep the colour set before sh. Inside
// the box it is enough that something was painted.
TEST(PatternTest, ShLeavesTheFillItFound) {
  const std::string file =
      rendertest::PageFile("0 0 1 rg /S sh 0 0 10 10 re f", "/Resources << /Shading << /S 5 0 R >> >>",
                           {{5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] " +
                                    std::string("/Function ") + kRedBlue + " /BBox [100 0 200 200] >>"}});
  const TPainted p = Paint(file);
  EXPECT_EQ(At(p.Image, 5, 195), 0x0000FFu);   // the blue chosen before sh
  EXPECT_EQ(At(p.Image, 50, 100), 0xFFFFFFu);  // outside the shading's box
  EXPECT_NE(At(p.Image, 150, 100), 0xFFFFFFu);
}

TEST(PatternTest, HostilePatternsEndFastAndPaintNothingWrong) {
  const std::string cell = "/PaintType 1 /BBox [0 0 10 10] ";
  struct TCase {
    const char* What;
    std::string Dict;
    std::string Content;
  };
  // Steps of zero, below zero or larger than the page, a box without area, and a cell whose
  // content fills with the very pattern it belongs to.
  const TCase cases[] = {
      {"XStep 0", cell + "/XStep 0 /YStep 10", "0 g 0 0 10 10 re f"},
      {"negative steps", cell + "/XStep -20 /YStep -20", "0 g 0 0 10 10 re f"},
      {"zero-area box", "/PaintType 1 /BBox [0 0 0 10] /XStep 10 /YStep 10", "0 g 0 0 10 10 re f"},
      {"a cell painting with itself", cell + "/XStep 10 /YStep 10", "/Pattern cs /P scn 0 0 10 10 re f"},
      {"huge cells", "/PaintType 1 /BBox [0 0 5000 5000] /XStep 5000 /YStep 5000", "0 g 0 0 5000 5000 re f"},
  };
  for (const TCase& c : cases) {
    const std::string file =
        rendertest::PageFile("/Pattern cs /P scn 0 0 200 200 re f", "/Resources << /Pattern << /P 5 0 R >> >>",
                             {Tiling(5, c.Content, c.Dict + " /Resources << /Pattern << /P 5 0 R >> >>")});
    const TPainted p = Paint(file);
    // Only the return of a page of full width is required. The error text is not checked, so a
    // pattern may be refused or painted.
    EXPECT_EQ(p.Image.width, 200) << c.What;
  }
  // Negative steps make the same lattice as positive ones.
  const TPainted negative =
      Paint(rendertest::PageFile("/Pattern cs /P scn 0 0 200 200 re f", "/Resources << /Pattern << /P 5 0 R >> >>",
                                 {Tiling(5, "0 g 0 0 10 10 re f", cell + "/XStep -20 /YStep -20")}));
  // The cell at the origin covers 0 to 10 and the gap follows up to 20, as with steps of +20.
  EXPECT_EQ(At(negative.Image, 5, 195), 0x000000u);
  EXPECT_EQ(At(negative.Image, 15, 195), 0xFFFFFFu);

  // Two hundred patterns of large cells, each used once: the device keeps cells up to its byte limit
  // and drops the oldest past it, and what it drops never changes the picture (the same with no
  // room for a second cell).
  std::string content, names;
  std::vector<doctest::TExtra> extra;
  for (int i = 0; i < 200; ++i) {
    const std::string n = "/P" + std::to_string(i);
    content += "/Pattern cs " + n + " scn 0 0 200 200 re f ";
    names += n + " " + std::to_string(10 + i) + " 0 R ";
    // The box is 3000 units wide but the steps are 5, so the cells overlap heavily; what shows is
    // a black unit square every 5 units. Column 0 of the last row is in such a square, column 2
    // between two.
    extra.push_back(Tiling(10 + i, "0 g 0 0 1 1 re f", "/PaintType 1 /BBox [0 0 3000 3000] /XStep 5 /YStep 5"));
  }
  const std::string manyFile = rendertest::PageFile(content, "/Resources << /Pattern << " + names + ">> >>", extra);
  const TPainted many = Paint(manyFile);
  EXPECT_EQ(many.Image.width, 200);
  EXPECT_EQ(At(many.Image, 0, 199), 0x000000u);
  EXPECT_EQ(At(many.Image, 2, 199), 0xFFFFFFu);
  TScopedEngineLimits limits;
  // One byte is less than a single cell takes, so the second run paints the same file with the
  // cell store as small as it can be; the two pictures are compared byte for byte.
  EngineLimits().MaxPatternCellBytes = 1;
  const TPainted dropped = Paint(manyFile);
  EXPECT_EQ(dropped.Image.width, many.Image.width);
  EXPECT_TRUE(dropped.Image.rgb == many.Image.rgb);
}

TEST(PatternTest, ShadingFunctionsOfHostileSizesStayBounded) {
  TArena a;
  const std::string data(30, '\x7f');
  // The declared size would need 2,000,000,000 * 3 bytes, more than 32 bits can count, while the
  // stream holds 30.
  a.Make("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2000000000] /BitsPerSample 8 >>", 10, &data);
  TVPLPattern p(nullptr);
  p.Load(a.Make("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 10 0 R >>"), nullptr);
  // Any count within the limit passes, none included: the test asks for a bound, not for a
  // particular gradient.
  EXPECT_LE(p.GetStopCount(), EngineLimits().MaxShadingStops);
}

}  // namespace
}  // namespace engine
