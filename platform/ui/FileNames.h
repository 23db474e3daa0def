// File names at the door to Qt. A name is bytes; Qt holds it as text decoded from them, with U+FFFD
// for each byte that is not UTF-8, so the text a dialog or a drop hands over for 'bad\xff.pdf' is
// also the name of another file, 'bad\uFFFD.pdf', and Qt's own file calls would open that one. Names
// therefore leave Qt here, turned back into their bytes by the folder that holds them, and files are
// read by their bytes, never through a name Qt would encode again.
#pragma once

#include <QImage>
#include <QMimeData>
#include <QString>
#include <string>
#include <vector>

namespace platform::ui {

// The bytes of the file Qt's text Name stands for. A part of the path that holds U+FFFD is matched
// against the entries of its folder as Qt shows them: one entry gives its own bytes; none gives the
// text's UTF-8 (a name not yet made, or U+FFFD typed by the user); two or more cannot be told apart
// and give false, the reason in Why (naming the text), Bytes unchanged.
bool FileNameFromQt(const QString& Name, std::string& Bytes, std::string& Why);
// False, with the reason in Why as FileNameFromQt gives it, when another entry of the folder of the
// file named Bytes shows as that file's name does: written, it could not be told apart from that one.
bool FileNameStandsApart(const std::string& Bytes, std::string& Why);
// The local files a drop names, as bytes: read from the drop's own list of URIs (as the desktop
// delivers it), whose escapes (%FF) are the names' bytes. QUrl holds a URL as text, with U+FFFD for
// escapes that are not UTF-8, so a list Qt has already read into QUrls is taken as FileNameFromQt
// takes a name, each it refuses left out.
std::vector<std::string> FileNamesFromDrop(const QMimeData& Data);
// Name as Qt shows it, for a dialog to start from or a caption.
QString FileNameToQt(const std::string& Name);
// The picture in the file of that name (bytes), read by the name's bytes; a null image when the file
// cannot be read or holds no picture Qt reads.
QImage ReadPictureFile(const std::string& Name);

}  // namespace platform::ui
