// The colour spaces that need more than a formula: CIE L*a*b*, Separation and DeviceN (a tint
// transform into an alternate space) and Indexed (a palette over a base space). The renderer and the
// image decoder call SetTint, SetTints and ToRGB once per colour value, so they allocate nothing when
// only the colour is asked for; Separation and DeviceN also write the PostScript colour text of EPS
// output. Every result is a packed colour R + G*256 + B*65536 with each component clamped to 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/render/paint/Functions.h"
#include "pdfbase/color/ColorManagement.h"

namespace engine {

using TPDFDeviceNColor = std::vector<double>;

// A colour-component number as the PostScript colour texts write it: three decimals at most, then one
// space (FormatPDFNumber: NaN writes 0, magnitudes saturate at kPDFNumberLimit).
std::string ColorNumberText(double Value);

class TPDFLabColorSpace {
 public:
  // Reads [/Lab << /WhitePoint [X Y Z] /Range [amin amax bmin bmax] >>]; a malformed array leaves
  // the fields as they were.
  void Load(TPDFArray* Arr);
  // The colour of L*, a*, b* (the caller's values are not changed). A simple manager takes this
  // space's white point and range first, and keeps them afterwards.
  int32_t ToRGB(const pdfbase::TPDFLab& Lab, pdfbase::TPDFColorManager* Manager) const;
  // An image sample of 0..MaxValue mapped onto the a* (b*) range.
  double ScaleA(int32_t Sample, double MaxValue) const;
  double ScaleB(int32_t Sample, double MaxValue) const;

  pdfbase::TPDFWhitePoint WhitePoint{0, 0, 0};
  pdfbase::TPDFLabRange Range{-100, 100, -100, 100};
  TPDFRefResolver OnResolve;
};

class TPDFSeparationColorSpace {
 public:
  explicit TPDFSeparationColorSpace(pdfbase::TPDFColorManager* Manager) : ColorManager(Manager) {}

  // Reads [/Separation name alternate tintTransform]; Key is the caller's name for the space.
  void Load(TPDFArray* Arr, const std::string& Key);
  // Sets Color (and PostScript unless ColorOnly) for a tint in 0..1; a space without a usable tint
  // transform or alternate gives black and "0.5 setgray".
  void SetTint(bool ColorOnly, double Tint);

  std::string AlternateName;
  pdfbase::TPDFCMYK CMYK{0, 0, 0, 0};  // the alternate's components when it is DeviceCMYK
  pdfbase::TPDFRGB RGB{0, 0, 0};
  std::string ColorantName;
  std::unique_ptr<pdfbase::TPDFFunction> TintTransform;
  std::string Key;
  int32_t Color = 0;
  std::string PostScript = "0.5 setgray";
  pdfbase::TPDFColorManager* ColorManager = nullptr;
  TPDFRefResolver OnResolve;

 private:
  pdfbase::TPDFDoubleArray in_{0.0}, out_;
};

class TPDFDeviceNColorSpace {
 public:
  explicit TPDFDeviceNColorSpace(pdfbase::TPDFColorManager* Manager) : ColorManager(Manager) {}

  // Reads [/DeviceN [names] alternate tintTransform ...]; Key is the caller's name for the space.
  void Load(TPDFArray* Arr, const std::string& Key);
  // Sets Color (and PostScript unless ColorOnly) for one tint per colorant, each in 0..1.
  void SetTints(const TPDFDeviceNColor& Tints, bool ColorOnly);

  std::string AlternateName;
  std::string NamesText;  // "[" + the colorant names joined by "," + "]"
  std::unique_ptr<pdfbase::TPDFFunction> TintTransform;
  std::string Key;
  int32_t Color = 0;
  std::string PostScript = "0.5 setgray";
  pdfbase::TPDFColorManager* ColorManager = nullptr;
  int32_t ColorantCount = 0;
  TPDFRefResolver OnResolve;

 private:
  // Single tints repeat (an image's samples take at most a few hundred values): their colours are
  // kept by the tint in thousandths, the precision of the colour text.
  static constexpr int32_t kCacheSize = 1001;
  struct TCacheEntry {
    bool Filled = false;
    int32_t Color = 0;
    std::string Text;  // empty until a caller asked for the text
  };
  std::vector<TCacheEntry> cache_;
  pdfbase::TPDFDoubleArray tints_, out_;
  void Convert(bool ColorOnly);
};

class TPDFIndexedColorSpace {
 public:
  // Reads [/Indexed base hival lookup]: hival is clipped to 0..255 and only the palette's bytes are
  // kept.
  void Load(TPDFArray* Arr);
  // The colour of a palette index clipped to 0..HiVal; bytes the palette lacks read 0.
  int32_t GetColor(int32_t Index, pdfbase::TPDFColorManager* Manager) const;

  std::string BaseName;
  int32_t HiVal = 0;
  std::vector<uint8_t> Lookup;
  TPDFRefResolver OnResolve;

 private:
  std::string baseFamily_;  // the device family the palette's bytes are in
  int32_t components_ = 0;
  std::unique_ptr<TPDFLabColorSpace> lab_;
};

}  // namespace engine
