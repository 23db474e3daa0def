#include <gtest/gtest.h>

#include <string>

#include "engine/render/images/ImageDecoder.h"
#include "engine/render/images/InlineImage.h"
#include "pdfbase/codecs/Flate.h"

using engine::ParseInlineImage;
using engine::TPDFInlineImage;

namespace {

using namespace std::string_literals;

struct TParsed {
  bool Ok = false;
  TPDFInlineImage Image;
  int32_t Position = 0;
};

// Parses the inline image of Content, which starts with the dictionary (BI already read).
TParsed Parse(const std::string& Content, engine::TPDFDictionary* Resources = nullptr) {
  TParsed R;
  R.Ok = ParseInlineImage(Content, R.Position, R.Image, Resources, nullptr);
  return R;
}

// A JPEG-shaped byte run: start of image, an APP0 segment, a scan header, entropy bytes, end.
std::string JpegLike(const std::string& Entropy) {
  return "\xFF\xD8"s + "\xFF\xE0\x00\x04\x00\x00"s + "\xFF\xDA\x00\x03\x01"s + Entropy + "\xFF\xD9"s;
}

struct TDelimitCase {
  const char* Name;
  std::string Content;
  bool Ok;
  std::string Data;
  std::string Rest;  // the content from the position the parser leaves
};

TEST(InlineImage, EndOfDataByFilterPath) {
  const std::string Control = "EI \x01xyzxyzxyz";  // EI, a blank, then ten bytes with a control byte
  const std::string High = "EI \x7Bxyzxyzxyz";     // ... with a byte above 0x7A
  const std::string Jpeg = JpegLike("ab EI cdefghijklmn\xFF\x00z");
  const TDelimitCase Cases[] = {
      {"four bytes then a blank", "/W 4 /H 1 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q 1 0 0 1 0 0 cm", true,
       "\x01\x02\x03\x04 ", "EI Q 1 0 0 1 0 0 cm"},
      {"EI with a control byte after it", "/W 9 /H 9 /F /CCF ID ab" + Control + " EI\nQ q 1 0 0 1 cm", true,
       "ab" + Control + " ", "EI\nQ q 1 0 0 1 cm"},
      {"EI with a byte above z after it", "/W 9 /H 9 /F /CCF ID ab" + High + " EI\nQ q 1 0 0 1 cm", true,
       "ab" + High + " ", "EI\nQ q 1 0 0 1 cm"},
      {"EI in the last ten bytes", "/W 9 /H 9 /F /CCF ID ab EI \x01\x02", true, "ab ", "EI \x01\x02"},
      {"JPEG holding EI", "/W 9 /H 9 /F /DCT ID " + Jpeg + " EI Q", true, Jpeg, " Q"},
      {"ASCII85 with its end", "/F /A85 /W 1 /H 1 ID 87cURD]i,\"Ebo80~> EI Q", true, "87cURD]i,\"Ebo80~>", " Q"},
      {"ASCII85 without ~>", "/F /A85 /W 1 /H 1 ID 87cURD]i,\"Ebo80 EI Q", true, "", " Q"},
      {"ASCII85 first of an array", "/F [/A85 /Fl] /W 1 /H 1 ID abc~> EI Q", true, "abc~>", " Q"},
      {"data that never end, generic", "/W 9 /H 9 /F /CCF ID \x01\x02\x03\x04\x05\x06\x07", true,
       "\x01\x02\x03\x04\x05", "\x06\x07"},
      {"unfiltered data that never end", "/W 100 /H 100 /CS /RGB /BPC 8 ID \x01\x02\x03\x04 EI", false, "", ""},
      {"unfiltered huge image", "/W 1048576 /H 1048576 /BPC 8 ID \x01\x02\x03\x04 EI", false, "", ""},
      {"no ID", "/W 4 /H 1 /BPC 8 /CS /G", false, "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TParsed R = Parse(C.Content);
    ASSERT_EQ(R.Ok, C.Ok);
    if (!C.Ok) continue;
    EXPECT_EQ(R.Image.Data, C.Data);
    EXPECT_EQ(C.Content.substr(size_t(R.Position)), C.Rest);
  }
}

TEST(InlineImage, DictionaryKeysAndAbbreviations) {
  TParsed R = Parse("/W 4 /H 1 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q");
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(R.Image.Width, 4);
  EXPECT_EQ(R.Image.Height, 1);
  EXPECT_EQ(R.Image.BitsPerComponent, 8);
  EXPECT_EQ(R.Image.ColorSpace, "DeviceGray");

  R = Parse("/IM true /W 8 /H 1 ID \xAA EI Q");
  ASSERT_TRUE(R.Ok);
  EXPECT_TRUE(R.Image.ImageMask);
  EXPECT_EQ(R.Image.BitsPerComponent, 1);
  EXPECT_EQ(R.Image.ColorSpace, "/DeviceGray");

  R = Parse("/W 2 /H 2 /F [/AHx /DCT] /DP <</K -1 /Columns 2>> /D [1 0] ID 00> EI Q");
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(R.Image.Filter, "[ /ASCIIHexDecode /DCTDecode ]");
  EXPECT_EQ(R.Image.DecodeParms, "[ <</K -1 /Columns 2>> ]");
  EXPECT_EQ(R.Image.Decode, "[ 1 0 ]");

  R = Parse("/W 1 /H 1 /BPC 8 /CS [/I /RGB 1 <0000FFFF0000>] ID \x01 EI Q");
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(R.Image.ColorSpace, "[ /Indexed /DeviceRGB 1 <0000FFFF0000> ]");
  EXPECT_EQ(R.Image.Data, "\x01 ");
}

TEST(InlineImage, NamedColourSpacesFromResources) {
  engine::TPDFStructure Arena;
  auto* Spaces = Arena.NewDictionary();
  auto* Resources = Arena.NewDictionary();
  Resources->SetValue("ColorSpace", Spaces);
  auto* Profile = Arena.NewStream("profile", false);
  Profile->Dict->SetValue("N", Arena.NewNumeric(1));
  Spaces->SetValue("CS0", Arena.NewArrayOf({Arena.NewName("ICCBased"), Profile}));
  Spaces->SetValue("CS1", Arena.NewArrayOf({Arena.NewName("CalRGB"), Arena.NewDictionary()}));
  // A highest index far above 255 and a lookup of two entries: the table stops at 256 entries and
  // the missing ones are black.
  Spaces->SetValue("CS2", Arena.NewArrayOf({Arena.NewName("Indexed"), Arena.NewName("DeviceRGB"),
                                            Arena.NewNumeric(100000), Arena.NewString("\x01\x02\x03()\\", false)}));
  Spaces->SetValue("CS3", Arena.NewName("DeviceRGB"));

  // A name the resources hold is kept as written with the space it stands for; the parser sizes the
  // data by the colour-space reader's count. A name they lack reads as DeviceRGB, as content does.
  struct TCase {
    const char* Name;
    std::string Space;
    bool WithResources;
    std::string Want;
    bool WantObject;
    int32_t Components;
  };
  const TCase Cases[] = {
      {"ICCBased by its N", "/CS0", true, "/CS0", true, 1},
      {"CalRGB", "/CS1", true, "/CS1", true, 3},
      {"Indexed", "/CS2", true, "/CS2", true, 1},
      {"entry that is a device name", "/CS3", true, "/CS3", true, 3},
      {"missing entry", "/CS9", true, "DeviceRGB", false, 3},
      {"no resources (a glyph procedure)", "/CS0", false, "DeviceRGB", false, 3},
      {"bare Indexed", "/I", false, "DeviceRGB", false, 3},
      {"device name", "/RGB", true, "DeviceRGB", false, 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TParsed R =
        Parse("/W 1 /H 1 /BPC 8 /CS " + C.Space + " /F /CCF ID \x01 EI Q", C.WithResources ? Resources : nullptr);
    ASSERT_TRUE(R.Ok);
    EXPECT_EQ(R.Image.ColorSpace, C.Want);
    EXPECT_EQ(R.Image.ColorSpaceObject != nullptr, C.WantObject);
    EXPECT_EQ(engine::InlineImageComponents(R.Image, nullptr), C.Components);
  }
  // The decoder reads the resource's object itself: the highest index capped, the table as given
  // (entries it lacks are black).
  TParsed R = Parse("/W 1 /H 1 /BPC 8 /CS /CS2 ID \x01 EI Q", Resources);
  ASSERT_TRUE(R.Ok);
  engine::TPDFImageDecoder D;
  D.LoadInlineImage(R.Image, nullptr);
  ASSERT_FALSE(D.Failed) << D.FailReason;
  EXPECT_EQ(D.ColorSpace, "Indexed");
  EXPECT_EQ(D.BaseColorSpace, "DeviceRGB");
  EXPECT_EQ(D.HiVal, 255);
  EXPECT_EQ(D.Lookup, "\x01\x02\x03()\\");
}

TEST(InlineImage, FlateEndFoundAmongManyCandidates) {
  // Stored deflate blocks carry the samples as they are, so samples that spell "EI " followed by
  // text give a candidate end every few bytes; only the last one inflates to the full image.
  std::string Samples;
  while (Samples.size() < 600000) Samples += "EI abcdefghijklm ";
  Samples.resize(600000);
  const std::string Deflated = pdfbase::FlateStore(Samples);
  const std::string Content = "/W 1000 /H 600 /BPC 8 /CS /G /F /Fl ID " + Deflated + " EI Q";
  TParsed R = Parse(Content);
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(R.Image.Data, Deflated + " ");
  EXPECT_EQ(Content.substr(size_t(R.Position)), "EI Q");

  // Data that inflate short of the image at every candidate.
  R = Parse("/W 1000 /H 601 /BPC 8 /CS /G /F /Fl ID " + Deflated + " EI Q");
  EXPECT_FALSE(R.Ok);
}

TEST(InlineImage, FlateRunLengthEnd) {
  const std::string RunLength = "\x81\x07\x02\x01\x02\x03\x80"s;  // 128 sevens, then 1 2 3: 131 bytes
  const std::string Deflated = pdfbase::FlateCompress(RunLength);
  TParsed R = Parse("/W 131 /H 1 /BPC 8 /F [/Fl /RL] ID " + Deflated + " EI Q");
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(R.Image.Filter, "[ /FlateDecode /RunLengthDecode ]");
  EXPECT_EQ(R.Image.Data, Deflated + " ");
}

}  // namespace
