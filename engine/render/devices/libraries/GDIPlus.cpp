#include "engine/render/devices/libraries/GDIPlus.h"

#include <memory>
#include <mutex>
#include <new>

#include "platform/gdiplus/Module.h"
#include "platform/win32/process/Modules.h"

namespace engine {

namespace win32 = platform::win32;

win32::HMODULE GDIPlusModule = 0;
int32_t GDIPlusLoadStatus = 0;
#define QM_GDIPLUS_DEFINE(Name) T##Name Name = nullptr;
QM_GDIPLUS_TABLE(QM_GDIPLUS_DEFINE)
#undef QM_GDIPLUS_DEFINE

namespace {

// Loads a module with the error boxes of a missing library or dependency kept off; an exception of
// the load counts as a failed load, except running out of memory.
win32::HMODULE LoadQuietly(const std::u16string& DllPath) {
  // The built-in GDI+ must be known before its name is looked up.
  platform::gdiplus::RegisterModule();
  const uint32_t previous = win32::SetErrorMode(win32::SEM_FAILCRITICALERRORS | win32::SEM_NOOPENFILEERRORBOX);
  win32::HMODULE module = 0;
  try {
    module = win32::LoadLibraryW(DllPath.c_str());
  } catch (const std::bad_alloc&) {
    win32::SetErrorMode(previous);
    throw;
  } catch (...) {
    module = 0;
  }
  win32::SetErrorMode(previous);
  return module;
}

std::u16string LibraryName(const std::u16string& DllPath) { return DllPath.empty() ? u"gdiplus.dll" : DllPath; }

// Binds one entry; a missing export leaves it empty and makes the status 2.
template <typename T>
void Bind(win32::HMODULE Module, const char* Name, T& Entry, int32_t& Status) {
  Entry = reinterpret_cast<T>(win32::GetProcAddress(Module, Name));
  if (!Entry) Status = 2;
}

// A device table binds its entries at every page; a built-in module answers the same addresses for
// as long as its registration stands, so the entries of the last one bound are kept and copied.
struct TBoundDeviceEntries {
  std::mutex Lock;
  uint64_t Serial = 0;
  int32_t Status = 0;
#define QM_GDIPLUS_FIELD(Name) T##Name Name = nullptr;
  QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_FIELD)
#undef QM_GDIPLUS_FIELD
};

TBoundDeviceEntries& BoundDeviceEntries() {
  static TBoundDeviceEntries bound;
  return bound;
}

}  // namespace

void UnloadGDIPlus() {
  if (GDIPlusModule) win32::FreeLibrary(GDIPlusModule);
  GDIPlusModule = 0;
  GDIPlusLoadStatus = 0;
#define QM_GDIPLUS_CLEAR(Name) Name = nullptr;
  QM_GDIPLUS_TABLE(QM_GDIPLUS_CLEAR)
#undef QM_GDIPLUS_CLEAR
}

int32_t LoadGDIPlus(const std::u16string& DllPath) {
  UnloadGDIPlus();
  GDIPlusModule = LoadQuietly(LibraryName(DllPath));
  if (!GDIPlusModule) {
    GDIPlusLoadStatus = 1;
    return 1;
  }
  GDIPlusLoadStatus = 3;
#define QM_GDIPLUS_BIND(Name) Bind(GDIPlusModule, #Name, Name, GDIPlusLoadStatus);
  QM_GDIPLUS_TABLE(QM_GDIPLUS_BIND)
#undef QM_GDIPLUS_BIND
  return GDIPlusLoadStatus;
}

TNVPLGDIPlus::~TNVPLGDIPlus() { Unload(); }

int32_t TNVPLGDIPlus::Load(const std::u16string& DllPath, bool ReuseLoaded) {
  Unload();
  const std::u16string name = LibraryName(DllPath);
  if (ReuseLoaded) {
    platform::gdiplus::RegisterModule();
    Module = win32::GetModuleHandleW(name.c_str());
    ModuleBorrowed = Module != 0;
  }
  if (!Module) Module = LoadQuietly(name);
  if (!Module) {
    Status = 1;
    return Status;
  }
  Status = 3;
  const uint64_t serial = win32::BuiltinModuleSerial(Module);
  auto& bound = BoundDeviceEntries();
  std::lock_guard<std::mutex> hold(bound.Lock);
  if (serial != 0 && bound.Serial == serial) {
    Status = bound.Status;
#define QM_GDIPLUS_COPY(Name) Name = bound.Name;
    QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_COPY)
#undef QM_GDIPLUS_COPY
  } else {
#define QM_GDIPLUS_BIND(Name) Bind(Module, #Name, Name, Status);
    QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_BIND)
#undef QM_GDIPLUS_BIND
    if (serial != 0) {
      bound.Serial = serial;
      bound.Status = Status;
#define QM_GDIPLUS_KEEP(Name) bound.Name = Name;
      QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_KEEP)
#undef QM_GDIPLUS_KEEP
    }
  }
  // Entries the application replaced in the process-wide table (wrappers that count calls) are
  // where a device of the same module calls, too; unreplaced ones are the module's own anyway.
  if (GDIPlusModule && GDIPlusModule == Module) {
#define QM_GDIPLUS_TAKE(Name) \
  if (engine::Name) Name = engine::Name;
    QM_GDIPLUS_TABLE(QM_GDIPLUS_TAKE)
#undef QM_GDIPLUS_TAKE
  }
  // Entries outside the bound table: a library without them still loads, and the device paints
  // without them as it can.
  int32_t optional = 3;
  Bind(Module, "GdipCreatePen2", GdipCreatePen2, optional);
  Bind(Module, "QmGdipCreateShadingBrush", QmGdipCreateShadingBrush, optional);
  Bind(Module, "QmGdipCreateTextureAlpha", QmGdipCreateTextureAlpha, optional);
  Bind(Module, "QmGdipRasterizePathMask", QmGdipRasterizePathMask, optional);
  Bind(Module, "QmGdipFillMask", QmGdipFillMask, optional);
  Bind(Module, "GdipGetSmoothingMode", GdipGetSmoothingMode, optional);
  Bind(Module, "GdipGetPixelOffsetMode", GdipGetPixelOffsetMode, optional);
  Bind(Module, "GdipDeleteFont", GdipDeleteFont, optional);
  Bind(Module, "GdipGetFontSize", GdipGetFontSize, optional);
  Bind(Module, "GdipDeleteMatrix", GdipDeleteMatrix, optional);
  return Status;
}

void TNVPLGDIPlus::Unload() {
  if (Module && !ModuleBorrowed) win32::FreeLibrary(Module);
  Module = 0;
  Status = 0;
  ModuleBorrowed = false;
#define QM_GDIPLUS_CLEAR(Name) Name = nullptr;
  QM_GDIPLUS_DEVICE_ENTRIES(QM_GDIPLUS_CLEAR)
#undef QM_GDIPLUS_CLEAR
  GdipCreatePen2 = nullptr;
  QmGdipCreateShadingBrush = nullptr;
  QmGdipCreateTextureAlpha = nullptr;
  QmGdipRasterizePathMask = nullptr;
  QmGdipFillMask = nullptr;
  GdipGetSmoothingMode = nullptr;
  GdipGetPixelOffsetMode = nullptr;
  GdipDeleteFont = nullptr;
  GdipGetFontSize = nullptr;
  GdipDeleteMatrix = nullptr;
}

bool TNVPLGDIPlus::GetEncoderClsid(const std::u16string& MimeType, platform::gdiplus::CLSID& Clsid) {
  using platform::gdiplus::ImageCodecInfo;
  if (!GdipGetImageEncodersSize || !GdipGetImageEncoders) return false;
  uint32_t count = 0, size = 0;
  try {
    if (GdipGetImageEncodersSize(&count, &size) != platform::gdiplus::Ok) size = 0;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    size = 0;
  }
  if (size == 0 || count == 0 || uint64_t(count) * sizeof(ImageCodecInfo) > size) return false;
  // Records first, then whatever the library keeps behind them; aligned for the records.
  std::unique_ptr<ImageCodecInfo[]> buffer(
      new ImageCodecInfo[(size + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo)]);
  if (GdipGetImageEncoders(count, size, buffer.get()) != platform::gdiplus::Ok) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (buffer[i].MimeType && MimeType == buffer[i].MimeType) {
      Clsid = buffer[i].Clsid;
      return true;
    }
  return false;
}

int32_t TNVPLGDIPlus::SelectPageFrame(platform::gdiplus::GpImage* Image, int32_t FrameIndex) {
  if (!GdipImageGetFrameCount || !GdipImageSelectActiveFrame) return platform::gdiplus::GenericError;
  uint32_t count = 0;
  if (GdipImageGetFrameCount(Image, &platform::gdiplus::FrameDimensionPage, &count) == platform::gdiplus::Ok &&
      FrameIndex >= 1 && uint32_t(FrameIndex) <= count)
    return GdipImageSelectActiveFrame(Image, &platform::gdiplus::FrameDimensionPage, uint32_t(FrameIndex - 1));
  return platform::gdiplus::GenericError;
}

}  // namespace engine
