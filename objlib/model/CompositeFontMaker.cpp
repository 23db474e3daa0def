// Type0 fonts are read by the composite font unit; until it is part of the library a Type0
// dictionary makes no font, as one the factory does not know.
#include "objlib/model/Font.h"

namespace objlib {

std::unique_ptr<TvnPDFont> CreateCIDFont(TvnPDDocument*, const std::string&, const std::string&, TvnPDDictionary*,
                                         TvnPDResource*) {
  return nullptr;
}

}  // namespace objlib
