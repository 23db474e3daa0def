/*
 * Takes Type 1 programs from their container down to decoded glyphs. LoadFromPFB or SplitFontFile
 * cuts the data into ClearText, EncryptedText and TrailerText; ParseFontDictionary then reads the
 * clear part, and ParsePrivateDictionary decrypts the rest and fills the glyph and subroutine
 * lists that DecodeGlyph uses. Fonts are built in memory, so the tests can vary one property at a
 * time. The last two tests cut whole programs short at many places, CFF and OpenType forms
 * included, and check that loading and decoding still end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/fonts/type1/Type1Decoder.h"
#include "tests/engine/render/fonts/type1/FontBuilders.h"

using engine::TPDFType1Decoder;
using namespace type1test;

namespace {

TType1Font SampleFont() {
  TType1Font f;
  f.Glyphs = {{".notdef", Nums({0, 500}) + O(13) + O(14)}, {"A", Nums({10, 600}) + O(13) + O(14)}};
  return f;
}

// The order is fixed, since each step reads what the one before stored, and the first failure
// skips the rest.
bool Load(TPDFType1Decoder& D, const std::string& Pfb) {
  return D.LoadFromPFB(Pfb) && D.ParseFontDictionary() && D.ParsePrivateDictionary();
}

}  // namespace

TEST(Type1ProgramTest, PfbSegments) {
  const TType1Font f = SampleFont();
  struct Case {
    const char* what;
    std::string data;
    bool ok;
  };
  const std::string clear = f.Clear(), enc = f.Encrypted(), trailer = f.Trailer();
  // A segment header is 80, the type and a four-byte length. This one announces FFFFFFFF bytes
  // while only three follow.
  const std::string huge = std::string("\x80\x01\xFF\xFF\xFF\xFF", 6) + "abc";
  // Segment type 1 is text, 2 is binary and 3 marks the end, without which the file is refused.
  // Neighbouring segments of type 2 must be joined again: the last case cuts the encrypted part at
  // bytes 10 and 110, so the sample font has to encrypt to at least 110 bytes.
  const Case cases[] = {
      {"1,2,1,3", f.PFB(), true},
      {"%! text", "%!PS-AdobeFont-1.0\n", false},
      {"empty", "", false},
      {"length FFFFFFFF", huge, false},
      {"no end segment", Segment(1, clear) + Segment(2, enc), false},
      {"encrypted part in three segments",
       Segment(1, clear) + Segment(2, enc.substr(0, 10)) + Segment(2, enc.substr(10, 100)) +
           Segment(2, enc.substr(110)) + Segment(1, trailer) + Segment(3, ""),
       true},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    EXPECT_EQ(d.LoadFromPFB(c.data), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(d.ClearText, clear) << c.what;
      EXPECT_EQ(d.EncryptedText, enc) << c.what;
      EXPECT_EQ(d.TrailerText, trailer) << c.what;
      EXPECT_TRUE(d.ParseFontDictionary());
      EXPECT_TRUE(d.ParsePrivateDictionary()) << c.what;
      EXPECT_EQ(d.GlyphNames, (std::vector<std::string>{".notdef", "A"})) << c.what;
    }
  }
}

TEST(Type1ProgramTest, FontFileParts) {
  const TType1Font f = SampleFont();
  const std::string data = f.Clear() + f.Encrypted() + f.Trailer();
  const int64_t l1 = f.Clear().size(), l2 = f.Encrypted().size(), l3 = f.Trailer().size();
  struct Case {
    int64_t l1, l2, l3;
    bool ok;
    size_t encryptedSize;
  };
  // A false result does not always mean an empty decoder. If l2 is 1000 too large, the encrypted
  // part takes everything after the clear text, l2 + l3 bytes; if only l3 is too large, the
  // encrypted part is still exact. A zero l1 or l2, or an l1 beyond the data, leaves it empty.
  const Case cases[] = {
      {l1, l2, l3, true, size_t(l2)},
      {l1, l2 + 1000, l3, false, size_t(l2 + l3)},  // beyond the data: cut short
      {l1, l2, l3 + 1, false, size_t(l2)},
      {0, l2, l3, false, 0},
      {l1, 0, l3, false, 0},
      {int64_t(1) << 40, l2, l3, false, 0},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    EXPECT_EQ(d.SplitFontFile(data, c.l1, c.l2, c.l3), c.ok) << c.l1 << " " << c.l2 << " " << c.l3;
    EXPECT_EQ(d.EncryptedText.size(), c.encryptedSize);
  }
}

TEST(Type1ProgramTest, FontDictionary) {
  struct Case {
    std::string matrix, encoding;
    double unitScale;
    const char* code65;
    const char* code66;
    const char* code32;
  };
  // UnitScale is the first matrix element times 1000, so 0.0005 gives 0.5 and an all-zero matrix
  // gives 0. In the custom encoding, code 32 stays "space" although the PostScript loop puts
  // .notdef everywhere: only the "dup code /name put" entries replace StandardEncoding.
  const Case cases[] = {
      {"[0.001 0 0 0.001 0 0]", "StandardEncoding", 1.0, "A", "B", "space"},
      {"[0.0005 0 0 0.0005 0 0]", "StandardEncoding", 0.5, "A", "B", "space"},
      {"[0 0 0 0 0 0]", "StandardEncoding", 0.0, "A", "B", "space"},
      {"[0.001 0 0 0.001 0 0]",
       "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /Alpha put\ndup 66 /Beta put\nreadonly", 1.0,
       "Alpha", "Beta", "space"},
  };
  for (const Case& c : cases) {
    TType1Font f = SampleFont();
    f.FontMatrix = c.matrix;
    f.EncodingText = c.encoding;
    TPDFType1Decoder d;
    ASSERT_TRUE(Load(d, f.PFB()));
    EXPECT_DOUBLE_EQ(d.UnitScale, c.unitScale) << c.matrix;
    EXPECT_EQ(d.Encoding[65], c.code65);
    EXPECT_EQ(d.Encoding[66], c.code66);
    EXPECT_EQ(d.Encoding[32], c.code32);
    ASSERT_NE(d.FontBBox, nullptr);
    EXPECT_EQ(d.FontBBox->GetCount(), 4);
  }
}

TEST(Type1ProgramTest, PrivatePart) {
  struct Case {
    const char* what;
    std::string rd, nd, np;
    int lenIV;
    bool writeLenIV;
    bool hex;
  };
  // The names for reading and storing data are chosen by each font, so the decoder has to learn
  // them from the dictionary. Where writeLenIV is false the entry is absent and 4 must be assumed.
  const Case cases[] = {
      {"RD and default lenIV", "RD", "ND", "NP", 4, false, false},
      {"-| as RD", "-|", "|-", "|", 4, false, false},
      {"lenIV 0", "RD", "ND", "NP", 0, true, false},
      {"lenIV -1: plain charstrings", "RD", "ND", "NP", -1, true, false},
      {"hexadecimal encrypted part", "RD", "ND", "NP", 4, false, true},
  };
  for (const Case& c : cases) {
    TType1Font f = SampleFont();
    f.RD = c.rd, f.ND = c.nd, f.NP = c.np, f.LenIV = c.lenIV, f.WriteLenIV = c.writeLenIV;
    // The numbers are out of order on purpose, and each body pushes its own number. A lookup by
    // position would return subroutine 0 for number 1.
    f.Subrs = {{2, Nums({2}) + O(11)}, {0, Nums({0}) + O(11)}, {1, Nums({1}) + O(11)}};
    f.Glyphs.push_back({"B", Nums({0, 500}) + O(13) + Nums({1}) + O(10) + O(14)});
    TPDFType1Decoder d;
    std::string encrypted = f.Encrypted();
    if (c.hex) {
      std::string hex;
      static const char* digits = "0123456789ABCDEF";
      for (size_t i = 0; i < encrypted.size(); ++i) {
        // The cast to uint8_t keeps bytes above 7F from becoming negative indexes where char is
        // signed.
        hex += digits[uint8_t(encrypted[i]) >> 4];
        hex += digits[uint8_t(encrypted[i]) & 15];
        // A line break after every 32 bytes, or 64 digits, makes the decoder skip white space
        // between digits.
        if (i % 32 == 31) hex += '\n';
      }
      encrypted = hex;
    }
    // The parts are set directly, with no PFB around them, so the hexadecimal form reaches the
    // parser as it stands.
    d.ClearText = f.Clear();
    d.EncryptedText = encrypted;
    ASSERT_TRUE(d.ParseFontDictionary()) << c.what;
    ASSERT_TRUE(d.ParsePrivateDictionary()) << c.what;
    EXPECT_EQ(d.RDName, c.rd) << c.what;
    EXPECT_EQ(d.NDName, c.nd) << c.what;
    EXPECT_EQ(d.NPName, c.np) << c.what;
    EXPECT_EQ(d.LenIV, c.lenIV) << c.what;
    EXPECT_EQ(d.GlyphNames, (std::vector<std::string>{".notdef", "A", "B"})) << c.what;
    EXPECT_EQ(d.SubrNumbers, (std::vector<int32_t>{2, 0, 1})) << c.what;
    // Subroutines go by number, not by position.
    std::string subr;
    d.GetSubr(1, subr);
    EXPECT_EQ(subr, Nums({1}) + O(11)) << c.what;
    ASSERT_TRUE(d.DecodeGlyph("B")) << c.what;
    // The "1" is what subroutine 1 pushed, which shows that callsubr goes by number as well.
    EXPECT_EQ(d.GlyphProgram, (std::vector<std::string>{"hsbw(0,500)", "1", "endchar"})) << c.what;
  }
}

TEST(Type1ProgramTest, CountsAndLengthsBeyondTheText) {
  // Charstring and subroutine byte counts larger than what follows take what is there.
  std::string plain =
      "dup /Private 8 dict dup begin /RD{string currentfile exch readstring pop}executeonly def "
      "/Subrs 1000000 array dup 0 99999999 RD abc";
  TPDFType1Decoder d;
  d.EncryptedText = Encrypt(55665, plain);
  // Without a CharStrings dictionary the result is False, yet the subroutine read up to that point
  // is kept.
  EXPECT_FALSE(d.ParsePrivateDictionary());
  ASSERT_EQ(d.Subrs.size(), 1u);
  EXPECT_EQ(d.Subrs[0], "abc");
  plain = "dup /Private 8 dict dup begin /CharStrings 2000000000 dict dup begin /A 4000000000 RD xyz";
  d.EncryptedText = Encrypt(55665, plain);
  // Here the dictionary is found, so the result is True, but A is not listed. Its byte count of
  // 4000000000 does not fit a signed 32-bit integer.
  EXPECT_TRUE(d.ParsePrivateDictionary());
  EXPECT_TRUE(d.GlyphNames.empty());
}

// A PFB cut anywhere is refused (its end segment is gone); what its whole segments hold still
// parses, and a glyph decodes from it exactly when the encrypted part came through whole, giving the
// whole program's glyph, never one made of a part.
TEST(Type1ProgramTest, ProgramCutEverywhereEndsCleanly) {
  TType1Font f = SampleFont();
  f.Subrs = {{0, Nums({3, 0}) + O(1216)}};
  const std::string pfb = f.PFB();
  // These offsets count the segment headers too, because the cuts are made in the PFB file and not
  // in its parts.
  const size_t clearEnd = Segment(1, f.Clear()).size(), encryptedEnd = clearEnd + Segment(2, f.Encrypted()).size();
  std::vector<std::string> whole;
  {
    TPDFType1Decoder d;
    ASSERT_TRUE(Load(d, pfb));
    ASSERT_TRUE(d.DecodeGlyph("A"));
    whole = d.GlyphProgram;
  }
  // Every tenth, and each side of every segment's end, where the answer turns.
  const size_t trailerEnd = pfb.size() - 2;  // before the end segment
  std::vector<size_t> cuts;
  // The step is at least 1; a step of 0 would never leave the loop.
  for (size_t cut = 0; cut < pfb.size(); cut += std::max<size_t>(1, pfb.size() / 10)) cuts.push_back(cut);
  for (size_t end : {clearEnd, encryptedEnd, trailerEnd})
    for (size_t cut : {end - 1, end, end + 1}) cuts.push_back(cut);
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    TPDFType1Decoder d;
    EXPECT_FALSE(d.LoadFromPFB(pfb.substr(0, cut)));
    // The results are ignored because an early cut leaves nothing to parse. The calls only have to
    // return.
    d.ParseFontDictionary();
    d.ParsePrivateDictionary();
    const bool decoded = d.DecodeGlyph("A");
    // One byte short of encryptedEnd, the whole encrypted segment is dropped and A is not found.
    // From encryptedEnd on, only the trailer or the end segment is damaged, and neither is needed
    // for decoding.
    EXPECT_EQ(decoded, cut >= encryptedEnd);
    if (decoded) {
      EXPECT_EQ(d.GlyphProgram, whole);
    }
  }
}

// Every form a program comes in, as the font collection loads it, cut at every tenth of its length:
// each load ends, every glyph it lists decodes within the operation budget, and the whole program
// still loads.
TEST(Type1ProgramTest, EmbeddedProgramsCutAtEveryTenthEndCleanly) {
  TType1Font t1 = SampleFont();
  t1.Subrs = {{0, Nums({3, 0}) + O(1216)}};
  const std::string clear = t1.Clear(), encrypted = t1.Encrypted(), trailer = t1.Trailer();
  TCFFFont plain;
  // Type 2 subroutine numbers are biased by 107 when there are fewer than 1240 subroutines, so
  // -107 calls number 0.
  plain.CharStrings = {Nums({0, 0}) + O(21) + Nums({-107}) + O(10) + O(14), Nums({5, 0}) + O(21) + O(14)};
  plain.LocalSubrs = {Nums({0, 30}) + O(5) + O(11)};
  TCFFFont cid;
  cid.CharStrings = {Nums({0, 0}) + O(21) + O(14), Nums({1, 0}) + O(21) + Nums({-107}) + O(10) + O(14)};
  // Operator 12 30 (ROS) marks the font as CID-keyed. The standard strings take the numbers 0 to
  // 390, so 391 and 392 are the two entries of Strings.
  cid.TopExtra = Num(391) + Num(392) + Num(0) + O(1230);
  cid.Strings = {"Adobe", "Identity"};
  // FDSelect format 3 with one range: it starts at glyph 0, uses font dictionary 0 and ends at the
  // sentinel 2, which must equal the number of charstrings.
  cid.FDSelectData = std::string(1, '\x03') + Card16(1) + Card16(0) + std::string(1, '\x00') + Card16(2);
  cid.FDLocalSubrs = {{Nums({0, 30}) + O(5) + O(11)}};
  struct Case {
    const char* what;
    std::string entry;  // the font descriptor's entry; empty: a file as it lies on disk
    std::string data;
    int64_t l1, l2, l3;  // FontFile's lengths, those of the whole program
  };
  const int64_t l1 = clear.size(), l2 = encrypted.size(), l3 = trailer.size();
  // Lengths beyond the data do not stop a FontFile from loading here, though SplitFontFile reports
  // them as False. The FontFile2 cases hold a PFB and an OpenType CFF font, so the format has to
  // be told from the data and not from the entry's name.
  const Case cases[] = {
      {"FontFile", "FontFile", clear + encrypted + trailer, l1, l2, l3},
      {"FontFile with lengths beyond the data", "FontFile", clear + encrypted + trailer, l1 + 9999, l2 + 9999,
       int64_t(1) << 40},
      {"PFB in FontFile2", "FontFile2", t1.PFB(), 0, 0, 0},
      {"PFB file", "", t1.PFB(), 0, 0, 0},
      {"PFA file", "", clear + encrypted + trailer, 0, 0, 0},
      {"bare CFF", "FontFile3", plain.Build(), 0, 0, 0},
      {"CID-keyed CFF", "FontFile3", cid.Build(), 0, 0, 0},
      {"OpenType CFF", "FontFile3", OpenType(plain.Build(), 64), 0, 0, 0},
      {"OpenType CFF in FontFile2", "FontFile2", OpenType(cid.Build(), 64), 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (int tenth = 0; tenth <= 10; ++tenth) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(tenth * 10) + " %");
      // Multiplying before dividing keeps the tenths exact: 0 gives empty data and 10 the whole
      // program. Only the whole one has to load.
      const std::string data = c.data.substr(0, c.data.size() * size_t(tenth) / 10);
      TPDFType1Decoder d;
      const bool loaded =
          c.entry.empty() ? d.LoadFontFileData(data) : d.LoadEmbeddedData(data, c.entry, c.l1, c.l2, c.l3);
      if (tenth == 10) {
        EXPECT_TRUE(loaded);
        EXPECT_FALSE(d.GlyphNames.empty());
      }
      // The loop holds references into GlyphNames, so DecodeGlyph must not change that list.
      for (const std::string& name : d.GlyphNames) {
        d.DecodeGlyph(name);
        // One entry beyond the operation limit is allowed here.
        EXPECT_LE(d.GlyphProgram.size(), size_t(TPDFType1Decoder::MaxGlyphOperations) + 1) << name;
      }
      // This key is tried even when a cut program lists no names; only its return matters.
      d.DecodeGlyph("GID:1");
    }
  }
}
