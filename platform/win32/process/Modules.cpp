/*
 * Keeps one process-wide table of loaded modules, some backed by an export list registered in the
 * program and the others by a dlopen handle. Loading tries the registered names first and the file
 * system second. A handle is the address of the module's record and is looked for in the loaded
 * list before the record is used. Each record counts its loads and goes with the last release. One
 * mutex guards the registrations and the list.
 */
#include "platform/win32/process/Modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

// One registration of a built-in module; shared by its loads, never copied.
struct TBuiltinTable {
  std::vector<TModuleExport> Exports;
  uint64_t Serial = 0;  // unique for the process: a replaced table never shares it
};

struct TModule {
  std::u16string Key;  // built-in: the lower-case DLL name; file: the name it was loaded by
  std::string File;    // the file the module stands for
  bool Builtin = false;
  std::shared_ptr<const TBuiltinTable> Exports;  // built-in: the table at load time
  void* Library = nullptr;                       // file: dlopen's handle
  // Loads not yet released; the record is erased when this reaches 0.
  int Refs = 0;
};

struct TModuleTable {
  std::mutex Lock;
  std::map<std::u16string, std::shared_ptr<const TBuiltinTable>> Builtins;
  uint64_t LastSerial = 0;
  // The address of a record is its handle, so records are held by pointer and stay put while
  // others come and go.
  std::list<std::unique_ptr<TModule>> Loaded;
};

TModuleTable& ModuleTable() {
  static TModuleTable table;
  return table;
}

std::atomic<uint32_t> errorMode{0};

std::u16string Lower(std::u16string S) {
  for (auto& c : S)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return S;
}

// The program's file does not change while it runs: read once, not at every load.
const std::filesystem::path& ProgramFile() {
  static const std::filesystem::path file = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
  }();
  return file;
}

bool HasFolder(const std::u16string& Name) {
  return Name.find(u'/') != std::u16string::npos || Name.find(u'\\') != std::u16string::npos;
}

std::u16string BaseName(const std::u16string& Name) {
  const auto slash = Name.find_last_of(u"/\\");
  return slash == std::u16string::npos ? Name : Name.substr(slash + 1);
}

// The registry key a name stands for: a bare DLL name, or a path into the program's own folder.
std::u16string BuiltinKey(const std::u16string& Name) {
  std::u16string base = BaseName(Name);
  if (HasFolder(Name)) {
    std::u16string folder = Name.substr(0, Name.size() - base.size());
    for (auto& c : folder)
      if (c == u'\\') c = u'/';
    std::error_code ec;
    // Links and ".." are resolved before the comparison, so different spellings of the program's
    // folder agree. Any other folder gives the empty key, which LoadLibraryW takes as not built
    // in.
    const auto given = std::filesystem::weakly_canonical(std::filesystem::path(Utf16ToUtf8(folder)), ec);
    if (ec || given != ProgramFile().parent_path()) return {};
  }
  base = Lower(base);
  // With the extension implied, "GdiPlus" and "gdiplus.dll" share the key "gdiplus.dll".
  if (base.find(u'.') == std::u16string::npos) base += u".dll";
  return base;
}

// The module a handle names; nullptr and ERROR_INVALID_HANDLE for one that names none (any more).
TModule* Find(TModuleTable& T, HMODULE Handle) {
  // Compares addresses without following the handle, so a stale one is not dereferenced. The
  // caller must hold T.Lock for as long as it uses the record.
  for (auto& m : T.Loaded)
    if (reinterpret_cast<HMODULE>(m.get()) == Handle) return m.get();
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

void RegisterBuiltinModule(const std::u16string& Name, std::vector<TModuleExport> Exports) {
  auto& t = ModuleTable();
  auto table = std::make_shared<TBuiltinTable>();
  table->Exports = std::move(Exports);
  std::lock_guard<std::mutex> hold(t.Lock);
  // Counting starts at 1, which leaves 0 free to mean that there is no built-in table.
  table->Serial = ++t.LastSerial;
  t.Builtins[BuiltinKey(Name)] = std::move(table);
}

HMODULE LoadLibraryW(const WCHAR* FileName) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string name(FileName);
  auto& t = ModuleTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  const std::u16string key = BuiltinKey(name);
  // A registered name is settled here, so it takes precedence over a file of the same name.
  if (auto b = t.Builtins.find(key); !key.empty() && b != t.Builtins.end()) {
    for (auto& m : t.Loaded)
      if (m->Builtin && m->Key == key) {
        ++m->Refs;
        return reinterpret_cast<HMODULE>(m.get());
      }
    auto m = std::make_unique<TModule>();
    m->Key = key;
    m->File = (ProgramFile().parent_path() / Utf16ToUtf8(key)).string();
    m->Builtin = true;
    // The record shares ownership of the table, so a new registration of the name does not pull
    // the exports from under it. While the record stays loaded, further loads return it with this
    // same table.
    m->Exports = b->second;
    m->Refs = 1;
    t.Loaded.push_back(std::move(m));
    return reinterpret_cast<HMODULE>(t.Loaded.back().get());
  }
  // A library's file is named by its bytes, UTF-8 or not.
  std::string file;
  if (!WideToFileName(name, file)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Callers may write Windows paths, while dlopen knows '/' alone as a separator; a name without
  // one is looked for along the loader's search path.
  std::replace(file.begin(), file.end(), '\\', '/');
  // The table stays locked while the library's initialisers run, so they must not call the
  // functions here that take the lock.
  void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // dlopen gives the same handle for a library that is already open, so two spellings of one file
  // end in one record.
  for (auto& m : t.Loaded)
    if (!m->Builtin && m->Library == lib) {
      dlclose(lib);  // the table already holds one reference of dlopen's for this module
      ++m->Refs;
      return reinterpret_cast<HMODULE>(m.get());
    }
  auto m = std::make_unique<TModule>();
  m->Key = name;
  m->File = file;
  m->Library = lib;
  m->Refs = 1;
  t.Loaded.push_back(std::move(m));
  return reinterpret_cast<HMODULE>(t.Loaded.back().get());
}

HMODULE GetModuleHandleW(const WCHAR* ModuleName) {
  if (!ModuleName) return 0;  // the program itself has no module record here
  const std::u16string name(ModuleName);
  auto& t = ModuleTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  const std::u16string key = BuiltinKey(name);
  for (auto& m : t.Loaded) {
    // A file module answers to the exact name it was loaded by or, when the question names no
    // folder, to the last part of that name: one loaded as "/usr/lib/libx.so" is found by
    // "libx.so", with case respected.
    const bool same = m->Builtin ? m->Key == key : (m->Key == name || (!HasFolder(name) && BaseName(m->Key) == name));
    if (same) return reinterpret_cast<HMODULE>(m.get());
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return 0;
}

BOOL FreeLibrary(HMODULE Module) {
  auto& t = ModuleTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  TModule* m = Find(t, Module);
  if (!m) return 0;
  if (--m->Refs > 0) return 1;
  // Library is null for a built-in module, which has nothing to close.
  if (m->Library) dlclose(m->Library);
  t.Loaded.remove_if([m](const std::unique_ptr<TModule>& p) { return p.get() == m; });
  return 1;
}

FARPROC GetProcAddress(HMODULE Module, const char* ProcName) {
  auto& t = ModuleTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  TModule* m = Find(t, Module);
  if (!m) return nullptr;
  if (!ProcName) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (m->Builtin) {
    for (const auto& e : m->Exports->Exports)
      if (std::strcmp(e.Name, ProcName) == 0) return e.Address;
  } else if (void* sym = dlsym(m->Library, ProcName)) {
    return reinterpret_cast<FARPROC>(sym);
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

uint64_t BuiltinModuleSerial(HMODULE Module) {
  auto& t = ModuleTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  // Walks the list itself instead of calling Find, so that an unknown handle leaves the last error
  // as it was.
  for (auto& m : t.Loaded)
    if (reinterpret_cast<HMODULE>(m.get()) == Module) return m->Builtin ? m->Exports->Serial : 0;
  return 0;
}

BOOL EnumProcessModules(HANDLE Process, HMODULE* Modules, DWORD Bytes, DWORD* Needed) {
  if (Process != -1 || !Needed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto& t = ModuleTable();
  std::lock_guard<std::mutex> hold(t.Lock);
  *Needed = DWORD(t.Loaded.size() * sizeof(HMODULE));
  DWORD i = 0;
  for (auto& m : t.Loaded) {
    // Needed is already set, so a null Modules asks for the size alone. Handles that do not fit
    // whole are left out: with 8-byte handles, 20 bytes take two.
    if (!Modules || (i + 1) * sizeof(HMODULE) > Bytes) break;
    Modules[i++] = reinterpret_cast<HMODULE>(m.get());
  }
  return 1;
}

DWORD GetModuleFileNameW(HMODULE Module, WCHAR* FileName, DWORD Size) {
  std::string file;
  if (Module == 0) {
    file = ProgramFile().string();
  } else {
    auto& t = ModuleTable();
    std::lock_guard<std::mutex> hold(t.Lock);
    TModule* m = Find(t, Module);
    if (!m) return 0;
    // Copied while the lock is held, since another thread may release the module right after.
    file = m->File;
  }
  const std::u16string text = Utf8ToUtf16(file);
  if (!FileName || Size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the NUL. A path of 10 units with Size 8 copies 7 and returns 8, so a
  // result equal to Size tells the caller that the path was cut.
  const DWORD n = std::min<DWORD>(DWORD(text.size()), Size - 1);
  std::copy_n(text.data(), n, FileName);
  FileName[n] = 0;
  if (n < text.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return Size;
  }
  return n;
}

uint32_t SetErrorMode(uint32_t Mode) { return errorMode.exchange(Mode); }

}  // namespace platform::win32
