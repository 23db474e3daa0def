/*
 * Converts file names between Qt's text and the file system's bytes, and reads pictures by those
 * bytes. Where the text holds U+FFFD the bytes cannot be computed from it, so the folder is listed
 * and its entries are compared in decoded form. FileNameFromQt does this part by part along a
 * path, FileNameStandsApart for the last part of a name already in bytes. A drop's URI list goes
 * straight to bytes; without one, its URLs pass through FileNameFromQt.
 */
#include "platform/ui/FileNames.h"

#include <dirent.h>

#include <QFile>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform::ui {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The entries of Folder (bytes) that Qt shows as Part.
std::vector<std::string> EntriesShownAs(const std::string& Folder, const QString& Part) {
  // A folder that cannot be opened gives an empty list, which the callers treat like a folder
  // without a match.
  std::vector<std::string> Found;
  DIR* D = ::opendir(Folder.c_str());
  if (!D) return Found;
  while (const dirent* E = ::readdir(D)) {
    // Copied at once, since the next readdir may overwrite the entry.
    const std::string Entry = E->d_name;
    if (Entry != "." && Entry != ".." && QFile::decodeName(QByteArray::fromStdString(Entry)) == Part)
      Found.push_back(Entry);
  }
  ::closedir(D);
  return Found;
}

std::string LookAlikeReason(const QString& Name, size_t Count, const QString& Part) {
  return "\"" + Name.toStdString() + "\" cannot be told apart from another file: " + std::to_string(Count) +
         " names in its folder show as \"" + Part.toStdString() + "\" (bytes that are not UTF-8); rename one of them";
}

}  // namespace

bool FileNameFromQt(const QString& Name, std::string& Bytes, std::string& Why) {
  if (!Name.contains(QChar(kReplacement))) {
    Bytes = QFile::encodeName(Name).toStdString();
    return true;
  }
  std::string Out;
  const QStringList Parts = Name.split(u'/');
  for (qsizetype i = 0; i < Parts.size(); ++i) {
    // The folder is the path resolved so far, in bytes, taken before the slash is added: "/a/b"
    // looks in ".", "/" and "/a" in turn.
    const std::string Folder = i == 0 ? std::string(".") : Out.empty() ? std::string("/") : Out;
    if (i > 0) Out += '/';
    const QString& Part = Parts[i];
    if (!Part.contains(QChar(kReplacement))) {
      Out += QFile::encodeName(Part).toStdString();
      continue;
    }
    const std::vector<std::string> Found = EntriesShownAs(Folder, Part);
    if (Found.size() > 1) {
      Why = LookAlikeReason(Name, Found.size(), Part);
      return false;
    }
    Out += Found.empty() ? QFile::encodeName(Part).toStdString() : Found.front();
  }
  // Set after the last part is resolved, so a false return leaves the caller's Bytes as they were.
  Bytes = std::move(Out);
  return true;
}

bool FileNameStandsApart(const std::string& Bytes, std::string& Why) {
  const size_t Slash = Bytes.find_last_of('/');
  const QString Part = FileNameToQt(Slash == std::string::npos ? Bytes : Bytes.substr(Slash + 1));
  if (!Part.contains(QChar(kReplacement))) return true;
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Bytes.substr(0, Slash);
  const std::string Own = Slash == std::string::npos ? Bytes : Bytes.substr(Slash + 1);
  const std::vector<std::string> Found = EntriesShownAs(Folder, Part);
  // The file itself may not exist yet, so its own entry is not counted here; the message adds 1
  // for it.
  const size_t Others =
      size_t(std::count_if(Found.begin(), Found.end(), [&](const std::string& E) { return E != Own; }));
  if (Others == 0) return true;
  Why = LookAlikeReason(FileNameToQt(Bytes), Others + 1, Part);
  return false;
}

std::vector<std::string> FileNamesFromDrop(const QMimeData& Data) {
  std::vector<std::string> Names;
  const QByteArray List = Data.data("text/uri-list");
  if (!List.isEmpty()) {
    for (QByteArray Line : List.split('\n')) {
      Line = Line.trimmed();
      if (!Line.startsWith("file:")) continue;  // comments and other schemes
      QByteArray Path = Line.mid(5);
      if (Path.startsWith("//")) {
        // The authority (empty or a host name) ends where the path begins.
        const qsizetype Slash = Path.indexOf('/', 2);
        if (Slash < 0) continue;
        Path = Path.mid(Slash);
      }
      const QByteArray Name = QByteArray::fromPercentEncoding(Path);
      if (!Name.isEmpty()) Names.push_back(Name.toStdString());
    }
    // A URI list without local files gives an empty result; the URLs below are not tried.
    return Names;
  }
  for (const QUrl& Url : Data.urls()) {
    std::string Name, Why;
    if (Url.isLocalFile() && FileNameFromQt(Url.toLocalFile(), Name, Why)) Names.push_back(Name);
  }
  return Names;
}

QString FileNameToQt(const std::string& Name) { return QFile::decodeName(QByteArray::fromStdString(Name)); }

QImage ReadPictureFile(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  if (!In) return QImage();
  const std::string Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  QImage Picture;
  Picture.loadFromData(reinterpret_cast<const uchar*>(Data.data()), qsizetype(Data.size()));
  return Picture;
}

}  // namespace platform::ui
