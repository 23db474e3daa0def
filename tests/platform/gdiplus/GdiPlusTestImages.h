// Images through the GDI+ stand-in's own codecs, for its tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlus.h"
#include "platform/rtl/Classes.h"

namespace gdiplustest {

// The encoder of a MIME type, false when there is none.
inline bool EncoderFor(const std::u16string& Mime, platform::gdiplus::CLSID& Clsid) {
  using namespace platform::gdiplus;
  uint32_t n = 0, size = 0;
  if (GdipGetImageEncodersSize(&n, &size) != Ok) return false;
  std::vector<ImageCodecInfo> codecs(n);
  if (GdipGetImageEncoders(n, size, codecs.data()) != Ok) return false;
  for (auto& c : codecs)
    if (Mime == c.MimeType) {
      Clsid = c.Clsid;
      return true;
    }
  return false;
}

// The image the bytes hold, loading with the status expected (nullptr when it fails).
inline platform::gdiplus::GpImage* LoadImageBytes(const std::string& Data,
                                                  platform::gdiplus::GpStatus Expect = platform::gdiplus::Ok) {
  platform::TMemoryStream m;
  m.WriteString(Data);
  m.SetPosition(0);
  platform::gdiplus::GpImage* image = nullptr;
  EXPECT_EQ(platform::gdiplus::GdipLoadImageFromStream(&m, &image), Expect);
  return image;
}

}  // namespace gdiplustest
