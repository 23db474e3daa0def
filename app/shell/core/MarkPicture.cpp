/*
 * Turns a scanned or drawn picture into one the program can place on a page. A mark is loaded
 * twice: a small gray copy serves to find the content's box, then the source is loaded afresh,
 * cropped to that box and given a transparent background. A signature picture is only converted to
 * gray on request and saved.
 */
#include "app/shell/core/MarkPicture.h"

#include <algorithm>

#include "app/shell/core/Utils.h"
#include "platform/imaging/ImageProcessor.h"

namespace app {

namespace {

std::string LowerExtension(const std::string& FileName) {
  const size_t Dot = FileName.find_last_of('.');
  const size_t Slash = FileName.find_last_of('/');
  // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension.
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  std::string Ext = FileName.substr(Dot);
  for (char& C : Ext)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return Ext;
}

// Transparency is accepted only for PNG, so ImportMarkPicture needs a .png target, while
// ImportSignPicture may also write .bmp. Other targets throw.
void Save(const platform::TImageProcessor& Picture, const std::string& Target, bool WithAlpha) {
  const std::string Ext = LowerExtension(Target);
  if (Ext == ".png")
    Picture.SavePNG(Target, WithAlpha);
  else if (Ext == ".bmp" && !WithAlpha)
    Picture.SaveBMP(Target);
  else
    throw platform::EInvalidGraphic("Unsupported picture format: " + Target);
}

uint32_t Component(platform::TColor C, int Shift) { return (C >> Shift) & 0xFF; }

}  // namespace

// Threshold is the brightest gray, 0 to 255, that still counts as content. False means no usable
// box was found, and nothing has been written.
bool ImportMarkPicture(const std::string& Source, const std::string& Target, int32_t Threshold, int32_t Percent) {
  platform::TImageProcessor Picture;
  Picture.LoadFromFile(Source);
  Picture.ConvertToGray();
  Picture.Resample(Picture.Width() / 5, Picture.Height() / 5);
  // The content's box in the fifth-size picture, away from a twentieth at each border (scan edges).
  const int32_t W = Picture.Width(), H = Picture.Height(), Mx = W / 20, My = H / 20;
  // The box starts inside out so that the first hit sets all four sides. Right and Bottom are one
  // past the last hit, so zero afterwards means there was none.
  int32_t Left = W, Top = H, Right = 0, Bottom = 0;
  for (int32_t y = My; y <= H - My - 1; ++y)
    for (int32_t x = Mx; x <= W - Mx - 1; ++x)
      if (int32_t(Picture.Pixel(x, y) & 0xFF) <= Threshold) {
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

  Picture.LoadFromFile(Source);
  Picture.Resample(RoundHalfUp(Picture.Width() * 0.87), RoundHalfUp(Picture.Height() * 0.87));
  const platform::TColor Background = Picture.Pixel(0, 0);
  // Box units are fifths of the source, and the picture is now at 0.87 of it, hence 5 * 0.87. A
  // box from 40 to 140 gives X1 = 174 and X2 = 608.
  const int32_t X1 = RoundHalfUp(5 * Left * 0.87), Y1 = RoundHalfUp(5 * Top * 0.87);
  const int32_t X2 = std::max(0, RoundHalfUp(5 * Right * 0.87) - 1),
                Y2 = std::max(0, RoundHalfUp(5 * Bottom * 0.87) - 1);
  if (X2 == 0 || Y2 == 0) return false;
  Picture.Crop(X1, Y1, X2, Y2);
  // The canvas has the box's unscaled size: 500 wide for 40 to 140, against about 435 of picture.
  Picture.EnlargeCanvas(5 * (Right - Left), 5 * (Bottom - Top), Background);
  const platform::TColor Corner = Picture.Pixel(0, 0);
  platform::TColor Low = 0, High = 0;
  // Widens the colour range per channel. With Percent 10, a background of 200 gives a low end of
  // 180, and a corner of 240 gives 264, held at 255. A negative Percent counts as 0.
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
  Picture.LoadFromFile(Source);
  if (Gray) Picture.ConvertToGray();
  Save(Picture, Target, false);
}

}  // namespace app
