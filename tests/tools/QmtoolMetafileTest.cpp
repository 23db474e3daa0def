// qmtool emfrecords, emfplay and render OUT.emf / OUT.wmf: the JSON scripts read, the exit codes,
// and the files written as the oracles read them.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/EmfFixture.h"
#include "tests/support/JsonReader.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(QmtoolMetafileTest, RecordsPlayAndPagesAsMetafiles) {
  qmtest::TempDir dir;
  const std::string emf = qmtest::EmfFixture(20000, 10000)
                              .Rec(39, {2, 0, 0x00FF00, 0})
                              .Rec(37, {2})
                              .Rec(43, {10, 10, 300, 200})
                              .Rec(86, qmtest::Ints({0, 0, 0, 0, 0x7FFFFFFF}))  // a count past the record
                              .Done();
  qmtest::WriteFile(dir / "a.emf", emf);
  auto r = qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / "a.emf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  qmtest::JsonValue v;
  ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  EXPECT_TRUE(v["enhanced"].boolean);
  EXPECT_FALSE(v["converted"].boolean);
  EXPECT_EQ(v["mm"][0].number, 20000);
  ASSERT_EQ(v["records"].items.size(), 6u);
  EXPECT_EQ(v["records"][4]["name"].text, "EMR_POLYGON16");
  EXPECT_EQ(v["records"][4]["type"].number, 86);

  r = qmtest::Run({qmtest::QmTool(), "emfplay", "--content", (dir / "a.emf").string(), (dir / "a.pdf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(qmtest::ParseJson(r.out, v)) << r.out;
  EXPECT_EQ(v["records"].number, 6);
  EXPECT_EQ(v["skipped"].number, 1);
  EXPECT_EQ(v["bbox"][2].number, 2);
  EXPECT_NE(v["content"].text.find(" re"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfFileComplaint(dir / "a.pdf"), "");

  qmtest::WriteFile(dir / "no.emf", "not a metafile");
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / "no.emf").string()}).exitCode, 1);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / "missing.emf").string()}).exitCode, 2);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "emfplay", (dir / "a.emf").string()}).exitCode, 2);

  qmtest::WriteFile(dir / "page.pdf", rendertest::PageFile("1 0 0 rg 10 10 100 100 re f"));
  for (const char* out : {"p.emf", "p.wmf"}) {
    r = qmtest::Run({qmtest::QmTool(), "render", (dir / "page.pdf").string(), "1", "72", (dir / out).string()});
    ASSERT_EQ(r.exitCode, 0) << out << r.err;
    const auto records = qmtest::Run({qmtest::QmTool(), "emfrecords", (dir / out).string()});
    ASSERT_EQ(records.exitCode, 0) << out;
    ASSERT_TRUE(qmtest::ParseJson(records.out, v));
    EXPECT_EQ(v["converted"].boolean, std::string(out) == "p.wmf");
    EXPECT_TRUE(v["skipped"].items.empty()) << records.out;
  }
}

// Bitmap records whose DIB claims the pixel limit (16384 x 16384) with a run-length or a
// four-byte payload: each blit, the pattern brush and the pattern pen are skipped with the image budget's message
// before anything is decoded, the rest of the picture plays, and the page is written.
TEST(QmtoolMetafileTest, BitmapRecordsPastTheImageBudgetAreSkippedWithItsMessage) {
  qmtest::TempDir dir;
  const uint32_t Side = 16384;
  std::string rgb;  // 24 bits a pixel, uncompressed, four bytes of them
  for (uint32_t V : {40u, Side, Side, 0x00180001u, 0u, 4u, 2835u, 2835u, 0u, 0u}) qmtest::PutLe32(rgb, V);
  rgb += std::string(4, '\x7F');
  const struct {
    const char* name;
    std::string dib;  // header, palette and bits
    size_t bits;      // of which the bits
  } dibs[] = {
      {"RLE8", qmtest::RunLengthDib(Side, false), 2}, {"RLE4", qmtest::RunLengthDib(Side, true), 2}, {"RGB", rgb, 4}};
  const int32_t S = int32_t(Side);
  for (const auto& d : dibs) {
    const int32_t info = int32_t(d.dib.size() - d.bits), bits = int32_t(d.bits);
    // Each record: its fixed fields, the DIB after them (offsets count from the record's start).
    const struct {
      const char* name;
      uint32_t type;
      std::string fields;
      bool played;
    } records[] = {
        {"EMR_STRETCHDIBITS", 81,
         qmtest::Ints({0, 0, 100, 100, 0, 0, 0, 0, S, S, 80, info, 80 + info, bits, 0, 0x00CC0020, 100, 100}), true},
        {"EMR_BITBLT", 76, qmtest::Ints({0, 0, 100,        100, 0, 0, 100, 100, 0x00CC0020, 0,          0,   0x3F800000,
                                         0, 0, 0x3F800000, 0,   0, 0, 0,   100, info,       100 + info, bits}),
         true},
        {"EMR_STRETCHBLT", 77,
         qmtest::Ints({0, 0,          100, 100, 0, 0, 100, 100,  0x00CC0020, 0,    0, 0x3F800000, 0,
                       0, 0x3F800000, 0,   0,   0, 0, 108, info, 108 + info, bits, S, S}),
         true},
        {"EMR_CREATEDIBPATTERNBRUSHPT", 94, qmtest::Ints({1, 0, 32, info, 32 + info, bits}), true},
        {"EMR_EXTCREATEPEN", 95, qmtest::Ints({1, 52, info, 52 + info, bits, 0x10000, 1, 6, 0, 0, 0}), true},
        // Not a record the player draws: it stays as cheap as any other it passes over.
        {"EMR_SETDIBITSTODEVICE", 80,
         qmtest::Ints({0, 0, 100, 100, 0, 0, 0, 0, S, S, 76, info, 76 + info, bits, 0, 0, S}), false},
    };
    for (const auto& r : records) {
      SCOPED_TRACE(std::string(d.name) + " in " + r.name);
      const std::string emf = qmtest::EmfFixture(2000, 2000)
                                  .Rec(r.type, r.fields + d.dib)
                                  .Rec(39, {2, 0, 0x0000FF, 0})
                                  .Rec(37, {2})
                                  .Rec(43, {0, 0, 50, 50})
                                  .Done();
      qmtest::WriteFile(dir / "big.emf", emf);
      const auto out = qmtest::Run(
          {qmtest::QmTool(), "emfplay", "--content", (dir / "big.emf").string(), (dir / "big.pdf").string()});
      ASSERT_EQ(out.exitCode, 0) << out.err;
      qmtest::JsonValue v;
      ASSERT_TRUE(qmtest::ParseJson(out.out, v)) << out.out;
      EXPECT_EQ(v["images"].number, 0);
      EXPECT_NE(v["content"].text.find(" re"), std::string::npos) << out.out;
      EXPECT_EQ(v["skipped"].number, r.played ? 1 : 0) << out.out;
      ASSERT_EQ(v["warnings"].items.size(), r.played ? 1u : 0u) << out.out;
      if (r.played) {
        const std::string& said = v["warnings"][0]["message"].text;
        EXPECT_NE(said.find(std::string("(") + r.name + ") skipped: 16384 x 16384 pixels need "), std::string::npos)
            << said;
        EXPECT_NE(said.find(" MB, above the image budget of 512 MB"), std::string::npos) << said;
      }
      EXPECT_EQ(qmtest::QpdfFileComplaint(dir / "big.pdf"), "");
    }
  }
}

}  // namespace
