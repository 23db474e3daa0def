#include "app/shell/ui/TextWidth.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/shell/core/LanguageTexts.h"

namespace app {

int32_t TextWidthOf(const std::string& Text, const platform::ui::TFont& Font) {
  return platform::ui::MeasureTextWidth(Text, Font);
}

bool ShowHelp(const std::string& Code) {
  if (!GetHelpFileName(Code)) return false;  // only a regular file of the NLS folder
  return QDesktopServices::openUrl(QUrl::fromLocalFile(platform::ui::ToQString(HelpFileName(Code))));
}

}  // namespace app
