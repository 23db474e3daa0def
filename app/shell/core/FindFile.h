// A file finder: the files of a folder (or of its tree, breadth-first) whose names match one of a list
// of masks and none of a list of exclusions, filtered by attributes. On this platform an entry is a
// directory, read-only without the owner's write right, hidden when its name starts with ".", a
// system file when it is neither a regular file, a link nor a directory, and archive otherwise.
// Links are never followed: a link to a folder is listed as a file and never searched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

constexpr uint32_t faReadOnly = 1;
constexpr uint32_t faHidden = 2;
constexpr uint32_t faSysFile = 4;
constexpr uint32_t faVolumeID = 8;
constexpr uint32_t faDirectory = 16;
constexpr uint32_t faArchive = 32;

class TRVKFindFile {
 public:
  TRVKFindFile();

  uint32_t Attributes = faReadOnly | faHidden | faSysFile | faArchive;
  uint32_t AttributeMask = 0;
  std::string Directory;
  bool Recurse = false;
  std::string Mask = "*.*";
  std::vector<std::string> MaskList;
  std::string Exclude;
  std::vector<std::string> ExcludeList;
  std::vector<std::string> Files;
  std::function<void(TRVKFindFile&)> OnBegin, OnEnd;
  std::function<void(TRVKFindFile&, const std::string& Folder, bool& Skip)> OnFolder;
  bool DirectoriesOnly = false;

  void Execute();

 private:
  void SearchFolder(std::string Folder);
  void SearchTree(std::string Root);
};

// The platform's quoted comma text split into items ("a","b c",d).
std::vector<std::string> SplitCommaText(const std::string& Text);

}  // namespace app
