/*
 * Finds files by listing a folder, or a whole tree breadth-first, and passing each entry through
 * attribute, exclusion and mask tests. Execute turns the mask texts into lists, runs the callbacks
 * and starts the search; SearchFolder does the filtering and appends full paths to Files.
 * SearchTree only decides which folders are visited and leaves the filtering to SearchFolder.
 */
#include "app/shell/core/FindFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "app/shell/core/KitUtilities.h"
#include "app/shell/texts/TextConversions.h"

namespace app {

namespace {

struct TEntry {
  std::string Name;
  uint32_t Attributes;
};

// The entries of a folder in name order, never following a link (the folder itself included).
std::vector<TEntry> ListFolder(const std::string& Folder) {
  std::vector<TEntry> Out;
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return Out;
  DIR* D = fdopendir(Fd);
  if (!D) {
    // Only a successful fdopendir takes over the descriptor, which closedir then closes; after a
    // failure it must be closed here.
    close(Fd);
    return Out;
  }
  while (dirent* E = readdir(D)) {
    const std::string Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    struct stat St;
    // Looks at the entry itself, so a link to a folder is not marked as a directory and SearchTree
    // never queues it. An entry that cannot be examined, for example because it has just been
    // deleted, is left out.
    if (fstatat(Fd, E->d_name, &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
    uint32_t A = 0;
    if (S_ISDIR(St.st_mode))
      A |= faDirectory;
    else if (S_ISREG(St.st_mode) || S_ISLNK(St.st_mode))
      A |= faArchive;
    else
      A |= faSysFile;
    if (!S_ISLNK(St.st_mode) && !(St.st_mode & S_IWUSR)) A |= faReadOnly;
    if (Name[0] == '.') A |= faHidden;
    Out.push_back({Name, A});
  }
  closedir(D);
  // readdir promises no order. Names compare byte by byte, so capitals come before small letters.
  std::sort(Out.begin(), Out.end(), [](const TEntry& A, const TEntry& B) { return A.Name < B.Name; });
  return Out;
}

bool MatchesAny(const std::string& Name, const std::vector<std::string>& Masks) {
  for (const std::string& M : Masks)
    if (MatchesMask(Name, M)) return true;
  return false;
}

// "*.pdf;*.tif" as the quoted comma text "*.pdf","*.tif".
std::vector<std::string> MaskItems(const std::string& Text) {
  // Quoting keeps spaces inside a mask. An empty text still gives one item, the empty mask, which
  // matches no name.
  std::string Q = "\"";
  for (char C : Text) {
    if (C == '"') continue;
    if (C == ';' || C == ',')
      Q += "\",\"";
    else
      Q += C;
  }
  Q += '"';
  return SplitCommaText(Q);
}

// The folder as a prefix of its entries' names; an empty folder is the root.
std::string SearchPrefix(std::string Folder) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

// An unquoted item ends at the first blank and the rest up to the comma is dropped: "a b,c" gives
// "a" and "c". A trailing comma adds no empty item.
std::vector<std::string> SplitCommaText(const std::string& Text) {
  std::vector<std::string> Out;
  size_t i = 0;
  const size_t N = Text.size();
  while (i < N) {
    while (i < N && static_cast<unsigned char>(Text[i]) <= ' ') ++i;
    if (i >= N) break;
    std::string Item;
    if (Text[i] == '"') {
      ++i;
      while (i < N) {
        if (Text[i] == '"') {
          // A doubled quote inside a quoted item stands for one quote character.
          if (i + 1 < N && Text[i + 1] == '"') {
            Item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        Item += Text[i++];
      }
      while (i < N && Text[i] != ',') ++i;
    } else {
      while (i < N && Text[i] != ',' && static_cast<unsigned char>(Text[i]) > ' ') Item += Text[i++];
      while (i < N && Text[i] != ',') ++i;
    }
    Out.push_back(Item);
    if (i < N && Text[i] == ',') ++i;
  }
  return Out;
}

TRVKFindFile::TRVKFindFile() = default;

void TRVKFindFile::Execute() {
  AttributeMask = Attributes & 63;
  // True only when directories are the sole attribute asked for; plain files are then left out.
  DirectoriesOnly = AttributeMask == faDirectory;
  MaskList = MaskItems(Mask);
  // A blank Exclude leaves ExcludeList as it stands, so entries already in it still apply.
  if (!Trim(Exclude).empty()) ExcludeList = MaskItems(Exclude);
  Files.clear();
  // Runs after the lists are built and Files is emptied, so changes the handler makes to them
  // count in this search.
  if (OnBegin) OnBegin(*this);
  // Without this test an empty folder name would become "/" and search from the root.
  if (!Directory.empty()) {
    if (Recurse)
      SearchTree(Directory);
    else
      SearchFolder(Directory);
  }
  if (OnEnd) OnEnd(*this);
}

void TRVKFindFile::SearchFolder(std::string Folder) {
  Folder = SearchPrefix(Folder);
  bool Skip = false;
  if (OnFolder) OnFolder(*this, Folder, Skip);
  if (Skip) return;
  constexpr uint32_t kSpecial = faHidden | faSysFile | faVolumeID | faDirectory;
  for (const TEntry& E : ListFolder(Folder)) {
    // Rejects an entry with a special attribute that was not asked for. With the default mask 39,
    // a directory (16) gives 16 & 30 & ~39 = 16 and is passed over; read-only and archive never
    // reject anything.
    if ((E.Attributes & kSpecial & ~AttributeMask) != 0) continue;
    if (MatchesAny(E.Name, ExcludeList)) continue;
    if (DirectoriesOnly && !(E.Attributes & faDirectory)) continue;
    if (!MatchesAny(E.Name, MaskList)) continue;
    Files.push_back(Folder + E.Name);
  }
}

void TRVKFindFile::SearchTree(std::string Root) {
  std::deque<std::string> Queue{SearchPrefix(Root)};
  while (!Queue.empty()) {
    const std::string Folder = Queue.front();
    for (const TEntry& E : ListFolder(Folder))
      if ((E.Attributes & faDirectory) && !MatchesAny(E.Name, ExcludeList)) Queue.push_back(Folder + E.Name + "/");
    // Subfolders are queued before OnFolder is asked, so Skip drops this folder's own files but
    // not the folders below it.
    SearchFolder(Folder);
    Queue.pop_front();
  }
}

}  // namespace app
