#include "app/workspace/objects/MarkPicture.h"

#include <algorithm>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/SimplePDF/ImageHeader.h"
#include "app/workspace/SimplePDF/SimplePDF.h"
#include "pdfbase/codecs/TIFFSamples.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/rtl/Classes.h"

namespace app {

namespace {

std::string LowerExtension(const std::string& FileName) {
  const size_t Dot = FileName.find_last_of('.');
  const size_t Slash = FileName.find_last_of('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  std::string Ext = FileName.substr(Dot);
  for (char& C : Ext)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return Ext;
}

// Runs Step and raises the picture platform's refusal again, of the same kind, with its reason inside
// the sentence Id of the language in force.
template <class F>
void Said(int32_t Id, const char* Sentence, F&& Step) {
  try {
    Step();
  } catch (const platform::EGraphicLimit& E) {
    throw platform::EGraphicLimit(LanguageFormat(Id, Sentence, {E.what()}));
  } catch (const platform::EInvalidGraphic& E) {
    throw platform::EInvalidGraphic(LanguageFormat(Id, Sentence, {E.what()}));
  }
}

void Save(const platform::TImageProcessor& Picture, const std::string& Target, bool WithAlpha) {
  const std::string Ext = LowerExtension(Target);
  // The targets are the program's own work files: another ending is a fault of the program.
  if (Ext != ".png" && (Ext != ".bmp" || WithAlpha))
    throw platform::EInvalidGraphic("Unsupported picture format: " + Target);
  Said(3086, "The picture was not written: %1", [&] {
    if (Ext == ".png")
      Picture.SavePNG(Target, WithAlpha);
    else
      Picture.SaveBMP(Target);
  });
}

std::string DamagedTIFF(const std::string& Source) { return LanguageFormat(3080, "Damaged TIFF: %1", {Source}); }

uint32_t Component(platform::TColor C, int Shift) { return (C >> Shift) & 0xFF; }

// The first page of a TIFF through the reader both PDF libraries share, as RGBA pixels (opaque where
// the page carries no alpha).
void LoadTIFF(platform::TImageProcessor& Picture, const std::string& Data, const std::string& Source) {
  pdfbase::TTIFFLimits Limits;
  Limits.MaxImagePixels = platform::GraphicLimits().MaxPixels;
  pdfbase::TPDFTIFF File;
  File.LoadFromString(Data, 0, Limits);
  if (!File.Valid || File.Pages.empty()) throw platform::EInvalidGraphic(DamagedTIFF(Source));
  pdfbase::TTIFFPage Page;
  File.GetPage(1, Page);
  pdfbase::TTIFFSamples S;
  std::string Reason;
  if (pdfbase::DecodeTIFFSamples(Page, Limits, S, Reason) != pdfbase::TTIFFDecodeStatus::Ok)
    throw platform::EInvalidGraphic(LanguageFormat(3081, "Damaged TIFF (%1): %2", {Reason, Source}));
  if (S.Width == 0 || S.Height == 0 || S.Width > uint32_t(INT32_MAX) || S.Height > uint32_t(INT32_MAX) ||
      S.Rows.size() < S.RowBytes() * S.Height)
    throw platform::EInvalidGraphic(DamagedTIFF(Source));
  if (int64_t(S.Width) * S.Height > platform::GraphicLimits().MaxPixels)
    throw platform::EGraphicLimit(LanguageFormat(3083, "Picture too large: %1", {Source}));
  std::vector<uint8_t> RGBA(size_t(S.Width) * S.Height * 4, 255);
  for (uint32_t y = 0; y < S.Height; ++y) {
    const auto* Row = reinterpret_cast<const uint8_t*>(S.Rows.data()) + size_t(y) * S.RowBytes();
    uint8_t* To = &RGBA[size_t(y) * S.Width * 4];
    for (uint32_t x = 0; x < S.Width; ++x, To += 4) {
      if (S.BitsPerSample == 1) {
        const bool One = (Row[x >> 3] >> (7 - (x & 7))) & 1;
        To[0] = To[1] = To[2] = (One == (S.Photometric == 1)) ? 255 : 0;
      } else if (S.SamplesPerPixel == 1) {
        To[0] = To[1] = To[2] = S.Photometric == 0 ? uint8_t(255 - Row[x]) : Row[x];
      } else if (S.Photometric == 5 && S.SamplesPerPixel == 4) {
        const uint8_t* P = Row + size_t(x) * 4;
        for (int c = 0; c < 3; ++c) To[c] = uint8_t((255 - P[c]) * (255 - P[3]) / 255);
      } else {
        const uint8_t* P = Row + size_t(x) * S.SamplesPerPixel;
        for (int c = 0; c < 3; ++c) To[c] = P[c % S.SamplesPerPixel];
      }
      if (!S.Alpha.empty()) To[3] = uint8_t(S.Alpha[size_t(y) * S.Width + x]);
    }
  }
  Picture.LoadFromRGBA(int32_t(S.Width), int32_t(S.Height), std::move(RGBA), Source);
}

// Source through the decoder its first bytes name.
void Load(platform::TImageProcessor& Picture, const std::string& Source) {
  std::string Data;
  try {
    platform::TFileStream In(Source, platform::fmOpenRead);
    const int64_t Size = In.Size();
    if (Size < 0 || Size > platform::TImageProcessor::kMaxFileBytes)
      throw platform::EGraphicLimit(LanguageFormat(3084, "Picture file too large: %1", {Source}));
    Data.resize(size_t(Size));
    if (Size > 0) In.ReadBuffer(Data.data(), Size);
  } catch (const platform::EInvalidGraphic&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw platform::EInvalidGraphic(LanguageFormat(3085, "Cannot read the picture: %1", {Source}));
  }
  // A picture of a kind pages are made of whose header does not read as that kind is refused as the
  // page road refuses it: a JPEG cut short, which its decoder would show grey below the cut.
  platform::TBytesViewStream View(Data.data(), int64_t(Data.size()));
  TImageHeader Header;
  if (const int32_t Kind = DetectImageFormat(View); Kind != ikUnknown && !ReadImageHeader(View, Kind, Header))
    throw platform::EInvalidGraphic(UnhandledImageFormatText(Source));
  if (Data.compare(0, 4, "II*\0", 4) == 0 || Data.compare(0, 4, "MM\0*", 4) == 0)
    LoadTIFF(Picture, Data, Source);
  else
    Said(3082, "The picture can not be used: %1", [&] { Picture.LoadFromData(Data, Source); });
}

}  // namespace

bool ImportMarkPicture(const std::string& Source, const std::string& Target, int32_t Threshold, int32_t Percent) {
  platform::TImageProcessor Picture;
  Load(Picture, Source);
  Picture.ConvertToGray();
  Picture.Resample(Picture.Width() / 5, Picture.Height() / 5);
  // The content's box in the fifth-size picture, away from a twentieth at each border (scan edges).
  const int32_t W = Picture.Width(), H = Picture.Height(), Mx = W / 20, My = H / 20;
  int32_t Left = W, Top = H, Right = 0, Bottom = 0;
  for (int32_t y = My; y <= H - My - 1; ++y)
    for (int32_t x = Mx; x <= W - Mx - 1; ++x)
      if (int32_t(Picture.SeenPixel(x, y) & 0xFF) <= Threshold) {
        Left = std::min(Left, x);
        Top = std::min(Top, y);
        Right = std::max(Right, x + 1);
        Bottom = std::max(Bottom, y + 1);
      }
  if (Right == 0 || Bottom == 0) return false;
  Left = std::max(0, Left - Mx);
  Top = std::max(0, Top - My);
  Right = std::min(W, Right + 2 * Mx);
  Bottom = std::min(H, Bottom + 2 * My);

  Load(Picture, Source);
  Picture.Resample(RoundHalfUp(Picture.Width() * 0.87), RoundHalfUp(Picture.Height() * 0.87));
  // Colours as the picture shows on the page: a transparent ground is paper, whatever it stores.
  const platform::TColor Background = Picture.SeenPixel(0, 0);
  const int32_t X1 = RoundHalfUp(5 * Left * 0.87), Y1 = RoundHalfUp(5 * Top * 0.87);
  const int32_t X2 = std::max(0, RoundHalfUp(5 * Right * 0.87) - 1),
                Y2 = std::max(0, RoundHalfUp(5 * Bottom * 0.87) - 1);
  if (X2 == 0 || Y2 == 0) return false;
  Picture.Crop(X1, Y1, X2, Y2);
  Picture.EnlargeCanvas(5 * (Right - Left), 5 * (Bottom - Top), Background);
  const platform::TColor Corner = Picture.SeenPixel(0, 0);
  platform::TColor Low = 0, High = 0;
  for (int Shift : {0, 8, 16}) {
    const uint32_t B = Component(Background, Shift), C = Component(Corner, Shift);
    Low |= (B - std::min(B, B * uint32_t(std::max(0, Percent)) / 100)) << Shift;
    High |= std::min<uint32_t>(255, C + C * uint32_t(std::max(0, Percent)) / 100) << Shift;
  }
  Picture.MakeRangeTransparent(Low, High);
  Save(Picture, Target, true);
  return true;
}

void ImportSignPicture(const std::string& Source, const std::string& Target, bool Gray) {
  platform::TImageProcessor Picture;
  Load(Picture, Source);
  if (Gray) Picture.ConvertToGray();
  // A picture with transparency keeps it: its hidden pixels often store black.
  Save(Picture, Target, Picture.HasTransparency() && LowerExtension(Target) == ".png");
}

}  // namespace app
