// The TIFF picture over arbitrary bytes: load, select each of the first pages, make its PDF stream
// data; every failure is one of its exceptions.
#include <string>

#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/images/TIFFImage.h"
#include "platform/rtl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxImagePixels = 1 << 20;
  objlib::ObjlibLimits().MaxDecodedStreamSize = 1 << 22;
  platform::TMemoryStream In;
  In.Write(Data, static_cast<int32_t>(Size));
  In.SetPosition(0);
  objlib::TTIFFImage Image;
  try {
    Image.LoadFromStream(In);
  } catch (const platform::Exception&) {
    return 0;
  }
  for (int32_t Page = 0; Page < std::min(4, Image.GetImageCount()); ++Page) {
    try {
      Image.SelectImage(Page);
      platform::TMemoryStream Out;
      Image.CreatePDFStream(Out);
      objlib::RTIFFPDF Info;
      Image.GetImageInfo(Info);
    } catch (const platform::Exception&) {
    }
  }
  return 0;
}
