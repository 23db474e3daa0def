// Damaged files on every command that reads them: one answer for one file, whichever road reads it.
// An encrypted file cut short is refused or read as encrypted, never written or drawn as plain; a
// catalog that leads to no page tree is refused in the same words everywhere, and one whose tree
// can be recovered gives the same page everywhere; the object layer reads the pages the engine
// reads where a chain of cross-reference sections breaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

using qmtest::Qm;

const std::string kContent = "0 0 1 rg 20 20 160 160 re f";

std::string ContentStream() {
  return "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "\nendstream";
}

// The page's content as qpdf reads the file (decrypting it with the empty user password), or why
// the file does not pass qpdf --check.
std::string WrittenFileProblem(const fs::path& File) {
  if (const std::string Complaint = qmtest::QpdfFileComplaint(File); !Complaint.empty()) return Complaint;
  const auto R = qmtest::Run({"qpdf", "--qdf", "--object-streams=disable", File.string(), "-"}, 60);
  if (R.out.find(kContent) == std::string::npos) return File.string() + " does not hold the page's content as plain";
  return std::string();
}

int PageCount(const qmtest::RunResult& R) {
  qmtest::JsonValue V;
  if (R.exitCode != 0 || !qmtest::ParseJson(R.out, V)) return -1;
  return static_cast<int>(V["pages"].items.size());
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// A one-page file encrypted by qpdf with the empty user password (so that an intact file opens
// without one), cut at a table of lengths: from just after its encryption dictionary's Filter to
// the file's last byte. Every road either refuses the file with a message or reads it as the
// encrypted file it is: drawn, the page shows its content; written, the page holds it as plain.
TEST(QmtoolDamagedFiles, AnEncryptedFileCutShortIsNeverWrittenOrDrawnAsPlain) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  const fs::path Plain = Dir / "plain.pdf";
  qmtest::WriteFile(
      Plain, qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                     ContentStream(), "<< /Title (secret title) >>"}));
  const struct {
    const char* Name;
    std::vector<std::string> Options;
  } Variants[] = {
      {"rc4-40", {"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"}},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
      {"aes-128", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
      {"aes-256", {"--encrypt", "", "owner", "256", "--"}},
  };
  struct TCut {
    std::string Name;
    fs::path File;
    bool TrailerGone;  // cut before its trailer's keyword: only the dictionary tells the encryption
  };
  std::vector<TCut> Cuts;
  for (const auto& V : Variants) {
    std::vector<std::string> Argv = {"qpdf"};
    Argv.insert(Argv.end(), V.Options.begin(), V.Options.end());
    const fs::path Encrypted = Dir / (std::string(V.Name) + ".pdf");
    Argv.insert(Argv.end(), {Plain.string(), Encrypted.string()});
    ASSERT_EQ(qmtest::Run(Argv, 60).exitCode, 0) << V.Name;
    const std::string Bytes = qmtest::ReadFile(Encrypted);
    const size_t Filter = Bytes.rfind("/Standard");
    const size_t Trailer = Bytes.rfind("trailer");
    ASSERT_NE(Filter, std::string::npos) << V.Name;
    ASSERT_NE(Trailer, std::string::npos) << V.Name;
    const size_t From = Filter + 10;
    std::vector<size_t> Lengths = {Bytes.size() - 1};
    for (size_t I = 0; I < 5; ++I) Lengths.push_back(From + I * (Bytes.size() - From) / 5);
    for (size_t Length : Lengths) {
      TCut C{
          std::string(V.Name) + " cut to " + std::to_string(Length) + " of " + std::to_string(Bytes.size()) + " bytes",
          Dir / (std::string(V.Name) + "-" + std::to_string(Length) + ".pdf"), Length <= Trailer};
      qmtest::WriteFile(C.File, Bytes.substr(0, Length));
      Cuts.push_back(C);
    }
  }
  qmtest::ForEachInParallel(Cuts.size(), [&](size_t I) {
    const TCut& C = Cuts[I];
    const std::string F = C.File.string();
    const fs::path Out = Dir / ("out-" + std::to_string(I));
    fs::create_directories(Out);
    // A road that refuses says why; one that goes through reads the file as encrypted.
    const auto Refused = [&](const qmtest::RunResult& R, const char* Road) {
      if (R.exitCode == 0) return false;
      EXPECT_FALSE(R.err.empty()) << C.Name << ", " << Road << ": refused without a word";
      return true;
    };
    const auto Written = [&](const fs::path& File, const char* Road) {
      EXPECT_EQ(WrittenFileProblem(File), "") << C.Name << ", " << Road;
    };

    qmtest::JsonValue Info;
    const auto InfoRun = Qm({"info", F});
    ASSERT_TRUE(qmtest::ParseJson(InfoRun.out, Info)) << C.Name << ": " << InfoRun.out << InfoRun.err;
    EXPECT_TRUE(Info["result"].number != 0 || Info["encrypted"].boolean) << C.Name << ": " << InfoRun.out;

    const auto Render = Qm({"render", F, "1", "20", (Out / "page.png").string()});
    if (!Refused(Render, "render") && qmtest::HaveTool("convert"))
      EXPECT_EQ(qmtest::PixelOf((Out / "page.png").string(), 28, 28), "srgb(0,0,255)") << C.Name << ": render";

    if (!Refused(Qm({"save", F, (Out / "saved.pdf").string()}), "save")) Written(Out / "saved.pdf", "save");

    const auto Extract = Qm({"extract", F, "1", (Out / "extracted.pdf").string()});
    if (!Refused(Extract, "extract")) Written(Out / "extracted.pdf", "extract");
    if (C.TrailerGone) EXPECT_TRUE(Has(Extract.err, "encryption dictionary")) << C.Name << ": extract: " << Extract.err;

    if (!Refused(Qm({"split", F, (Out / "split").string()}), "split"))
      for (const auto& E : fs::directory_iterator(Out / "split")) Written(E.path(), "split");

    if (!Refused(Qm({"merge", F, Plain.string(), (Out / "merged.pdf").string()}), "merge"))
      Written(Out / "merged.pdf", "merge");

    qmtest::JsonValue Call;
    const auto CallRun = Qm({"call", "--out", (Out / "called.pdf").string(), F});
    ASSERT_TRUE(qmtest::ParseJson(CallRun.out, Call)) << C.Name << ": " << CallRun.out << CallRun.err;
    // A load refused leaves the facade its own new document, which is what it saves then.
    if (Call["load"].number == 1 && Call["saved"].number == 1) Written(Out / "called.pdf", "call");
    if (C.TrailerGone) EXPECT_NE(Call["load"].number, 1) << C.Name << ": call";

    const auto Model = Qm({"model", F});
    if (!Refused(Model, "model")) EXPECT_TRUE(Has(Model.out, "\"encryption\"")) << C.Name << ": model";
    if (C.TrailerGone) EXPECT_TRUE(Has(Model.err, "encryption dictionary")) << C.Name << ": model: " << Model.err;

    if (!Refused(Qm({"cossave", F, (Out / "cossaved.pdf").string()}), "cossave"))
      Written(Out / "cossaved.pdf", "cossave");
  });
}

// One document of three pages and its table, then an update that redefines object 7 and whose
// trailer links to the first section through the Links given.
std::string UpdatedFile(const std::function<std::string(const std::string& Base, size_t Update)>& Links) {
  const std::string Base = qmtest::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>", ContentStream(), "(old)"});
  std::string Pdf = Base;
  const size_t Object = Pdf.size();
  Pdf += "7 0 obj\n(new)\nendobj\n";
  const size_t Update = Pdf.size();
  char Row[32];
  std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Object);
  Pdf += "xref\n0 1\n0000000000 65535 f \n7 1\n" + std::string(Row) + "trailer\n<< /Size 8 /Root 1 0 R " +
         Links(Base, Update) + " >>\nstartxref\n" + std::to_string(Update) + "\n%%EOF\n";
  return Pdf;
}

std::string Prev(size_t At) { return "/Prev " + std::to_string(At); }

size_t FirstTable(const std::string& Base) { return Base.rfind("xref\n0 "); }

// A chain of sections that breaks after the newest one read whole: the object layer reads the
// pages the engine reads, says it rebuilt its index, and saves a sound file of them.
TEST(QmtoolDamagedFiles, TheObjectLayerReadsTheEnginesPagesWhereTheSectionChainBreaks) {
  using TLinks = std::function<std::string(const std::string&, size_t)>;
  const struct {
    const char* Name;
    TLinks Links;
    bool Broken;
  } Cases[] = {
      {"a sound chain", [](const std::string& B, size_t) { return Prev(FirstTable(B)); }, false},
      {"Prev a few bytes into startxref", [](const std::string& B, size_t) { return Prev(B.rfind("startxref") + 3); },
       true},
      {"Prev past the end", [](const std::string&, size_t) { return Prev(100000000); }, true},
      {"Prev at an object", [](const std::string& B, size_t) { return Prev(B.find("3 0 obj")); }, true},
      {"Prev back to the update", [](const std::string&, size_t U) { return Prev(U); }, true},
      {"XRefStm that leads nowhere",
       [](const std::string& B, size_t) {
         return "/XRefStm " + std::to_string(B.find("2 0 obj") + 4) + " " + Prev(FirstTable(B));
       },
       true},
  };
  qmtest::TempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path File = Dir / "updated.pdf";
    qmtest::WriteFile(File, UpdatedFile(C.Links));
    const int Engine = PageCount(Qm({"pages", File.string()}));
    ASSERT_EQ(Engine, 3) << "the engine reads the file";
    const auto Model = Qm({"model", File.string()});
    EXPECT_EQ(PageCount(Model), Engine) << Model.err;
    const auto Dump = Qm({"cosdump", File.string()});
    EXPECT_EQ(Has(Dump.out, "\"rebuilt-index\""), C.Broken) << Dump.out.substr(Dump.out.rfind("\"diagnostics\""));
    const fs::path Saved = Dir / "saved.pdf";
    ASSERT_EQ(Qm({"cossave", File.string(), Saved.string()}).exitCode, 0);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Saved), "");
    EXPECT_EQ(PageCount(Qm({"pages", Saved.string()})), Engine);
  }
}

// A catalog whose Pages the damage made into something else: every road that reads pages gives one
// answer, the same pages or the same refusal, and a road that copies what it repaired says so.
TEST(QmtoolDamagedFiles, ACatalogAndItsPagesGetOneAnswerOnEveryRoad) {
  const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>";
  const auto File = [&](const std::string& Catalog, const std::string& Pages, bool StartXRef) {
    std::string Pdf = qmtest::PdfFromObjects({Catalog, Pages, ContentStream(), Page});
    if (!StartXRef) Pdf.replace(Pdf.rfind("startxref"), 9, "startxre_");
    return Pdf;
  };
  const std::string Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string NoTree = "no catalog with a page tree, even after a rebuild";
  const struct {
    const char* Name;
    std::string Pdf;
    int Pages;         // -1: refused
    std::string Said;  // in what the copying roads say (on stderr), refused or not
  } Cases[] = {
      {"a hex string the damage left open, before a stream",
       File(Catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 <1e", true), 1, ""},
      {"the same, and no startxref", File(Catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 <1e", false), 1,
       "read as repaired"},
      {"a page in the node's place", File(Catalog, "<< /Type /Page /MediaBox [0 0 200 200] /Contents 3 0 R >>", true),
       1, "a node holding that one page was put above it"},
      {"the node cut to garbage", File(Catalog, std::string("<< /Type /Pag\0\xff\x13garbage\xfe(((", 27), true), -1,
       NoTree},
      {"the node cut to garbage, no startxref",
       File(Catalog, std::string("<< /Type /Pag\0\xff\x13garbage\xfe(((", 27), false), -1, NoTree},
      {"the node written in the catalog",
       File("<< /Type /Catalog /Pages << /Type /Pages /Kids [4 0 R] /Count 1 >> >>", "(unused)", true), 1, ""},
  };
  qmtest::TempDir Dir;
  const fs::path Good = Dir / "good.pdf";
  qmtest::WriteFile(Good, File(Catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", true));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path In = Dir / "damaged.pdf";
    qmtest::WriteFile(In, C.Pdf);
    const auto Pages = Qm({"pages", In.string()});
    EXPECT_EQ(PageCount(Pages), C.Pages) << Pages.err;
    const auto Render = Qm({"render", In.string(), "1", "20", (Dir / "page.png").string()});
    EXPECT_EQ(Render.exitCode == 0, C.Pages > 0) << Render.err;
    const fs::path Extracted = Dir / "extracted.pdf";
    const auto Extract = Qm({"extract", In.string(), "1", Extracted.string()});
    EXPECT_EQ(Extract.exitCode == 0, C.Pages > 0) << Extract.err;
    const fs::path Parts = Dir / "parts";
    fs::remove_all(Parts);
    const auto Split = Qm({"split", In.string(), Parts.string()});
    EXPECT_EQ(Split.exitCode == 0 ? static_cast<int>(std::distance(fs::directory_iterator(Parts), {})) : -1, C.Pages)
        << Split.err;
    const auto Merge = Qm({"merge", In.string(), Good.string(), (Dir / "merged.pdf").string()});
    EXPECT_EQ(Merge.exitCode == 0, C.Pages > 0) << Merge.err;
    for (const auto* R : {&Extract, &Split, &Merge})
      EXPECT_TRUE(Has(R->err, C.Said)) << "copying road said: " << R->err;
    if (C.Pages < 0) {
      for (const auto* R : {&Pages, &Render}) EXPECT_TRUE(Has(R->err, NoTree)) << R->err;
      continue;
    }
    EXPECT_EQ(WrittenFileProblem(Extracted), "");
    EXPECT_EQ(PageCount(Qm({"pages", (Dir / "merged.pdf").string()})), C.Pages + 1);
  }
}

}  // namespace
