// Conversion of CMYK and CIE L*a*b* components to RGB, and packing of RGB into the 32-bit colour value
// (R + G*256 + B*65536) that output devices paint with. There is no ICC colour management: these
// formulas are the whole of it. Lab goes to sRGB through XYZ, adapted from the space's white point
// to D65 (Bradford), as colour-managed renderers show it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pdfbase {

using TPDFRGB = std::array<double, 3>;
using TPDFCMYK = std::array<double, 4>;
using TPDFLab = std::array<double, 3>;

struct TPDFWhitePoint {
  double X, Y, Z;
};

struct TPDFLabRange {
  double AMin, AMax, BMin, BMax;
};

class TPDFColorManager {
 public:
  virtual ~TPDFColorManager() = default;

  virtual void CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) = 0;
  // Count conversions at once, each giving what CMYKToRGB gives: pictures convert their colours in
  // batches, which a manager may work through faster than one by one.
  virtual void CMYKToRGBMany(const TPDFCMYK* CMYK, TPDFRGB* RGB, size_t Count);
  // Clamps RGB in place to 0..1.
  virtual int32_t RGBToColor(TPDFRGB& RGB) = 0;
  // Clamps Lab in place to the manager's ranges.
  virtual void LabToRGB(TPDFLab& Lab, TPDFRGB& RGB) = 0;

  bool UsePolynomialCMYK = false;
};

class TPDFSimpleColorManager : public TPDFColorManager {
 public:
  TPDFSimpleColorManager();
  static std::unique_ptr<TPDFSimpleColorManager> Create() { return std::make_unique<TPDFSimpleColorManager>(); }

  void CMYKToRGB(const TPDFCMYK& CMYK, TPDFRGB& RGB) override;
  void CMYKToRGBMany(const TPDFCMYK* CMYK, TPDFRGB* RGB, size_t Count) override;
  int32_t RGBToColor(TPDFRGB& RGB) override;
  void LabToRGB(TPDFLab& Lab, TPDFRGB& RGB) override;

  // Takes X, 1, Z when X and Z are positive and Y is 1; any other white point falls back to D65-like
  // defaults and answers false.
  bool SetWhitePoint(double X, double Y, double Z);
  void SetLabRange(double AMin, double AMax, double BMin, double BMax);

  TPDFWhitePoint WhitePoint;
  TPDFLabRange LabRange;

 private:
  // XYZ to linear sRGB with the adaptation from adaptedFor_, remade when WhitePoint changes.
  TPDFWhitePoint adaptedFor_{0, 0, 0};
  std::array<std::array<double, 3>, 3> toSRGB_{};
};

// A level in 0..1 as a byte: clamped, then v * 255 rounded with halves away from zero (as lround); NaN
// is 0. Pictures take it once a pixel or more, so it does without a call.
inline uint8_t LevelByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  const double x = v * 255;
  const int32_t whole = static_cast<int32_t>(x);  // x - whole is exact below 256
  return static_cast<uint8_t>(whole + (x - whole >= 0.5 ? 1 : 0));
}

// round(v * 255) with halves to even, v already in 0..1; the shared step of every packer.
int32_t ColorByte(double v);
// A packed colour from three components in 0..1 that are not clamped first (callers that clamp use
// RGBToColor); values outside still land in 0..255 so no byte spills into its neighbour.
int32_t PackColor(double r, double g, double b);

}  // namespace pdfbase
