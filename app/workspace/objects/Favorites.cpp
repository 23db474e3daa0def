/*
 * Keeps the run's single list of favorites, sorted by name, and mirrors its names into
 * FavoriteList. Loading passes each accepted file to AddFavorite, which makes the item and inserts
 * the entry; adding, taking and releasing each end in SyncNames, so indexes into both lists match.
 */
#include "app/workspace/objects/Favorites.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/shell/core/FindFile.h"
#include "app/shell/core/ProgramState.h"
#include "platform/win32/files/FileMove.h"

namespace app {

namespace {

bool NameLess(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) < 0; }

void SyncNames() {
  FavoriteList.clear();
  for (const TFavorite& F : Favorites()) FavoriteList.push_back(F.Name);
}

}  // namespace

std::vector<TFavorite>& Favorites() {
  static std::vector<TFavorite> List;
  return List;
}

bool MoveFileReplacing(const std::string& Source, const std::string& Target, std::string& ErrorText) {
  using namespace platform::win32;
  const int Error =
      MoveFileReason(Source, Target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
  if (Error != 0) ErrorText = strerror(Error);
  return Error == 0;
}

int32_t IndexOfFavorite(const std::string& Name) {
  const auto& L = Favorites();
  // Exact case, unlike the sort order: "Paid" and "paid" are two favorites.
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
  // Finds the place after any equal names: "ALPHA" added to "alpha", "Beta" lands at index 1.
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
  // The entry holds Item as a plain pointer, so erasing it does not delete the widget.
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
    // Bit Kind of the mask admits that kind: a mask of 8 lets only texts (3) through.
    if (RunMode == 2 && !(Props->Kind < 8 && (AllowedObjectKinds >> Props->Kind & 1))) continue;
    AddFavorite(std::move(Props));
  }
}

void ReleaseFavorites() {
  auto& L = Favorites();
  for (TFavorite& F : L) {
    F.Props.reset();
    // Qt detaches a deleted widget from its parent, but a parent destroyed first deletes its
    // children, so an editor must unparent the items before it goes.
    delete F.Item;
  }
  L.clear();
  SyncNames();
}

}  // namespace app
