/*
 * Checks the language tables: reading "id=text" lines, placing arguments, decoding, refusing bad
 * codes and oversized files, refreshing controls and choosing a default language. The
 * LanguageFolder fixture writes small files to a temporary folder and points the global NLSFolder
 * at it. LoadLanguage then reads one file, replaces the table that LanguageText and LanguageFormat
 * look in, and calls the registered controls. A refused load leaves the texts in force. All this
 * state is global, so it has to be cleared after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "tests/support/TestSupport.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

class LanguageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    NLSFolder = (dir / "NLS").string() + "/";
    Write("EN", "90=Untitled\n");
    // In the file, \r stands for a line break and \s for a blank that would be hard to see at a
    // line's end. The rest are edge cases: a repeated id, ids with blanks around them, a comment,
    // a bracketed line and a line with no equals sign.
    Write("FR", "3=Annuler\n3=Abandon\n55=Renommer\\rce document\n56=fin\\s\n 57 = blanc\n57 =x\n; 58=c\n[59=s]\nx\n");
  }
  void TearDown() override {
    ClearLanguageTexts();
    // The list holds addresses of counters that lived in a test's body and are gone by now, so a
    // later load would call dead objects if they stayed.
    LanguageControls.clear();
    CurrentLanguage.clear();
    NLSFolder.clear();
  }
  // Replaces any earlier file of that code. Binary mode keeps the bytes as given, which the
  // byte-order tests rely on. The texts in force don't change until LoadLanguage is called.
  void Write(const std::string& Code, const std::string& Text) {
    fs::create_directories(dir / "NLS" / Code);
    std::ofstream(dir / "NLS" / Code / (Code + "_Quillmark.nls"), std::ios::binary) << Text;
  }
  qmtest::TempDir dir;
};

// Counters share one Order list, so it records the sequence across controls as well as the number
// of calls. Order and Id have to be set before the counter is registered and a language loaded.
struct TCounter : ILanguageControl {
  std::vector<int>* Order;
  int Id;
  void UpdateTexts() override { Order->push_back(Id); }
};

}  // namespace

TEST_F(LanguageFolder, EdgeCases) {
  ASSERT_TRUE(LoadLanguage("FR"));
  EXPECT_EQ(CurrentLanguage, "FR");
  EXPECT_EQ(LanguageText(3, "Cancel"), "Annuler");  // the first entry wins
  EXPECT_EQ(LanguageText(55, ""), "Renommer\r\nce document");
  EXPECT_EQ(LanguageText(56, ""), "fin ");
  EXPECT_EQ(LanguageText(57, "default"), "default");  // "57 " is no integer
  EXPECT_EQ(LanguageText(58, "d"), "d");
  EXPECT_EQ(LanguageText(-1, "d"), " blanc");  // the first line whose id is no integer
  EXPECT_EQ(LanguageText(999, "Fallback"), "Fallback");
}

// A translation places a message's arguments where its language wants them, in any order.
TEST_F(LanguageFolder, ArgumentsGoWhereTheTextPutsThem) {
  Write("FR", "3000=%2 : %1 (%3) 100%\\s\n");
  ASSERT_TRUE(LoadLanguage("FR"));
  // Id 3000 is in the file and has an empty default here, so its text can only come from the file.
  // Id 3001 is not, so its default becomes the pattern. Arguments count from 1, which leaves "%0"
  // as it stands.
  const struct {
    int32_t Id;
    const char* Default;
    std::initializer_list<std::string> Args;
    const char* Text;
  } Cases[] = {
      {3000, "", {"a", "b"}, "b : a (%3) 100% "},  // a number without its argument stays
      {3000, "", {"a", "b", "c"}, "b : a (c) 100% "},
      {3001, "%1 in %2%", {"x", "%2"}, "x in %2%"},  // an argument's own text is not read again
      {3001, "%0%a", {"x"}, "%0%a"},
  };
  for (const auto& C : Cases) EXPECT_EQ(LanguageFormat(C.Id, C.Default, C.Args), C.Text) << C.Id << C.Default;
}

TEST_F(LanguageFolder, MarkedFilesGiveTheSameTexts) {
  const std::string Plain = "70=Ok \xc3\xa9t\xc3\xa9\n71=Oui\n";
  // The mark has to be dropped before parsing: left in front of "70" it would spoil the first id,
  // and the look-up would return the empty default.
  Write("DE", "\xEF\xBB\xBF" + Plain);
  ASSERT_TRUE(LoadLanguage("DE"));
  EXPECT_EQ(LanguageText(70, ""), "Ok \xc3\xa9t\xc3\xa9");
  // UTF-16 in both byte orders and UTF-32 big-endian decode by their marks.
  std::u16string W = u"70=Ok \u00e9t\u00e9\n71=Oui\n";
  // The length 4 is needed because the UTF-32 mark starts with zero bytes, at which a plain C
  // string would end.
  std::string Le = "\xFF\xFE", Be = "\xFE\xFF", Be32 = std::string("\0\0\xFE\xFF", 4);
  // Every character here fits one 16-bit unit, so two zero bytes in front make it UTF-32. U+00E9
  // becomes E9 00 in Le, 00 E9 in Be and 00 00 00 E9 in Be32.
  for (char16_t C : W) {
    Le += char(C & 0xFF);
    Le += char(C >> 8);
    Be += char(C >> 8);
    Be += char(C & 0xFF);
    Be32 += std::string("\0\0", 2);
    Be32 += char(C >> 8);
    Be32 += char(C & 0xFF);
  }
  for (const std::string& Bytes : {Le, Be, Be32}) {
    Write("DE", Bytes);
    ASSERT_TRUE(LoadLanguage("DE"));
    EXPECT_EQ(LanguageText(70, ""), "Ok \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(LanguageText(71, ""), "Oui");
  }
}

// Saves, imports and the editor's passes say their failures from workers while the window's thread
// may load another language: every look-up gets one language's text whole, never a mix or a freed one.
TEST_F(LanguageFolder, ThreadsReadTextsWhileTheLanguageChanges) {
  constexpr int kTexts = 200;
  std::string English, French;
  for (int Id = 0; Id < kTexts; ++Id) {
    English += std::to_string(3000 + Id) + "=english %1 " + std::to_string(Id) + "\n";
    French += std::to_string(3000 + Id) + "=french %1 " + std::to_string(Id) + "\n";
  }
  Write("EN", English);
  Write("FR", French);
  // Loaded before the readers start, since a look-up without a table would return the empty
  // default and count as wrong.
  ASSERT_TRUE(LoadLanguage("EN"));
  std::atomic<bool> Done{false};
  std::atomic<int> Wrong{0}, Mixed{0};
  std::vector<std::thread> Readers;
  for (int T = 0; T < 3; ++T)
    Readers.emplace_back([&, T] {
      for (int Id = T; !Done.load(); Id = (Id + 1) % kTexts) {
        const std::string N = std::to_string(Id);
        const std::string Text = LanguageFormat(3000 + Id, "", {"x"});
        if (Text != "english x " + N && Text != "french x " + N) ++Wrong;
        // A table once taken stays one language to its end.
        const std::shared_ptr<const TLanguageTable> Table = LanguageTexts();
        // The first letter, 'e' or 'f', tells the language, so differing letters at the two ends
        // mean a mixed table. The shared pointer keeps the table alive even after a load has
        // replaced it.
        if (Table && !Table->empty() && Table->front().Text[0] != Table->back().Text[0]) ++Mixed;
      }
    });
  // Starts with French because English is in force, so each round is a real change. EXPECT rather
  // than ASSERT matters: returning early would destroy threads not yet joined, which ends the
  // process.
  for (int Round = 0; Round < 200; ++Round) EXPECT_TRUE(LoadLanguage(Round % 2 ? "EN" : "FR"));
  Done = true;
  for (std::thread& R : Readers) R.join();
  EXPECT_EQ(Wrong.load(), 0);
  EXPECT_EQ(Mixed.load(), 0);
}

TEST_F(LanguageFolder, CodesAreTwoLettersAndFilesAreCapped) {
  ASSERT_TRUE(LoadLanguage("EN"));
  // "E/" has two characters and "\xc3\xa9" two bytes, so length alone is not enough: both have to
  // be ASCII letters. Codes become part of a path, which is why "../EN" is among them.
  for (const char* Bad : {"", "E", "ENG", "../EN", "E/", "1A", "\xc3\xa9"}) {
    EXPECT_FALSE(LoadLanguage(Bad)) << Bad;
    EXPECT_FALSE(LanguageFileExists(Bad)) << Bad;
  }
  EXPECT_EQ(CurrentLanguage, "EN");
  EXPECT_FALSE(LoadLanguage("IT"));  // missing: texts in force stay
  EXPECT_EQ(LanguageText(90, ""), "Untitled");
  // Seven bytes over the limit, with a valid first line, so a file cut at the limit instead of
  // refused would turn text 90 into "big".
  Write("BG", "90=big\n" + std::string(size_t(kLanguageFileLimit), ';'));
  EXPECT_FALSE(LoadLanguage("BG"));
  EXPECT_EQ(LanguageText(90, ""), "Untitled");
  // A folder bearing the file's name does not count as a language file.
  fs::create_directories(dir / "NLS/XX/XX_Quillmark.nls");
  EXPECT_FALSE(LanguageFileExists("XX"));
}

TEST_F(LanguageFolder, RegisteredControlsReTextedInOrder) {
  std::vector<int> Order;
  TCounter A, B, C;
  A.Order = B.Order = C.Order = &Order;
  A.Id = 1, B.Id = 2, C.Id = 3;
  RegisterLanguageControl(&B);
  RegisterLanguageControl(&A);
  RegisterLanguageControl(&C);
  UnregisterLanguageControl(&C);
  ASSERT_TRUE(LoadLanguage("FR"));
  ASSERT_TRUE(LoadLanguage("FR"));  // the language in force again re-texts again
  // B registered before A, so each load gives 2, 1: the order of registration, not of ids. C was
  // taken off and adds nothing.
  EXPECT_EQ(Order, (std::vector<int>{2, 1, 2, 1}));
  EXPECT_FALSE(LoadLanguage("IT"));
  EXPECT_EQ(Order.size(), 4u);
}

TEST_F(LanguageFolder, ListsInstalledLanguages) {
  ListLanguages();
  EXPECT_EQ(LanguageList, (std::vector<std::string>{"EN", "FR"}));
}

TEST(DefaultLanguage, FromTheLocale) {
  // LC_ALL goes before LC_MESSAGES, and that before LANG. The first two letters in capitals make
  // the code, so "fr_FR.UTF-8" gives FR, while "C", "POSIX" and no setting give EN.
  struct {
    const char *All, *Messages, *Lang, *Code;
  } const Cases[] = {
      {nullptr, nullptr, "fr_FR.UTF-8", "FR"}, {nullptr, nullptr, "C", "EN"},     {nullptr, "de_DE", "fr_FR", "DE"},
      {"it", "de_DE", "fr_FR", "IT"},          {nullptr, nullptr, "POSIX", "EN"}, {nullptr, nullptr, nullptr, "EN"},
  };
  for (const auto& C : Cases) {
    for (auto [Name, Value] : {std::pair{"LC_ALL", C.All}, {"LC_MESSAGES", C.Messages}, {"LANG", C.Lang}})
      Value ? setenv(Name, Value, 1) : unsetenv(Name);
    std::string Code;
    DefaultLanguage(Code);
    EXPECT_EQ(Code, C.Code);
    EXPECT_TRUE(FontCharsetSuffix.empty());
  }
  // Later tests in this process see LANG as "C.UTF-8" and the other two unset, whatever the
  // environment held at the start.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C.UTF-8", 1);
}
