// The data folder the build makes: every text of the table in both language files, help pages, and
// every picture the windows load, at the size they show it.
#include <gtest/gtest.h>

#include <QImage>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "tests/app/shell/texts/LanguageFixture.h"
#include "tests/support/TestSupport.h"

namespace qmtest::paths {
// PicturesAtTheirSizes appends "/Images/" to this path, so it is expected without a trailing
// slash.
extern const char* const kAppDataDir;
}

using namespace app;

namespace {

// Reads the id and English columns in file order, keeping repeated ids. A file that can't be
// opened gives an empty list, which the size check in LanguageFilesHoldEveryText turns into a
// failure.
std::vector<std::pair<int32_t, std::string>> TableTexts() {
  std::ifstream In(std::string(qmtest::paths::kSourceDir) + "/app/data/texts.tsv");
  std::vector<std::pair<int32_t, std::string>> Out;
  for (std::string Line; std::getline(In, Line);) {
    // Blank lines and # lines hold no id; std::stoi below would throw on them.
    if (Line.empty() || Line[0] == '#') continue;
    std::stringstream S(Line);
    std::string Id, En;
    // Splits at tabs, so blanks inside or at the end of a text survive. A row of 7, Yes and Oui
    // gives 7 and "Yes"; columns after the second are ignored.
    std::getline(S, Id, '\t');
    std::getline(S, En, '\t');
    Out.emplace_back(std::stoi(Id), En);
  }
  return Out;
}

// The C string literals from At on, joined as the compiler joins adjacent ones; At ends after them.
std::string Literal(const std::string& Code, size_t& At) {
  std::string Out;
  // Each round takes one quoted piece. White space before a piece, line breaks included, is
  // skipped, so "ab" on one line and "cd" on the next give abcd. Where no quote follows, the text
  // gathered so far is returned, empty if there was no literal at all.
  for (;;) {
    while (At < Code.size() && std::isspace(uint8_t(Code[At]))) ++At;
    if (At >= Code.size() || Code[At] != '"') return Out;
    for (++At; At < Code.size() && Code[At] != '"'; ++At) {
      // A backslash that is the file's last character is taken as it stands, since there is no
      // character after it to read.
      if (Code[At] != '\\' || At + 1 >= Code.size()) {
        Out += Code[At];
        continue;
      }
      const char E = Code[++At];
      Out += E == 'r' ? '\r' : E == 'n' ? '\n' : E == 't' ? '\t' : E;
    }
    ++At;
  }
}

// Every text the program's sources ask for by a literal id: the id, and its English default where a
// literal follows the id (as in LanguageText(3040, "Not a ...") or {3062, "Saving ..."}).
std::map<int32_t, std::vector<std::string>> TextsInTheSources() {
  // Keeps one default for each place that asks, so two places giving different English for the
  // same id are both checked against the table.
  std::map<int32_t, std::vector<std::string>> Out;
  for (const auto& Entry :
       std::filesystem::recursive_directory_iterator(std::string(qmtest::paths::kSourceDir) + "/app")) {
    const std::string Ext = Entry.path().extension().string();
    if (Ext != ".cpp" && Ext != ".h") continue;
    std::ifstream In(Entry.path(), std::ios::binary);
    const std::string Code((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    for (size_t At = 0; At < Code.size(); ++At) {
      // A number starts only where no letter, digit or underscore comes before it, so the 24 in
      // Icon24 is passed over. The scan works on plain characters and also reads comments and
      // string literals.
      if (!std::isdigit(uint8_t(Code[At])) || (At > 0 && (std::isalnum(uint8_t(Code[At - 1])) || Code[At - 1] == '_')))
        continue;
      size_t End = At;
      while (End < Code.size() && std::isdigit(uint8_t(Code[End]))) ++End;
      // At most nine digits are converted, because 999999999 still fits an int32_t while a longer
      // run could make std::stoi throw.
      const int32_t Id = std::stoi(Code.substr(At, std::min<size_t>(End - At, 9)));
      size_t Next = End;
      while (Next < Code.size() && Code[Next] == ' ') ++Next;
      // 13 and 15 are the lengths of the two prefixes, bracket included. The id must follow the
      // bracket directly, and the tests on At keep the subtraction from wrapping near the start of
      // the file.
      const bool Called = (At >= 13 && Code.compare(At - 13, 13, "LanguageText(") == 0) ||
                          (At >= 15 && Code.compare(At - 15, 15, "LanguageFormat(") == 0);
      // Inside one of the two calls any id counts, such as 54. A bare number counts only from 3000
      // to 3999, so that ordinary numbers in lists are not taken for ids.
      if (Next < Code.size() && Code[Next] == ',' && (Called || (Id >= 3000 && Id < 4000))) {
        size_t From = Next + 1;
        while (From < Code.size() && std::isspace(uint8_t(Code[From]))) ++From;
        const bool Quoted = From < Code.size() && Code[From] == '"';
        const std::string Default = Literal(Code, From);
        // A bare number also needs a literal after it: {3062, "Saving ..."} is kept, {3062, 5} is
        // not. A call whose second argument is no literal is still recorded, with an empty
        // default.
        if (Called || Quoted) Out[Id].push_back(Default);
      }
      // The loop's own step then skips the character after the digits, which can't begin a number.
      At = End;
    }
  }
  return Out;
}

// Gathers %1 to %9 as a set, so order and repetition don't count: "%2 of %1, %2" gives %1 and %2.
// A translation may therefore move its arguments around, but not drop or add one.
std::set<std::string> Placeholders(const std::string& Text) {
  std::set<std::string> Out;
  for (size_t At = Text.find('%'); At != std::string::npos && At + 1 < Text.size(); At = Text.find('%', At + 1))
    if (Text[At + 1] >= '1' && Text[At + 1] <= '9') Out.insert(Text.substr(At, 2));
  return Out;
}

// A test that changes the run mode leaves a plain run behind it.
class AppData : public qmtest::TLanguageTest {
 protected:
  void TearDown() override {
    // RunMode is a global that LanguageFilesHoldEveryText leaves at 2. TearDown also runs after a
    // failed ASSERT, so the next test starts from 0 either way.
    RunMode = 0;
    qmtest::TLanguageTest::TearDown();
  }
};

}  // namespace

// Every text the program asks for is in the table; the program's own messages (ids from 3000) say
// in English what their code says by default, and each French text takes the same arguments.
TEST_F(AppData, EveryMessageOfTheProgramIsInBothLanguages) {
  const auto Asked = TextsInTheSources();
  // Without a lower bound, a scan that found next to nothing would let the loops below pass
  // unnoticed.
  ASSERT_GT(Asked.size(), 150u);
  ASSERT_TRUE(LoadLanguage("EN"));
  std::map<int32_t, std::string> English;
  // The texts come from the loaded EN language file, not from the table's English column, so the
  // checks cover the file the build made. They are held as copies, which stay English once FR is
  // loaded.
  for (const auto& [Id, En] : TableTexts()) English[Id] = LanguageText(Id, "");
  for (const auto& [Id, Defaults] : Asked) {
    // Must come before English[Id], which would quietly insert an empty text for an unknown id.
    // Defaults has at least one entry, since an id enters the map only by push_back.
    ASSERT_TRUE(English.count(Id)) << Id << " " << Defaults.front();
    // Lower ids only have to be in the table; their defaults in the code are not compared.
    if (Id >= 3000)
      for (const std::string& D : Defaults) EXPECT_EQ(English[Id], D) << Id;
  }
  ASSERT_TRUE(LoadLanguage("FR"));
  for (const auto& [Id, En] : English) EXPECT_EQ(Placeholders(LanguageText(Id, "")), Placeholders(En)) << Id;
}

TEST_F(AppData, LanguageFilesHoldEveryText) {
  const auto Table = TableTexts();
  ASSERT_GT(Table.size(), 90u);
  for (const char* Code : {"EN", "FR"}) {
    ASSERT_TRUE(LoadLanguage(Code)) << Code;
    // The default starts with a control character so that it can't be mistaken for a real text;
    // getting it back means the file lacks the id. The hex escape ends before the m, which is no
    // hex digit.
    for (const auto& [Id, En] : Table) EXPECT_NE(LanguageText(Id, "\x01missing"), "\x01missing") << Code << " " << Id;
  }
  ASSERT_TRUE(LoadLanguage("EN"));
  // The trailing blank is part of the text and has to survive the build and the loading, as do the
  // CR and LF in the next one.
  EXPECT_EQ(LanguageText(54, ""), "Page ");
  EXPECT_EQ(LanguageText(2128, ""),
            "Another favorite with the same name already exists.\r\nDo you wish to overwrite it ?");
  ASSERT_TRUE(LoadLanguage("FR"));
  EXPECT_EQ(LanguageText(71, ""), "Oui");
  EXPECT_EQ(LanguageText(90, ""), "Sans titre");
  ListLanguages();
  // Compares the whole list, so a further language or another order fails too.
  EXPECT_EQ(LanguageList, (std::vector<std::string>{"EN", "FR"}));
  // Help must be found for both languages in each of these run modes. The last value stays set
  // until TearDown.
  for (int Mode : {0, 2}) {
    RunMode = uint8_t(Mode);
    EXPECT_TRUE(GetHelpFileName("EN"));
    EXPECT_TRUE(GetHelpFileName("FR"));
  }
}

TEST_F(AppData, PicturesAtTheirSizes) {
  const std::string Images = std::string(qmtest::paths::kAppDataDir) + "/Images/";
  // Size is the expected width and height in pixels and can differ from the number in the name:
  // QMD_PDFIcon24.png is 32 and QMD_Processing95.png is 48.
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
    // A picture that doesn't load ends the test, as its size would mean nothing; a wrong size is
    // reported and the loop goes on.
    ASSERT_TRUE(I.load(QString::fromStdString(Images + C.Name))) << C.Name;
    EXPECT_EQ(I.size(), QSize(C.Size, C.Size)) << C.Name;
  }
}
