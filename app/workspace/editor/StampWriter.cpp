#include "app/workspace/editor/StampWriter.h"

#include "platform/rtl/SysUtils.h"

namespace app {

std::function<std::unique_ptr<IStampWriter>()> StampWriterFactory;

std::unique_ptr<IStampWriter> NewStampWriter() {
  std::unique_ptr<IStampWriter> Writer = StampWriterFactory ? StampWriterFactory() : nullptr;
  if (!Writer)
    throw platform::Exception(
        "Stamps cannot be written into pages yet: the document component that adds them is not available "
        "(TPDFSimple.AddStamp).");
  return Writer;
}

}  // namespace app
