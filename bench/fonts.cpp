// Font reading speed: the TrueType parser reading whole programs against FreeType opening the same
// bytes and loading every outline, in the same run; and the first load of each predefined CMap (the
// largest one is the figure that matters). Font files come from the command line (bench/fonts.sh
// extracts the corpus programs); without arguments the installed metric-compatible fonts are used.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/CMap.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/TrueTypeParser.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> fonts;
  const char* defaults[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                            "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) fonts.push_back(Read(argv[i]));
  } else {
    for (const char* f : defaults) fonts.push_back(Read(f));
  }
  fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [](const std::string& s) { return s.empty(); }), fonts.end());
  if (fonts.empty()) {
    std::fprintf(stderr, "bench fonts: no font files\n");
    return 1;
  }

  const int rounds = 5;
  double ours = 1e9, theirs = 1e9;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    size_t glyphs = 0;
    for (const auto& f : fonts) {
      engine::TPDFTrueTypeParser p;
      p.LoadFromString(f);
      glyphs += size_t(p.GetGlyphCount());
    }
    auto t1 = Clock::now();
    FT_Library lib;
    FT_Init_FreeType(&lib);
    for (const auto& f : fonts) {
      FT_Face face;
      if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(f.data()), FT_Long(f.size()), 0, &face)) continue;
      for (FT_Long g = 0; g < face->num_glyphs; ++g)
        FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
      FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    auto t2 = Clock::now();
    ours = std::min(ours, Seconds(t0, t1));
    theirs = std::min(theirs, Seconds(t1, t2));
    (void)glyphs;
  }
  std::printf("truetype: %zu programs, parser %.1f ms, FreeType %.1f ms, ratio %.2f (target at most 1.5)\n",
              fonts.size(), ours * 1e3, theirs * 1e3, ours / theirs);

  double slowest = 0;
  std::string slowestName;
  for (int32_t i = 0; i < engine::PredefinedCMapCount; ++i) {
    engine::TPDFFontCollection fresh;
    auto t0 = Clock::now();
    fresh.LoadPredefinedCMap(engine::PredefinedCMapNames[i]);
    const double s = Seconds(t0, Clock::now());
    if (s > slowest) slowest = s, slowestName = engine::PredefinedCMapNames[i];
  }
  std::printf("cmap: slowest first load %s %.1f ms (target under 20 ms)\n", slowestName.c_str(), slowest * 1e3);
  return 0;
}
