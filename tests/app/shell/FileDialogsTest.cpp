// The file dialogs' filters: each list in its order (the export list's place is the export format),
// described in the language in force with its patterns as written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <memory>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/FileDialogs.h"
#include "tests/app/shell/texts/LanguageFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Turns the list into UTF-8 std::strings, so that it compares directly with the expected literals
// and a failure prints readable text.
std::vector<std::string> Texts(const QStringList& List) {
  std::vector<std::string> Out;
  for (const QString& S : List) Out.push_back(S.toStdString());
  return Out;
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class FileDialogs : public qmtest::TLanguageTest {};

}  // namespace

TEST_F(FileDialogs, FiltersKeepTheirPlacesInEitherLanguage) {
  using V = std::vector<std::string>;
  // Whole lists are compared, so a filter that changes place fails even if its text is right. In
  // the export list the place alone tells the two TIFF entries apart by format: both use *.tif,
  // the single page one at index 4 and the multi page one at index 5. The editor's list differs
  // from the image list by having no TIFF.
  const struct {
    const char* Language;
    V Load, PDF, Images, Editor, Export;
  } Cases[] = {
      {"EN",
       {"Portable Document Format (*.pdf)", "Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)"},
       {"Portable Document Format (*.pdf)"},
       {"All (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)", "Bitmaps (*.bmp)", "Portable Network Graphics (*.png)",
        "JPEG Image File (*.jpg *.jpeg)", "TIFF Image File (*.tif *.tiff)"},
       {"All (*.png *.jpg *.jpeg *.bmp)", "Bitmaps (*.bmp)", "Portable Network Graphics (*.png)",
        "JPEG Image File (*.jpg *.jpeg)"},
       {"Portable Document Format (*.pdf)", "Bitmaps (*.bmp)", "Portable Network Graphics (*.png)",
        "JPEG Image File (*.jpg)", "Single Page TIFF Image File (*.tif)", "Multi Page TIFF Image File (*.tif)"}},
      {"FR",
       {"Document PDF (*.pdf)", "Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)"},
       {"Document PDF (*.pdf)"},
       {"Tous (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)", "Images BMP (*.bmp)", "Images PNG (*.png)",
        "Fichier image JPEG (*.jpg *.jpeg)", "Fichier image TIFF (*.tif *.tiff)"},
       {"Tous (*.png *.jpg *.jpeg *.bmp)", "Images BMP (*.bmp)", "Images PNG (*.png)",
        "Fichier image JPEG (*.jpg *.jpeg)"},
       {"Document PDF (*.pdf)", "Images BMP (*.bmp)", "Images PNG (*.png)", "Fichier image JPEG (*.jpg)",
        "Fichiers image TIFF d'une page (*.tif)", "Fichier image TIFF multipage (*.tif)"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    // Has to come before the filter functions are called, because they take their descriptions
    // from the language loaded at that moment.
    ASSERT_TRUE(app::LoadLanguage(C.Language));
    EXPECT_EQ(Texts(app::LoadFilters()), C.Load);
    EXPECT_EQ(Texts(app::PDFFilters()), C.PDF);
    EXPECT_EQ(Texts(app::ImageFilters()), C.Images);
    EXPECT_EQ(Texts(app::EditorImageFilters()), C.Editor);
    EXPECT_EQ(Texts(app::ExportFilters()), C.Export);
  }
}

TEST_F(FileDialogs, CaptionsComeFromTheLanguageInForce) {
  ASSERT_TRUE(app::LoadLanguage("FR"));
  for (const auto Mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
    // The dialog is created without a parent, so no other widget would delete it; the unique_ptr
    // does.
    std::unique_ptr<QFileDialog> Dialog(app::NewFileDialog(nullptr, Mode, ""));
    const bool Save = Mode == QFileDialog::AcceptSave;
    // Title and accept button differ when saving, "Enregistrer sous" against "Enregistrer", while
    // opening uses "Ouvrir" for both.
    EXPECT_EQ(Dialog->windowTitle().toStdString(), Save ? "Enregistrer sous" : "Ouvrir");
    EXPECT_EQ(Dialog->labelText(QFileDialog::Accept).toStdString(), Save ? "Enregistrer" : "Ouvrir");
    EXPECT_EQ(Dialog->labelText(QFileDialog::Reject).toStdString(), "Annuler");
    EXPECT_EQ(Dialog->labelText(QFileDialog::LookIn).toStdString(), "Regarder dans :");
    EXPECT_EQ(Dialog->labelText(QFileDialog::FileName).toStdString(), "Nom du fichier :");
    EXPECT_EQ(Dialog->labelText(QFileDialog::FileType).toStdString(), "Type de fichier :");
    // Opening allows several files, which must exist; saving has to accept a name that doesn't
    // exist yet.
    EXPECT_EQ(Dialog->fileMode(), Save ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
  }
}

// What an open dialog was left with: every name typed, in the order typed and whatever the filter
// shows, taken from the folder the dialog is in unless the name says otherwise.
TEST_F(FileDialogs, ChosenFilesAreEveryNameTypedInTheOrderTyped) {
  qmtest::TempDir Dir;
  const std::string Folder = Dir.path().string();
  qmtest::WriteFile(Dir / "notes.txt", "notes");
  qmtest::WriteFile(Dir / "a.pdf", "%PDF-1.4");
  // Asked from Qt, so the expected path for "~" fits whatever account runs the test.
  const std::string Home = QDir::homePath().toStdString();
  // Several names are typed in quotes with blanks between them. A repeated name counts once, at
  // its first place: a.pdf, notes.txt, a.pdf gives a.pdf, notes.txt. An absolute path stays as it
  // is, and "sub/../c.png" is reduced to c.png in the folder though no sub exists. Only notes.txt
  // and a.pdf are created, so the other names show that a file need not exist to be returned.
  const struct {
    const char* Typed;
    std::vector<std::string> Chosen;
  } Cases[] = {
      {"\"notes.txt\" \"a.pdf\"", {Folder + "/notes.txt", Folder + "/a.pdf"}},
      {"\"a.pdf\"  \"notes.txt\" \"a.pdf\"", {Folder + "/a.pdf", Folder + "/notes.txt"}},
      {"notes.txt", {Folder + "/notes.txt"}},
      {"\"/elsewhere/b.pdf\" \"sub/../c.png\"", {"/elsewhere/b.pdf", Folder + "/c.png"}},
      {"~/d.pdf", {Home + "/d.pdf"}},
      {"", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    // A new dialog for each case, so no text or selection carries over from the one before.
    std::unique_ptr<QFileDialog> Dialog(app::NewFileDialog(nullptr, QFileDialog::AcceptOpen, ""));
    // These filters show PDF files and images only, so notes.txt is hidden in the list and must
    // still be returned when typed.
    Dialog->setNameFilters(app::LoadFilters());
    Dialog->setDirectory(QString::fromStdString(Folder));
    // This is the object name Qt gives the name field of its own widget dialog. A native dialog
    // has no such child, and the check below would then end the test.
    auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Edit, nullptr);
    Edit->setText(QString::fromUtf8(C.Typed));
    // Lets the dialog react to the new text before its state is read. The dialog is neither shown
    // nor accepted here, so ChosenFiles has to work from the typed text.
    QApplication::processEvents();
    EXPECT_EQ(app::ChosenFiles(*Dialog), C.Chosen);
  }
}
