// Font reading speed: the TrueType parser reading whole programs against FreeType opening the same
// bytes and loading every outline, in the same run; and the first load of each predefined CMap (the
// largest one is the figure that matters). Font files and PDF files (whose embedded TrueType and
// OpenType programs are taken) come from the command line; without arguments the installed
// metric-compatible fonts are used.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "platform/rtl/Classes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsSfnt(const std::string& data) {
  return data.size() >= 4 && (data.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 || data.compare(0, 4, "true") == 0 ||
                              data.compare(0, 4, "OTTO") == 0);
}

// The TrueType and OpenType programs a document embeds, decoded; loading the document is not timed.
void AddEmbeddedPrograms(const std::string& path, std::vector<std::string>& fonts) {
  engine::TPDFDocument doc;
  try {
    platform::TFileStream in(path, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (doc.LoadFromStream(in, u"") != engine::TPDFDocument::LoadOK) return;
  } catch (const std::exception&) {
    return;
  }
  for (const auto& program : engine::FindEmbeddedFontPrograms(doc)) {
    if (program.Entry == "FontFile") continue;
    std::string data;
    program.Stream->DecodeWith(data);
    if (IsSfnt(data)) fonts.push_back(std::move(data));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> fonts;
  const char* defaults[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                            "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      const std::string path = argv[i];
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".pdf") == 0)
        AddEmbeddedPrograms(path, fonts);
      else
        fonts.push_back(Read(argv[i]));
    }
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

  // Every load below is a first load: a fresh collection inflates and parses the CMap (and its
  // parent) again, nothing is kept between collections. Each CMap is loaded five times and its best
  // wall and thread CPU times kept, so that a busy machine's preemptions do not pass for parsing.
  struct TCMapTime {
    std::string name;
    size_t bytes = 0;
    double wall = 1e9, cpu = 1e9;
  };
  std::vector<TCMapTime> times;
  for (int32_t i = 0; i < engine::PredefinedCMapCount; ++i) {
    TCMapTime t;
    t.name = engine::PredefinedCMapNames[i];
    t.bytes = engine::LoadPredefinedCMapText(t.name).size();
    for (int k = 0; k < 5; ++k) {
      engine::TPDFFontCollection fresh;
      const double c0 = ThreadSeconds();
      const auto t0 = Clock::now();
      fresh.LoadPredefinedCMap(t.name);
      t.wall = std::min(t.wall, Seconds(t0, Clock::now()));
      t.cpu = std::min(t.cpu, ThreadSeconds() - c0);
    }
    times.push_back(t);
  }
  const auto largest =
      std::max_element(times.begin(), times.end(), [](const auto& a, const auto& b) { return a.bytes < b.bytes; });
  const auto slowest =
      std::max_element(times.begin(), times.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  std::printf(
      "cmap: largest %s (%zu bytes) first load %.1f ms wall, %.1f ms CPU (target under 20 ms); "
      "slowest %s %.1f ms wall, %.1f ms CPU\n",
      largest->name.c_str(), largest->bytes, largest->wall * 1e3, largest->cpu * 1e3, slowest->name.c_str(),
      slowest->wall * 1e3, slowest->cpu * 1e3);
  return 0;
}
