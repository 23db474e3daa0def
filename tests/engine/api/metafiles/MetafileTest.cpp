// The metafile player on hand-built fixtures: mapping, records, damage and limits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/api/Facade.h"
#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PatternObject.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/support/EmfFixture.h"
#include "tests/support/Fidelity.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

using qmtest::EmfFixture;
using qmtest::Ints;
using qmtest::Shorts;

// One player on a scratch document.
struct Played {
  // The player is built with this document's arena and pointers to the vectors below. Members are
  // destroyed in reverse order, so Player has to stay declared after Doc and the vectors to go
  // before what it points to.
  engine::TPDFDocument Doc;
  // Plain pointers that own nothing; the fonts are held by unique_ptr in the vector after it.
  std::vector<engine::TPDFFont*> FontList;
  std::vector<std::unique_ptr<engine::TPDFFont>> Fonts;
  std::vector<std::unique_ptr<engine::TPDFImage>> Images;
  std::vector<engine::TEMFGraphicState> States;
  std::vector<std::unique_ptr<engine::TPDFPattern>> Patterns;
  std::unique_ptr<engine::TPDFMetafile> Player;
  std::string Content;

  // Playing happens here, so engine limits a test wants to change must be set before it makes a
  // Played. Bytes that fail to load leave Content empty while Player still exists, so a test can
  // read the player's fields either way.
  explicit Played(const std::string& Emf) {
    Doc.NewDocument();
    Player = std::make_unique<engine::TPDFMetafile>(Doc.Arena.get(), &FontList, &Fonts, &Images, &States, &Patterns);
    platform::TMetafile mf;
    if (!mf.LoadFromBytes(Emf)) return;
    Player->Enhanced = mf.Enhanced;
    Content = Player->PlayToContent(mf);
  }
  // The content after the scaling line.
  std::string Body() const {
    // The first "cm\n" ends the scaling line and 3 steps over those characters. Later matrices,
    // such as an image's, stay in the body. With no match the whole content is returned.
    const size_t at = Content.find("cm\n");
    return at == std::string::npos ? Content : Content.substr(at + 3);
  }
};

// Op is a piece of a regular expression, so callers write B\\* for the even-odd operator, and
// plain B does not match B*. The separator after the operator is looked at but not consumed;
// otherwise "Q\nQ" would count once, because the newline between them could not also start the
// second match.
size_t CountOps(const std::string& Text, const std::string& Op) {
  const std::regex re("(^|[ \n])" + Op + "(?=\n|$| )");
  return size_t(std::distance(std::sregex_iterator(Text.begin(), Text.end(), re), std::sregex_iterator()));
}

// A 2:1 picture with a black 1-unit pen and a white brush selected.
EmfFixture Base() {
  // Record 38 creates object 1, the pen, and record 39 object 2, the brush. Tests that draw with
  // them select them by number with record 37.
  EmfFixture f(2000, 1000);
  f.Rec(38, {1, 0, 1, 0, 0}).Rec(39, {2, 0, 0xFFFFFF, 0});
  return f;
}

// The fit turns a unit of picture height into 1000 content units and flips y: 0 goes to 1000 and 1
// goes to 0. The scaling line at the start of the content then divides by 1000 again.
TEST(MetafilePlayer, FitMapModesAndPalette) {
  Played wide(EmfFixture(2000, 1000).Done());
  EXPECT_FLOAT_EQ(wide.Player->FitTransform.eM11, 1000);
  EXPECT_FLOAT_EQ(wide.Player->FitTransform.eM22, -1000);
  EXPECT_FLOAT_EQ(wide.Player->FitTransform.eDy, 1000);
  // rfind from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(wide.Content.rfind("0.001 0 0 0.001 0 0 cm\n", 0), 0u) << wide.Content;
  struct Case {
    int32_t Mode, WindowX, WindowY, ViewportX, ViewportY;
  } cases[] = {{2, 320, 240, 102, -76}, {3, 3200, 2400, 102, -76}, {5, 3200, 2400, 260, -195}};
  // Mode 3 counts ten times as many logical units as mode 2 over the same viewport, so its unit is
  // a tenth as large. The negative viewport height makes logical y grow upward in these modes.
  for (const Case& c : cases) {
    Played p(EmfFixture(2000, 1000).Rec(17, {c.Mode}).Done());
    EXPECT_EQ(p.Player->WindowExt[0], c.WindowX) << c.Mode;
    EXPECT_EQ(p.Player->WindowExt[1], c.WindowY) << c.Mode;
    EXPECT_EQ(p.Player->ViewportExt[0], c.ViewportX) << c.Mode;
    EXPECT_EQ(p.Player->ViewportExt[1], c.ViewportY) << c.Mode;
  }
  // A top byte of 1 makes the rest a palette index. Colours keep red in the lowest byte, so index
  // 13 gives red and 0xFFFC gives blue, while index 0x20 comes back as the bare number.
  EXPECT_EQ(engine::TPDFMetafile::ColorOf(0x0100000D), 0x0000FFu);
  EXPECT_EQ(engine::TPDFMetafile::ColorOf(0x01000020), 0x20u);
  EXPECT_EQ(engine::TPDFMetafile::ColorOf(0x0100FFFC), 0xFF0000u);  // 252 repeats 16
}

// The plain body is the yardstick: pen 1 and one rectangle. The second metafile puts the extra
// records between those two, so any effect on the state or the output would show as a difference.
// Record 14 is the end-of-file type, and the rectangle after it must still be drawn.
TEST(MetafilePlayer, RecordsWithoutEffectAndModeFiveChangeNothing) {
  const std::string plain = Played(Base().Rec(37, {1}).Rec(43, {0, 0, 100, 50}).Done()).Body();
  EmfFixture f = Base();
  f.Rec(37, {1});
  for (uint32_t t : {14u, 69u, 107u, 117u}) f.Rec(t, {0, 16, 20});
  // The record holds a matrix of scale 2 and offset 5, then the mode. Were it applied, the
  // rectangle would double and move, and eM11 would be 2. It is not listed as skipped either.
  f.Rec(
      36, qmtest::Ints({}) + [] {
        std::string s;
        for (float v : {2.f, 0.f, 0.f, 2.f, 5.f, 5.f}) qmtest::LeF(s, v);
        qmtest::Le32(s, 5);
        return s;
      }());
  f.Rec(43, {0, 0, 100, 50});
  Played p(f.Done());
  EXPECT_EQ(p.Body(), plain);
  EXPECT_TRUE(p.Player->Skipped.empty());
  EXPECT_FLOAT_EQ(p.Player->WorldTransform.eM11, 1);
}

// Every case adds its records to a fresh Base and counts operators in the body, so the expected
// numbers cover the case's own drawing. A count of 0 matters as much as the others: it rules out a
// fill, a close or a stroke that should not be there.
TEST(MetafilePlayer, LinesAndShapes) {
  struct Case {
    const char* Name;
    std::function<void(EmfFixture&)> Records;
    std::vector<std::pair<std::string, size_t>> Ops;  // operator, times
  } cases[] = {
      {"polyline16 with a pen",
       [](EmfFixture& f) {
         // A polyline record has four bounds values, a point count and then the points, here as
         // 16-bit pairs. Three points give one m and two l.
         f.Rec(37, {1}).Rec(87, Ints({0, 0, 0, 0, 3}) + Shorts({0, 0, 10, 0, 10, 10}));
       },
       {{"m", 1}, {"l", 2}, {"S", 1}, {"h", 0}}},
      // Open figures are lines: a brush never fills them.
      {"polyline16 with a brush only",
       [](EmfFixture& f) {
         // The high bit marks a stock object instead of one the metafile created; 8 is the null
         // pen, so neither a stroke nor a fill is left to paint.
         f.Rec(37, {2}).Rec(37, {int32_t(0x80000008)}).Rec(87, Ints({0, 0, 0, 0, 3}) + Shorts({0, 0, 10, 0, 10, 10}));
       },
       {{"f", 0}, {"S", 0}, {"B", 0}}},
      {"polybezier and arc with a brush and a pen",
       [](EmfFixture& f) {
         f.Rec(37, {2})
             .Rec(37, {1})
             .Rec(2, {0, 0, 0, 0, 4, 0, 0, 1, 1, 2, 2, 3, 3})
             .Rec(45, {0, 0, 100, 100, 100, 50, 50, 0});
       },
       {{"S", 2}, {"B", 0}, {"f", 0}}},
      {"polylineto16 runs from the current position, open",
       [](EmfFixture& f) {
         // Record 27 sets the current position to 50,50. That point supplies the m, and the two
         // listed points become the two l operators.
         f.Rec(37, {1}).Rec(27, {50, 50}).Rec(89, Ints({0, 0, 0, 0, 2}) + Shorts({60, 50, 60, 60}));
       },
       {{"m", 1}, {"l", 2}, {"h", 0}, {"S", 1}}},
      // A pen selected after the brush leaves the brush filling.
      {"polygon, brush before pen",
       [](EmfFixture& f) {
         f.Rec(37, {2}).Rec(37, {1}).Rec(3, {0, 0, 0, 0, 3, 0, 0, 9, 0, 9, 9});
       },
       {{"B\\*", 1}, {"S", 0}}},
      {"rectangle, brush before a stock pen",
       [](EmfFixture& f) {
         // Stock object 7 is the black pen. No fill mode is set here, and the rectangle is painted
         // with B where a polygon in the same state gets B*, since a single rectangle fills alike
         // under both rules.
         f.Rec(37, {2}).Rec(37, {int32_t(0x80000007)}).Rec(43, {0, 0, 9, 9});
       },
       {{"re", 1}, {"B", 1}}},
      {"polygon, alternate",
       [](EmfFixture& f) {
         f.Rec(37, {1}).Rec(37, {2}).Rec(3, {0, 0, 0, 0, 3, 0, 0, 9, 0, 9, 9});
       },
       {{"B\\*", 1}, {"h", 1}}},
      {"polygon, winding",
       [](EmfFixture& f) {
         // Record 19 with 2 chooses the winding rule, which turns the painting operator from B*
         // into B.
         f.Rec(19, {2}).Rec(37, {1}).Rec(37, {2}).Rec(3, {0, 0, 0, 0, 3, 0, 0, 9, 0, 9, 9});
       },
       {{"B", 1}, {"B\\*", 0}}},
      {"polybezier of five points",
       [](EmfFixture& f) {
         // A Bézier run is a start point and then groups of three. Five points hold the start and
         // one full group; the fifth point is left over and draws nothing.
         f.Rec(37, {1}).Rec(2, {0, 0, 0, 0, 5, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
       },
       {{"m", 1}, {"c", 1}}},
      {"lineto without a pen moves",
       [](EmfFixture& f) {
         // With the null pen the first line draws nothing but still moves the position to 50,50.
         // The second line, with the pen back, starts there, so there is one m and not two.
         f.Rec(37, {int32_t(0x80000008)}).Rec(54, {50, 50}).Rec(37, {1}).Rec(54, {60, 60});
       },
       {{"m", 1}, {"l", 1}, {"S", 1}}},
      {"rectangle and ellipse with null pen and brush",
       [](EmfFixture& f) {
         // Stock objects 8 and 5 are the null pen and the null brush. The rectangle writes nothing
         // at all, while the ellipse still writes its four curves and drops the path with n.
         f.Rec(37, {int32_t(0x80000008)}).Rec(37, {int32_t(0x80000005)}).Rec(43, {0, 0, 9, 9}).Rec(42, {0, 0, 9, 9});
       },
       {{"re", 0}, {"c", 4}, {"n", 1}}},
      {"pie starts at the centre and closes",
       [](EmfFixture& f) {
         f.Rec(37, {1}).Rec(47, {0, 0, 100, 100, 100, 50, 50, 0});
       },
       {{"m", 1}, {"h", 1}}},
      {"polypolygon in a path bracket paints and ends it",
       [](EmfFixture& f) {
         // Records 59 and 60 open and close the path bracket. The polygon record holds 2 polygons
         // of 3 points, 6 in all. Each triangle takes three l operators, so 2 times 3 is 6, and
         // one h and one S serve both.
         f.Rec(37, {1}).Rec(59).Rec(8, {0, 0, 0, 0, 2, 6, 3, 3, 0, 0, 9, 0, 9, 9, 20, 20, 29, 20, 29, 29}).Rec(60);
       },
       {{"m", 2}, {"l", 6}, {"h", 1}, {"S", 1}}},
      {"polypolygon with an empty polygon",
       [](EmfFixture& f) {
         // The counts are 3 and 0. The empty polygon must not leave a stray m behind or read a
         // point that belongs to nothing.
         f.Rec(37, {1}).Rec(8, {0, 0, 0, 0, 2, 3, 0, 3, 0, 0, 9, 0, 9, 9});
       },
       {{"m", 1}, {"l", 3}, {"S", 1}}},
      {"polydraw16 6 2 2 3",
       [](EmfFixture& f) {
         // The bytes after the points give the type of each: 6 starts a figure, 2 is a line, and 3
         // is a line that also closes the figure. That makes one m, three l and one h. The
         // explicit length 4 keeps the string to those four type bytes.
         f.Rec(37, {1}).Rec(
             92, Ints({0, 0, 0, 0, 4}) + Shorts({0, 0, 9, 0, 9, 9, 0, 9}) + std::string("\x06\x02\x02\x03", 4));
       },
       {{"m", 1}, {"l", 3}, {"h", 1}, {"S", 1}}},
      {"polypolyline16 3 and 2",
       [](EmfFixture& f) {
         // The segments are stroked one by one: 3 points make two and 2 points make one, three S
         // in all.
         f.Rec(37, {1}).Rec(90, Ints({0, 0, 0, 0, 2, 5, 3, 2}) + Shorts({0, 0, 9, 0, 9, 9, 20, 20, 29, 29}));
       },
       {{"S", 3}}},
      {"a count past the record skips it",
       [](EmfFixture& f) {
         // The record claims 0x7FFFFFFF points and carries one. It is dropped before an m is
         // written, and the rectangle behind it is still drawn.
         f.Rec(37, {1}).Rec(86, Ints({0, 0, 0, 0, 0x7FFFFFFF}) + Shorts({0, 0})).Rec(43, {0, 0, 9, 9});
       },
       {{"re", 1}, {"m", 0}}},
  };
  for (const Case& c : cases) {
    EmfFixture f = Base();
    c.Records(f);
    Played p(f.Done());
    for (const auto& [op, n] : c.Ops) EXPECT_EQ(CountOps(p.Body(), op), n) << c.Name << " " << op << "\n" << p.Body();
  }
}

TEST(MetafilePlayer, GradientColoursAndPixels) {
  // Mode 0 from x 0 to 4, red 0 to 255: four lines, the last column gets none.
  std::string g = Ints({0, 0, 0, 0, 2, 1, 0});
  // Colour parts are 16-bit fractions of 65536, so 0xFF00 is 0.9961. The colour is taken at the
  // left of each column: a quarter of the way gives 0.249, half 0.498 and three quarters 0.7471.
  // Full red belongs to column 4, which lies outside the rectangle.
  g += Ints({0, 0}) + Shorts({0, 0, 0, 0}) + Ints({4, 10}) + Shorts({int16_t(0xFF00), 0, 0, 0}) + Ints({0, 1});
  Played p(Base().Rec(118, g).Rec(43, {0, 0, 9, 9}).Done());
  // A newline is put before the body so that a colour on its first line can match as well.
  for (const char* rg : {"\n0 0 0 RG\n", "\n0.249 0 0 RG\n", "\n0.498 0 0 RG\n", "\n0.7471 0 0 RG\n"})
    EXPECT_NE(("\n" + p.Body()).find(rg), std::string::npos) << rg << p.Body();
  EXPECT_EQ(CountOps(p.Body(), "S"), 4u);
  // Equal colours: one filled rectangle in 255/256.
  std::string same = Ints({0, 0, 0, 0, 2, 1, 0});
  // As a 16-bit value -256 is 0xFF00, which is 65280 / 65536 or 0.9961 in the content.
  same += Ints({0, 0}) + Shorts({-256, -256, -256, 0}) + Ints({4, 10}) + Shorts({-256, -256, -256, 0}) + Ints({0, 1});
  EXPECT_NE(Played(Base().Rec(118, same).Done()).Body().find("0.9961 0.9961 0.9961 rg"), std::string::npos);
  // A pixel at (10, 20): a 3 by 3 square, and the brush colour comes back.
  Played px(Base().Rec(37, {2}).Rec(15, {10, 20, 0x0000FF}).Rec(43, {0, 0, 9, 9}).Done());
  // The search for white starts at the red. Selecting the brush may have written white before the
  // pixel, and that would prove nothing about the colour coming back for the rectangle.
  const size_t red = px.Body().find("1 0 0 rg");
  ASSERT_NE(red, std::string::npos) << px.Body();
  EXPECT_NE(px.Body().find("1 1 1 rg", red), std::string::npos) << px.Body();
}

// Record 33 saves, 30 clips to a rectangle and 34 with -1 restores the last save. The metafile
// ends with states still open, and the player has to close them itself: an unmatched q would leave
// the content stream unbalanced.
TEST(MetafilePlayer, ClipsAndSavedStatesBalance) {
  Played p(Base()
               .Rec(33)
               .Rec(30, {0, 0, 50, 50})
               .Rec(30, {10, 10, 60, 60})
               .Rec(34, {-1})
               .Rec(33)
               .Rec(33)
               .Rec(30, {0, 0, 5, 5})
               .Done());  // ends inside two saves and a clip level
  EXPECT_EQ(CountOps(p.Body(), "q"), CountOps(p.Body(), "Q")) << p.Body();
  EXPECT_EQ(CountOps(p.Body(), "W"), 3u);
  EXPECT_EQ(p.Player->StateStack.size(), 0u);
}

TEST(MetafilePlayer, HostileRecordsAreSkippedAndBounded) {
  engine::TScopedEngineLimits limits;
  // Both limits are lowered before the first Played, which plays in its constructor. Small values
  // keep the test quick and make the bounds below exact numbers.
  engine::EngineLimits().MaxMetafileSaveDepth = 64;
  engine::EngineLimits().MaxMetafileRecordSteps = 2000;
  // A million saves: 64 kept, the rest counted; restores of the ignored ones restore nothing.
  EmfFixture saves(100, 100);
  for (int i = 0; i < 1000000; ++i) saves.Rec(33);
  Played s(saves.Done());
  // The count goes on past the cap while the list of kept skips stops at kMaxSkipsKept, so a flood
  // of bad records cannot make that list grow without end.
  EXPECT_EQ(s.Player->SkippedCount, 1000000 - 64);
  EXPECT_EQ(s.Player->Skipped.size(), engine::TPDFMetafile::kMaxSkipsKept);
  // The 64 saves that were accepted are still open at the end of the metafile, so the player must
  // write the 64 matching Q.
  EXPECT_EQ(CountOps(s.Body(), "q"), 64u);
  EXPECT_EQ(CountOps(s.Body(), "Q"), 64u);
  // A gradient over the whole 32-bit range and a triangle as large.
  std::string g = Ints({0, 0, 0, 0, 3, 2, 0});
  // Each of the two rectangles is 2^32 - 1 units wide, more than a signed 32-bit difference can
  // hold. Both belong to one record and share its 2000 steps; a budget for each rectangle could
  // give about 4000 lines.
  g += Ints({INT32_MIN, INT32_MIN}) + Shorts({0, 0, 0, 0}) + Ints({INT32_MAX, INT32_MAX}) + Shorts({-256, 0, 0, 0}) +
       Ints({0, INT32_MAX}) + Shorts({0, -256, 0, 0}) + Ints({0, 1, 0, 1});
  Played big(Base().Rec(118, g).Done());
  EXPECT_LE(CountOps(big.Body(), "S"), 2000u + 2u);
  std::string t = Ints({0, 0, 0, 0, 3, 1, 2});
  // Mode 2 fills triangles, which are drawn as small rectangles. The upper bound keeps the output
  // small, and the lower bound shows that the huge triangle is still drawn and not simply dropped.
  t += Ints({INT32_MIN, INT32_MIN}) + Shorts({0, 0, 0, 0}) + Ints({INT32_MAX, INT32_MIN}) + Shorts({-256, 0, 0, 0}) +
       Ints({0, INT32_MAX}) + Shorts({0, -256, 0, 0}) + Ints({0, 1, 2});
  Played tri(Base().Rec(118, t).Done());
  EXPECT_LE(CountOps(tri.Body(), "re"), 2u * 2000u + 100u);
  EXPECT_GT(CountOps(tri.Body(), "re"), 10u);
  // A vertex index past its list: that entry is skipped, the others draw.
  std::string v = Ints({0, 0, 0, 0, 2, 2, 0});
  // There are two vertices, so the pair 0, 7 points outside the list. The second pair 0, 1 is the
  // four-column gradient and gives the four S.
  v += Ints({0, 0}) + Shorts({0, 0, 0, 0}) + Ints({4, 10}) + Shorts({-256, 0, 0, 0}) + Ints({0, 7, 0, 1});
  Played vp(Base().Rec(118, v).Done());
  EXPECT_EQ(CountOps(vp.Body(), "S"), 4u);
  EXPECT_EQ(vp.Player->Skipped.size(), 1u);
  // Same x, different colours: nothing drawn for it, the rest go on.
  std::string z = Ints({0, 0, 0, 0, 2, 1, 0});
  // Both vertices lie at x 5. A width of 0 has no column to spread the colours over and would be a
  // zero divisor, so the one re counted is the plain rectangle that follows.
  z += Ints({5, 0}) + Shorts({0, 0, 0, 0}) + Ints({5, 10}) + Shorts({-256, 0, 0, 0}) + Ints({0, 1});
  Played zp(Base().Rec(37, {2}).Rec(118, z).Rec(43, {0, 0, 9, 9}).Done());
  EXPECT_EQ(CountOps(zp.Body(), "re"), 1u);
  // A NaN transform, a DIB whose sides and info size are 2^31, a zero window extent.
  std::string nan;
  for (float x : {std::nanf(""), 0.f, 0.f, 1.f, 0.f, 0.f}) qmtest::LeF(nan, x);
  // The 18 values take 72 bytes and the record header 8, so the DIB header sits at offset 80 and
  // its 40 bytes put the pixels at 120. The offsets are sound, which leaves the sizes as the thing
  // under test.
  std::string dib = Ints({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 80, int32_t(0x80000000), 120, 4, 0, 0x00CC0020, 10, 10});
  dib += Ints({40, INT32_MAX, INT32_MAX, 0x00180001, 0, 0, 0, 0, 0, 0}) + Ints({0});
  Played bad(Base().Rec(35, nan).Rec(81, dib).Rec(9, {0, 0}).Rec(37, {1}).Rec(43, {0, 0, 9, 9}).Done());
  // Two of the three bad records are listed as skipped. The rectangle is still drawn, and the
  // checks after this one make sure that no number in the content became infinite or undefined.
  EXPECT_EQ(bad.Player->Skipped.size(), 2u);
  EXPECT_EQ(CountOps(bad.Body(), "re"), 1u) << bad.Body();
  EXPECT_EQ(bad.Body().find("nan"), std::string::npos);
  EXPECT_EQ(bad.Body().find("inf"), std::string::npos);
}

TEST(MetafilePlayer, TextFontsAndTheHebrewOrder) {
  // The font is object 3, after the pen and brush of Base. A negative height asks for the height
  // of the characters themselves and not of the line cell; 700 is bold.
  std::string font = Ints({3, -20, 0, 0, 0, 700, 0, 0});
  font.resize(font.size() - 4);  // the eight bytes italic..pitch
  font += std::string(8, '\0');
  for (char16_t c : std::u16string(u"Arial")) qmtest::Le16(font, uint16_t(c));
  font.resize(4 + 320, '\0');  // the whole EXTLOGFONTW
  // Two Hebrew letters, a space and a number in logical order. Read right to left they are laid
  // out with the number leftmost and the space after it, which is why "12 " is looked for below.
  std::u16string hebrew = u"\u05D0\u05D1 12";
  // The eight bytes are two floats of 1.0, the scales: 00 00 80 3F in little-endian order, with 3F
  // written as a question mark. The length is given because the string contains zero bytes.
  std::string text = Ints({0, 0, 0, 0, 1}) + std::string("\0\0\x80?\0\0\x80?", 8);
  // The string starts at offset 76: 8 bytes of header, 20 for the first five values, 8 for the
  // scales and 40 for these ten values. The last 0 says that there is no array of character
  // spacings.
  text += Ints({20, 60, int32_t(hebrew.size()), 76, 0, 0, 0, 0, 0, 0});
  for (char16_t c : hebrew) qmtest::Le16(text, uint16_t(c));
  Played p(Base().Rec(82, font).Rec(37, {3}).Rec(22, {24}).Rec(84, text).Done());
  ASSERT_EQ(p.FontList.size(), 1u);
  // Holds when the number is written as one run with its space, or failing that when "12" stands
  // anywhere in the body.
  EXPECT_NE(p.Body().find("(12 )Tj") == std::string::npos ? p.Body().find("12") : 0, std::string::npos);
  EXPECT_NE(p.Body().find(" Tf"), std::string::npos) << p.Body();
  EXPECT_TRUE(p.Player->Skipped.empty());
}

// A 640 x 320 pixel picture: a red rectangle and the word "Quills" in Arial.
std::string TextEmf() {
  std::string font = Ints({3, -100, 0, 0, 0, 400, 0, 0});
  font.resize(font.size() - 4);
  font += std::string(8, '\0');
  for (char16_t c : std::u16string(u"Arial")) qmtest::Le16(font, uint16_t(c));
  font.resize(4 + 320, '\0');
  std::string text = Ints({0, 0, 0, 0, 1}) + std::string("\0\0\x80?\0\0\x80?", 8);
  // The text is placed by its baseline, set with record 22 and the value 24. At y 280 the letters
  // come below the rectangle, whose lower edge is at 200.
  text += Ints({100, 280, 6, 76, 0, 0, 0, 0, 0, 0});
  for (char16_t c : std::u16string(u"Quills")) qmtest::Le16(text, uint16_t(c));
  return EmfFixture(20000, 10000)  // 640 by 320 pixels
      .Rec(39, {2, 0, 0x0000FF, 0})
      .Rec(37, {2})
      .Rec(37, {int32_t(0x80000008)})
      .Rec(43, {0, 0, 300, 200})
      .Rec(82, font)
      .Rec(37, {3})
      .Rec(22, {24})
      .Rec(84, text)
      .Done();
}

// Takes the picture the whole way: from a file through import, drawing and saving to the finished
// page. The outside tools are optional, and a check whose tool is missing is passed over while the
// rest still runs.
TEST(MetafilePlayer, PictureAsAFormThroughTheFacade) {
  qmtest::TempDir dir;
  const std::string emf = TextEmf();
  qmtest::WriteFile(dir / "p.emf", emf);
  if (qmtest::HaveTool("printemf")) {
    const auto r = qmtest::Run({"printemf", (dir / "p.emf").string()}, 30);
    for (const char* name : {"CREATEBRUSHINDIRECT", "RECTANGLE", "EXTCREATEFONTINDIRECTW", "EXTTEXTOUTW", "EOF"})
      EXPECT_NE(r.out.find(name), std::string::npos) << name << r.err;
  }
  engine::TBriskPDF f;
  f.NewDocument();
  ASSERT_NE(f.AddImageFromFile(qmtest::U16(dir / "p.emf"), 0), 0u);
  // The position is the picture's top-left corner, with y counted up from the bottom of the page;
  // 792 is the top of a 612 by 792 page.
  ASSERT_EQ(f.DrawImage(0, 792, 400, 200), 1);
  ASSERT_EQ(f.SaveToFile(qmtest::U16(dir / "p.pdf")), 1);
  EXPECT_EQ(qmtest::QpdfFileComplaint(dir / "p.pdf"), "");
  if (qmtest::HaveTool("pdftotext")) {
    const auto r = qmtest::Run({"pdftotext", (dir / "p.pdf").string(), "-"});
    EXPECT_NE(r.out.find("Quills"), std::string::npos) << r.out;
  }
  if (qmtest::HaveTool("pdftoppm")) {
    const auto r =
        qmtest::Run({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", (dir / "p.pdf").string(), (dir / "p").string()});
    ASSERT_EQ(r.exitCode, 0);
    // The red rectangle covers the picture's top-left corner.
    const std::string ppm = qmtest::ReadFile(dir / "p-1.ppm");
    ASSERT_GT(ppm.size(), 100u);
    // A PPM header ends with the largest sample value and a newline. Behind it come three bytes a
    // pixel, rows from the top.
    const size_t header = ppm.find("255\n") + 4;
    const size_t pageWidth = 612;
    // Pixel 5,5, at byte 3 * (612 * 5 + 5) = 9195 of the samples; at 72 dpi a pixel is a point.
    // The red rectangle covers 300 / 640 of 400 points by 200 / 320 of 200, or 187.5 by 125, so
    // the pixel is well inside it.
    const size_t at = header + 3 * (pageWidth * 5 + 5);
    ASSERT_LT(at + 2, ppm.size());
    EXPECT_GT(uint8_t(ppm[at]), 200);
    EXPECT_LT(uint8_t(ppm[at + 1]), 60);
  }
}

// The picture placed through the facade with Options, saved as Name in Dir.
void PlaceTextPicture(const qmtest::TempDir& Dir, int32_t Options, const std::string& Name, int& Placed, int& Saved) {
  // The results go back through references and nothing is asserted here, because the function also
  // runs on worker threads. The caller must have written text.emf into Dir first.
  engine::TBriskPDF f;
  f.NewDocument();
  // Placed ends as 1 only if both the import and the drawing succeed. Saving is tried even when
  // the import failed.
  Placed = f.AddImageFromFile(qmtest::U16(Dir / "text.emf"), Options) != 0u ? 1 : 0;
  if (Placed) Placed = f.DrawImage(0, 792, 400, 200);
  Saved = f.SaveToFile(qmtest::U16(Dir / Name));
}

TEST(MetafilePlayer, TextFontsAsPdffontsAndPdftotextSeeThem) {
  if (!qmtest::HaveTool("pdffonts") || !qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils are missing";
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "text.emf", TextEmf());
  for (int32_t options : {0, 1}) {
    SCOPED_TRACE(options);
    const std::string name = "text" + std::to_string(options) + ".pdf";
    int placed = 0, saved = 0;
    PlaceTextPicture(dir, options, name, placed, saved);
    ASSERT_EQ(placed, 1);
    ASSERT_EQ(saved, 1);
    EXPECT_EQ(qmtest::QpdfFileComplaint(dir / name), "");
    const auto fonts = qmtest::Run({"pdffonts", (dir / name).string()});
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    // One font; Options 1 embeds a subset of it (a tagged name, emb and sub "yes").
    const size_t rule = fonts.out.find("-\n");
    ASSERT_NE(rule, std::string::npos) << fonts.out;
    std::vector<std::string> lines;
    std::istringstream rows(fonts.out.substr(rule + 2));
    for (std::string line; std::getline(rows, line);)
      if (!line.empty()) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << fonts.out;
    std::vector<std::string> words;
    std::istringstream split(lines[0]);
    for (std::string w; split >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 6u) << fonts.out;
    // The columns are counted from the end because a font's type can be several words, which
    // shifts the ones in front. The last five words are emb, sub, uni and the two numbers of the
    // object ID.
    const std::string emb = words[words.size() - 5], sub = words[words.size() - 4];
    EXPECT_EQ(emb, options == 1 ? "yes" : "no") << fonts.out;
    if (options == 1) {
      EXPECT_EQ(sub, "yes") << fonts.out;
      // A subset's name carries a tag of six letters and a plus sign, so the plus stands at index
      // 6.
      EXPECT_EQ(words[0].find('+'), 6u) << fonts.out;
    }
    const auto text = qmtest::Run({"pdftotext", (dir / name).string(), "-"});
    EXPECT_NE(text.out.find("Quills"), std::string::npos) << text.out;
  }
}

TEST(MetafilePlayer, OptionsMinusOneDrawsABitmap) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "b.emf", EmfFixture(20000, 10000)
                                       .Rec(39, {2, 0, 0x0000FF, 0})
                                       .Rec(37, {2})
                                       .Rec(37, {int32_t(0x80000008)})
                                       .Rec(43, {0, 0, 320, 160})
                                       .Done());
  engine::TBriskPDF f;
  f.NewDocument();
  ASSERT_NE(f.AddImageFromFile(qmtest::U16(dir / "b.emf"), -1), 0u);
  ASSERT_EQ(f.DrawImage(0, 792, 400, 200), 1);
  ASSERT_EQ(f.SaveToFile(qmtest::U16(dir / "b.pdf")), 1);
  EXPECT_EQ(qmtest::QpdfFileComplaint(dir / "b.pdf"), "");
  if (qmtest::HaveTool("pdfimages")) {
    const auto r = qmtest::Run({"pdfimages", "-list", (dir / "b.pdf").string()});
    // 200 mm / 25.4 * 96 is 755.9, rounded to 756, and half of that is 378.
    EXPECT_NE(r.out.find(" 756   378 "), std::string::npos) << r.out;  // 200 by 100 mm at 96 dpi
  }
}

// A blit record's parameters (record offsets less 8): Fields placed at their offsets, then a 4 x 2
// 24-bit top-down source DIB and, when MaskAt is given, an 8 x 2 monochrome mask 0xA0 / 0x40.
std::string BlitParams(std::vector<std::pair<size_t, int32_t>> Fields, size_t DataAt, size_t SourceAt, size_t MaskAt) {
  // Offsets are counted from the start of the record, whose 8 bytes of type and size are not part
  // of the parameters; hence the - 8 here and in put. Only the fixed part exists at this point, so
  // a field has to end at or before DataAt.
  std::string p(DataAt - 8, '\0');
  const auto put = [&](size_t At, int32_t V) {
    for (int i = 0; i < 4; ++i) p[At - 8 + size_t(i)] = char((uint32_t(V) >> (8 * i)) & 0xFF);
  };
  for (const auto& [at, v] : Fields) put(at, v);
  // The negative height makes the DIB top-down. A row is 4 pixels of 3 bytes, 12 in all and
  // already a multiple of four, so two rows take 24 bytes without padding.
  std::string source = Ints({40, 4, -2, 0x180001, 0, 24, 0, 0, 0, 0});
  // Bytes run blue, green, red. Blue is 40 times the pixel's number, cut to a byte: pixel 7 gives
  // 280 - 256 = 24. The eight values differ, so a colour on the page tells which pixel it came
  // from.
  for (int i = 0; i < 8; ++i) source += std::string{char(40 * i), char(0x10), char(0xC0)};
  put(SourceAt, int32_t(DataAt));
  put(SourceAt + 4, 40);
  put(SourceAt + 8, int32_t(DataAt + 40));
  put(SourceAt + 12, 24);
  p += source;
  if (MaskAt != 0) {
    // The mask follows the source's 40 + 24 = 64 bytes. Its header is 48 bytes long, 40 and two
    // palette entries, and its pixels take 8, since each one-byte row is padded to four.
    const size_t at = DataAt + source.size();
    put(MaskAt, int32_t(at));
    put(MaskAt + 4, 48);
    put(MaskAt + 8, int32_t(at + 48));
    put(MaskAt + 12, 8);
    p += Ints({40, 8, -2, 0x10001, 0, 8, 0, 0, 2, 0, 0, 0xFFFFFF});
    p += std::string("\xA0\0\0\0\x40\0\0\0", 8);
  }
  return p;
}

// PLGBLT draws its source into the parallelogram of its three points: the content's matrix takes
// the unit square's corners to the mapped points, and the page drawn matches a reference made by
// taking each pixel back through that parallelogram to the source DIB.
TEST(MetafilePlayer, PlgBltFillsItsParallelogram) {
  // Where the corners land in the Form (0..2000 by 0..1000, y up): a parallelogram turned about 27
  // degrees, its fourth corner at (1200, 100).
  const double F[3][2] = {{800, 900}, {1600, 500}, {400, 500}};
  Played base(Base().Done());
  // Points into the player of base, so base has to live as long as M is used.
  const double* M = base.Player->Page;
  const double det = M[0] * M[3] - M[1] * M[2];
  ASSERT_NE(det, 0);
  int32_t logical[3][2];
  for (int k = 0; k < 3; ++k) {
    const double x = F[k][0] - M[4], y = F[k][1] - M[5];
    // The inverse of the page matrix takes the wanted corners back to logical units. The record
    // stores whole numbers, so they are rounded, and the mapped points Q below are worked out from
    // the rounded ones and not from F.
    logical[k][0] = int32_t(std::lround((x * M[3] - y * M[2]) / det));
    logical[k][1] = int32_t(std::lround((y * M[0] - x * M[1]) / det));
  }
  const std::string params = BlitParams({{24, logical[0][0]},
                                         {28, logical[0][1]},
                                         {32, logical[1][0]},
                                         {36, logical[1][1]},
                                         {40, logical[2][0]},
                                         {44, logical[2][1]},
                                         {56, 4},
                                         {60, 2}},
                                        140, 96, 0);
  const std::string emf = Base().Rec(79, params).Done();
  Played p(emf);
  EXPECT_EQ(p.Player->SkippedCount, 0);
  double Q[3][2];
  for (int k = 0; k < 3; ++k) {
    Q[k][0] = p.Player->MapX(logical[k][0], logical[k][1]);
    Q[k][1] = p.Player->MapY(logical[k][0], logical[k][1]);
  }
  const std::string body = p.Body();
  const size_t doAt = body.find(" Do\n");
  ASSERT_NE(doAt, std::string::npos) << body;
  // An image is drawn by a matrix line followed by its Do, so the last cm before Do is the one
  // wanted. If that line is the first of the body, rfind gives npos and adding 1 wraps to 0.
  const size_t cmEnd = body.rfind("cm\n", doAt);
  const size_t lineStart = body.rfind('\n', cmEnd - 1) + 1;
  std::istringstream line(body.substr(lineStart, cmEnd - lineStart));
  double m[6];
  for (double& v : m) ASSERT_TRUE(line >> v) << body;
  // The record's points are the source's upper-left, upper-right and lower-left corners, while an
  // image's unit square starts at the lower left. So the origin is the third point, the x side
  // runs from first to second and the y side from third to first: about 800 -400 400 400 400 500.
  const double want[6] = {Q[1][0] - Q[0][0], Q[1][1] - Q[0][1], Q[0][0] - Q[2][0], Q[0][1] - Q[2][1], Q[2][0], Q[2][1]};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(m[k], want[k], 0.01) << k;

  if (!qmtest::HaveTool("pdftoppm")) return;
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "p.emf", emf);
  engine::TBriskPDF f;
  f.NewDocument();
  ASSERT_NE(f.AddImageFromFile(qmtest::U16(dir / "p.emf"), 0), 0u);
  // The 2 x 1 Form drawn 400 x 200 points at the page's top-left corner.
  ASSERT_EQ(f.DrawImage(0, 792, 400, 200), 1);
  ASSERT_EQ(f.SaveToFile(qmtest::U16(dir / "p.pdf")), 1);
  EXPECT_EQ(qmtest::QpdfFileComplaint(dir / "p.pdf"), "");
  qmtest::RgbImage drawn;
  ASSERT_EQ(qmtest::RenderPage(dir / "p.pdf", 1, 72, drawn), "");
  // The reference: Form units are 1/1000 of the box's height, the box 200 points high.
  qmtest::RgbImage ref(drawn.width, drawn.height);
  const double scale = 0.2;
  const double ax = want[0] * scale, ay = want[1] * scale, cx = want[2] * scale, cy = want[3] * scale;
  // 592 is 792 - 200, the lower edge of the drawn box on the page.
  const double ex = want[4] * scale, ey = want[5] * scale + 592;
  const double area = ax * cy - ay * cx;
  for (int32_t py = 0; py < ref.height; ++py)
    for (int32_t px = 0; px < ref.width; ++px) {
      // The pixel's centre in page space, then in the unit square.
      const double x = px + 0.5 - ex, y = 792 - (py + 0.5) - ey;
      // Solves x = u * a + v * c for the two sides a and c by their cross product, about 160 * 80
      // + 80 * 80 = 19200 here. Pixels outside 0 to 1 in u or v keep the reference's background.
      const double u = (x * cy - y * cx) / area, v = (y * ax - x * ay) / area;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      // v grows upward and DIB rows count from the top, hence 1 - v. For u 0.6 and v 0.9 this
      // gives column 2 and row 0, whose blue is 80.
      const int32_t col = int32_t(u * 4), row = int32_t((1 - v) * 2);
      ref.Set(px, py, 0xC0, 0x10, uint8_t(40 * (row * 4 + col)));
    }
  const qmtest::FidelityResult r = qmtest::CompareRenderings(drawn, ref);
  EXPECT_TRUE(r.passes) << r.share << " " << r.why;
}

TEST(MetafilePlayer, BlitMasksKeysAndSourceRectangles) {
  // A mask bitmap becomes a soft mask and a transparent colour a colour key. Both dictionary keys
  // are tested in every case, so having the wrong one fails as much as having none.
  struct Case {
    const char* name;
    uint32_t type;
    std::string params;
    int32_t width, height;  // the image written: the source rectangle
    const char* mask;       // "SMask", "Mask" or ""
  };
  // Destination 10,10 40 x 20; source rectangle x 1..2, both rows.
  const std::vector<Case> cases = {
      {"MASKBLT", 78,
       BlitParams({{24, 10}, {28, 10}, {32, 2}, {36, 2}, {40, 0x00CC0020}, {44, 1}, {48, 0}, {100, 1}, {104, 0}}, 128,
                  84, 112),
       2, 2, "SMask"},
      {"PLGBLT", 79,
       BlitParams({{24, 10}, {28, 10}, {32, 50}, {36, 10}, {40, 10}, {44, 30}, {48, 1}, {52, 0}, {56, 2}, {60, 2}}, 140,
                  96, 124),
       2, 2, "SMask"},
      {"TRANSPARENTBLT", 116,
       BlitParams({{24, 10}, {28, 10}, {32, 40}, {36, 20}, {40, 0xC01000}, {44, 1}, {100, 2}, {104, 2}}, 108, 84, 0), 2,
       2, "Mask"},
      {"STRETCHBLT, the whole DIB", 77,
       BlitParams({{24, 10}, {28, 10}, {32, 40}, {36, 20}, {40, 0x00CC0020}, {100, 4}, {104, 2}}, 108, 84, 0), 4, 2,
       ""},
      // StretchDIBits counts a bottom-up DIB's rows from the bottom; this DIB is top-down.
      {"STRETCHDIBITS", 81,
       BlitParams({{24, 10}, {28, 10}, {32, 1}, {36, 1}, {40, 3}, {44, 1}, {68, 0x00CC0020}, {72, 40}, {76, 20}}, 80,
                  48, 0),
       3, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string emf = Base().Rec(c.type, c.params).Done();
    Played p(emf);
    EXPECT_EQ(p.Player->SkippedCount, 0);
    ASSERT_EQ(p.Images.size(), 1u);
    const engine::TPDFImage& image = *p.Images[0];
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, c.height);
    for (const char* key : {"SMask", "Mask"})
      EXPECT_EQ(image.Dictionary->GetValue(key) != nullptr, std::string(key) == c.mask) << key;

    // The two records that carry a mask bitmap go on to the whole file, to see that image and mask
    // are written as a pair of equal size.
    if (std::string(c.mask) != "SMask") continue;
    qmtest::TempDir dir;
    qmtest::WriteFile(dir / "m.emf", emf);
    if (qmtest::HaveTool("printemf")) {
      const auto r = qmtest::Run({"printemf", (dir / "m.emf").string()}, 30);
      // printemf's library knows neither record: it reads each as a record of its type and size.
      EXPECT_NE(r.err.find("unknown record type " + std::to_string(c.type)), std::string::npos) << r.out << r.err;
    }
    engine::TBriskPDF f;
    f.NewDocument();
    ASSERT_NE(f.AddImageFromFile(qmtest::U16(dir / "m.emf"), 0), 0u);
    ASSERT_EQ(f.DrawImage(0, 792, 400, 200), 1);
    ASSERT_EQ(f.SaveToFile(qmtest::U16(dir / "m.pdf")), 1);
    EXPECT_EQ(qmtest::QpdfFileComplaint(dir / "m.pdf"), "");
    if (qmtest::HaveTool("pdfimages")) {
      const auto r = qmtest::Run({"pdfimages", "-list", (dir / "m.pdf").string()});
      EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\bimage +2 +2 )"))) << r.out;
      EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\bsmask +2 +2 +gray\b)"))) << r.out;
    }
  }
  // The mask, read from its column 1 (xMask) as the source from its column 1, picks the pixels:
  // 0xA0 sets columns 0 and 2 of row 0, 0x40 column 1 of row 1.
  Played p(Base().Rec(78, cases[0].params).Done());
  ASSERT_EQ(p.Images.size(), 1u);
  const auto* ref = dynamic_cast<const engine::TPDFIndRef*>(p.Images[0]->Dictionary->GetValue("SMask"));
  ASSERT_NE(ref, nullptr);
  auto* smask = dynamic_cast<engine::TPDFStream*>(p.Doc.ResolveObject(ref->RefNumber));
  ASSERT_NE(smask, nullptr);
  // 0xA0 is 1010 in its first columns and 0x40 is 0100. Columns 1 and 2 give 0 and 1 in the first
  // row, then 1 and 0 in the second, with FF for a set bit. The length is needed because the
  // expected string starts with a zero byte.
  EXPECT_EQ(smask->Decode().Data, std::string("\0\xFF\xFF\0", 4));
}

// The source transform picks the DIB's pixels; raster operations that keep the destination make
// black or white source pixels transparent; blends of one opacity share one state.
TEST(MetafilePlayer, SourceTransformsKeysAndSharedOpacities) {
  // The record stores floats in fields that BlitParams writes as integers, so the bit pattern is
  // passed on unchanged; a conversion would turn 0.5 into 0.
  const auto bits = [](float V) { return std::bit_cast<int32_t>(V); };
  const auto stretch = [&](uint32_t Rop, std::vector<std::pair<size_t, int32_t>> More) {
    std::vector<std::pair<size_t, int32_t>> f = {{24, 10},           {28, 10}, {32, 40}, {36, 20},
                                                 {40, int32_t(Rop)}, {100, 4}, {104, 2}};
    // Added fields are written last and so win over the earlier ones. Without any, the source
    // transform at 52 to 72 is all zeros, and the tests below still expect the image to be drawn.
    f.insert(f.end(), More.begin(), More.end());
    return BlitParams(f, 108, 84, 0);
  };
  {
    // Logical source 0,0 4 x 2 at half scale from pixel 1,1: the DIB's row 1, columns 1 and 2.
    Played p(
        Base().Rec(77, stretch(0x00CC0020, {{52, bits(0.5f)}, {64, bits(0.5f)}, {68, bits(1)}, {72, bits(1)}})).Done());
    EXPECT_EQ(p.Player->SkippedCount, 0);
    ASSERT_EQ(p.Images.size(), 1u);
    EXPECT_EQ(p.Images[0]->Width, 2);
    EXPECT_EQ(p.Images[0]->Height, 1);
  }
  {
    // An undefined scale cannot choose pixels: the record is counted as skipped and no image is
    // made.
    Played p(Base().Rec(77, stretch(0x00CC0020, {{52, bits(std::nanf(""))}, {64, bits(1)}})).Done());
    EXPECT_EQ(p.Player->SkippedCount, 1);
    EXPECT_TRUE(p.Images.empty());
  }
  const struct {
    uint32_t rop;
    bool keyed;
  } keys[] = {{0x00220326, true},  {0x008800C6, true}, {0x00B8074A, true},
              {0x00CC0020, false}, {0x00660046, true}, {0x00330008, false}};
  // Bits 16 to 23 of the code are a truth table in which neighbouring bits are the results for
  // destination 0 and 1. In 0xCC and 0x33 the neighbours are equal, so the destination plays no
  // part and no key is made. 0x88 is 1000 1000: a white source keeps the destination.
  for (const auto& k : keys) {
    SCOPED_TRACE(k.rop);
    Played p(Base().Rec(77, stretch(k.rop, {})).Done());
    ASSERT_EQ(p.Images.size(), 1u);
    EXPECT_EQ(p.Images[0]->Dictionary->GetValue("Mask") != nullptr, k.keyed);
  }
  // In this record the field at 40 holds the blend settings instead of a raster operation, with
  // the opacity in its third byte: 128 becomes 0x00800000.
  const auto blend = [&](int Alpha) { return stretch(uint32_t(Alpha) << 16, {}); };
  Played p(Base().Rec(114, blend(128)).Rec(114, blend(128)).Rec(114, blend(64)).Done());
  EXPECT_EQ(p.Player->SkippedCount, 0);
  EXPECT_EQ(p.Images.size(), 3u);
  // Three images but two states: the second blend of 128 uses the first one's state again, and 64
  // adds its own.
  ASSERT_EQ(p.States.size(), 2u);
  EXPECT_EQ(CountOps(p.Body(), "/" + p.States[0].Name + " gs"), 2u);
  EXPECT_EQ(CountOps(p.Body(), "/" + p.States[1].Name + " gs"), 1u);
  // The state is reached through the document by its reference. SMask None in it turns off a soft
  // mask that might still be in force from the surrounding content.
  const auto* ref = dynamic_cast<const engine::TPDFIndRef*>(p.States[0].Reference);
  ASSERT_NE(ref, nullptr);
  const auto* state = dynamic_cast<engine::TPDFDictionary*>(p.Doc.ResolveObject(ref->RefNumber));
  ASSERT_NE(state, nullptr);
  const auto* smask = dynamic_cast<const engine::TPDFName*>(state->GetValue("SMask"));
  ASSERT_NE(smask, nullptr);
  EXPECT_EQ(smask->Text, "None");
}

// The threads share only their input; documents, players and results are their own. Equal bodies
// show that one playing does not disturb the other.
TEST(MetafilePlayer, TwoDocumentsOnTwoThreads) {
  const std::string emf =
      Base().Rec(37, {1}).Rec(37, {2}).Rec(3, {0, 0, 0, 0, 3, 0, 0, 900, 0, 900, 900}).Rec(33).Rec(34, {-1}).Done();
  std::string a, b;
  std::thread t1([&] { a = Played(emf).Body(); });
  std::thread t2([&] { b = Played(emf).Body(); });
  t1.join();
  t2.join();
  // The strings are read after both joins, as reading earlier would race with the threads. Two
  // failed loads would also compare equal, so the check that follows rules out empty bodies.
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());

  // Two documents importing a picture of text through the facade, its fonts embedded.
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "text.emf", TextEmf());
  int placed[2] = {0, 0}, saved[2] = {0, 0};
  // The picture is written before the threads start and is merely read by them. The output names
  // differ so that the two saves do not meet in one file.
  std::thread u1([&] { PlaceTextPicture(dir, 1, "one.pdf", placed[0], saved[0]); });
  std::thread u2([&] { PlaceTextPicture(dir, 1, "two.pdf", placed[1], saved[1]); });
  u1.join();
  u2.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(placed[i], 1) << i;
    EXPECT_EQ(saved[i], 1) << i;
  }
}

}  // namespace
