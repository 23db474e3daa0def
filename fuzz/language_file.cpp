// Language files come from the data folder and may be edited by anyone: any bytes must parse.
#include <cstdint>
#include <string>

#include "app/shell/texts/LanguageTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto Entries = app::ParseLanguageText(std::string(reinterpret_cast<const char*>(data), size));
  size_t Total = 0;
  for (const auto& E : Entries) Total += E.Text.size();
  return Total == size_t(-1);
}
