// The facade's wide texts (file names, page ranges) as UTF-8 for the core and the system, and back.
#pragma once

#include <string>

#include "engine/core/text/Unicode.h"

namespace engine {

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
