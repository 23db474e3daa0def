// The program's file dialogs: Qt's own dialog (not the desktop's, so that it looks the same
// everywhere) with its captions and filters in the language in force. A filter's place in its list
// means something to its caller (the export filter's place is the export format), so each list keeps
// its order whatever its texts.
#pragma once

#include <QFileDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

// A modal dialog that opens existing files (several at once) or saves one, starting from Name. Its
// Open takes a typed name that Qt finds no file of (Qt looks names up by their text, and neither
// lists nor finds a file whose name is not UTF-8) when the name stands for the bytes of a file;
// a name that stands for two files is refused there with the reason, and the dialog stays open.
QFileDialog* NewFileDialog(QWidget* Owner, QFileDialog::AcceptMode Mode, const std::string& Name);

// What a save makes of the name chosen in its dialog, as bytes: the name it goes under, its kind and
// every file it writes (that name, or the numbered files of an export).
struct TSaveChoice {
  std::string FileName;
  uint8_t Format = 0;
  std::vector<std::string> Written;
};
// The choice for the path the dialog gives (Qt's text, before any extension is added) and the place
// of the filter chosen (from 0); an empty FileName when that filter gives no kind. Raises
// platform::Exception when a name written could not be told apart from another file.
using TSaveRule = std::function<TSaveChoice(const QString& Chosen, int32_t Filter)>;
// Runs a save dialog made by NewFileDialog until it is answered; true with Choice when a save is to
// be made. The files the save would replace are asked about by their final names, extension added
// and numbered files included, in one question over the dialog when its Save is pressed (Qt's own,
// asked about the name as typed, is not asked): No keeps the dialog open and the files as they are;
// a name that cannot be told apart from another file is refused there with the reason. A dialog
// closed as accepted without its Save gets the same question (or refusal) once it is closed.
bool RunSaveDialog(QFileDialog& Dialog, const TSaveRule& Rule, TSaveChoice& Choice);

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
