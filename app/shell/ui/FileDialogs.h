// The program's file dialogs: Qt's own dialog (not the desktop's, so that it looks the same
// everywhere) with its captions and filters in the language in force. A filter's place in its list
// means something to its caller (the export filter's place is the export format), so each list keeps
// its order whatever its texts.
#pragma once

#include <QFileDialog>
#include <QStringList>
#include <string>
#include <vector>

namespace app {

// A modal dialog that opens existing files (several at once) or saves one, starting from Name.
QFileDialog* NewFileDialog(QWidget* Owner, QFileDialog::AcceptMode Mode, const std::string& Name);

// The files an open dialog that takes several was left with: each name typed in its name box, in the
// order typed ("a.pdf" "b.pdf" for several), then any other file selected in its list. The dialog's
// own answer leaves out a name its filter hides once another typed name shows in the list, and the
// user who typed it is owed a word on it.
// Every name is the bytes of the file the dialog showed (platform::ui::FileNameFromQt): a name that
// stands for two files of its folder raises platform::Exception with the reason, before anything is
// read or written.
std::vector<std::string> ChosenFiles(const QFileDialog& Dialog);
// The first file a dialog that takes one was left with, as bytes in the same way; "" for none.
std::string ChosenFile(const QFileDialog& Dialog);
// The bytes of a name Qt hands over (a dialog's, a dropped file's path), in the same way.
std::string FileNameOf(const QString& Chosen);

// The Load tool's filters: PDF documents, then the pictures that open as documents of their own.
QStringList LoadFilters();
// The save dialog of a document: PDF only.
QStringList PDFFilters();
// The pictures a document takes as pages: all of them, then BMP, PNG, JPEG and TIFF each alone.
QStringList ImageFilters();
// The pictures the page editor takes as marks and signatures: ImageFilters without TIFF.
QStringList EditorImageFilters();
// The export formats 0 to 5, in that order: PDF, BMP, PNG, JPEG, TIFF one file per page, TIFF one
// file of every page.
QStringList ExportFilters();

}  // namespace app
