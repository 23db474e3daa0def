// The data folder the build makes: every text of the table in both language files, help pages, and
// every picture the windows load, at the size they show it.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "tests/support/TestSupport.h"

namespace qmtest::paths {
extern const char* const kAppDataDir;
}

using namespace app;

namespace {

std::vector<std::pair<int32_t, std::string>> TableTexts() {
  std::ifstream In(std::string(qmtest::paths::kSourceDir) + "/app/data/texts.tsv");
  std::vector<std::pair<int32_t, std::string>> Out;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == '#') continue;
    std::stringstream S(Line);
    std::string Id, En;
    std::getline(S, Id, '\t');
    std::getline(S, En, '\t');
    Out.emplace_back(std::stoi(Id), En);
  }
  return Out;
}

}  // namespace

TEST(AppData, LanguageFilesHoldEveryText) {
  NLSFolder = std::string(qmtest::paths::kAppDataDir) + "/NLS/";
  const auto Table = TableTexts();
  ASSERT_GT(Table.size(), 90u);
  for (const char* Code : {"EN", "FR"}) {
    ASSERT_TRUE(LoadLanguage(Code)) << Code;
    for (const auto& [Id, En] : Table) EXPECT_NE(LanguageText(Id, "\x01missing"), "\x01missing") << Code << " " << Id;
  }
  ASSERT_TRUE(LoadLanguage("EN"));
  EXPECT_EQ(LanguageText(54, ""), "Page ");
  EXPECT_EQ(LanguageText(2128, ""),
            "Another favorite with the same name already exists.\r\nDo you wish to overwrite it ?");
  ASSERT_TRUE(LoadLanguage("FR"));
  EXPECT_EQ(LanguageText(71, ""), "Oui");
  EXPECT_EQ(LanguageText(90, ""), "Sans titre");
  ListLanguages();
  EXPECT_EQ(LanguageList, (std::vector<std::string>{"EN", "FR"}));
  for (int Mode : {0, 2}) {
    RunMode = uint8_t(Mode);
    EXPECT_TRUE(GetHelpFileName("EN"));
    EXPECT_TRUE(GetHelpFileName("FR"));
  }
  RunMode = 0;
  ClearLanguageTexts();
  NLSFolder.clear();
}

TEST(AppData, PicturesAtTheirSizes) {
  const std::string Images = std::string(qmtest::paths::kAppDataDir) + "/Images/";
  const struct {
    const char* Name;
    int Size;
  } Cases[] = {
      {"QMD_Left128.png", 128},
      {"QMD_Right128.png", 128},
      {"QMD_PinUp24.png", 24},
      {"QMD_PinDown24.png", 24},
      {"QMD_PinDis24.png", 24},
      {"QMD_Rename24.png", 24},
      {"QMD_Save24.png", 24},
      {"QMD_SaveAs24.png", 24},
      {"QMD_Delete24.png", 24},
      {"QMD_Close24.png", 24},
      {"QMD_Rwd27En.png", 27},
      {"QMD_Rwd27Dis.png", 27},
      {"QMD_Fwd27En.png", 27},
      {"QMD_Fwd27Dis.png", 27},
      {"QMD_PObj24.png", 24},
      {"QMD_Note.png", 24},
      {"QMD_MsgBoxInf.png", 64},
      {"QMD_MsgBoxWar.png", 64},
      {"QMD_MsgBoxQue.png", 64},
      {"QMD_MsgBoxErr.png", 64},
      {"QMD_PDFIcon24.png", 32},
      {"QMD_Processing95.png", 48},
      {"QMD_Cancel32.png", 32},
      {"QMD_NewPDF48.png", 48},
      {"QMD_NewPDF48_Disabled.png", 48},
      {"QMD_LoadPDF48.png", 48},
      {"QMD_LoadPDF48_Disabled.png", 48},
      {"QMD_Import48.png", 48},
      {"QMD_CCW9048.png", 48},
      {"QMD_CW9048.png", 48},
      {"QMD_Flip48.png", 48},
      {"QMD_Delete48.png", 48},
      {"QMD_Exit64.png", 64},
      {"QMD_Exit64_Disabled.png", 64},
      {"QMD_ItemMark.png", 24},
      {"QMD_ItemSign.png", 24},
      {"QMD_ItemRect.png", 24},
      {"QMD_ItemText.png", 24},
      {"QMD_ItemNote.png", 24},
      {"QMD_ItemStamp.png", 24},
      {"QMD_ItemDig.png", 24},
      {"QMD_cursorMove.bmp", 32},
      {"QMD_cursorCopy.bmp", 32},
  };
  for (const auto& C : Cases) {
    QImage I;
    ASSERT_TRUE(I.load(QString::fromStdString(Images + C.Name))) << C.Name;
    EXPECT_EQ(I.size(), QSize(C.Size, C.Size)) << C.Name;
  }
}
