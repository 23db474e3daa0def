/*
 * Checks the two ways GDI+ entries are bound: one process-wide table filled by LoadGDIPlus, and a
 * table of its own for each TNVPLGDIPlus. The tests follow the load status, the number of bound
 * entries and whether the module stays loaded, then call a few entries before and after
 * GdiplusStartup. The process table and its module are global state, so a test that loads them
 * must unload them before it ends, or later tests would find the module present.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/render/devices/libraries/GDIPlus.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/process/Modules.h"

namespace engine {
namespace {

namespace gp = platform::gdiplus;

// Gives the folder with its closing slash, ready for a file name. The returned length bounds the
// string, and a path without a slash gives an empty folder because npos + 1 is 0.
std::u16string ProgramFolder() {
  char16_t buffer[4096];
  const auto n = platform::win32::GetModuleFileNameW(0, buffer, 4096);
  std::u16string file(buffer, n);
  return file.substr(0, file.find_last_of(u'/') + 1);
}

// Globals, because the replacement entry is a plain function pointer and can carry no state of its
// own.
int CountedCalls = 0;
TGdipCreatePath SavedCreatePath = nullptr;

// Expands the table macro into one addition for each entry, so an entry added to the table is
// counted without a change here.
int32_t BoundEntries() {
  int32_t n = 0;
#define QM_COUNT(Name) n += Name != nullptr;
  QM_GDIPLUS_TABLE(QM_COUNT)
#undef QM_COUNT
  return n;
}

TEST(GDIPlus, ProcessTableStatuses) {
  struct TCase {
    std::u16string Path;
    int32_t Status;
    int32_t Bound;
  };
  const TCase cases[] = {
      {u"", 3, 89},
      {u"gdiplus.dll", 3, 89},
      {u"GDIPLUS.DLL", 3, 89},
      {ProgramFolder() + u"gdiplus.dll", 3, 89},
      {u"/nonexistent-folder/gdiplus.dll", 1, 0},
      {u"libz.so.1", 2, 0},
  };
  // No unload between the rounds: each load must replace the one before. The missing file follows
  // four full bindings and still has to end with 0 entries bound.
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.Path));
    EXPECT_EQ(LoadGDIPlus(c.Path), c.Status);
    EXPECT_EQ(GDIPlusLoadStatus, c.Status);
    // Status 1 means no module was loaded. Status 2 keeps the module although it lacks the
    // entries, as libz.so.1 shows.
    EXPECT_EQ(GDIPlusModule != 0, c.Status != 1);
    EXPECT_EQ(BoundEntries(), c.Bound);
  }
  UnloadGDIPlus();
  EXPECT_EQ(GDIPlusModule, 0);
  EXPECT_EQ(GDIPlusLoadStatus, 0);
  EXPECT_EQ(BoundEntries(), 0);
}

TEST(GDIPlus, LoadingAgainFreesTheFirstModule) {
  LoadGDIPlus(u"");
  // The second load has to give up the first one's reference; otherwise the single unload below
  // would leave the module loaded.
  LoadGDIPlus(u"");
  EXPECT_NE(platform::win32::GetModuleHandleW(u"gdiplus.dll"), 0);
  UnloadGDIPlus();  // one reference was left, so the module is gone now
  EXPECT_EQ(platform::win32::GetModuleHandleW(u"gdiplus.dll"), 0);
}

TEST(GDIPlus, DeviceTablesBindAllEntriesAndBorrowLoadedModules) {
  TNVPLGDIPlus own;
  EXPECT_EQ(own.Load(u"", true), 3);  // nothing to borrow yet: loaded by the table itself
  EXPECT_FALSE(own.ModuleBorrowed);
  int32_t bound = 0;
#define QM_COUNT(Name) bound += own.Name != nullptr;
  QM_GDIPLUS_DEVICE_ENTRIES(QM_COUNT)
#undef QM_COUNT
  EXPECT_EQ(bound, 94);
  TNVPLGDIPlus second;  // its entries come from the first binding: the same addresses
  EXPECT_EQ(second.Load(u"", false), 3);
#define QM_SAME(Name) EXPECT_EQ(second.Name, own.Name) << #Name;
  QM_GDIPLUS_DEVICE_ENTRIES(QM_SAME)
#undef QM_SAME
  second.Unload();

  TNVPLGDIPlus borrower;
  // The module is in the process already, so the table takes its handle and marks it borrowed.
  // Unloading the borrower then clears only its own fields, and the module goes when own, which
  // loaded it, is unloaded.
  EXPECT_EQ(borrower.Load(u"gdiplus.dll", true), 3);
  EXPECT_TRUE(borrower.ModuleBorrowed);
  EXPECT_EQ(borrower.Module, own.Module);
  borrower.Unload();
  EXPECT_EQ(borrower.Module, 0);
  EXPECT_FALSE(borrower.ModuleBorrowed);
  EXPECT_NE(platform::win32::GetModuleHandleW(u"gdiplus.dll"), 0);  // left loaded
  own.Unload();
  EXPECT_EQ(platform::win32::GetModuleHandleW(u"gdiplus.dll"), 0);

  TNVPLGDIPlus partial;
  EXPECT_EQ(partial.Load(u"libz.so.1", false), 2);
  TNVPLGDIPlus missing;
  EXPECT_EQ(missing.Load(u"/nonexistent-folder/gdiplus.dll", false), 1);
  EXPECT_EQ(missing.Module, 0);
}

// Stands in for the real entry: counts the call and passes it on. SavedCreatePath must be set
// before this is installed, as it is called without a null check.
gp::GpStatus CountingCreatePath(gp::GpFillMode Mode, gp::GpPath** Path) {
  ++CountedCalls;
  return SavedCreatePath(Mode, Path);
}

TEST(GDIPlus, DevicesOfTheProcessModuleCallTheProcessTablesReplacedEntries) {
  ASSERT_EQ(LoadGDIPlus(u""), 3);
  // Saved before it is replaced; in the other order the counting function would call itself
  // without end.
  SavedCreatePath = GdipCreatePath;
  GdipCreatePath = CountingCreatePath;
  TNVPLGDIPlus device;
  // The device table takes the replaced entry while loading, so the replacement has to be in place
  // by now.
  ASSERT_EQ(device.Load(u"", true), 3);
  EXPECT_EQ(device.GdipCreatePath, &CountingCreatePath);
  EXPECT_EQ(device.GdipDeletePath, GdipDeletePath);  // not replaced: the module's own
  gp::GpPath* path = nullptr;
  CountedCalls = 0;
  device.GdipCreatePath(gp::FillModeAlternate, &path);  // not started: the status does not matter here
  EXPECT_EQ(CountedCalls, 1);
  if (path) device.GdipDeletePath(path);
  device.Unload();
  // With the process table gone, the next device must get the module's own address, although the
  // same entry was replaced a moment ago.
  UnloadGDIPlus();
  TNVPLGDIPlus alone;  // no process-wide module: nothing replaced
  ASSERT_EQ(alone.Load(u"", false), 3);
  EXPECT_NE(alone.GdipCreatePath, &CountingCreatePath);
}

TEST(GDIPlus, EncodersAreFoundByExactMimeTypeOnceStarted) {
  TNVPLGDIPlus t;
  ASSERT_EQ(t.Load(u"", false), 3);
  gp::CLSID clsid;
  EXPECT_FALSE(t.GetEncoderClsid(u"image/tiff", clsid));  // not started: GDI+ lists nothing
  uintptr_t token = 0;
  gp::GdiplusStartupInput input;
  ASSERT_EQ(t.GdiplusStartup(&token, &input, nullptr), gp::Ok);
  struct TCase {
    std::u16string Mime;
    bool Found;
  };
  // The type must match in full and in case: IMAGE/TIFF and the shortened image/tif are not found.
  const TCase cases[] = {{u"image/bmp", true},  {u"image/png", true},     {u"image/jpeg", true},
                         {u"image/tiff", true}, {u"image/gif", true},     {u"IMAGE/TIFF", false},
                         {u"image/tif", false}, {u"image/x-none", false}, {u"", false}};
  // Starts as all zeros, so the first encoder's identifier must not be zero, and each later one
  // must differ from the one found before it.
  gp::CLSID previous{};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.Mime));
    gp::CLSID found{};
    EXPECT_EQ(t.GetEncoderClsid(c.Mime, found), c.Found);
    if (c.Found) {
      EXPECT_FALSE(found == previous);
      previous = found;
    }
  }
  EXPECT_EQ(t.SelectPageFrame(nullptr, 0), gp::GenericError);
  t.GdiplusShutdown(token);
}

TEST(GDIPlus, EntriesThatAreNotBuiltAnswerByStartupState) {
  TNVPLGDIPlus t;
  ASSERT_EQ(t.Load(u"", false), 3);
  gp::GpMetafile* m = nullptr;
  // The same call is made before and after startup. The startup check comes first, so the answer
  // changes from GdiplusNotInitialized to NotImplemented.
  EXPECT_EQ(
      t.GdipRecordMetafileStream(nullptr, 0, gp::EmfTypeEmfPlusOnly, nullptr, gp::MetafileFrameUnitPixel, nullptr, &m),
      gp::GdiplusNotInitialized);
  uintptr_t token = 0;
  gp::GdiplusStartupInput input;
  ASSERT_EQ(t.GdiplusStartup(&token, &input, nullptr), gp::Ok);
  EXPECT_EQ(
      t.GdipRecordMetafileStream(nullptr, 0, gp::EmfTypeEmfPlusOnly, nullptr, gp::MetafileFrameUnitPixel, nullptr, &m),
      gp::NotImplemented);
  t.GdiplusShutdown(token);
}

}  // namespace
}  // namespace engine
