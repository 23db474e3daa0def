#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/engine/EngineStart.h"
#include "app/shell/engine/GDIPlusHook.h"
#include "app/workspace/pages/PagePicture.h"
#include "engine/render/devices/libraries/GDIPlus.h"
#include "platform/rtl/Classes.h"
#include "platform/win32/process/Modules.h"
#include "tests/support/TestSupport.h"

namespace app {
namespace {

class GDIPlusHook : public ::testing::Test {
 protected:
  void SetUp() override {
    TUtilsRoots Roots;
    Roots.ProgramFolder = (dir.path() / "bin").string();
    Roots.TempBase = dir.path().string();
    Roots.LocalAppData = (dir.path() / "data").string();
    InitializeUtils(Roots);
    InitializeGDIPlusModule();
  }
  void TearDown() override {
    ReleaseEngine();
    FinalizeGDIPlusModule();
    FinalizeUtils();
  }
  // Wrapped calls that do nothing: no path is given.
  void Call(int32_t Times) {
    for (int32_t i = 0; i < Times; ++i) {
      int32_t Points = 0;
      engine::GdipGetPointCount(nullptr, &Points);
      ++Calls;
    }
  }
  // The number of wrapped calls a page's picture makes, and who ran the progress method.
  int64_t RenderedCalls(const std::string& File) {
    const int64_t Before = GDIPlusCallTotal();
    platform::TFileStream Input(File, platform::fmOpenRead);
    platform::TMemoryStream Picture;
    TThumbnailInfo Info;
    std::string Why;
    EXPECT_TRUE(ThumbnailOfDocument(Input, "", 1, false, Picture, Info, Why)) << Why;
    return GDIPlusCallTotal() - Before;
  }

  qmtest::TempDir dir;
  int32_t Calls = 0;
};

TEST_F(GDIPlusHook, ProgressRunsAtTheFirstCallAndEveryThousandthAfter) {
  int32_t Progress = 0;
  ASSERT_EQ(InitEngine([&](int32_t Value) {
              EXPECT_EQ(Value, 0);
              ++Progress;
              return 0;
            }),
            0);
  // InitEngine may itself count calls; start the table from a fresh cycle.
  while (GDIPlusCallCount() != 0) GDIPlusCallCounter();
  Progress = 0;
  struct TRow {
    int32_t CallNumber, ProgressCalls, CountAfter;
  };
  const TRow Table[] = {{1, 1, 1}, {2, 1, 2}, {999, 1, 999}, {1000, 1, 0}, {1001, 2, 1}, {2000, 2, 0}, {2001, 3, 1}};
  int32_t Done = 0;
  for (const TRow& Row : Table) {
    while (Done < Row.CallNumber) {
      const int32_t Wrapped = int32_t(GDIPlusCallTotal());
      Call(1);
      ASSERT_EQ(int32_t(GDIPlusCallTotal()) - Wrapped, 1);
      ++Done;
    }
    EXPECT_EQ(Progress, Row.ProgressCalls) << "call " << Row.CallNumber;
    EXPECT_EQ(GDIPlusCallCount(), Row.CountAfter) << "call " << Row.CallNumber;
  }
  ProgressMethod = nullptr;  // without a method the calls only count
  Call(1000);
  EXPECT_EQ(Progress, 3);
  EXPECT_EQ(GDIPlusCallCount(), 1);
}

TEST_F(GDIPlusHook, TheDevicesCallsOfOneRenderAreCounted) {
  const auto Files = qmtest::CorpusFiles("pdf/basic", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("pdf/basic");
  const std::string File = (qmtest::CorpusDir() / "pdf/basic/pdfium-rectangles.pdf").string();
  engine::UnloadGDIPlus();            // an earlier test's hook
  EXPECT_EQ(RenderedCalls(File), 0);  // not installed: the module's own entries
  int32_t Progress = 0;
  ASSERT_EQ(InitEngine([&](int32_t) { return ++Progress; }), 0);
  const int64_t Counted = RenderedCalls(File);
  EXPECT_GT(Counted, 20);  // start-up, graphics, paths, brushes, the bitmap: every drawing step
  EXPECT_GE(Progress, 1);
}

// The wrapped entries are the ones the engine's table marks, 66 of its 89: each now differs from the
// module's export, and every other entry is still the export itself.
TEST_F(GDIPlusHook, TheMarkedEntriesAndOnlyThoseAreWrapped) {
  ASSERT_EQ(InitEngine([](int32_t) { return 0; }), 0);
  int32_t Wrapped = 0, Entries = 0;
  const auto Own = [](const char* Name) {
    return reinterpret_cast<void*>(platform::win32::GetProcAddress(engine::GDIPlusModule, Name));
  };
#define QM_EXPECT_WRAPPED(Name)                                          \
  EXPECT_NE(reinterpret_cast<void*>(engine::Name), Own(#Name)) << #Name; \
  ++Wrapped;
  QM_GDIPLUS_HOOKED(QM_EXPECT_WRAPPED)
#undef QM_EXPECT_WRAPPED
#define QM_COUNT(Name) ++Entries;
  QM_GDIPLUS_TABLE(QM_COUNT)
#undef QM_COUNT
  EXPECT_EQ(Wrapped, 66);
  EXPECT_EQ(Entries, 89);
  int32_t Same = 0;
#define QM_COUNT_SAME(Name) Same += reinterpret_cast<void*>(engine::Name) == Own(#Name);
  QM_GDIPLUS_TABLE(QM_COUNT_SAME)
#undef QM_COUNT_SAME
  EXPECT_EQ(Same, Entries - Wrapped);
}

TEST_F(GDIPlusHook, ThreadsCountWithoutRunningTheProgressMethod) {
  const auto Files = qmtest::CorpusFiles("pdf/basic", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("pdf/basic");
  const std::string File = (qmtest::CorpusDir() / "pdf/basic/pdfium-rectangles.pdf").string();
  std::vector<std::thread::id> Runs;
  ASSERT_EQ(InitEngine([&](int32_t) {
              Runs.push_back(std::this_thread::get_id());
              return 0;
            }),
            0);
  Runs.clear();
  const int64_t Before = GDIPlusCallTotal();
  std::vector<std::thread> Workers;
  for (int i = 0; i < 3; ++i)
    Workers.emplace_back([&] {
      for (int k = 0; k < 4; ++k) RenderedCalls(File);
    });
  for (std::thread& T : Workers) T.join();
  EXPECT_GT(GDIPlusCallTotal() - Before, 12 * 20);
  EXPECT_TRUE(Runs.empty());
  Call(1000);  // the GUI thread's own calls still reach it
  EXPECT_FALSE(Runs.empty());
  for (std::thread::id Id : Runs) EXPECT_EQ(Id, std::this_thread::get_id());
}

TEST_F(GDIPlusHook, AFolderThatCannotBeMadeStopsTheEngineStart) {
  TempFolder = "/proc/quillmark-none/";
  try {
    InitEngine(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()), "Error setting temporary folder to: \"/proc/quillmark-none/\"");
  }
  EXPECT_FALSE(AppBusy);
}

TEST_F(GDIPlusHook, ProcessModulesAreFoundByFileNameAndReusedWithoutFreeing) {
  const platform::win32::HMODULE Module = FindProcessModule("GDIPLUS.DLL");
  EXPECT_NE(Module, 0);
  EXPECT_EQ(Module, GDIPlusModuleHandle);
  EXPECT_EQ(FindProcessModule(ProgramFolder + "nothing.dll"), 0);
  EXPECT_EQ(FindProcessModule("/elsewhere/gdiplus.dll"), Module);  // the name part matches
  // A second unit start finds the library loaded and borrows it.
  const bool OwnLoad = GDIPlusOwnLoad;
  InitializeGDIPlusModule();
  EXPECT_FALSE(GDIPlusOwnLoad);
  FinalizeGDIPlusModule();
  EXPECT_NE(platform::win32::GetModuleHandleW(u"gdiplus.dll"), 0);
  GDIPlusOwnLoad = OwnLoad;
  GDIPlusModuleHandle = Module;
  const int64_t None = 0;
  ProcessHandle = 0;  // without the process handle nothing is found
  EXPECT_EQ(FindProcessModule("gdiplus.dll"), None);
  ProcessHandle = -1;
}

}  // namespace
}  // namespace app
