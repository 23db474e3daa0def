#include "platform/gdiplus/ColorProfile.h"

#include <lcms2.h>

#include <memory>
#include <vector>

#include "platform/rtl/SharedLibrary.h"

namespace platform::gdiplus {

namespace {

// lcms2 is opened when a picture with a profile is first drawn with colour management: few
// processes meet one, and binding it costs every start.
// clang-format off
#define QM_LCMS_FUNCTIONS(X) \
  X(cmsCloseProfile) \
  X(cmsCreateTransform) \
  X(cmsCreate_sRGBProfile) \
  X(cmsDeleteTransform) \
  X(cmsDoTransform) \
  X(cmsGetColorSpace) \
  X(cmsOpenProfileFromMem)
// clang-format on

struct TLcms {
  QM_LCMS_FUNCTIONS(QM_LIBRARY_MEMBER)
};

// The functions, loaded once; nil when the library or one of them is missing.
const TLcms* Lcms() {
  static const TLcms* const Loaded =
      LoadLibraryTable<TLcms>("liblcms2.so.2", [](TLcms& T, TLibraryEntries& E) { QM_LCMS_FUNCTIONS(QM_LIBRARY_BIND) });
  return Loaded;
}

struct TProfileCloser {
  void operator()(void* P) const { Lcms()->cmsCloseProfile(P); }
};
struct TTransformDeleter {
  void operator()(void* T) const { Lcms()->cmsDeleteTransform(T); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;
using TTransform = std::unique_ptr<void, TTransformDeleter>;

}  // namespace

bool ApplyColorProfile(const std::string& Profile, TBitmap& Bitmap) {
  const TPixelFormat Format = Bitmap.PixelFormat();
  if (Profile.empty() || (Format != TPixelFormat::pf24bit && Format != TPixelFormat::pf32bit) || Bitmap.Empty())
    return false;
  const TLcms* const Cms = Lcms();
  if (Cms == nullptr) return false;
  const bool Four = Format == TPixelFormat::pf32bit;
  TProfile Source(Cms->cmsOpenProfileFromMem(Profile.data(), static_cast<cmsUInt32Number>(Profile.size())));
  if (!Source) return false;
  const cmsColorSpaceSignature Space = Cms->cmsGetColorSpace(Source.get());
  if (Space != cmsSigRgbData && Space != cmsSigGrayData) return false;
  TProfile Target(Cms->cmsCreate_sRGBProfile());
  if (!Target) throw std::bad_alloc();
  const bool Grey = Space == cmsSigGrayData;
  // Alpha, the fourth byte of 32-bit pixels, is skipped by the packer: in place it stays as it is.
  const cmsUInt32Number Layout = Four ? TYPE_BGRA_8 : TYPE_BGR_8;
  TTransform Transform(Cms->cmsCreateTransform(Source.get(), Grey ? TYPE_GRAY_8 : Layout, Target.get(), Layout,
                                               INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!Transform) return false;
  const int32_t W = Bitmap.Width();
  const size_t Step = Four ? 4 : 3;
  std::vector<uint8_t> Row(Grey ? size_t(W) : 0);
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
    uint8_t* Pixels = Bitmap.ScanLine(Y);
    if (Grey) {
      for (int32_t X = 0; X < W; ++X) Row[size_t(X)] = Pixels[size_t(X) * Step];
      Cms->cmsDoTransform(Transform.get(), Row.data(), Pixels, static_cast<cmsUInt32Number>(W));
    } else {
      // lcms2 converts in place when input and output have the same layout.
      Cms->cmsDoTransform(Transform.get(), Pixels, Pixels, static_cast<cmsUInt32Number>(W));
    }
  }
  return true;
}

}  // namespace platform::gdiplus
