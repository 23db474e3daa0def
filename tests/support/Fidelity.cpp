#include "tests/support/Fidelity.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tests/support/TestSupport.h"

namespace qmtest {

namespace fs = std::filesystem;

RgbImage::RgbImage(int32_t w, int32_t h, uint8_t fill)
    : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, fill) {}

void RgbImage::Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = At(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

void RgbImage::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  for (int32_t j = y; j < y + h; ++j)
    for (int32_t i = x; i < x + w; ++i) Set(i, j, r, g, b);
}

namespace {

// Sizes past these are refused before anything is allocated: the data must be there for them.
bool SizeAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= (1 << 20) && h <= (1 << 20) && w * h <= kMaxPixels;
}

// The next header number of a PNM after `at`, skipping white space and comments; -1 when none.
int64_t PnmNumber(const std::string& s, size_t& at) {
  for (;;) {
    while (at < s.size() && std::strchr(" \t\r\n\v\f", s[at]) != nullptr && s[at] != '\0') ++at;
    if (at < s.size() && s[at] == '#') {
      while (at < s.size() && s[at] != '\n' && s[at] != '\r') ++at;
      continue;
    }
    break;
  }
  int64_t n = 0;
  size_t digits = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    n = n * 10 + (s[at] - '0');
    ++at;
    if (++digits > 9) return -1;
  }
  return digits == 0 ? -1 : n;
}

uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

}  // namespace

std::optional<RgbImage> ReadPnm(const std::string& bytes) {
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '5' && bytes[1] != '6'))
    return std::nullopt;
  const char kind = bytes[1];
  size_t at = 2;
  const int64_t w = PnmNumber(bytes, at), h = PnmNumber(bytes, at);
  const int64_t maxval = kind == '4' ? 1 : PnmNumber(bytes, at);
  if (!SizeAllowed(w, h) || maxval < 1 || maxval > 65535) return std::nullopt;
  // Exactly one white-space byte ends the header.
  if (at >= bytes.size() || std::strchr(" \t\r\n", bytes[at]) == nullptr) return std::nullopt;
  ++at;
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  const size_t rowBytes = kind == '4'   ? static_cast<size_t>((w + 7) / 8)
                          : kind == '5' ? static_cast<size_t>(w) * sampleBytes
                                        : static_cast<size_t>(w) * 3 * sampleBytes;
  if ((bytes.size() - at) / rowBytes < static_cast<size_t>(h)) return std::nullopt;
  RgbImage img(static_cast<int32_t>(w), static_cast<int32_t>(h));
  const auto sample = [&](size_t pos) -> uint8_t {
    const uint32_t v = sampleBytes == 2 ? (static_cast<uint8_t>(bytes[pos]) << 8 | static_cast<uint8_t>(bytes[pos + 1]))
                                        : static_cast<uint8_t>(bytes[pos]);
    return static_cast<uint8_t>((v * 255 + static_cast<uint32_t>(maxval) / 2) / static_cast<uint32_t>(maxval));
  };
  for (int32_t y = 0; y < img.height; ++y) {
    const size_t row = at + static_cast<size_t>(y) * rowBytes;
    for (int32_t x = 0; x < img.width; ++x) {
      uint8_t* p = img.At(x, y);
      if (kind == '4') {
        const bool black = (static_cast<uint8_t>(bytes[row + x / 8]) >> (7 - x % 8)) & 1;
        p[0] = p[1] = p[2] = black ? 0 : 255;
      } else if (kind == '5') {
        p[0] = p[1] = p[2] = sample(row + x * sampleBytes);
      } else {
        for (int c = 0; c < 3; ++c) p[c] = sample(row + (static_cast<size_t>(x) * 3 + c) * sampleBytes);
      }
    }
  }
  return img;
}

std::optional<RgbImage> ReadBmp(const std::string& bytes) {
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
  const uint32_t dataAt = Le32(bytes, 10), headerSize = Le32(bytes, 14);
  if (headerSize < 40 || headerSize > bytes.size() - 14) return std::nullopt;
  const int64_t w = static_cast<int32_t>(Le32(bytes, 18));
  const int64_t rawHeight = static_cast<int32_t>(Le32(bytes, 22));
  const bool topDown = rawHeight < 0;
  const int64_t h = topDown ? -rawHeight : rawHeight;
  const uint16_t bits = Le16(bytes, 28);
  const uint32_t compression = Le32(bytes, 30);
  if (!SizeAllowed(w, h) || (bits != 24 && bits != 32)) return std::nullopt;
  if (compression == 3) {
    // Bit fields are read as the usual BGR(A) layout only; the masks follow the 40-byte header.
    if (bits != 32 || bytes.size() < 14 + 40 + 12 || Le32(bytes, 54) != 0xFF0000 || Le32(bytes, 58) != 0xFF00 ||
        Le32(bytes, 62) != 0xFF)
      return std::nullopt;
  } else if (compression != 0) {
    return std::nullopt;
  }
  const size_t pixelBytes = bits / 8;
  const size_t rowBytes = (static_cast<size_t>(w) * pixelBytes + 3) / 4 * 4;
  if (dataAt > bytes.size() || (bytes.size() - dataAt) / rowBytes < static_cast<size_t>(h)) return std::nullopt;
  RgbImage img(static_cast<int32_t>(w), static_cast<int32_t>(h));
  for (int32_t y = 0; y < img.height; ++y) {
    const size_t row = dataAt + static_cast<size_t>(topDown ? y : img.height - 1 - y) * rowBytes;
    for (int32_t x = 0; x < img.width; ++x) {
      const size_t at = row + static_cast<size_t>(x) * pixelBytes;
      img.Set(x, y, static_cast<uint8_t>(bytes[at + 2]), static_cast<uint8_t>(bytes[at + 1]),
              static_cast<uint8_t>(bytes[at]));
    }
  }
  return img;
}

std::optional<RgbImage> ReadRendering(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(bytes);
  return ReadPnm(bytes);
}

double UnmatchedShare(const RgbImage& a, const RgbImage& b, int tolerance) {
  if (a.width <= 0 || a.height <= 0) return 0;
  const auto close = [tolerance](const uint8_t* p, const uint8_t* q) {
    return std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance &&
           std::abs(p[2] - q[2]) <= tolerance;
  };
  size_t unmatched = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = a.At(x, y);
      // The same place first: most pixels of two renderings of one page agree there.
      if (x < b.width && y < b.height && close(p, b.At(x, y))) continue;
      bool found = false;
      for (int32_t dy = -1; dy <= 1 && !found; ++dy) {
        const int32_t by = y + dy;
        if (by < 0 || by >= b.height) continue;
        for (int32_t dx = -1; dx <= 1 && !found; ++dx) {
          const int32_t bx = x + dx;
          if (bx >= 0 && bx < b.width) found = close(p, b.At(bx, by));
        }
      }
      if (!found) ++unmatched;
    }
  }
  return static_cast<double>(unmatched) / (static_cast<double>(a.width) * a.height);
}

FidelityResult CompareRenderings(const RgbImage& a, const RgbImage& b) {
  FidelityResult r;
  const auto size = [](const RgbImage& i) { return std::to_string(i.width) + "x" + std::to_string(i.height); };
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) {
    r.why = "an empty image (" + size(a) + " against " + size(b) + ")";
    return r;
  }
  if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) {
    r.why = "sizes differ by more than one pixel (" + size(a) + " against " + size(b) + ")";
    return r;
  }
  r.share = std::max(UnmatchedShare(a, b), UnmatchedShare(b, a));
  r.passes = r.share <= kFidelityMaxShare;
  return r;
}

namespace {

// A renderer's output as an image, or why there is none.
Rendering FromRun(const std::string& what, const RunResult& run, const std::string& output) {
  Rendering r;
  r.messages = run.err;
  if (run.timedOut) {
    r.error = what + " timed out";
  } else if (run.exitCode != 0) {
    std::string err = run.err.substr(0, 300);
    std::replace(err.begin(), err.end(), '\n', ' ');
    r.error = what + " failed (exit " + std::to_string(run.exitCode) + "): " + err;
  } else if (!(r.image = ReadRendering(output))) {
    r.error = what + " wrote no image that can be read (" + std::to_string(output.size()) + " bytes)";
  }
  return r;
}

}  // namespace

Rendering RenderWithPdftoppm(const fs::path& pdf, int page, int dpi, int timeoutSeconds,
                             const std::vector<std::string>& options) {
  const std::string p = std::to_string(page);
  // The crop box, as mutool and viewers show a page: pdftoppm's own default is the media box.
  std::vector<std::string> args{"pdftoppm", "-r", std::to_string(dpi), "-cropbox", "-f", p, "-l", p, "-singlefile"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(pdf.string());
  const RunResult run = RunCached(args, timeoutSeconds);
  return FromRun("pdftoppm", run, run.out);
}

Rendering RenderWithMutool(const fs::path& pdf, int page, int dpi, int timeoutSeconds) {
  const RunResult run = RunCached(
      {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-F", "ppm", "-o", "-", pdf.string(), std::to_string(page)},
      timeoutSeconds);
  return FromRun("mutool draw", run, run.out);
}

bool HaveQmtoolRender() {
  const RunResult run = Run({QmTool(), "render"}, 60);
  return run.exitCode >= 0 && run.err.find("unknown command") == std::string::npos;
}

Rendering RenderWithQmtool(const fs::path& pdf, int page, const fs::path& scratch, int dpi, int timeoutSeconds,
                           const std::vector<std::string>& options) {
  // Numbered, so that two files of one name rendered at once keep apart.
  static std::atomic<unsigned> serial{0};
  const std::string stem =
      (scratch / (pdf.stem().string() + "-" + std::to_string(page) + "-" + std::to_string(serial++))).string();
  RunResult run;
  std::string out;
  // A PPM where this qmtool writes one (exit 2 is a usage error: the extension is not known), else
  // the BMP every build has.
  for (const char* ext : {".ppm", ".bmp"}) {
    out = stem + ext;
    std::vector<std::string> args{QmTool(), "render"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {pdf.string(), std::to_string(page), std::to_string(dpi), out});
    run = Run(args, timeoutSeconds);
    if (run.exitCode != 2) break;
  }
  Rendering r = FromRun("qmtool render", run, run.exitCode == 0 ? ReadFile(out) : std::string());
  std::error_code ec;
  fs::remove(out, ec);
  return r;
}

}  // namespace qmtest
