/*
 * Checks how skins are read from XML, how colour texts become 32-bit numbers, and which skin is in
 * force after a good, bad or missing file. The early tests read a local TModuleSkin or the root
 * that LoadXMLModuleSkinText returns. The last one drives the global Skin through LoadSkin and
 * LoadSkinFile, so InitializeUtils has to run first and FinalizeUtils last. The font "Arial" marks
 * the built-in skin in the hostile-file test, since the files and the earlier skin there name
 * other fonts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/shell/core/ProgramState.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/skin/SkinFile.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace app;

// Pins the built-in text by its size, its opening and one whole section, so an edit to that text
// has to change the numbers here as well.
TEST(SkinFile, BuiltInTextIsExact) {
  const std::string T = kDefaultSkinText;
  EXPECT_EQ(T.size(), 2735u);
  EXPECT_EQ(
      T.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><XMLModuleSkin>\t<Header>\t\t<Version>1.00</Version>", 0), 0u);
  EXPECT_NE(T.find("\t<Office>\t\t<Style/>\t\t<Transparent>False</Transparent>\t\t<Use>True</Use>\t</Office>"),
            std::string::npos);
  EXPECT_EQ(T.find('\n'), std::string::npos);
  // No load call comes before the reads below: a new TModuleSkin already holds the built-in skin.
  TModuleSkin Skin;
  auto& R = *Skin.SkinRoot;
  EXPECT_EQ(R.Header().DefautFont(), "Arial");
  EXPECT_EQ(R.Header().DefautFontSize(), 8);
  EXPECT_EQ(R.Button().BorderWidth(), 1);
  EXPECT_EQ(TModuleSkin::StrToColor(R.Caption().BorderColor()), 0x1FFFFFFF);
  EXPECT_EQ(TModuleSkin::StrToColor(R.Button().ColorDown()), 0x002DA2E4);
  EXPECT_EQ(R.General().TitleColor(), "#984807");
}

TEST(SkinFile, ColourTable) {
  // "#" texts put red first, while the number holds red in its lowest byte: "#984807" is red 98,
  // green 48, blue 07 and gives 0x00074898. "$" texts are plain hexadecimal and keep their order.
  // "#" needs exactly six hexadecimal digits, and a leading blank is refused. Refused texts give
  // 0, which is also black, so a caller can't tell the two apart by the number.
  struct {
    const char* Text;
    int32_t Value;
  } const Cases[] = {
      {"#984807", 0x00074898},
      {"#eeddba", 0x00BADDEE},
      {"clnone", 0x1FFFFFFF},
      {"CLNONE", 0x1FFFFFFF},
      {"$00286450", 0x00286450},
      {"255", 255},
      {"#12345", 0},
      {"#1234567", 0},
      {"clRed", 0},
      {"", 0},
      {" #984807", 0},
      {"#98480G", 0},
      {"-16777201", -16777201},
  };
  for (const auto& C : Cases) EXPECT_EQ(ColorTextToColor(C.Text), C.Value) << C.Text;
}

TEST(SkinFile, FallbacksAndReorderedSections) {
  // Sections stand in an unusual order, one element is unknown, and the values are blank,
  // malformed or absent, to show that each is looked up by name and falls back on its own.
  const std::string Xml =
      "<XMLModuleSkin><Grid/><Button><Extra>1</Extra><BorderWidth>wide</BorderWidth><Color>#FF0000</Color>"
      "</Button><General><TitleColor>   </TitleColor><HelpColor1> #984807</HelpColor1></General>"
      "<Header><DefautFontSize></DefautFontSize></Header><Office><Use>false</Use></Office></XMLModuleSkin>";
  const auto R = LoadXMLModuleSkinText(Xml);
  // A value of blanks alone counts as empty and takes the default. One with other characters keeps
  // its leading blank, as HelpColor1 shows, and then fails as a colour.
  EXPECT_EQ(R->General().TitleColor(), "$00286450");
  EXPECT_EQ(R->General().HelpColor1(), " #984807");
  EXPECT_EQ(ColorTextToColor(R->General().HelpColor1()), 0);
  EXPECT_EQ(R->General().HelpColor2(), "$003C9377");  // missing element
  // "wide" is no number, so the default 1 stands. The two font sizes below get their 8 from a
  // missing and from an empty element.
  EXPECT_EQ(R->Button().BorderWidth(), 1);
  EXPECT_EQ(R->Button().TextFontSize(), 8);
  EXPECT_EQ(R->Header().DefautFontSize(), 8);
  EXPECT_EQ(ColorTextToColor(R->Button().ColorTo()), 0);  // missing colour: black, no fallback
  EXPECT_EQ(ColorTextToColor(R->Button().Color()), 0x000000FF);
  EXPECT_EQ(R->Panel().Color(), "");  // missing section
  EXPECT_EQ(R->Office().Use(), "false");
}

namespace {

// Name serves as the file's base name and as the label of a failed check, so it has to be unique
// within the table.
struct THostileCase {
  const char* Name;
  std::string Text;
};

}  // namespace

// Hostile files give the built-in skin and make the parser open nothing: the external parts are named
// FIFOs, which an opening reader would wait on for ever (the test's time-out).
TEST(SkinFile, HostileFilesGiveTheBuiltInSkin) {
  qmtest::TempDir Dir;
  const std::string Fifo = (Dir / "fifo").string();
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // Each entity from b to j is ten of the one before it. With a being 10 letters, b is 100, and
  // &j; would expand to 10^10 letters from a file of well under a kilobyte.
  std::string Bomb = "<?xml version=\"1.0\"?><!DOCTYPE XMLModuleSkin [<!ENTITY a \"aaaaaaaaaa\">";
  for (char E = 'b'; E <= 'j'; ++E) {
    Bomb += std::string("<!ENTITY ") + E + " \"";
    for (int k = 0; k < 10; ++k) Bomb += std::string("&") + char(E - 1) + ";";
    Bomb += "\">";
  }
  Bomb += "]><XMLModuleSkin><Header><DefautFont>&j;</DefautFont></Header></XMLModuleSkin>";
  // The "big" case is ordinary markup padded with 2 << 20, or 2097152, blanks, so its size is what
  // gets it refused. The "root" case is well-formed but has another root element.
  const THostileCase Cases[] = {
      {"bomb", Bomb},
      {"dtd", "<?xml version=\"1.0\"?><!DOCTYPE XMLModuleSkin SYSTEM \"" + Fifo +
                  "\"><XMLModuleSkin><Header><DefautFont>X</DefautFont></Header></XMLModuleSkin>"},
      {"entity", "<?xml version=\"1.0\"?><!DOCTYPE XMLModuleSkin [<!ENTITY e SYSTEM \"file://" + Fifo +
                     "\">]><XMLModuleSkin><Header><DefautFont>&e;</DefautFont></Header></XMLModuleSkin>"},
      {"big",
       "<XMLModuleSkin><Header><DefautFont>X</DefautFont></Header>" + std::string(2 << 20, ' ') + "</XMLModuleSkin>"},
      {"notxml", "Header: DefautFont=X"},
      {"root", "<Skin><Header><DefautFont>X</DefautFont></Header></Skin>"},
  };
  for (const auto& C : Cases) {
    const std::string File = (Dir / (std::string(C.Name) + ".skin")).string();
    std::ofstream(File, std::ios::binary) << C.Text;
    TModuleSkin Skin;
    // An earlier skin is loaded first so that a failed load which kept it would show up as
    // "Earlier".
    Skin.LoadFromXMLText("<XMLModuleSkin><Header><DefautFont>Earlier</DefautFont></Header></XMLModuleSkin>");
    EXPECT_THROW(Skin.LoadFromXML(File), platform::Exception) << C.Name;
    // A failed LoadFromXML throws and also leaves SkinRoot empty, so a caller that catches the
    // exception has no skin to read until another load succeeds.
    EXPECT_FALSE(Skin.SkinRoot) << C.Name;
    Skin.LoadFileOrBuiltIn(File);
    ASSERT_TRUE(Skin.SkinRoot);
    EXPECT_EQ(Skin.SkinRoot->Header().DefautFont(), "Arial") << C.Name;  // not the earlier skin's
  }
  TModuleSkin Skin;
  Skin.LoadFromXMLText("<XMLModuleSkin><Header><DefautFont>Earlier</DefautFont></Header></XMLModuleSkin>");
  Skin.LoadFileOrBuiltIn((Dir / "missing.skin").string());  // a missing file keeps the skin
  EXPECT_EQ(Skin.SkinRoot->Header().DefautFont(), "Earlier");
}

// Start-up's skin: the Common folder's Default.skin, else the program's, else the built-in one; a file
// that is found but fails gives the built-in skin, not the other file.
TEST(SkinFile, LoadSkinSearchesCommonThenProgramFolder) {
  qmtest::TempDir Dir;
  TUtilsRoots Roots;
  Roots.ProgramFolder = (Dir / "bin").string();
  Roots.DataFolder = (Dir / "share").string() + "/";
  Roots.LocalAppData = (Dir / "data").string();
  Roots.TempBase = Dir.path().string();
  InitializeUtils(Roots);
  // Folder has to end in a slash, because the file name is simply appended. 26 is the length of
  // "<Caption>Default</Caption>"; if the built-in text lost that element, find would return npos
  // and replace would throw.
  auto Write = [](const std::string& Folder, const std::string& Caption) {
    std::filesystem::create_directories(Folder);
    std::string Text = kDefaultSkinText;
    Text.replace(Text.find("<Caption>Default</Caption>"), 26, "<Caption>" + Caption + "</Caption>");
    std::ofstream(Folder + "Default.skin") << Text;
  };
  auto Caption = [] { return Skin && Skin->SkinRoot ? Skin->SkinRoot->Header().Caption() : "none"; };
  LoadSkin();
  EXPECT_EQ(Caption(), "Default");
  // The program's file stays in place when the common one is added below, so "Common" proves
  // precedence and not just presence.
  Write(SkinsFolder, "Program");
  LoadSkin();
  EXPECT_EQ(Caption(), "Program");
  Write(CommonFolder + "Skins/", "Common");
  LoadSkin();
  EXPECT_EQ(Caption(), "Common");
  LoadSkinFile((Dir / "missing.skin").string());  // a missing file keeps the skin
  EXPECT_EQ(Caption(), "Common");
  // Cuts the common file short while the program folder still holds a good one, so "Default" shows
  // that the search ends at the first file found.
  std::ofstream(CommonFolder + "Skins/Default.skin") << "<XMLModuleSkin><Header>";
  LoadSkin();
  EXPECT_EQ(Caption(), "Default");
  FinalizeUtils();
  EXPECT_FALSE(Skin);
}
