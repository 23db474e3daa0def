// The page tree's render entry points: formats written, the BMP resolution fields, formats refused,
// pages too large to render at the resolution asked for, and what a render goes on past landing in
// the document's diagnostics (one small file per kind of failure, each warning naming the object,
// its generation and its offset; a page drawn twice records its failures once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/render/devices/NativeLog.h"
#include "tests/engine/render/fonts/SfntFixture.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

uint32_t Get32(const std::string& S, size_t At) {
  uint32_t v = 0;
  std::memcpy(&v, S.data() + At, 4);
  return v;
}

std::string Contents(platform::TMemoryStream& M) {
  return std::string(reinterpret_cast<const char*>(M.Memory()), size_t(M.Size()));
}

// A page that draws Count distinct Side x Side RGB pictures of one colour each over its whole box,
// their samples Flate-compressed or not.
std::string DistinctPicturesFile(int Count, int Side, bool Compressed) {
  std::vector<doctest::TExtra> pictures;
  std::string names, content;
  for (int k = 0; k < Count; ++k) {
    const std::string samples(size_t(3) * Side * Side, char(20 * k));
    pictures.push_back(
        {10 + k, doctest::StreamBody(Compressed ? pdfbase::FlateCompress(samples) : samples,
                                     "/Type /XObject /Subtype /Image /Width " + std::to_string(Side) + " /Height " +
                                         std::to_string(Side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                                         (Compressed ? " /Filter /FlateDecode" : ""))});
    names += "/I" + std::to_string(k) + " " + std::to_string(10 + k) + " 0 R ";
    content += "q 200 0 0 200 0 0 cm /I" + std::to_string(k) + " Do Q\n";
  }
  return rendertest::PageFile(content, "/Resources << /XObject << " + names + ">> >>", pictures);
}

class PageRenderTest : public ::testing::Test {
 protected:
  void Load(const std::string& File) { ASSERT_EQ(doctest::LoadBytes(doc, File), 0); }
  bool Render(int32_t Page, int32_t Format, double DPI, platform::TStream& Out, std::string& Error) {
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    std::vector<TPDFOCGState> states;
    doc.GetOCGViewStates(states);
    return doc.PageTree->RenderPageToStream(Page, Format, states, 2, Error, Out, settings, 90, DPI);
  }
  // File's page 1 drawn at 72 dpi on the default back end or on cairo, the document's diagnostics
  // those of the load and the drawing.
  std::optional<qmtest::RgbImage> DrawnOn(bool Cairo, const std::string& File) {
    Load(File);
    doc.Diagnostics.Clear();
    platform::TMemoryStream out;
    std::string error;
    std::vector<TPDFOCGState> states;
    const bool drawn = Cairo ? doc.PageTree->RenderPageToStream2(1, 0, states, 2, error, out, u"libcairo.so.2", 90, 72)
                             : Render(1, 0, 72, out, error);
    EXPECT_TRUE(drawn) << error;
    return drawn ? qmtest::ReadBmp(Contents(out)) : std::nullopt;
  }
  // Whether the drawing said that the program Entry (object 7) of Font cannot be read and that its
  // text takes a substitute face, and said nothing else; else that it said nothing.
  void ExpectSubstituteSaid(bool Said, const std::string& Entry, const std::string& Font) {
    ASSERT_EQ(doc.Diagnostics.Count(), Said ? 1u : 0u);
    if (!Said) return;
    const TPDFDiagnostic& w = doc.Diagnostics.Entries()[0];
    EXPECT_EQ(w.ObjectNumber, 7);
    EXPECT_NE(w.Message.find("font program " + Entry + " of font " + Font +
                             " cannot be read; its text is drawn with a substitute face"),
              std::string::npos)
        << w.Message;
  }
  TPDFDocument doc;
};

// Dark pixels (red below 128) of Image in the box from (X0, Y0) up to (X1, Y1), rows from the top.
int Ink(const qmtest::RgbImage& Image, int X0, int Y0, int X1, int Y1) {
  int ink = 0;
  for (int y = std::max(Y0, 0); y < std::min(Y1, Image.height); ++y)
    for (int x = std::max(X0, 0); x < std::min(X1, Image.width); ++x) ink += Image.At(x, y)[0] < 128;
  return ink;
}

TEST_F(PageRenderTest, BmpResolutionFieldsFromTheStartOfTheOutput) {
  Load(rendertest::PageFile("0 0 1 rg 20 30 40 50 re f"));
  const struct {
    double dpi;
    uint32_t ppm;
    size_t prefix;
  } cases[] = {{300, 11811, 0}, {72, 2834, 0}, {72, 2834, 7}, {96, 3779, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    platform::TMemoryStream out;
    out.WriteString(std::string(c.prefix, 'x'));
    std::string error = "stale";
    ASSERT_TRUE(Render(1, 0, c.dpi, out, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(out.Position(), int64_t(c.prefix) + 46);
    const std::string bytes = Contents(out);
    EXPECT_EQ(bytes.substr(0, c.prefix), std::string(c.prefix, 'x'));
    EXPECT_EQ(bytes.substr(c.prefix, 2), "BM");
    EXPECT_EQ(Get32(bytes, c.prefix + 38), c.ppm);
    EXPECT_EQ(Get32(bytes, c.prefix + 42), c.ppm);
    platform::TMemoryStream bmp;
    bmp.WriteString(bytes.substr(c.prefix));
    bmp.SetPosition(0);
    platform::TBitmap b;
    b.LoadFromStream(bmp);
    EXPECT_EQ(b.BitsPerPixel(), 24);
    const double scale = c.dpi / 72;
    EXPECT_EQ(b.GetPixel(int32_t(40 * scale), int32_t(145 * scale)), platform::RGB(0, 0, 255));
    EXPECT_EQ(b.GetPixel(2, 2), platform::clWhite);
  }
}

TEST_F(PageRenderTest, WrittenFormatsAsTheOraclesReadThem) {
  if (!qmtest::HaveTool("identify")) GTEST_SKIP() << "identify (ImageMagick) is not installed";
  Load(rendertest::PageFile("0 0 1 rg 20 30 40 50 re f", "/MediaBox [0 0 144 72]"));
  qmtest::TempDir dir;
  const struct {
    int32_t format;
    const char* name;
    const char* expected;  // identify: format and size
    int density;           // pixels per inch as identify reads them; 0 where the format holds none
  } cases[] = {
      {0, "page.bmp", "BMP3 300x150", 150},
      {1, "page.jpg", "JPEG 300x150", 150},
      {5, "page.png", "PNG 300x150", 150},
      {6, "page.gif", "GIF 300x150", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream out;
    std::string error;
    ASSERT_TRUE(Render(1, c.format, 150, out, error));
    const auto path = dir / c.name;
    qmtest::WriteFile(path, Contents(out));
    const qmtest::RunResult r =
        qmtest::Run({"identify", "-units", "PixelsPerInch", "-format", "%m %wx%h|%x", path.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t bar = r.out.find('|');
    ASSERT_NE(bar, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, bar), c.expected);
    // BMP and PNG hold pixels per metre: 5905 reads back as 149.99, 5906 as 150.01.
    if (c.density > 0) {
      EXPECT_NEAR(std::stod(r.out.substr(bar + 1)), c.density, 0.02) << r.out;
    }
  }
}

// A CMYK fill and a CMYK image come out in the same colours from the default back end and from
// cairo's road, which takes no settings of its own.
// Images kept decoded for the page (KeepDecodedImages) draw the pixels images kept as PNG draw,
// drawn once and again from the page's image cache; paths collected as point arrays
// (BatchPathPoints) paint what GDI+ paths paint.
TEST_F(PageRenderTest, KeptImagesAndPointArraysDrawAlike) {
  Load(
      rendertest::PageFile("q 120 0 0 80 20 20 cm /Im1 Do Q q 60 0 0 60 100 120 cm /Im1 Do Q "
                           "0 0 1 rg 10 10 m 190 30 l 100 190 l h 150 150 m 190 150 190 190 150 190 c f "
                           "q 20 100 80 80 re W n 1 0 0 RG 4 w 10 90 m 120 190 l S Q",
                           "/Resources << /XObject << /Im1 5 0 R >> >>",
                           {{5, doctest::StreamBody(std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80"),
                                                    "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8")}}));
  std::string pixels[3];
  for (int variant = 0; variant < 3; ++variant) {
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    settings.KeepDecodedImages = variant == 1;
    settings.BatchPathPoints = variant == 2;
    const std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, {}, 2, settings, 72);
    const platform::TBitmap& b = *r->WorkBitmap;
    ASSERT_FALSE(b.Empty());
    pixels[variant].assign(reinterpret_cast<const char*>(b.ScanLine(0)), size_t(b.RowBytes()) * size_t(b.Height()));
  }
  EXPECT_TRUE(pixels[0] == pixels[1]);
  EXPECT_TRUE(pixels[0] == pixels[2]);
  EXPECT_NE(pixels[0].find_first_not_of('\xFF'), std::string::npos);  // not a blank page
}

TEST_F(PageRenderTest, BothBackEndsConvertCMYKAlike) {
  Load(
      rendertest::PageFile("0.2 0.5 0.1 0.3 k 0 0 100 200 re f "
                           "q 100 0 0 200 100 0 cm BI /W 1 /H 1 /CS /CMYK /BPC 8 /F /AHx ID b2196619> EI Q"));
  std::vector<TPDFOCGState> states;
  doc.GetOCGViewStates(states);
  platform::TMemoryStream plain, cairo;
  std::string error;
  ASSERT_TRUE(Render(1, 0, 72, plain, error)) << error;
  ASSERT_TRUE(doc.PageTree->RenderPageToStream2(1, 0, states, 2, error, cairo, u"libcairo.so.2", 90, 72)) << error;
  const auto a = qmtest::ReadBmp(Contents(plain)), b = qmtest::ReadBmp(Contents(cairo));
  ASSERT_TRUE(a && b);
  for (const int x : {50, 150}) {
    SCOPED_TRACE(x);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a->At(x, 100)[c], b->At(x, 100)[c], 1) << c;
  }
  // The polynomial's colour of the fill, not the linear formula's (143, 89, 161).
  EXPECT_NEAR(b->At(50, 100)[2], 129, 2);
}

// A triangle mesh over the left half of the page and a function-based shading over all of it, each
// given to sh and as a pattern fill and stroke: neither back end draws these shadings, so both leave
// the page white (never the current colour over the clip) and each says what it left out, in the
// same words.
TEST_F(PageRenderTest, ShadingsABackEndDoesNotDrawPaintNothing) {
  // Three vertices of flag, x, y and grey, one byte each, over [0 200] x [0 200].
  const std::string mesh = std::string("\0\0\0\0", 4) + std::string("\0\x64\0\x80", 4) + "\0\0\xff\xff";
  const struct {
    int Type;
    std::vector<doctest::TExtra> Objects;
  } shadings[] = {
      {4,
       {{5, doctest::StreamBody(mesh,
                                "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                                "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 200 0 200 0 1]")},
        {6, "<< /PatternType 2 /Shading 5 0 R >>"}}},
      {1,
       {{5,
         "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [200 0 0 200 0 0] "
         "/Function 7 0 R >>"},
        {6, "<< /PatternType 2 /Shading 5 0 R >>"},
        {7, doctest::StreamBody(std::string("\x00\x40\x80\xff", 4),
                                "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8")}}},
  };
  const std::string resources = "/Resources << /Shading << /Sh0 5 0 R >> /Pattern << /P0 6 0 R >> >>";
  for (const auto& shading : shadings)
    for (const char* content : {"0 g /Sh0 sh", "0 g /Pattern cs /P0 scn 0 0 200 200 re f",
                                "0 G /Pattern CS /P0 SCN 20 w 0 100 m 200 100 l S"})
      for (const char* backEnd : {"GDI+", "cairo"}) {
        SCOPED_TRACE(std::to_string(shading.Type) + " " + content + " " + backEnd);
        Load(rendertest::PageFile(content, resources, shading.Objects));
        std::vector<TPDFOCGState> states;
        doc.GetOCGViewStates(states);
        platform::TMemoryStream out;
        std::string error;
        doc.Diagnostics.Clear();
        if (std::string(backEnd) == "cairo")
          ASSERT_TRUE(doc.PageTree->RenderPageToStream2(1, 0, states, 2, error, out, u"libcairo.so.2", 90, 72))
              << error;
        else
          ASSERT_TRUE(Render(1, 0, 72, out, error)) << error;
        const auto image = qmtest::ReadBmp(Contents(out));
        ASSERT_TRUE(image);
        for (const int x : {10, 40, 100})
          for (int c = 0; c < 3; ++c) EXPECT_EQ(image->At(x, 100)[c], 255) << x;
        const std::string want = "shading type " + std::to_string(shading.Type) + " is not drawn by the " + backEnd +
                                 " back end; what it paints is left out";
        bool said = false;
        for (const TPDFDiagnostic& w : doc.Diagnostics.Entries())
          said |= w.Kind == TPDFDiagnosticKind::UnsupportedSkipped && w.Message.find(want) != std::string::npos;
        EXPECT_TRUE(said) << want;
      }
}

// An embedded program that does not load, of every kind, leaves its text to the substitute face the
// descriptor implies (never to no text at all) on both back ends, and says so.
TEST_F(PageRenderTest, FontProgramsThatDoNotLoadFallBackToASubstitute) {
  const std::string simple = "/FirstChar 65 /LastChar 66 /Widths [600 600] /FontDescriptor 6 0 R >>";
  const std::string cid =
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
      "/FontDescriptor 6 0 R /DW 600";
  const std::string junk(300, 'x');
  // Programs whose tables or indexes read but whose glyphs do not: outline tables missing, glyph
  // locations past the outlines, outlines cut short, and charstrings that stop at their first operator.
  using sfnttest::Put32;
  const auto sfnt = [](const std::string& Glyf, const std::string& Loca, size_t Cut = 0, int16_t LocFormat = 1) {
    std::string post;
    sfnttest::Put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i) sfnttest::Put32(post, 0);
    std::vector<std::pair<std::string, std::string>> tables = {
        {"cmap", sfnttest::CmapTable({{3, 1, 0}},
                                     sfnttest::Cmap4({{0x41, 0x42, uint16_t(1 - 0x41), 0}, {0xFFFF, 0xFFFF, 1, 0}}))}};
    tables.push_back({"head", sfnttest::Head(1000, LocFormat)});
    if (!Loca.empty()) tables.push_back({"loca", Loca});
    tables.push_back({"maxp", sfnttest::Maxp(3)});
    tables.push_back({"post", post});
    if (!Glyf.empty()) tables.push_back({"glyf", Glyf});  // last, so that a cut program loses it
    const std::string Whole = sfnttest::Font(tables);
    return Whole.substr(0, Whole.size() - Cut);
  };
  // A triangle of (0, 0), (1000, 0) and (0, 1000), 32 bytes with its padding: glyph 0 empty, 1 and 2 the triangle.
  std::string triangle = std::string("\x00\x01\x00\x00\x00\x00\x03\xE8\x03\xE8\x00\x02\x00\x00\x01\x01\x01", 17) +
                         std::string("\x00\x00\x03\xE8\xFC\x18\x00\x00\x00\x00\x03\xE8", 12);
  triangle.resize(32, '\0');
  std::string loca, farLoca;
  for (uint32_t at : {0u, 0u, 32u, 64u}) Put32(loca, at);
  for (uint32_t at : {0u, 40000u, 80000u, 120000u}) Put32(farLoca, at);
  // Noise after a table directory that reads: every table of it, head's location format too, is noise.
  std::string noisy = sfnt(triangle + triangle, loca);
  uint32_t noise = 12345;
  for (size_t at = 12 + 16 * 6; at < noisy.size(); ++at) {
    noise = noise * 1103515245u + 12345u;
    noisy[at] = char(noise >> 16);
  }
  type1test::TCFFFont cff, goodCff;
  cff.CharStrings.assign(40, std::string("\x15", 1));  // rmoveto without operands, no endchar
  cff.CharStrings[0] = "\x0e";
  // 0 0 rmoveto 500 0 rlineto 0 500 rlineto endchar
  goodCff.CharStrings.assign(40, std::string("\x8b\x8b\x15\x1c\x01\xf4\x8b\x05\x8b\x1c\x01\xf4\x05\x0e", 14));
  type1test::TCFFFont cidCff = cff;
  cidCff.TopExtra = type1test::DictInt(391) + type1test::DictInt(392) + type1test::DictInt(0) + type1test::DictOp(1230);
  cidCff.Strings = {"Adobe", "Identity"};
  cidCff.FDSelectData = std::string("\x00", 1) + std::string(40, '\0');
  cidCff.FDLocalSubrs = {{}};
  cidCff.CharsetId = 0;
  const struct {
    const char *name, *font, *entry, *streamExtra;
    std::string program;
    bool loads = false;
  } cases[] = {
      {"TrueType", "/Subtype /TrueType", "FontFile2", "", junk},
      {"Type 1", "/Subtype /Type1", "FontFile", "/Length1 10 /Length2 10 /Length3 0", junk},
      {"CFF", "/Subtype /Type1", "FontFile3", "/Subtype /Type1C", junk},
      {"OpenType", "/Subtype /Type1", "FontFile3", "/Subtype /OpenType", junk},
      {"CID TrueType", "/Subtype /CIDFontType2", "FontFile2", "", junk},
      {"CID CFF", "/Subtype /CIDFontType0", "FontFile3", "/Subtype /CIDFontType0C", junk},
      {"TrueType that loads", "/Subtype /TrueType", "FontFile2", "", sfnt(triangle + triangle, loca), true},
      {"TrueType without outline tables", "/Subtype /TrueType", "FontFile2", "", sfnt("", "")},
      {"TrueType locations past the outlines", "/Subtype /TrueType", "FontFile2", "", sfnt(triangle, farLoca)},
      {"TrueType outlines cut short", "/Subtype /TrueType", "FontFile2", "", sfnt(triangle + triangle, loca, 60)},
      {"TrueType locations of an unknown format", "/Subtype /TrueType", "FontFile2", "",
       sfnt(triangle + triangle, loca, 0, 7)},
      {"TrueType of noise after its table directory", "/Subtype /TrueType", "FontFile2", "", noisy},
      {"CFF that loads", "/Subtype /Type1", "FontFile3", "/Subtype /Type1C", goodCff.Build(), true},
      {"CFF charstrings that do not run", "/Subtype /Type1", "FontFile3", "/Subtype /Type1C", cff.Build()},
      {"OpenType charstrings that do not run", "/Subtype /Type1", "FontFile3", "/Subtype /OpenType",
       type1test::OpenType(cff.Build(), 32)},
      {"CID CFF charstrings that do not run", "/Subtype /CIDFontType0", "FontFile3", "/Subtype /CIDFontType0C",
       cidCff.Build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool composite = std::string(c.font).find("CID") != std::string::npos;
    std::vector<doctest::TExtra> extra = {
        {6,
         "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
         "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /" +
             std::string(c.entry) + " 7 0 R >>"},
        {7, doctest::StreamBody(c.program, c.streamExtra)}};
    if (composite) {
      extra.push_back({5,
                       "<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding /Identity-H "
                       "/DescendantFonts [8 0 R] >>"});
      extra.push_back({8, "<< /Type /Font " + std::string(c.font) + " /BaseFont /Broken " + cid + " >>"});
    } else {
      extra.push_back({5, "<< /Type /Font " + std::string(c.font) + " /BaseFont /Broken " + simple});
    }
    const std::string file =
        rendertest::PageFile(std::string("BT /F1 80 Tf 10 60 Td ") + (composite ? "<00240025>" : "(AB)") + " Tj ET",
                             "/Resources << /Font << /F1 5 0 R >> >>", extra);
    // The substitute is chosen as the font loads, the same for both back ends: each draws it.
    for (const bool cairo : {false, true}) {
      SCOPED_TRACE(cairo ? "cairo" : "GDI+");
      const auto image = DrawnOn(cairo, file);
      ASSERT_TRUE(image);
      EXPECT_GT(Ink(*image, 0, 0, image->width, image->height), 500);
      ExpectSubstituteSaid(!c.loads, c.entry, "Broken");
    }
  }
}

// A real TrueType program (Liberation Sans) whose table directory is damaged where a glyph is read
// from it: each damage that leaves the glyphs unreadable gives the substitute face and says so on
// both back ends, and the text is drawn in the glyphs' box either way.
TEST_F(PageRenderTest, DamagedGlyphTablesOfARealProgramFallBackToASubstitute) {
  const std::string whole = qmtest::ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  if (whole.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  // Where Tag's directory entry keeps its offset (its length follows).
  const auto entry = [](const std::string& Program, const char* Tag) {
    const size_t tables = size_t(uint8_t(Program[4])) << 8 | uint8_t(Program[5]);
    for (size_t at = 12; at < 12 + 16 * tables; at += 16)
      if (Program.compare(at, 4, Tag) == 0) return at + 8;
    ADD_FAILURE() << "no " << Tag << " table";
    return size_t(0);
  };
  const auto get = [](const std::string& P, size_t At) {
    return uint32_t(uint8_t(P[At])) << 24 | uint32_t(uint8_t(P[At + 1])) << 16 | uint32_t(uint8_t(P[At + 2])) << 8 |
           uint8_t(P[At + 3]);
  };
  const auto set = [](std::string& P, size_t At, uint32_t V) {
    for (int k = 0; k < 4; ++k) P[At + size_t(k)] = char(V >> (24 - 8 * k));
  };
  const auto damaged = [&](const char* Tag, int Field, int64_t Value) {
    std::string p = whole;
    set(p, entry(p, Tag) + size_t(4 * Field), uint32_t(Value));
    return p;
  };
  const int64_t size = int64_t(whole.size());
  std::string cut = whole;
  const size_t glyf = entry(whole, "glyf");
  cut.resize(get(whole, glyf) + get(whole, glyf + 4) / 2);
  std::string noGlyf = whole;
  noGlyf.replace(glyf - 8, 4, "glyx");
  const struct {
    const char* name;
    std::string program;
    bool loads;
    int flags = 32;  // nonsymbolic
  } cases[] = {
      {"whole", whole, true},
      {"whole, symbolic", whole, true, 4},
      {"loca of length 0", damaged("loca", 1, 0), false},
      {"loca past the end", damaged("loca", 0, size + 64), false},
      {"glyf missing", noGlyf, false},
      {"program cut inside glyf", cut, false},
      {"glyf past the end", damaged("glyf", 0, size - 16), false},
      {"head cut by the end", damaged("head", 0, size - 20), false},
      {"maxp cut by the end", damaged("maxp", 0, size - 4), false},
      {"cmap past the end, symbolic", damaged("cmap", 0, size + 16), false, 4},
      // Lengths the reader does not use, and tables it has another way round, leave the glyphs as they
      // are: head's length; a nonsymbolic font's codes find glyphs by post's names; widths come from
      // the font dictionary, not hmtx.
      {"head of 20 bytes", damaged("head", 1, 20), true},
      {"cmap past the end, nonsymbolic", damaged("cmap", 0, size + 16), true},
      {"hmtx short", damaged("hmtx", 1, 8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = rendertest::PageFile(
        "BT /F1 80 Tf 10 60 Td (AB) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>",
        {{5,
          "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 65 /LastChar 66 /Widths "
          "[667 667] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"},
         {6, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags " + std::to_string(c.flags) +
                 " /FontBBox [-203 -303 1050 910] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 "
                 "/FontFile2 7 0 R >>"},
         {7, doctest::StreamBody(c.program)}});
    for (const bool cairo : {false, true}) {
      SCOPED_TRACE(cairo ? "cairo" : "GDI+");
      const auto image = DrawnOn(cairo, file);
      ASSERT_TRUE(image);
      // A and B at 80 points from (10, 60): x from 10 to 117, y from 60 to 118 (rows from the top).
      EXPECT_GT(Ink(*image, 8, 200 - 120, 120, 200 - 58), 800);
      ExpectSubstituteSaid(!c.loads, "FontFile2", "ABCDEF+LiberationSans");
    }
  }
}

// Small fills and wide strokes under a luminosity soft mask: cairo composes each over its own box
// (not over the page), and every pixel the paint reaches still shows through the mask: a projecting
// cap, the crossing in the mask's opaque middle, a small fill in its 60 % grey.
TEST_F(PageRenderTest, PaintsUnderASoftMaskReachEveryPixelTheyCover) {
  std::string paints = "/GS gs 1 0 0 rg 0 0 1 RG 12 w 2 J ";
  for (int i = 0; i < 200; ++i)
    paints += std::to_string(i * 7 % 190) + " " + std::to_string(i * 13 % 190) + " 5 5 re " + (i % 3 ? "f " : "S ");
  paints += "30 20 m 170 180 l S 20 170 m 180 30 l 100 100 l b";
  Load(rendertest::PageFile(
      paints, "/Resources << /ExtGState << /GS 5 0 R >> >>",
      {{5, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>"},
       {6, doctest::StreamBody(
               "0.6 g 0 0 200 200 re f 1 g 40 40 120 120 re f",
               "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>")}}));
  std::vector<TPDFOCGState> states;
  doc.GetOCGViewStates(states);
  platform::TMemoryStream cairo;
  std::string error;
  ASSERT_TRUE(doc.PageTree->RenderPageToStream2(1, 0, states, 2, error, cairo, u"libcairo.so.2", 90, 144)) << error;
  const auto b = qmtest::ReadBmp(Contents(cairo));
  ASSERT_TRUE(b);
  const struct {
    int x, y;
    uint8_t rgb[3];
  } pixels[] = {{60, 360, {41, 41, 255}}, {55, 366, {41, 41, 255}}, {200, 200, {0, 0, 255}}, {19, 369, {255, 41, 41}}};
  for (const auto& p : pixels)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b->At(p.x, p.y)[c], p.rgb[c], 2) << p.x << "," << p.y << " " << c;
}

TEST_F(PageRenderTest, FormatsThatWriteNothingAnswerFalse) {
  Load(rendertest::PageFile("0 0 m 10 10 l S"));
  const struct {
    int32_t format;
    const char* error;
  } cases[] = {{8, "EMF+ output is not available"}, {11, "format 11 writes nothing"}, {-1, "format -1 writes nothing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    platform::TMemoryStream out;
    std::string error;
    EXPECT_FALSE(Render(1, c.format, 72, out, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out.Size(), 0);
  }
  std::vector<TPDFOCGState> states;
  for (int32_t format : {2, 3, 4, 7, 8, 9, 10, 0}) {
    platform::TMemoryStream out;
    std::string error;
    EXPECT_FALSE(doc.PageTree->RenderPageToStream2(1, format, states, 2, error, out, u"", 75, 72)) << format;
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(error, format == 2 || format == 3 || format == 4 || format >= 7
                         ? "format " + std::to_string(format) + " is not written through cairo"
                         : "the cairo library could not be loaded; nothing was drawn");
    EXPECT_FALSE(doc.PageTree->RenderPageToStream3(1, format, states, 2, error, out, u"", 75, 72)) << format;
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST_F(PageRenderTest, TheNativeRendererEntryPointDrawsThroughItsLibrary) {
  Load(rendertest::PageFile("0 0 1 rg 0 0 200 200 re f"));
  qmtest::TNativeLog log;
  std::vector<TPDFOCGState> states;
  platform::TMemoryStream out;
  std::string error;
  ASSERT_TRUE(doc.PageTree->RenderPageToStream3(1, 0, states, 2, error, out,
                                                platform::Utf8ToUtf16(qmtest::paths::kNPLRDouble), 75, 36))
      << error;
  // The double draws nothing: the page's bitmap stays white, at the page's size.
  const std::string bytes(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
  const auto image = qmtest::ReadBmp(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(image->height, 100);
  EXPECT_EQ(image->At(50, 50)[0], 255);
  const std::string text = log.Text();
  EXPECT_NE(text.find("set_fill_rgba p 0 0 1\nfill_path p"), std::string::npos) << text;
  EXPECT_NE(text.find("renderer_draw_to_DC"), std::string::npos) << text;
  EXPECT_FALSE(doc.PageTree->RenderPageToStream3(1, 9, states, 2, error, out, u"x", 75, 36));
  EXPECT_EQ(error, "format 9 is not written through the native renderer");
}

TEST_F(PageRenderTest, PagesTheTreeLacksAndTheSelection) {
  Load(rendertest::PageFile("0 0 1 rg 0 0 200 200 re f"));
  const int32_t selected = doc.PageTree->SelectedPage;
  platform::TMemoryStream out;
  std::string error;
  // A page that is not there is not drawn: a blank picture would pass for it.
  EXPECT_FALSE(Render(5, 0, 72, out, error));
  EXPECT_EQ(error, "no page 5");
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(doc.PageTree->SelectedPage, selected);
}

TEST_F(PageRenderTest, APageWhoseObjectIsMissingIsNotDrawn) {
  // The only Kids element names an object the file lacks: no page is there to draw, and a blank
  // picture drawn for it would pass for one.
  xreftest::TPdfBuilder B("%PDF-1.5\n");
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>");
  Load(doctest::Finish(B));
  ASSERT_EQ(doc.PageTree->GetPageCount(), 0);
  for (const uint8_t kind : {uint8_t(0), uint8_t(11)}) {
    SCOPED_TRACE(int(kind));
    std::vector<TPDFOCGState> states;
    std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, kind, states, 2, TGDIPlusSettings(), 72);
    EXPECT_TRUE(r->WorkBitmap->Empty());
    EXPECT_FALSE(r->ErrorText.empty());
    platform::TMemoryStream out;
    std::string error;
    EXPECT_FALSE(Render(1, 5, 72, out, error));
    EXPECT_EQ(error, "no page 1");
    EXPECT_EQ(out.Size(), 0);
  }
}

// A 16 x 16 picture under a 4096 x 4096 stencil mask (32 KB of run-length data), drawn by Content.
std::string MaskedPictureFile(const std::string& Content) {
  std::string Runs;
  for (int I = 0; I < 4096 * 4096 / 8 / 128; ++I) Runs += "\x81\x55";
  Runs += "\x80";
  std::string Picture;
  for (int I = 0; I < 16 * 16; ++I) Picture += {char(I), char(255 - I), '\x40'};
  return rendertest::PageFile(
      Content, "/Resources << /XObject << /Im 5 0 R >> >>",
      {{5, doctest::StreamBody(Picture,
                               "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /Mask 6 0 R")},
       {6, doctest::StreamBody(Runs,
                               "/Type /XObject /Subtype /Image /Width 4096 /Height 4096 /ImageMask true "
                               "/Filter /RunLengthDecode")}});
}

// A picture under a mask far larger than itself costs what its drawing shows: drawn on 100 x 100
// device pixels it meets its mask at 400 x 400, not at the mask's 16 million pixels, and that merge
// counts in the page's work (beside the decoding of both), so that a page of many stops at its budget. A damaged cm
// that maps it to no area (which drew nothing) is not decoded at all.
TEST_F(PageRenderTest, APictureUnderAHugeMaskCostsWhatItsDrawingShows) {
  const auto Draw = [this](const std::string& Content, std::string& Bytes) {
    Load(MaskedPictureFile(Content));
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    std::vector<TPDFOCGState> states;
    std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, states, 2, settings, 72);
    platform::TMemoryStream out;
    std::string error;
    EXPECT_TRUE(TPDFPageTree::WriteRenderedPage(*r, 0, out, 90, error)) << error;
    Bytes = Contents(out);
    return r;
  };
  std::string blank, bytes;
  Draw("q 1 0 0 1 300 300 cm /Im Do Q", blank);
  for (const char* cm : {"0 0 0 0 0 0", "100 0 0 0 50 50", "0 0 0 100 50 50", "100 100 50 50 0 0"}) {
    SCOPED_TRACE(cm);
    const auto r = Draw(std::string("q ") + cm + " cm /Im Do Q", bytes);
    EXPECT_EQ(r->ErrorText, "");
    EXPECT_LT(r->WorkAtLastStart(), 100);
    EXPECT_TRUE(bytes == blank);
  }
  {
    const auto r = Draw("q 100 0 0 100 50 50 cm /Im Do Q", bytes);
    EXPECT_EQ(r->ErrorText, "");
    // The merge, and the mask's 4096 x 4096 one-bit samples decoded.
    const int64_t mask = 4096 * 4096 / 8 / kSampleBytesPerPageWork;
    EXPECT_GE(r->WorkAtLastStart(), 400 * 400 / 8 + mask);
    EXPECT_LT(r->WorkAtLastStart(), 2 * 400 * 400 / 8 + mask);
    EXPECT_FALSE(bytes == blank);
  }
  TScopedEngineLimits limits;
  EngineLimits().MaxPageWork = 400000;
  std::string many;
  for (int I = 0; I < 40; ++I) many += "q 200 0 0 200 0 0 cm /Im Do Q\n";
  const auto r = Draw(many, bytes);
  EXPECT_NE(r->ErrorText.find("The page's work passes its budget"), std::string::npos) << r->ErrorText;
  EXPECT_LE(r->WorkAtLastStart(), EngineLimits().MaxPageWork);
}

// Each distinct picture a page draws is decoded, and its samples count in the page's work before
// they are decoded: a page of many stops at its budget, says so, and decodes no picture past it (a
// page of forty 4096 x 4096 pictures decoded every one, for tens of seconds, with a few hundredths
// of the budget counted).
TEST_F(PageRenderTest, ThePicturesAPageDecodesCountTheirSamples) {
  constexpr int kPictures = 12, kSide = 256;
  Load(DistinctPicturesFile(kPictures, kSide, false));
  const int64_t samples = int64_t(3) * kSide * kSide;
  const auto Draw = [this](int64_t Budget) {
    TScopedEngineLimits limits;
    EngineLimits().MaxPageWork = Budget;
    doc.Diagnostics.Clear();
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    std::vector<TPDFOCGState> states;
    return doc.PageTree->RenderPage(1, 0, states, 2, settings, 72);
  };
  // What one picture costs the page, decoded and drawn, as the renderer counts it with room for all.
  const int64_t each = Draw(int64_t(1) << 23)->WorkAtLastStart() / kPictures;
  const struct {
    const char* name;
    int64_t budget;
    size_t decoded;
  } cases[] = {
      {"room for all", int64_t(1) << 23, kPictures},
      {"room for three", 3 * each + each / 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TPDFRenderer> r = Draw(c.budget);
    EXPECT_EQ(r->ImageCache.size(), c.decoded);
    EXPECT_GE(r->WorkAtLastStart(), int64_t(c.decoded) * samples / kSampleBytesPerPageWork);
    EXPECT_LE(r->WorkAtLastStart(), c.budget);
    const bool stopped = c.decoded < size_t(kPictures);
    EXPECT_EQ(r->ErrorText.find("The page's work passes its budget") != std::string::npos, stopped) << r->ErrorText;
    for (const TPDFDiagnostic& w : doc.Diagnostics.Entries())
      EXPECT_EQ(w.Message.find("Error rendering image"), std::string::npos) << w.Message;
  }
}

// One picture as large as the pictures' budget lets a picture be costs at most half the page's work,
// so that a page holding one large photo or scan beside its text is drawn whole.
TEST_F(PageRenderTest, APictureAtTheImageBudgetFitsThePageWorkTwice) {
  EXPECT_LE(2 * (platform::GraphicLimits().MaxBytes / kSampleBytesPerPageWork), EngineLimits().MaxPageWork);
}

// A photo of 8000 x 6000 RGB pixels (144 MB of samples) is drawn whole under the default limits:
// red above, blue below, down to its last rows.
TEST_F(PageRenderTest, OneLargePictureIsDrawnWhole) {
  constexpr int32_t kWidth = 8000, kHeight = 6000;
  pdfbase::TFlateWriter picture(size_t(3) * kWidth * kHeight, pdfbase::TCompressionLevel::clFastest);
  std::string red, blue;
  for (int32_t x = 0; x < kWidth; ++x) red += std::string("\xFF\0\0", 3), blue += std::string("\0\0\xFF", 3);
  for (int32_t y = 0; y < kHeight; ++y) picture.Write(y < kHeight / 2 ? red : blue);
  Load(rendertest::PageFile(
      "q 200 0 0 200 0 0 cm /Im Do Q", "/Resources << /XObject << /Im 5 0 R >> >>",
      {{5, doctest::StreamBody(picture.Finish(),
                               "/Type /XObject /Subtype /Image /Width 8000 /Height 6000 "
                               "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode")}}));
  platform::TMemoryStream out;
  std::string error;
  ASSERT_TRUE(Render(1, 0, 9, out, error));
  EXPECT_EQ(error, "");
  out.SetPosition(0);
  platform::TBitmap b;
  b.LoadFromStream(out);
  ASSERT_EQ(b.Height(), 25);
  EXPECT_EQ(b.GetPixel(2, 2), platform::RGB(255, 0, 0));
  EXPECT_EQ(b.GetPixel(b.Width() - 3, b.Height() - 3), platform::RGB(0, 0, 255));
}

// One picture drawn many times on cairo is converted into a cairo surface once (sampled to the 8 x 8
// pixels it is drawn on), and that conversion counts in the page's work as decoding does (2,000 small
// draws of one 4096 x 4096 picture converted it at every draw, for some 60 s, with none of it
// counted). A stencil is kept once per fill colour. Past the bound on kept pictures every draw
// converts, is counted, and the page stops at its budget and says so.
TEST_F(PageRenderTest, APictureDrawnManyTimesIsConvertedOnceOnCairo) {
  constexpr int kSide = 1024, kDraws = 300;
  const std::string picture = "/Type /XObject /Subtype /Image /Width 1024 /Height 1024 /Filter /FlateDecode ";
  std::string content;
  for (int k = 0; k < kDraws; ++k)
    content += std::string(k % 2 ? "1 0 0 rg" : "0 0 1 rg") + " q 8 0 0 8 " + std::to_string(10 * (k % 20)) + " " +
               std::to_string(10 * (k / 20)) + " cm /Im Do Q\n";
  const struct {
    const char* name;
    std::string image;
    int64_t conversions;  // with room to keep the picture
  } cases[] = {
      {"picture",
       doctest::StreamBody(pdfbase::FlateCompress(std::string(size_t(3) * kSide * kSide, '\x40')),
                           picture + "/ColorSpace /DeviceRGB /BitsPerComponent 8"),
       1},
      {"stencil in two colours",
       doctest::StreamBody(pdfbase::FlateCompress(std::string(size_t(kSide) * kSide / 8, '\0')),
                           picture + "/ImageMask true /BitsPerComponent 1"),
       2},
  };
  const int64_t surface = int64_t(4) * 8 * 8;
  const int64_t perDraw = 1 + int64_t(kSide) * kSide / 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(rendertest::PageFile(content, "/Resources << /XObject << /Im 5 0 R >> >>", {{5, c.image}}));
    const auto Draw = [this](int64_t Kept, int64_t Budget) {
      TScopedEngineLimits limits;
      EngineLimits().MaxKeptPictureBytes = Kept;
      EngineLimits().MaxPageWork = Budget;
      doc.Diagnostics.Clear();
      std::vector<TPDFOCGState> states;
      return doc.PageTree->RenderPage(1, 11, states, 2, TGDIPlusSettings(), 72, u"libcairo.so.2");
    };
    // The 8 x 8 squares drawn (of one colour, when given), 64 pixels each.
    const auto Squares = [](const platform::TBitmap& B, std::optional<platform::TColor> Color = std::nullopt) {
      const platform::TColor white = platform::RGB(255, 255, 255);
      int64_t pixels = 0;
      for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x)
          pixels += Color ? B.GetPixel(x, y) == *Color : B.GetPixel(x, y) != white;
      return pixels / 64;
    };
    {
      const auto r = Draw(surface * 2, int64_t(1) << 23);
      EXPECT_EQ(r->ErrorText, "");
      EXPECT_EQ(r->PictureBytesMade, c.conversions * surface);
      EXPECT_GE(r->WorkAtLastStart(), (kDraws - 1) * perDraw + c.conversions * surface / kSampleBytesPerPageWork);
      EXPECT_EQ(Squares(*r->WorkBitmap), kDraws);
      if (c.conversions == 2) {
        EXPECT_EQ(Squares(*r->WorkBitmap, platform::RGB(255, 0, 0)), kDraws / 2);
        EXPECT_EQ(Squares(*r->WorkBitmap, platform::RGB(0, 0, 255)), kDraws / 2);
      }
    }
    {
      const int64_t each = perDraw + surface / kSampleBytesPerPageWork;
      const int64_t budget = 40 * each;
      const auto r = Draw(surface - 1, budget);
      EXPECT_NE(r->ErrorText.find("The page's work passes its budget"), std::string::npos) << r->ErrorText;
      EXPECT_LE(r->WorkAtLastStart(), budget);
      const int64_t drawn = Squares(*r->WorkBitmap);
      EXPECT_GE(drawn, 30);
      EXPECT_LE(drawn, 41);
      EXPECT_EQ(r->PictureBytesMade, drawn * surface);
    }
  }
}

// One picture drawn small many times is written once into EPS, its data stream read again for each
// draw, and recorded into a metafile at the pixels it covers: EPS wrote the whole picture for every
// draw (2,000 draws of a 4096 x 4096 picture ran for minutes) and a metafile held it whole each time
// (20 draws made a file of 1 GB). Each draw counts in the page's work.
TEST_F(PageRenderTest, APictureDrawnManyTimesIsWrittenOnceOrAtItsDrawnSize) {
  constexpr int kSide = 1024, kDraws = 50;
  std::string content;
  for (int k = 0; k < kDraws; ++k)
    content += "q 8 0 0 8 " + std::to_string(10 * (k % 20)) + " " + std::to_string(10 * (k / 20)) + " cm /Im Do Q\n";
  Load(rendertest::PageFile(
      content, "/Resources << /XObject << /Im 5 0 R >> >>",
      {{5, doctest::StreamBody(pdfbase::FlateCompress(std::string(size_t(3) * kSide * kSide, '\x40')),
                               "/Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /Filter /FlateDecode")}}));
  const auto Count = [](const std::string& Text, const std::string& What) {
    size_t n = 0;
    for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
    return n;
  };
  const struct {
    const char* name;
    uint8_t kind;
    int64_t made;  // bytes of pictures the output makes
  } cases[] = {
      {"EPS", 3, int64_t(3) * kSide * kSide},
      {"WMF", 1, int64_t(kDraws) * 8 * 8 * 4},
      {"EMF", 2, int64_t(kDraws) * 8 * 8 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TPDFOCGState> states;
    const auto r = doc.PageTree->RenderPage(1, c.kind, states, 2, TGDIPlusSettings(), 72);
    EXPECT_EQ(r->ErrorText, "");
    EXPECT_EQ(r->PictureBytesMade, c.made);
    EXPECT_GE(r->WorkAtLastStart(), (kDraws - 1) * (1 + int64_t(kSide) * kSide / 256));
    if (c.kind == 3) {
      const std::string eps = r->EPSExport->Text();
      EXPECT_EQ(Count(eps, "/datastreamforIm5.0.R exch def"), 1u);
      EXPECT_EQ(Count(eps, "ImageDataDictionaryforIm5.0.R image"), size_t(kDraws));
    }
  }
}

// Pictures drawn wait as their bitmaps until those pass a bound, and are then encoded: the encoding
// counts in the page's work beside the decoding, so that a page of many large pictures, each encoded
// as the next is decoded, stops at its budget.
TEST_F(PageRenderTest, EncodingTheWaitingPicturesCountsInThePageWork) {
  constexpr int kPictures = 12, kSide = 1024;
  Load(DistinctPicturesFile(kPictures, kSide, true));
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  std::vector<TPDFOCGState> states;
  const std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, states, 2, settings, 72);
  EXPECT_EQ(r->ErrorText, "");
  // The first eleven bitmaps, 3 MB each, are encoded when the twelfth is decoded.
  EXPECT_GE(r->WorkAtLastStart(), (kPictures - 1) * int64_t(3) * kSide * kSide / 16);
}

// Groups two calls deep over 60 levels on the cairo back end, which composes each over its whole
// target: a blended group costs its surface against the page's work, and nested knockout groups hold
// no more surface bytes at once than the limit allows (the rest is not drawn, and said).
TEST_F(PageRenderTest, ComposedGroupsCountTheirSurfaces) {
  TScopedEngineLimits limits;
  EngineLimits().MaxPageWork = 400000;
  EngineLimits().MaxCompositionBytes = int64_t(8) << 20;
  const auto nested = [](const std::string& Group, const std::string& Content) {
    std::vector<doctest::TExtra> forms;
    for (int k = 0; k < 60; ++k)
      forms.push_back({10 + k, doctest::StreamBody(k < 59 ? Content : "1 0 0 rg 0 0 600 700 re f",
                                                   "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group " + Group +
                                                       " /Resources << /ExtGState << /G << /ca 0.5 /CA 0.5 /BM "
                                                       "/Multiply >> >> /XObject << /X " +
                                                       std::to_string(11 + k) + " 0 R >> >>")});
    return rendertest::PageFile("/X Do", "/Resources << /XObject << /X 10 0 R >> >>", forms);
  };
  const struct {
    const char* name;
    std::string file;
    const char* said;
  } cases[] = {
      {"blended", nested("<< /S /Transparency >>", "/G gs /X Do /X Do"), "the page's work passes its budget"},
      {"knockout", nested("<< /S /Transparency /K true /I true >>", "/X Do /X Do"),
       "MB more, above the limit of 8 MB for surfaces held at once; it is not drawn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.file);
    doc.Diagnostics.Clear();
    std::vector<TPDFOCGState> states;
    std::unique_ptr<TPDFRenderer> r =
        doc.PageTree->RenderPage(1, 11, states, 2, TGDIPlusSettings(), 72, u"libcairo.so.2");
    ASSERT_FALSE(r->WorkBitmap->Empty()) << r->ErrorText;
    EXPECT_LE(r->WorkAtLastStart(), EngineLimits().MaxPageWork);
    EXPECT_LE(r->PeakCompositionBytes, EngineLimits().MaxCompositionBytes);
    bool said = false;
    for (const TPDFDiagnostic& w : doc.Diagnostics.Entries())
      said |= w.Kind == TPDFDiagnosticKind::LimitSkipped && w.Message.find(c.said) != std::string::npos;
    EXPECT_TRUE(said) << r->ErrorText << " " << doc.Diagnostics.Count() << " " << r->PeakCompositionBytes;
  }
}

// A plain fill pays for the visible pixels it writes, a quarter of a unit per 256 of them beyond
// what its box pays: on the default back end, which composes no group, forms that each fill the page
// and call the next twice drew some 4,600 full pages at 300 dpi before the budget stopped them. What
// lies outside the page or the clip, and what a stroke passes over, keep their box's price.
TEST_F(PageRenderTest, PlainFillsCountTheVisiblePixelsTheyWrite) {
  const int64_t page = 612 * 792;  // pixels at 72 dpi
  const auto Work = [this](const std::string& Content, bool GDIPlus) {
    Load(rendertest::PageFile(Content + " q Q",
                              "/MediaBox [0 0 612 792] /Resources << /ExtGState << /G << /ca 0.5 >> >> >>"));
    TGDIPlusSettings settings;
    if (GDIPlus) InitGDIPlusSettings(settings);
    std::vector<TPDFOCGState> states;
    const std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, states, 2, settings, 72);
    EXPECT_EQ(r->ErrorText, "");
    return r->WorkAtLastStart();
  };
  const struct {
    const char* content;
    bool gdiplus;         // the GDI+ road, which knows its clip; else the GDI road, which knows only its bitmap
    int64_t least, most;  // above the page drawn without it
  } cases[] = {
      {"0 0 612 792 re f", true, page / 4096 + page * 3 / 4096, page / 4096 + page * 3 / 4096 + 150},
      {"0 0 612 792 re f", false, page / 4096 + page * 3 / 4096, page / 4096 + page * 3 / 4096 + 150},
      {"0 0 612 792 re B", true, page / 4096 + page * 3 / 4096, page / 4096 + page * 3 / 4096 + 150},
      {"0 0 612 792 re S", true, page / 4096, page / 4096 + 150},
      {"-612 -792 1836 2376 re f", true, 9 * page / 4096 + page * 3 / 4096, 9 * page / 4096 + page * 3 / 4096 + 400},
      {"-612 -792 1836 2376 re f", false, 9 * page / 4096 + page * 3 / 4096, 9 * page / 4096 + page * 3 / 4096 + 400},
      {"0 0 306 396 re W n 0 0 612 792 re f", true, page / 4096 + page * 3 / 16384,
       page / 4096 + page * 3 / 16384 + 150},
      {"/G gs 0 0 612 792 re f", true, page / 256, page / 256 + 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content) + (c.gdiplus ? " (GDI+)" : " (GDI)"));
    const int64_t spent = Work(c.content, c.gdiplus) - Work("", c.gdiplus);
    EXPECT_GE(spent, c.least);
    EXPECT_LE(spent, c.most);
  }
}

// Forms 60 levels deep, each calling the next twice, with a knockout group drawn as plain content on
// the default back end: the fills stop at the page's budget, said.
TEST_F(PageRenderTest, NestedKnockoutFillsStopAtTheBudgetOnTheDefaultBackEnd) {
  TScopedEngineLimits limits;
  EngineLimits().MaxPageWork = 400000;
  std::vector<doctest::TExtra> forms;
  for (int k = 0; k < 60; ++k)
    forms.push_back({10 + k, doctest::StreamBody(k < 59 ? "/X Do /X Do" : "1 0 0 rg 0 0 600 700 re f",
                                                 "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S "
                                                 "/Transparency /K true /I true >> /Resources << /XObject << /X " +
                                                     std::to_string(11 + k) + " 0 R >> >>")});
  Load(rendertest::PageFile("/X Do", "/MediaBox [0 0 612 792] /Resources << /XObject << /X 10 0 R >> >>", forms));
  std::vector<TPDFOCGState> states;
  const std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, states, 2, TGDIPlusSettings(), 72);
  ASSERT_FALSE(r->WorkBitmap->Empty());
  EXPECT_NE(r->ErrorText.find("The page's work passes its budget"), std::string::npos) << r->ErrorText;
  EXPECT_LE(r->WorkAtLastStart(), EngineLimits().MaxPageWork);
  bool said = false;
  for (const TPDFDiagnostic& w : doc.Diagnostics.Entries())
    said |= w.Kind == TPDFDiagnosticKind::LimitSkipped &&
            w.Message.find("the page's work passes its budget") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(PageRenderTest, BoxesThatCannotBeDrawnAsGivenSaySo) {
  const struct {
    const char* box;
    const char* said;
  } cases[] = {
      {"/MediaBox [0 0 1000000000 1000000000]", "dpi instead of 72: at that resolution it passes the limit of"},
      {"/MediaBox [0 0 0 0]", "the page's MediaBox is no rectangle of some area; the page is drawn on 612 x 792"},
      {"/MediaBox [0 0 0.000000001 14400]", "is smaller than a pixel across; it is drawn one pixel wide"},
  };
  TScopedEngineLimits limits;
  EngineLimits().MaxRenderPixels = int64_t(1) << 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    TPDFDocument page;
    ASSERT_EQ(doctest::LoadBytes(page, rendertest::PageFile("0 0 1 rg 0 0 50 50 re f", c.box)), 0);
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    std::vector<TPDFOCGState> states;
    platform::TMemoryStream out;
    std::string error;
    EXPECT_TRUE(page.PageTree->RenderPageToStream(1, 5, states, 2, error, out, settings, 90, 72)) << error;
    std::string said;
    for (const TPDFDiagnostic& d : page.Diagnostics.Entries()) said += d.Message + "\n";
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

TEST_F(PageRenderTest, HugePagesGiveTheResolutionUsed) {
  // 14,400 points at 300 dpi are 60,000 pixels a side: the renderer lowers the resolution to keep the
  // page within the pixel limit, and the BMP says which resolution that was. The process's bitmap
  // limit bounds the page as the engine's own does (it threw out of the render when it was the lower).
  Load(rendertest::PageFile("0 0 1 rg 0 0 7200 7200 re f", "/MediaBox [0 0 14400 14400]"));
  for (const bool platformLower : {false, true}) {
    SCOPED_TRACE(platformLower);
    TScopedEngineLimits limits;
    const platform::TGraphicLimits savedGraphics = platform::GraphicLimits();
    if (platformLower)
      platform::GraphicLimits().MaxPixels = int64_t(1) << 20;
    else
      EngineLimits().MaxRenderPixels = int64_t(1) << 20;
    platform::TMemoryStream out;
    std::string error;
    const bool rendered = Render(1, 0, 300, out, error);
    platform::GraphicLimits() = savedGraphics;
    ASSERT_TRUE(rendered) << error;
    const std::string bytes = Contents(out);
    const uint32_t w = Get32(bytes, 18), h = Get32(bytes, 22);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 1024u);
    // 1024 pixels for 14,400 points: 5.12 dpi, 201 pixels per metre.
    EXPECT_EQ(Get32(bytes, 38), 201u);
    EXPECT_EQ(Get32(bytes, 42), 201u);
  }
}

// A small render that stands for a 300-dpi one: lines thinner than a pixel cover their share of it
// (a zero width one 300-dpi pixel), so a column across each line darkens as the 300-dpi column
// does, scaled to the smaller render; without the setting each line darkens a whole pixel.
TEST_F(PageRenderTest, HairlinesCoverTheirShareOfAPixelBelowTheirResolution) {
  Load(rendertest::PageFile("0.5 w 10 150.3 m 190 150.3 l S 0 w 10 50.3 m 190 50.3 l S"));
  // Darkness summed down the middle column across the band of each line, in whole black pixels.
  auto Columns = [&](double Dpi, double Hairline) {
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    settings.HairlineResolution = Hairline;
    const auto r = doc.PageTree->RenderPage(1, 0, {}, 2, settings, Dpi);
    const platform::TBitmap& b = *r->WorkBitmap;
    const int32_t x = b.Width() / 2;
    std::vector<double> out;
    for (const double y : {50.0, 150.0}) {
      double dark = 0;
      const int32_t centre = int32_t((200 - y) * Dpi / 72);
      for (int32_t row = std::max(0, centre - 3); row <= std::min(b.Height() - 1, centre + 3); ++row)
        dark += (255 - b.ScanLine(row)[size_t(x) * 3 + 1]) / 255.0;
      out.push_back(dark);
    }
    return out;
  };
  const std::vector<double> reference = Columns(300, 0), thin = Columns(36, 300), whole = Columns(36, 0);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const double expected = reference[i] * 36 / 300;
    EXPECT_NEAR(thin[i], expected, expected * 0.25);
    EXPECT_GT(whole[i], 0.9);
  }
  // 0.5 points are a quarter of a pixel at 36 dpi; a zero width is 0.12 of one.
  EXPECT_NEAR(thin[1], 0.25, 0.06);
  EXPECT_NEAR(thin[0], 0.12, 0.04);
}

// The tree's font collection outlives a render but not an edit that frees objects: a font's number
// may then name another object, and its record points into what was freed.
TEST_F(PageRenderTest, FontCollectionIsDroppedWhenObjectsAreRemoved) {
  Load(rendertest::PageFile("BT /F1 12 Tf 20 100 Td (Ab) Tj ET",
                            "/Resources << /Font << /F1 5 0 R /F2 << /Type "
                            "/Font /Subtype /Type1 /BaseFont /Courier >> >> >>",
                            {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}));
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  for (int i = 0; i < 2; ++i) doc.PageTree->RenderPage(1, 0, {}, 2, settings, 36);
  ASSERT_EQ(doc.PageTree->RenderFonts().Fonts.size(), 1u);
  doc.RemoveIndirectObject(5, 0);
  EXPECT_TRUE(doc.PageTree->RenderFonts().Fonts.empty());
  const std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, {}, 2, settings, 36);
  EXPECT_EQ(r->ErrorText, "");
  // Loaded afresh: the number now names nothing, whose record has the defaults.
  ASSERT_EQ(doc.PageTree->RenderFonts().Fonts.size(), 1u);
  EXPECT_EQ(doc.PageTree->RenderFonts().Fonts[0]->BaseFont, "");
}

// ---- diagnostics

std::vector<TPDFDiagnostic> RenderWarnings(const std::string& File, int Times = 1) {
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, File) != 0) return {};
  doc.Diagnostics.Clear();  // the load's own repairs are not what these files test
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  for (int i = 0; i < Times; ++i) doc.PageTree->RenderPage(1, 0, {}, 2, settings, 72);
  return doc.Diagnostics.Entries();
}

// Where "N 0 obj" starts in File.
int64_t ObjectOffset(const std::string& File, int32_t Number) {
  const size_t at = File.find("\n" + std::to_string(Number) + " 0 obj");
  return at == std::string::npos ? -2 : int64_t(at + 1);
}

const std::string kFormRecursion = doctest::StreamBody(
    "/Fm1 Do", "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm1 5 0 R >> >>");

TEST(PageRenderDiagnostics, EachFailureNamesItsObjectAndOffset) {
  const struct {
    const char* name;
    std::string content, resources;
    std::vector<doctest::TExtra> extra;
    TPDFDiagnosticKind kind;
    int32_t object;
    const char* words;
  } cases[] = {
      {"damaged font program",
       "BT /F1 12 Tf 10 10 Td (AB) Tj ET",
       "/Font << /F1 5 0 R >>",
       {{5,
         "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 65 /LastChar 66 /Widths [500 500] "
         "/FontDescriptor 6 0 R >>"},
        {6,
         "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
         "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"},
        {7, doctest::StreamBody("this is no font program at all")}},
       TPDFDiagnosticKind::DamagedSkipped,
       7,
       "font program FontFile2 of font Broken cannot be read"},
      {"image data cut short",
       "q 100 0 0 100 0 0 cm /Im1 Do Q",
       "/XObject << /Im1 5 0 R >>",
       {{5, doctest::StreamBody(
                "\x10\x20\x30\x40\x50\x60",
                "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8")}},
       TPDFDiagnosticKind::DamagedSkipped,
       5,
       "sample data reach 2 of 4 rows; the rest reads as zero samples"},
      {"unknown colour space",
       "/CS0 cs 0.5 sc 0 0 50 50 re f",
       "/ColorSpace << /CS0 5 0 R >>",
       {{5, "[/Unheard 1]"}},
       TPDFDiagnosticKind::DamagedSkipped,
       5,
       "colour space /CS0: unknown colour space family Unheard; colours set in it change nothing"},
      {"function failure",
       "/CS0 cs 1 sc 0 0 50 50 re f",
       "/ColorSpace << /CS0 5 0 R >>",
       {{5, "[/Separation /Spot /DeviceRGB 6 0 R]"}, {6, "<< /FunctionType 9 /Domain [0 1] /Range [0 1 0 1 0 1] >>"}},
       TPDFDiagnosticKind::DamagedSkipped,
       6,
       "tint transform of Separation colour space /CS0 is no function"},
      {"form recursion cut",
       "/Fm1 Do",
       "/XObject << /Fm1 5 0 R >>",
       {{5, kFormRecursion}},
       TPDFDiagnosticKind::LoopCut,
       5,
       "content invokes itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = rendertest::PageFile(c.content, "/Resources << " + c.resources + " >>", c.extra);
    const std::vector<TPDFDiagnostic> warnings = RenderWarnings(file, 2);
    EXPECT_EQ(warnings.size(), 1u);
    if (warnings.empty()) continue;
    const TPDFDiagnostic& w = warnings[0];
    EXPECT_EQ(w.Kind, c.kind);
    EXPECT_EQ(w.ObjectNumber, c.object);
    EXPECT_EQ(w.Generation, 0);
    EXPECT_EQ(w.Offset, ObjectOffset(file, c.object));
    const std::string where = "object " + std::to_string(c.object) + " 0 at offset " + std::to_string(w.Offset) + ": ";
    EXPECT_EQ(w.Message.rfind(where, 0), 0u) << w.Message;
    EXPECT_NE(w.Message.find(c.words), std::string::npos) << w.Message;
  }
}

TEST(PageRenderDiagnostics, CleanPageLeavesNone) {
  EXPECT_TRUE(RenderWarnings(rendertest::PageFile("0 0 1 rg 10 10 50 50 re f")).empty());
}

TEST(PageRenderDiagnostics, FailureKindsKeepTheirEntryKinds) {
  EXPECT_EQ(DiagnosticKindOf(TPDFFailureKind::DamagedInput), TPDFDiagnosticKind::DamagedSkipped);
  EXPECT_EQ(DiagnosticKindOf(TPDFFailureKind::LimitReached), TPDFDiagnosticKind::LimitSkipped);
  EXPECT_EQ(DiagnosticKindOf(TPDFFailureKind::Unsupported), TPDFDiagnosticKind::UnsupportedSkipped);
  EXPECT_EQ(DiagnosticKindOf(TPDFFailureKind::Output), TPDFDiagnosticKind::OutputFailed);
  EXPECT_STREQ(DiagnosticKindName(TPDFDiagnosticKind::LimitSkipped), "limit-skipped");
}

}  // namespace
}  // namespace engine
