// The key names menus show, in the language in force, through the translator the program installs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeySequence>
#include <string>

#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/KeyNames.h"
#include "tests/app/shell/texts/LanguageFixture.h"

namespace {

class KeyNames : public qmtest::TLanguageTest {};

std::string Native(const char* Keys) {
  return QKeySequence(QString::fromLatin1(Keys), QKeySequence::PortableText)
      .toString(QKeySequence::NativeText)
      .toStdString();
}

}  // namespace

// Each name the language file gives follows the language loaded, at once; names it does not give and
// Qt's other texts stay Qt's; installing twice changes nothing.
TEST_F(KeyNames, FollowTheLanguageLoaded) {
  app::InstallKeyNames();
  app::InstallKeyNames();
  const struct {
    const char* Language;
    std::string Del, Esc, CtrlB, CtrlShiftDel, F1;
  } Cases[] = {
      {"EN", "Del", "Esc", "Ctrl+B", "Ctrl+Shift+Del", "F1"},
      {"FR", "Suppr", "Échap", "Ctrl+B", "Ctrl+Shift+Suppr", "F1"},
      {"EN", "Del", "Esc", "Ctrl+B", "Ctrl+Shift+Del", "F1"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    ASSERT_TRUE(app::LoadLanguage(C.Language));
    EXPECT_EQ(Native("Del"), C.Del);
    EXPECT_EQ(Native("Esc"), C.Esc);
    EXPECT_EQ(Native("Ctrl+B"), C.CtrlB);
    EXPECT_EQ(Native("Ctrl+Shift+Del"), C.CtrlShiftDel);
    EXPECT_EQ(Native("F1"), C.F1);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open").toStdString(), "Open");
  }
}
