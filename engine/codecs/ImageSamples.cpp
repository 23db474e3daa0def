// Sample conversion: the unfiltered samples of an image (and the 1-bit output of the fax and JBIG2
// codecs) into the decoder's bitmap, with the Decode array, the Indexed table and the colour key.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/codecs/ImageDecoder.h"
#include "engine/core/CheckedMath.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/Extra.h"
#include "engine/render/ColorSpaces.h"
#include "platform/gdiplus/ColorProfile.h"

namespace engine {

namespace {

// Count samples of Bits bits from Row, of which Avail bytes exist (the rest count as 0).
void UnpackRow(const uint8_t* Row, size_t Avail, size_t Count, int32_t Bits, uint16_t* Out) {
  auto Byte = [&](size_t I) -> uint32_t { return I < Avail ? Row[I] : 0; };
  if (Bits == 8) {
    const size_t Have = std::min(Avail, Count);
    for (size_t I = 0; I < Have; ++I) Out[I] = Row[I];
    std::fill(Out + Have, Out + Count, uint16_t(0));
  } else if (Bits == 16) {
    for (size_t I = 0; I < Count; ++I) Out[I] = static_cast<uint16_t>(Byte(2 * I) << 8 | Byte(2 * I + 1));
  } else {
    const uint32_t Mask = (1u << Bits) - 1;
    size_t Bit = 0;
    for (size_t I = 0; I < Count; ++I, Bit += size_t(Bits))
      Out[I] = static_cast<uint16_t>(Byte(Bit / 8) >> (8 - Bits - int32_t(Bit % 8)) & Mask);
  }
}

// One component's sample values to 8-bit levels through its Decode range. Without a Decode array
// 16-bit samples keep their high byte, as the samples' own most significant part.
std::vector<uint8_t> LevelTable(int32_t Bits, bool HasDecode, double D0, double D1) {
  const uint32_t Max = (1u << Bits) - 1;
  std::vector<uint8_t> Table(size_t(Max) + 1);
  for (uint32_t V = 0; V <= Max; ++V)
    Table[V] = !HasDecode && Bits == 16 ? uint8_t(V >> 8) : LevelByte(D0 + V * (D1 - D0) / Max);
  return Table;
}

// PDF allows no more colorants than this in one DeviceN space.
constexpr int32_t kMaxColorants = 32;

// The colours of a Lab, Separation or DeviceN image's samples, each distinct sample value converted
// once: a table by value for one component, a direct-mapped cache for more, so that the per-pixel
// work allocates nothing and the colour spaces run once per colour the image uses.
class TSpaceColors {
 public:
  // Decode holds the image's Decode numbers, or is empty for the space's own default.
  TSpaceColors(TPDFImageDecoder& Decoder, const std::string& Family, int32_t Components, int32_t Bits,
               const std::vector<double>& Decode)
      : d_(Decoder), n_(Components), bits_(Bits) {
    if (Family == "Lab" && d_.LabSpace && n_ == 3) {
      kind_ = TKind::Lab;
      // The manager takes the space's white point and ranges once, for every pixel below.
      d_.LabSpace->ToRGB({0, 0, 0}, d_.ColorManager);
    } else if (Family == "Separation" && d_.SeparationSpace && d_.SeparationSpace->TintTransform && n_ == 1) {
      kind_ = TKind::Separation;
      d_.SeparationSpace->ColorManager = d_.ColorManager;
    } else if (Family == "DeviceN" && d_.DeviceNSpace && d_.DeviceNSpace->TintTransform && n_ >= 1 &&
               n_ <= kMaxColorants && d_.DeviceNSpace->ColorantCount == n_) {
      kind_ = TKind::DeviceN;
      d_.DeviceNSpace->ColorManager = d_.ColorManager;
      tints_.assign(size_t(n_), 0.0);
    }
    if (kind_ == TKind::None || d_.ColorManager == nullptr) {
      kind_ = TKind::None;
      return;
    }
    const double Max = double((1u << bits_) - 1);
    for (int32_t C = 0; C < n_; ++C) {
      double D0 = 0, D1 = 1;
      if (Decode.size() >= size_t(2 * n_)) {
        D0 = Decode[size_t(2 * C)];
        D1 = Decode[size_t(2 * C + 1)];
      } else if (kind_ == TKind::Lab) {
        const TPDFLabRange& R = d_.LabSpace->Range;
        D0 = C == 0 ? 0 : C == 1 ? R.AMin : R.BMin;
        D1 = C == 0 ? 100 : C == 1 ? R.AMax : R.BMax;
      }
      low_[size_t(C)] = D0;
      step_[size_t(C)] = (D1 - D0) / Max;
    }
    if (n_ == 1) {
      single_.assign(size_t(Max) + 1, -1);
    } else if (n_ * bits_ <= 64) {
      slots_.assign(kSlots, TSlot{});
    }
  }

  bool Usable() const { return kind_ != TKind::None; }

  // The pixel of samples S as blue, green, red bytes.
  void Pixel(const uint16_t* S, uint8_t* Dst) {
    const int32_t Color = ColorOf(S);
    Dst[0] = uint8_t(Color >> 16);
    Dst[1] = uint8_t(Color >> 8);
    Dst[2] = uint8_t(Color);
  }

 private:
  enum class TKind : uint8_t { None, Lab, Separation, DeviceN };
  struct TSlot {
    uint64_t Key = 0;  // the packed samples plus one; 0 marks an empty slot
    int32_t Color = 0;
  };
  static constexpr size_t kSlots = 4096;

  int32_t ColorOf(const uint16_t* S) {
    if (n_ == 1) {
      int32_t& Known = single_[S[0]];
      if (Known < 0) Known = Convert(S);
      return Known;
    }
    if (slots_.empty()) return Convert(S);
    uint64_t Key = 0;
    for (int32_t C = 0; C < n_; ++C) Key = Key << bits_ | S[C];
    ++Key;
    TSlot& Slot = slots_[size_t((Key * 0x9E3779B97F4A7C15ull) >> 52) & (kSlots - 1)];
    if (Slot.Key != Key) {
      Slot.Key = Key;
      Slot.Color = Convert(S);
    }
    return Slot.Color;
  }

  int32_t Convert(const uint16_t* S) {
    auto Value = [&](int32_t C) { return low_[size_t(C)] + S[C] * step_[size_t(C)]; };
    switch (kind_) {
      case TKind::Lab:
        return d_.LabSpace->ToRGB({Value(0), Value(1), Value(2)}, d_.ColorManager) & 0xFFFFFF;
      case TKind::Separation:
        d_.SeparationSpace->SetTint(true, Value(0));
        return d_.SeparationSpace->Color & 0xFFFFFF;
      case TKind::DeviceN:
        for (int32_t C = 0; C < n_; ++C) tints_[size_t(C)] = Value(C);
        d_.DeviceNSpace->SetTints(tints_, true);
        return d_.DeviceNSpace->Color & 0xFFFFFF;
      default:
        return 0;
    }
  }

  TPDFImageDecoder& d_;
  TKind kind_ = TKind::None;
  int32_t n_, bits_;
  std::array<double, kMaxColorants> low_{}, step_{};
  std::vector<int32_t> single_;
  std::vector<TSlot> slots_;
  TPDFDeviceNColor tints_;
};

}  // namespace

// The numbers of an array written as PDF text ("[ 1 0 ]").
std::vector<double> DecodeArrayNumbers(const std::string& Text) {
  std::vector<double> Numbers;
  const char* P = Text.c_str();
  while (*P) {
    if (*P == '[' || *P == ']' || static_cast<unsigned char>(*P) <= ' ') {
      ++P;
      continue;
    }
    char* End = nullptr;
    const double V = std::strtod(P, &End);
    if (End == P) {
      while (*P && static_cast<unsigned char>(*P) > ' ' && *P != ']') ++P;
      Numbers.push_back(0);
      continue;
    }
    Numbers.push_back(std::isfinite(V) ? V : 0);
    P = End;
  }
  return Numbers;
}

std::string IdentityDecode(int32_t Components) {
  std::string Text = "[";
  for (int32_t I = 0; I < Components; ++I) Text += " 0 1";
  return Text + " ]";
}

uint8_t LevelByte(double V) { return static_cast<uint8_t>(std::lround(std::clamp(V, 0.0, 1.0) * 255)); }

bool TPDFImageDecoder::MakeBitmap(std::unique_ptr<platform::TBitmap>& Target, platform::TPixelFormat Format, int32_t W,
                                  int32_t H) {
  try {
    Target = std::make_unique<platform::TBitmap>();
    Target->SetPixelFormat(Format);
    if (Format == platform::TPixelFormat::pf8bit) Target->SetPalette(platform::TBitmap::GreyPalette(256));
    Target->SetSize(W, H);
    return true;
  } catch (const platform::EGraphicLimit& E) {
    Target.reset();
    Fail(TImageFailure::ifLimit, E.Message());
    return false;
  }
}

int32_t TPDFImageDecoder::SpaceComponents(const std::string& Family) const {
  if (Family == "Lab") return 3;
  if (Family == "Separation") return 1;
  if (Family == "DeviceN") return deviceNComponents_;
  return 0;
}

bool TPDFImageDecoder::IndexedPalette(TIndexedPalette& Palette) {
  const std::string& Family = BaseColorSpace;
  const bool Device = Family == "DeviceGray" || Family == "DeviceRGB" || Family == "DeviceCMYK";
  const int32_t SpaceN = SpaceComponents(Family);
  if (!Device && SpaceN <= 0) return false;
  // The table's bytes are samples of 8 bits in the base space, read with its default Decode.
  std::optional<TSpaceColors> Space;
  if (!Device) {
    Space.emplace(*this, Family, SpaceN, 8, std::vector<double>());
    if (!Space->Usable()) return false;
  }
  Palette = TIndexedPalette{};
  const size_t EntryBytes = Device ? (Family == "DeviceRGB" ? 3 : Family == "DeviceCMYK" ? 4 : 1) : size_t(SpaceN);
  std::array<uint16_t, kMaxColorants> Samples{};
  for (int32_t I = 0; I < 256; ++I) {
    const int32_t J = std::min(I, HiVal);  // indexes above the table take its last entry
    const size_t At = size_t(std::max(J, 0)) * EntryBytes;
    if (J < 0 || At + EntryBytes > Lookup.size()) continue;  // missing entries are black
    const auto* E = reinterpret_cast<const uint8_t*>(Lookup.data()) + At;
    if (Space) {
      std::copy(E, E + EntryBytes, Samples.begin());
      Space->Pixel(Samples.data(), Palette[size_t(I)].data());
    } else if (EntryBytes == 1) {
      Palette[size_t(I)] = {E[0], E[0], E[0]};
    } else if (EntryBytes == 3) {
      Palette[size_t(I)] = {E[2], E[1], E[0]};
    } else {
      TPDFRGB Rgb{0, 0, 0};
      ColorManager->CMYKToRGB({E[0] / 255.0, E[1] / 255.0, E[2] / 255.0, E[3] / 255.0}, Rgb);
      Palette[size_t(I)] = {LevelByte(Rgb[2]), LevelByte(Rgb[1]), LevelByte(Rgb[0])};
    }
  }
  return true;
}

void TPDFImageDecoder::DecodeSamplesToBitmap() {
  HasImage = true;
  const int32_t B = BitsPerComponent;
  if (B != 1 && B != 2 && B != 4 && B != 8 && B != 16) {
    Fail(TImageFailure::ifDamaged, "BitsPerComponent " + IntToText(B) + " is not 1, 2, 4, 8 or 16");
    return;
  }
  if (!SizeAllowed(Width, Height)) return;
  const bool Stencil = MaskKind == 1 && !IsMask;
  const int32_t N = Stencil ? 1 : Components();
  const size_t W = size_t(Width), H = size_t(Height);
  auto Bits = CheckedMul<int64_t>(int64_t(W), N, B);
  if (!Bits) {
    Fail(TImageFailure::ifLimit, "row length exceeds the image limit");
    return;
  }
  const size_t RowBytes = size_t((*Bits + 7) / 8);
  const std::vector<double> Numbers = DecodeArrayNumbers(Decode);
  const bool HasDecode = Numbers.size() >= size_t(2 * N);
  auto RowAt = [&](size_t R, size_t& Avail) -> const uint8_t* {
    const size_t Start = R * RowBytes;  // within the image limit: W x H x 32 components x 2 bytes fits
    Avail = Start < Data.size() ? std::min(RowBytes, Data.size() - Start) : 0;
    return Avail ? reinterpret_cast<const uint8_t*>(Data.data()) + Start : nullptr;
  };
  // One-bit pictures stay one bit deep: stencils (painted where the bitmap is black) and 1-bit
  // grey, the fax and JBIG2 pages among them.
  if (Stencil || (ColorSpace == "DeviceGray" && B == 1)) {
    if (Stencil && B != 1) {
      Fail(TImageFailure::ifDamaged, "image mask with " + IntToText(B) + " bits per sample");
      return;
    }
    if (!MakeBitmap(Bitmap, platform::TPixelFormat::pf1bit, Width, Height)) return;
    // Each bit becomes its decoded level; a stencil paints where that is 0.
    const double D0 = HasDecode ? Numbers[0] : 0, D1 = HasDecode ? Numbers[1] : 1;
    const bool Zero = D0 >= 0.5, One = D1 >= 0.5;
    const size_t Bytes = (W + 7) / 8;
    for (size_t R = 0; R < H; ++R) {
      size_t Avail = 0;
      const uint8_t* Src = RowAt(R, Avail);
      uint8_t* Dst = Bitmap->ScanLine(int32_t(R));
      for (size_t I = 0; I < Bytes; ++I) {
        const uint8_t V = I < Avail ? Src[I] : 0;
        Dst[I] = uint8_t((One ? V : 0) | (Zero ? ~V : 0));
      }
    }
    Decode = IdentityDecode(1);
    return;
  }

  const bool Indexed = ColorSpace == "Indexed";
  const std::string& Family = Indexed ? BaseColorSpace : ColorSpace;
  if (N > kMaxColorants) {
    Fail(TImageFailure::ifDamaged, "colour space of " + IntToText(N) + " components");
    return;
  }
  const bool Device = Family == "DeviceGray" || Family == "DeviceRGB" || Family == "DeviceCMYK";
  std::optional<TSpaceColors> Space;
  if (!Device && !Indexed && SpaceComponents(Family) > 0)
    Space.emplace(*this, Family, N, B, HasDecode ? Numbers : std::vector<double>());
  TIndexedPalette Palette{};
  const bool HavePalette = Indexed && IndexedPalette(Palette);
  if (!Device && !HavePalette && !(Space && Space->Usable())) {
    const std::string Shown = Family.empty() ? std::string("none") : Family;
    Fail(TImageFailure::ifUnsupported, (Indexed ? "Indexed base colour space " : "colour space ") + Shown +
                                           (alternateSpace_.empty() ? "" : " (alternate " + alternateSpace_ + ")") +
                                           " is not supported");
    return;
  }
  if (Indexed && B == 16) {
    Fail(TImageFailure::ifDamaged, "Indexed image with 16 bits per sample");
    return;
  }
  if (!MakeBitmap(Bitmap, platform::TPixelFormat::pf24bit, Width, Height)) return;

  // Samples to levels, per component; an Indexed image maps samples to table indexes instead.
  const uint32_t MaxSample = (1u << B) - 1;
  std::vector<std::vector<uint8_t>> Levels;
  std::vector<uint8_t> Indexes;
  if (Indexed) {
    const double D0 = HasDecode ? Numbers[0] : 0, D1 = HasDecode ? Numbers[1] : MaxSample;
    Indexes.resize(size_t(MaxSample) + 1);
    for (uint32_t V = 0; V <= MaxSample; ++V)
      Indexes[V] = uint8_t(std::clamp<long>(std::lround(D0 + V * (D1 - D0) / MaxSample), 0, 255));
  } else if (!Space) {
    for (int32_t C = 0; C < N; ++C)
      Levels.push_back(
          LevelTable(B, HasDecode, HasDecode ? Numbers[size_t(2 * C)] : 0, HasDecode ? Numbers[size_t(2 * C + 1)] : 1));
  }

  // A colour key becomes an alpha plane: white where the image shows, black where a pixel's every
  // sample lies in its key range.
  const bool Keyed = MaskKind == 4 && ColorKey.size() >= size_t(2 * N);
  if (MaskKind == 4 && !Keyed) MaskKind = 0;
  if (Keyed) {
    if (!MakeBitmap(MaskBitmap, platform::TPixelFormat::pf8bit, Width, Height)) return;
  }

  std::vector<uint16_t> Samples(W * size_t(N));
  std::array<uint8_t, 4> LastCMYK{0, 0, 0, 0};
  std::array<uint8_t, 3> LastRGB{255, 255, 255};
  for (size_t R = 0; R < H; ++R) {
    size_t Avail = 0;
    const uint8_t* Src = RowAt(R, Avail);
    UnpackRow(Src, Avail, Samples.size(), B, Samples.data());
    uint8_t* Dst = Bitmap->ScanLine(int32_t(R));
    const uint16_t* S = Samples.data();
    if (Indexed) {
      for (size_t X = 0; X < W; ++X, Dst += 3) std::memcpy(Dst, Palette[Indexes[S[X]]].data(), 3);
    } else if (Space) {
      for (size_t X = 0; X < W; ++X, Dst += 3, S += N) Space->Pixel(S, Dst);
    } else if (N == 1) {
      const uint8_t* T = Levels[0].data();
      for (size_t X = 0; X < W; ++X, Dst += 3) Dst[0] = Dst[1] = Dst[2] = T[S[X]];
    } else if (N == 3) {
      const uint8_t *T0 = Levels[0].data(), *T1 = Levels[1].data(), *T2 = Levels[2].data();
      for (size_t X = 0; X < W; ++X, Dst += 3, S += 3) {
        Dst[0] = T2[S[2]];
        Dst[1] = T1[S[1]];
        Dst[2] = T0[S[0]];
      }
    } else {
      for (size_t X = 0; X < W; ++X, Dst += 3, S += 4) {
        const std::array<uint8_t, 4> K{Levels[0][S[0]], Levels[1][S[1]], Levels[2][S[2]], Levels[3][S[3]]};
        if (K != LastCMYK || X == 0) {
          // Neighbouring pixels repeat often; the conversion is the costly part.
          TPDFRGB Rgb{0, 0, 0};
          ColorManager->CMYKToRGB({K[0] / 255.0, K[1] / 255.0, K[2] / 255.0, K[3] / 255.0}, Rgb);
          LastRGB = {LevelByte(Rgb[2]), LevelByte(Rgb[1]), LevelByte(Rgb[0])};
          LastCMYK = K;
        }
        std::memcpy(Dst, LastRGB.data(), 3);
      }
    }
    if (Keyed) {
      uint8_t* Alpha = MaskBitmap->ScanLine(int32_t(R));
      for (size_t X = 0; X < W; ++X) {
        bool Inside = true;
        for (int32_t C = 0; C < N && Inside; ++C) {
          const double V = Samples[X * size_t(N) + size_t(C)];
          Inside = V >= ColorKey[size_t(2 * C)] && V <= ColorKey[size_t(2 * C + 1)];
        }
        Alpha[X] = Inside ? 0 : 255;
      }
    }
  }
  if (Keyed) {
    MaskKind = 2;
    MaskDecode = IdentityDecode(1);
  }
  Decode = IdentityDecode(N);
  ApplyICCProfile();
  KeepAsPNG();
}

bool TPDFImageDecoder::ConvertSpaceBitmap() {
  const int32_t N = SpaceComponents(ColorSpace);
  if (N <= 0 || !Bitmap || Bitmap->Empty()) return true;
  const std::vector<double> Numbers = DecodeArrayNumbers(Decode);
  std::optional<TSpaceColors> Space;
  if (N == 1 || N == 3)
    Space.emplace(*this, ColorSpace, N, 8, Numbers.size() >= size_t(2 * N) ? Numbers : std::vector<double>());
  if (!Space || !Space->Usable()) {
    Fail(TImageFailure::ifUnsupported, "colour space " + ColorSpace + " of " + IntToText(N) +
                                           " components cannot be converted from the codec's pixels");
    return false;
  }
  Bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
  for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
    uint8_t* P = Bitmap->ScanLine(Y);
    for (int32_t X = 0; X < Bitmap->Width(); ++X, P += 3) {
      const std::array<uint16_t, 3> Samples{N == 1 ? P[0] : P[2], P[1], P[0]};
      Space->Pixel(Samples.data(), P);
    }
  }
  Decode = IdentityDecode(N);
  return true;
}

void TPDFImageDecoder::ApplyICCProfile() {
  if (SkipICCProfile || ICCProfile.empty() || !Bitmap) return;
  // A profile that cannot be read leaves the colours of the alternate (device) space.
  if (platform::gdiplus::ApplyColorProfile(ICCProfile, *Bitmap)) ICCProfile.clear();
}

}  // namespace engine
