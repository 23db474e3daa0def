/*
 * Builds colour spaces from PDF names, arrays, dictionaries and streams, and turns their
 * fixed-point colours into gray, RGB and CMYK. CreateNested picks the family, and the ICCBased,
 * Indexed, Separation and DeviceN constructors call it again for the space they convert through,
 * all on one budget. A conversion runs down the same chain: an index is looked up or a tint
 * transformed, and the result goes to the alternate. A malformed description does not stop a
 * constructor's object from being used; members keep their defaults, and a missing alternate
 * converts as black. The PDF objects are borrowed and must outlive the spaces for Copy to work.
 */
#include "objlib/model/graphics/ColorSpaces.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "pdfbase/color/ColorConversion.h"

namespace objlib {

// The 64-bit parameter lets callers pass differences that int32_t could not hold, such as 65536
// minus a large negative component, and have them clamped instead of wrapped.
int32_t ClampFixed(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, 0, 65536)); }

double Clamp01(double X) {
  // The negated test sends NaN to 0 along with the negatives, since comparisons with NaN are
  // false.
  if (!(X >= 0)) return 0;
  return X > 1 ? 1 : X;
}

int32_t ToFixed(double X) {
  const double V = std::nearbyint(X * 65536.0);
  // NaN fails this comparison too, so it is sorted out here and becomes 0. The limits are tested
  // on the double because casting an out-of-range double to int32_t is undefined.
  if (!(V > -2147483648.0)) return std::isnan(V) ? 0 : std::numeric_limits<int32_t>::min();
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(V);
}

double FromFixed(int32_t V) { return V / 65536.0; }

void RGBToCMYKFixed(const std::array<int32_t, 3>& RGB, std::array<int32_t, 4>& CMYK) {
  CMYK = pdfbase::RGBToCMYK<int32_t>(RGB[0], RGB[1], RGB[2], 65536);
}

void CMYKToRGBFixed(const std::array<int32_t, 4>& CMYK, std::array<int32_t, 3>& RGB) {
  const auto V =
      pdfbase::CMYKToRGBByCorners(FromFixed(CMYK[0]), FromFixed(CMYK[1]), FromFixed(CMYK[2]), FromFixed(CMYK[3]));
  // Converted first and clamped second: a channel of 1.2 would become 78643 and then 65536.
  for (int I = 0; I < 3; ++I) RGB[I] = ClampFixed(ToFixed(V[I]));
}

namespace {

// The inner clamp keeps the value well inside int64_t for the cast; the outer one brings it to
// 0..65536.
int32_t RoundFixed(double V) { return ClampFixed(static_cast<int64_t>(std::nearbyint(std::clamp(V, -1e9, 1e9)))); }

using TRGB = std::array<int32_t, 3>;
using TCMYK = std::array<int32_t, 4>;

// Leaves Out as it was when D is null or the entry is no array, so the callers' member
// initialisers serve as defaults.
void ReadTriple(TvnPDDictionary* D, const char* Key, double* Out) {
  TvnPDArray* A = D != nullptr ? AsArray(D->Lookup(Key)) : nullptr;
  if (A == nullptr) return;
  if (A->GetCount() != 3) {
    Out[0] = Out[1] = Out[2] = 0;  // an entry of the wrong length leaves zeros
    return;
  }
  for (int32_t I = 0; I < 3; ++I) Out[I] = NumberOr(A->Get(I), 0);
}

class TGray : public TvnPDColorSpace {
 public:
  using TvnPDColorSpace::TvnPDColorSpace;
  int32_t GetNComps() const override { return 1; }
  uint8_t GetMode() const override { return csDeviceGray; }
  void GetGray(const TvnColor& C, int32_t& G) const override { G = ClampFixed(C[0]); }
  void GetRGB(const TvnColor& C, TRGB& RGB) const override { RGB.fill(ClampFixed(C[0])); }
  // K alone carries the gray, as its complement: 16384 (0.25) gives K 49152 (0.75).
  void GetCMYK(const TvnColor& C, TCMYK& K) const override { K = {0, 0, 0, ClampFixed(65536 - int64_t(C[0]))}; }
};

class TCalGray : public TGray {
 public:
  // Expects an array with the dictionary at index 1; with another shape D is null and the
  // initialisers below stay. The conversions are TGray's.
  explicit TCalGray(TvnPDBaseObject* O) : TGray(O) {
    TvnPDArray* A = AsArray(O);
    TvnPDDictionary* D = A != nullptr ? AsDict(A->Get(1)) : nullptr;
    ReadTriple(D, "WhitePoint", White);
    ReadTriple(D, "BlackPoint", Black);
    if (D != nullptr) Gamma = NumberOr(D->Lookup("Gamma"), 1);
  }
  uint8_t GetMode() const override { return csCalGray; }
  double White[3] = {1, 1, 1}, Black[3] = {0, 0, 0}, Gamma = 1;
};

class TRGBSpace : public TvnPDColorSpace {
 public:
  using TvnPDColorSpace::TvnPDColorSpace;
  int32_t GetNComps() const override { return 3; }
  uint8_t GetMode() const override { return csDeviceRGB; }
  void GetGray(const TvnColor& C, int32_t& G) const override {
    G = RoundFixed(0.3 * C[0] + 0.59 * C[1] + 0.11 * C[2] + 0.5);
  }
  void GetRGB(const TvnColor& C, TRGB& RGB) const override {
    for (int I = 0; I < 3; ++I) RGB[I] = ClampFixed(C[I]);
  }
  void GetCMYK(const TvnColor& C, TCMYK& K) const override { RGBToCMYKFixed({C[0], C[1], C[2]}, K); }
};

class TCalRGB : public TRGBSpace {
 public:
  explicit TCalRGB(TvnPDBaseObject* O) : TRGBSpace(O) {
    TvnPDArray* A = AsArray(O);
    TvnPDDictionary* D = A != nullptr ? AsDict(A->Get(1)) : nullptr;
    ReadTriple(D, "WhitePoint", White);
    ReadTriple(D, "BlackPoint", Black);
    ReadTriple(D, "Gamma", Gamma);
    // Matrix is replaced when the count is exactly 9; otherwise the identity stays, unlike
    // ReadTriple, which zeroes its target on a wrong length.
    if (TvnPDArray* Mx = D != nullptr ? AsArray(D->Lookup("Matrix")) : nullptr; Mx != nullptr && Mx->GetCount() == 9)
      for (int32_t I = 0; I < 9; ++I) Matrix[I] = NumberOr(Mx->Get(I), 0);
  }
  uint8_t GetMode() const override { return csCalRGB; }
  // The weights differ slightly from TRGBSpace: pure green gives 0.587 of full scale here and 0.59
  // there.
  void GetGray(const TvnColor& C, int32_t& G) const override {
    G = RoundFixed(0.299 * C[0] + 0.587 * C[1] + 0.114 * C[2] + 0.5);
  }
  double White[3] = {1, 1, 1}, Black[3] = {0, 0, 0}, Gamma[3] = {1, 1, 1};
  double Matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

class TCMYKSpace : public TvnPDColorSpace {
 public:
  using TvnPDColorSpace::TvnPDColorSpace;
  int32_t GetNComps() const override { return 4; }
  uint8_t GetMode() const override { return csDeviceCMYK; }
  // The base class default of all zeros would be white in CMYK, so black needs K at full scale.
  void GetDefaultColor(TvnColor& C) const override {
    C.fill(0);
    C[3] = 65536;
  }
  void GetGray(const TvnColor& C, int32_t& G) const override {
    // Starts from the light K leaves and takes off the weighted inks. Full cyan on full K makes
    // about -19660, which the clamp turns into 0.
    G = RoundFixed((65536.0 - C[3]) - 0.3 * C[0] - 0.59 * C[1] - 0.11 * C[2] + 0.5);
  }
  void GetRGB(const TvnColor& C, TRGB& RGB) const override { CMYKToRGBFixed({C[0], C[1], C[2], C[3]}, RGB); }
  void GetCMYK(const TvnColor& C, TCMYK& K) const override {
    for (int I = 0; I < 4; ++I) K[I] = ClampFixed(C[I]);
  }
};

// Holds L*, a* and b* in components 0 to 2 in their own units, not scaled to 0..1: L* 50 is stored
// as 50 x 65536 = 3276800.
class TLab : public TvnPDColorSpace {
 public:
  explicit TLab(TvnPDBaseObject* O) : TvnPDColorSpace(O) {
    TvnPDArray* A = AsArray(O);
    TvnPDDictionary* D = A != nullptr ? AsDict(A->Get(1)) : nullptr;
    ReadTriple(D, "WhitePoint", White);
    ReadTriple(D, "BlackPoint", Black);
    // A missing Range keeps -100..100 for a* and b*, while an array of the wrong length makes both
    // 0..0.
    if (TvnPDArray* R = D != nullptr ? AsArray(D->Lookup("Range")) : nullptr) {
      double V[4] = {0, 0, 0, 0};
      if (R->GetCount() == 4)
        for (int32_t I = 0; I < 4; ++I) V[I] = NumberOr(R->Get(I), 0);
      AMin = V[0], AMax = V[1], BMin = V[2], BMax = V[3];
    }
    for (int I = 0; I < 3; ++I) {
      const double Dot = kM[I][0] * White[0] + kM[I][1] * White[1] + kM[I][2] * White[2];
      // Scales a channel so that the white point comes out as 1. A zero dot product cannot be
      // inverted, so its factor is 0 and the channel converts as 0.
      K[I] = Dot != 0 ? 1 / Dot : 0;
    }
  }
  int32_t GetNComps() const override { return 3; }
  uint8_t GetMode() const override { return csLab; }
  void GetDefaultColor(TvnColor& C) const override {
    C.fill(0);
    // Picks the value nearest 0 that the range allows: a* from 10 to 50 starts at 10, and from -50
    // to -10 at -10.
    C[1] = ToFixed(AMin > 0 ? AMin : (AMax < 0 ? AMax : 0));
    C[2] = ToFixed(BMin > 0 ? BMin : (BMax < 0 ? BMax : 0));
  }
  // Range receives the span, not the upper end: a* from -100 to 100 gives Low -100 and Range 200.
  void GetDefaultRanges(double* Low, double* Range, int32_t) const override {
    Low[0] = 0, Range[0] = 100;
    Low[1] = AMin, Range[1] = AMax - AMin;
    Low[2] = BMin, Range[2] = BMax - BMin;
  }
  void GetRGB(const TvnColor& C, TRGB& RGB) const override {
    // The cube undoes Lab's cube root, and a straight line takes over below 6/29. Both give
    // 216/24389 at that point, so there is no step.
    auto F = [](double T) { return T >= 6.0 / 29.0 ? T * T * T : (108.0 / 841.0) * (T - 4.0 / 29.0); };
    // White as an example: L* 100 with a* and b* 0 makes T1 1, so X, Y and Z equal White, K scales
    // the three sums to 1, and RGB is 65536 in all channels.
    const double T1 = (FromFixed(C[0]) + 16) / 116;
    const double X = F(T1 + FromFixed(C[1]) / 500) * White[0];
    const double Y = F(T1) * White[1];
    const double Z = F(T1 - FromFixed(C[2]) / 200) * White[2];
    // The square root serves as the gamma curve: linear 0.25 becomes 0.5, stored as 32768. Clamp01
    // has to come first because the root of a negative number is NaN.
    for (int I = 0; I < 3; ++I)
      RGB[I] = ToFixed(std::sqrt(Clamp01((kM[I][0] * X + kM[I][1] * Y + kM[I][2] * Z) * K[I])));
  }
  void GetGray(const TvnColor& C, int32_t& G) const override {
    TRGB R;
    GetRGB(C, R);
    G = RoundFixed(0.299 * R[0] + 0.587 * R[1] + 0.114 * R[2] + 0.5);
  }
  void GetCMYK(const TvnColor& C, TCMYK& Out) const override {
    TRGB R;
    GetRGB(C, R);
    RGBToCMYKFixed(R, Out);
  }
  static constexpr double kM[3][3] = {
      {3.240449, -1.537136, -0.498531}, {-0.969265, 1.876011, 0.041556}, {0.055643, -0.204026, 1.057229}};
  double White[3] = {1, 1, 1}, Black[3] = {0, 0, 0};
  double AMin = -100, AMax = 100, BMin = -100, BMax = 100, K[3] = {0, 0, 0};
};

// Spaces that convert through another; without it they convert as black.
class TThrough : public TvnPDColorSpace {
 public:
  using TvnPDColorSpace::TvnPDColorSpace;
  // Owned by this space; GetAlternate lends a pointer that ends with it.
  std::unique_ptr<TvnPDColorSpace> Alt;
  const TvnPDColorSpace* GetAlternate() const override { return Alt.get(); }

 protected:
  void AltGray(const TvnColor& C, int32_t& G) const {
    if (Alt)
      Alt->GetGray(C, G);
    else
      G = 0;
  }
  void AltRGB(const TvnColor& C, TRGB& R) const {
    if (Alt)
      Alt->GetRGB(C, R);
    else
      R.fill(0);
  }
  void AltCMYK(const TvnColor& C, TCMYK& K) const {
    if (Alt)
      Alt->GetCMYK(C, K);
    else
      K = {0, 0, 0, 65536};
  }
};

// Colours are converted through a device space, named by the stream's dictionary or chosen by N;
// the profile data itself is not decoded here.
class TICCBased : public TThrough {
 public:
  TICCBased(TvnPDBaseObject* O, TvnFunctionBudget& Budget) : TThrough(O) {
    // Set ahead of the early returns because GetDefaultColor reads these however far the
    // constructor got.
    for (int I = 0; I < 4; ++I) RangeMin[I] = 0, RangeMax[I] = 1;
    TvnPDArray* A = AsArray(O);
    TvnPDBaseObject* S = A != nullptr ? A->Get(1) : nullptr;
    if (S == nullptr || !S->IsStream()) return;
    Stream = S;
    TvnPDDictionary* D = static_cast<TvnPDStream*>(S)->GetDict();
    if (D == nullptr) return;
    if (TvnPDBaseObject* NV = D->Lookup("N")) {
      if (!NV->IsNumber()) return;
      // Held to the width of TvnColor, so a caller that walks GetNComps components stays inside
      // the array.
      N = std::clamp(static_cast<int32_t>(NumberOr(NV, 0)), 0, kMaxColorComps);
    }
    TvnPDBaseObject* AltObj = D->Lookup("Alternate");
    const std::string AltName = NameOf(AltObj);
    // A named alternate has to be one of the three device spaces; another name leaves Alt null and
    // the space black. An alternate in another form, such as an array, is passed over and N
    // decides as if it were missing.
    if (AltObj != nullptr && AltObj->IsName()) {
      if (AltName == "DeviceRGB" || AltName == "DeviceGray" || AltName == "DeviceCMYK")
        Alt = CreateNested(AltObj, Budget);
    } else if (N == 1 || N == 3 || N == 4) {
      // These stand-alone spaces have a null Object, so Copy on one of them gives null. Copying
      // the ICCBased space makes them anew.
      Alt = N == 1   ? std::unique_ptr<TvnPDColorSpace>(std::make_unique<TGray>(nullptr))
            : N == 3 ? std::unique_ptr<TvnPDColorSpace>(std::make_unique<TRGBSpace>(nullptr))
                     : std::unique_ptr<TvnPDColorSpace>(std::make_unique<TCMYKSpace>(nullptr));
    } else {
      return;
    }
    TvnPDArray* R = AsArray(D->Lookup("Range"));
    // Range is taken as a whole: two entries per component, all numbers, or 0..1 stays. It shapes
    // the default colour, while the decode ranges come from the alternate.
    if (R != nullptr && R->GetCount() == 2 * N) {
      bool AllNumbers = true;
      for (int32_t I = 0; I < R->GetCount(); ++I) AllNumbers = AllNumbers && R->Get(I) && R->Get(I)->IsNumber();
      if (AllNumbers)
        for (int32_t I = 0; I < std::min(N, 4); ++I)
          RangeMin[I] = NumberOr(R->Get(2 * I), 0), RangeMax[I] = NumberOr(R->Get(2 * I + 1), 1);
    }
  }
  int32_t GetNComps() const override { return N; }
  uint8_t GetMode() const override { return csICCBased; }
  void GetDefaultColor(TvnColor& C) const override {
    C.fill(0);
    // The allowed value nearest 0, as in TLab. Four ranges are kept, so components from the fifth
    // on stay 0.
    for (int32_t I = 0; I < std::min(N, 4); ++I)
      C[static_cast<size_t>(I)] = RangeMin[I] > 0 ? ToFixed(RangeMin[I]) : RangeMax[I] < 0 ? ToFixed(RangeMax[I]) : 0;
  }
  void GetDefaultRanges(double* Low, double* Range, int32_t Max) const override {
    if (Alt)
      Alt->GetDefaultRanges(Low, Range, Max);
    else
      TvnPDColorSpace::GetDefaultRanges(Low, Range, Max);
  }
  void GetGray(const TvnColor& C, int32_t& G) const override { AltGray(C, G); }
  void GetRGB(const TvnColor& C, TRGB& R) const override { AltRGB(C, R); }
  void GetCMYK(const TvnColor& C, TCMYK& K) const override { AltCMYK(C, K); }
  int32_t N = 0;
  double RangeMin[4], RangeMax[4];
  // Borrowed, and set as soon as the stream is found, even if N or the alternate then turns out
  // unusable.
  TvnPDBaseObject* Stream = nullptr;
};

class TIndexed : public TThrough {
 public:
  TIndexed(TvnPDBaseObject* O, TvnFunctionBudget& Budget) : TThrough(O) {
    TvnPDArray* A = AsArray(O);
    // The returns up to the HiVal check leave a usable object. Without Alt it converts as black;
    // with Alt but no valid HiVal, HiVal is 0 and Lookup is empty, so all colours map to entry 0,
    // whose bytes read 0.
    if (A == nullptr || A->GetCount() != 4) return;
    Alt = CreateNested(A->Get(1), Budget);
    const TvnPDBaseObject* H = A->Get(2);
    if (!Alt || H == nullptr || !H->IsInteger()) return;
    const int32_t HV = static_cast<const TvnPDInteger*>(H)->GetValue();
    if (HV < 0 || HV > 255) return;
    HiVal = HV;
    // One byte per component of an entry: HiVal 255 over DeviceRGB needs 256 x 3 = 768 bytes.
    const size_t Size = static_cast<size_t>(HiVal + 1) * static_cast<size_t>(std::max(Alt->GetNComps(), 0));
    Lookup.assign(Size, 0);  // what the data does not fill reads 0
    TvnPDBaseObject* L = A->Get(3);
    if (L == nullptr) return;
    if (L->IsString()) {
      const auto* S = static_cast<const TvnPDString*>(L);
      const std::string Bytes = S->IsHex() ? HexTextToBytes(S->GetRawValue()) : S->GetRawValue();
      // A string shorter than the table is passed over entirely and the zeros stay, whereas a
      // short stream fills the table as far as it reaches.
      if (Bytes.size() >= Size)
        std::copy(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Size), Lookup.begin());
    } else if (L->IsStream()) {
      // Only the table's bytes are decoded: what lies past them is never read.
      std::string Data;
      DecodeStreamHead(*static_cast<TvnPDStream*>(L), static_cast<int64_t>(Size), Data);
      std::copy_n(Data.begin(), std::min(Data.size(), Size), Lookup.begin());
    }
  }
  int32_t GetNComps() const override { return 1; }
  uint8_t GetMode() const override { return csIndexed; }
  void GetDefaultRanges(double* Low, double* Range, int32_t Max) const override {
    Low[0] = 0;
    // With a span of Max a raw sample decodes to itself as an index: for Max 255, sample 7 gives 7
    // / 255 x 255 = 7.
    Range[0] = Max;
  }
  void GetGray(const TvnColor& C, int32_t& G) const override {
    if (!Alt) return void(G = 0);
    Alt->GetGray(Map(C), G);
  }
  void GetRGB(const TvnColor& C, TRGB& R) const override {
    if (!Alt) return R.fill(0);
    Alt->GetRGB(Map(C), R);
  }
  void GetCMYK(const TvnColor& C, TCMYK& K) const override {
    if (!Alt) return void(K = {0, 0, 0, 65536});
    Alt->GetCMYK(Map(C), K);
  }
  // The entry of the colour's index (clamped to 0..HiVal) in the base space.
  TvnColor Map(const TvnColor& C) const {
    // Alt must not be null here; the three conversions above check it before calling.
    TvnColor Out{};
    const int32_t N = std::min(Alt->GetNComps(), kMaxColorComps);
    // An index is a whole number in 16.16, so 3 arrives as 196608. Fractions are rounded, and an
    // index past either end uses the first or last entry.
    const int32_t I = std::clamp(static_cast<int32_t>(std::nearbyint(FromFixed(C[0]))), 0, HiVal);
    double Low[kMaxColorComps], Range[kMaxColorComps];
    // Preset because GetDefaultRanges may fill fewer than N entries, as an ICCBased base does when
    // its alternate has fewer components than it has.
    for (int32_t J = 0; J < kMaxColorComps; ++J) Low[J] = 0, Range[J] = 1;
    Alt->GetDefaultRanges(Low, Range, HiVal);
    for (int32_t J = 0; J < N; ++J) {
      const size_t At = static_cast<size_t>(I) * static_cast<size_t>(N) + static_cast<size_t>(J);
      const double B = At < Lookup.size() ? Lookup[At] : 0;
      // Spreads the byte over the base's decode range: for a Lab a* of -100..100, byte 0 gives
      // -100 and byte 255 gives -100 + 200 = 100.
      Out[static_cast<size_t>(J)] = ToFixed(Low[J] + (B / 255.0) * Range[J]);
    }
    return Out;
  }
  int32_t HiVal = 0;
  std::vector<uint8_t> Lookup;
};

// Separation and DeviceN: components through the tint transform into the alternate.
class TTinted : public TThrough {
 public:
  using TThrough::TThrough;
  std::unique_ptr<TvnPDFunction> Tint;
  std::vector<std::string> Colorants;
  // One component suits Separation even when its constructor returns early; TDeviceN resets this
  // to 0 before it counts names.
  int32_t N = 1;
  TvnPDFunction* GetTintTransform() const override { return Tint.get(); }

 protected:
  bool Tinted(const TvnColor& C, TvnColor& Out) const {
    if (!Alt) return false;
    // Both arrays are kMaxFunctionValues long because Transform copies that many for an identity
    // function. They start at zero since other functions write just their own N results.
    double In[kMaxFunctionValues] = {}, Res[kMaxFunctionValues] = {};
    for (int32_t I = 0; I < std::min(N, kMaxFunctionValues); ++I) In[I] = FromFixed(C[static_cast<size_t>(I)]);
    if (Tint) Tint->Transform(In, Res);
    Out.fill(0);
    for (int32_t J = 0; J < std::min(Alt->GetNComps(), kMaxColorComps); ++J)
      Out[static_cast<size_t>(J)] = ToFixed(Res[J]);
    return true;
  }

 public:
  int32_t GetNComps() const override { return N; }
  void GetGray(const TvnColor& C, int32_t& G) const override {
    TvnColor T;
    if (Tinted(C, T))
      Alt->GetGray(T, G);
    else
      G = 0;
  }
  void GetRGB(const TvnColor& C, TRGB& R) const override {
    TvnColor T;
    if (Tinted(C, T))
      Alt->GetRGB(T, R);
    else
      R.fill(0);
  }
  void GetCMYK(const TvnColor& C, TCMYK& K) const override {
    TvnColor T;
    if (Tinted(C, T))
      Alt->GetCMYK(T, K);
    else
      K = {0, 0, 0, 65536};
  }
};

class TSeparation : public TTinted {
 public:
  TSeparation(TvnPDBaseObject* O, TvnFunctionBudget& Budget) : TTinted(O) {
    TvnPDArray* A = AsArray(O);
    if (A == nullptr || A->GetCount() != 4 || A->Get(1) == nullptr || !A->Get(1)->IsName()) return;
    Colorants.push_back(NameOf(A->Get(1)));
    Alt = CreateNested(A->Get(2), Budget);
    // Shares the budget with the alternate. Without an alternate a tint would have nothing to
    // feed, so it stays null.
    if (Alt) Tint = TvnPDFunction::Parse(A->Get(3), Budget);
  }
  uint8_t GetMode() const override { return csSeparation; }
  void GetDefaultColor(TvnColor& C) const override {
    const std::string Colorant = Colorants.empty() ? std::string() : Colorants[0];
    if (!Tint && Alt && Alt->GetMode() == csDeviceCMYK &&
        (Colorant == "Black" || Colorant == "Cyan" || Colorant == "Magenta" || Colorant == "Yellow")) {
      Alt->GetDefaultColor(C);
      return;
    }
    C.fill(0);
    // Full tint, where the base class would start at 0.
    C[0] = 65536;
  }
  void GetRGB(const TvnColor& C, TRGB& R) const override {
    if (Tint || !Alt) return TTinted::GetRGB(C, R);
    TvnColor D;
    Alt->GetDefaultColor(D);
    // Component 3 is K when the alternate is DeviceCMYK, so a Black tint of 32768 becomes (0, 0,
    // 0, 32768).
    if (!Colorants.empty() && Colorants[0] == "Black") D[3] = C[0];
    Alt->GetRGB(D, R);
  }
};

class TDeviceN : public TTinted {
 public:
  TDeviceN(TvnPDBaseObject* O, TvnFunctionBudget& Budget) : TTinted(O) {
    N = 0;
    TvnPDArray* A = AsArray(O);
    if (A == nullptr || (A->GetCount() != 4 && A->GetCount() != 5)) return;
    TvnPDArray* Names = AsArray(A->Get(1));
    if (Names == nullptr) return;
    // Reading stops at kMaxColorComps names, which keeps N inside TvnColor for the loop in
    // GetDefaultColor.
    for (int32_t I = 0; I < Names->GetCount() && I < kMaxColorComps; ++I) {
      const TvnPDBaseObject* Nm = Names->Get(I);
      // N is still 0 and Alt null at this point, so the space converts as black, though the names
      // read so far stay in Colorants.
      if (Nm == nullptr || !Nm->IsName()) return;
      Colorants.push_back(NameOf(Nm));
    }
    N = static_cast<int32_t>(Colorants.size());
    Alt = CreateNested(A->Get(2), Budget);
    Tint = TvnPDFunction::Parse(A->Get(3), Budget);
    // Without a tint transform the alternate would be handed all zeros, which is white in
    // DeviceCMYK; dropping it makes the conversions black.
    if (!Tint) Alt.reset();
  }
  uint8_t GetMode() const override { return csDeviceN; }
  void GetDefaultColor(TvnColor& C) const override {
    C.fill(0);
    for (int32_t I = 0; I < N; ++I) C[static_cast<size_t>(I)] = 65536;
  }
};

class TPattern : public TvnPDColorSpace {
 public:
  using TvnPDColorSpace::TvnPDColorSpace;
  int32_t GetNComps() const override { return 0; }
  uint8_t GetMode() const override { return csPattern; }
  // Leaves the caller's array untouched, since a pattern space has no components to set.
  void GetDefaultColor(TvnColor&) const override {}
  void GetGray(const TvnColor&, int32_t& G) const override { G = 0; }
  void GetRGB(const TvnColor&, TRGB& R) const override { R.fill(0); }
  void GetCMYK(const TvnColor&, TCMYK& K) const override { K = {0, 0, 0, 65536}; }
};

// Null means F is no device family: CreateNested then tries the other families for an array, but
// gives up on a bare name.
std::unique_ptr<TvnPDColorSpace> DeviceSpace(const std::string& F, TvnPDBaseObject* O) {
  if (F == "DeviceGray" || F == "G") return std::make_unique<TGray>(O);
  if (F == "DeviceRGB" || F == "RGB") return std::make_unique<TRGBSpace>(O);
  if (F == "DeviceCMYK" || F == "CMYK") return std::make_unique<TCMYKSpace>(O);
  return nullptr;
}

}  // namespace

TvnPDColorSpace::~TvnPDColorSpace() = default;

void TvnPDColorSpace::GetDefaultColor(TvnColor& Color) const { Color.fill(0); }

void TvnPDColorSpace::GetDefaultRanges(double* Low, double* Range, int32_t) const {
  for (int32_t I = 0; I < std::min(GetNComps(), kMaxColorComps); ++I) Low[I] = 0, Range[I] = 1;
}

std::unique_ptr<TvnPDColorSpace> TvnPDColorSpace::CreateFromObject(TvnPDBaseObject* Obj, const std::string& Name) {
  // A fresh budget for this call, so descriptions made through this overload do not use up one
  // another's limits.
  TvnFunctionBudget Budget;
  return CreateFromObject(Obj, Name, Budget);
}

std::unique_ptr<TvnPDColorSpace> TvnPDColorSpace::CreateFromObject(TvnPDBaseObject* Obj, const std::string& Name,
                                                                   TvnFunctionBudget& Budget) {
  auto S = CreateNested(Obj, Budget);
  // Names the outermost space; the ones nested in it keep an empty name.
  if (S) S->Name = Name;
  return S;
}

const char* ColorSpaceFamilyName(uint8_t Mode) {
  // Indexed by TvnColorSpaceMode, so the order must follow the enum: 5 is csLab and gives "Lab".
  static const char* const Names[] = {"DeviceGray", "CalGray", "DeviceRGB",  "CalRGB",  "DeviceCMYK", "Lab",
                                      "ICCBased",   "Indexed", "Separation", "DeviceN", "Pattern"};
  return Mode < std::size(Names) ? Names[Mode] : "";
}

std::unique_ptr<TvnPDColorSpace> TvnPDColorSpace::CreateNested(TvnPDBaseObject* Obj, TvnFunctionBudget& Budget) {
  if (Obj == nullptr) return nullptr;
  // A bare name can be a device space or Pattern; one that needs parameters, such as "Lab", gives
  // null. Names are handled before the budget is touched and cost nothing.
  if (Obj->IsName()) {
    const std::string F = NameOf(Obj);
    if (F == "Pattern") return std::make_unique<TPattern>(Obj);
    return DeviceSpace(F, Obj);
  }
  const TObjlibLimits& L = ObjlibLimits();
  // Parts grows with each object tried, even one that then fails, while Path holds just the
  // objects under construction, so its size is the current depth.
  if (++Budget.Parts > L.MaxFunctionParts || static_cast<int32_t>(Budget.Path.size()) >= L.MaxNestingDepth)
    return nullptr;
  // Compares addresses: an Indexed array that names itself as its base is found here and ends as
  // null instead of recursing. An object used twice side by side passes, because it has left Path
  // by then.
  if (std::find(Budget.Path.begin(), Budget.Path.end(), Obj) != Budget.Path.end()) return nullptr;
  // The family object F and the parameters P.
  TvnPDBaseObject* P = Obj;
  if (Obj->IsDict() || Obj->IsStream()) {
    TvnPDDictionary* D = Obj->IsStream() ? static_cast<TvnPDStream*>(Obj)->GetDict() : AsDict(Obj);
    P = D != nullptr ? D->Lookup("ColorSpace") : nullptr;
  }
  TvnPDBaseObject* F = P;
  if (P != nullptr && P->IsArray()) F = static_cast<TvnPDArray*>(P)->Get(0);
  // A dictionary without a ColorSpace entry, or an array without a first element, counts as
  // DeviceRGB.
  if (F == nullptr) return std::make_unique<TRGBSpace>(Obj);
  // The name branch also knows Pattern. The Object of the result is then the name, not the
  // dictionary around it.
  if (P != Obj && P->IsName()) return CreateNested(P, Budget);
  const std::string Family = NameOf(F);
  if (auto S = DeviceSpace(Family, Obj)) return S;
  // Both objects go in so that a nested reference to either is caught. The pops below mirror this,
  // so nothing in between may return.
  Budget.Path.push_back(Obj);
  if (P != Obj) Budget.Path.push_back(P);
  std::unique_ptr<TvnPDColorSpace> S;
  if (Family == "CalRGB")
    S = std::make_unique<TCalRGB>(P);
  else if (Family == "CalGray")
    S = std::make_unique<TCalGray>(P);
  else if (Family == "Lab")
    S = std::make_unique<TLab>(P);
  else if (Family == "ICCBased")
    S = std::make_unique<TICCBased>(P, Budget);
  else if (Family == "Indexed" || Family == "I")
    S = std::make_unique<TIndexed>(P, Budget);
  else if (Family == "Separation")
    S = std::make_unique<TSeparation>(P, Budget);
  else if (Family == "DeviceN")
    S = std::make_unique<TDeviceN>(P, Budget);
  else if (Family == "Pattern")
    S = std::make_unique<TPattern>(P);
  if (P != Obj) Budget.Path.pop_back();
  Budget.Path.pop_back();
  // The constructors were given P; pointing Object at what was asked for lets Copy start from the
  // same place.
  if (S) S->Object = Obj;
  return S;
}

// Parses the PDF object again under a new budget, so that object must still exist; a null Object
// gives null.
std::unique_ptr<TvnPDColorSpace> TvnPDColorSpace::Copy() const { return CreateFromObject(Object, Name); }

}  // namespace objlib
