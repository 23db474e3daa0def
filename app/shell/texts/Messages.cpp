#include "app/shell/texts/Messages.h"

#include <cstring>

#include "app/shell/texts/LanguageTexts.h"
#include "platform/rtl/ReplacingFile.h"

namespace app {

std::string SystemFailureText(int Error, const std::string& Name) {
  return LanguageFormat(3100, "%1 for \"%2\"", {std::strerror(Error), Name});
}

std::string FileNotWrittenText(const std::string& Why) {
  return LanguageFormat(3101, "The file was not written: %1", {Why});
}

std::string UnreadablePictureText(const std::string& File) {
  return LanguageFormat(3037, "Can not read the picture \"%1\".", {File});
}

std::string UnhandledImageFormatText(const std::string& File) {
  return LanguageFormat(3150, "Can not handle \"%1\" image format.", {File});
}

std::string WorkFileFailureText(const std::string& Folder, int Error) {
  if (Error == 0)
    return LanguageFormat(3121, "Could not create a work file in \"%1\": every name tried is taken", {Folder});
  return LanguageFormat(3120, "Could not create a work file in \"%1\": %2", {Folder, std::strerror(Error)});
}

std::string ExceptionMessage(const std::exception& E) {
  if (const auto* Work = dynamic_cast<const platform::EWorkFileError*>(&E))
    return WorkFileFailureText(Work->Folder(), Work->Reason());
  return E.what();
}

}  // namespace app
