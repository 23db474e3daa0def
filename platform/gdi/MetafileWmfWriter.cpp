// Enhanced metafiles into placeable Windows metafiles.
#include "platform/gdi/Metafile.h"

namespace platform::gdi {

std::string GetWinMetaFileBits(const std::string&) { return {}; }

}  // namespace platform::gdi
