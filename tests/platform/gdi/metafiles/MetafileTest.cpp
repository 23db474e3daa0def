/*
 * Checks reading, writing and converting metafiles. Records built by the EMF and WMF fixtures or
 * by TEmfBuilder go through the reader, and Types boils each stream down to its list of record
 * types, which is what most tests compare. Older placeable files are loaded through TMetafile,
 * whose handle then holds EMF records that can be walked the same way. Records that cannot be used
 * are gathered in a list of skips with a reason, so a damaged file can still load in part.
 */
#include <gtest/gtest.h>

#include "platform/gdi/metafiles/Metafile.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "tests/support/EmfFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace gdi = platform::gdi;

// Returning true from the callback keeps the walk going. Skipped may stay null when a test does
// not care about bad records.
std::vector<uint32_t> Types(const std::string& Emf, std::vector<gdi::TMetafileSkip>* Skipped = nullptr) {
  std::vector<uint32_t> t;
  gdi::EnumEnhMetaFile(
      Emf,
      [&](const gdi::TEmfRecord& R) {
        t.push_back(R.Type);
        return true;
      },
      Skipped);
  return t;
}

TEST(Metafile, RecordsAreWalkedInOrderWithNames) {
  const std::string emf = qmtest::EmfFixture(2000, 1000).Rec(33).Rec(14, {0, 16, 20}).Rec(34, {-1}).Done();
  // The fixture adds the header (1) and the closing end record (14). The 14 placed in the middle
  // does not stop the walk, as the 34 after it shows.
  EXPECT_EQ(Types(emf), (std::vector<uint32_t>{1, 33, 14, 34, 14}));
  EXPECT_STREQ(gdi::EmfRecordName(86), "EMR_POLYGON16");
  // Unknown numbers, inside the range of types or far outside it, give an empty string and not
  // null.
  EXPECT_STREQ(gdi::EmfRecordName(69), "");
  EXPECT_STREQ(gdi::EmfRecordName(5000), "");
  gdi::TEmfHeaderInfo info;
  ASSERT_TRUE(gdi::ReadEmfHeader(emf, info));
  EXPECT_EQ(info.Frame[2], 2000);
  EXPECT_EQ(info.DevicePixels[0], 1024);
  EXPECT_EQ(info.DeviceMillimetres[1], 240);
  EXPECT_FALSE(gdi::ReadEmfHeader("not a metafile at all, but long enough to hold a header of 108 bytes.....", info));
}

TEST(Metafile, BadRecordSizesEndTheWalkWithAReason) {
  struct Case {
    // The size written into the record itself. It counts the 8 bytes of type and size, so anything
    // lower cannot move the walk past the record.
    uint32_t Size;
    const char* Reason;
  } cases[] = {{0, "below 8"}, {7, "below 8"}, {10, "multiple of 4"}, {1u << 30, "past the end"}};
  for (const Case& c : cases) {
    const std::string emf = qmtest::EmfFixture(100, 100).Rec(33).Rec(34, {-1}, c.Size).Done();
    std::vector<gdi::TMetafileSkip> skipped;
    EXPECT_EQ(Types(emf, &skipped), (std::vector<uint32_t>{1, 33})) << c.Size;
    ASSERT_EQ(skipped.size(), 1u) << c.Size;
    EXPECT_NE(skipped[0].Reason.find(c.Reason), std::string::npos) << skipped[0].Reason;
    // The header record takes 116 bytes and the save record 8, so the bad one starts at 124; its
    // index is 2 because the header counts as 0.
    EXPECT_EQ(skipped[0].Offset, 116 + 8);
    EXPECT_EQ(skipped[0].Index, 2u);
  }
}

TEST(Metafile, BuilderWritesWhatTheReaderReads) {
  // Bounds are inclusive pixels, so 0 to 99 is 100 wide. The frame is in hundredths of a
  // millimetre: 100 * 27100 / 1024 is about 2646.
  const int32_t bounds[4] = {0, 0, 99, 49}, frame[4] = {0, 0, 2646, 1323};
  gdi::TEmfBuilder b(bounds, frame, 1024, 768, 271, 203);
  std::string p;
  gdi::PutU32(p, 3);
  // The highest object index used. The header counts slot 0 as well, hence 4 handles below.
  b.NoteHandle(3);
  b.Add(gdi::EMR_SELECTOBJECT, p);
  const std::string emf = b.Finish();
  gdi::TEmfHeaderInfo info;
  ASSERT_TRUE(gdi::ReadEmfHeader(emf, info));
  // One record was added; the header and the end record come from the builder.
  EXPECT_EQ(info.Records, 3u);
  EXPECT_EQ(info.Handles, 4u);
  EXPECT_EQ(Types(emf), (std::vector<uint32_t>{1, 37, 14}));
  if (qmtest::HaveTool("printemf")) {
    qmtest::TempDir dir;
    qmtest::WriteFile(dir / "b.emf", emf);
    const auto r = qmtest::Run({"printemf", (dir / "b.emf").string()}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("SELECTOBJECT"), std::string::npos) << r.out;
  }
}

TEST(Metafile, CombineTransformAppliesTheFirstFirst) {
  const gdi::XFORM scale{2, 0, 0, 3, 0, 0}, move{1, 0, 0, 1, 10, 20};
  gdi::XFORM r;
  ASSERT_TRUE(gdi::CombineTransform(&r, &scale, &move));
  EXPECT_FLOAT_EQ(r.eM11, 2);
  // Scaling first gives 2x + 10, so the move stays 10. In the other order it is 2(x + 10), which
  // makes the offsets 20 and 3 * 20 = 60.
  EXPECT_FLOAT_EQ(r.eDx, 10);
  ASSERT_TRUE(gdi::CombineTransform(&r, &move, &scale));
  EXPECT_FLOAT_EQ(r.eDx, 20);
  EXPECT_FLOAT_EQ(r.eDy, 60);
  // 3e38 squared exceeds the largest float, about 3.4e38, and a result that does not fit is
  // reported as failure.
  const gdi::XFORM huge{3e38f, 0, 0, 3e38f, 0, 0};
  EXPECT_FALSE(gdi::CombineTransform(&r, &huge, &huge));
}

TEST(Metafile, PlaceableWmfTranslatesIntoEmfRecords) {
  using namespace qmtest;
  // Style, width as an x and y pair, then a colour with red in the lowest byte: a solid red pen 20
  // units wide.
  std::string pen = Shorts({0, 20, 0});
  Le32(pen, 0x0000FF);
  std::string brush = Shorts({0});
  Le32(brush, 0x00FF00);
  brush += Shorts({0});
  const std::string wmf = WmfFixture(1440, 720)
                              .Rec(0x020B, Shorts({0, 0}))                 // window origin
                              .Rec(0x020C, Shorts({720, 1440}))            // window extent
                              .Rec(0x02FA, pen)                            // pen: slot 0
                              .Rec(0x02FC, brush)                          // brush: slot 1
                              .Rec(0x012D, Shorts({0}))                    // select the pen
                              .Rec(0x012D, Shorts({1}))                    // select the brush
                              .Rec(0x041B, Shorts({600, 1300, 100, 100}))  // rectangle
                              .Rec(0x0324, Shorts({3, 0, 0, 100, 0, 100, 100}))
                              .Rec(0x01F0, Shorts({0}))
                              .Done();
  platform::TMetafile mf;
  ASSERT_TRUE(mf.LoadFromBytes(wmf));
  EXPECT_FALSE(mf.Enhanced);
  // 1440 units at 1440 to the inch make one inch: 2540 hundredths of a millimetre, or 96 pixels.
  // The height is half of that.
  EXPECT_EQ(mf.MMWidth(), 2540);
  EXPECT_EQ(mf.MMHeight(), 1270);
  EXPECT_EQ(mf.Width(), 96);
  EXPECT_EQ(mf.Height(), 48);
  // The 17, 10, 9, 12 and 11 after the header set up the mapping and match no record above. The
  // nine from the second 10 up to 40 then follow the source records one for one, in order.
  EXPECT_EQ(Types(mf.Handle()), (std::vector<uint32_t>{1, 17, 10, 9, 12, 11, 10, 9, 38, 39, 37, 37, 43, 86, 40, 14}));
  EXPECT_TRUE(mf.Skipped.empty());
}

TEST(Metafile, WmfSlotsAndSizesAreBounded) {
  using namespace qmtest;
  std::string pen = Shorts({0, 1, 0});
  Le32(pen, 0);
  WmfFixture many(100, 100, 1440, 65535);
  for (int i = 0; i < 70000; ++i) many.Rec(0x02FA, pen);
  platform::TMetafile mf;
  ASSERT_TRUE(mf.LoadFromBytes(many.Done()));
  // The file declares 65535 object slots, so the last 4465 pens find none. They are skipped one by
  // one and the load still succeeds.
  ASSERT_EQ(mf.Skipped.size(), 70000u - 65535u);
  EXPECT_EQ(mf.Skipped[0].Reason, "no free object slot");

  // A record size past the data, a point count past the record.
  std::string bad = WmfFixture(100, 100).Rec(0x0324, Shorts({30000, 1, 2})).Done();
  ASSERT_TRUE(mf.LoadFromBytes(bad));
  // The 4465 skips of the load before are gone: each load starts a fresh list.
  ASSERT_EQ(mf.Skipped.size(), 1u);
  EXPECT_NE(mf.Skipped[0].Reason.find("point count"), std::string::npos);
  bad = WmfFixture(100, 100).Done();
  // The end record is 6 bytes, a 32-bit size in words and a 16-bit function. Setting its two
  // lowest bytes claims 65535 words, far beyond the data.
  bad[bad.size() - 6] = char(0xFF);  // the end record's size
  bad[bad.size() - 5] = char(0xFF);
  ASSERT_TRUE(mf.LoadFromBytes(bad));
  ASSERT_EQ(mf.Skipped.size(), 1u);
  // No size, no picture.
  EXPECT_FALSE(mf.LoadFromBytes(WmfFixture(0, 100).Done()));
  EXPECT_FALSE(mf.LoadFromBytes(EmfFixture(0, 100).Done()));
  EXPECT_FALSE(mf.LoadFromBytes(std::string(40, 'x')));
}

}  // namespace
