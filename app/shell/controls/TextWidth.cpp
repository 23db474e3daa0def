#include "app/shell/controls/TextWidth.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "app/shell/texts/LanguageTexts.h"

namespace app {

int32_t TextWidthOf(const std::string& Text, const platform::ui::TFont& Font) {
  return platform::ui::MeasureTextWidth(Text, Font);
}

bool ShowHelp(const std::string& Code, const std::function<void(const std::string& Why)>& OnFailure) {
  if (!GetHelpFileName(Code)) return false;  // only a regular file of the NLS folder
  const std::string Page = HelpFileName(Code);
  const auto Fail = [OnFailure, Page](const std::string& Why) {
    if (OnFailure) OnFailure(LanguageFormat(3021, "The help page can not be shown: %1.\r\n%2", {Why, Page}));
  };
  // The desktop's opener reports a page it cannot show only by its exit code, after it has started:
  // it is watched to the end, without waiting for it.
  const QString Opener = QStandardPaths::findExecutable("xdg-open");
  if (Opener.isEmpty()) {
    Fail(LanguageText(3022, "no program that opens it (xdg-open) is installed"));
    return false;
  }
  auto* Process = new QProcess(QCoreApplication::instance());
  Process->setProgram(Opener);
  Process->setArguments({QString::fromStdString(Page)});
  Process->setStandardOutputFile(QProcess::nullDevice());
  QObject::connect(Process, &QProcess::errorOccurred, Process, [Process, Fail](QProcess::ProcessError Error) {
    if (Error != QProcess::FailedToStart) return;
    Fail(LanguageText(3023, "its opener (xdg-open) does not start"));
    Process->deleteLater();
  });
  QObject::connect(Process, &QProcess::finished, Process, [Process, Fail](int Code, QProcess::ExitStatus Status) {
    if (Status != QProcess::NormalExit || Code != 0) {
      // The opener's own last words say what was missing ("no method available for opening ...").
      QString Said = QString::fromLocal8Bit(Process->readAllStandardError()).trimmed();
      if (const qsizetype Line = Said.lastIndexOf('\n'); Line >= 0) Said = Said.mid(Line + 1);
      Fail(Said.isEmpty() ? LanguageFormat(3024, "its opener (xdg-open) ended with code %1", {std::to_string(Code)})
                          : LanguageFormat(3025, "its opener (xdg-open) says \"%1\"", {Said.left(300).toStdString()}));
    }
    Process->deleteLater();
  });
  Process->start();
  return true;
}

}  // namespace app
