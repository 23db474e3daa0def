// The favorites: objects stored under a name as ".pconfig" files in the Objects folder (marks and
// signatures with their pictures beside them), listed for the program's whole run as items the page
// editor parents into its panels. Loaded once at start-up with the shared pictures, freed with them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/workspace/objects/DataObject.h"
#include "app/workspace/objects/DataProperties.h"

namespace app {

struct TFavorite {
  std::string Name;
  std::unique_ptr<TDataProperties> Props;
  TDataObject* Item = nullptr;  // owned here; parented by an editor while it shows
};

// In name order (case-insensitive), as FavoriteList holds their names.
std::vector<TFavorite>& Favorites();
// Reads every "*.pconfig" of the Objects folder in place of the favorites listed so far; a host-driven
// editing run keeps only the kinds of AllowedObjectKinds. A file that cannot be read raises its
// error, which names it (the favorites read before it stay listed).
void LoadFavorites();
// Frees every favorite: its properties, then its item.
void ReleaseFavorites();
// A new favorite for Props (named, stored): its item made; the list stays sorted.
TDataObject* AddFavorite(std::unique_ptr<TDataProperties> Props);
// Takes the favorite of Item out of the list; the caller frees what it returns (the properties;
// the item is given back in Item's place for freeing).
std::unique_ptr<TDataProperties> TakeFavorite(TDataObject* Item);
int32_t IndexOfFavorite(const std::string& Name);
int32_t IndexOfFavorite(const TDataObject* Item);

// Moves a file, replacing the target, as MoveFileExW does with replacing and copying allowed: a
// rename, or across file systems a copy made durable (fsync) before the source is deleted. False
// with the system's reason in ErrorText.
bool MoveFileReplacing(const std::string& Source, const std::string& Target, std::string& ErrorText);

}  // namespace app
