// What the tests of qmtool's commands share.
#pragma once

#include <cstdio>
#include <string>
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

// The colour of pixel (X, Y) of a picture file as ImageMagick reads it: "srgb(R,G,B)" or "gray(V)".
inline std::string PixelOf(const std::string& Path, int X, int Y) {
  return Run({"convert", Path, "-format", "%[pixel:p{" + std::to_string(X) + "," + std::to_string(Y) + "}]", "info:"})
      .out;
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
