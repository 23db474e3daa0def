#include "app/workspace/objects/Favorites.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/shell/core/FindFile.h"
#include "app/shell/core/ProgramState.h"
#include "platform/rtl/ReplacingFile.h"

namespace app {

namespace {

bool NameLess(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) < 0; }

void SyncNames() {
  FavoriteList.clear();
  for (const TFavorite& F : Favorites()) FavoriteList.push_back(F.Name);
}

bool CopyDurably(const std::string& Source, const std::string& Target, std::string& ErrorText) {
  // Made new under a name no one foresees, the user's alone until the copy is whole.
  const std::string Temp = Target + "." + platform::RandomNamePart(12) + ".part";
  const int In = open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) {
    ErrorText = strerror(errno);
    return false;
  }
  struct stat St {};
  const int Out = fstat(In, &St) == 0 ? platform::CreateLockedFile(Temp, 0600) : -1;
  if (Out < 0) {
    ErrorText = strerror(errno);
    close(In);
    return false;
  }
  char Buffer[65536];
  bool Ok = true;
  for (;;) {
    const ssize_t N = read(In, Buffer, sizeof Buffer);
    if (N == 0) break;
    if (N < 0) {
      if (errno == EINTR) continue;
      Ok = false;
      break;
    }
    for (ssize_t Done = 0; Done < N;) {
      const ssize_t W = write(Out, Buffer + Done, size_t(N - Done));
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) {
        Ok = false;
        break;
      }
      Done += W;
    }
    if (!Ok) break;
  }
  if (Ok && fsync(Out) != 0) Ok = false;
  if (!Ok) ErrorText = strerror(errno);
  if (Ok) (void)fchmod(Out, St.st_mode & 07777);
  close(Out);
  close(In);
  if (Ok && rename(Temp.c_str(), Target.c_str()) != 0) {
    ErrorText = strerror(errno);
    Ok = false;
  }
  if (!Ok) unlink(Temp.c_str());
  return Ok;
}

}  // namespace

std::vector<TFavorite>& Favorites() {
  static std::vector<TFavorite> List;
  return List;
}

bool MoveFileReplacing(const std::string& Source, const std::string& Target, std::string& ErrorText) {
  if (rename(Source.c_str(), Target.c_str()) == 0) return true;
  if (errno != EXDEV) {
    ErrorText = strerror(errno);
    return false;
  }
  if (!CopyDurably(Source, Target, ErrorText)) return false;
  unlink(Source.c_str());
  return true;
}

int32_t IndexOfFavorite(const std::string& Name) {
  const auto& L = Favorites();
  for (size_t i = 0; i < L.size(); ++i)
    if (L[i].Name == Name) return int32_t(i);
  return -1;
}

int32_t IndexOfFavorite(const TDataObject* Item) {
  const auto& L = Favorites();
  for (size_t i = 0; i < L.size(); ++i)
    if (L[i].Item == Item) return int32_t(i);
  return -1;
}

TDataObject* AddFavorite(std::unique_ptr<TDataProperties> Props) {
  TFavorite F;
  F.Name = Props->Name;
  F.Item = CreateFavoriteObject(Props.get());
  F.Item->move(1, 0);
  F.Item->SetCaption(F.Name);
  F.Props = std::move(Props);
  auto& L = Favorites();
  const auto At = std::upper_bound(L.begin(), L.end(), F.Name,
                                   [](const std::string& N, const TFavorite& E) { return NameLess(N, E.Name); });
  TDataObject* Item = F.Item;
  L.insert(At, std::move(F));
  SyncNames();
  return Item;
}

std::unique_ptr<TDataProperties> TakeFavorite(TDataObject* Item) {
  const int32_t I = IndexOfFavorite(Item);
  if (I < 0) return nullptr;
  auto& L = Favorites();
  std::unique_ptr<TDataProperties> Props = std::move(L[size_t(I)].Props);
  L.erase(L.begin() + I);
  SyncNames();
  return Props;
}

void LoadFavorites() {
  ReleaseFavorites();
  TRVKFindFile Finder;
  Finder.Directory = ObjectsFolder;
  Finder.Mask = "*.pconfig";
  Finder.Execute();
  for (const std::string& File : Finder.Files) {
    std::unique_ptr<TDataProperties> Props = LoadDataProperties(File);
    if (RunMode == 2 && !(Props->Kind < 8 && (AllowedObjectKinds >> Props->Kind & 1))) continue;
    AddFavorite(std::move(Props));
  }
}

void ReleaseFavorites() {
  auto& L = Favorites();
  for (TFavorite& F : L) {
    F.Props.reset();
    delete F.Item;
  }
  L.clear();
  SyncNames();
}

}  // namespace app
