// What the codec tests share: pixels as 8-bit RGB, the oracles' renderings read back from PPM, and
// the measures that compare them.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "tests/support/TestSupport.h"

namespace imageoracle {

struct TRGBImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // R, G, B per pixel, rows top-down
};

// Reads a binary PPM (P6) or PGM (P5), 8 or 16 bits (16-bit samples keep their high byte).
inline std::optional<TRGBImage> ParsePNM(const std::string& S) {
  size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < S.size()) {
      if (S[pos] == '#') {
        while (pos < S.size() && S[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(S[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t b = pos;
    while (pos < S.size() && !isspace(static_cast<unsigned char>(S[pos]))) ++pos;
    return S.substr(b, pos - b);
  };
  std::string magic = token();
  if (magic != "P6" && magic != "P5") return std::nullopt;
  TRGBImage img;
  img.Width = std::atoi(token().c_str());
  img.Height = std::atoi(token().c_str());
  int maxval = std::atoi(token().c_str());
  ++pos;
  int ch = magic == "P6" ? 3 : 1, bs = maxval > 255 ? 2 : 1;
  size_t need = size_t(img.Width) * img.Height * ch * bs;
  if (img.Width <= 0 || img.Height <= 0 || S.size() < pos + need) return std::nullopt;
  img.Pixels.resize(size_t(img.Width) * img.Height * 3);
  for (size_t i = 0; i < size_t(img.Width) * img.Height; ++i)
    for (int c = 0; c < 3; ++c)
      img.Pixels[i * 3 + c] = static_cast<uint8_t>(S[pos + (i * ch + (ch == 3 ? c : 0)) * bs]);
  return img;
}

// An oracle's rendering of a file as 8-bit RGB, or nothing when the oracle cannot read it. Of a
// file it must read (MustRead: one the code under test wrote), a failure is a check not made.
inline std::optional<TRGBImage> OracleRGB(const std::vector<std::string>& Argv, bool MustRead = false) {
  qmtest::RunResult r = qmtest::Run(Argv, 60);
  if (MustRead ? !qmtest::OracleAnswered(Argv[0], r) : r.exitCode != 0) return std::nullopt;
  return ParsePNM(r.out);
}

// ImageMagick's first frame, flattened to 8-bit RGB without alpha.
inline std::optional<TRGBImage> MagickRGB(const std::string& Path, const std::string& Frame = "[0]",
                                          bool MustRead = false) {
  if (!qmtest::HaveTool("convert")) return std::nullopt;
  // Files with gamma 1 read as linear; relabelling keeps their samples from being converted.
  return OracleRGB({"convert", Path + Frame, "-set", "colorspace", "sRGB", "-depth", "8", "ppm:-"}, MustRead);
}

// MagickRGB of a picture the code under test wrote, which ImageMagick must read.
inline std::optional<TRGBImage> MagickRGBOfOurs(const std::string& Path) { return MagickRGB(Path, "[0]", true); }

inline TRGBImage FromBitmap(const platform::TBitmap& B) {
  TRGBImage img;
  img.Width = B.Width();
  img.Height = B.Height();
  img.Pixels.resize(size_t(img.Width) * img.Height * 3);
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      platform::TColor c = B.GetPixel(x, y);
      uint8_t* p = &img.Pixels[(size_t(y) * img.Width + x) * 3];
      p[0] = platform::GetRValue(c);
      p[1] = platform::GetGValue(c);
      p[2] = platform::GetBValue(c);
    }
  return img;
}

// Largest difference of one sample; 256 when the sizes differ.
inline int MaxDiff(const TRGBImage& A, const TRGBImage& B) {
  if (A.Width != B.Width || A.Height != B.Height) return 256;
  int m = 0;
  for (size_t i = 0; i < A.Pixels.size(); ++i) m = std::max(m, std::abs(int(A.Pixels[i]) - int(B.Pixels[i])));
  return m;
}

// Peak signal-to-noise ratio in dB; 0 when the sizes differ, 99 for equal images.
inline double PSNR(const TRGBImage& A, const TRGBImage& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.Pixels.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < A.Pixels.size(); ++i) {
    double d = double(A.Pixels[i]) - double(B.Pixels[i]);
    se += d * d;
  }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(A.Pixels.size()) / se);
}

}  // namespace imageoracle
