// JBIG2 decoder on the real files of the corpus: every JBIG2Decode stream (with its JBIG2Globals) must
// decode exactly as jbig2dec decodes it, and damaged copies of them must end cleanly, keeping the rows
// above the damage.
#include <gtest/gtest.h>

#include <algorithm>

#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "tests/pdfbase/codecs/jbig2/JBIG2TestSupport.h"

namespace {

using namespace jbig2test;

// One image to decode. The globals hold the contents of the stream that the /JBIG2Globals entry
// refers to; they stay empty when there is no such entry and for standalone .jb2 and .jbig2 files.
struct CorpusStream {
  std::string name;
  Bytes data;
  Bytes globals;
};

// Pairs hex digits, high half first, and stops at '>'. Characters that are no hex digits are
// skipped, so line breaks may stand even between the two digits of a byte. An odd last digit
// counts as if a 0 followed it: "4A 7>" gives 0x4A and 0x70.
Bytes FromHex(const Bytes& Hex) {
  Bytes out;
  // -1 means that no first digit is waiting; a real digit is 0 to 15.
  int high = -1;
  for (char c : Hex) {
    if (c == '>') break;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(char(high * 16));
  return out;
}

// The text after Key up to the first of the Stops, or empty when Key is absent.
std::string After(const std::string& Text, const std::string& Key, const char* Stops) {
  const size_t p = Text.find(Key);
  if (p == std::string::npos) return std::string();
  const size_t start = p + Key.size();
  const size_t end = Text.find_first_of(Stops, start);
  // find_first_of returns a position in the whole Text, so start has to come off to get a length.
  // Without a stop character the rest of Text is returned.
  return Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The JBIG2Decode streams of the corpus PDFs, found with qpdf's JSON output. Streams whose other
// filters the test cannot undo are left out.
const std::vector<CorpusStream>& CorpusStreams() {
  // Built on the first call and then shared by the tests, because it starts qpdf for each
  // candidate file and stream. Without qpdf the list is empty, even if there are standalone files.
  static const std::vector<CorpusStream> streams = [] {
    std::vector<CorpusStream> found;
    if (!qmtest::HaveTool("qpdf")) return found;
    for (const auto& file : qmtest::CorpusFiles("pdf", ".pdf")) {
      // A plain search of the bytes spares a qpdf run on files that never name the filter.
      if (qmtest::ReadFile(file).find("JBIG2Decode") == std::string::npos) continue;
      const auto json = qmtest::RunCached({"qpdf", "--json", "--json-key=qpdf", file.string()}, 60);
      // qpdf exits with 3 when it only had warnings, and its output is still usable then.
      if (json.exitCode != 0 && json.exitCode != 3) continue;
      // Objects appear as "obj:N G R": { ... } one after the other.
      const std::string& text = json.out;
      std::vector<size_t> starts;
      for (size_t p = text.find("\"obj:"); p != std::string::npos; p = text.find("\"obj:", p + 1)) starts.push_back(p);
      // An object's text runs from its own mark to the next one, or to the end of the output for
      // the last object.
      for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        const std::string object = text.substr(starts[i], end - starts[i]);
        if (object.find("\"stream\"") == std::string::npos || object.find("/JBIG2Decode") == std::string::npos)
          continue;
        // Stopping at the space leaves the bare object number: "obj:12 0 R" gives 12, the form
        // that --show-object takes.
        const std::string number = After(object, "\"obj:", " ");
        const std::string filters = After(object, "\"/Filter\":", ",}");
        const bool hex = filters.find("/ASCIIHexDecode") != std::string::npos;
        const size_t names = size_t(std::count(filters.begin(), filters.end(), '/'));
        if (names != (hex ? 2u : 1u)) continue;
        CorpusStream s;
        s.name = file.filename().string() + " object " + number;
        const auto raw = qmtest::RunCached({"qpdf", "--show-object=" + number, "--raw-stream-data", file.string()}, 60);
        if (raw.exitCode != 0 && raw.exitCode != 3) continue;
        s.data = hex ? FromHex(raw.out) : raw.out;
        // The entry is an indirect reference such as "7 0 R", of which the 7 is kept.
        const std::string globals = After(object, "\"/JBIG2Globals\": \"", " ");
        if (!globals.empty()) {
          // The globals may be compressed like other streams, so qpdf undoes their filters here,
          // while the image stream above is fetched raw to keep its JBIG2 data as stored.
          const auto g =
              qmtest::RunCached({"qpdf", "--show-object=" + globals, "--filtered-stream-data", file.string()}, 60);
          // Without its globals the stream would lack segments it refers to, so it is dropped as a
          // whole.
          if (g.exitCode != 0 && g.exitCode != 3) continue;
          s.globals = g.out;
        }
        found.push_back(std::move(s));
      }
    }
    // Standalone files are taken whole, with whatever file header they have, and without globals.
    for (const auto& ext : {".jb2", ".jbig2"}) {
      for (const auto& file : qmtest::CorpusFiles("img", ext)) {
        found.push_back({file.filename().string(), qmtest::ReadFile(file), {}});
      }
    }
    return found;
  }();
  return streams;
}

// Tells a standalone file from a bare segment stream by the eight ID bytes. Data shorter than that
// compares as unequal, so it counts as having no header.
bool HasFileHeader(const Bytes& Data) { return Data.compare(0, 8, "\x97\x4A\x42\x32\x0D\x0A\x1A\x0A") == 0; }

TEST(JBIG2CorpusTest, MatchesJbig2dec) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus");
  if (!qmtest::HaveTool("qpdf") || !qmtest::HaveTool("jbig2dec")) GTEST_SKIP() << "qpdf or jbig2dec missing";
  int compared = 0;
  for (const auto& s : CorpusStreams()) {
    SCOPED_TRACE(s.name);
    // This decoder runs before the reference is looked at, so streams that jbig2dec cannot decode
    // still pass through it.
    const auto ours = DecodeOurs(s.data, s.globals);
    const auto ref = DecodeJbig2dec(s.data, s.globals, !HasFileHeader(s.data));
    if (!ref) continue;  // no reference
    // This has to be an ASSERT, as ours is dereferenced below; it ends the test at the first
    // refused stream. Differences in size or pixels are only EXPECTs, so the remaining streams are
    // still compared.
    ASSERT_TRUE(ours.has_value()) << "jbig2dec decodes it, this decoder does not";
    EXPECT_EQ(ours->w, ref->w);
    EXPECT_EQ(ours->h, ref->h);
    EXPECT_TRUE(*ours == *ref);
    ++compared;
  }
  // Keeps the test from passing when the search finds too few streams or jbig2dec gives no
  // results.
  EXPECT_GE(compared, 8) << "fewer corpus images than expected";
}

TEST(JBIG2CorpusTest, OversizedPageFails) {
  // The corpus's decompression bomb declares a 100000 x 100000 page.
  if (CorpusStreams().empty()) QM_SKIP_CORPUS("no JBIG2 streams in the corpus");
  for (const auto& s : CorpusStreams()) {
    // The names begin with the file name, so this picks the streams of files that have "bomb" in
    // theirs.
    if (s.name.find("bomb") == std::string::npos) continue;
    EXPECT_FALSE(DecodeOurs(s.data, s.globals)) << s.name;
  }
}

TEST(JBIG2CorpusTest, TruncatedAndCorruptedCorpusStreams) {
  if (CorpusStreams().empty()) QM_SKIP_CORPUS("no JBIG2 streams in the corpus");
  // Each stream gets a seed of its own, and the same list gives the same seeds on every run.
  uint32_t seed = 1;
  for (const auto& s : CorpusStreams()) {
    SCOPED_TRACE(s.name);
    // Globals hold symbol dictionaries: their streams draw text regions.
    Mangle(s.data, s.globals, seed++, s.globals.empty());
  }
}

TEST(JBIG2CorpusTest, TruncatedAndCorruptedSyntheticStreams) {
  // Every segment kind, both codings.
  const Image img = RandomImage(60, 30, 1);
  Bytes halftone;
  {
    Bytes dict;
    // Flags 0 choose arithmetic coding with template 0. The patterns are 4 x 4 and the largest
    // index is 3, so four patterns side by side make the 16 x 4 bitmap coded below.
    PutU8(dict, 0);
    PutU8(dict, 4);
    PutU8(dict, 4);
    PutU32(dict, 3);
    MQEncoder e;
    std::vector<uint8_t> stats(1 << 16);
    // In a pattern dictionary the first adaptive pixel lies one pattern width to the left, here
    // -4; it must change together with the width above.
    const int at[8] = {-4, 0, -3, -1, 2, -2, -2, -2};
    EncodeGeneric(e, stats, RandomImage(16, 4, 2), 0, at, false);
    dict += e.Finish();
    Bytes region = RegionInfo(40, 30, 0, 0, 0);
    // 8 is the skip flag. The 10 x 8 grid steps 1024 / 256 = 4 pixels, so its last column starts
    // at 36 and its last row at 28. No cell lies wholly outside the 40 x 30 region, nothing is
    // skipped, and the planes can be coded without a skip mask.
    PutU8(region, 8);
    PutU32(region, 10);
    PutU32(region, 8);
    PutU32(region, 0);
    PutU32(region, 0);
    PutU16(region, 1024);
    PutU16(region, 0);
    MQEncoder p;
    std::vector<uint8_t> ps(1 << 16);
    // Four patterns need two bit planes. They share one encoder and its statistics, as the decoder
    // reads them as one run of data.
    for (int j = 0; j < 2; ++j) EncodeGeneric(p, ps, RandomImage(10, 8, uint32_t(3 + j)), 0, kNominalAt[0], false);
    region += p.Finish();
    Segment a, b;
    a.number = 1, a.type = 16, a.data = dict;
    b.number = 2, b.type = 22, b.refs = {1}, b.data = region;
    halftone = PageStream(60, 30, {a, b});
  }
  Segment generic, mmr, refine;
  generic.number = 1, generic.type = 38, generic.data = GenericRegionData(img, 0, 0, 0, 0, kNominalAt[0], true);
  mmr.number = 2, mmr.type = 38, mmr.data = MMRRegionData(img, 0, 0, 2, true);
  refine.number = 3, refine.type = 42;
  {
    Bytes d = RegionInfo(60, 30, 0, 0, 0);
    // Bit 1 switches typical prediction on; bit 0 is clear for template 0, which needs its two
    // adaptive pixels after the flags.
    PutU8(d, 2);
    PutAt(d, kNominalAt[1], 0);
    const int at[4] = {-1, -1, -1, -1};
    PutAt(d, at, 2);
    MQEncoder e;
    std::vector<uint8_t> stats(1 << 13);
    EncodeRefinement(e, stats, RandomImage(60, 30, 9), img, 0, 0, 0, at, true);
    refine.data = d + e.Finish();
  }
  const std::vector<Bytes> streams = {PageStream(60, 30, {generic, mmr, refine}), halftone};
  uint32_t seed = 100;
  // The halftone stream carries its own pattern dictionary, so neither stream needs globals.
  for (const auto& s : streams) Mangle(s, Bytes(), seed++);
}

}  // namespace
