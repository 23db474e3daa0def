#include "app/shell/ui/FileDialogs.h"

#include <QDir>
#include <QLineEdit>
#include <algorithm>

#include "app/shell/texts/LanguageTexts.h"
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

}  // namespace

QFileDialog* NewFileDialog(QWidget* Owner, QFileDialog::AcceptMode Mode, const std::string& Name) {
  auto* Dialog = new QFileDialog(Owner);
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
