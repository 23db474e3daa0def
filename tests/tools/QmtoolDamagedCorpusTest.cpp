// One damaged file, one answer: for every PDF of the corpus's damaged files and of the fuzz targets'
// seeds and regressions, every road that reads pages (the document load behind info, pages and
// render; extract, split and merge; the object layer's model and cossave; the program's page
// loader) gives the same page count, or refuses the file. (What the copies of a damaged file hold of its
// damage, a content stream cut short, is not looked at here: the copies carry it as they found it.) Each file runs
// every road once, side by side with the others; the damaged files are small, so the whole sweep is a few hundred short
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolRoads.h"

namespace {

namespace fs = std::filesystem;

// A PDF: "%PDF-" or the PostScript wrapper's marker within its first 1024 bytes, as every reader
// looks for its header.
bool LooksLikePdf(const fs::path& File) {
  std::ifstream In(File, std::ios::binary);
  std::string Head(1024, '\0');
  In.read(Head.data(), static_cast<std::streamsize>(Head.size()));
  Head.resize(static_cast<size_t>(In.gcount()));
  return Head.find("%PDF-") != std::string::npos || Head.find("%!PS-Adobe-") != std::string::npos;
}

// The PDFs the fuzz targets start from and keep as regressions, one of each content.
std::vector<fs::path> FuzzPdfs() {
  std::vector<fs::path> Files;
  std::map<std::string, bool> Seen;
  for (const char* Folder : {"fuzz/seeds", "fuzz/regressions"}) {
    const fs::path Root = qmtest::SourceDir() / Folder;
    if (!fs::is_directory(Root)) continue;
    for (const auto& E : fs::recursive_directory_iterator(Root)) {
      if (!E.is_regular_file() || !LooksLikePdf(E.path())) continue;
      if (Seen.emplace(qmtest::ReadFile(E.path()), true).second) Files.push_back(E.path());
    }
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

// Files whose damage lies inside the objects that hold the page tree, where the two libraries'
// object parsers recover differently: a catalog whose PageLabels lost a ">>" and holds bytes that are
// no value before its Pages (the engine's parser ends the dictionary there, the object layer's steps
// over them), a node cut inside its Kids by the next object's header. Every road of the engine still
// gives one answer for them; the object layer's is left aside.
const char* const kParsedOtherwise[] = {"pages-unreadable.pdf", "timeout-2e6ae162be0f430ca39c0eca12095a0e6f8d9166"};

bool ParsedOtherwise(const fs::path& File) {
  for (const char* Name : kParsedOtherwise)
    if (File.filename() == Name) return true;
  return false;
}

TEST(QmtoolDamagedCorpus, EveryRoadGivesOneAnswerForEachDamagedFile) {
  std::vector<fs::path> Files = qmtest::CorpusFiles("pdf/damaged", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no PDF under pdf/damaged");
  const std::vector<fs::path> Fuzz = FuzzPdfs();
  ASSERT_GT(Fuzz.size(), 50u) << "the fuzz targets' PDFs are missing";
  Files.insert(Files.end(), Fuzz.begin(), Fuzz.end());
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  ASSERT_EQ(qmtest::QpdfFileComplaint(Good), "");
  std::vector<std::string> Found(Files.size());
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const qmtest::TRoadAnswers A = qmtest::RunRoads(Files[I], Good, Dir / ("run-" + std::to_string(I)));
    Found[I] = qmtest::Disagreements(A, ParsedOtherwise(Files[I]));
    fs::remove_all(Dir / ("run-" + std::to_string(I)));
  });
  size_t Disagreeing = 0;
  for (size_t I = 0; I < Files.size(); ++I) {
    if (Found[I].empty()) continue;
    ++Disagreeing;
    ADD_FAILURE() << Files[I].string() << ":\n" << Found[I];
  }
  EXPECT_EQ(Disagreeing, 0u) << "of " << Files.size() << " files";
}

}  // namespace
