#include "engine/render/devices/libraries/RendererLibraries.h"

#include <mutex>
#include <new>
#include <set>

#include "engine/render/paint/Softmask.h"
#include "platform/rtl/Classes.h"
#include "platform/win32/process/Modules.h"

namespace engine {

namespace win32 = platform::win32;

namespace {

#define QM_NPLR_COUNT(Name, Result, Parameters, Arguments) +1
static_assert(0 QM_NPLR_EXPORTS(QM_NPLR_COUNT) == 75, "the native library's table has 75 entries");
#undef QM_NPLR_COUNT

// Loads the module; nullptr for an empty path or a library that does not load.
win32::HMODULE LoadModule(const std::u16string& Path) {
  if (Path.empty()) return 0;
  return win32::LoadLibraryW(Path.c_str());
}

template <typename F>
bool Bind(win32::HMODULE Module, const char* Name, F& Entry) {
  Entry = reinterpret_cast<F>(win32::GetProcAddress(Module, Name));
  return Entry != nullptr;
}

// cairo's library leaves process-wide state behind it (pixman's implementations, fontconfig's
// configuration) that an unload would drop and the next load build again: the first load of each
// library file stays for the process, as when the program itself linked that library.
void KeepForProcess(const std::u16string& Path) {
  static std::mutex Lock;
  static std::set<std::u16string> Kept;
  std::lock_guard<std::mutex> Hold(Lock);
  if (Kept.insert(Path).second) win32::LoadLibraryW(Path.c_str());
}

}  // namespace

int32_t BlendModeOperator(uint8_t BlendMode) {
  // cairo's operators: OVER is 2, MULTIPLY 14 .. HSL_LUMINOSITY 28, in the order of the PDF modes.
  return BlendMode >= 1 && BlendMode <= 15 ? BlendMode + 13 : 2;
}

TCairoDLL::~TCairoDLL() {
  if (Module) win32::FreeLibrary(Module);
}

bool TCairoDLL::Load(const std::u16string& LibraryPath) {
  if (Module) return true;
  const win32::HMODULE module = LoadModule(LibraryPath);
  if (!module) return false;
  bool all = true;
#define QM_CAIRO_BIND(Name) all = Bind(module, #Name, Name) && all;
  QM_CAIRO_ENTRIES(QM_CAIRO_BIND)
#undef QM_CAIRO_BIND
  if (!all) {
#define QM_CAIRO_CLEAR(Name) Name = nullptr;
    QM_CAIRO_ENTRIES(QM_CAIRO_CLEAR)
#undef QM_CAIRO_CLEAR
    win32::FreeLibrary(module);
    return false;
  }
  KeepForProcess(LibraryPath);
  Module = module;
  return true;
}

TVarnettePDFLibraryNPLR::~TVarnettePDFLibraryNPLR() {
  if (Module) win32::FreeLibrary(Module);
}

bool TVarnettePDFLibraryNPLR::Load(const std::u16string& LibraryPath) {
  if (Module) return true;
  const win32::HMODULE module = LoadModule(LibraryPath);
  if (!module) return false;
  bool all = true;
#define QM_NPLR_BIND(Name, Result, Parameters, Arguments) all = Bind(module, "NPLR_" #Name, Name) && all;
  QM_NPLR_EXPORTS(QM_NPLR_BIND)
#undef QM_NPLR_BIND
  if (!all) {
#define QM_NPLR_CLEAR(Name, Result, Parameters, Arguments) Name = nullptr;
    QM_NPLR_EXPORTS(QM_NPLR_CLEAR)
#undef QM_NPLR_CLEAR
    win32::FreeLibrary(module);
    return false;
  }
  Module = module;
  return true;
}

cairo_status_t CairoReadStream(void* Closure, unsigned char* Data, unsigned int Length) {
  auto* stream = static_cast<platform::TStream*>(Closure);
  if (stream == nullptr) return CAIRO_STATUS_READ_ERROR;
  // cairo reads through C frames: nothing may leave this function as an exception but running out
  // of memory, which cairo cannot report for us either; it becomes a read error like the rest.
  try {
    int64_t done = 0;
    while (done < int64_t(Length)) {
      const int64_t n = stream->Read(Data + done, int32_t(int64_t(Length) - done));
      if (n <= 0) break;
      done += n;
    }
    return done == int64_t(Length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
  } catch (...) {
    return CAIRO_STATUS_READ_ERROR;
  }
}

int32_t NPLRSoftMaskTransfer(void* Closure, double Value, double* Result) {
  auto* mask = static_cast<TVPLSoftmask*>(Closure);
  if (Result == nullptr) return 1;
  *Result = Value;
  if (mask == nullptr) return 1;
  try {
    *Result = mask->ApplyTransfer(pdfbase::TPDFDoubleArray{Value});
  } catch (...) {
    // Called from the library's C code: a failing function leaves the value as it is.
  }
  return 1;
}

}  // namespace engine
