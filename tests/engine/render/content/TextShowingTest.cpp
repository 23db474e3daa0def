// Text showing as a device sees it: where each glyph lands, which key it is asked for, how the text
// matrix moves and how the outlines are painted, for small hand-made fonts and contents.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphRasterizer.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"

namespace engine {
namespace {

// Stands in for a font program: each glyph is a move to its origin on the device, and the keys asked
// for are kept in order.
class TProbeRasterizer : public TPDFFontRasterizer {
 public:
  std::vector<std::string>* Keys = nullptr;
  // A program whose units are not 1/1000 em scales the origin with the outline, as the Type 1
  // decoder does.
  double Scale = 1.0;
  // Above 0: the glyph of that number, counted over the render, throws as a failing font program would.
  int32_t FailAt = 0;
  int32_t Drawn = 0;
  bool RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                   const std::string& GlyphKey, bool) override {
    if (FailAt > 0 && ++Drawn == FailAt) throw std::runtime_error("glyph program failed");
    const TPDFMatrix m = GlyphPlacement(X * Scale, Y * Scale, Matrix);
    Device.MoveTo(m.e, m.f);
    if (Keys != nullptr) Keys->push_back(GlyphKey);
    return true;
  }
  double GetUnitScale() override { return Scale; }
};

struct TTextTrace {
  std::vector<std::string> Calls;  // MoveTo lines and paints only
  std::vector<std::string> Keys;
  std::string Error;
  size_t FontRecords = 0;
};

// Widths 500 for codes 32..90 unless given.
std::string SimpleFont(const std::string& Extra = "") {
  std::string widths;
  for (int c = 32; c <= 90; ++c) widths += c == 66 ? "600 " : "500 ";
  return "<< /Type /Font /Subtype /TrueType /BaseFont /Probe /FirstChar 32 /LastChar 90 /Widths [" + widths + "] " +
         Extra + " >>";
}

const std::string kType3Font =
    "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] "
    "/CharProcs << /a 9 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [500] >>";
const std::string kType3Glyph = "500 0 d0 0 0 m 100 0 l 100 100 l h f";

// Renders Content on a 200 x 200 page at 72 dpi with the fonts of PageExtra; every font loaded from a
// reference draws through a probe, except Type 3 fonts, which draw their own procedures.
// Setup, when given, changes the renderer and the probes after they are made.
TTextTrace Trace(const std::string& Content, const std::string& PageExtra, const std::vector<doctest::TExtra>& Extra,
                 const std::string& CatalogExtra = "", double UnitScale = 1.0,
                 const std::function<void(TPDFRenderer&, TProbeRasterizer&)>& Setup = nullptr) {
  TTextTrace t;
  TPDFFontCollection fonts;
  fonts.CreateRasterizers = true;
  std::vector<std::string> raw;
  const rendertest::TTrace trace =
      rendertest::TraceFile(rendertest::PageFile(Content, PageExtra, Extra, CatalogExtra), 72, [&](TPDFRenderer& r) {
        r.FontCollection = &fonts;
        TPDFObject* res = r.Page->GetValue("Resources", true);
        TPDFDictionary* fontDict = res != nullptr && res->IsDictionary()
                                       ? r.ResolveObject(res->AsDictionary()->GetValue("Font")) != nullptr
                                             ? r.ResolveObject(res->AsDictionary()->GetValue("Font"))->AsDictionary()
                                             : nullptr
                                       : nullptr;
        if (fontDict == nullptr) return;
        for (int32_t i = 0; i < fontDict->GetCount(); ++i) {
          TPDFObject* v = fontDict->GetEntry(i).Value;
          if (v == nullptr || !v->IsIndRef()) continue;
          fonts.SelectFont(v->AsIndRef());
          TPDFFontCollectionData* f = fonts.Current;
          if (f->Rasterizer != nullptr && dynamic_cast<TPDFType3Rasterizer*>(f->Rasterizer.get()) != nullptr) continue;
          auto probe = std::make_unique<TProbeRasterizer>();
          probe->Keys = &t.Keys;
          probe->Scale = UnitScale;
          if (Setup) Setup(r, *probe);
          f->Rasterizer = std::move(probe);
        }
        fonts.Current = nullptr;
      });
  for (const std::string& c : trace.Calls)
    if (c.find("\"MoveTo\"") != std::string::npos || c.find("\"Fill\"") != std::string::npos ||
        c.find("\"Stroke\"") != std::string::npos || c.find("\"FillAndStroke\"") != std::string::npos ||
        c.find("\"SetClip\"") != std::string::npos || c.find("\"EndPath\"") != std::string::npos)
      t.Calls.push_back(c);
  t.Error = trace.Error;
  t.FontRecords = fonts.Fonts.size();
  return t;
}

std::string Move(const std::string& X, const std::string& Y) {
  return R"({"op":"MoveTo","x":)" + X + R"(,"y":)" + Y + "}";
}

std::vector<std::string> Moves(const std::vector<std::string>& Calls) {
  std::vector<std::string> r;
  for (const std::string& c : Calls)
    if (c.find("\"MoveTo\"") != std::string::npos) r.push_back(c);
  return r;
}

const std::string kF1 = "/Resources << /Font << /F1 5 0 R /T3 8 0 R >> >>";

std::vector<doctest::TExtra> Fonts(const std::string& F1 = SimpleFont()) {
  return {{5, F1}, {8, kType3Font}, {9, doctest::StreamBody(kType3Glyph)}};
}

struct TPlacementCase {
  const char* Name;
  std::string Content;
  std::vector<std::string> Expected;  // MoveTo lines: device y is 200 - user y
};

TEST(TextShowing, GlyphPlacement) {
  const TPlacementCase cases[] = {
      // B starts 0.5 em + 1 em after A; the matrix moves by (500 + 1000 + 600) x 10 / 1000.
      {"TJ adjustment",
       "BT /F1 10 Tf 20 100 Td [(A) -1000 (B)] TJ (A) Tj ET",
       {Move("20", "100"), Move("35", "100"), Move("41", "100")}},
      // Horizontal scaling applies once, to widths and adjustments alike.
      {"Tz 50",
       "BT /F1 10 Tf 50 Tz 20 100 Td [(A) -1000 (B)] TJ (A) Tj ET",
       {Move("20", "100"), Move("27.5", "100"), Move("30.5", "100")}},
      {"word spacing on byte 32",
       "BT /F1 10 Tf 5 Tw 20 100 Td (A A) Tj ET",
       {Move("20", "100"), Move("25", "100"), Move("35", "100")}},
      {"character spacing on every glyph",
       "BT /F1 10 Tf 1 Tc 20 100 Td (AA) Tj ET",
       {Move("20", "100"), Move("26", "100")}},
      {"rise", "BT /F1 10 Tf 3 Ts 20 100 Td (A) Tj ET", {Move("20", "97")}},
      {"T* and TL", "BT /F1 10 Tf 12 TL 20 100 Td T* (A) Tj ET", {Move("20", "112")}},
      {"quote moves to the next line", "BT /F1 10 Tf 12 TL 20 100 Td (A) ' ET", {Move("20", "112")}},
      {"double quote sets both spacings",
       "BT /F1 10 Tf 12 TL 20 100 Td 5 1 (A A) \" ET",
       {Move("20", "112"), Move("26", "112"), Move("37", "112")}},
      {"a number as Tj operand moves the pen only", "BT /F1 10 Tf 20 100 Td -1000 Tj (A) Tj ET", {Move("30", "100")}},
      {"empty TJ leaves the matrix", "BT /F1 10 Tf 20 100 Td [] TJ (A) Tj ET", {Move("20", "100")}},
      {"font size 0 shows nothing", "BT /F1 0 Tf 20 100 Td (A) Tj /F1 10 Tf (A) Tj ET", {Move("20", "100")}},
      {"Tm", "BT /F1 10 Tf 2 0 0 2 30 40 Tm (AB) Tj ET", {Move("30", "160"), Move("40", "160")}},
      {"q and Q keep the text matrix",
       "BT /F1 10 Tf 20 100 Td q (A) Tj Q (A) Tj ET",
       {Move("20", "100"), Move("20", "100")}},
  };
  for (const TPlacementCase& c : cases) {
    const TTextTrace t = Trace(c.Content, kF1, Fonts());
    EXPECT_EQ(t.Error, "") << c.Name;
    EXPECT_EQ(Moves(t.Calls), c.Expected) << c.Name;
  }
}

TEST(TextShowing, Type3AdvanceInGlyphSpace) {
  // 500 glyph units at FontMatrix 0.001 and size 10 are 5 text space units.
  const TTextTrace t = Trace("BT /T3 10 Tf 20 100 Td (A) Tj (A) Tj ET", kF1, Fonts());
  EXPECT_EQ(t.Error, "");
  EXPECT_EQ(Moves(t.Calls), (std::vector<std::string>{Move("20", "100"), Move("25", "100")}));
  // A Type 3 glyph shown after a simple font continues where the simple font's text ended.
  const TTextTrace after = Trace("BT /F1 10 Tf 20 100 Td (AB) Tj /T3 10 Tf (A) Tj ET", kF1, Fonts());
  EXPECT_EQ(Moves(after.Calls).back(), Move("31", "100"));
}

TEST(TextShowing, Type3FontMatrixWithoutInverseShowsNothing) {
  std::string font = kType3Font;
  font.replace(font.find("[0.001 0 0 0.001 0 0]"), 21, "[0 0 0 0.001 0 0]");
  const TTextTrace t = Trace("BT /T3 10 Tf 20 100 Td (A) Tj /F1 10 Tf (A) Tj ET", kF1,
                             {{5, SimpleFont()}, {8, font}, {9, doctest::StreamBody(kType3Glyph)}});
  EXPECT_EQ(t.Error, "");
  // Nothing drawn, no advance: the next glyph starts where the Type 3 text began.
  EXPECT_EQ(Moves(t.Calls), (std::vector<std::string>{Move("20", "100")}));
}

TEST(TextShowing, Type3ProcedureShowingItsOwnFontEnds) {
  // The glyph shows itself again: the inner showing draws nothing, the outer glyph draws once.
  const std::string glyph = "500 0 d0 0 0 m 100 0 l 100 100 l h f BT /T3 1 Tf (AA) Tj ET";
  const TTextTrace t =
      Trace("BT /T3 10 Tf 20 100 Td (AA) Tj ET", "/Resources << /Font << /T3 8 0 R >> >>",
            {{8, kType3Font.substr(0, kType3Font.size() - 2) + " /Resources << /Font << /T3 8 0 R >> >> >>"},
             {9, doctest::StreamBody(glyph)}});
  EXPECT_EQ(t.Error, "");
  EXPECT_EQ(Moves(t.Calls), (std::vector<std::string>{Move("20", "100"), Move("25", "100")}));
}

// A Type 3 glyph procedure only paints: invisible text runs none, yet moves the pen as far. A d1 glyph
// is a stencil in the text's colour, whether the procedure fills it or strokes it.
TEST(TextShowing, Type3GlyphsAndTheTextState) {
  const auto stroke = [](const std::string& Color) {
    return R"({"op":"Stroke","stroke":")" + Color + R"(","strokeAlpha":1,"width":)";
  };
  const struct {
    const char* Name;
    std::string Content;
    std::string Glyph;
    std::vector<std::string> Calls;  // calls up to the stroke width, which depends on the glyph matrix
  } cases[] = {
      {"Tr 3 runs no procedure",
       "BT /T3 10 Tf 20 100 Td 3 Tr (A) Tj 0 Tr (A) Tj ET",
       kType3Glyph,
       {Move("25", "100"), R"({"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1})"}},
      {"Tr 7 runs no procedure",
       "BT /T3 10 Tf 20 100 Td 7 Tr (AA) Tj ET",
       kType3Glyph,
       {R"({"op":"SetClip","rule":1})"}},
      {"d1 strokes in the fill colour",
       "1 0 0 rg 0 0 1 RG BT /T3 10 Tf 20 100 Td (A) Tj ET",
       "500 0 0 0 100 100 d1 0 0 1 RG 0 0 m 100 0 l S",
       {Move("20", "100"), stroke("#FF0000")}},
      {"d0 strokes in its own colour",
       "1 0 0 rg 0 1 0 RG BT /T3 10 Tf 20 100 Td (A) Tj ET",
       "500 0 d0 0 0 1 RG 0 0 m 100 0 l S",
       {Move("20", "100"), stroke("#0000FF")}},
  };
  for (const auto& c : cases) {
    const TTextTrace t = Trace(c.Content, kF1, {{5, SimpleFont()}, {8, kType3Font}, {9, doctest::StreamBody(c.Glyph)}});
    EXPECT_EQ(t.Error, "") << c.Name;
    std::vector<std::string> calls;
    for (const std::string& call : t.Calls)
      if (call.find("EndPath") == std::string::npos) calls.push_back(call);
    ASSERT_EQ(calls.size(), c.Calls.size()) << c.Name;
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].substr(0, c.Calls[i].size()), c.Calls[i]) << c.Name;
  }
}

TEST(TextShowing, HexStringsInUTF16ShowTheirCodePageBytes) {
  const TTextTrace hex = Trace("BT /F1 10 Tf 20 100 Td <FEFF0041> Tj ET", kF1, Fonts());
  EXPECT_EQ(hex.Keys, (std::vector<std::string>{"A"}));
  // The euro sign is byte 128 of Windows-1252.
  const TTextTrace euro =
      Trace("BT /F1 10 Tf 20 100 Td <FEFF20AC> Tj ET", kF1, Fonts(SimpleFont("/Encoding /WinAnsiEncoding")));
  EXPECT_EQ(euro.Keys, (std::vector<std::string>{"Euro"}));
  // Only hexadecimal strings are converted: a literal one shows its three bytes.
  const TTextTrace literal =
      Trace("BT /F1 10 Tf 20 100 Td (\\376\\377A) Tj ET", kF1, Fonts(SimpleFont("/Encoding /WinAnsiEncoding")));
  EXPECT_EQ(literal.Keys, (std::vector<std::string>{"thorn", "ydieresis", "A"}));
}

TEST(TextShowing, RenderingModes) {
  const std::string fill = R"({"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1})";
  struct TCase {
    int Mode;
    std::vector<std::string> Paints;
  } cases[] = {
      {0, {fill}},
      {3, {R"({"op":"EndPath"})"}},
      {4, {R"({"op":"SetClip","rule":1})", fill}},
      {7, {R"({"op":"SetClip","rule":1})", R"({"op":"EndPath"})"}},
  };
  for (const TCase& c : cases) {
    const TTextTrace t = Trace("BT /F1 10 Tf " + std::to_string(c.Mode) + " Tr 20 100 Td (A) Tj ET", kF1, Fonts());
    std::vector<std::string> paints;
    for (const std::string& call : t.Calls)
      if (call.find("MoveTo") == std::string::npos) paints.push_back(call);
    EXPECT_EQ(paints, c.Paints) << c.Mode;
  }
  // Tr 3 text still moves the text matrix.
  const TTextTrace hidden = Trace("BT /F1 10 Tf 20 100 Td 3 Tr (A) Tj 0 Tr (A) Tj ET", kF1, Fonts());
  EXPECT_EQ(Moves(hidden.Calls), (std::vector<std::string>{Move("20", "100"), Move("25", "100")}));
}

TEST(TextShowing, HiddenTextAdvancesAlike) {
  const std::string catalog = "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>";
  const TTextTrace t = Trace("BT /F1 10 Tf 20 100 Td /OC /oc1 BDC (AB) Tj EMC (A) Tj ET",
                             "/Resources << /Font << /F1 5 0 R >> /Properties << /oc1 6 0 R >> >>",
                             {{5, SimpleFont()}, {6, "<< /Type /OCG /Name (hidden) >>"}}, catalog);
  EXPECT_EQ(t.Error, "");
  EXPECT_EQ(Moves(t.Calls), (std::vector<std::string>{Move("31", "100")}));
}

std::string CompositeFont(const std::string& Encoding, const std::string& DescendantExtra = "") {
  return "<< /Type /Font /Subtype /Type0 /BaseFont /Probe /Encoding " + Encoding +
         " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Probe "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W [65 [500 600]] " +
         DescendantExtra + " >>] >>";
}

TEST(TextShowing, CompositeFonts) {
  // Two-byte codes through Identity-H: the code is the CID and the key; word spacing never applies.
  const TTextTrace h =
      Trace("BT /F1 10 Tf 5 Tw 20 100 Td <00410020 0042> Tj ET", kF1, Fonts(CompositeFont("/Identity-H")));
  EXPECT_EQ(h.Error, "");
  EXPECT_EQ(h.Keys, (std::vector<std::string>{"GID:65", "GID:32", "GID:66"}));
  EXPECT_EQ(Moves(h.Calls), (std::vector<std::string>{Move("20", "100"), Move("25", "100"), Move("35", "100")}));

  // One-byte codes of an embedded CMap: code 32 takes the word spacing.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /OneByte def /CMapType 1 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 begincidrange <00> <FF> 0 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  std::vector<doctest::TExtra> extra = Fonts(CompositeFont("10 0 R"));
  extra.push_back({10, doctest::StreamBody(cmap, "/Type /CMap /CMapName /OneByte")});
  const TTextTrace one = Trace("BT /F1 10 Tf 5 Tw 20 100 Td (A B) Tj ET", kF1, extra);
  EXPECT_EQ(one.Error, "");
  EXPECT_EQ(Moves(one.Calls), (std::vector<std::string>{Move("20", "100"), Move("25", "100"), Move("40", "100")}));

  // Vertical writing: each glyph centred on the pen, 880 units below it, and the pen moves down an em.
  const TTextTrace v = Trace("BT /F1 10 Tf 20 100 Td <00410041> Tj ET", kF1, Fonts(CompositeFont("/Identity-V")));
  EXPECT_EQ(Moves(v.Calls), (std::vector<std::string>{Move("17.5", "108.8"), Move("17.5", "118.8")}));
}

// A program of 2048 units (unit scale 0.48828125) places glyphs where one of 1000 units does: widths,
// spacing, rise and vertical metrics stay in text space, simple and composite fonts alike.
TEST(TextShowing, ProgramUnitsOtherThanThousandPlaceAlike) {
  const struct {
    const char* Name;
    std::string Content;
    std::vector<doctest::TExtra> Fonts;
  } cases[] = {
      {"simple", "BT /F1 10 Tf 5 Tw 1 Tc 3 Ts 20 100 Td [(A A) -1000 (B)] TJ (A) Tj ET", Fonts()},
      {"composite", "BT /F1 10 Tf 1 Tc 3 Ts 20 100 Td [<00410020> -1000 <0042>] TJ <0041> Tj ET",
       Fonts(CompositeFont("/Identity-H"))},
      {"vertical", "BT /F1 10 Tf 20 100 Td <00410041> Tj <0041> Tj ET", Fonts(CompositeFont("/Identity-V"))},
  };
  for (const auto& c : cases) {
    const TTextTrace thousand = Trace(c.Content, kF1, c.Fonts);
    const TTextTrace other = Trace(c.Content, kF1, c.Fonts, "", 1000.0 / 2048);
    EXPECT_EQ(other.Error, "") << c.Name;
    EXPECT_FALSE(Moves(thousand.Calls).empty()) << c.Name;
    EXPECT_EQ(Moves(other.Calls), Moves(thousand.Calls)) << c.Name;
  }
}

// A CIDFontType0 whose CFF program names its glyphs finds them by index: its CIDToGIDMap takes the CIDs
// of its CMap (the one-byte space included) to glyph indices, and its ToUnicode plays no part.
TEST(TextShowing, NameKeyedCFFCIDFontMapsCIDsToGlyphs) {
  type1test::TCFFFont program;
  for (int i = 0; i < 6; ++i)
    program.CharStrings.push_back(type1test::Nums({i, 0}) + type1test::O(21) + type1test::O(14));
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed def /CMapType 1 def\n"
      "2 begincodespacerange <20> <20> <0000> <00FF> endcodespacerange\n"
      "4 begincidchar <0001> 1 <0002> 2 <0020> 3 <20> 4 endcidchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 1 beginbfrange <0000> <00FF> <0041> endbfrange endcmap end end";
  const std::string gids = std::string("\0\0\0\5\0\4\0\3\0\2\0\1", 12);
  const auto font = [](const std::string& Map) {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Probe /Encoding 10 0 R /ToUnicode 11 0 R "
           "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Probe "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> " +
           Map + " /FontDescriptor << /Type /FontDescriptor /FontName /Probe /Flags 4 /FontFile3 12 0 R >> >>] >>";
  };
  const struct {
    const char* Name;
    std::string Map;
    std::vector<std::string> Keys;
  } cases[] = {
      {"with a map", "/CIDToGIDMap 13 0 R", {"GID:5", "GID:4", "GID:2"}},
      // Without one, CIDs are glyph indices as they stand (and the one-byte space is glyph 32).
      {"without a map", "", {"GID:1", "GID:2", "GID:32"}},
  };
  for (const auto& c : cases) {
    std::vector<doctest::TExtra> extra = Fonts(font(c.Map));
    extra.push_back({10, doctest::StreamBody(cmap, "/Type /CMap /CMapName /Mixed")});
    extra.push_back({11, doctest::StreamBody(toUnicode)});
    extra.push_back({12, doctest::StreamBody(program.Build(), "/Subtype /CIDFontType0C")});
    extra.push_back({13, doctest::StreamBody(gids)});
    const TTextTrace t = Trace("BT /F1 10 Tf 20 100 Td <0001000220> Tj ET", kF1, extra);
    EXPECT_EQ(t.Error, "") << c.Name;
    EXPECT_EQ(t.Keys, c.Keys) << c.Name;
  }
}

TEST(TextShowing, IdentityToUnicodeKeysTheCode) {
  // A font without program whose ToUnicode is the Identity name: the key is the code itself.
  const std::string font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Probe /Encoding /Identity-H /ToUnicode /Identity-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Probe "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >>";
  const TTextTrace t = Trace("BT /F1 10 Tf 20 100 Td <0041> Tj ET", kF1, Fonts(font));
  EXPECT_EQ(t.Keys, (std::vector<std::string>{"GID:65"}));
}

TEST(TextShowing, CIDToUnicodeTable) {
  EXPECT_EQ(CIDToUnicodeTable.size(), 355u);
  const std::pair<int32_t, int32_t> cases[] = {{0, -1},      {1, 0x20},   {8, 0x2019},  {64, 0x5F},
                                               {65, 0x2018}, {99, -1},    {101, 0x192}, {253, 0x20AC},
                                               {330, 0xAD},  {354, 0x20}, {355, -1},    {-1, -1}};
  for (const auto& [cid, u] : cases) EXPECT_EQ(CIDToUnicode(cid), u) << cid;
}

// A glyph that throws ends the content partway through a string: the render's matrix and a matrix
// device's are the content's again (not the string's text space) for what is drawn after it, such as
// a matrix device's annotations.
TEST(TextShowing, FailedGlyphLeavesTheMatrixAsItWas) {
  struct TCase {
    const char* Name;
    TPDFOutputKind Kind;  // the native library's kinds, which draw annotations after a failed content
    const char* Content;
    int32_t FailAt;
    std::vector<double> Content2Page;  // the content's matrix before the string, on the page's
  };
  const TCase cases[] = {
      {"second glyph", 13, "BT /F1 10 Tf 20 100 Td (AB) Tj ET", 2, {1, 0, 0, 1, 0, 0}},
      {"first glyph after a cm", 13, "2 0 0 2 5 5 cm BT /F1 10 Tf 20 40 Td (A) Tj ET", 1, {2, 0, 0, 2, 5, 5}},
      {"inside TJ", 15, "BT /F1 10 Tf 20 100 Td [(A) -500 (BA)] TJ ET", 3, {1, 0, 0, 1, 0, 0}},
  };
  const auto Values = [](const TPDFMatrix& M) { return std::vector<double>{M.a, M.b, M.c, M.d, M.e, M.f}; };
  for (const TCase& c : cases) {
    // The matrices the annotation pass finds: the render's, the device's, and the content's.
    std::vector<std::vector<double>> seen;
    const TTextTrace t = Trace(c.Content, kF1, Fonts(), "", 1.0, [&](TPDFRenderer& r, TProbeRasterizer& probe) {
      probe.FailAt = c.FailAt;
      r.OutputKind = c.Kind;
      r.NPLRLibraryPath = u"/nowhere/libnplr.so";
      r.OnDrawPageAnnotations = [&](TPDFRenderer& rr, bool) {
        const std::vector<double>& m = c.Content2Page;
        TPDFMatrix content;
        MatrixMultiply(content, TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, rr.PageMatrix);
        seen = {Values(rr.Matrix), Values(rr.Device->GetMatrix()), Values(content)};
      };
    });
    EXPECT_NE(t.Error.find("glyph program failed"), std::string::npos) << c.Name << ": " << t.Error;
    EXPECT_EQ(t.Keys.size(), size_t(c.FailAt - 1)) << c.Name;
    ASSERT_EQ(seen.size(), 3u) << c.Name;
    EXPECT_EQ(seen[0], seen[2]) << c.Name << ": the render's matrix";
    EXPECT_EQ(seen[1], seen[2]) << c.Name << ": the device's matrix";
  }
}

TEST(TextShowing, DirectFontDictionaryLoadsOnce) {
  std::string content = "BT 20 100 Td ";
  for (int i = 0; i < 100000; ++i) content += "/F1 12 Tf ";
  content += "(A) Tj ET";
  const TTextTrace t = Trace(content, "/Resources << /Font << /F1 " + SimpleFont() + " >> >>", {});
  EXPECT_EQ(t.Error, "");
  EXPECT_EQ(t.FontRecords, 1u);
}

}  // namespace
}  // namespace engine
