// Colour spaces of the object model, one class per family, made from a PDF object by a factory.
// Colours are 16.16 fixed point (65536 is 1.0); each space tells its component count, default
// colour and decode ranges, and converts to gray, RGB and CMYK (the device formulas are pdfbase's).
//
// Construction is bounded: nested spaces (Indexed bases, alternates) and their tint transforms nest
// no deeper than objects may, a space inside itself gives null, and one description makes at most
// MaxFunctionParts spaces and functions.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "objlib/model/document/Element.h"
#include "objlib/model/graphics/Functions.h"

namespace objlib {

constexpr int32_t kMaxColorComps = 32;
using TvnColor = std::array<int32_t, kMaxColorComps>;

int32_t ClampFixed(int64_t V);
double Clamp01(double X);
// X x 65536 rounded, ties to even (saturating).
int32_t ToFixed(double X);
double FromFixed(int32_t V);

enum TvnColorSpaceMode : uint8_t {
  csDeviceGray = 0,
  csCalGray,
  csDeviceRGB,
  csCalRGB,
  csDeviceCMYK,
  csLab,
  csICCBased,
  csIndexed,
  csSeparation,
  csDeviceN,
  csPattern
};

class TvnPDColorSpace : public TvnPDElement {
 public:
  ~TvnPDColorSpace() override;
  // The space Obj describes, named Name; null for a family outside the eleven (or a space inside
  // itself). The caller owns it.
  static std::unique_ptr<TvnPDColorSpace> CreateFromObject(TvnPDBaseObject* Obj, const std::string& Name);
  // The same within Budget, which several descriptions may share (the entries of one resource
  // dictionary): what they make together stays within it.
  static std::unique_ptr<TvnPDColorSpace> CreateFromObject(TvnPDBaseObject* Obj, const std::string& Name,
                                                           TvnFunctionBudget& Budget);
  static std::unique_ptr<TvnPDColorSpace> CreateNested(TvnPDBaseObject* Obj, TvnFunctionBudget& Budget);

  virtual void GetDefaultColor(TvnColor& Color) const;
  virtual int32_t GetNComps() const = 0;
  virtual uint8_t GetMode() const = 0;
  virtual void GetDefaultRanges(double* Low, double* Range, int32_t MaxImgPixel) const;
  virtual void GetGray(const TvnColor& Color, int32_t& Gray) const = 0;
  virtual void GetRGB(const TvnColor& Color, std::array<int32_t, 3>& RGB) const = 0;
  virtual void GetCMYK(const TvnColor& Color, std::array<int32_t, 4>& CMYK) const = 0;
  // A space of the same kind from the same object.
  std::unique_ptr<TvnPDColorSpace> Copy() const;
  // The space this one converts through (an ICCBased alternate, an Indexed base, a Separation or
  // DeviceN alternate) and the tint transform of a Separation or DeviceN space; null where there is none.
  virtual const TvnPDColorSpace* GetAlternate() const { return nullptr; }
  virtual TvnPDFunction* GetTintTransform() const { return nullptr; }

  bool IsNamed(const std::string& Text) const { return Name == Text; }
  const std::string& GetName() const { return Name; }
  TvnPDBaseObject* GetObject() const { return Object; }

  // The family classes (abstract here) are made by the factory.
  explicit TvnPDColorSpace(TvnPDBaseObject* AObject) : TvnPDElement(nullptr, nullptr, nullptr), Object(AObject) {}

 protected:
  TvnPDBaseObject* Object;
  std::string Name;
};

// The family's PDF name: "DeviceGray", "CalGray", ... "Pattern"; empty past the eleven.
const char* ColorSpaceFamilyName(uint8_t Mode);

void RGBToCMYKFixed(const std::array<int32_t, 3>& RGB, std::array<int32_t, 4>& CMYK);
void CMYKToRGBFixed(const std::array<int32_t, 4>& CMYK, std::array<int32_t, 3>& RGB);

}  // namespace objlib
