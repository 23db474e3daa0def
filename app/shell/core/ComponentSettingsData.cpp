#include "app/shell/core/ComponentSettingsData.h"

#include <cstring>

namespace app {

TPDFSettingsEMail::~TPDFSettingsEMail() {
  // The password is never kept beyond the object: its bytes are wiped, not only released.
  if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
}

}  // namespace app
