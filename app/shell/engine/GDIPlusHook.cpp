/*
 * Gets GDI+ into the process and sends the engine's hooked entries through wrappers that count
 * calls. InitializeGDIPlusModule keeps the module handle and whether it was loaded here, which
 * decides what FinalizeGDIPlusModule frees. InstallGDIPlusHook comes after it, since it binds the
 * engine through GDIPlusPath, then saves each entry and puts a wrapper in its place. A wrapper
 * calls the saved entry and then GDIPlusCallCounter, which may run the progress method.
 */
#include "app/shell/engine/GDIPlusHook.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "engine/render/devices/libraries/GDIPlus.h"
#include "platform/gdiplus/Module.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win32/process/Modules.h"

namespace app {

namespace win32 = platform::win32;

std::string GDIPlusPath;
win32::HMODULE GDIPlusModuleHandle = 0;
bool GDIPlusOwnLoad = false;

namespace {

// Workers count as well, so the count is atomic; the progress method is the GUI thread's alone.
std::atomic<int32_t> callCount{0};
// Not set back by InitializeGDIPlusModule, unlike callCount.
std::atomic<int64_t> callTotal{0};
std::atomic<std::thread::id> progressThread{};

// Each entry's saved original, then its wrapper: the same signature, the arguments passed unchanged,
// the call counted after it returns.
#define QM_HOOK_SAVED(Name) engine::T##Name Saved##Name = nullptr;
QM_GDIPLUS_HOOKED(QM_HOOK_SAVED)
#undef QM_HOOK_SAVED

template <auto* Saved, typename R, typename... A>
R Counted(A... Args) {
  // A void result cannot be held in a variable, hence two branches; in both the real call has
  // finished before the progress method can run.
  if constexpr (std::is_void_v<R>) {
    (*Saved)(Args...);
    GDIPlusCallCounter();
  } else {
    R Result = (*Saved)(Args...);
    GDIPlusCallCounter();
    return Result;
  }
}

// The argument only lets the compiler deduce R and A; Saved, a template argument, gives each entry
// a wrapper function of its own.
template <auto* Saved, typename R, typename... A>
constexpr auto WrapperOf(R (*)(A...)) {
  return &Counted<Saved, R, A...>;
}

std::string LowerCase(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return S;
}

std::string NamePart(const std::string& Path) {
  const size_t Slash = Path.find_last_of("/\\");
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace

win32::HMODULE FindProcessModule(const std::string& FileName) {
  if (!ProcessHandle) return 0;
  win32::DWORD Needed = 0;
  if (!win32::EnumProcessModules(ProcessHandle, nullptr, 0, &Needed) || Needed == 0) return 0;
  // Room for a few modules loaded meanwhile.
  Needed += Needed / 10;
  std::vector<win32::HMODULE> Modules(Needed / sizeof(win32::HMODULE));
  if (!win32::EnumProcessModules(ProcessHandle, Modules.data(), Needed, &Needed)) return 0;
  // The second call may report more or fewer bytes than there is room for; the smaller count keeps
  // the loop to handles really filled in.
  Modules.resize(std::min<size_t>(Modules.size(), Needed / sizeof(win32::HMODULE)));
  const bool HasFolder = NamePart(FileName) != FileName;
  const std::string Wanted = LowerCase(NamePart(FileName)), WantedPath = LowerCase(FileName);
  win32::HMODULE Result = 0;
  for (win32::HMODULE Module : Modules) {
    char16_t Path[260];
    const win32::DWORD Length = win32::GetModuleFileNameW(Module, Path, 260);
    // A path this long may have been cut to fit the buffer, so it is not compared.
    if (Length == 0 || Length >= 259) continue;
    const std::string Found = LowerCase(platform::Utf16ToUtf8(std::u16string(Path, Length)));
    if (LowerCase(NamePart(Found)) != Wanted) continue;
    // Without a folder the first name match ends the search; with one, the last name match stays
    // as the answer unless the exact path turns up.
    Result = Module;
    if (!HasFolder || Found == WantedPath) break;
  }
  return Result;
}

void InitializeGDIPlusModule() {
  callCount = 0;
  GDIPlusPath = ProgramFolder + "gdiplus.dll";
  // The built-in library must be known before it is looked for.
  platform::gdiplus::RegisterModule();
  GDIPlusModuleHandle = FindProcessModule("gdiplus.dll");
  GDIPlusOwnLoad = GDIPlusModuleHandle == 0;
  if (!GDIPlusOwnLoad) return;
  GDIPlusModuleHandle = win32::LoadLibraryW(platform::Utf8ToUtf16(GDIPlusPath).c_str());
  if (!GDIPlusModuleHandle) GDIPlusModuleHandle = win32::LoadLibraryW(u"gdiplus.dll");
  if (!GDIPlusModuleHandle)
    throw platform::Exception("System error " + std::to_string(win32::GetLastError()) + " loading gdiplus.dll");
}

void FinalizeGDIPlusModule() {
  if (GDIPlusOwnLoad && GDIPlusModuleHandle) win32::FreeLibrary(GDIPlusModuleHandle);
  GDIPlusModuleHandle = 0;
  GDIPlusOwnLoad = false;
  GDIPlusPath.clear();
}

void InstallGDIPlusHook() {
  if (engine::LoadGDIPlus(platform::Utf8ToUtf16(GDIPlusPath)) != 3 && engine::LoadGDIPlus(u"gdiplus.dll") != 3)
    throw platform::Exception("Can not initialize GDIPlus");
  progressThread = std::this_thread::get_id();
// All originals are saved before any is replaced; a second run could save a wrapper as its own
// original, which would then call itself without end.
#define QM_HOOK_SAVE(Name) Saved##Name = engine::Name;
  QM_GDIPLUS_HOOKED(QM_HOOK_SAVE)
#undef QM_HOOK_SAVE
#define QM_HOOK_REPLACE(Name) engine::Name = WrapperOf<&Saved##Name>(Saved##Name);
  QM_GDIPLUS_HOOKED(QM_HOOK_REPLACE)
#undef QM_HOOK_REPLACE
}

int32_t GDIPlusCallCounter() {
  callTotal.fetch_add(1, std::memory_order_relaxed);
  int32_t Before = callCount.load(std::memory_order_relaxed);
  // A failed exchange reloads Before, so each call takes its own step: 0 becomes 1, and 999
  // becomes 0 and returns 1.
  while (!callCount.compare_exchange_weak(Before, (Before + 1) % 1000, std::memory_order_relaxed)) {
  }
  // The count has already moved on, so GDI+ calls made inside the progress method do not start it
  // again at once.
  if (Before == 0 && ProgressMethod && std::this_thread::get_id() == progressThread.load()) ProgressMethod(0);
  return (Before + 1) / 1000;
}

int32_t GDIPlusCallCount() { return callCount.load(); }

int64_t GDIPlusCallTotal() { return callTotal.load(); }

}  // namespace app
