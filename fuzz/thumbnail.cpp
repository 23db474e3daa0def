// Any document made into page 1's picture as a row makes it: copied out through an extraction
// session, loaded on a facade, rendered and area-averaged. Nothing may crash, hang or grow without
// bound; a document that does not open or render just answers false.
#include <cstdint>
#include <string>

#include "app/workspace/pages/PagePicture.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TMemoryStream Input;
  if (size > 0) Input.WriteBuffer(data, int64_t(size));
  Input.SetPosition(0);
  platform::TMemoryStream Picture;
  app::TThumbnailInfo Info;
  std::string Why;
  try {
    app::ThumbnailOfDocument(Input, "", 1, false, Picture, Info, Why);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
