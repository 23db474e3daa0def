// The input as a picture of each kind (bitmap, JPEG, PNG, TIFF) placed on a one-page document, as an
// image object and inline, then saved: pictures that cannot be read raise cleanly and leave nothing
// registered; sizes stay bounded.
#include <cstdint>
#include <string>

#include "fuzz/support/OnePagePdf.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/Page.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace {

// A one-page document turned by 90 degrees, with its cross-reference table.
std::string OnePage() {
  return fuzzsupport::OnePagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 >>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(16) << 20;
  platform::GraphicLimits().MaxPixels = int64_t(4) << 20;
  platform::TMemoryStream File;
  File.WriteString(OnePage());
  File.Seek(0, platform::TSeekOrigin::soBeginning);
  objlib::TvnPDDocument Doc;
  Doc.Open(&File);
  objlib::TvnPDPage* Page = Doc.GetPage(1);
  if (Page == nullptr) return 0;
  platform::TMemoryStream Picture;
  Picture.Write(Data, static_cast<int32_t>(Size));
  for (uint8_t Kind : {0, 3, 4, 5})
    for (bool Inline : {false, true}) {
      try {
        Page->DrawImage(Picture, Kind, 10, 10, Inline, 50, 40, Inline ? 30 : 0);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
      }
    }
  platform::TMemoryStream Out;
  Doc.SaveToStream(&Out);
  return 0;
}
