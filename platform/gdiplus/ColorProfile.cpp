#include "platform/gdiplus/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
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

// Grey pixels (their first byte) through a grey profile's transform: the 256 levels are converted
// once, then looked up.
void ConvertGrey(const TLcms& Cms, void* Transform, TBitmap& Bitmap, size_t Step) {
  uint8_t Levels[256];
  for (int I = 0; I < 256; ++I) Levels[I] = uint8_t(I);
  std::vector<uint8_t> Colours(256 * Step, 0);
  Cms.cmsDoTransform(Transform, Levels, Colours.data(), 256);
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
    uint8_t* P = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < Bitmap.Width(); ++X, P += Step) std::memcpy(P, &Colours[size_t(P[0]) * Step], 3);
  }
}

// Colour pixels through an RGB profile's transform, each colour met converted once: a photo shows
// its colours again and again, and a look-up in the memo costs a small part of lcms2's
// interpolation. The transform takes a pixel by its colour alone, so the pixels come out the same.
// A row's pixels not in the memo go to lcms2 together; the fourth byte of 32-bit pixels stays.
void ConvertColours(const TLcms& Cms, void* Transform, TBitmap& Bitmap, size_t Step) {
  const int32_t W = Bitmap.Width();
  struct TSlot {
    uint32_t Key = 0;  // the colour's three bytes and bit 24 set; 0 marks an empty slot
    uint8_t Out[3] = {0, 0, 0};
  };
  // Up to 65,536 slots (512 KiB), fewer for a small picture.
  int Bits = 8;
  while (Bits < 16 && (uint64_t(1) << Bits) < uint64_t(W) * uint64_t(Bitmap.Height())) ++Bits;
  std::vector<TSlot> Memo(size_t(1) << Bits);
  std::vector<uint8_t> In(size_t(W) * Step), Out(size_t(W) * Step);
  std::vector<int32_t> MissAt(static_cast<size_t>(W));
  const auto SlotOf = [&](uint32_t Key) -> TSlot& { return Memo[(Key * 2654435761u) >> (32 - Bits)]; };
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    size_t Misses = 0;
    for (int32_t X = 0; X < W; ++X) {
      uint8_t* P = Row + size_t(X) * Step;
      const uint32_t Key = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | 1u << 24;
      const TSlot& Slot = SlotOf(Key);
      if (Slot.Key == Key) {
        std::memcpy(P, Slot.Out, 3);
      } else {
        std::memcpy(&In[Misses * Step], P, Step);
        MissAt[Misses++] = X;
      }
    }
    if (Misses == 0) continue;
    Cms.cmsDoTransform(Transform, In.data(), Out.data(), static_cast<cmsUInt32Number>(Misses));
    for (size_t I = 0; I < Misses; ++I) {
      const uint8_t* From = &In[I * Step];
      const uint8_t* To = &Out[I * Step];
      TSlot& Slot = SlotOf(uint32_t(From[0]) | uint32_t(From[1]) << 8 | uint32_t(From[2]) << 16 | 1u << 24);
      Slot.Key = uint32_t(From[0]) | uint32_t(From[1]) << 8 | uint32_t(From[2]) << 16 | 1u << 24;
      std::memcpy(Slot.Out, To, 3);
      std::memcpy(Row + size_t(MissAt[I]) * Step, To, 3);
    }
  }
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
  const size_t Step = Four ? 4 : 3;
  if (Transform.Grey)
    ConvertGrey(*Cms, Transform.Handle.get(), Bitmap, Step);
  else
    ConvertColours(*Cms, Transform.Handle.get(), Bitmap, Step);
  return true;
}

}  // namespace platform::gdiplus
