/*
 * Registers the built-in font data as numbered resources and returns it inflated on request.
 * ReadBuiltInResource triggers the registration itself, so callers need no set-up order. The
 * tables are registered straight from the program's data, while the dingbats font goes through a
 * loader that finds and compresses its file.
 */
#include "engine/render/fonts/BuiltInResources.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/core/EngineLimits.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/fonts/BuiltInData.h"
#include "platform/win32/process/Resources.h"

#ifndef QM_FONTDATA_DIR
#define QM_FONTDATA_DIR ""
#endif

namespace engine {

namespace fontdata = pdfbase::fontdata;
namespace win32 = platform::win32;

// For a program in /a/bin this tries /a/bin, then a folder under /a/share, then the build's data
// folder. The last path is returned untested, so the caller must cope with a file that cannot be
// opened.
std::string DingbatsFontFileName() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = exe.parent_path() / "VRNDingbats.ttf";
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    const auto shared = exe.parent_path().parent_path() / "share" / "quillmark" / "VRNDingbats.ttf";
    if (std::filesystem::is_regular_file(shared, ec)) return shared.string();
  }
  return (std::filesystem::path(QM_FONTDATA_DIR) / "VRNDingbats.ttf").string();
}

void RegisterBuiltInFontResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int32_t i = 0; i < fontdata::ResourceCount; ++i) {
      const auto& r = fontdata::Resources[i];
      win32::RegisterResource(win32::RT_RCDATA_ID, static_cast<uint16_t>(r.Id), fontdata::ResourceBlob + r.Offset,
                              static_cast<size_t>(r.Size));
    }
    // The dingbats font's licence keeps it out of the program: it is a data file, compressed like the
    // other resources when it is first asked for.
    win32::RegisterResourceLoader(win32::RT_RCDATA_ID, DingbatsFontResource, []() -> std::string {
      std::ifstream in(DingbatsFontFileName(), std::ios::binary);
      if (!in) return {};
      std::ostringstream bytes;
      bytes << in.rdbuf();
      const std::string data = bytes.str();
      // ReadBuiltInResource inflates whatever it finds, so the plain font file has to be
      // compressed here to fit the same path.
      return data.empty() ? std::string() : pdfbase::FlateCompress(data);
    });
  });
}

std::string ReadBuiltInResource(int32_t Id) {
  RegisterBuiltInFontResources();
  // The number is cut to 16 bits below; without this test 65537 would read resource 1.
  if (Id <= 0 || Id > 0xFFFF) return {};
  win32::HRSRC res = win32::FindResourceW(0, win32::MAKEINTRESOURCEW(static_cast<uint16_t>(Id)), win32::RT_RCDATA());
  if (!res) return {};
  win32::HGLOBAL handle = win32::LoadResource(0, res);
  const void* data = win32::LockResource(handle);
  const win32::DWORD size = win32::SizeofResource(0, res);
  if (!data || size == 0) return {};
  std::string compressed(static_cast<const char*>(data), size);
  std::string out;
  // Output is held to the engine's decoded-size limit, and a partial result is dropped rather than
  // returned.
  if (pdfbase::FlateInflate(compressed.data(), compressed.size(), out, nullptr, EngineLimits().MaxDecodedStreamSize) !=
      pdfbase::TFlateStatus::fsComplete)
    return {};
  return out;
}

}  // namespace engine
