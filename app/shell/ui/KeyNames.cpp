#include "app/shell/ui/KeyNames.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>
#include <cstdint>
#include <cstring>

#include "app/shell/texts/LanguageTexts.h"

namespace app {

namespace {

// Qt's own names of the modifiers and keys the program's menus show, with the ids of their texts.
struct TKeyName {
  int32_t Id;
  const char* Name;
};
constexpr TKeyName kKeyNames[] = {{3180, "Ctrl"}, {3181, "Esc"}, {3182, "Del"}};

// Answers Qt's questions for key names ("QShortcut" is the context Qt asks them in) at the moment
// they are asked, so that a menu shown after a language change shows that language's names; every
// other text is left to Qt.
class TKeyNameTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* Context, const char* Source, const char*, int) const override {
    if (!Context || !Source || std::strcmp(Context, "QShortcut") != 0) return QString();
    for (const TKeyName& Key : kKeyNames)
      if (std::strcmp(Source, Key.Name) == 0) return QString::fromStdString(LanguageText(Key.Id, Key.Name));
    return QString();
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

void InstallKeyNames() {
  // Owned by the application object, it goes with it; a later application object gets one anew.
  static QPointer<TKeyNameTranslator> Installed;
  QCoreApplication* Application = QCoreApplication::instance();
  if (!Application || Installed) return;
  Installed = new TKeyNameTranslator(Application);
  QCoreApplication::installTranslator(Installed);
}

}  // namespace app
