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
  const TPixelFormat Format = Bitmap.PixelFormat();
  if (Profile.empty() || (Format != TPixelFormat::pf24bit && Format != TPixelFormat::pf32bit) || Bitmap.Empty())
    return false;
  const bool Four = Format == TPixelFormat::pf32bit;
  TProfile Source(cmsOpenProfileFromMem(Profile.data(), static_cast<cmsUInt32Number>(Profile.size())));
  if (!Source) return false;
  const cmsColorSpaceSignature Space = cmsGetColorSpace(Source.get());
  if (Space != cmsSigRgbData && Space != cmsSigGrayData) return false;
  TProfile Target(cmsCreate_sRGBProfile());
  if (!Target) throw std::bad_alloc();
  const bool Grey = Space == cmsSigGrayData;
  // Alpha, the fourth byte of 32-bit pixels, is skipped by the packer: in place it stays as it is.
  const cmsUInt32Number Layout = Four ? TYPE_BGRA_8 : TYPE_BGR_8;
  TTransform Transform(cmsCreateTransform(Source.get(), Grey ? TYPE_GRAY_8 : Layout, Target.get(), Layout,
                                          INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!Transform) return false;
  const int32_t W = Bitmap.Width();
  const size_t Step = Four ? 4 : 3;
  std::vector<uint8_t> Row(Grey ? size_t(W) : 0);
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
    uint8_t* Pixels = Bitmap.ScanLine(Y);
    if (Grey) {
      for (int32_t X = 0; X < W; ++X) Row[size_t(X)] = Pixels[size_t(X) * Step];
      cmsDoTransform(Transform.get(), Row.data(), Pixels, static_cast<cmsUInt32Number>(W));
    } else {
      // lcms2 converts in place when input and output have the same layout.
      cmsDoTransform(Transform.get(), Pixels, Pixels, static_cast<cmsUInt32Number>(W));
    }
  }
  return true;
}

}  // namespace platform::gdiplus
