// Drawing a decoded image on the output device: the encoded bytes the device draws (the picture with
// its mask as alpha, a stencil as a two-colour PNG recoloured per fill colour), placed on the
// parallelogram the current transformation makes of the unit square.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/PNG.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/paint/Pattern.h"

namespace engine {

namespace {

// Nearest-neighbour copy of a 24-bit bitmap at another size.
std::unique_ptr<platform::TBitmap> Scaled(const platform::TBitmap& Source, int32_t W, int32_t H) {
  platform::TBitmap From(Source);
  From.SetPixelFormat(platform::TPixelFormat::pf24bit);
  auto To = std::make_unique<platform::TBitmap>();
  To->SetPixelFormat(platform::TPixelFormat::pf24bit);
  To->SetSize(W, H);
  std::vector<int32_t> Columns(static_cast<size_t>(W));
  for (int32_t X = 0; X < W; ++X) Columns[size_t(X)] = int32_t(int64_t(X) * From.Width() / W);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Src = From.ScanLine(int32_t(int64_t(Y) * From.Height() / H));
    uint8_t* Dst = To->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, Dst += 3) std::memcpy(Dst, Src + size_t(Columns[size_t(X)]) * 3, 3);
  }
  return To;
}

void WriteBytes(platform::TStream& Stream, int64_t Position, const void* Bytes, int32_t Count) {
  Stream.Seek(Position, platform::TSeekOrigin::soBeginning);
  Stream.WriteBuffer(Bytes, Count);
}

}  // namespace

void TPDFImageDecoder::MaskMeetingSize(int32_t& W, int32_t& H) const {
  W = H = 0;
  if (!Bitmap || Bitmap->Empty() || !MaskBitmap || MaskBitmap->Empty() || (MaskKind != 2 && MaskKind != 3)) return;
  // Mask samples past what the device shows cost a merge of every one of them (a 16 x 16 picture
  // under a 4096 x 4096 mask merged 16 million pixels for a few drawn ones); the picture's own
  // samples are always kept.
  const auto Side = [](int32_t Picture, int32_t Mask, double Drawn) {
    if (Mask <= Picture || !(Drawn > 0) || !std::isfinite(Drawn)) return std::max(Picture, Mask);
    const double Shown = std::ceil(Drawn) * kMaskOversampling;
    return Shown >= double(Mask) ? Mask : std::max(Picture, int32_t(Shown));
  };
  W = Side(Bitmap->Width(), MaskBitmap->Width(), DrawnWidth);
  H = Side(Bitmap->Height(), MaskBitmap->Height(), DrawnHeight);
}

bool TPDFImageDecoder::BuildDrawData() {
  if (EncodedData) return true;
  if (!Bitmap || Bitmap->Empty()) {
    Fail(TPDFFailureKind::DamagedInput, "no picture to draw");
    return false;
  }
  auto Out = std::make_unique<platform::TMemoryStream>();
  try {
    if (MaskKind == 1) {
      // Painted samples are the black entry; the swap makes them the entry "SetTrans" recolours.
      SaveBilevelPNG(*Bitmap, *Out, true);
      PatchPNGPalette(*Out, "Swap", 0);
    } else if (MaskBitmap && !MaskBitmap->Empty() && (MaskKind == 2 || MaskKind == 3)) {
      // Picture and mask meet at one size; one pixel under a mask is one colour.
      int32_t W = 0, H = 0;
      MaskMeetingSize(W, H);
      // Both held at the meeting size, the mask as 24 bits: past the budget a drawn pair meets at the
      // size drawn instead, and one decoded for anything else (no drawn size to fall back on) is
      // refused, as is a drawn pair still past it.
      const int64_t Budget = platform::GraphicLimits().MaxBytes;
      if (DrawBytes(W, H, false, 3) > Budget) {
        const bool Drawn = DrawnWidth > 0 && DrawnHeight > 0;
        if (Drawn) {
          W = int32_t(std::clamp(std::ceil(DrawnWidth), 1.0, double(W)));
          H = int32_t(std::clamp(std::ceil(DrawnHeight), 1.0, double(H)));
        }
        if (const int64_t Bytes = DrawBytes(W, H, false, 3); Bytes > Budget) {
          Fail(TPDFFailureKind::LimitReached,
               std::string(Drawn ? "image and mask drawn at " : "image and mask meet at ") + IntToText(int64_t(W)) +
                   " x " + IntToText(int64_t(H)) + " " + platform::ImageBudgetNeedText(Bytes));
          return false;
        }
      }
      if (!SizeAllowed(W, H)) return false;
      if (Bitmap->Width() != W || Bitmap->Height() != H) Bitmap = Scaled(*Bitmap, W, H);
      if (MaskBitmap->Width() != W || MaskBitmap->Height() != H) MaskBitmap = Scaled(*MaskBitmap, W, H);
      TPNGWriter Writer(Bitmap.get());
      Writer.CompressionLevel = 1;
      Writer.SetAlphaMask(MaskBitmap.get(), false);
      Writer.SaveToStream(*Out);
    } else {
      platform::TCanvasLock Lock(Bitmap->Canvas());
      Bitmap->SaveToStream(*Out);
    }
  } catch (const platform::EGraphicLimit& E) {
    Fail(TPDFFailureKind::LimitReached, E.Message());
    return false;
  }
  EncodedData = std::move(Out);
  return true;
}

void TPDFImageDecoder::ColorKeyLimits(uint32_t& LowLimit, uint32_t& HighLimit) const {
  std::array<double, 3> Low{0, 0, 0}, High{0, 0, 0};
  const auto& K = ColorKey;
  if (ColorSpace == "DeviceRGB" && K.size() == 6) {
    Low = {K[0] / 255, K[2] / 255, K[4] / 255};
    High = {K[1] / 255, K[3] / 255, K[5] / 255};
  } else if (ColorSpace == "DeviceGray" && K.size() == 2) {
    Low.fill(K[0] / 255);
    High.fill(K[1] / 255);
  } else if (ColorSpace == "DeviceCMYK" && K.size() == 8) {
    const bool Inverted = TextStartsWith(Decode, "[ 1 0");
    for (int32_t Limit = 0; Limit < 2; ++Limit) {
      pdfbase::TPDFCMYK C{};
      for (size_t I = 0; I < 4; ++I) {
        const double V = K[2 * I + size_t(Limit)] / 255;
        C[I] = Inverted ? 1 - V : V;
      }
      pdfbase::TPDFRGB Rgb{0, 0, 0};
      ColorManager->CMYKToRGB(C, Rgb);
      (Limit == 0 ? Low : High) = {Rgb[0], Rgb[1], Rgb[2]};
    }
  }
  // Packed with blue in the low byte, as GDI+ takes colours.
  const auto Pack = [this](const std::array<double, 3>& Rgb) {
    pdfbase::TPDFRGB Bgr{Rgb[2], Rgb[1], Rgb[0]};
    return uint32_t(ColorManager->RGBToColor(Bgr));
  };
  LowLimit = Pack(Low);
  HighLimit = Pack(High);
}

bool TPDFImageDecoder::DrawToCanvas(TPDFVantrel& Device, const TPDFMatrix& M, int32_t FillColor) {
  if (Failed) return false;
  if (!HasImage) return true;
  if (DecodeMode == 2) return DrawPixelArray(Device, FillColor);
  const auto Map = [&M](double X, double Y) { return TPDFPoint{M.a * X + M.c * Y + M.e, M.b * X + M.d * Y + M.f}; };
  const TPDFPoint P1 = Map(0, 1), P2 = Map(1, 1), P3 = Map(0, 0);
  // The image's own settings on the device last for this draw.
  struct TImageSettings {
    TPDFVantrel& D;
    ~TImageSettings() { D.ImageInterpolate = false, D.ImageIdentity = 0; }
  } ImageSettings{Device};
  Device.ImageInterpolate = Interpolate;
  // A stencil's pixels are recoloured for each fill colour.
  Device.ImageIdentity = Identity == 0 ? 0 : Identity | (MaskKind == 1 ? uint32_t(FillColor) & 0xFFFFFF : 0);
  // A picture whose drawn bytes would be its own BMP goes to a device that takes the decoded pixels
  // as they are, neither encoded nor read back.
  const bool WithMask =
      MaskKind == 1 || MaskKind == 4 || (MaskBitmap && !MaskBitmap->Empty() && (MaskKind == 2 || MaskKind == 3));
  if (!EncodedData && !WithMask && Bitmap && !Bitmap->Empty() &&
      Bitmap->PixelFormat() == platform::TPixelFormat::pf24bit) {
    try {
      if (Device.DrawImageBitmap(*Bitmap, P1.x, P1.y, P2.x, P2.y, P3.x, P3.y)) return true;
    } catch (const platform::Exception& E) {
      FailReason = Where() + ": drawing failed: " + E.Message();
      return false;
    }
  }
  // A bitmap waiting to be compacted is drawn through a copy made for this draw alone, so that it is
  // not held twice.
  std::unique_ptr<platform::TMemoryStream> Once;
  if (WaitsUncompacted()) {
    Once = std::make_unique<platform::TMemoryStream>();
    try {
      platform::TCanvasLock Lock(Bitmap->Canvas());
      Bitmap->SaveToStream(*Once);
    } catch (const platform::EGraphicLimit& E) {
      Fail(TPDFFailureKind::LimitReached, E.Message());
      return false;
    }
  } else if (!BuildDrawData()) {
    return false;
  }
  platform::TStream& Bytes = Once ? *Once : *EncodedData;
  try {
    if (MaskKind == 4) {
      // A colour key the samples could not carry as alpha (codec images): the device keys the
      // decoded colours.
      uint32_t Low = 0, High = 0;
      ColorKeyLimits(Low, High);
      Device.DrawColorKeyedImage(Bytes, Bitmap ? Bitmap->Width() : Width, P1.x, P1.y, P2.x, P2.y, P3.x, P3.y,
                                 Bitmap ? Bitmap->Height() : Height, Low, High);
    } else if (MaskKind == 1) {
      PatchPNGPalette(Bytes, "SetTrans", FillColor);
      // The bytes serve every fill colour: they are put back however the drawing ends.
      struct TRestore {
        TPDFImageDecoder& D;
        platform::TStream& S;
        ~TRestore() { D.PatchPNGPalette(S, "Reset", 0); }
      } Restore{*this, Bytes};
      Device.DrawImageData(Bytes, P1.x, P1.y, P2.x, P2.y, P3.x, P3.y);
    } else {
      Device.DrawImageData(Bytes, P1.x, P1.y, P2.x, P2.y, P3.x, P3.y);
    }
  } catch (const platform::Exception& E) {
    // The decoded image stays usable; only this drawing failed.
    FailReason = Where() + ": drawing failed: " + E.Message();
    return false;
  }
  return true;
}

void TPDFImageDecoder::PatchPNGPalette(platform::TStream& Stream, const std::string& Mode, int32_t Color) {
  TPNGReader Reader;
  Reader.ScanOnly = true;
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  Reader.LoadFromStream(Stream);
  if (Reader.PaletteCount != 2 || Reader.Palette.size() < 6) return;
  std::array<uint8_t, 6> Entries;
  std::memcpy(Entries.data(), Reader.Palette.data(), 6);
  std::string Trans;
  if (Mode == "Reset") {
    std::memcpy(Entries.data(), savedPalette_[0].data(), 3);
    std::memcpy(Entries.data() + 3, savedPalette_[1].data(), 3);
    Trans = savedTransparency_;
  } else if (Mode == "Swap") {
    std::rotate(Entries.begin(), Entries.begin() + 3, Entries.end());
    std::memcpy(savedPalette_[0].data(), Entries.data(), 3);
    std::memcpy(savedPalette_[1].data(), Entries.data() + 3, 3);
  } else if (Mode == "SetTrans") {
    std::memcpy(savedPalette_[0].data(), Entries.data(), 3);
    std::memcpy(savedPalette_[1].data(), Entries.data() + 3, 3);
    savedTransparency_ = Reader.Transparency.size() == 2 ? Reader.Transparency : std::string("\xFF\xFF", 2);
    const uint8_t Rgb[3] = {uint8_t(Color & 0xFF), uint8_t((Color >> 8) & 0xFF), uint8_t((Color >> 16) & 0xFF)};
    const bool FirstBlack = Entries[0] == 0 && Entries[1] == 0 && Entries[2] == 0;
    std::memcpy(Entries.data() + (FirstBlack ? 3 : 0), Rgb, 3);
    Trans = FirstBlack ? std::string("\x00\xFF", 2) : std::string("\xFF\x00", 2);
  } else {
    return;
  }
  // The palette and its checksum, which readers verify on a critical chunk.
  WriteBytes(Stream, Reader.PalettePosition, Entries.data(), 6);
  const std::string Plte = PNGChunk("PLTE", std::string(reinterpret_cast<const char*>(Entries.data()), 6));
  WriteBytes(Stream, Reader.PalettePosition + 6, Plte.data() + Plte.size() - 4, 4);
  if (!Trans.empty()) {
    const std::string Chunk = PNGChunk("tRNS", Trans);
    if (Reader.TransparencyPosition != 0 && Reader.Transparency.size() == 2)
      WriteBytes(Stream, Reader.TransparencyPosition, Chunk.data(), int32_t(Chunk.size()));
    else if (Reader.TransparencyPosition == 0 && Reader.ImageDataPosition != 0)
      InsertIntoStream(Stream, Chunk, Reader.ImageDataPosition);
  }
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
}

bool TPDFImageDecoder::PreparePixels() {
  if (Pixels) return true;
  if (!Bitmap || Bitmap->Empty()) {
    Fail(TPDFFailureKind::DamagedInput, "no picture to draw");
    return false;
  }
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  try {
    if (MaskKind == 1) {
      // A stencil: one bit per pixel, entry 0 the painted samples (the bitmap's black ones).
      auto P = std::make_unique<TNPLImage>(W, H, 1, 1);
      const bool OneBit = Bitmap->PixelFormat() == platform::TPixelFormat::pf1bit;
      const bool FirstBlack = OneBit && !Bitmap->Palette().empty() && Bitmap->Palette()[0].rgbRed == 0 &&
                              Bitmap->Palette()[0].rgbGreen == 0 && Bitmap->Palette()[0].rgbBlue == 0;
      for (int32_t Y = 0; Y < H; ++Y) {
        uint8_t* Row = P->GetRow(Y);
        if (OneBit) {
          std::memcpy(Row, Bitmap->ScanLine(Y), size_t(P->RowBytes));
          if (!FirstBlack)
            for (int32_t I = 0; I < P->RowBytes; ++I) Row[I] = uint8_t(~Row[I]);
        } else {
          for (int32_t X = 0; X < W; ++X)
            if ((Bitmap->GetPixel(X, Y) & 0xFFFFFF) != 0) Row[X / 8] |= uint8_t(0x80 >> (X % 8));
        }
      }
      Pixels = std::move(P);
      PixelPalette = std::string("\0\0\0\xFF\0\0\0\0", 8);
      PixelFormat = 5;
      return true;
    }
    if (MaskBitmap && !MaskBitmap->Empty() && (MaskKind == 2 || MaskKind == 3)) {
      // Picture and mask meet at one size, as the encoded picture does.
      int32_t MW = 0, MH = 0;
      MaskMeetingSize(MW, MH);
      if (!SizeAllowed(MW, MH)) return false;
      std::unique_ptr<platform::TBitmap> Picture =
          W != MW || H != MH ? Scaled(*Bitmap, MW, MH) : std::make_unique<platform::TBitmap>(*Bitmap);
      std::unique_ptr<platform::TBitmap> Mask = MaskBitmap->Width() != MW || MaskBitmap->Height() != MH
                                                    ? Scaled(*MaskBitmap, MW, MH)
                                                    : std::make_unique<platform::TBitmap>(*MaskBitmap);
      Picture->SetPixelFormat(platform::TPixelFormat::pf24bit);
      Mask->SetPixelFormat(platform::TPixelFormat::pf24bit);
      auto P = std::make_unique<TNPLImage>(MW, MH, 4, 8);
      for (int32_t Y = 0; Y < MH; ++Y) {
        const uint8_t* From = Picture->ScanLine(Y);
        const uint8_t* Alpha = Mask->ScanLine(Y);
        uint8_t* Row = P->GetRow(Y);
        for (int32_t X = 0; X < MW; ++X) {
          std::memcpy(Row + size_t(X) * 4, From + size_t(X) * 3, 3);
          Row[size_t(X) * 4 + 3] = Alpha[size_t(X) * 3];
        }
      }
      Pixels = std::move(P);
      PixelFormat = 0;
      return true;
    }
    platform::TBitmap Picture(*Bitmap);
    const bool Grey = Picture.PixelFormat() == platform::TPixelFormat::pf1bit && MaskKind != 4;
    Picture.SetPixelFormat(platform::TPixelFormat::pf24bit);
    uint32_t Low = 0, High = 0;
    if (MaskKind == 4) ColorKeyLimits(Low, High);
    const int32_t Components = Grey ? 1 : MaskKind == 4 ? 4 : 3;
    auto P = std::make_unique<TNPLImage>(W, H, Components, 8);
    for (int32_t Y = 0; Y < H; ++Y) {
      const uint8_t* From = Picture.ScanLine(Y);
      uint8_t* Row = P->GetRow(Y);
      for (int32_t X = 0; X < W; ++X) {
        const uint8_t* Px = From + size_t(X) * 3;
        if (Grey) {
          Row[X] = Px[0];
          continue;
        }
        uint8_t* To = Row + size_t(X) * size_t(Components);
        std::memcpy(To, Px, 3);
        if (Components == 4) {
          // A colour inside the key's range on every channel is not painted.
          bool Keyed = true;
          for (int K = 0; K < 3; ++K)
            Keyed = Keyed && Px[K] >= ((Low >> (8 * K)) & 0xFF) && Px[K] <= ((High >> (8 * K)) & 0xFF);
          To[3] = Keyed ? 0 : 255;
        }
      }
    }
    Pixels = std::move(P);
    PixelFormat = Grey ? 2 : Components == 4 ? 0 : 1;
  } catch (const platform::EGraphicLimit& E) {
    Fail(TPDFFailureKind::LimitReached, E.Message());
    return false;
  }
  return true;
}

bool TPDFImageDecoder::DrawPixelArray(TPDFVantrel& Device, int32_t FillColor) {
  if (!PreparePixels()) return false;
  TNPLImage& P = *Pixels;
  if (PixelFormat == 5 && FillThroughPattern && Device.FillPattern != nullptr && Device.FillPattern->PatternType != 0) {
    // A stencil filled with a tiling or a shading: the pattern painted through it.
    Device.FillImageMaskNPLR(P.GetData().data(), P.RowBytes, P.Width, P.Height, PixelFormat, PixelPalette.data(),
                             Interpolate);
  } else if (PixelFormat == 5) {
    // The stencil's painted entry takes the fill colour; the palette is the decoder's for every colour.
    std::string Palette = PixelPalette;
    Palette[0] = char((FillColor >> 16) & 0xFF);
    Palette[1] = char((FillColor >> 8) & 0xFF);
    Palette[2] = char(FillColor & 0xFF);
    Device.DrawPalettePixelsNPLR(P.GetData().data(), P.RowBytes, P.Width, P.Height, PixelFormat, Interpolate,
                                 Palette.data());
  } else {
    Device.DrawPixelsNPLR(P.GetData().data(), P.RowBytes, P.Width, P.Height, PixelFormat, Interpolate);
  }
  return true;
}

}  // namespace engine
