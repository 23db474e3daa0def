#include "platform/gdiplus/ColorProfile.h"

#include <lcms2.h>

#include <memory>
#include <vector>

namespace platform::gdiplus {

namespace {

struct TProfileCloser {
  void operator()(void* P) const { cmsCloseProfile(P); }
};
struct TTransformDeleter {
  void operator()(void* T) const { cmsDeleteTransform(T); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;
using TTransform = std::unique_ptr<void, TTransformDeleter>;

}  // namespace

bool ApplyColorProfile(const std::string& Profile, TBitmap& Bitmap) {
  if (Profile.empty() || Bitmap.PixelFormat() != TPixelFormat::pf24bit || Bitmap.Empty()) return false;
  TProfile Source(cmsOpenProfileFromMem(Profile.data(), static_cast<cmsUInt32Number>(Profile.size())));
  if (!Source) return false;
  const cmsColorSpaceSignature Space = cmsGetColorSpace(Source.get());
  if (Space != cmsSigRgbData && Space != cmsSigGrayData) return false;
  TProfile Target(cmsCreate_sRGBProfile());
  if (!Target) throw std::bad_alloc();
  const bool Grey = Space == cmsSigGrayData;
  TTransform Transform(cmsCreateTransform(Source.get(), Grey ? TYPE_GRAY_8 : TYPE_BGR_8, Target.get(), TYPE_BGR_8,
                                          INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!Transform) return false;
  const int32_t W = Bitmap.Width();
  std::vector<uint8_t> Row(Grey ? size_t(W) : 0);
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
    uint8_t* Pixels = Bitmap.ScanLine(Y);
    if (Grey) {
      for (int32_t X = 0; X < W; ++X) Row[size_t(X)] = Pixels[size_t(X) * 3];
      cmsDoTransform(Transform.get(), Row.data(), Pixels, static_cast<cmsUInt32Number>(W));
    } else {
      // lcms2 converts in place when input and output have the same layout.
      cmsDoTransform(Transform.get(), Pixels, Pixels, static_cast<cmsUInt32Number>(W));
    }
  }
  return true;
}

}  // namespace platform::gdiplus
