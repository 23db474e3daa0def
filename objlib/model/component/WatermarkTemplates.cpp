/*
 * Works out where a watermark lands on a page, keeps the picture an image template draws, and cuts
 * text into lines. An image template has one source at a time, a graphic, a TIFF or a kept stream:
 * each setter fills one pointer and clears the other two, and the size and save methods go by
 * whichever is set. The setters check their argument before they change a field, so one that
 * raises leaves the previous picture in place.
 */
#include "objlib/model/component/WatermarkTemplates.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "objlib/images/TIFFImage.h"
#include "objlib/model/component/ComponentUtils.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/PNGObject.h"

namespace objlib {

namespace {

// The class name of Graphic without its namespace, as the message names it.
std::string ClassNameOf(const platform::TGraphic& Graphic) {
  // Through a reference to a polymorphic class typeid gives the object's own class, not TGraphic.
  const char* Mangled = typeid(Graphic).name();
  int Status = 0;
  char* Plain = abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status);
  std::string Name = Status == 0 && Plain != nullptr ? Plain : Mangled;
  // The demangled name is allocated with malloc and is the caller's to free; Name has its copy by
  // now, and free accepts null.
  std::free(Plain);
  if (const size_t At = Name.rfind("::"); At != std::string::npos) Name.erase(0, At + 2);
  return Name;
}

}  // namespace

void TvnCustomWatermarkTemplate::ComputePosition(double PW, double PH, double W, double H,
                                                 const std::function<double(double)>& UnitToPoints, int32_t Rotation,
                                                 double& OutX, double& OutY) const {
  const bool Turned = Rotation == 270;
  // Without a converter X and Y are taken as points already.
  auto Convert = [&](double V) { return UnitToPoints ? UnitToPoints(V) : V; };
  switch (HorzPos) {
    case wpLeftOrTop:
      OutX = Turned ? PW : 0;
      break;
    case wpCentre:
      // On a 600 x 800 page an object of 200 x 50 gets X = 300 - 100 = 200, or 300 + 25 = 325 when
      // turned.
      OutX = Turned ? PW / 2 + H / 2 : PW / 2 - W / 2;
      break;
    case wpRightOrBottom:
      OutX = Turned ? W : PW - W;
      break;
    case wpExplicit:
      OutX = Convert(X);
      break;
    default:
      // An unknown placement code uses X as it stands, without conversion.
      OutX = X;
  }
  switch (VertPos) {
    case wpLeftOrTop:
      OutY = Turned ? PH - W : 0;
      break;
    case wpCentre:
      OutY = Turned ? PH / 2 - W / 2 : PH / 2 - H / 2;
      break;
    case wpRightOrBottom:
      OutY = Turned ? -H : PH - H;
      break;
    case wpExplicit:
      OutY = Convert(Y);
      break;
    default:
      OutY = Y;
  }
}

void TvnImageWatermarkTemplate::SetImage(platform::TGraphic* Graphic) {
  if (Graphic == nullptr) throw EUnsupportedImage("Unsupported image format (nil)");
  uint8_t Kind;
  if (dynamic_cast<platform::TBitmap*>(Graphic) != nullptr)
    Kind = wiBitmap;
  else if (dynamic_cast<platform::TJPEGImage*>(Graphic) != nullptr)
    Kind = wiJPEG;
  else if (dynamic_cast<platform::TPNGObject*>(Graphic) != nullptr)
    Kind = wiPNG;
  else
    throw EUnsupportedImage("Unsupported image format (" + ClassNameOf(*Graphic) + ")");
  graphic_ = Graphic;
  tiff_ = nullptr;
  data_ = nullptr;
  kind_ = Kind;
}

void TvnImageWatermarkTemplate::SetImage(TTIFFImage* Tiff) {
  if (Tiff == nullptr) throw EUnsupportedImage("Unsupported image format (nil)");
  tiff_ = Tiff;
  graphic_ = nullptr;
  data_ = nullptr;
  kind_ = wiTIFF;
}

void TvnImageWatermarkTemplate::SetImageData(platform::TStream* Data, uint8_t Kind, int32_t PixelWidth,
                                             int32_t PixelHeight) {
  if (Data == nullptr) throw EUnsupportedImage("Unsupported image format (nil)");
  if (Kind != wiBitmap && Kind != wiJPEG && Kind != wiPNG && Kind != wiTIFF)
    throw EUnsupportedImage("Unsupported image format (kind " + std::to_string(Kind) + ")");
  data_ = Data;
  graphic_ = nullptr;
  tiff_ = nullptr;
  // The size is the caller's word and is not read from the file; a negative one counts as 0.
  dataWidth_ = std::max(PixelWidth, 0);
  dataHeight_ = std::max(PixelHeight, 0);
  kind_ = Kind;
}

void TvnImageWatermarkTemplate::GetPixelSize(int32_t& W, int32_t& H) const {
  W = H = 0;
  if (graphic_ != nullptr) {
    W = graphic_->Width();
    H = graphic_->Height();
  } else if (tiff_ != nullptr) {
    W = tiff_->GetWidth();
    H = tiff_->GetHeight();
  } else if (data_ != nullptr) {
    W = dataWidth_;
    H = dataHeight_;
  }
}

void TvnImageWatermarkTemplate::SaveImage(platform::TStream& Stream) const {
  if (graphic_ != nullptr) {
    graphic_->SaveToStream(Stream);
  } else if (tiff_ != nullptr) {
    tiff_->SaveToStream(Stream);
  } else if (data_ != nullptr) {
    // The stream is not owned and may stand anywhere, so it is set back to its start first.
    data_->SetPosition(0);
    Stream.CopyFrom(*data_, 0);
  }
}

// Lines gets at least one entry: an empty text gives one empty line and false, and "a", CR LF,
// "b", CR gives "a", "b" and an empty line.
bool SplitLines(const std::u16string& Text, std::vector<std::u16string>& Lines) {
  Lines.clear();
  bool Broken = false;
  size_t Start = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != u'\r' && Text[I] != u'\n') continue;
    Lines.push_back(Text.substr(Start, I - Start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add an
    // empty line.
    if (Text[I] == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') ++I;
    Start = I + 1;
    Broken = true;
  }
  Lines.push_back(Text.substr(Start));
  return Broken;
}

}  // namespace objlib
