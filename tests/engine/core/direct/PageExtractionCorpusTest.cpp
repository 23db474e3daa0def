// No operation that writes reports success over lost data: on a sample of the corpus (every kind of
// folder, damaged files included), save, extract, split and merge either fail with a code or write
// pages that show what the input's pages show (content decoded, resources a page can reach).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/direct/PageExtraction.h"
#include "engine/core/document/Document.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/document/PageContents.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Views = std::vector<doctest::TPageView>;

// Files of at most MaxPages pages are compared whole; larger ones are left to the benchmarks.
constexpr int32_t kMaxPages = 24;
constexpr uintmax_t kMaxBytes = 400000;

std::string Written(platform::TMemoryStream& Out) {
  std::string Bytes(static_cast<size_t>(Out.Size()), '\0');
  Out.SetPosition(0);
  if (!Bytes.empty()) Out.Read(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  return Bytes;
}

// The problem of one written file against the input's pages (Repeat: the pages come that often).
std::string Compare(const std::string& What, const std::string& Bytes, const Views& In, size_t Repeat = 1) {
  const auto Out = doctest::ReadPageViews(Bytes);
  if (!Out) return What + ": the file written does not load";
  if (Out->size() != In.size() * Repeat)
    return What + ": " + std::to_string(Out->size()) + " pages written for " + std::to_string(In.size() * Repeat);
  for (size_t I = 0; I < Out->size(); ++I)
    if (!((*Out)[I] == In[I % In.size()]))
      return What + ": page " + std::to_string(I + 1) + " has " + doctest::Describe((*Out)[I]) +
             " where the input has " + doctest::Describe(In[I % In.size()]);
  return "";
}

TEST(PageExtractionCorpus, NothingWrittenWithSuccessLosesAPageContentOrResource) {
  std::vector<fs::path> Sample;
  for (const fs::path& File : qmtest::CorpusFiles("pdf", ".pdf")) {
    std::error_code Ec;
    const std::string Rel = fs::relative(File, qmtest::CorpusDir()).string();
    if (Rel.find("/real/") != std::string::npos || Rel.find("/encrypted/") != std::string::npos) continue;
    if (fs::file_size(File, Ec) <= kMaxBytes && !Ec) Sample.push_back(File);
  }
  if (Sample.empty()) QM_SKIP_CORPUS("no corpus files in pdf/");
  // Every third file: each folder is sampled, and the test stays cheap under the sanitizers.
  std::vector<fs::path> Chosen;
  for (size_t I = 0; I < Sample.size(); I += 3) Chosen.push_back(Sample[I]);
  qmtest::TempDir Dir;
  int Compared = 0;
  std::vector<std::string> Problems;
  for (const fs::path& File : Chosen) {
    const std::string Name = fs::relative(File, qmtest::CorpusDir()).string();
    const std::string Bytes = qmtest::ReadFile(File);
    const auto In = doctest::ReadPageViews(Bytes, kMaxPages + 1);
    if (!In || In->empty() || In->size() > static_cast<size_t>(kMaxPages)) continue;
    ++Compared;
    auto Note = [&](const std::string& Problem) {
      if (!Problem.empty()) Problems.push_back(Name + ": " + Problem);
    };
    {
      engine::TPDFDocument Doc;
      if (doctest::LoadBytes(Doc, Bytes) == engine::TPDFDocument::LoadOK) {
        const std::string Saved = Doc.SaveToString();
        if (!Saved.empty()) Note(Compare("save", Saved, *In));
      }
    }
    {
      platform::TMemoryStream Src, Out;
      Src.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      Src.SetPosition(0);
      if (engine::ExtractStreamPages(Src, "", 0, "1-" + std::to_string(In->size()), Out) == 0)
        Note(Compare("extract", Written(Out), *In));
    }
    {
      platform::TMemoryStream A, B, Out;
      A.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      B.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      A.SetPosition(0);
      B.SetPosition(0);
      if (engine::MergeStreams(A, B, Out) == 0) Note(Compare("merge", Written(Out), *In, 2));
    }
    const fs::path Parts = Dir.path() / std::to_string(Compared);
    fs::create_directories(Parts);
    const auto PartName = [&](int32_t P) { return (Parts / (std::to_string(P) + ".pdf")).string(); };
    if (engine::SplitFilePages(File.string(), "", 0, PartName) == 0) {
      for (size_t P = 1; P <= In->size(); ++P) {
        const fs::path Part = PartName(static_cast<int32_t>(P));
        if (!fs::exists(Part)) {
          Note("split: page " + std::to_string(P) + " not written");
          continue;
        }
        Note(Compare("split page " + std::to_string(P), qmtest::ReadFile(Part), {(*In)[P - 1]}));
      }
    }
  }
  EXPECT_GE(Compared, 10) << "too few corpus files compared";
  std::string All;
  for (const std::string& P : Problems) All += P + "\n";
  EXPECT_TRUE(Problems.empty()) << Problems.size() << " operations reported success over lost data:\n" << All;
}

}  // namespace
