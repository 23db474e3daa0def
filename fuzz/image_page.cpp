// Arbitrary bytes behind each image kind's first bytes (bitmap, JPEG, PNG, TIFF) made into a page by
// the simple PDF interface and saved: a file that is no readable image is refused with a message,
// sizes over the limits before anything decodes them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/workspace/SimplePDF/SimplePDF.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "platform/graphics/Graphics.h"

namespace {

// One work file per process, named once.
const std::string& WorkFile() {
  static const std::string Name = [] {
    char Template[] = "/tmp/qm-image-page-XXXXXX";
    const int Fd = ::mkstemp(Template);
    if (Fd >= 0) ::close(Fd);
    return std::string(Template);
  }();
  return Name;
}

void MakePage(const std::string& Bytes) {
  if (FILE* F = std::fopen(WorkFile().c_str(), "wb")) {
    std::fwrite(Bytes.data(), 1, Bytes.size(), F);
    std::fclose(F);
  }
  try {
    app::TPDFSimple S;
    app::TPDFImage Image;
    Image.FileName = WorkFile();
    S.CreatePageFromImage(1, Image);
    S.SaveToFile("/dev/null");
  } catch (const app::ESimplePDF&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(16) << 20;
  objlib::ObjlibLimits().MaxImagePixels = int64_t(4) << 20;
  platform::GraphicLimits().MaxPixels = int64_t(4) << 20;
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  MakePage(Input);
  static const std::string Magics[] = {"BM", "\xFF\xD8\xFF", "\x89PNG\r\n\x1a\n", std::string("II*\0", 4),
                                       std::string("MM\0*", 4)};
  for (const std::string& M : Magics)
    if (Input.compare(0, M.size(), M) != 0) MakePage(M + Input);
  return 0;
}
