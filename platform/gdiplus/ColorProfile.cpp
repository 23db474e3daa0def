#include "platform/gdiplus/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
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

// A transform to sRGB with whether its source is grey (it then reads one byte a pixel).
struct TTransform {
  std::shared_ptr<void> Handle;
  bool Grey = false;
};

// The transforms a thread made last, by the profile's bytes and the pixel layout. The pictures of a
// document mostly carry one profile, and making its transform (lcms2 samples the whole chain into a
// table) costs as much as converting a page of pixels. Each thread keeps its own: a transform's
// one-pixel cache is not for sharing.
class TTransformCache {
 public:
  // Nil Handle when the profile cannot be read or describes neither grey nor RGB.
  TTransform Get(const TLcms& Cms, const std::string& Profile, bool Four) {
    for (size_t I = 0; I < entries_.size(); ++I)
      if (entries_[I].Four == Four && entries_[I].Profile == Profile) {
        std::rotate(entries_.begin(), entries_.begin() + ptrdiff_t(I), entries_.begin() + ptrdiff_t(I) + 1);
        return entries_.front().Transform;
      }
    TTransform Made = Make(Cms, Profile, Four);
    if (!Made.Handle) return Made;
    if (entries_.size() == kEntries) entries_.pop_back();
    entries_.insert(entries_.begin(), TEntry{Profile, Four, Made});
    return Made;
  }

 private:
  static constexpr size_t kEntries = 4;
  struct TEntry {
    std::string Profile;
    bool Four = false;
    TTransform Transform;
  };

  static TTransform Make(const TLcms& Cms, const std::string& Profile, bool Four) {
    TProfile Source(Cms.cmsOpenProfileFromMem(Profile.data(), static_cast<cmsUInt32Number>(Profile.size())));
    if (!Source) return {};
    const cmsColorSpaceSignature Space = Cms.cmsGetColorSpace(Source.get());
    if (Space != cmsSigRgbData && Space != cmsSigGrayData) return {};
    TProfile Target(Cms.cmsCreate_sRGBProfile());
    if (!Target) throw std::bad_alloc();
    const bool Grey = Space == cmsSigGrayData;
    // Alpha, the fourth byte of 32-bit pixels, is skipped by the packer: in place it stays as it is.
    const cmsUInt32Number Layout = Four ? TYPE_BGRA_8 : TYPE_BGR_8;
    void* Handle = Cms.cmsCreateTransform(Source.get(), Grey ? TYPE_GRAY_8 : Layout, Target.get(), Layout,
                                          INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!Handle) return {};
    return {std::shared_ptr<void>(Handle, TTransformDeleter()), Grey};
  }

  std::vector<TEntry> entries_;  // the most recently used first
};

TTransformCache& Transforms() {
  thread_local TTransformCache Cache;
  return Cache;
}

}  // namespace

bool ApplyColorProfile(const std::string& Profile, TBitmap& Bitmap) {
  const TPixelFormat Format = Bitmap.PixelFormat();
  if (Profile.empty() || (Format != TPixelFormat::pf24bit && Format != TPixelFormat::pf32bit) || Bitmap.Empty())
    return false;
  const TLcms* const Cms = Lcms();
  if (Cms == nullptr) return false;
  const bool Four = Format == TPixelFormat::pf32bit;
  const TTransform Transform = Transforms().Get(*Cms, Profile, Four);
  if (!Transform.Handle) return false;
  const bool Grey = Transform.Grey;
  const int32_t W = Bitmap.Width();
  const size_t Step = Four ? 4 : 3;
  std::vector<uint8_t> Row(Grey ? size_t(W) : 0);
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
    uint8_t* Pixels = Bitmap.ScanLine(Y);
    if (Grey) {
      for (int32_t X = 0; X < W; ++X) Row[size_t(X)] = Pixels[size_t(X) * Step];
      Cms->cmsDoTransform(Transform.Handle.get(), Row.data(), Pixels, static_cast<cmsUInt32Number>(W));
    } else {
      // lcms2 converts in place when input and output have the same layout.
      Cms->cmsDoTransform(Transform.Handle.get(), Pixels, Pixels, static_cast<cmsUInt32Number>(W));
    }
  }
  return true;
}

}  // namespace platform::gdiplus
