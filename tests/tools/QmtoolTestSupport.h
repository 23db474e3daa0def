// What the tests of qmtool's commands share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qmtest {

// qmtool started as a child with the arguments given.
inline RunResult Qm(const std::vector<std::string>& Args, int Timeout = 180) {
  std::vector<std::string> Argv = {QmTool()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return Run(Argv, Timeout);
}

// qmtool started as a child with the image budget lowered to Megabytes, so that the roads of its
// pictures are reached with small ones.
inline RunResult QmWithinBudget(int Megabytes, const std::vector<std::string>& Args, int Timeout = 180) {
  std::vector<std::string> Argv = {"/usr/bin/env", "QM_IMAGE_BUDGET_MB=" + std::to_string(Megabytes), QmTool()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return Run(Argv, Timeout);
}

// qmtool started as QmWithinBudget starts it, where no block it allocates may pass the budget: the
// sanitizers' allocator fails the run at the first larger one. A road that holds its picture a row
// at a time, or counts what it holds whole, shows so even where one block of the whole picture would
// fit in memory. (Without a sanitizer the allocator takes no such bound, and only the budget holds.)
inline RunResult QmInBlocksWithinBudget(int Megabytes, const std::vector<std::string>& Args, int Timeout = 180) {
  const char* Options = std::getenv("ASAN_OPTIONS");
  const std::string Blocks = "max_allocation_size_mb=" + std::to_string(Megabytes);
  std::vector<std::string> Argv = {"/usr/bin/env", "QM_IMAGE_BUDGET_MB=" + std::to_string(Megabytes),
                                   "ASAN_OPTIONS=" + (Options && *Options ? std::string(Options) + ":" : "") + Blocks,
                                   QmTool()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return Run(Argv, Timeout);
}

// The colour of pixel (X, Y) of a picture file as ImageMagick reads it: "srgb(R,G,B)" or "gray(V)".
inline std::string PixelOf(const std::string& Path, int X, int Y) {
  return Run({"convert", Path, "-format", "%[pixel:p{" + std::to_string(X) + "," + std::to_string(Y) + "}]", "info:"})
      .out;
}

// The colours of several pixels of a picture file, as PixelOf gives each, read in one run.
inline std::vector<std::string> PixelsOf(const std::string& Path, const std::vector<std::pair<int, int>>& At) {
  std::string Format;
  for (const auto& [X, Y] : At) Format += "%[pixel:p{" + std::to_string(X) + "," + std::to_string(Y) + "}]\n";
  const std::string Out = Run({"convert", Path, "-format", Format, "info:"}).out;
  std::vector<std::string> Colours;
  for (size_t From = 0, To; (To = Out.find('\n', From)) != std::string::npos; From = To + 1)
    Colours.push_back(Out.substr(From, To - From));
  Colours.resize(At.size());
  return Colours;
}

// A file of the corpus by its path inside it.
inline std::string Corpus(const std::string& Rel) { return (CorpusDir() / Rel).string(); }

// A share as a percentage with two decimals, for messages.
inline std::string Percent(double Share) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.2f %%", Share * 100);
  return Text;
}

}  // namespace qmtest
