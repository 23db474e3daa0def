// Skin files are outside input: any bytes must give a bound skin or a clean refusal, and every
// accessor must read.
#include <cstdint>
#include <string>

#include "app/shell/skin/SkinFile.h"
#include "platform/rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto Root = app::LoadXMLModuleSkinText(std::string(reinterpret_cast<const char*>(data), size));
    int32_t Sum = app::ColorTextToColor(Root->Button().Color()) + Root->Button().BorderWidth() +
                  Root->Header().DefautFontSize() + app::ColorTextToColor(Root->General().TitleColor());
    return Sum == 0x7FFFFFFF && Root->Header().DefautFont().empty();
  } catch (const platform::Exception&) {
    return 0;
  }
}
