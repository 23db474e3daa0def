// Sample conversion: the unfiltered samples of an image (and the 1-bit output of the fax and JBIG2
// codecs) into the decoder's bitmap, with the Decode array, the Indexed table and the colour key.
#include <endian.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/codecs/CMYKMemo.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/ColorSpaces.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/Flate.h"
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

constexpr int32_t kMaxColorants = TPDFColorSpaceReader::kMaxColorants;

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
        const pdfbase::TPDFLabRange& R = d_.LabSpace->Range;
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

bool TPDFImageDecoder::MakeBitmap(std::unique_ptr<platform::TBitmap>& Target, platform::TPixelFormat Format, int32_t W,
                                  int32_t H) {
  try {
    Target = std::make_unique<platform::TBitmap>();
    Target->RecreateForOverwrite(W, H, Format);
    if (Format == platform::TPixelFormat::pf8bit) Target->SetPalette(platform::TBitmap::GreyPalette(256));
    return true;
  } catch (const platform::EGraphicLimit& E) {
    Target.reset();
    Fail(TPDFFailureKind::LimitReached, E.Message());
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
      pdfbase::TPDFRGB Rgb{0, 0, 0};
      ColorManager->CMYKToRGB({E[0] / 255.0, E[1] / 255.0, E[2] / 255.0, E[3] / 255.0}, Rgb);
      Palette[size_t(I)] = {LevelByte(Rgb[2]), LevelByte(Rgb[1]), LevelByte(Rgb[0])};
    }
  }
  return true;
}

// The samples of an image turned into bitmap rows as they arrive, so that the whole of the
// unfiltered samples is never held: the filter chain hands its output over piece by piece, each
// whole row is converted where it lies (only a row split between two pieces is copied), and rows
// the data never reach read as zero samples. Everything the conversion needs is set up when the
// first bytes come (or at the end, for data that give none).
class TPDFImageDecoder::TSampleRows {
 public:
  explicit TSampleRows(TPDFImageDecoder& Decoder) : d_(Decoder) {}

  void Write(const char* Bytes, size_t Count) {
    if (!started_) Start();
    if (usable_ && next_ < h_) rows_.Write(Bytes, Count);
  }

  // The rows the data did not reach, then what follows a finished conversion.
  void Finish() {
    if (!started_) Start();
    if (!usable_) return;
    rows_.Finish();  // a short last row is completed with zero samples
    if (next_ < h_)
      d_.NoteDamage("sample data reach " + IntToText(int64_t(next_)) + " of " + IntToText(int64_t(h_)) +
                    " rows; the rest reads as zero samples");
    while (next_ < h_) Row(nullptr, 0);
    if (oneBit_) {
      d_.Decode = IdentityDecode(1);
      return;
    }
    if (keyed_) {
      d_.MaskKind = 2;
      d_.MaskDecode = IdentityDecode(1);
    }
    d_.Decode = IdentityDecode(n_);
    d_.ApplyICCProfile();
    d_.KeepAsPNG();
  }

  // True when conversion began (bytes arrived): a failure of the chain must then undo it.
  bool Started() const { return started_; }

 private:
  void Start();
  void ProfilePalette();
  bool TakeRows();
  // The bitmaps made for rows that will not come read as zero samples.
  void ClearRows();
  void Row(const uint8_t* Src, size_t Avail);
  // The pixel of CMYK levels packed in a word, C in the low byte.
  void CMYKPixel(uint32_t Key, uint8_t* Dst);

  TPDFImageDecoder& d_;
  bool started_ = false, usable_ = false, oneBit_ = false, zero_ = false, one_ = false;
  bool indexed_ = false, keyed_ = false;
  bool plainLevels_ = false;  // every component's level is its 8-bit sample
  int32_t n_ = 1, b_ = 8;
  size_t w_ = 0, h_ = 0, rowBytes_ = 0, next_ = 0;
  // Every stepX_-th column of every stepY_-th row is kept: the bitmap is outW_ x outH_.
  size_t stepX_ = 1, stepY_ = 1, outW_ = 0, outH_ = 0;
  pdfbase::TPredictorRows rows_;  // whole rows out of the pieces, where they lie when a piece holds them
  std::optional<TSpaceColors> space_;
  TIndexedPalette palette_{};
  std::vector<std::vector<uint8_t>> levels_;
  std::vector<uint8_t> indexes_;
  std::vector<uint16_t> samples_;
  uint32_t lastCMYK_ = 0;
  bool haveLast_ = false;
  std::array<uint8_t, 3> lastRGB_{255, 255, 255};
  std::unique_ptr<TCMYKMemo> memo_;
  std::vector<pdfbase::TPDFCMYK> inks_;  // a row's colours that the memo lacks, and theirs in RGB
  std::vector<pdfbase::TPDFRGB> rgbs_;
};

void TPDFImageDecoder::TSampleRows::Start() {
  started_ = true;
  d_.HasImage = true;
  const int32_t B = d_.BitsPerComponent;
  if (B != 1 && B != 2 && B != 4 && B != 8 && B != 16) {
    d_.Fail(TPDFFailureKind::DamagedInput, "BitsPerComponent " + IntToText(B) + " is not 1, 2, 4, 8 or 16");
    return;
  }
  if (!d_.SizeAllowed(d_.Width, d_.Height)) return;
  const bool Stencil = d_.MaskKind == 1 && !d_.IsMask;
  const int32_t N = Stencil ? 1 : d_.Components();
  w_ = size_t(d_.Width);
  h_ = size_t(d_.Height);
  stepX_ = size_t(std::clamp(d_.StepX, 1, d_.Width));
  stepY_ = size_t(std::clamp(d_.StepY, 1, d_.Height));
  outW_ = (w_ + stepX_ - 1) / stepX_;
  outH_ = (h_ + stepY_ - 1) / stepY_;
  const int32_t OutW = int32_t(outW_), OutH = int32_t(outH_);
  b_ = B;
  n_ = N;
  auto Bits = pdfbase::CheckedMul<int64_t>(int64_t(w_), N, B);
  if (!Bits) {
    d_.Fail(TPDFFailureKind::LimitReached, "row length exceeds the image limit");
    return;
  }
  // Within the image limit: W x H x 32 components x 2 bytes fits.
  rowBytes_ = size_t((*Bits + 7) / 8);
  const std::vector<double> Numbers = DecodeArrayNumbers(d_.Decode);
  const bool HasDecode = Numbers.size() >= size_t(2 * N);
  // One-bit pictures stay one bit deep: stencils (painted where the bitmap is black) and 1-bit
  // grey, the fax and JBIG2 pages among them.
  if (Stencil || (d_.ColorSpace == "DeviceGray" && B == 1)) {
    if (Stencil && B != 1) {
      d_.Fail(TPDFFailureKind::DamagedInput, "image mask with " + IntToText(B) + " bits per sample");
      return;
    }
    if (!d_.MakeBitmap(d_.Bitmap, platform::TPixelFormat::pf1bit, OutW, OutH)) return;
    // Each bit becomes its decoded level; a stencil paints where that is 0.
    const double D0 = HasDecode ? Numbers[0] : 0, D1 = HasDecode ? Numbers[1] : 1;
    zero_ = D0 >= 0.5;
    one_ = D1 >= 0.5;
    oneBit_ = true;
    usable_ = TakeRows();
    if (!usable_) ClearRows();
    return;
  }

  indexed_ = d_.ColorSpace == "Indexed";
  const std::string& Family = indexed_ ? d_.BaseColorSpace : d_.ColorSpace;
  if (N > kMaxColorants) {
    d_.Fail(TPDFFailureKind::DamagedInput, "colour space of " + IntToText(N) + " components");
    return;
  }
  const bool Device = Family == "DeviceGray" || Family == "DeviceRGB" || Family == "DeviceCMYK";
  if (!Device && !indexed_ && d_.SpaceComponents(Family) > 0)
    space_.emplace(d_, Family, N, B, HasDecode ? Numbers : std::vector<double>());
  const bool HavePalette = indexed_ && d_.IndexedPalette(palette_);
  if (HavePalette) ProfilePalette();
  if (!Device && !HavePalette && !(space_ && space_->Usable())) {
    const std::string Shown = Family.empty() ? std::string("none") : Family;
    d_.Fail(TPDFFailureKind::Unsupported,
            (indexed_ ? "Indexed base colour space " : "colour space ") + Shown +
                (d_.alternateSpace_.empty() ? "" : " (alternate " + d_.alternateSpace_ + ")") + " is not supported");
    return;
  }
  if (indexed_ && B == 16) {
    d_.Fail(TPDFFailureKind::DamagedInput, "Indexed image with 16 bits per sample");
    return;
  }
  if (!d_.MakeBitmap(d_.Bitmap, platform::TPixelFormat::pf24bit, OutW, OutH)) return;

  // Samples to levels, per component; an Indexed image maps samples to table indexes instead.
  const uint32_t MaxSample = (1u << B) - 1;
  if (indexed_) {
    const double D0 = HasDecode ? Numbers[0] : 0, D1 = HasDecode ? Numbers[1] : MaxSample;
    indexes_.resize(size_t(MaxSample) + 1);
    for (uint32_t V = 0; V <= MaxSample; ++V)
      indexes_[V] = uint8_t(std::clamp<long>(std::lround(D0 + V * (D1 - D0) / MaxSample), 0, 255));
  } else if (!space_) {
    for (int32_t C = 0; C < N; ++C)
      levels_.push_back(
          LevelTable(B, HasDecode, HasDecode ? Numbers[size_t(2 * C)] : 0, HasDecode ? Numbers[size_t(2 * C + 1)] : 1));
    plainLevels_ = B == 8 && std::all_of(levels_.begin(), levels_.end(), [](const std::vector<uint8_t>& T) {
                     for (size_t V = 0; V < T.size(); ++V)
                       if (T[V] != V) return false;
                     return true;
                   });
  }

  // A colour key becomes an alpha plane: white where the image shows, black where a pixel's every
  // sample lies in its key range.
  keyed_ = d_.MaskKind == 4 && d_.ColorKey.size() >= size_t(2 * N);
  if (d_.MaskKind == 4 && !keyed_) d_.MaskKind = 0;
  if (keyed_ && !d_.MakeBitmap(d_.MaskBitmap, platform::TPixelFormat::pf8bit, OutW, OutH)) return;
  samples_.resize(w_ * size_t(N));
  usable_ = TakeRows();
  if (!usable_) ClearRows();
}

// The profile of an Indexed image's base converts its table instead of every pixel: the conversion
// takes each pixel by its colour alone, so the pixels come out the same.
void TPDFImageDecoder::TSampleRows::ProfilePalette() {
  if (d_.SkipICCProfile || d_.ICCProfile.empty()) return;
  platform::TBitmap Table;
  Table.SetPixelFormat(platform::TPixelFormat::pf24bit);
  Table.SetSize(int32_t(palette_.size()), 1);
  uint8_t* Colors = Table.ScanLine(0);
  for (size_t I = 0; I < palette_.size(); ++I) std::memcpy(Colors + 3 * I, palette_[I].data(), 3);
  if (!platform::gdiplus::ApplyColorProfile(d_.ICCProfile, Table)) return;
  for (size_t I = 0; I < palette_.size(); ++I) std::memcpy(palette_[I].data(), Colors + 3 * I, 3);
  d_.ICCProfile.clear();
}

void TPDFImageDecoder::TSampleRows::ClearRows() {
  for (platform::TBitmap* B : {d_.Bitmap.get(), keyed_ ? d_.MaskBitmap.get() : nullptr})
    if (B != nullptr)
      for (int32_t Y = 0; Y < B->Height(); ++Y) std::memset(B->ScanLine(Y), 0, size_t(B->RowBytes()));
}

bool TPDFImageDecoder::TSampleRows::TakeRows() {
  return rows_.Init(1, n_, b_, int32_t(w_), EngineLimits().MaxDecodedStreamSize,
                    [this](const char* Bytes, size_t Count) {
                      const auto* P = reinterpret_cast<const uint8_t*>(Bytes);
                      for (; Count >= rowBytes_ && next_ < h_; P += rowBytes_, Count -= rowBytes_) Row(P, rowBytes_);
                    });
}

void TPDFImageDecoder::TSampleRows::Row(const uint8_t* Src, size_t Avail) {
  const size_t Source = next_++;
  if (Source % stepY_ != 0) return;  // a row between the kept ones
  const size_t R = Source / stepY_;
  uint8_t* Dst = d_.Bitmap->ScanLine(int32_t(R));
  const size_t W = outW_;
  if (oneBit_) {
    const size_t Bytes = (W + 7) / 8;
    if (stepX_ == 1) {
      for (size_t I = 0; I < Bytes; ++I) {
        const uint8_t V = I < Avail ? Src[I] : 0;
        Dst[I] = uint8_t((one_ ? V : 0) | (zero_ ? ~V : 0));
      }
      return;
    }
    std::memset(Dst, 0, Bytes);
    for (size_t X = 0, From = 0; X < W; ++X, From += stepX_) {
      const size_t I = From / 8;
      const bool Bit = I < Avail && (Src[I] >> (7 - From % 8) & 1) != 0;
      if (Bit ? one_ : zero_) Dst[X / 8] |= uint8_t(0x80 >> (X % 8));
    }
    return;
  }
  const int32_t N = n_;
  // Whole rows of 8-bit device samples are read where they lie; the rest are unpacked first.
  if (b_ == 8 && Avail == rowBytes_ && !keyed_ && !space_ && !indexed_ && stepX_ == 1 && (N != 4 || plainLevels_)) {
    if (N == 4) {
      // The colours the memo lacks are gathered over the row and converted together.
      if (!memo_) memo_ = std::make_unique<TCMYKMemo>();
      memo_->ConvertRow(Src, W, Dst, [this](const uint32_t* Keys, size_t Count, uint8_t* Out) {
        if (inks_.size() < Count) inks_.resize(Count), rgbs_.resize(Count);
        for (size_t I = 0; I < Count; ++I) {
          uint8_t B[4];
          std::memcpy(B, &Keys[I], 4);
          inks_[I] = {B[0] / 255.0, B[1] / 255.0, B[2] / 255.0, B[3] / 255.0};
        }
        d_.ColorManager->CMYKToRGBMany(inks_.data(), rgbs_.data(), Count);
        for (size_t I = 0; I < Count; ++I, Out += 3)
          Out[0] = LevelByte(rgbs_[I][2]), Out[1] = LevelByte(rgbs_[I][1]), Out[2] = LevelByte(rgbs_[I][0]);
      });
    } else if (N == 1) {
      const uint8_t* T = levels_[0].data();
      for (size_t X = 0; X < W; ++X, Dst += 3) Dst[0] = Dst[1] = Dst[2] = T[Src[X]];
    } else {
      const uint8_t *T0 = levels_[0].data(), *T1 = levels_[1].data(), *T2 = levels_[2].data();
      for (size_t X = 0; X < W; ++X, Dst += 3, Src += 3) {
        Dst[0] = T2[Src[2]];
        Dst[1] = T1[Src[1]];
        Dst[2] = T0[Src[0]];
      }
    }
    return;
  }
  UnpackRow(Src, Avail, samples_.size(), b_, samples_.data());
  if (stepX_ > 1)  // the kept pixels moved to the front, in order
    for (size_t X = 1; X < W; ++X)
      std::copy_n(samples_.begin() + ptrdiff_t(X * stepX_ * size_t(N)), N, samples_.begin() + ptrdiff_t(X * size_t(N)));
  const uint16_t* S = samples_.data();
  if (indexed_) {
    for (size_t X = 0; X < W; ++X, Dst += 3) std::memcpy(Dst, palette_[indexes_[S[X]]].data(), 3);
  } else if (space_) {
    for (size_t X = 0; X < W; ++X, Dst += 3, S += N) space_->Pixel(S, Dst);
  } else if (N == 1) {
    const uint8_t* T = levels_[0].data();
    for (size_t X = 0; X < W; ++X, Dst += 3) Dst[0] = Dst[1] = Dst[2] = T[S[X]];
  } else if (N == 3) {
    const uint8_t *T0 = levels_[0].data(), *T1 = levels_[1].data(), *T2 = levels_[2].data();
    for (size_t X = 0; X < W; ++X, Dst += 3, S += 3) {
      Dst[0] = T2[S[2]];
      Dst[1] = T1[S[1]];
      Dst[2] = T0[S[0]];
    }
  } else {
    for (size_t X = 0; X < W; ++X, Dst += 3, S += 4)
      CMYKPixel(uint32_t(levels_[0][S[0]]) | uint32_t(levels_[1][S[1]]) << 8 | uint32_t(levels_[2][S[2]]) << 16 |
                    uint32_t(levels_[3][S[3]]) << 24,
                Dst);
  }
  if (keyed_) {
    uint8_t* Alpha = d_.MaskBitmap->ScanLine(int32_t(R));
    for (size_t X = 0; X < W; ++X) {
      bool Inside = true;
      for (int32_t C = 0; C < N && Inside; ++C) {
        const double V = samples_[X * size_t(N) + size_t(C)];
        Inside = V >= d_.ColorKey[size_t(2 * C)] && V <= d_.ColorKey[size_t(2 * C + 1)];
      }
      Alpha[X] = Inside ? 0 : 255;
    }
  }
}

void TPDFImageDecoder::TSampleRows::CMYKPixel(uint32_t Key, uint8_t* Dst) {
  if (Key != lastCMYK_ || !haveLast_) {
    // Neighbouring pixels repeat often, and colours seen before come from the memo; the conversion
    // is the costly part.
    if (!memo_) memo_ = std::make_unique<TCMYKMemo>();
    const uint8_t* Out = memo_->Get(Key, [&](uint8_t* Bytes) {
      pdfbase::TPDFRGB Rgb{0, 0, 0};
      d_.ColorManager->CMYKToRGB(
          {(Key & 255) / 255.0, (Key >> 8 & 255) / 255.0, (Key >> 16 & 255) / 255.0, (Key >> 24) / 255.0}, Rgb);
      Bytes[0] = LevelByte(Rgb[2]);
      Bytes[1] = LevelByte(Rgb[1]);
      Bytes[2] = LevelByte(Rgb[0]);
    });
    lastRGB_ = {Out[0], Out[1], Out[2]};
    lastCMYK_ = Key;
    haveLast_ = true;
  }
  std::memcpy(Dst, lastRGB_.data(), 3);
}

void TPDFImageDecoder::DecodeSamplesToBitmap() {
  TSampleRows Rows(*this);
  Rows.Write(Data.data(), Data.size());
  Rows.Finish();
}

void TPDFImageDecoder::DecodeSampleStream(TPDFStream& Source, const TPDFRefResolver& Resolver) {
  TSampleRows Rows(*this);
  TPDFDecodeResult R =
      Source.Decode(Resolver, -1, [&Rows](const char* Bytes, size_t Count) { Rows.Write(Bytes, Count); });
  if ((R.Status == TPDFDecodeStatus::dsLimit || R.Status == TPDFDecodeStatus::dsUnknownFilter) && Rows.Started()) {
    // Rows converted while the chain still ran are not shown: the image fails as a whole, for the
    // chain's reason rather than any the conversion met.
    Bitmap = std::make_unique<platform::TBitmap>();
    if (MaskKind == 2 || MaskKind == 4) MaskBitmap.reset();
    HasImage = false;
    Failed = false;
    FailKind = TPDFFailureKind::None;
    FailReason.clear();
  }
  switch (R.Status) {
    case TPDFDecodeStatus::dsLimit:
      Fail(TPDFFailureKind::LimitReached, "filter " + R.FilterName + " decodes past the stream limit");
      return;
    case TPDFDecodeStatus::dsUnknownFilter:
      Fail(TPDFFailureKind::Unsupported, "unknown filter " + R.FilterName);
      return;
    case TPDFDecodeStatus::dsDamaged:
      NoteDamage("filter " + R.FilterName + " met damaged data at its input offset " +
                 IntToText(int64_t(R.DamageOffset)) + "; the " + IntToText(int64_t(R.Recovered)) +
                 " bytes before it are shown");
      break;
    default:
      break;
  }
  FinalFilter = R.ImageFilter;
  if (FinalFilter.empty()) {
    Rows.Finish();
    return;
  }
  Data = std::move(R.Data);
  if (FinalFilter == "DCTDecode") {
    DecodeDCTBitmap();
  } else if (FinalFilter == "CCITTFaxDecode") {
    DecodeCCITTBitmap(R.ImageParms);
  } else if (FinalFilter == "JBIG2Decode") {
    DecodeJBIG2Bitmap(R.ImageParms ? R.ImageParms->GetValue("JBIG2Globals") : nullptr);
  } else if (FinalFilter == "JPXDecode") {
    DecodeJPXBitmap();
  } else {
    Fail(TPDFFailureKind::Unsupported, "unknown image filter " + FinalFilter);
  }
}

bool TPDFImageDecoder::ConvertSpaceBitmap() {
  const int32_t N = SpaceComponents(ColorSpace);
  if (N <= 0 || !Bitmap || Bitmap->Empty()) return true;
  const std::vector<double> Numbers = DecodeArrayNumbers(Decode);
  std::optional<TSpaceColors> Space;
  if (N == 1 || N == 3)
    Space.emplace(*this, ColorSpace, N, 8, Numbers.size() >= size_t(2 * N) ? Numbers : std::vector<double>());
  if (!Space || !Space->Usable()) {
    Fail(TPDFFailureKind::Unsupported, "colour space " + ColorSpace + " of " + IntToText(N) +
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
