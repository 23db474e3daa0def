// Decodes one JBIG2 embedded stream (with optional globals) with the engine's decoder.
//   bench_jbig2 pbm OUT.pbm DATA [GLOBALS]     writes page 1 as a binary PBM
//   bench_jbig2 time REPEAT DATA [GLOBALS]     decodes REPEAT times, prints the seconds per decode
//   bench_jbig2 make DIR                        writes page-sized streams of each kind into DIR
// C stdio rather than iostreams: the peer tool starts without them, and so should the comparison.
#include "pdfbase/codecs/jbig2/JBIG2.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/pdfbase/codecs/jbig2/JBIG2TestEncoder.h"

namespace {

std::vector<uint8_t> ReadAll(const char* Path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(Path, "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

bool WriteAll(const std::string& Path, const std::string& Header, const void* Data, size_t Size) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  const bool ok =
      std::fwrite(Header.data(), 1, Header.size(), f) == Header.size() && std::fwrite(Data, 1, Size, f) == Size;
  return std::fclose(f) == 0 && ok;
}

void WriteAll(const std::string& Path, const std::string& Bytes) { WriteAll(Path, Bytes, nullptr, 0); }

// Page-sized streams (an A4 page at 300 dpi) of typed-looking text, so that decoding rather than
// starting the process dominates the time: generic regions (arithmetic and MMR), a symbol dictionary
// with a text region, and a halftone region.
void MakeStreams(const std::string& Dir) {
  using namespace jbig2test;
  const int w = 2480, h = 3508;
  std::mt19937 rng(1);
  std::vector<Image> glyphs;
  for (int i = 0; i < 60; ++i) {
    Image g(8 + int(rng() % 14), 20 + int(rng() % 12));
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) g.set(x, y, (x < 3 || y > g.h - 4 || (x + y + i) % 9 < 2) && rng() % 11 != 0);
    glyphs.push_back(g);
  }
  // Lines of words.
  TextSpec text;
  text.firstDt = 1;
  Image page(w, h);
  for (int line = 0; line < 70; ++line) {
    Strip strip;
    strip.dt = line == 0 ? 151 : 48;
    int64_t x = 150;
    const int64_t t = 150 + int64_t(line) * 48;
    for (int i = 0; x < w - 200; ++i) {
      Instance in;
      in.id = uint32_t(rng() % glyphs.size());
      const int64_t gap = (i % 7 == 6) ? 14 : 2;
      in.s = i == 0 ? 150 : gap;
      if (i > 0) x += gap;
      const Image& g = glyphs[in.id];
      for (int yy = 0; yy < g.h; ++yy)
        for (int xx = 0; xx < g.w; ++xx)
          if (g.at(xx, yy)) page.set(int(x + xx), int(t - (g.h - 1) + yy), 1);
      x += g.w - 1;
      strip.instances.push_back(in);
    }
    text.strips.push_back(strip);
  }
  text.corner = 0;  // bottom left: lines share their base line
  auto pageStream = [&](std::vector<Segment> Segments) {
    Segment info = Seg(0, 48, PageInfo(w, h), {});
    Segments.insert(Segments.begin(), info);
    Segments.push_back(Seg(9, 49, Bytes(), {}));
    return Concat(Segments);
  };
  WriteAll(Dir + "/synthetic-generic-template0.jb2",
           pageStream({Seg(1, 38, GenericRegionData(page, 0, 0, 0, 0, kNominalAt[0], true), {})}));
  WriteAll(Dir + "/synthetic-generic-template2.jb2",
           pageStream({Seg(1, 38, GenericRegionData(page, 0, 0, 0, 2, kNominalAt[2], false), {})}));
  WriteAll(Dir + "/synthetic-generic-mmr.jb2", pageStream({Seg(1, 38, MMRRegionData(page, 0, 0, 0, true), {})}));
  DictSpec dict;
  std::vector<std::vector<NewSymbol>> byHeight(64);
  std::vector<Image> order;
  for (const auto& g : glyphs) {
    NewSymbol n;
    n.img = g;
    byHeight[size_t(g.h)].push_back(n);
  }
  for (auto& cls : byHeight) {
    if (cls.empty()) continue;
    for (auto& n : cls) order.push_back(n.img);
    dict.classes.push_back(cls);
  }
  // Symbol IDs follow the dictionary's order (by height class).
  for (auto& strip : text.strips)
    for (auto& in : strip.instances) {
      const Image& g = glyphs[in.id];
      for (size_t k = 0; k < order.size(); ++k)
        if (order[k].w == g.w && order[k].h == g.h && order[k].px == g.px) in.id = uint32_t(k);
    }
  dict.exportRuns = {0, int64_t(glyphs.size())};
  dict.numExported = uint32_t(glyphs.size());
  WriteAll(Dir + "/synthetic-text.jb2", pageStream({Seg(1, 0, SymbolDictionaryData(dict, {}), {}),
                                                    Seg(2, 6, TextRegionData(text, w, h, 0, 0, 0, order), {1})}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") {
    MakeStreams(argv[2]);
    return 0;
  }
  if (argc < 4) {
    std::fputs("usage: bench_jbig2 pbm OUT.pbm DATA [GLOBALS] | time REPEAT DATA [GLOBALS] | make DIR\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<uint8_t> data = ReadAll(argv[3]);
  const std::vector<uint8_t> globals = argc > 4 ? ReadAll(argv[4]) : std::vector<uint8_t>();
  pdfbase::TJBIG2Page page;
  if (mode == "pbm") {
    if (!pdfbase::DecodeJBIG2Page(data.data(), data.size(), globals.data(), globals.size(), page)) {
      std::fputs("bench_jbig2: no page decoded\n", stderr);
      return 1;
    }
    const std::string header = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    return WriteAll(argv[2], header, page.bits.data(), page.bits.size()) ? 0 : 1;
  }
  if (mode == "time") {
    const int repeat = std::max(1, std::atoi(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
      pdfbase::DecodeJBIG2Page(data.data(), data.size(), globals.data(), globals.size(), page);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", spent.count() / repeat);
    return 0;
  }
  std::fprintf(stderr, "bench_jbig2: unknown mode %s\n", mode.c_str());
  return 2;
}
