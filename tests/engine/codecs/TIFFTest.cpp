/*
 * Tests the TIFF reader and writer against files built in memory and against a corpus of real
 * ones. TFixture turns lists of tags into file bytes, Parse loads them, and the tests check the
 * records, strips and bitmaps that come out. Fixtures give exact expected values, while corpus
 * tests compare with ImageMagick or compare two ways of loading or drawing the same bytes. Tests
 * that need a corpus or an outside tool skip that work when it is missing. Several expected
 * numbers depend on the exact layout Build writes, such as the first strip lying at offset 8, so a
 * change there reaches into many tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"
#include "platform/gdiplus/GdiPlus.h"
#include "tests/engine/render/images/ImageOracle.h"
#include "tests/support/TestSupport.h"

using engine::TPDFTIFF;
using engine::TPDFTIFFMaker;
using engine::TTIFFPage;
using platform::TMemoryStream;
namespace fs = std::filesystem;

namespace {

// A small TIFF writer for fixtures: pages of (tag, type, values) entries; values that do not fit
// the entry go to the end of the file. Offsets named "@strip" are resolved to the page's data.
struct TFixtureEntry {
  // Type is the TIFF field type: 3 is a 16-bit value, 4 a 32-bit one, 5 a rational of two 32-bit
  // numbers. Other types are written a byte per value.
  uint16_t Tag, Type;
  // A rational takes two consecutive values, numerator then denominator, so {300, 1} is one
  // rational with a count of 1.
  std::vector<uint32_t> Values;
};
struct TFixturePage {
  // Written in the order given. TIFF wants ascending tags, so whoever fills this has to sort it or
  // append only higher tags.
  std::vector<TFixtureEntry> Entries;
  std::string Data;  // one strip, at the offset written for tag 273
};

// Each page is laid out as strip data, out-of-line values, then the directory that points back at
// both. Everything a directory refers to therefore has a known offset by the time its entries are
// written, and only the link to the next directory needs patching.
class TFixture {
 public:
  // Big selects big-endian byte order, not BigTIFF: offsets stay 32 bits wide and the number after
  // the mark is 42 either way.
  explicit TFixture(bool Big) : big_(Big) {}
  std::string Build(const std::vector<TFixturePage>& Pages) {
    out_ = big_ ? "MM" : "II";
    Put16(42);
    // The header's pointer to the first directory, at offset 4. It stays zero if Pages is empty;
    // otherwise the first page patches it, just as later pages patch the next pointer of the
    // directory before them.
    size_t firstPtr = out_.size();
    Put32(0);
    size_t prevNext = firstPtr;
    for (const TFixturePage& p : Pages) {
      uint32_t dataAt = static_cast<uint32_t>(out_.size());
      out_ += p.Data;
      // Keeps what follows on an even offset, as TIFF asks of directories. A one-byte strip at 8
      // is padded to 10.
      if (out_.size() % 2) out_.push_back('\0');
      // Out-of-line values first.
      std::vector<uint32_t> valueAt(p.Entries.size(), 0);
      for (size_t i = 0; i < p.Entries.size(); ++i) {
        const auto& e = p.Entries[i];
        size_t size = TypeSize(e.Type) * (e.Type == 5 ? e.Values.size() / 2 : e.Values.size());
        // An entry has four bytes of room for its values. Two 16-bit values fit; a single
        // rational, at eight bytes, does not.
        if (size > 4) {
          valueAt[i] = static_cast<uint32_t>(out_.size());
          PutValues(e);
        }
      }
      uint32_t ifd = static_cast<uint32_t>(out_.size());
      Set32(prevNext, ifd);
      Put16(static_cast<uint16_t>(p.Entries.size()));
      for (size_t i = 0; i < p.Entries.size(); ++i) {
        const auto& e = p.Entries[i];
        Put16(e.Tag);
        Put16(e.Type);
        uint32_t count = static_cast<uint32_t>(e.Type == 5 ? e.Values.size() / 2 : e.Values.size());
        Put32(count);
        // Zero can mean "stored in the entry" because the header fills the first eight bytes, so
        // no out-of-line value ever has offset 0.
        if (valueAt[i]) {
          Put32(valueAt[i]);
        } else {
          size_t at = out_.size();
          TFixtureEntry v = e;
          // Only an entry with a single value is resolved. A test that lists several strip offsets
          // has to give real ones.
          if (e.Tag == 273 && v.Values.size() == 1 && v.Values[0] == 0xFFFFFFFF) v.Values[0] = dataAt;
          // Values go first and padding after, in both byte orders. In a big-endian file a lone
          // 16-bit value thus sits in the first two bytes of the field, where TIFF expects it, and
          // not in the last two.
          PutValues(v);
          while (out_.size() < at + 4) out_.push_back('\0');
        }
      }
      // Remembers this directory's next pointer. It remains zero, which ends the chain, unless
      // another page follows. For the last page it is also the last four bytes of the file, which
      // the loop test below relies on.
      prevNext = out_.size();
      Put32(0);
    }
    return out_;
  }

 private:
  static size_t TypeSize(uint16_t T) { return T == 3 ? 2 : T == 4 ? 4 : T == 5 ? 8 : 1; }
  void PutValues(const TFixtureEntry& e) {
    for (uint32_t v : e.Values) {
      if (e.Type == 3)
        Put16(static_cast<uint16_t>(v));
      else if (e.Type == 4 || e.Type == 5)
        Put32(v);
      else
        out_.push_back(static_cast<char>(v));
    }
  }
  void Put16(uint16_t v) {
    if (big_) {
      out_.push_back(static_cast<char>(v >> 8));
      out_.push_back(static_cast<char>(v));
    } else {
      out_.push_back(static_cast<char>(v));
      out_.push_back(static_cast<char>(v >> 8));
    }
  }
  void Put32(uint32_t v) {
    if (big_) {
      Put16(static_cast<uint16_t>(v >> 16));
      Put16(static_cast<uint16_t>(v));
    } else {
      Put16(static_cast<uint16_t>(v));
      Put16(static_cast<uint16_t>(v >> 16));
    }
  }
  // Overwrites four bytes in place. Put32 can only append, so the output is set aside, the value
  // is encoded into an empty buffer in the file's byte order, and those bytes are spliced back
  // into the saved output.
  void Set32(size_t at, uint32_t v) {
    std::string keep = out_;
    out_.clear();
    Put32(v);
    std::string bytes = out_;
    out_ = keep;
    out_.replace(at, 4, bytes);
  }
  bool big_;
  std::string out_;
};

// Marks a strip offset still to be filled in. Build replaces it with the place where the page's
// data landed.
constexpr uint32_t kStrip = 0xFFFFFFFF;

// An 8-bit grey W x H uncompressed page whose strip holds Data.
TFixturePage GreyPage(uint32_t W, uint32_t H, const std::string& Data, std::vector<TFixtureEntry> More = {}) {
  TFixturePage p;
  p.Data = Data;
  p.Entries = {{256, 4, {W}}, {257, 4, {H}},      {258, 3, {8}}, {259, 3, {1}},
               {262, 3, {1}}, {273, 4, {kStrip}}, {277, 3, {1}}, {279, 4, {uint32_t(Data.size())}}};
  for (auto& e : More) p.Entries.push_back(e);
  // Added tags may belong between the standard ones, as 278 does between 277 and 279, so the whole
  // list is sorted again.
  std::sort(p.Entries.begin(), p.Entries.end(), [](auto& a, auto& b) { return a.Tag < b.Tag; });
  return p;
}

TPDFTIFF Parse(const std::string& Data, int PageIndex = -1) {
  TPDFTIFF t;
  t.LoadFromString(Data, PageIndex);
  return t;
}

}  // namespace

TEST(TIFFReader, BothByteOrdersGiveTheSameRecords) {
  // The resolutions differ on purpose, so that swapping the two axes would show. Being rationals,
  // they also exercise out-of-line values in both byte orders.
  std::vector<TFixturePage> pages = {GreyPage(3, 2, "abcdef", {{282, 5, {300, 1}}, {283, 5, {150, 1}}})};
  TPDFTIFF ii = Parse(TFixture(false).Build(pages)), mm = Parse(TFixture(true).Build(pages));
  ASSERT_TRUE(ii.Valid);
  ASSERT_TRUE(mm.Valid);
  ASSERT_EQ(ii.PageCount, 1);
  for (const TPDFTIFF* t : {&ii, &mm}) {
    const TTIFFPage& p = t->Pages[0];
    EXPECT_EQ(p.Width, 3u);
    EXPECT_EQ(p.Height, 2u);
    EXPECT_EQ(p.Kind, 2);
    EXPECT_TRUE(p.BlackIsZero);
    EXPECT_EQ(p.DPIX, 300);
    EXPECT_EQ(p.DPIY, 150);
    EXPECT_EQ(p.RowsPerStrip, 2);  // a single strip without RowsPerStrip
    ASSERT_EQ(p.Strips.size(), 1u);
    EXPECT_EQ(p.Strips[0], "abcdef");
  }
  ASSERT_TRUE(ii.ReadUncompressedPage(1));
  // Row 1, column 2 is the last of the six bytes, so this also checks that rows of three pixels
  // are read at the right stride.
  EXPECT_EQ(ii.Bitmap->ScanLine(1)[2], 'f');
}

TEST(TIFFReader, PageIndexChoosesPages) {
  std::vector<TFixturePage> pages = {GreyPage(1, 1, "a"), GreyPage(2, 1, "bb"), GreyPage(3, 1, "ccc")};
  std::string tif = TFixture(false).Build(pages);
  struct Case {
    int Index;
    uint16_t Count;
    uint32_t FirstWidth;
  } cases[] = {{2, 1, 3}, {5, 1, 1}, {-1, 3, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    TPDFTIFF t = Parse(tif, c.Index);
    EXPECT_EQ(t.PageCount, c.Count) << c.Index;
    EXPECT_EQ(t.Pages[0].Width, c.FirstWidth) << c.Index;
  }
  TPDFTIFF all = Parse(tif);
  EXPECT_EQ(all.Pages[2].Strips[0], "ccc");
  // One pointer more than there are pages.
  EXPECT_EQ(all.IFDPointers.size(), 4u);
  TTIFFPage keep;
  keep.Width = 77;
  // Asking for a page that does not exist leaves the caller's record untouched, hence the odd
  // width set beforehand.
  all.GetPage(4, keep);
  EXPECT_EQ(keep.Width, 77u);
  all.GetPage(2, keep);
  EXPECT_EQ(keep.Width, 2u);
}

// Each row adds its tags to a minimal page with no bits, samples or photometric tag, so the
// expected values show what the reader assumes when a tag is absent or does not apply.
TEST(TIFFReader, TagRules) {
  struct Case {
    std::string Name;
    std::vector<TFixtureEntry> Entries;
    uint8_t Kind;
    bool ByteAlign;
    int32_t Bits;
    int32_t DpiX;
  } cases[] = {
      {"G3 2D aligned", {{259, 3, {3}}, {292, 4, {5}}}, 5, true, 1, 0},
      {"G4 with T4Options", {{259, 3, {4}}, {292, 4, {5}}}, 1, false, 1, 0},
      {"LZW without bits", {{259, 3, {5}}}, 3, false, 8, 0},
      {"PackBits 64 bits", {{258, 3, {64}}, {259, 3, {32773}}}, 6, false, 1, 0},
      {"centimetres", {{259, 3, {1}}, {282, 5, {11811, 100}}, {296, 3, {3}}}, 2, false, 8, 300},
      {"no compression tag", {}, 0, false, 8, 0},
      {"CCITT RLE", {{259, 3, {2}}}, 0, false, 8, 0},
  };
  for (const Case& c : cases) {
    TFixturePage p;
    p.Data = "xy";
    p.Entries = {{256, 4, {8}}, {257, 4, {2}}, {273, 4, {kStrip}}, {279, 4, {2}}};
    for (auto& e : c.Entries) p.Entries.push_back(e);
    std::sort(p.Entries.begin(), p.Entries.end(), [](auto& a, auto& b) { return a.Tag < b.Tag; });
    TPDFTIFF t = Parse(TFixture(false).Build({p}));
    ASSERT_EQ(t.PageCount, 1) << c.Name;
    EXPECT_EQ(t.Pages[0].Kind, c.Kind) << c.Name;
    EXPECT_EQ(t.Pages[0].EncodedByteAlign, c.ByteAlign) << c.Name;
    EXPECT_EQ(t.Pages[0].BitsPerSample, c.Bits) << c.Name;
    EXPECT_EQ(t.Pages[0].DPIX, c.DpiX) << c.Name;
  }
}

TEST(TIFFReader, TileSizesMakeAPageTiledUnderStripTagsToo) {
  for (bool Tiles : {false, true}) {
    TFixturePage p;
    p.Data = "xy";
    p.Entries = {{256, 4, {8}}, {257, 4, {2}}, {273, 4, {kStrip}}, {279, 4, {2}}};
    // Both tile tags are higher than 279, so appending them keeps the entries in order without a
    // sort.
    if (Tiles) p.Entries.insert(p.Entries.end(), {{322, 3, {16}}, {323, 3, {16}}});
    TPDFTIFF t = Parse(TFixture(false).Build({p}));
    ASSERT_EQ(t.PageCount, 1);
    EXPECT_EQ(t.Pages[0].Tiled, Tiles);
    if (Tiles) {
      EXPECT_EQ(t.Pages[0].TileWidth, 16);
    }
  }
}

TEST(TIFFReader, StripCountsAndJPEGTables) {
  // Two offsets, one count: every strip empty.
  TFixturePage p = GreyPage(2, 2, "abcd");
  for (auto& e : p.Entries)
    if (e.Tag == 273) e.Values = {8, 10};
  TPDFTIFF t = Parse(TFixture(false).Build({p}));
  ASSERT_EQ(t.Pages[0].Strips.size(), 2u);
  EXPECT_TRUE(t.Pages[0].Strips[0].empty());
  EXPECT_TRUE(t.Pages[0].Strips[1].empty());
  // JPEG with tables on an RGB page: SOI, tables, Adobe segment, strip without its SOI.
  TFixturePage j;
  // The literal is split because a hex escape takes in every hex digit after it: the D and A of
  // DATA would otherwise join \xD8.
  j.Data = std::string(
      "\xFF\xD8"
      "DATA",
      6);
  j.Entries = {{256, 4, {1}},
               {257, 4, {1}},
               {259, 3, {7}},
               {262, 3, {2}},
               {273, 4, {kStrip}},
               {279, 4, {6}},
               {347, 7, {0xFF, 0xD8, 'T', 'A', 'B', 0xFF, 0xD9}}};
  TPDFTIFF tj = Parse(TFixture(true).Build({j}));
  ASSERT_EQ(tj.Pages[0].Strips.size(), 1u);
  // The tables lose their end marker (FF D9) and the strip its start marker (FF D8), so the joined
  // stream has one start. That makes 5 bytes of tables, 16 of Adobe segment and 4 of strip, 25 in
  // all. The segment's final zero says that no colour transform was applied, as suits RGB. The
  // explicit length is needed because of the zero bytes inside.
  EXPECT_EQ(tj.Pages[0].Strips[0], std::string("\xFF\xD8TAB\xFF\xEE\x00\x0E"
                                               "Adobe\x00\x64\x80\x00\x00\x00\x00"
                                               "DATA",
                                               25));
}

TEST(TIFFReader, HostileStructuresEndCleanly) {
  // An IFD whose next pointer is itself.
  std::string tif = TFixture(false).Build({GreyPage(1, 1, "a")});
  std::string loop = tif;
  size_t nextAt = loop.size() - 4;
  // Two bytes are enough for the offset in a file this small: the strip byte at 8 and its padding
  // put the directory at 10.
  uint32_t ifd = uint32_t(uint8_t(loop[4])) | uint32_t(uint8_t(loop[5])) << 8;
  loop.replace(nextAt, 4, std::string{char(ifd), char(ifd >> 8), 0, 0});
  TPDFTIFF l = Parse(loop);
  EXPECT_EQ(l.PageCount, 1);
  // The index asks for far more pages than the chain has, so the search must stop at the repeated
  // directory, and the result is the first page again.
  EXPECT_EQ(Parse(loop, 1000).Pages[0].Width, 1u);
  // Strip offsets and counts past the end.
  TFixturePage p = GreyPage(4, 4, "abcd");
  for (auto& e : p.Entries) {
    // Offset and count add up to more than 32 bits can hold, so a range check done in 32-bit
    // arithmetic would wrap around.
    if (e.Tag == 273) e.Values = {0x7FFFFFF0};
    if (e.Tag == 279) e.Values = {0xFFFFFFF0};
  }
  TPDFTIFF s = Parse(TFixture(false).Build({p}));
  ASSERT_EQ(s.Pages[0].Strips.size(), 1u);
  EXPECT_TRUE(s.Pages[0].Strips[0].empty());
  EXPECT_TRUE(s.ReadUncompressedPage(1));  // white
  EXPECT_EQ(s.Bitmap->ScanLine(3)[3], 0xFF);
  // An LZW strip that decodes short (clear code, "A", end code) reads white for its missing rows.
  TFixturePage z = GreyPage(4, 4, std::string("\x80\x10\x60\x20", 4));
  for (auto& e : z.Entries)
    if (e.Tag == 259) e.Values = {5};
  TPDFTIFF zs = Parse(TFixture(false).Build({z}));
  ASSERT_TRUE(zs.ReadLZWPage(1));
  EXPECT_EQ(zs.Bitmap->ScanLine(0)[0], 'A');
  EXPECT_EQ(zs.Bitmap->ScanLine(0)[1], 0xFF);
  EXPECT_EQ(zs.Bitmap->ScanLine(3)[3], 0xFF);
  // A count that promises more values than the file holds.
  TFixturePage c = GreyPage(1, 1, "a");
  std::string raw = TFixture(false).Build({c});
  for (size_t i = 0; i + 12 < raw.size(); ++i)
    if (raw[i] == '\x11' && raw[i + 1] == '\x01') raw.replace(i + 4, 4, std::string("\xFF\xFF\xFF\x0F", 4));
  Parse(raw);
  // Many strips over the same bytes may not copy the file without bound.
  {
    engine::TScopedEngineLimits keep;
    engine::EngineLimits().MaxDecodedStreamSize = 64;
    TFixturePage m = GreyPage(1, 100, std::string(10, 'z'));
    for (auto& e : m.Entries) {
      // Offset 8 is where the first page's strip lies, so all hundred strips name the same ten
      // bytes. Copied out they would make 1000 bytes against a limit of 64, and the load is
      // refused.
      if (e.Tag == 273) e.Values = std::vector<uint32_t>(100, 8);
      if (e.Tag == 279) e.Values = std::vector<uint32_t>(100, 10);
    }
    TPDFTIFF big = Parse(TFixture(false).Build({m}));
    EXPECT_FALSE(big.Valid);
  }
  // Many samples per pixel: a row far longer than the pixel count suggests is not allocated.
  {
    engine::TScopedEngineLimits keep;
    engine::EngineLimits().MaxDecodedStreamSize = 1 << 20;
    TFixturePage m = GreyPage(64, 64, "zz");
    for (auto& e : m.Entries) {
      if (e.Tag == 259) e.Values = {5};
      if (e.Tag == 262) e.Values = {2};
      // A row is 64 pixels of 60000 one-byte samples, 3,840,000 bytes, so one row alone exceeds
      // the 1 MiB limit although the page has just 4096 pixels.
      if (e.Tag == 277) e.Values = {60000};
    }
    TPDFTIFF wide = Parse(TFixture(false).Build({m}));
    EXPECT_FALSE(wide.ReadLZWPage(1));
    EXPECT_FALSE(wide.ReadUncompressedPage(1));
  }
  // Sizes over the image limit draw nothing.
  TPDFTIFF h = Parse(TFixture(false).Build({GreyPage(0x7FFFFFFF, 0x7FFFFFFF, "a")}));
  EXPECT_FALSE(h.ReadUncompressedPage(1));
  EXPECT_FALSE(h.ReadLZWPage(1));
  // Every prefix of a valid file.
  for (size_t n = 0; n < tif.size(); ++n) Parse(tif.substr(0, n));
}

TEST(TIFFMaker, EntriesAndLayout) {
  struct Case {
    uint8_t Kind;
    int Dpi;
    std::vector<uint16_t> Tags;
  } cases[] = {
      {1, 300, {256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 282, 283, 293, 296}},
      {1, 0, {256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 293}},
      {5, 96, {256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 282, 283, 292, 296}},
  };
  qmtest::TempDir tmp;
  for (const Case& c : cases) {
    TPDFTIFFMaker m;
    m.Kind = c.Kind;
    m.Width = 10;
    m.Height = 10;
    m.DPIX = m.DPIY = c.Dpi;
    m.Data = engine::BlankG4Data(10);
    TMemoryStream s;
    m.SaveToStream(s);
    std::vector<uint16_t> tags;
    // Read after SaveToStream, so these are the entries as saved, and the comparison checks their
    // ascending order as well.
    for (auto& e : m.Entries) tags.push_back(e.Tag);
    EXPECT_EQ(tags, c.Tags);
    std::string out = s.AsString();
    // Places the strip data at offset 128, ahead of the directory.
    EXPECT_EQ(out.substr(128, 2), "\xFF\xFF");
    // The low two bytes are enough for the test below, since 65536 is a multiple of 32.
    uint32_t ifd = uint32_t(uint8_t(out[4])) | uint32_t(uint8_t(out[5])) << 8;
    EXPECT_EQ(ifd % 32, 0u);
    TPDFTIFF back = Parse(out);
    ASSERT_TRUE(back.Valid);
    EXPECT_EQ(back.Pages[0].DPIX, c.Dpi);
    EXPECT_EQ(back.Pages[0].Strips[0], "\xFF\xFF");
    if (qmtest::HaveTool("tiffinfo") && c.Kind == 1) {
      auto path = tmp / "m.tif";
      s.SaveToFile(path.string());
      auto r = qmtest::RunCached({"tiffinfo", path.string()});
      EXPECT_NE(r.out.find("CCITT Group 4"), std::string::npos) << r.out << r.err;
      if (qmtest::HaveTool("convert")) {
        auto px = imageoracle::MagickRGB(path.string());
        ASSERT_TRUE(px);
        EXPECT_EQ(px->Pixels[0], 255);  // blank Group 4 data decodes white
      }
    }
  }
  // In Group 4 a white row under a white row is the single bit 1, so ten rows need ten bits, which
  // two bytes of ones cover.
  EXPECT_EQ(engine::BlankG4Data(10), "\xFF\xFF");
}

TEST(TIFFReader, CorpusPagesMatchImageMagick) {
  auto files = qmtest::CorpusFiles("img/tiff", ".tif");
  auto more = qmtest::CorpusFiles("img/tiff", ".tiff");
  files.insert(files.end(), more.begin(), more.end());
  if (files.empty()) QM_SKIP_CORPUS("no TIFF files in the corpus");
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  int compared = 0;
  for (const auto& f : files) {
    TMemoryStream m;
    m.LoadFromFile(f.string());
    TPDFTIFF t;
    t.LoadFromStream(m, -1);
    for (int i = 1; i <= t.PageCount; ++i) {
      const TTIFFPage& p = t.Pages[size_t(i - 1)];
      // The pages these drawers render faithfully: contiguous 8-bit RGB and black-is-zero grey.
      bool rgb = p.SamplesPerPixel == 3 && p.Photometric == 2;
      bool grey = p.SamplesPerPixel == 1 && p.Photometric == 1;
      if (p.BitsPerSample != 8 || !(rgb || grey) || p.PlanarSeparate || p.Tiled || p.TileWidth > 0 || p.FillOrder == 2)
        continue;
      // Uncompressed pages are compared only without a predictor; LZW pages are compared with any.
      if (!(p.Kind == 2 && p.Predictor == 1) && p.Kind != 3) continue;
      bool ok = p.Kind == 2 ? t.ReadUncompressedPage(i) : t.ReadLZWPage(i);
      // ImageMagick counts the frames in its bracket suffix from zero, the reader its pages from
      // one.
      auto ref = imageoracle::MagickRGB(f.string(), "[" + std::to_string(i - 1) + "]");
      // A page ImageMagick cannot supply is passed over before the reader's own result is checked,
      // so it neither fails nor counts.
      if (!ref) continue;
      ASSERT_TRUE(ok) << f;
      EXPECT_EQ(imageoracle::MaxDiff(*ref, imageoracle::FromBitmap(*t.Bitmap)), 0) << f << " page " << i;
      ++compared;
    }
  }
  // Guards against the filters above quietly leaving nothing to compare.
  EXPECT_GT(compared, 3);
}

// A reader that leaves the strips in the file gives the same pages, and copying their strips out
// afterwards gives the strips a copying reader holds (JPEG tables joined to them too).
TEST(TIFFReader, StripsLeftInTheFileCopyOutAsAlwaysRead) {
  auto files = qmtest::CorpusFiles("img/tiff", ".tif");
  auto more = qmtest::CorpusFiles("img/tiff", ".tiff");
  files.insert(files.end(), more.begin(), more.end());
  if (files.empty()) QM_SKIP_CORPUS("no TIFF files in the corpus");
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const std::string data = qmtest::ReadFile(f);
    TPDFTIFF copied, left;
    copied.AcceptBigTIFF = left.AcceptBigTIFF = true;
    left.CopyStrips = false;
    copied.LoadFromString(data, -1);
    left.LoadFromString(data, -1);
    ASSERT_EQ(left.Valid, copied.Valid);
    ASSERT_EQ(left.Pages.size(), copied.Pages.size());
    for (size_t i = 0; i < left.Pages.size(); ++i) {
      // A copy, because CopyTIFFStrips fills in the page it is given.
      TTIFFPage page = left.Pages[i];
      EXPECT_TRUE(page.Strips.empty());
      // Pieces stand for the strips not copied, one for each strip the copying reader holds, empty
      // ones included.
      EXPECT_EQ(page.Pieces.size(), copied.Pages[i].Strips.size());
      EXPECT_EQ(page.Width, copied.Pages[i].Width);
      EXPECT_EQ(page.RowsPerStrip, copied.Pages[i].RowsPerStrip);
      EXPECT_EQ(page.TileLength, copied.Pages[i].TileLength);
      pdfbase::CopyTIFFStrips(data, page);
      EXPECT_EQ(page.Strips, copied.Pages[i].Strips) << "page " << i;
    }
  }
}

// Pages drawn a strip at a time from where their strips lie in the file are the pages drawn whole:
// the same rows, in the same format, for the same pages (a strip cut short reads white, one the page
// lacks black); the rows hold a strip, not the page.
TEST(TIFFReader, PageRowsAreThePagesDrawnWhole) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"grey", TFixture(false).Build({GreyPage(3, 2, "abcdef")})},
      {"cut", TFixture(true).Build({GreyPage(4, 3, "abcdef", {{278, 4, {1}}})})},
  };
  for (const char* ext : {".tif", ".tiff"})
    for (const auto& f : qmtest::CorpusFiles("img/tiff", ext))
      files.push_back({f.filename().string(), qmtest::ReadFile(f)});
  int drawn = 0, banded = 0;
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    TPDFTIFF whole, left;
    left.CopyStrips = false;
    whole.LoadFromString(data, -1);
    left.LoadFromString(data, -1);
    TMemoryStream m;
    m.WriteString(data);
    pdfbase::TTIFFStreamSource source(m);
    for (int i = 1; i <= whole.PageCount && size_t(i) <= left.Pages.size(); ++i) {
      const TTIFFPage& page = left.Pages[size_t(i - 1)];
      if (page.Kind != 2 && page.Kind != 3) continue;
      const bool ok = page.Kind == 2 ? whole.ReadUncompressedPage(i) : whole.ReadLZWPage(i);
      pdfbase::TTIFFPageRows rows(page, source, engine::EngineTIFFLimits());
      // Both ways must agree on which pages cannot be drawn, not only on the pixels of those that
      // can.
      ASSERT_EQ(rows.Valid(), ok) << "page " << i;
      if (!ok) continue;
      const platform::TBitmap& b = *whole.Bitmap;
      ASSERT_EQ(rows.Layout().Width, b.Width());
      ASSERT_EQ(rows.Layout().Height, b.Height());
      ASSERT_EQ(rows.Layout().Format, b.PixelFormat());
      for (int32_t y = 0; y < b.Height(); ++y)
        ASSERT_EQ(std::memcmp(rows.Row(y), b.ScanLine(y), size_t(b.RowBytes())), 0) << "page " << i << " row " << y;
      ++drawn;
      // The memory bound makes sense only when a page has at least four strips' worth of rows.
      // With fewer, holding one strip could already come close to half the page.
      if (page.RowsPerStrip > 0 && int64_t(page.RowsPerStrip) * 4 <= b.Height()) {
        EXPECT_LT(rows.HeldBytes(), int64_t(b.RowBytes()) * b.Height() / 2);
        ++banded;
      }
    }
  }
  // The two fixtures alone satisfy this, so the test checks something without a corpus too.
  // Neither has enough strips to count as banded, which is why that check depends on the corpus.
  EXPECT_GE(drawn, 2);
  if (!qmtest::CorpusDir().empty()) EXPECT_GT(banded, 0);
}

// A memory stream is parsed where its bytes lie, a file stream from a copy of them: both give the
// pages and strips of the same bytes parsed as a string, and leave the stream at its end with its
// bytes as they were.
TEST(TIFFReader, MemoryAndFileStreamsReadAsTheirBytes) {
  qmtest::TempDir dir;
  std::vector<std::string> files;
  for (bool big : {false, true}) {
    const std::string data = TFixture(big).Build({GreyPage(3, 2, "abcdef"), GreyPage(2, 1, "gh")});
    const std::string path = (dir / (big ? "mm.tif" : "ii.tif")).string();
    qmtest::WriteFile(path, data);
    files.push_back(path);
  }
  auto corpus = qmtest::CorpusFiles("img/tiff", ".tif");
  // At most twelve corpus files are taken, on top of the two fixtures, since each is parsed three
  // times.
  for (size_t i = 0; i < corpus.size() && i < 12; ++i) files.push_back(corpus[i].string());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string data = qmtest::ReadFile(f);
    TPDFTIFF fromString, fromMemory, fromFile;
    fromString.AcceptBigTIFF = fromMemory.AcceptBigTIFF = fromFile.AcceptBigTIFF = true;
    fromString.LoadFromString(data, -1);
    TMemoryStream memory;
    memory.LoadFromFile(f);
    fromMemory.LoadFromStream(memory, -1);
    EXPECT_EQ(memory.Position(), memory.Size());
    EXPECT_EQ(memory.AsString(), data);
    platform::TFileStream file(f, platform::fmOpenRead);
    fromFile.LoadFromStream(file, -1);
    for (const TPDFTIFF* t : {&fromMemory, &fromFile}) {
      ASSERT_EQ(t->Valid, fromString.Valid);
      ASSERT_EQ(t->Pages.size(), fromString.Pages.size());
      for (size_t p = 0; p < t->Pages.size(); ++p) {
        EXPECT_EQ(t->Pages[p].Width, fromString.Pages[p].Width);
        EXPECT_EQ(t->Pages[p].Strips, fromString.Pages[p].Strips) << "page " << p;
      }
    }
  }
  ASSERT_GE(files.size(), 2u);
  // The loop only compares loads with one another and would pass if all were wrong alike. This
  // pins the little-endian fixture, the first file written, to its known content.
  TPDFTIFF two;
  TMemoryStream memory;
  memory.LoadFromFile(files[0]);
  two.LoadFromStream(memory, -1);
  ASSERT_EQ(two.Pages.size(), 2u);
  EXPECT_EQ(two.Pages[1].Strips[0], "gh");
}

// A file stream's TIFF is read as a source: what a load reads of it is the directories' pages and
// the strips it copies, never the file whole, and the pages are those of the same bytes held.
TEST(TIFFReader, AStreamIsReadWhereTheDirectoriesAndStripsLie) {
  // A stream over bytes that counts what is read from it.
  class TCountingStream : public platform::TStream {
   public:
    explicit TCountingStream(std::string Data) : data_(std::move(Data)) {}
    int32_t Read(void* Buffer, int32_t Count) override {
      // Gives what is left, up to Count, and 0 at or past the end. Count must not be negative, as
      // clamp needs its lower bound to be no higher than its upper one.
      const int64_t N = std::clamp<int64_t>(int64_t(data_.size()) - pos_, 0, Count);
      std::memcpy(Buffer, data_.data() + pos_, size_t(N));
      pos_ += N;
      Bytes += N;
      return int32_t(N);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    // An offset from the end is added to the size, so positions inside the data need a negative
    // one. The result is not clamped; Read copes with a position past the end.
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override {
      pos_ = (Origin == platform::TSeekOrigin::soBeginning ? 0
              : Origin == platform::TSeekOrigin::soCurrent ? pos_
                                                           : int64_t(data_.size())) +
             Offset;
      return pos_;
    }
    int64_t Bytes = 0;

   private:
    std::string data_;
    int64_t pos_ = 0;
  };
  // Two pages of large strips, their directories after them.
  const std::string First(300000, 'a'), Second(200000, 'b');
  for (bool Big : {false, true}) {
    SCOPED_TRACE(Big);
    const std::string Data = TFixture(Big).Build({GreyPage(1000, 300, First), GreyPage(1000, 200, Second)});
    TPDFTIFF Held;
    Held.LoadFromString(Data, -1);
    ASSERT_TRUE(Held.Valid);
    for (bool Copy : {false, true}) {
      SCOPED_TRACE(Copy);
      TCountingStream Stream(Data);
      TPDFTIFF Read;
      Read.CopyStrips = Copy;
      Read.LoadFromStream(Stream, -1);
      EXPECT_EQ(Stream.Position(), int64_t(Data.size()));
      ASSERT_EQ(Read.Valid, Held.Valid);
      ASSERT_EQ(Read.Pages.size(), 2u);
      for (size_t P = 0; P < 2; ++P) {
        EXPECT_EQ(Read.Pages[P].Width, Held.Pages[P].Width);
        EXPECT_EQ(Read.Pages[P].Pieces.size(), Held.Pages[P].Pieces.size());
        EXPECT_EQ(Read.Pages[P].Strips, Copy ? Held.Pages[P].Strips : std::vector<std::string>()) << P;
      }
      // The directories' pages (4 KiB each), and the strips once when they are copied.
      const int64_t Strips = Copy ? int64_t(First.size() + Second.size()) : 0;
      // At least the strips' 500,000 bytes must have been read when they are copied. Otherwise
      // this holds trivially and the upper bound does the work.
      EXPECT_GE(Stream.Bytes, Strips);
      // Six blocks, 24,576 bytes, are allowed for header and directories. Without copying that is
      // under a twentieth of the file, so reading even the smaller strip would fail.
      EXPECT_LE(Stream.Bytes, Strips + 6 * 4096);
    }
  }
}
