/*
 * Maps a pair of integer type and identifier to a block of bytes that is either registered
 * directly or produced by a loader when first asked for. FindResourceW does the look-up and any
 * loading under the table's mutex and returns the entry's address as the handle. The remaining
 * calls read the entry through that handle without searching again. Registering a pair again
 * rewrites its entry in place, so handles given out earlier then show the new registration.
 */
#include "platform/win32/process/Resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::win32 {

struct TResourceEntry {
  const void* Data = nullptr;
  size_t Size = 0;
  std::function<std::string()> Loader;
  std::unique_ptr<std::string> Loaded;  // the loader's bytes, once produced
};

namespace {

struct TResourceTable {
  std::mutex Lock;
  // Nodes of a map never move, so handles stay valid while entries are added.
  std::map<std::pair<uint16_t, uint16_t>, TResourceEntry> Entries;
};

TResourceTable& ResourceTable() {
  static TResourceTable table;
  return table;
}

bool IntegerId(LPCWSTR Name, uint16_t& Id) {
  const auto value = reinterpret_cast<uintptr_t>(Name);
  // The number travels in the pointer itself, so values up to 0xFFFF are identifiers; anything
  // above is the address of a string and is not followed.
  if (value == 0 || value > 0xFFFF) return false;
  Id = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

void RegisterResource(uint16_t Type, uint16_t Id, const void* Data, size_t Size) {
  auto& t = ResourceTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto& e = t.Entries[{Type, Id}];
  e.Data = Data;
  e.Size = Size;
  // Without this an earlier loader would run at the next look-up and replace Data.
  e.Loader = nullptr;
  e.Loaded.reset();
}

void RegisterResourceLoader(uint16_t Type, uint16_t Id, std::function<std::string()> Loader) {
  auto& t = ResourceTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto& e = t.Entries[{Type, Id}];
  e.Data = nullptr;
  e.Size = 0;
  e.Loader = std::move(Loader);
  e.Loaded.reset();
}

HRSRC FindResourceW(HMODULE, LPCWSTR Name, LPCWSTR Type) {
  uint16_t id = 0, type = 0;
  if (!IntegerId(Type, type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!IntegerId(Name, id)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto& t = ResourceTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Entries.find({type, id});
  if (it == t.Entries.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  TResourceEntry& e = it->second;
  // The loader runs with the table locked, so it must not register or find resources itself.
  if (e.Loader && !e.Loaded) {
    std::string bytes;
    try {
      bytes = e.Loader();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      bytes.clear();
    }
    if (bytes.empty()) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    e.Loaded = std::make_unique<std::string>(std::move(bytes));
    // Points into the string the entry owns, so Data holds until the pair is registered again.
    e.Data = e.Loaded->data();
    e.Size = e.Loaded->size();
  }
  if (!e.Data) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return &e;
}

HGLOBAL LoadResource(HMODULE, HRSRC Resource) {
  if (!Resource) SetLastError(ERROR_INVALID_HANDLE);
  return Resource;
}

DWORD SizeofResource(HMODULE, HRSRC Resource) {
  if (!Resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(Resource->Size);
}

const void* LockResource(HGLOBAL Resource) { return Resource ? Resource->Data : nullptr; }

}  // namespace platform::win32
