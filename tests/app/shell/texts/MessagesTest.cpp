// The messages several rooms give, in English and in French, each with its file name and reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "tests/app/shell/texts/LanguageFixture.h"
#include "tests/support/TestSupport.h"

using namespace app;

namespace {

// The base fixture points NLSFolder at the program's own files, so the texts expected below have
// to change along with a reworded translation.
class Messages : public qmtest::TLanguageTest {};

}  // namespace

TEST_F(Messages, SaidInTheLanguageInForce) {
  // Taken from the C library at run time, so the checks don't depend on its wording. Both
  // languages carry this same reason inside their own sentence.
  const std::string Missing = std::strerror(ENOENT);
  const struct {
    const char* Language;
    std::string System, NotWritten, Picture, WorkFile, Taken;
  } Cases[] = {
      {"EN", Missing + " for \"/d/a.pdf\"", "The file was not saved: disk full",
       "Can not read the picture \"/d/n.png\".", "Could not create a work file in \"/t\": " + Missing,
       "Could not create a work file in \"/t\": every name tried is taken"},
      {"FR", "« /d/a.pdf » : " + Missing, "Le fichier n'a pas été enregistré : disk full",
       "Impossible de lire l'image « /d/n.png ».", "Impossible de créer un fichier de travail dans « /t » : " + Missing,
       "Impossible de créer un fichier de travail dans « /t » : tous les noms essayés sont pris"},
  };
  for (const auto& C : Cases) {
    // Stops the test on failure, because the former language would stay in force and each check
    // after it would mislead.
    ASSERT_TRUE(LoadLanguage(C.Language));
    EXPECT_EQ(SystemFailureText(ENOENT, "/d/a.pdf"), C.System);
    EXPECT_EQ(FileNotWrittenText("disk full"), C.NotWritten);
    EXPECT_EQ(UnreadablePictureText("/d/n.png"), C.Picture);
    EXPECT_EQ(WorkFileFailureText("/t", ENOENT), C.WorkFile);
    // Error number 0 means that no system call gave a reason, which selects the sentence about
    // taken names instead of one ending in a system reason.
    EXPECT_EQ(WorkFileFailureText("/t", 0), C.Taken);
  }
}

// Pages shown without what a limit stopped are said a paragraph a file, their first ten named, with
// the first reason of each file.
TEST_F(Messages, PagesThatALimitLeftPartOfAreSaidByTheirFile) {
  std::vector<TLimitOmission> Omissions;
  NoteLimitOmission(Omissions, "/d/a.pdf", 3, "image object 9: need 6 MB");
  NoteLimitOmission(Omissions, "/d/b.jpg", 1, "image object 4: need 7 MB");
  // These eleven pages join the first entry although another file was noted in between, giving 1 +
  // 11 = 12 pages. Their reason is dropped, since an entry keeps its first.
  for (int32_t Page = 5; Page <= 15; ++Page) NoteLimitOmission(Omissions, "/d/a.pdf", Page, "not said");
  ASSERT_EQ(Omissions.size(), 2u);
  // All twelve pages are stored; the cut to ten happens only when the text is made.
  EXPECT_EQ(Omissions[0].Pages.size(), 12u);
  EXPECT_EQ(Omissions[0].Why, "image object 9: need 6 MB");
  // Pages 3 and 5 to 13 are the ten named, 14 and 15 hide behind the dots, and the count in
  // brackets still says 12. A single page takes the singular sentence with no count.
  const struct {
    const char* Language;
    std::string Text;
  } Cases[] = {
      {"EN",
       "Pages 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, ... of \"/d/a.pdf\" are shown without part of them, stopped at a "
       "limit (12 pages); the first: image object 9: need 6 MB\r\n\r\nPage 1 of \"/d/b.jpg\" is shown without part "
       "of it, stopped at a limit: image object 4: need 7 MB"},
      {"FR",
       "Les pages 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, ... de « /d/a.pdf » sont affichées sans une partie d'elles-mêmes, "
       "arrêtée à une limite (12 pages) ; la première : image object 9: need 6 MB\r\n\r\nLa page 1 de « /d/b.jpg » "
       "est affichée sans une partie d'elle-même, arrêtée à une limite : image object 4: need 7 MB"},
  };
  for (const auto& C : Cases) {
    ASSERT_TRUE(LoadLanguage(C.Language));
    EXPECT_EQ(LimitOmissionsText(Omissions), C.Text);
  }
  // No omissions give an empty text, so a caller can test for that before showing anything.
  EXPECT_EQ(LimitOmissionsText({}), "");
}
