#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/fonts/FontFamilies.h"

namespace platform::gdi {
namespace {

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(FontFamilies, CharsetsAndAliases) {
  const auto all = FontFamilyNames(DEFAULT_CHARSET);
  EXPECT_TRUE(Has(all, "DejaVu Sans"));
  EXPECT_TRUE(Has(all, "Liberation Sans"));
  EXPECT_TRUE(Has(all, "Arial"));
  EXPECT_TRUE(Has(all, "Times New Roman"));
  const auto japanese = FontFamilyNames(SHIFTJIS_CHARSET);
  EXPECT_TRUE(Has(japanese, "IPAGothic"));
  EXPECT_TRUE(Has(japanese, "MS Gothic"));
  EXPECT_FALSE(Has(japanese, "Arial"));
  EXPECT_FALSE(Has(japanese, "DejaVu Sans"));

  // Every listed alias really resolves to its target.
  for (const auto& face : AliasedFaces()) {
    TInstalledFont font;
    if (!Has(all, face)) continue;
    ASSERT_TRUE(FindInstalledFont(face, false, false, font)) << face;
    EXPECT_EQ(font.Family, AliasTarget(face)) << face;
  }
  TInstalledFont bold;
  ASSERT_TRUE(FindInstalledFont("Arial", true, true, bold));
  EXPECT_NE(bold.File.find("LiberationSans-BoldItalic"), std::string::npos);
}

// Faces found straight from their files are the ones fontconfig gives for the same question: family,
// file and face index, in every style, for each aliased face and its target.
TEST(FontFamilies, KnownFacesAreFontconfigsAnswer) {
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
    if (const char* value = std::getenv(name); value && *value)
      GTEST_SKIP() << name << " is set: every face comes from fontconfig";
  std::vector<std::string> faces;
  for (const auto& face : AliasedFaces()) {
    faces.push_back(face);
    faces.push_back(AliasTarget(face));
  }
  std::vector<std::string> known;
  for (const auto& face : faces)
    for (const bool bold : {false, true})
      for (const bool italic : {false, true}) {
        TInstalledFont direct, asked, remembered;
        if (!FindKnownFont(face, bold, italic, direct)) continue;
        known.push_back(face);
        SCOPED_TRACE(face + (bold ? " bold" : "") + (italic ? " italic" : ""));
        ASSERT_TRUE(FindFontconfigFont(face, bold, italic, asked));
        EXPECT_EQ(direct.Family, asked.Family);
        EXPECT_EQ(direct.File, asked.File);
        EXPECT_EQ(direct.Index, asked.Index);
        ASSERT_TRUE(FindInstalledFont(face, bold, italic, remembered));
        EXPECT_EQ(remembered.File, asked.File);
      }
  // The build's font packages (fonts-liberation2, fonts-urw-base35, fonts-crosextra-carlito and -caladea)
  // install every one of them: six Windows faces and their six targets, four styles each.
  EXPECT_EQ(known.size(), 48u);
  TInstalledFont font;
  EXPECT_FALSE(FindKnownFont("DejaVu Sans", false, false, font));
  EXPECT_FALSE(FindKnownFont("MS Gothic", false, false, font));
}

int Collect(const LOGFONTA* Font, const NEWTEXTMETRICEXA*, DWORD, LPARAM Param) {
  reinterpret_cast<std::vector<std::string>*>(Param)->emplace_back(Font->lfFaceName);
  return reinterpret_cast<std::vector<std::string>*>(Param)->size() < 3 ? 1 : 0;
}

TEST(FontFamilies, EnumerationStopsWhenAsked) {
  LOGFONTA font;
  font.lfCharSet = DEFAULT_CHARSET;
  std::vector<std::string> names;
  EXPECT_EQ(EnumFontFamiliesExA(0, &font, Collect, reinterpret_cast<LPARAM>(&names), 0), 0);
  EXPECT_EQ(names.size(), 3u);
  names.clear();
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "arial");
  EnumFontFamiliesExA(0, &font, Collect, reinterpret_cast<LPARAM>(&names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"Arial"});
  EXPECT_EQ(EnumFontFamiliesExA(0, nullptr, Collect, 0, 0), 0);
}

// Callers keep only scalable families by these bits; every family here is one.
TEST(FontFamilies, EveryFamilyIsScalable) {
  LOGFONTA font;
  font.lfCharSet = DEFAULT_CHARSET;
  int32_t Families = 0;
  EnumFontFamiliesExA(
      0, &font,
      [](const LOGFONTA*, const NEWTEXTMETRICEXA* Metric, DWORD Type, LPARAM Param) {
        EXPECT_EQ(Metric->tmPitchAndFamily & 6, 6);
        EXPECT_EQ(Type & TRUETYPE_FONTTYPE, TRUETYPE_FONTTYPE);
        ++*reinterpret_cast<int32_t*>(Param);
        return 1;
      },
      reinterpret_cast<LPARAM>(&Families), 0);
  EXPECT_GT(Families, 0);
}

}  // namespace
}  // namespace platform::gdi
