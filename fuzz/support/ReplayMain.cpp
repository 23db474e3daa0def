// Replays kept fuzz inputs through a target without libFuzzer, for the regular test run.
// Usage: fuzz_replay TARGET [FILE|FOLDER...]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/support/ReplayTargets.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const TReplayTarget* target = nullptr;
  for (const TReplayTarget* t = kReplayTargets; argc > 1 && t->Name; ++t)
    if (std::strcmp(t->Name, argv[1]) == 0) target = t;
  if (!target) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET [FILE|FOLDER...]; targets:");
    for (const TReplayTarget* t = kReplayTargets; t->Name; ++t) std::fprintf(stderr, " %s", t->Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    fs::path p(argv[i]);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else if (fs::is_regular_file(p, ec)) {
      inputs.push_back(p);
    }
  }
  // An empty run still exercises the target once, so a target that cannot even start fails here.
  target->Run(nullptr, 0);
  for (const auto& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target->Run(bytes.data(), bytes.size());
  }
  std::printf("replayed %zu inputs through %s\n", inputs.size(), target->Name);
  return 0;
}
