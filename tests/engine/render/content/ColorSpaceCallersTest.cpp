// Malformed colour spaces read once by the colour-space reader and met by each of its callers: the
// content's cs, an image XObject, an inline image and a shading must agree on family and count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/images/ImageDecoder.h"
#include "engine/render/images/InlineImage.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/Pattern.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

const std::string kTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// Profiles and spaces the cases refer to by number.
std::vector<doctest::TExtra> SpaceObjects() {
  std::vector<doctest::TExtra> objects = {
      {10, doctest::StreamBody("p", "/N 0")},
      {11, doctest::StreamBody("p", "/N 2")},
      {12, doctest::StreamBody("p", "/N 5")},
      {13, doctest::StreamBody("p", "")},
      {14, doctest::StreamBody("p", "/N 3 /Alternate /DeviceCMYK")},
      {15, doctest::StreamBody("p", "/N 2 /Alternate /DeviceGray")},
      {16, doctest::StreamBody("p", "/N 4")},
      {17, doctest::StreamBody("p", "/N 3 /Alternate 18 0 R")},
      {18, "[/ICCBased 17 0 R]"},
      {19, "[/Indexed 19 0 R 0 <00>]"},
  };
  // Profiles without N, each standing on the next one's Alternate; the last of each chain has N 3.
  for (int32_t i = 0; i < 14; ++i) {
    const int32_t number = 30 + i;
    objects.push_back({number, doctest::StreamBody("p", i == 2 || i == 13 ? "/N 3"
                                                                          : "/Alternate [/ICCBased " +
                                                                                std::to_string(number + 1) + " 0 R]")});
  }
  return objects;
}

struct TCase {
  const char* Name;
  std::string Space;
  std::string Family;  // the painting family; empty for a refused space
  int32_t Components;
};

const TCase kCases[] = {
    {"ICCBased N 0", "[/ICCBased 10 0 R]", "", 0},
    {"ICCBased N 2 without Alternate", "[/ICCBased 11 0 R]", "", 0},
    {"ICCBased N 5", "[/ICCBased 12 0 R]", "", 0},
    {"ICCBased without N", "[/ICCBased 13 0 R]", "", 0},
    {"ICCBased without a profile", "[/ICCBased 99 0 R]", "", 0},
    {"ICCBased N 3 with a CMYK Alternate", "[/ICCBased 14 0 R]", "DeviceRGB", 3},
    {"ICCBased N 2 with a grey Alternate", "[/ICCBased 15 0 R]", "DeviceGray", 1},
    {"ICCBased N 4", "[/ICCBased 16 0 R]", "DeviceCMYK", 4},
    {"ICCBased whose Alternate holds it", "[/ICCBased 17 0 R]", "DeviceRGB", 3},
    {"Alternates three deep", "[/ICCBased 30 0 R]", "DeviceRGB", 3},
    {"Alternates past the depth guard", "[/ICCBased 33 0 R]", "", 0},
    {"Indexed over Indexed", "[/Indexed [/Indexed /DeviceRGB 0 <000000>] 0 <00>]", "", 0},
    {"Indexed without a base", "[/Indexed]", "", 0},
    {"Indexed over a refused profile", "[/Indexed [/ICCBased 11 0 R] 0 <00>]", "", 0},
    {"Indexed without a lookup", "[/Indexed /DeviceRGB 1]", "", 0},
    {"Indexed over RGB", "[/Indexed /DeviceRGB 300 <FF0000>]", "Indexed", 1},
    {"Indexed holding itself", "19 0 R", "", 0},
    {"Separation over Pattern", "[/Separation /S /Pattern " + kTint + "]", "", 0},
    {"Separation without an alternate", "[/Separation /S]", "", 0},
    {"Separation over Indexed", "[/Separation /S [/Indexed /DeviceGray 0 <00>] " + kTint + "]", "", 0},
    {"Separation over grey", "[/Separation /S /DeviceGray " + kTint + "]", "Separation", 1},
    {"DeviceN over Pattern", "[/DeviceN [/A /B] /Pattern " + kTint + "]", "", 0},
    {"DeviceN without an alternate", "[/DeviceN [/A /B]]", "", 0},
    {"DeviceN without colorants", "[/DeviceN [] /DeviceGray " + kTint + "]", "", 0},
    {"DeviceN over grey", "[/DeviceN [/A /B] /DeviceGray " + kTint + "]", "DeviceN", 2},
    {"unknown family", "[/Foo]", "", 0},
    {"a number", "7", "", 0},
};

// The colour text EPS output writes for "/CS0 cs 0.2 0.4 0.6 0.8 sc": as many operands as the
// space takes, the last ones; a refused space sets no colour and the first fill stays black.
std::string ContentText(const TCase& C) {
  if (C.Family == "DeviceGray") return "0.8 setgray";
  if (C.Family == "DeviceRGB") return "0.4 0.6 0.8 setrgbcolor";
  if (C.Family == "DeviceCMYK") return "0.2 0.4 0.6 0.8 setcmykcolor";
  if (C.Family.empty()) return "0 setgray";
  return {};  // the special spaces' texts are their own tests'
}

TEST(ColorSpaceCallersTest, MalformedSpacesReadAlikeEverywhere) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    std::vector<doctest::TExtra> objects = SpaceObjects();
    objects.push_back({5, doctest::StreamBody("\x10\x20\x30\x40",
                                              "/Width 1 /Height 1 /BitsPerComponent 8 "
                                              "/ColorSpace " +
                                                  c.Space)});
    objects.push_back(
        {6, "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace " + c.Space + " /Function " + kTint + " >>"});
    const std::string file = rendertest::PageFile("/CS0 cs 0.2 0.4 0.6 0.8 sc 0 0 1 1 re f",
                                                  "/Resources << /ColorSpace << /CS0 " + c.Space + " >> >>", objects);
    TPDFDocument doc;
    ASSERT_EQ(doctest::LoadBytes(doc, file), 0);

    // The reader.
    const TPDFColorSpaceInfo space =
        TPDFColorSpaceReader(nullptr).Read(doc.ResolveObject(6)->AsDictionary()->GetValue("ColorSpace"));
    EXPECT_EQ(space.DeviceName(), c.Family);
    EXPECT_EQ(space.Components, c.Components);
    EXPECT_EQ(space.Usable(), space.Problem.empty()) << space.Problem;

    // An image XObject: refused spaces fail the image, others give the family and count (their
    // samples may still be refused later: a tint transform of the wrong size).
    TPDFImageDecoder image;
    image.LoadFromObject(doc.ResolveObject(5)->AsStream());
    if (c.Family.empty()) {
      EXPECT_TRUE(image.Failed);
      EXPECT_EQ(image.FailReason, "image object 5: " + space.Problem);
    } else {
      EXPECT_EQ(image.ColorSpace, c.Family);
      EXPECT_EQ(image.Components(), c.Components);
    }

    // An inline image naming the resource: the parser sizes its data by the same count, and the
    // decoder reads the same space.
    TPDFDictionary* resources = doc.ResolveObject(3)->AsDictionary()->GetValue("Resources")->AsDictionary();
    const std::string content = "/W 1 /H 1 /BPC 8 /CS /CS0 ID \x10\x20\x30\x40 EI Q";
    int32_t position = 0;
    TPDFInlineImage inlineImage;
    ASSERT_TRUE(ParseInlineImage(content, position, inlineImage, resources, nullptr));
    EXPECT_EQ(InlineImageComponents(inlineImage, nullptr), c.Components);
    TPDFImageDecoder inlineDecoder;
    inlineDecoder.LoadInlineImage(inlineImage, nullptr);
    if (c.Family.empty()) {
      EXPECT_EQ(inlineDecoder.FailReason, "inline image: " + space.Problem);
    } else {
      EXPECT_EQ(inlineDecoder.ColorSpace, c.Family);
      EXPECT_EQ(inlineDecoder.Components(), c.Components);
    }

    // A shading takes device components and tints; the family is the reader's.
    pdfbase::TPDFSimpleColorManager manager;
    TVPLPattern shading(&manager);
    shading.SetFullMode();
    shading.Load(doc.ResolveObject(6)->AsDictionary(), nullptr);
    EXPECT_EQ(shading.SpaceFamily, space.FamilyName());
    EXPECT_EQ(shading.ComponentCount, c.Family == "Indexed" ? 0 : c.Components);

    // Content: sc takes as many operands as the space has.
    const rendertest::TTrace t = rendertest::TraceFile(file, 72, [](TPDFRenderer& r) { r.OutputKind = 3; });
    EXPECT_EQ(t.Error, "");
    const std::string prefix = R"({"op":"SetColorText","text":")";
    std::string text;
    for (const std::string& call : t.Calls)
      if (call.rfind(prefix, 0) == 0) text = call.substr(prefix.size(), call.size() - prefix.size() - 2);
    if (!ContentText(c).empty()) {
      EXPECT_EQ(text, ContentText(c));
    }
  }
}

TEST(ColorSpaceCallersTest, NamesAndPatterns) {
  TPDFStructure arena;
  TPDFDictionary* resources =
      arena
          .ParseObject(
              "<< /ColorSpace << /P [/Pattern [/ICCBased << >>]] /Q [/Pattern /DeviceCMYK] /G /DeviceGray >> >>")
          ->AsDictionary();
  const TPDFColorSpaceReader reader(nullptr, resources);
  const struct {
    const char* Name;
    std::string Family;
    int32_t Components;
  } cases[] = {
      {"/DeviceCMYK", "DeviceCMYK", 4},
      {"/G", "DeviceGray", 1},
      {"/Q", "Pattern", 4},
      {"/P", "Pattern", 0},  // an underlying space that cannot be read: coloured patterns only
      {"/Pattern", "Pattern", 0},
      {"/Missing", "DeviceRGB", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPDFColorSpaceInfo space = reader.ReadName(c.Name);
    EXPECT_EQ(space.DeviceName(), c.Family);
    EXPECT_EQ(space.Components, c.Components);
  }
  // Inside a space a name is a family, never a resource.
  EXPECT_FALSE(reader.Read(arena.ParseObject("[/Indexed /G 0 <00>]")).Usable());
}

}  // namespace
}  // namespace engine
