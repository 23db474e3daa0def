// The facade's wide texts (page ranges, passwords) as UTF-8 for the core, and back. File names are
// carried as their bytes instead (FacadeFileName; a caller widens its names with
// platform::FileNameToWide), so that a name that is not UTF-8 names its own file.
#pragma once

#include <string>

#include "engine/core/text/Unicode.h"
#include "platform/rtl/StrUtils.h"

namespace engine {

// The bytes the wide name stands for; false, with the reason in Why, for text that names no file.
inline bool FacadeFileName(const std::u16string& FileName, std::string& Name, std::string& Why) {
  return platform::WideToFileName(FileName, Name, &Why);
}

// The bytes of a call's input and output names; else the call's code (401 for the input, 403 for the
// output) with the reason in Message, before anything is read or written. 0 when both are names.
inline int32_t FacadeInputOutputNames(const std::u16string& InputName, const char* InputRole,
                                      const std::u16string& OutputName, std::string& Input, std::string& Output,
                                      std::string& Message) {
  std::string Why;
  if (!FacadeFileName(InputName, Input, Why)) {
    Message = std::string(InputRole) + " cannot be opened: " + Why;
    return 401;
  }
  if (!FacadeFileName(OutputName, Output, Why)) {
    Message = "The output cannot be made: " + Why + "; nothing was written";
    return 403;
  }
  return 0;
}

inline std::string FacadeUtf8(const std::u16string& Text) {
  std::string Out;
  WideToUTF8(Text, Out);
  return Out;
}

inline std::u16string FacadeWide(const std::string& Text) {
  std::u16string Out;
  UTF8ToWide(Text, Out);
  return Out;
}

}  // namespace engine
