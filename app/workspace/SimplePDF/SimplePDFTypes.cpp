/*
 * Lets a caller swap a finished file into another's place. Both names are first made absolute and
 * normalised; a name that is empty or cannot be resolved gives false with Why left untouched, so
 * Why receives text only from the move itself.
 */
#include "app/workspace/SimplePDF/SimplePDFTypes.h"

#include <filesystem>

#include "platform/files/ReplacingFile.h"

namespace app {

namespace {

std::string FullPath(const std::string& Name) {
  std::error_code Error;
  const std::filesystem::path P = std::filesystem::absolute(Name, Error);
  return Error ? std::string() : P.lexically_normal().string();
}

}  // namespace

bool ReplaceFileByName(const std::string& Source, const std::string& Target, std::string* Why) {
  if (Source.empty() || Target.empty()) return false;
  const std::string From = FullPath(Source), To = FullPath(Target);
  if (From.empty() || To.empty()) return false;
  std::string Error;
  const bool Replaced = platform::ReplaceWithFile(From, To, true, Error);
  if (!Replaced && Why != nullptr) *Why = Error;
  return Replaced;
}

}  // namespace app
