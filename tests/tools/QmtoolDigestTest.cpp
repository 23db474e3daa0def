// qmtool digest against the coreutils digest programs over the whole corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "tests/support/TestSupport.h"
#include "tools/qmtool/Digest.h"

namespace {

namespace fs = std::filesystem;

const char* const kAlgorithms[] = {"md5", "sha256", "sha384", "sha512"};

// path -> lower-case hex digest, from one run of `<algorithm>sum -z` over all files.
std::map<std::string, std::string> OracleDigests(const std::string& algorithm, const std::vector<fs::path>& files) {
  std::vector<std::string> argv = {algorithm + "sum", "-z", "--"};
  for (const auto& f : files) argv.push_back(f.string());
  const qmtest::RunResult r = qmtest::Run(argv, 300);
  std::map<std::string, std::string> digests;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\0', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string record = r.out.substr(start, end - start);
    const size_t gap = record.find("  ");
    if (gap != std::string::npos) digests[record.substr(gap + 2)] = record.substr(0, gap);
    start = end + 1;
  }
  return digests;
}

std::string QmtoolDigest(const std::string& algorithm, const std::string& path) {
  const qmtest::RunResult r = qmtest::Run({qmtest::QmTool(), "digest", algorithm, path}, 120);
  return r.exitCode == 0 ? r.out : "exit " + std::to_string(r.exitCode) + ": " + r.err;
}

// Every corpus file is digested once, the algorithms taking turns, so each algorithm meets a quarter
// of the corpus (about 160 files of every kind). The tool's digest code runs on every file in this
// process; the tool itself, a whole process each time (costly under the sanitizers), on every
// sixteenth file and on the largest ones, whose reading takes many slices.
TEST(QmtoolDigest, MatchesCoreutilsOnTheCorpus) {
  const std::vector<fs::path> files = qmtest::CorpusFiles("", "");
  if (files.empty()) QM_SKIP_CORPUS("no corpus files");
  for (const char* a : kAlgorithms)
    if (!qmtest::HaveTool(std::string(a) + "sum")) GTEST_SKIP() << a << "sum missing";

  std::map<std::string, std::string> oracle[4];
  for (int a = 0; a < 4; ++a) {
    std::vector<fs::path> mine;
    for (size_t i = a; i < files.size(); i += 4) mine.push_back(files[i]);
    oracle[a] = OracleDigests(kAlgorithms[a], mine);
  }

  std::vector<size_t> bySize(files.size());
  for (size_t i = 0; i < files.size(); ++i) bySize[i] = i;
  std::sort(bySize.begin(), bySize.end(),
            [&](size_t x, size_t y) { return fs::file_size(files[x]) > fs::file_size(files[y]); });
  std::vector<bool> throughTool(files.size());
  for (size_t i = 0; i < files.size(); i += 16) throughTool[i] = true;
  for (size_t k = 0; k < bySize.size() && k < 4; ++k) throughTool[bySize[k]] = true;

  // The same code path runs many times here; leak checking each exit would double the cost, and the
  // other tests of this file keep it on.
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);

  std::vector<std::string> ours(files.size()), tool(files.size());
  qmtest::ForEachInParallel(files.size(), [&](size_t i) {
    std::string hex, error;
    const int code = qmtool::FileDigest(kAlgorithms[i % 4], files[i].string(), hex, error);
    ours[i] = code == 0 ? hex + "\n" : "exit " + std::to_string(code) + ": " + error;
    if (throughTool[i]) tool[i] = QmtoolDigest(kAlgorithms[i % 4], files[i].string());
  });
  if (old)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");

  size_t compared = 0, byTool = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto it = oracle[i % 4].find(files[i].string());
    if (it == oracle[i % 4].end()) continue;  // the oracle could not read it: no reference
    EXPECT_EQ(ours[i], it->second + "\n") << kAlgorithms[i % 4] << " " << files[i];
    ++compared;
    if (throughTool[i]) {
      EXPECT_EQ(tool[i], it->second + "\n") << "qmtool digest " << kAlgorithms[i % 4] << " " << files[i];
      ++byTool;
    }
  }
  EXPECT_GT(compared, files.size() * 9 / 10);
  EXPECT_GE(byTool, files.size() / 16);
}

TEST(QmtoolDigest, AllAlgorithmsOnEmptyAndMultiBlockFiles) {
  qmtest::TempDir dir;
  const fs::path empty = dir / "empty.bin", big = dir / "big.bin";
  qmtest::WriteFile(empty, "");
  std::string bytes(3 * (1 << 20) + 12345, '\0');  // crosses the tool's read slices
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 2654435761u >> 13);
  qmtest::WriteFile(big, bytes);
  for (const char* a : kAlgorithms) {
    if (!qmtest::HaveTool(std::string(a) + "sum")) continue;
    const auto oracle = OracleDigests(a, {empty, big});
    EXPECT_EQ(QmtoolDigest(a, empty.string()), oracle.at(empty.string()) + "\n") << a;
    EXPECT_EQ(QmtoolDigest(a, big.string()), oracle.at(big.string()) + "\n") << a;
  }
}

TEST(QmtoolDigest, UsageErrorsExitWithTwo) {
  qmtest::TempDir dir;
  const std::string present = (dir / "x").string();
  qmtest::WriteFile(present, "x");
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"digest", "md5", (dir / "missing").string()}},
      {{"digest", "sha1", present}},
      {{"digest", "md5"}},
      {{"digest", "md5", present, present}},
      {{"digest", "md5", dir.path().string()}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {qmtest::QmTool()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const qmtest::RunResult r = qmtest::Run(argv, 60);
    EXPECT_EQ(r.exitCode, 2) << c.args.back();
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("qmtool: "), std::string::npos);
  }
}

}  // namespace
