// Decodes one JBIG2 embedded stream (with optional globals) with the engine's decoder.
//   bench_jbig2 pbm OUT.pbm DATA [GLOBALS]     writes page 1 as a binary PBM
//   bench_jbig2 time REPEAT DATA [GLOBALS]     decodes REPEAT times, prints the seconds per decode
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/codecs/VarnettePDFLibraryJBIG2.h"

namespace {

std::vector<uint8_t> ReadAll(const char* Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: bench_jbig2 pbm OUT.pbm DATA [GLOBALS] | time REPEAT DATA [GLOBALS]\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<uint8_t> data = ReadAll(argv[3]);
  const std::vector<uint8_t> globals = argc > 4 ? ReadAll(argv[4]) : std::vector<uint8_t>();
  engine::TJBIG2Page page;
  if (mode == "pbm") {
    if (!engine::DecodeJBIG2Page(data.data(), data.size(), globals.data(), globals.size(), page)) {
      std::cerr << "bench_jbig2: no page decoded\n";
      return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << "P4\n" << page.width << " " << page.height << "\n";
    out.write(reinterpret_cast<const char*>(page.bits.data()), std::streamsize(page.bits.size()));
    return out ? 0 : 1;
  }
  if (mode == "time") {
    const int repeat = std::max(1, std::atoi(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
      engine::DecodeJBIG2Page(data.data(), data.size(), globals.data(), globals.size(), page);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", spent.count() / repeat);
    return 0;
  }
  std::cerr << "bench_jbig2: unknown mode " << mode << "\n";
  return 2;
}
