// The rendering fidelity metric every rendering test and benchmark uses, the image readers it needs
// and the renderers it compares (pdftoppm, mutool draw, qmtool render), each run under a time limit.
//
// The metric: a pixel of one image matches when some pixel of the other within one pixel of it
// (the 3 x 3 neighbourhood at the same place) differs by at most kFidelityTolerance in every
// channel; the unmatched share is the larger of the two directions; a page passes at
// kFidelityMaxShare or less; sizes may differ by one pixel. A page set passes when our share of
// passing pages against pdftoppm is at least mutool's against pdftoppm on the same pages, measured
// in the same run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

inline constexpr int kFidelityDpi = 100;
inline constexpr int kFidelityTolerance = 48;  // of 255, per channel
inline constexpr double kFidelityMaxShare = 0.02;

// Eight-bit RGB, rows top down, no padding.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  RgbImage() = default;
  RgbImage(int32_t w, int32_t h, uint8_t fill = 255);
  uint8_t* At(int32_t x, int32_t y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  const uint8_t* At(int32_t x, int32_t y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b);
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b);
};

// A binary PNM: P4 (bitmap), P5 (grey) or P6 (colour), any maxval up to 65535 (scaled to 8 bits).
// nullopt for anything else, for a header that lies about the data, and for more than kMaxPixels.
std::optional<RgbImage> ReadPnm(const std::string& bytes);
// An uncompressed 24- or 32-bit BMP (BI_RGB, or BI_BITFIELDS with the usual masks), either row order.
std::optional<RgbImage> ReadBmp(const std::string& bytes);
// PNM or BMP by the first bytes.
std::optional<RgbImage> ReadRendering(const std::string& bytes);
inline constexpr int64_t kMaxPixels = int64_t{1} << 28;

struct FidelityResult {
  double share = 1;     // the larger unmatched share of the two directions, 0 .. 1
  bool passes = false;  // share <= kFidelityMaxShare and sizes within one pixel
  std::string why;      // empty, or why the images could not be compared at all
};

// The share of a's pixels that have no pixel of b within one pixel of them within the tolerance.
// a's pixels past b's edge look at b's nearest pixels inside the neighbourhood, if any.
double UnmatchedShare(const RgbImage& a, const RgbImage& b, int tolerance = kFidelityTolerance);
// The metric on two renderings of one page.
FidelityResult CompareRenderings(const RgbImage& a, const RgbImage& b);

// One renderer's answer for one page.
struct Rendering {
  std::optional<RgbImage> image;
  std::string error;     // empty when image is set: the exit, the time-out or the unreadable output
  std::string messages;  // what the renderer wrote to standard error (its complaints about the file)
};

// pdftoppm -r DPI -cropbox and mutool draw -r DPI, page PAGE (from 1), both showing the crop box,
// to standard output so the answers are kept by content across runs (RunCached); a failure or a
// time-out is "no image", never a crash.
// Options, when given, go to pdftoppm before the file (-hide-annotations, say).
Rendering RenderWithPdftoppm(const std::filesystem::path& pdf, int page, int dpi = kFidelityDpi,
                             int timeoutSeconds = 60, const std::vector<std::string>& options = {});
Rendering RenderWithMutool(const std::filesystem::path& pdf, int page, int dpi = kFidelityDpi, int timeoutSeconds = 60);
// True when the qmtool of this build has the render command.
bool HaveQmtoolRender();
// qmtool render FILE PAGE DPI OUT into the folder `scratch` (a PPM where qmtool writes one, else a BMP);
// options, when given, go to qmtool render before the file (--no-annots, say).
Rendering RenderWithQmtool(const std::filesystem::path& pdf, int page, const std::filesystem::path& scratch,
                           int dpi = kFidelityDpi, int timeoutSeconds = 120,
                           const std::vector<std::string>& options = {});

// Pass counts of a page set: ours and mutool's against pdftoppm, over the pages pdftoppm rendered.
struct FidelityTally {
  int pages = 0;
  int oursPassing = 0;
  int mutoolPassing = 0;
  double OursShare() const { return pages ? double(oursPassing) / pages : 0; }
  double MutoolShare() const { return pages ? double(mutoolPassing) / pages : 0; }
  // Our share of passing pages is at least mutool's (compared without division).
  bool Passes() const { return oursPassing >= mutoolPassing; }
};

}  // namespace qmtest
