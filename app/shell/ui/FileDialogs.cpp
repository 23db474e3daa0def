#include "app/shell/ui/FileDialogs.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <optional>

#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "app/shell/ui/MessageBox.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/StandardControls.h"

namespace app {

namespace {

// A filter is its description in the language in force and its patterns, which stay as written:
// the dialog reads them out of the parentheses.
QString Filter(int32_t Id, const char* Default, const char* Patterns) {
  return QString::fromStdString(LanguageText(Id, Default) + " (" + Patterns + ")");
}

QString Text(int32_t Id, const char* Default) { return QString::fromStdString(LanguageText(Id, Default)); }

QString PDFFilter() { return Filter(3000, "Portable Document Format", "*.pdf"); }

int32_t FilterIndex(const QFileDialog& Dialog) {
  return int32_t(Dialog.nameFilters().indexOf(Dialog.selectedNameFilter()));
}

// A file to read: there, and no folder.
bool Readable(const std::string& Name) {
  struct stat S;
  return ::stat(Name.c_str(), &S) == 0 && !S_ISDIR(S.st_mode);
}

// Whatever lies under the name, a link that leads nowhere included, is replaced by a save; a folder is
// not (the save refuses it with its own reason).
bool Replaces(const std::string& Name) {
  struct stat S;
  return ::lstat(Name.c_str(), &S) == 0 && !S_ISDIR(S.st_mode);
}

QString ShownPart(const std::string& Name) {
  const size_t Slash = Name.find_last_of('/');
  return platform::ui::FileNameToQt(Slash == std::string::npos ? Name : Name.substr(Slash + 1));
}

// Asks, over Parent, whether the files of Written that exist are to be replaced: one file in Qt's own
// words (those of its dialog's question), several in one question that names them. True when none
// exists or the answer is Yes.
bool ConfirmReplace(QWidget* Parent, const std::vector<std::string>& Written) {
  std::vector<std::string> Existing;
  for (const std::string& Name : Written)
    if (Replaces(Name)) Existing.push_back(Name);
  if (Existing.empty()) return true;
  QString Question;
  if (Existing.size() == 1) {
    Question = QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(ShownPart(Existing.front()));
  } else {
    // A long export names its first files and how many there are.
    constexpr size_t kNamed = 5;
    QStringList Names;
    for (size_t i = 0; i < Existing.size() && i < kNamed; ++i) Names << ShownPart(Existing[i]);
    if (Existing.size() > kNamed) Names << QStringLiteral("...");
    Question =
        QString::fromStdString(LanguageFormat(3016, "%1 files already exist: %2.\r\nDo you want to replace them?",
                                              {std::to_string(Existing.size()), Names.join(", ").toStdString()}))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  return QMessageBox::warning(Parent, Parent ? Parent->windowTitle() : QString(), Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The rule's choice; raises when a file it writes could not be told apart from another (a numbered
// file of an export beside a look-alike, where the name chosen was matched alone).
TSaveChoice ChoiceOf(const TSaveRule& Rule, const QFileDialog& Dialog) {
  TSaveChoice Choice = Rule(Dialog.selectedFiles().front(), FilterIndex(Dialog));
  for (const std::string& Name : Choice.Written) {
    std::string Why;
    if (!platform::ui::FileNameStandsApart(Name, Why)) throw platform::Exception(Why);
  }
  return Choice;
}

class TFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  TSaveRule SaveRule;
  std::optional<TSaveChoice> Confirmed;

  // A refusal is said over the dialog, which stays open for another name.
  void accept() override {
    Confirmed.reset();
    try {
      if (acceptMode() == AcceptSave)
        AcceptSaving();
      else
        AcceptOpening();
    } catch (const std::exception& E) {
      ShowMsgBox(this, ExceptionMessage(E), ErrorCaption(), 16);
    }
  }

 protected:
  // Qt greys Open while the typed name is one it finds no file of, and it finds none whose name is not
  // UTF-8: Open stays for a name that stands for the bytes of a file, as Return does.
  void showEvent(QShowEvent* E) override {
    QFileDialog::showEvent(E);
    if (OpenButton || acceptMode() != AcceptOpen) return;
    if (auto* Box = findChild<QDialogButtonBox*>("buttonBox")) OpenButton = Box->button(QDialogButtonBox::Open);
    if (!OpenButton) return;
    // Qt greys it on each change it is told of, its handlers running before these (connected when it
    // made its widgets); greying a grey button sends no event, so the name is looked at as it is typed.
    OpenButton->installEventFilter(this);
    if (auto* Edit = findChild<QLineEdit*>("fileNameEdit"))
      connect(Edit, &QLineEdit::textChanged, this, [this] { KeepOpenButton(); });
    KeepOpenButton();
  }
  bool eventFilter(QObject* Watched, QEvent* E) override {
    if (Watched == OpenButton && E->type() == QEvent::EnabledChange) KeepOpenButton();
    return QFileDialog::eventFilter(Watched, E);
  }

 private:
  QPushButton* OpenButton = nullptr;
  bool Enabling = false;

  void KeepOpenButton() {
    if (Enabling || OpenButton->isEnabled()) return;
    std::vector<std::string> Names;
    try {
      Names = ChosenFiles(*this);
    } catch (const std::exception&) {
      // A name that stands for two files: Qt finds the one that is UTF-8, and Open says why.
    }
    if (Names.empty() || !std::all_of(Names.begin(), Names.end(), Readable)) return;
    Enabling = true;
    OpenButton->setEnabled(true);
    Enabling = false;
  }
  void AcceptSaving() {
    const QStringList Selected = selectedFiles();
    // Qt goes into a folder typed or picked.
    if (SaveRule && !Selected.isEmpty() && !QFileInfo(Selected.front()).isDir()) {
      TSaveChoice Choice = ChoiceOf(SaveRule, *this);
      if (!Choice.FileName.empty() && !ConfirmReplace(this, Choice.Written)) return;
      Confirmed = std::move(Choice);
    }
    QFileDialog::accept();
  }
  void AcceptOpening() {
    const std::vector<std::string> Names = ChosenFiles(*this);
    // Qt says what it says of a name it finds no file of, and goes into a folder.
    if (Names.empty() || !std::all_of(Names.begin(), Names.end(), Readable))
      QFileDialog::accept();
    else
      QDialog::accept();
  }
};

}  // namespace

bool RunSaveDialog(QFileDialog& Dialog, const TSaveRule& Rule, TSaveChoice& Choice) {
  auto* Own = dynamic_cast<TFileDialog*>(&Dialog);
  if (Own) Own->SaveRule = Rule;
  Dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  if (Own && Own->Confirmed) {
    Choice = *Own->Confirmed;
  } else {
    Choice = ChoiceOf(Rule, Dialog);
    if (!Choice.FileName.empty() && !ConfirmReplace(Dialog.parentWidget(), Choice.Written)) return false;
  }
  return !Choice.FileName.empty();
}

QFileDialog* NewFileDialog(QWidget* Owner, QFileDialog::AcceptMode Mode, const std::string& Name) {
  auto* Dialog = new TFileDialog(Owner);
  Dialog->setOption(QFileDialog::DontUseNativeDialog);
  Dialog->setAcceptMode(Mode);
  const bool Save = Mode == QFileDialog::AcceptSave;
  Dialog->setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
  Dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  Dialog->setWindowTitle(Save ? Text(3011, "Save As") : Text(3010, "Open"));
  Dialog->setLabelText(QFileDialog::LookIn, Text(3012, "Look in:"));
  Dialog->setLabelText(QFileDialog::FileName, Text(3013, "File name:"));
  Dialog->setLabelText(QFileDialog::FileType, Text(3014, "Files of type:"));
  Dialog->setLabelText(QFileDialog::Accept, Save ? Text(3015, "Save") : Text(3010, "Open"));
  Dialog->setLabelText(QFileDialog::Reject, Text(3, "Cancel"));
  if (!Name.empty()) Dialog->selectFile(platform::ui::FileNameToQt(Name));
  platform::ui::FitFileDialogColumns(Dialog);
  return Dialog;
}

std::string FileNameOf(const QString& Chosen) {
  std::string Name, Why;
  if (!platform::ui::FileNameFromQt(Chosen, Name, Why)) throw platform::Exception(Why);
  return Name;
}

std::string ChosenFile(const QFileDialog& Dialog) {
  const QStringList Selected = Dialog.selectedFiles();
  return Selected.isEmpty() ? std::string() : FileNameOf(Selected.front());
}

std::vector<std::string> ChosenFiles(const QFileDialog& Dialog) {
  QStringList Typed;
  if (const auto* Edit = Dialog.findChild<QLineEdit*>("fileNameEdit")) {
    const QString Text = Edit->text();
    if (Text.contains(u'"')) {
      // Names stand between quotes; what lies between them separates.
      const QStringList Parts = Text.split(u'"');
      for (qsizetype i = 1; i < Parts.size(); i += 2)
        if (!Parts[i].isEmpty()) Typed << Parts[i];
    } else if (!Text.isEmpty()) {
      Typed << Text;
    }
  }
  const QDir Folder = Dialog.directory();
  std::vector<std::string> Files;
  const auto Add = [&Files](const QString& Path) {
    const std::string Name = FileNameOf(QDir::cleanPath(Path));
    if (std::find(Files.begin(), Files.end(), Name) == Files.end()) Files.push_back(Name);
  };
  for (const QString& Name : Typed) {
    if (Name == u'~' || Name.startsWith(u"~/"))
      Add(QDir::homePath() + Name.mid(1));
    else
      Add(Folder.absoluteFilePath(Name));
  }
  for (const QString& Selected : Dialog.selectedFiles()) Add(Selected);
  return Files;
}

QStringList LoadFilters() { return {PDFFilter(), Filter(3001, "Images", "*.png *.jpg *.jpeg *.bmp *.tif *.tiff")}; }

QStringList PDFFilters() { return {PDFFilter()}; }

QStringList ImageFilters() {
  QStringList List = EditorImageFilters();
  List[0] = Filter(3002, "All", "*.png *.jpg *.jpeg *.bmp *.tif *.tiff");
  List << Filter(3006, "TIFF Image File", "*.tif *.tiff");
  return List;
}

QStringList EditorImageFilters() {
  return {Filter(3002, "All", "*.png *.jpg *.jpeg *.bmp"), Filter(3003, "Bitmaps", "*.bmp"),
          Filter(3004, "Portable Network Graphics", "*.png"), Filter(3005, "JPEG Image File", "*.jpg *.jpeg")};
}

QStringList ExportFilters() {
  return {PDFFilter(),
          Filter(3003, "Bitmaps", "*.bmp"),
          Filter(3004, "Portable Network Graphics", "*.png"),
          Filter(3005, "JPEG Image File", "*.jpg"),
          Filter(3007, "Single Page TIFF Image File", "*.tif"),
          Filter(3008, "Multi Page TIFF Image File", "*.tif")};
}

}  // namespace app
