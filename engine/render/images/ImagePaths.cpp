// The image filters' own paths: JPEG, fax, JBIG2 and JPEG 2000 data through the engine's codecs into
// the decoder's bitmap.
#include <algorithm>
#include <cstring>

#include "engine/codecs/JPEG.h"
#include "engine/codecs/Jpeg2000Bitmap.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/libraries/GDIPlus.h"
#include "engine/render/images/ImageDecoder.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/CCITT.h"
#include "pdfbase/codecs/jbig2/JBIG2.h"

namespace engine {

namespace {

std::unique_ptr<platform::TMemoryStream> StreamOf(const std::string& Bytes) {
  auto S = std::make_unique<platform::TMemoryStream>();
  if (!Bytes.empty()) S->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  S->Seek(0, platform::TSeekOrigin::soBeginning);
  return S;
}

bool ParamFlag(TPDFDictionary* P, const char* Key) {
  TPDFObject* V = P ? P->GetValue(Key, true) : nullptr;
  return V && V->IsBoolean() && static_cast<TPDFBoolean*>(V)->Value;
}

}  // namespace

// The Decode array of a grey or RGB codec image, on its finished 24-bit bitmap.
void TPDFImageDecoder::ApplyDecodeToBitmap() {
  const int32_t N = ColorSpace == "DeviceRGB" ? 3 : ColorSpace == "DeviceGray" ? 1 : 0;
  const std::vector<double> Numbers = DecodeArrayNumbers(Decode);
  if (N == 0 || Numbers.size() < size_t(2 * N) || Decode == IdentityDecode(N)) return;
  uint8_t Table[3][256];  // by bitmap byte: blue, green, red
  for (int32_t Byte = 0; Byte < 3; ++Byte) {
    const size_t C = N == 1 ? 0 : size_t(2 - Byte);
    for (int32_t V = 0; V < 256; ++V)
      Table[Byte][V] = LevelByte(Numbers[2 * C] + V * (Numbers[2 * C + 1] - Numbers[2 * C]) / 255);
  }
  for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
    uint8_t* P = Bitmap->ScanLine(Y);
    for (int32_t X = 0; X < Bitmap->Width(); ++X, P += 3)
      for (int32_t Byte = 0; Byte < 3; ++Byte) P[Byte] = Table[Byte][P[Byte]];
  }
  Decode = IdentityDecode(N);
}

void TPDFImageDecoder::DecodeDCTBitmap() {
  HasImage = true;
  if (Data.size() > 3 && Data[0] == '\n' && uint8_t(Data[1]) == 0xFF && uint8_t(Data[2]) == 0xD8) Data.erase(0, 1);
  if (ForImageList && ColorSpace != "DeviceRGB") DecodeMode = 0;
  if (DecodeMode == 1) {
    DataKind = 1;
    if (!Data.empty()) EncodedData = StreamOf(Data);
    Data.clear();
    return;
  }
  // Spaces of one or three components take the JPEG's grey or colour samples as they are.
  const int32_t SpaceN = SpaceComponents(ColorSpace);
  if (ColorSpace != "DeviceGray" && ColorSpace != "DeviceRGB" && ColorSpace != "DeviceCMYK" && !ColorSpace.empty() &&
      SpaceN != 1 && SpaceN != 3) {
    Fail(TPDFFailureKind::Unsupported, "JPEG image in colour space " + ColorSpace + " is not supported");
    return;
  }
  try {
    DecodeJPEGData();
  } catch (const platform::EGraphicLimit& E) {
    Fail(TPDFFailureKind::LimitReached, "JPEG data: " + E.Message());
  } catch (const platform::Exception& E) {
    Fail(TPDFFailureKind::DamagedInput, "JPEG data: " + E.Message());
  }
  if (Failed) return;
  if (ColorSpace != "DeviceCMYK") ApplyDecodeToBitmap();
  FitToDictionarySize();
  ThinBitmap(StepX / codecScale_, StepY / codecScale_);
  if (!ConvertSpaceBitmap()) return;
  ApplyICCProfile();
}

// The JPEG bytes through the engine's JPEG class into Bitmap; bad data may raise.
void TPDFImageDecoder::DecodeJPEGData() {
  TPDFJPEGImage Jpeg;
  Jpeg.SetColorManager(ColorManager);
  {
    auto In = StreamOf(Data);
    Jpeg.LoadFromStream(*In);
  }
  const int64_t DataWidth = Jpeg.Image->Width, DataHeight = Jpeg.Image->Height;
  // A file of several scans is held as every coefficient of the whole picture until its last scan,
  // whatever scale it is decoded at: the plan counts them beside the picture.
  const int64_t Coefficients = Jpeg.Image->CoefficientBytes;
  const bool Sized = Width > 0 && Height > 0;
  if (!Sized && DataWidth > 0 && DataHeight > 0) {
    if (!PlanFromDataSize(DataWidth, DataHeight, kJPEGCodecBytes, Coefficients)) return;
  } else if (Coefficients > 0 && !PlanReduction(false, kJPEGCodecBytes, Coefficients)) {
    return;
  }
  // A picture drawn at half its size or less either way is decoded at the codec's own scale even
  // within the budget: the largest of a half, a quarter and an eighth that keeps a sample a device
  // pixel. Each sample is then the mean of what it stands for, and the decode takes a fraction of
  // the time and memory of the whole picture's.
  if (Sized && StepX == 1 && StepY == 1 && DrawnWidth > 0 && DrawnHeight > 0) {
    PlanDrawnSteps();
    int32_t Scale = 1;
    while (Scale < 8 && std::min(StepX, StepY) >= Scale * 2) Scale *= 2;
    StepX = StepY = Scale;
  }
  // The codec's own scaling (to an eighth at most) does what it can of the planned reduction.
  codecScale_ = 1;
  for (const TJPEGScale S : {TJPEGScale::jsHalf, TJPEGScale::jsQuarter, TJPEGScale::jsEighth})
    if (std::min(StepX, StepY) >= codecScale_ * 2) {
      codecScale_ *= 2;
      Jpeg.Scale = S;
    }
  // What the decode holds is the picture at the size the codec gives, with the coefficients, before
  // any of it is cut or thinned: that size passes the plan's where the codec's scale does not reach
  // the planned step or the data hold more than the dictionary, whose size the picture is cut to.
  const int64_t DecodedWidth = (DataWidth + codecScale_ - 1) / codecScale_;
  const int64_t DecodedHeight = (DataHeight + codecScale_ - 1) / codecScale_;
  const bool Drawn = DrawnWidth > 0 && DrawnHeight > 0;
  if (DecodedWidth > 0 && DecodedHeight > 0) {
    const int64_t Picture = HeldBytes(DecodedWidth, DecodedHeight, false, kJPEGCodecBytes, Drawn);
    const int64_t Bytes = Picture > INT64_MAX - Coefficients ? INT64_MAX : Picture + Coefficients;
    if (Bytes > platform::GraphicLimits().MaxBytes) {
      const std::string Data = IntToText(DataWidth) + " x " + IntToText(DataHeight) + " pixels";
      if (Sized && DataWidth * DataHeight > int64_t(Width) * int64_t(Height))
        Fail(TPDFFailureKind::LimitReached, "JPEG data of " + Data + ", more than the dictionary's " +
                                                IntToText(int64_t(Width)) + " x " + IntToText(int64_t(Height)) + ", " +
                                                platform::ImageBudgetNeedText(Bytes));
      else if (Drawn)
        Fail(TPDFFailureKind::LimitReached, "JPEG data of " + Data + " decoded at " + IntToText(DecodedWidth) + " x " +
                                                IntToText(DecodedHeight) + " " + platform::ImageBudgetNeedText(Bytes));
      else
        Fail(TPDFFailureKind::LimitReached, "JPEG data of " + Data + " " + platform::ImageBudgetNeedText(Bytes));
      return;
    }
  }
  // CMYK samples are ink amounts unless the Decode array turns them round, as files holding
  // inverted (Adobe) JPEG data do.
  if (ColorSpace == "DeviceCMYK" &&
      (Decode.empty() || Decode == "[ 0 1 0 1 0 1 0 1 ]" || Decode == "[0 1 0 1 0 1 0 1]"))
    Jpeg.DecodeInverted();
  platform::TBitmap& Decoded = Jpeg.GetBitmap();
  if (Decoded.Empty()) {
    const std::string Why = Jpeg.LastError();
    if (Why.find("limit") != std::string::npos)
      Fail(TPDFFailureKind::LimitReached, "JPEG data: " + Why);
    else
      Fail(TPDFFailureKind::DamagedInput, "JPEG data give no picture" + (Why.empty() ? std::string() : ": " + Why));
    return;
  }
  // The picture is taken over rather than copied: a large JPEG would cost a second full pass.
  Bitmap = std::move(Jpeg.Bitmap);
  Bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
}

// A JPEG whose own size differs from the dictionary's is shown at the dictionary's size: cut, or
// continued in white where the JPEG holds no rows or columns.
void TPDFImageDecoder::FitToDictionarySize() {
  // A JPEG the codec scaled down is fitted to the dictionary's size scaled alike.
  const int32_t Width = (this->Width + codecScale_ - 1) / codecScale_;
  const int32_t Height = (this->Height + codecScale_ - 1) / codecScale_;
  if (Width <= 0 || Height <= 0 || !Bitmap || (Bitmap->Width() == Width && Bitmap->Height() == Height)) return;
  std::unique_ptr<platform::TBitmap> Fitted;
  if (!MakeBitmap(Fitted, platform::TPixelFormat::pf24bit, Width, Height)) return;
  const size_t Copy = size_t(std::min(Width, Bitmap->Width())) * 3, Row = size_t(Width) * 3;
  for (int32_t Y = 0; Y < Height; ++Y) {
    uint8_t* Dst = Fitted->ScanLine(Y);
    std::memset(Dst, 0xFF, Row);
    if (Y < Bitmap->Height()) std::memcpy(Dst, Bitmap->ScanLine(Y), Copy);
  }
  Bitmap = std::move(Fitted);
}

void TPDFImageDecoder::DecodeCCITTBitmap(TPDFDictionary* Params) {
  HasImage = true;
  pdfbase::TCCITTFaxParams P;
  if (Params) {
    P.K = Params->GetIntegerValue("K", 0);
    P.Columns = Params->GetIntegerValue("Columns", 1728);
    P.Rows = Params->GetIntegerValue("Rows", 0);
    P.EncodedByteAlign = ParamFlag(Params, "EncodedByteAlign");
    P.BlackIs1 = ParamFlag(Params, "BlackIs1");
    P.EndOfLine = ParamFlag(Params, "EndOfLine");
  }
  const int32_t Rows = Height > 0 ? Height : P.Rows;
  if (P.Columns <= 0) {
    Fail(TPDFFailureKind::DamagedInput, "fax data with Columns " + IntToText(P.Columns));
    return;
  }
  if (!SizeAllowed(P.Columns, Rows)) return;
  // The data in a one-page TIFF, as GDI+ reads fax data: Group 4 with byte-aligned rows becomes a
  // blank page of its rows, which GDI+ cannot be handed as it stands.
  const auto FaxTIFF = [&](const std::string& Bytes) {
    TPDFTIFFMaker Maker;
    Maker.Kind = P.K < 0 ? 1 : P.K == 0 ? 4 : 5;
    Maker.EncodedByteAlign = P.EncodedByteAlign;
    Maker.Height = Rows;
    Maker.Width = P.Columns;
    Maker.Data = Maker.Kind == 1 && P.EncodedByteAlign ? BlankG4Data(Rows) : Bytes;
    bool BlackIsZero = P.BlackIs1;
    if (Decode.rfind("[ 1 0", 0) == 0) BlackIsZero = !BlackIsZero;
    if (MaskKind == 1) BlackIsZero = !BlackIsZero;
    Maker.BlackIsZero = BlackIsZero;
    Maker.DPIX = Maker.DPIY = 0;
    auto Tiff = std::make_unique<platform::TMemoryStream>();
    Maker.SaveToStream(*Tiff);
    return Tiff;
  };
  if (DecodeMode == 1) {
    // The image list takes fax pages as TIFF bytes, without a bitmap.
    EncodedData = FaxTIFF(Data);
    DataKind = 3;
    Data.clear();
    return;
  }
  pdfbase::TCCITTByteArray In(Data.begin(), Data.end()), Samples;
  Data.clear();
  pdfbase::TCCITTFaxResult R;
  try {
    R = pdfbase::DecodeCCITTFax(
        In, P, Rows, Samples,
        pdfbase::TCCITTLimits{EngineLimits().MaxImagePixels, EngineLimits().MaxDecodedStreamSize});
  } catch (const platform::Exception& E) {
    R.Ok = false;
    R.Error = E.Message();
  }
  if (!R.Ok && R.DecodedRows == 0) {
    // GDI+ reads fax pages too: what it makes of data ours refuses is drawn, as PNG bytes.
    if (P.K <= 0) {
      auto Tiff = FaxTIFF(std::string(In.begin(), In.end()));
      TGDIPlusSettings Codec;
      GetCodecSettings(Codec);
      TPDFVantrel Coder;
      Coder.StartGDIPlusCodecs(Codec);
      platform::gdiplus::CLSID Png{};
      auto Out = std::make_unique<platform::TMemoryStream>();
      if (Coder.GDIPlus && Coder.GDIPlus->GetEncoderClsid(u"image/png", Png)) {
        Tiff->SetPosition(0);
        if (Coder.EncodeImageStream(*Tiff, *Out, Png) && Out->Size() > 0) {
          NoteDamage("fax data do not decode" + (R.Error.empty() ? std::string() : ": " + R.Error) +
                     "; drawn as GDI+ reads them");
          EncodedData = std::move(Out);
          DataKind = 4;
          return;
        }
      }
    }
    Fail(TPDFFailureKind::DamagedInput, "fax data do not decode" + (R.Error.empty() ? std::string() : ": " + R.Error));
    return;
  }
  if (!R.Ok)
    NoteDamage("fax data end after " + IntToText(R.DecodedRows) + " of " + IntToText(Rows) + " rows" +
               (R.Error.empty() ? std::string() : " (" + R.Error + ")") + "; the rest is white");
  // Rows of Columns samples become rows of Width samples (the page is cut, or continued in white).
  const int32_t W = Width > 0 ? Width : P.Columns;
  const size_t Out = (size_t(W) + 7) / 8, Copy = std::min<size_t>(Out, size_t(R.RowBytes));
  const char White = P.BlackIs1 ? '\0' : '\xFF';
  Data.assign(Out * size_t(Rows), White);
  for (int32_t Y = 0; Y < std::min(Rows, R.Rows); ++Y)
    std::memcpy(Data.data() + size_t(Y) * Out, Samples.data() + size_t(Y) * size_t(R.RowBytes), Copy);
  Width = W;
  Height = Rows;
  BitsPerComponent = 1;
  if (ColorSpace.empty()) ColorSpace = "DeviceGray";
  DecodeSamplesToBitmap();
}

void TPDFImageDecoder::DecodeJBIG2Bitmap(TPDFObject* Globals) {
  HasImage = false;
  std::string GlobalBytes;
  if (TPDFObject* G = ResolveRef(Globals); G && G->IsStream()) {
    TPDFDecodeResult R = static_cast<TPDFStream*>(G)->Decode();
    GlobalBytes = std::move(R.Data);
  }
  pdfbase::TJBIG2Page Page;
  if (!pdfbase::DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
                                reinterpret_cast<const uint8_t*>(GlobalBytes.data()), GlobalBytes.size(), Page,
                                pdfbase::TJBIG2Limits{EngineLimits().MaxImagePixels, EngineLimits().MaxJBIG2Symbols})) {
    Fail(TPDFFailureKind::DamagedInput, "JBIG2 data give no page");
    return;
  }
  if (!Page.damage.empty()) NoteDamage("JBIG2 data damaged, the page drawn up to it: " + Page.damage);
  // JBIG2 paints 1 as black; a PDF grey sample of 1 is white. The page's rows are the filter's
  // output, which the dictionary's size then reads like any other samples.
  if (Width <= 0 || Height <= 0) {
    Width = Page.width;
    Height = Page.height;
  }
  const size_t Out = (size_t(Page.width) + 7) / 8;
  Data.assign(Out * size_t(Page.height), '\0');
  for (int32_t Y = 0; Y < Page.height; ++Y) {
    const uint8_t* Src = Page.bits.data() + size_t(Y) * size_t(Page.rowStride);
    char* Dst = Data.data() + size_t(Y) * Out;
    for (size_t I = 0; I < Out; ++I) Dst[I] = static_cast<char>(~Src[I]);
  }
  BitsPerComponent = 1;
  if (ColorSpace.empty()) ColorSpace = "DeviceGray";
  DecodeSamplesToBitmap();
}

void TPDFImageDecoder::DecodeJPXBitmap() {
  int64_t DataWidth = 0, DataHeight = 0;
  int32_t DataComponents = 0, Reducible = 30;
  if (Jpeg2000ImageSize(Data, DataWidth, DataHeight, DataComponents, &Reducible) &&
      !PlanFromDataSize(DataWidth, DataHeight, 4 * DataComponents))
    return;
  TJpeg2000Bitmap Jpx;
  // Resolution levels the data hold are skipped as far as the planned reduction goes; the rest of
  // it is done by thinning what the codec gives, within the budget or refused by the codec's load.
  codecScale_ = 1;
  while (std::min(StepX, StepY) >= codecScale_ * 2 && Jpx.ReduceLevels < std::min(Reducible, 30)) {
    codecScale_ *= 2;
    ++Jpx.ReduceLevels;
  }
  Jpx.SetCMYKImage(ColorSpace == "DeviceCMYK");
  Jpx.RawIndexes = ColorSpace == "Indexed";
  try {
    auto In = StreamOf(Data);
    Jpx.LoadFromStream(*In);
  } catch (const platform::EGraphicLimit& E) {
    Fail(TPDFFailureKind::LimitReached, "JPEG 2000 data: " + E.Message());
    return;
  } catch (const platform::Exception& E) {
    Fail(TPDFFailureKind::DamagedInput, "JPEG 2000 data: " + E.Message());
    return;
  }
  if (Jpx.LoadFailed) {
    Fail(TPDFFailureKind::DamagedInput,
         "JPEG 2000 data do not decode" + (Jpx.LoadProblem.empty() ? std::string() : ": " + Jpx.LoadProblem));
    return;
  }
  try {
    Bitmap = std::make_unique<platform::TBitmap>(static_cast<const platform::TBitmap&>(Jpx));
    if (Bitmap->PixelFormat() == platform::TPixelFormat::pf32bit && ColorSpace == "DeviceCMYK") {
      for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
        uint8_t* P = Bitmap->ScanLine(Y);
        for (int32_t X = 0; X < Bitmap->Width(); ++X, P += 4) {
          pdfbase::TPDFRGB Rgb{0, 0, 0};
          ColorManager->CMYKToRGB({P[3] / 255.0, P[2] / 255.0, P[1] / 255.0, P[0] / 255.0}, Rgb);
          P[0] = LevelByte(Rgb[2]);
          P[1] = LevelByte(Rgb[1]);
          P[2] = LevelByte(Rgb[0]);
          P[3] = 255;
        }
      }
    }
    if (ColorSpace == "Indexed" && Bitmap->PixelFormat() == platform::TPixelFormat::pf8bit) {
      // Samples of fewer than 8 bits arrive stretched to 0..255; the table wants the index itself.
      if (Jpx.Precision < 8) {
        const int32_t Max = (1 << Jpx.Precision) - 1;
        for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
          uint8_t* P = Bitmap->ScanLine(Y);
          for (int32_t X = 0; X < Bitmap->Width(); ++X) P[X] = uint8_t((P[X] * Max + 127) / 255);
        }
      }
      ExpandIndexedBitmap();
      if (Failed) return;
    }
    Bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
  } catch (const platform::EGraphicLimit& E) {
    Fail(TPDFFailureKind::LimitReached, E.Message());
    return;
  }
  // The codec may have skipped fewer levels than asked (the data hold no more).
  if (Width > 0 && Bitmap->Width() > 0) codecScale_ = std::max(1, Width / Bitmap->Width());
  ThinBitmap(StepX / codecScale_, StepY / codecScale_);
  if (!ConvertSpaceBitmap()) return;
  HasImage = true;
}

void TPDFImageDecoder::ThinBitmap(int32_t XStep, int32_t YStep) {
  if (Failed || !Bitmap || Bitmap->Empty() || (XStep <= 1 && YStep <= 1)) return;
  XStep = std::max(XStep, 1);
  YStep = std::max(YStep, 1);
  Bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
  const int32_t W = (Bitmap->Width() + XStep - 1) / XStep, H = (Bitmap->Height() + YStep - 1) / YStep;
  std::unique_ptr<platform::TBitmap> Thin;
  if (!MakeBitmap(Thin, platform::TPixelFormat::pf24bit, W, H)) return;
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Src = Bitmap->ScanLine(Y * YStep);
    uint8_t* Dst = Thin->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, Dst += 3) std::memcpy(Dst, Src + size_t(X) * size_t(XStep) * 3, 3);
  }
  Bitmap = std::move(Thin);
}

void TPDFImageDecoder::ExpandIndexedBitmap() {
  if (!Bitmap || Bitmap->PixelFormat() != platform::TPixelFormat::pf8bit) return;
  TIndexedPalette Palette;
  if (!IndexedPalette(Palette)) {
    Fail(TPDFFailureKind::Unsupported, "Indexed base colour space " + BaseColorSpace + " is not supported");
    return;
  }
  std::unique_ptr<platform::TBitmap> Expanded;
  if (!MakeBitmap(Expanded, platform::TPixelFormat::pf24bit, Bitmap->Width(), Bitmap->Height())) return;
  for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
    const uint8_t* Src = Bitmap->ScanLine(Y);
    uint8_t* Dst = Expanded->ScanLine(Y);
    for (int32_t X = 0; X < Bitmap->Width(); ++X, Dst += 3) std::memcpy(Dst, Palette[Src[X]].data(), 3);
  }
  Bitmap = std::move(Expanded);
}

}  // namespace engine
