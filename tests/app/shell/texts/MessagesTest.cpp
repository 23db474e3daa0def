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

class Messages : public qmtest::TLanguageTest {};

}  // namespace

TEST_F(Messages, SaidInTheLanguageInForce) {
  const std::string Missing = std::strerror(ENOENT);
  const struct {
    const char* Language;
    std::string System, NotWritten, Picture, WorkFile, Taken;
  } Cases[] = {
      {"EN", Missing + " for \"/d/a.pdf\"", "The file was not written: disk full",
       "Can not read the picture \"/d/n.png\".", "Could not create a work file in \"/t\": " + Missing,
       "Could not create a work file in \"/t\": every name tried is taken"},
      {"FR", "« /d/a.pdf » : " + Missing, "Le fichier n'a pas été écrit : disk full",
       "Impossible de lire l'image « /d/n.png ».", "Impossible de créer un fichier de travail dans « /t » : " + Missing,
       "Impossible de créer un fichier de travail dans « /t » : tous les noms essayés sont pris"},
  };
  for (const auto& C : Cases) {
    ASSERT_TRUE(LoadLanguage(C.Language));
    EXPECT_EQ(SystemFailureText(ENOENT, "/d/a.pdf"), C.System);
    EXPECT_EQ(FileNotWrittenText("disk full"), C.NotWritten);
    EXPECT_EQ(UnreadablePictureText("/d/n.png"), C.Picture);
    EXPECT_EQ(WorkFileFailureText("/t", ENOENT), C.WorkFile);
    EXPECT_EQ(WorkFileFailureText("/t", 0), C.Taken);
  }
}
