/*
 * Keeps a picture as one block of R, G, B, A bytes, row after row without padding, and loads,
 * edits and saves it. Loading picks a decoder by signature, collects the pixels in a local TPixels
 * and moves them into the object once all has succeeded. Operations that change the size build a
 * new block and then replace width_, height_ and rgba_ together, since the indexing everywhere
 * relies on rgba_ holding width_ * height_ * 4 bytes. Saving goes back through a TBitmap and is
 * encoded in memory before the target file is touched.
 */
#include "platform/imaging/ImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/files/ReplacingFile.h"
#include "platform/graphics/GIFReader.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"

namespace platform {

namespace {

// A JPEG with more progressive scans than this is taken as damage (each scan passes the whole image).
constexpr int kMaxJPEGScans = 1000;

struct TPixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
};

void CheckSize(int64_t W, int64_t H, const std::string& Source) {
  if (W <= 0 || H <= 0) throw EInvalidGraphic("Empty picture: " + Source);
  // Dividing the limit avoids forming a product that could overflow, and H is known to be positive
  // here. With a limit of 100 pixels and H = 30 the quotient is 3, so W = 3 (90 pixels) passes and
  // W = 4 (120) is refused.
  if (W > GraphicLimits().MaxPixels / H) throw EGraphicLimit("Picture too large: " + Source);
  // Held as RGBA beside the picture it came from.
  try {
    CheckPictureSize(W, H, 4);
  } catch (const EGraphicLimit& E) {
    // Raised again with the source's name in front, as CheckPictureSize is not told which picture
    // it checks.
    throw EGraphicLimit(Source + ": " + E.Message());
  }
}

// Any 24- or 32-bit bitmap into RGBA; 32 bits keep their alpha when Alpha is set.
void FromBitmap(TBitmap& Bitmap, bool Alpha, TPixels& Out, const std::string& Source) {
  CheckSize(Bitmap.Width(), Bitmap.Height(), Source);
  if (Bitmap.PixelFormat() != TPixelFormat::pf32bit) {
    Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // A 24-bit row has no fourth byte per pixel; reading Row[3] would take the next pixel's blue,
    // or run past the end of the last one.
    Alpha = false;
  }
  const int32_t Bytes = Bitmap.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  Out.Width = Bitmap.Width();
  Out.Height = Bitmap.Height();
  Out.RGBA.resize(size_t(Out.Width) * Out.Height * 4);
  for (int32_t y = 0; y < Out.Height; ++y) {
    const uint8_t* Row = Bitmap.ScanLine(y);
    uint8_t* To = &Out.RGBA[size_t(y) * Out.Width * 4];
    for (int32_t x = 0; x < Out.Width; ++x, Row += Bytes, To += 4) {
      // Bitmap rows hold blue, green, red, so the first and third bytes change places.
      To[0] = Row[2];
      To[1] = Row[1];
      To[2] = Row[0];
      To[3] = Alpha ? Row[3] : 255;
    }
  }
}

void ReadJPEG(const std::string& Data, TPixels& Out, const std::string& Source) {
  TJPEGDecompressor D(kMaxJPEGScans);
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Data.data()), Data.size()))
    throw EInvalidGraphic("Damaged JPEG: " + Source);
  jpeg_decompress_struct& Info = D.Info();
  // libjpeg does not convert CMYK or YCCK to RGB itself, so those come out as CMYK and are
  // converted in the row loop below.
  const bool Cmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
  Info.out_color_space = Cmyk ? JCS_CMYK : JCS_RGB;
  // The size is checked between the header and Start, before memory is taken for the pixels; the
  // output colour space must also be set before Start to have effect.
  CheckSize(Info.image_width, Info.image_height, Source);
  if (!D.Start()) throw EInvalidGraphic("Damaged JPEG: " + Source);
  const int Components = Info.output_components;
  // The row buffer's size and the pixel step both follow from this count, and the loop reads P[3]
  // for CMYK, so any other count has to stop here.
  if (Components != (Cmyk ? 4 : 3)) throw EInvalidGraphic("Damaged JPEG: " + Source);
  Out.Width = int32_t(Info.output_width);
  Out.Height = int32_t(Info.output_height);
  // Filled with 255 because the loop writes just the three colours: alpha stays opaque from this
  // fill.
  Out.RGBA.assign(size_t(Out.Width) * Out.Height * 4, 255);
  std::vector<uint8_t> Row(size_t(Out.Width) * Components);
  for (int32_t y = 0; y < Out.Height; ++y) {
    // A short file keeps the rows read so far, the rest white, as the viewers show it.
    if (!D.ReadRow(Row.data())) break;
    uint8_t* To = &Out.RGBA[size_t(y) * Out.Width * 4];
    for (int32_t x = 0; x < Out.Width; ++x, To += 4) {
      const uint8_t* P = &Row[size_t(x) * Components];
      if (Cmyk) {  // Adobe's inverted CMYK: each value is already 255 - ink
        // As both values are 255 minus ink, their product scaled back to 0..255 is the light left:
        // 200 with a black value of 128 gives 25600 / 255 = 100.
        To[0] = uint8_t(P[0] * P[3] / 255);
        To[1] = uint8_t(P[1] * P[3] / 255);
        To[2] = uint8_t(P[2] * P[3] / 255);
      } else {
        To[0] = P[0];
        To[1] = P[1];
        To[2] = P[2];
      }
    }
  }
}

// One axis of the triangle filter: for each target index, its source indices and weights.
struct TTap {
  // Weights[k] belongs to source index First + k.
  int32_t First = 0;
  std::vector<double> Weights;
};

// Builds the weights for resizing an axis from From pixels to To; both must be at least 1.
// Shrinking 4 to 2 gives Scale 0.5 and Support 2; target 0 has its centre at 0.5 and takes sources
// 0, 1 and 2 with weights 0.75, 0.75 and 0.25, which are divided by 1.75. With From equal to To,
// each target takes its own source pixel with weight 1.
std::vector<TTap> Taps(int32_t From, int32_t To) {
  const double Scale = double(To) / From;
  const double Support = Scale < 1 ? 1 / Scale : 1;
  std::vector<TTap> Result(static_cast<size_t>(To));
  for (int32_t i = 0; i < To; ++i) {
    // Pixel centres lie at half positions, so the target's centre is mapped to the source and
    // moved back by half a pixel; without this the result would be shifted.
    const double Centre = (i + 0.5) / Scale - 0.5;
    // Sources exactly at the edge of the support would weigh 0 and are left out; max and min keep
    // the indices inside the picture.
    const int32_t Lo = std::max(0, int32_t(std::floor(Centre - Support)) + 1);
    const int32_t Hi = std::min(From - 1, int32_t(std::ceil(Centre + Support)) - 1);
    TTap& T = Result[size_t(i)];
    T.First = Lo;
    double Sum = 0;
    for (int32_t k = Lo; k <= Hi; ++k) {
      const double W = std::max(0.0, 1 - std::abs(k - Centre) / Support);
      T.Weights.push_back(W);
      Sum += W;
    }
    if (T.Weights.empty() || Sum <= 0) {  // no neighbour within the support: the nearest pixel
      T.First = std::clamp(int32_t(std::lround(Centre)), 0, From - 1);
      T.Weights.assign(1, 1.0);
      Sum = 1;
    }
    // Makes the weights add up to 1, also at the borders where part of the triangle falls outside
    // the picture; otherwise the edges would fade.
    for (double& W : T.Weights) W /= Sum;
  }
  return Result;
}

// Rounds to the nearest value and holds it within 0..255, so a small excess cannot wrap round in
// the cast.
uint8_t ToByte(double V) { return uint8_t(std::clamp(std::lround(V), 0L, 255L)); }

}  // namespace

void TImageProcessor::LoadFromFile(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw EInvalidGraphic("Cannot open the picture: " + FileName);
  In.seekg(0, std::ios::end);
  const std::streamoff Size = In.tellg();
  // tellg answers -1 when it fails, so a negative size is refused before it could become a huge
  // size_t.
  if (Size < 0 || Size > kMaxFileBytes) throw EGraphicLimit("Picture file too large: " + FileName);
  In.seekg(0);
  std::string Data(size_t(Size), '\0');
  if (!In.read(Data.data(), Size)) throw EInvalidGraphic("Cannot read the picture: " + FileName);
  LoadFromData(Data, FileName);
}

void TImageProcessor::LoadFromData(const std::string& Data, const std::string& Source) {
  TPixels P;
  // The length is passed in, and data shorter than the signature does not match.
  auto Starts = [&Data](const char* Signature, size_t Length) {
    return Data.size() >= Length && Data.compare(0, Length, Signature, Length) == 0;
  };
  if (Starts("\x89PNG\r\n\x1a\n", 8)) {
    TBitmap Bitmap;
    TPNGInfo Info;
    if (ReadPNG(Data, GraphicLimits().MaxPixels, Bitmap, Info) != TPNGResult::Ok)
      throw EInvalidGraphic("Damaged PNG: " + Source);
    FromBitmap(Bitmap, Info.Alpha, P, Source);
  } else if (Starts("\xFF\xD8", 2)) {
    ReadJPEG(Data, P, Source);
  } else if (Starts("GIF8", 4)) {
    TGIFReader Reader;
    Reader.Load(Data);
    TBitmap Bitmap;
    const TGIFDrawResult Drawn = Reader.DrawFirstImage(Bitmap, GraphicLimits().MaxPixels);
    if (Drawn == TGIFDrawResult::gdTooLarge) throw EGraphicLimit("Picture too large: " + Source);
    if (Drawn != TGIFDrawResult::gdDrawn) throw EInvalidGraphic("Damaged GIF: " + Source);
    // Alpha is passed as false, so the pixels become opaque whatever the bitmap holds in a fourth
    // byte; the BMP branch does the same.
    FromBitmap(Bitmap, false, P, Source);
  } else if (Starts("BM", 2)) {
    TBitmap Bitmap;
    TMemoryStream Stream;
    Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
    Stream.SetPosition(0);
    Bitmap.LoadFromStream(Stream);
    FromBitmap(Bitmap, false, P, Source);
  } else {
    throw EInvalidGraphic("Unknown picture format: " + Source);
  }
  width_ = P.Width;
  height_ = P.Height;
  rgba_ = std::move(P.RGBA);
}

void TImageProcessor::LoadFromRGBA(int32_t W, int32_t H, std::vector<uint8_t> RGBA, const std::string& Source) {
  CheckSize(W, H, Source);
  if (RGBA.size() != size_t(W) * size_t(H) * 4) throw EInvalidGraphic("Damaged picture: " + Source);
  width_ = W;
  height_ = H;
  rgba_ = std::move(RGBA);
}

void TImageProcessor::ConvertToGray() {
  for (size_t i = 0; i + 3 < rgba_.size(); i += 4) {
    // The weights add up to 1, so greys and white keep their value; pure red gives 0.299 * 255 =
    // 76. Y is worked out before any of the three components is overwritten.
    const uint8_t Y = ToByte(0.299 * rgba_[i] + 0.587 * rgba_[i + 1] + 0.114 * rgba_[i + 2]);
    rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = Y;
  }
}

void TImageProcessor::Resample(int32_t W, int32_t H) {
  if (Empty()) return;
  W = std::max(1, W);
  H = std::max(1, H);
  CheckSize(W, H, "resampled picture");
  // The filter is separable, so one set of taps per column and one per row replace a
  // two-dimensional weight table.
  const std::vector<TTap> Across = Taps(width_, W), Down = Taps(height_, H);
  // Rows first (source height x new width), then columns; alpha-weighted so transparent pixels
  // lend no colour.
  std::vector<double> Mid(size_t(W) * height_ * 4);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TTap& T = Across[size_t(x)];
      double Sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < T.Weights.size(); ++k) {
        const uint8_t* S = &rgba_[(size_t(y) * width_ + size_t(T.First) + k) * 4];
        // Colours are summed multiplied by alpha and stay so in Mid, as unrounded doubles, until
        // the second pass divides them.
        const double A = T.Weights[k] * S[3];
        for (int c = 0; c < 3; ++c) Sum[c] += A * S[c];
        Sum[3] += A;
      }
      std::copy(Sum, Sum + 4, &Mid[(size_t(y) * W + x) * 4]);
    }
  std::vector<uint8_t> Out(size_t(W) * H * 4);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TTap& T = Down[size_t(y)];
      double Sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < T.Weights.size(); ++k) {
        const double* S = &Mid[((size_t(T.First) + k) * W + x) * 4];
        for (int c = 0; c < 4; ++c) Sum[c] += T.Weights[k] * S[c];
      }
      uint8_t* To = &Out[(size_t(y) * W + x) * 4];
      // Dividing by the summed alpha undoes the weighting. An opaque red pixel averaged equally
      // with a fully transparent one gives 32512.5 / 127.5 = 255 red and alpha 128, not a darkened
      // red. Where the sum is 0 there is no colour to recover, and black is stored.
      for (int c = 0; c < 3; ++c) To[c] = Sum[3] > 0 ? ToByte(Sum[c] / Sum[3]) : 0;
      To[3] = ToByte(Sum[3]);
    }
  width_ = W;
  height_ = H;
  rgba_ = std::move(Out);
}

// The first corner may go up to width_ and the second down to -1, so a rectangle wholly outside
// the picture, or one with its corners swapped, comes to a width or height of 0 and leaves an
// empty picture. On a width of 10, X from -3 to 20 becomes 0 to 9.
void TImageProcessor::Crop(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  X1 = std::clamp(X1, 0, width_);
  Y1 = std::clamp(Y1, 0, height_);
  X2 = std::clamp(X2, -1, width_ - 1);
  Y2 = std::clamp(Y2, -1, height_ - 1);
  const int32_t W = std::max(0, X2 - X1 + 1), H = std::max(0, Y2 - Y1 + 1);
  std::vector<uint8_t> Out(size_t(W) * H * 4);
  for (int32_t y = 0; y < H; ++y)
    std::copy_n(&rgba_[(size_t(Y1 + y) * width_ + X1) * 4], size_t(W) * 4, &Out[size_t(y) * W * 4]);
  width_ = W;
  height_ = H;
  rgba_ = std::move(Out);
}

void TImageProcessor::EnlargeCanvas(int32_t W, int32_t H, TColor Background) {
  W = std::max(0, W);
  H = std::max(0, H);
  // CheckSize raises on a zero side, which is allowed here and gives an empty picture.
  if (W > 0 && H > 0) CheckSize(W, H, "canvas");
  std::vector<uint8_t> Out(size_t(W) * H * 4);
  for (size_t i = 0; i < Out.size(); i += 4) {
    // TColor has red in its lowest byte, then green, then blue.
    Out[i] = uint8_t(Background & 0xFF);
    Out[i + 1] = uint8_t((Background >> 8) & 0xFF);
    Out[i + 2] = uint8_t((Background >> 16) & 0xFF);
    Out[i + 3] = 255;
  }
  // Negative where the canvas is smaller than the picture, which is then cut on both sides by the
  // bounds tests below. Division rounds toward zero: width 2 on a canvas of 5 gets 1 column on the
  // left and 2 on the right.
  const int32_t Dx = (W - width_) / 2, Dy = (H - height_) / 2;
  for (int32_t y = 0; y < height_; ++y) {
    if (y + Dy < 0 || y + Dy >= H) continue;
    for (int32_t x = 0; x < width_; ++x) {
      if (x + Dx < 0 || x + Dx >= W) continue;
      // Pixels are copied with their alpha and not blended, so transparent parts of the picture
      // stay transparent on the opaque canvas.
      std::copy_n(&rgba_[(size_t(y) * width_ + x) * 4], 4, &Out[(size_t(y + Dy) * W + (x + Dx)) * 4]);
    }
  }
  width_ = W;
  height_ = H;
  rgba_ = std::move(Out);
}

namespace {

// A component blended with white by its alpha.
uint8_t OverWhite(uint8_t C, uint8_t A) { return uint8_t((C * A + 255 * (255 - A) + 127) / 255); }

}  // namespace

void TImageProcessor::MakeRangeTransparent(TColor Low, TColor High) {
  const uint8_t Lo[3] = {uint8_t(Low & 0xFF), uint8_t((Low >> 8) & 0xFF), uint8_t((Low >> 16) & 0xFF)};
  const uint8_t Hi[3] = {uint8_t(High & 0xFF), uint8_t((High >> 8) & 0xFF), uint8_t((High >> 16) & 0xFF)};
  for (size_t i = 0; i + 3 < rgba_.size(); i += 4) {
    bool Inside = true;
    for (int c = 0; c < 3; ++c) {
      // Compares the colour over white, not the stored one: black with alpha 128 counts as 127,
      // and a fully transparent pixel counts as white.
      const uint8_t Seen = OverWhite(rgba_[i + c], rgba_[i + 3]);
      Inside = Inside && Seen >= Lo[c] && Seen <= Hi[c];
    }
    // The stored colour stays; Pixel still returns it, while SeenPixel now gives white.
    if (Inside) rgba_[i + 3] = 0;
  }
}

namespace {

void WriteReplacing(const std::string& FileName, const std::string& Data) {
  TPDFReplacingFile File(FileName);
  File.Stream().WriteBuffer(Data.data(), int64_t(Data.size()));
  std::string Error;
  if (!File.Commit(Error)) throw EInvalidGraphic(Error);
}

}  // namespace

// The reverse of FromBitmap. Without alpha the stored colours are copied as they are, not blended
// with white, so a transparent pixel shows whatever colour it holds.
TBitmap TImageProcessor::ToBitmap(bool WithAlpha) const {
  TBitmap Bitmap;
  const int32_t Bytes = WithAlpha ? 4 : 3;
  Bitmap.Recreate(width_, height_, WithAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* Row = Bitmap.ScanLine(y);
    const uint8_t* From = &rgba_[size_t(y) * width_ * 4];
    for (int32_t x = 0; x < width_; ++x, Row += Bytes, From += 4) {
      Row[0] = From[2];
      Row[1] = From[1];
      Row[2] = From[0];
      if (WithAlpha) Row[3] = From[3];
    }
  }
  return Bitmap;
}

void TImageProcessor::SavePNG(const std::string& FileName, bool WithAlpha) const {
  if (Empty()) throw EInvalidGraphic("Empty picture: " + FileName);
  std::string Data;
  // The whole PNG is encoded into Data first, so a failed encoding raises before the file is
  // opened for replacing.
  if (WritePNG(ToBitmap(WithAlpha), 0, 0, Data) != TPNGResult::Ok) throw EInvalidGraphic("Cannot write " + FileName);
  WriteReplacing(FileName, Data);
}

void TImageProcessor::SaveBMP(const std::string& FileName) const {
  if (Empty()) throw EInvalidGraphic("Empty picture: " + FileName);
  TBitmap Bitmap = ToBitmap(false);
  TMemoryStream Stream;
  Bitmap.SaveToStream(Stream);
  WriteReplacing(FileName, std::string(reinterpret_cast<const char*>(Stream.Memory()), size_t(Stream.Size())));
}

TColor TImageProcessor::Pixel(int32_t X, int32_t Y) const {
  // Outside the picture the answer is 0, the same as for a black pixel, so callers that must tell
  // them apart check the range themselves.
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  const uint8_t* P = &rgba_[(size_t(Y) * width_ + X) * 4];
  return TColor(P[0] | (P[1] << 8) | (P[2] << 16));
}

uint8_t TImageProcessor::Alpha(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  return rgba_[(size_t(Y) * width_ + X) * 4 + 3];
}

TColor TImageProcessor::SeenPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  const uint8_t* P = &rgba_[(size_t(Y) * width_ + X) * 4];
  return TColor(OverWhite(P[0], P[3]) | (OverWhite(P[1], P[3]) << 8) | (OverWhite(P[2], P[3]) << 16));
}

bool TImageProcessor::HasTransparency() const {
  // Starts at the first alpha byte and steps from one to the next, stopping at the first below
  // 255; an empty picture gives false.
  for (size_t i = 3; i < rgba_.size(); i += 4)
    if (rgba_[i] != 255) return true;
  return false;
}

}  // namespace platform
