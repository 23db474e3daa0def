/*
 * Checks the conversions between UTF-16 text and three byte forms: PDF text strings, plain ASCII
 * and code page 1252. The PDFDocEncoding lookup table and its reverse lookup are checked first,
 * because the later expectations depend on which characters have a byte there. PDFText and FromPDF
 * wrap the writer and the reader, so that a round trip is one nested call. The code page test
 * takes its expected values from iconv instead of a fixed list.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include "engine/core/text/Encoding.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// Returns the bytes by value, so the out-parameter function can be nested, as in
// PDFText(FromPDF(one)).
std::string PDFText(const std::u16string& w) {
  std::string b;
  WideToPDFText(w, b);
  return b;
}

std::u16string FromPDF(const std::string& b) {
  std::u16string w;
  PDFTextToWide(b, w);
  return w;
}

// A byte counts as different when its entry is not the code point of the same number. Entries of
// U+FFFD count too, which is how 0x9F and 0xAD add to the 44.
TEST(PDFDocEncodingTest, TableHasTheFortyFourDifferences) {
  int differences = 0;
  for (int b = 0; b < 256; ++b)
    if (PDFDocEncodingTable[b] != char16_t(b)) ++differences;
  EXPECT_EQ(differences, 44);
  EXPECT_EQ(PDFDocEncodingTable[0x16], 0x0017);
  EXPECT_EQ(PDFDocEncodingTable[0x18], 0x02D8);
  EXPECT_EQ(PDFDocEncodingTable[0x1F], 0x02DC);
  EXPECT_EQ(PDFDocEncodingTable[0x80], 0x2022);
  EXPECT_EQ(PDFDocEncodingTable[0x8F], 0x2018);
  EXPECT_EQ(PDFDocEncodingTable[0x93], 0xFB01);
  EXPECT_EQ(PDFDocEncodingTable[0x9E], 0x017E);
  EXPECT_EQ(PDFDocEncodingTable[0x9F], 0xFFFD);
  EXPECT_EQ(PDFDocEncodingTable[0xA0], 0x20AC);
  EXPECT_EQ(PDFDocEncodingTable[0xAD], 0xFFFD);
}

// The reverse lookup gives the byte for a character, or -1 if there is none. U+0017 is the entry
// of both 0x16 and 0x17, and the answer has to be 0x17.
TEST(PDFDocEncodingTest, IndexOf) {
  EXPECT_EQ(PDFDocIndexOf(u'A'), 0x41);
  EXPECT_EQ(PDFDocIndexOf(0xFFFD), -1) << "U+FFFD stands for the undefined bytes and has none of its own";
  EXPECT_EQ(PDFDocIndexOf(0x20AC), 0xA0);
  EXPECT_EQ(PDFDocIndexOf(0x2022), 0x80);
  EXPECT_EQ(PDFDocIndexOf(0x0017), 0x17);
  // These numbers are valid bytes but not valid characters here: byte 0x80 means U+2022, so U+0080
  // itself has no byte. U+03A9 is simply outside the encoding.
  for (char16_t none : {char16_t(0x0016), char16_t(0x0080), char16_t(0x009F), char16_t(0x00AD), char16_t(0x03A9)})
    EXPECT_EQ(PDFDocIndexOf(none), -1) << int(none);
}

TEST(PDFDocEncodingTest, EveryByteRoundTripsExceptTheAliases) {
  for (int b = 0; b < 256; ++b) {
    // The count constructor keeps b = 0 as a string of one NUL; a C string would come out empty.
    const std::string one(1, char(b));
    const std::string back = PDFText(FromPDF(one));
    // Byte 0x16 reads as U+0017 and is written back as 0x17. The undefined bytes read as U+FFFD,
    // which has no byte, so the writer falls back to UTF-16 with its mark.
    if (b == 0x16)
      EXPECT_EQ(back, "\x17");
    else if (b == 0x7F || b == 0x9F || b == 0xAD)
      EXPECT_EQ(back, std::string("\xFE\xFF\xFF\xFD", 4));
    else
      EXPECT_EQ(back, one) << b;
  }
}

// The choice is made for the whole text: one character without a byte turns everything into
// big-endian UTF-16 after FE FF. In the fourth case U+1F600 does this to the "A" before it, giving
// 00 41 and then the pair D8 3D DE 00.
TEST(WideToPDFTextTest, PicksPDFDocEncodingOrUTF16BE) {
  EXPECT_EQ(PDFText(u"R\u00E9sum\u00E9"), "R\xE9sum\xE9");
  EXPECT_EQ(PDFText(u"5 \u20AC"), "5 \xA0");
  EXPECT_EQ(PDFText(u"\u03A9"), std::string("\xFE\xFF\x03\xA9", 4));
  EXPECT_EQ(PDFText(u"A\U0001F600"), std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00", 8));
  EXPECT_EQ(PDFText(u""), "");
  // Texts whose bytes would start like a UTF-16 mark are written as UTF-16 to read back whole.
  EXPECT_EQ(PDFText(u"\u00FE\u00FFx"), std::string("\xFE\xFF\x00\xFE\x00\xFF\x00x", 8));
  // As single bytes this would be FF FE, which the reader takes for the little-endian mark.
  EXPECT_EQ(FromPDF(PDFText(u"\u00FF\u00FE")), u"\u00FF\u00FE");
  // FE and FF apart from each other form no mark, so single bytes are enough.
  EXPECT_EQ(PDFText(u"\u00FEx\u00FF"), "\xFEx\xFF");
  // Unwrapped first: only "ab" is converted, the rest would need UTF-16.
  EXPECT_EQ(PDFText(std::u16string(u"\uE702\uF800ab\u03A9")), "ab");
  // A lone surrogate cannot be written as PDFDocEncoding and becomes U+FFFD in UTF-16.
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(PDFText(lone), std::string("\xFE\xFF\xFF\xFD", 4));
}

// FE FF selects big-endian UTF-16 and FF FE little-endian; anything else is read as
// PDFDocEncoding. The explicit lengths keep the NUL bytes inside the literals.
TEST(PDFTextToWideTest, ReadsTheThreeForms) {
  EXPECT_EQ(FromPDF(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), u"\U0001F600");
  // The high surrogate swallows the unit after it: D83D 0041 gives one U+FFFD and no "A".
  EXPECT_EQ(FromPDF(std::string("\xFE\xFF\xD8\x3D\x00\x41", 6)), u"\uFFFD");
  EXPECT_EQ(FromPDF(std::string("\xFF\xFE\x41\x00", 4)), u"A");
  EXPECT_EQ(FromPDF("\x80\xAD"), u"\u2022\uFFFD");
  EXPECT_EQ(FromPDF(std::string("\xFE\xFF\x00\x41\x42", 5)), u"A\u4200");  // odd last byte is a high byte
  EXPECT_EQ(FromPDF(std::string("\xFF\xFE\x41\x00\x42", 5)), u"A");        // odd last byte dropped
  EXPECT_EQ(FromPDF("\xFE\xFF"), u"");
  EXPECT_EQ(FromPDF("\xFF\xFE"), u"");
  // One byte is too short for a mark, so it is read as a character.
  EXPECT_EQ(FromPDF("\xFE"), u"\u00FE");
  EXPECT_EQ(FromPDF(""), u"");
  // The first text fits PDFDocEncoding and the second needs UTF-16, so both writer paths are read
  // back.
  for (const std::u16string& w :
       {std::u16string(u"Gr\u00FC\u00DFe \u2013 \u201Cok\u201D"), std::u16string(u"\u4E2D\u6587")})
    EXPECT_EQ(FromPDF(PDFText(w)), w);
}

// The limit is below 0x7F: the delete character is replaced just like the bytes from 0x80 up.
TEST(ASCIIToWideTest, MapsHighBytesToReplacement) {
  std::u16string w;
  ASCIIToWide("A\x7F\xE9", w);
  EXPECT_EQ(w, u"A\uFFFD\uFFFD");
}

TEST(CodePage1252Test, AgreesWithTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
  if (cd == iconv_t(-1)) QM_SKIP_CHECK("system-skipped.txt", "no WINDOWS-1252 converter in the C library");
  // Starts at 1, so the NUL byte is not compared.
  for (int b = 1; b < 256; ++b) {
    char in[1] = {char(b)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    // Resets the converter, so a byte that failed before leaves no state behind for this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) continue;  // unassigned in the system table
    // Joins the two output bytes low byte first: for 0x80 they are AC 20, giving 0x20AC.
    const char16_t expected = char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
    std::u16string w;
    CodePage1252ToWide(std::string(1, char(b)), w);
    EXPECT_EQ(w, std::u16string(1, expected)) << b;
    std::string back;
    WideToCodePage1252(w, back);
    EXPECT_EQ(back, std::string(1, char(b))) << b;
  }
  iconv_close(cd);
  std::string bytes;
  // A character without a byte becomes "?", and a surrogate pair becomes one "?" rather than two.
  // U+0081 has no assigned character in the code page but still passes through as byte 0x81.
  WideToCodePage1252(u"\u20ACx\u03A9\U0001F600\u0081", bytes);
  EXPECT_EQ(bytes, "\x80x??\x81");
}

}  // namespace
}  // namespace engine
