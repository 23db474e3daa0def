// Replays kept fuzz inputs through a target without libFuzzer, for the regular test run.
// Usage: fuzz_replay TARGET [FILE|FOLDER...]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "fuzz/support/ReplayTargets.h"
#include "platform/graphics/Graphics.h"

namespace {

namespace fs = std::filesystem;

const TReplayTarget* FindTarget(const char* name) {
  for (const TReplayTarget* t = kReplayTargets; t->Name; ++t)
    if (std::strcmp(t->Name, name) == 0) return t;
  return nullptr;
}

int Usage() {
  std::fprintf(stderr, "usage: fuzz_replay TARGET [FILE|FOLDER...] | fuzz_replay --folders ROOT TARGET...; targets:");
  for (const TReplayTarget* t = kReplayTargets; t->Name; ++t) std::fprintf(stderr, " %s", t->Name);
  std::fprintf(stderr, "\n");
  return 2;
}

void Replay(const TReplayTarget& target, const std::vector<fs::path>& places) {
  std::vector<fs::path> inputs;
  for (const auto& p : places) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else if (fs::is_regular_file(p, ec)) {
      inputs.push_back(p);
    }
  }
  // An empty run still exercises the target once, so a target that cannot even start fails here.
  target.Run(nullptr, 0);
  for (const auto& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.Run(bytes.data(), bytes.size());
  }
  std::printf("replayed %zu inputs through %s\n", inputs.size(), target.Name);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Several targets in one run, each over ROOT/TARGET: a sanitized start costs more than most
  // targets' kept inputs, so the test run replays them in a few processes.
  if (argc > 2 && std::strcmp(argv[1], "--folders") == 0) {
    const fs::path root(argv[2]);
    for (int i = 3; i < argc; ++i)
      if (!FindTarget(argv[i])) return Usage();
    for (int i = 3; i < argc; ++i) {
      // Targets lower the process's limits for fuzzing and keep them lowered: each starts from the
      // defaults, as it does in a process of its own.
      const engine::TScopedEngineLimits engineLimits;
      const platform::TGraphicLimits graphicLimits = platform::GraphicLimits();
      Replay(*FindTarget(argv[i]), {root / argv[i]});
      platform::GraphicLimits() = graphicLimits;
    }
    return 0;
  }
  const TReplayTarget* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
  if (!target) return Usage();
  Replay(*target, std::vector<fs::path>(argv + 2, argv + argc));
  return 0;
}
