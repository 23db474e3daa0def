#include "app/workspace/SimplePDF/SimplePDFTypes.h"

#include <filesystem>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileMove.h"

namespace app {

namespace {

std::u16string FullPath(const std::u16string& Name) {
  std::error_code Error;
  const std::filesystem::path P = std::filesystem::absolute(platform::Utf16ToUtf8(Name), Error);
  return Error ? std::u16string() : platform::Utf8ToUtf16(P.lexically_normal().string());
}

}  // namespace

bool ReplaceFileW(const std::u16string& Source, const std::u16string& Target) {
  if (Source.empty() || Target.empty()) return false;
  const std::u16string From = FullPath(Source), To = FullPath(Target);
  if (From.empty() || To.empty()) return false;
  using namespace platform::win32;
  return MoveFileExW(From.c_str(), To.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace app
