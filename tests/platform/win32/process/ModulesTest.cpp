/*
 * Loads modules by name through the Win32 calls, both built-in tables of functions registered by
 * the tests and real shared libraries. Loads of one module share a handle and count references, so
 * each LoadLibraryW needs its FreeLibrary before the handle stops naming a module. The built-in
 * tables are registered under names common to the whole process, and several tests register
 * "testmodule.dll" again and so replace the table before them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/process/Modules.h"

namespace platform::win32 {
namespace {

int Answer() { return 42; }

// Handle 0 stands for the program itself. The slash is kept, so a file name can be appended
// directly; a path without any slash gives an empty folder, because npos + 1 wraps to 0.
std::u16string ProgramFolder() {
  WCHAR buffer[4096];
  const DWORD n = GetModuleFileNameW(0, buffer, 4096);
  std::u16string file(buffer, n);
  return file.substr(0, file.find_last_of(u'/') + 1);
}

TEST(Modules, BuiltinModulesLoadByNameAndCountReferences) {
  RegisterBuiltinModule(u"testmodule.dll", {{"Answer", ExportAddress(&Answer)}});
  HMODULE first = LoadLibraryW(u"TestModule");  // case and a missing extension do not matter
  ASSERT_NE(first, 0);
  // The same handle comes back, but this load takes a second reference, which the two FreeLibrary
  // calls below give up. GetModuleHandleW takes none.
  EXPECT_EQ(LoadLibraryW(u"testmodule.DLL"), first);
  EXPECT_EQ(GetModuleHandleW(u"testmodule.dll"), first);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(first, "Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(first, "answer"), nullptr);  // export names keep their case
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  WCHAR file[4096];
  const DWORD n = GetModuleFileNameW(first, file, 4096);
  // A built-in is reported under a path in the program folder, whatever spelling it was loaded by.
  EXPECT_EQ(std::u16string(file, n), ProgramFolder() + u"testmodule.dll");

  EXPECT_NE(FreeLibrary(first), 0);
  EXPECT_EQ(GetModuleHandleW(u"testmodule.dll"), first);  // one reference is left
  EXPECT_NE(FreeLibrary(first), 0);
  EXPECT_EQ(GetModuleHandleW(u"testmodule.dll"), 0);
  EXPECT_EQ(FreeLibrary(first), 0);  // a handle that no longer names a module
  EXPECT_EQ(GetProcAddress(first, "Answer"), nullptr);
}

TEST(Modules, PathsNameBuiltinsOnlyInTheProgramFolder) {
  RegisterBuiltinModule(u"testmodule.dll", {{"Answer", ExportAddress(&Answer)}});
  struct TCase {
    std::u16string Name;
    bool Loads;
  };
  // A full path reaches a built-in when its folder is the program's, also when written with "./"
  // or in other case. The same file name in a foreign folder must not fall back to the built-in.
  const TCase cases[] = {
      {ProgramFolder() + u"testmodule.dll", true},
      {ProgramFolder() + u"./TESTMODULE.dll", true},
      {u"/nonexistent-folder/testmodule.dll", false},
      {u"/nonexistent-folder/other.dll", false},
      {u"missing-module.dll", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    // Cleared so that an error left by an earlier case cannot pass for this one's.
    SetLastError(0);
    HMODULE m = LoadLibraryW(c.Name.c_str());
    EXPECT_EQ(m != 0, c.Loads);
    if (m) {
      EXPECT_NE(GetProcAddress(m, "Answer"), nullptr);
      FreeLibrary(m);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
  }
  EXPECT_EQ(LoadLibraryW(u""), 0);
  EXPECT_EQ(LoadLibraryW(nullptr), 0);
}

TEST(Modules, SharedLibraryFilesLoadThroughTheSystemLoader) {
  HMODULE z = LoadLibraryW(u"libz.so.1");
  ASSERT_NE(z, 0);
  EXPECT_EQ(LoadLibraryW(u"libz.so.1"), z);
  EXPECT_EQ(GetModuleHandleW(u"libz.so.1"), z);
  EXPECT_NE(GetProcAddress(z, "zlibVersion"), nullptr);
  // A name the library does not export gives null, not an entry of some other module.
  EXPECT_EQ(GetProcAddress(z, "GdiplusStartup"), nullptr);
  // Once for each of the two loads; the handle query in between took no reference.
  FreeLibrary(z);
  FreeLibrary(z);
  EXPECT_EQ(GetModuleHandleW(u"libz.so.1"), 0);
}

int OtherAnswer() { return 7; }

// Callers that bind many entries reuse them while a built-in's table stands.
TEST(Modules, BuiltinTablesKeepTheirIdentityUntilReplaced) {
  RegisterBuiltinModule(u"testmodule.dll", {{"Answer", ExportAddress(&Answer)}});
  HMODULE first = LoadLibraryW(u"testmodule.dll");
  const uint64_t serial = BuiltinModuleSerial(first);
  EXPECT_NE(serial, 0u);
  FreeLibrary(first);
  EXPECT_EQ(BuiltinModuleSerial(first), 0u);  // no module any more

  HMODULE again = LoadLibraryW(u"testmodule.dll");
  // The serial belongs to the registered table and not to the load, so entries bound before the
  // unload may be used again.
  EXPECT_EQ(BuiltinModuleSerial(again), serial);
  FreeLibrary(again);

  RegisterBuiltinModule(u"testmodule.dll", {{"Answer", ExportAddress(&OtherAnswer)}});
  HMODULE replaced = LoadLibraryW(u"testmodule.dll");
  EXPECT_NE(BuiltinModuleSerial(replaced), 0u);
  // Registering the name again brings a new serial, by which a caller notices that its bound
  // entries are out of date.
  EXPECT_NE(BuiltinModuleSerial(replaced), serial);
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(replaced, "Answer"))(), 7);
  FreeLibrary(replaced);

  HMODULE z = LoadLibraryW(u"libz.so.1");
  ASSERT_NE(z, 0);
  // Files of the system loader have no serial, so 0 means that nothing may be reused.
  EXPECT_EQ(BuiltinModuleSerial(z), 0u);
  FreeLibrary(z);
}

TEST(Modules, TheOwnProcessListsItsLoadedModules) {
  RegisterBuiltinModule(u"listedmodule.dll", {{"Answer", ExportAddress(&Answer)}});
  DWORD before = 0;
  // With no buffer the call only tells the bytes needed. The count is taken before the load
  // because other modules may be listed already.
  ASSERT_NE(EnumProcessModules(-1, nullptr, 0, &before), 0);
  HMODULE listed = LoadLibraryW(u"listedmodule.dll");
  DWORD needed = 0;
  ASSERT_NE(EnumProcessModules(-1, nullptr, 0, &needed), 0);
  EXPECT_EQ(needed, before + sizeof(HMODULE));
  std::vector<HMODULE> all(needed / sizeof(HMODULE));
  ASSERT_NE(EnumProcessModules(-1, all.data(), needed, &needed), 0);
  EXPECT_NE(std::find(all.begin(), all.end(), listed), all.end());
  HMODULE one[1] = {0};  // a short buffer takes what fits and still tells the whole size
  // The three extra bytes hold no whole handle, so one entry is written and nothing behind it.
  EXPECT_NE(EnumProcessModules(-1, one, sizeof(one) + 3, &needed), 0);
  EXPECT_EQ(one[0], all[0]);
  EXPECT_EQ(EnumProcessModules(1234, nullptr, 0, &needed), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  FreeLibrary(listed);
}

TEST(Modules, ErrorModeIsSavedAndRestored) {
  const uint32_t before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The call returns the mode it replaces, so this one restores the old mode and reads the new
  // one: 0x0001 and 0x8000 together.
  EXPECT_EQ(SetErrorMode(before), 0x8001u);
}

}  // namespace
}  // namespace platform::win32
