#include "app/workspace/SimplePDF/SimplePDFTypes.h"

#include <filesystem>

#include "platform/files/ReplacingFile.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

std::u16string FullPath(const std::u16string& Name) {
  std::error_code Error;
  const std::filesystem::path P = std::filesystem::absolute(platform::Utf16ToUtf8(Name), Error);
  return Error ? std::u16string() : platform::Utf8ToUtf16(P.lexically_normal().string());
}

}  // namespace

bool ReplaceFileW(const std::u16string& Source, const std::u16string& Target, std::string* Why) {
  if (Source.empty() || Target.empty()) return false;
  const std::u16string From = FullPath(Source), To = FullPath(Target);
  if (From.empty() || To.empty()) return false;
  std::string Error;
  const bool Replaced = platform::ReplaceWithFile(platform::Utf16ToUtf8(From), platform::Utf16ToUtf8(To), true, Error);
  if (!Replaced && Why != nullptr) *Why = Error;
  return Replaced;
}

}  // namespace app
