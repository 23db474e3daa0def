// The encoded pictures the image decoder hands the back ends (BMP, JPEG or PNG), read back into a
// bitmap by the back ends that draw bitmaps rather than encoded data.
#pragma once

#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

enum class TImageDataKind { Other, BMP, JPEG, PNG };

// The kind of picture Data holds, by its first bytes; the stream is left at its start.
TImageDataKind ImageDataKind(platform::TStream& Data);

// BMP or JPEG data read into Bitmap in the pixel format they read as; raises the decoders'
// exceptions on data that does not read.
void ReadBMPOrJPEG(platform::TStream& Data, TImageDataKind Kind, platform::TBitmap& Bitmap);

// Data as a bitmap in the pixel format its kind gives: BMP and JPEG as they read, a PNG without
// transparency as 24 bits, one with it as 32-bit B, G, R and straight alpha when KeepAlpha, else
// nil. Nil for other data and data that does not read; the stream is left at its start.
std::unique_ptr<platform::TBitmap> DecodeImageData(platform::TStream& Data, bool KeepAlpha);

// The pixels a side of Own pixels needs where it is drawn Drawn device pixels long: those rounded up,
// at least 1, at most its own.
int32_t DrawnPixels(int32_t Own, double Drawn);

// An upright or quarter-turned picture whose top-left, top-right and bottom-left corners lie at
// (X[i], Y[i]) in device pixels is widened to the whole device pixels it touches, as readers draw
// them: pictures laid edge to edge leave no seam, and an edge pixel the picture covers in part shows
// the picture rather than a blend of it with the page. Any other picture keeps its corners.
void FitToPixels(float (&X)[3], float (&Y)[3]);
void FitToPixels(double (&X)[3], double (&Y)[3]);

// Whether a picture of W x H pixels drawn Across x Down device pixels is blended where it is drawn
// rather than drawn with its pixels as squares: shrunk along an axis, or enlarged less than twice
// along both (nearest sampling would double every other pixel or so).
bool BlendsPicture(double Across, double Down, double W, double H);

// Bitmap (24 bits, or 32 with straight alpha) averaged down to W x H pixels (each at most its own
// side): each pixel the mean of the source pixels that fall on it, a 32-bit one's colours weighted by
// their alpha. A picture drawn on fewer device pixels than it has needs no more than those.
std::unique_ptr<platform::TBitmap> AveragedDown(const platform::TBitmap& Bitmap, int32_t W, int32_t H);

}  // namespace engine
