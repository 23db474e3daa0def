// A row saved as the workspace saves it: MergeFiles(A, B, C) once per further page, the output
// becoming the next A and the old A the next C. From the third merge on, C is extended in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <tuple>

#include "engine/api/Facade.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/engine/core/direct/OpenedReader.h"

namespace rowsave {

using engine::TBriskPDF;
namespace fs = std::filesystem;

// A one-page file: portrait or landscape, a box placed by I, every third page a text field, all
// pages the same graphics state (written once in a saved row).
std::string RowPage(int I) {
  const bool Field = I % 3 == 0;
  const std::string Box = I % 2 == 0 ? "[0 0 842 595]" : "[0 0 595 842]";
  const std::string Draw = "/G1 gs " + std::to_string(20 + 7 * I) + " 40 100 80 re f";
  return qmtest::PdfFromObjects({
      std::string("<< /Type /Catalog /Pages 2 0 R") + (Field ? " /AcroForm << /Fields [5 0 R] >>" : "") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + Box + " /Contents 4 0 R /Resources << /ExtGState << /G1 6 0 R >> >>" +
          (Field ? " /Annots [5 0 R]" : "") + " >>",
      "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream",
      Field ? "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + std::to_string(I) +
                  ") /Rect [100 100 200 120] /P 3 0 R /F 4 >>"
            : "<< >>",
      "<< /Type /ExtGState /ca 0.5 >>",
  });
}

// How the pages after the first reach the merge: each copied into a work file for MergeFiles, or
// read into memory for MergeFileAndBytes (as the workspace holds them).
enum class TRoad { Files, Memory };

// The workspace's save of a row of one-page files into Out, through F; false when a merge fails.
bool SaveRow(TBriskPDF& F, const std::vector<fs::path>& Pages, const fs::path& Out, const fs::path& Temp,
             const std::function<void(size_t Merge)>& BetweenMerges = nullptr, TRoad Road = TRoad::Files) {
  fs::path A = Temp / "~Coll_Temp.pdf", B = Temp / "~Out_Temp.pdf", C = Out;
  C.replace_extension();
  C += "~tmp.pdf";
  if (Pages.size() % 2 == 1) std::swap(A, C);
  fs::copy_file(Pages[0], A, fs::copy_options::overwrite_existing);
  for (size_t I = 1; I < Pages.size(); ++I) {
    const std::string Page = Road == TRoad::Memory ? qmtest::ReadFile(Pages[I]) : std::string();
    if (Road == TRoad::Files) fs::copy_file(Pages[I], B, fs::copy_options::overwrite_existing);
    if (BetweenMerges) BetweenMerges(I);
    const int32_t Merged = Road == TRoad::Files
                               ? F.MergeFiles(qmtest::U16(A), qmtest::U16(B), qmtest::U16(C))
                               : F.MergeFileAndBytes(qmtest::U16(A), Page, qmtest::U16(Pages[I]), qmtest::U16(C));
    if (Merged != 1) return false;
    std::swap(A, C);
  }
  fs::rename(A, Out);
  fs::remove(B);
  fs::remove(C);
  return true;
}

std::vector<double> PageWidths(const fs::path& File) {
  TBriskPDF F;
  if (F.LoadFromFile(qmtest::U16(File), "") != 1) return {};
  std::vector<double> Widths;
  for (int32_t P = 1; P <= F.GetPageCount(); ++P) {
    F.SelectPage(P);
    Widths.push_back(F.GetPageWidth());
  }
  return Widths;
}

// Pages Chosen (from 1) of File as pdftoppm draws them, against the one-page files they came from.
void ExpectRendersAsInputs(const fs::path& File, const std::vector<fs::path>& Inputs, const std::vector<int>& Chosen,
                           const fs::path& Work) {
  if (!qmtest::HaveTool("pdftoppm")) return;
  for (int Page : Chosen) {
    const std::string P = std::to_string(Page);
    const auto Saved = qmtest::Run(
        {"pdftoppm", "-r", "20", "-f", P, "-l", P, "-singlefile", File.string(), (Work / ("saved" + P)).string()});
    const auto Source = qmtest::Run(
        {"pdftoppm", "-r", "20", "-singlefile", Inputs[size_t(Page - 1)].string(), (Work / ("source" + P)).string()});
    // Both are files this code wrote, the saved row and the one-page files it was joined from.
    if (!qmtest::OracleAnswered("pdftoppm", Saved) || !qmtest::OracleAnswered("pdftoppm", Source)) continue;
    EXPECT_EQ(qmtest::ReadFile(Work / ("saved" + P + ".ppm")), qmtest::ReadFile(Work / ("source" + P + ".ppm")))
        << File << " page " << Page;
  }
}

// The texts of the objects File's index lists, those held in object streams too.
std::string IndexedObjects(const fs::path& File) {
  xreftest::TOpened Opened(qmtest::ReadFile(File));
  engine::TSmartPDFDocument Doc(*Opened.Reader);
  std::string All;
  for (int32_t N : Doc.NumbersInUse()) {
    engine::TPDFStructure Arena;
    if (engine::TPDFObject* Obj = Doc.GetObject(N, &Arena); Obj != nullptr) All += Obj->WriteToString() + "\n";
  }
  return All;
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

// The pages as the workspace holds them: each one cut out of its file by the facade.
std::vector<fs::path> WritePages(const qmtest::TempDir& Dir, int Count, int First = 1) {
  std::vector<fs::path> Pages;
  TBriskPDF F;
  for (int I = First; I < First + Count; ++I) {
    const fs::path Raw = Dir / ("raw" + std::to_string(I) + ".pdf");
    qmtest::WriteFile(Raw, RowPage(I));
    Pages.push_back(Dir / ("page" + std::to_string(I) + ".pdf"));
    EXPECT_EQ(F.ExtractFilePages(qmtest::U16(Raw), "", u"1", qmtest::U16(Pages.back())), 1);
  }
  return Pages;
}

TEST(FacadeRowSave, RowsOfEverySizeSaveAsTheirPagesWithFormsAndSharedObjects) {
  for (const auto& [Count, First, Road] : std::vector<std::tuple<int, int, TRoad>>{{2, 1, TRoad::Files},
                                                                                   {3, 1, TRoad::Files},
                                                                                   {4, 1, TRoad::Files},
                                                                                   {5, 3, TRoad::Files},
                                                                                   {33, 1, TRoad::Files},
                                                                                   {2, 1, TRoad::Memory},
                                                                                   {3, 1, TRoad::Memory},
                                                                                   {5, 3, TRoad::Memory},
                                                                                   {33, 1, TRoad::Memory}}) {
    SCOPED_TRACE("pages " + std::to_string(Count) + " from " + std::to_string(First) +
                 (Road == TRoad::Memory ? " from memory" : " from files"));
    qmtest::TempDir Dir;
    const std::vector<fs::path> Pages = WritePages(Dir, Count, First);
    TBriskPDF F;
    ASSERT_TRUE(SaveRow(F, Pages, Dir / "row.pdf", Dir.path(), nullptr, Road));
    EXPECT_EQ(F.MergesFull(), std::min(Count - 1, 2));
    EXPECT_EQ(F.MergesExtended(), std::max(Count - 3, 0));
    std::vector<double> Widths;
    for (const fs::path& P : Pages) Widths.push_back(PageWidths(P).at(0));
    EXPECT_EQ(PageWidths(Dir / "row.pdf"), Widths);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "row.pdf"), "");
    const std::string Saved = IndexedObjects(Dir / "row.pdf");
    EXPECT_EQ(Occurrences(Saved, "/Type /ExtGState"), 1u);
    // Fields and their widgets come along once each.
    int Fields = 0;
    for (int I = First; I < First + Count; ++I) Fields += I % 3 == 0;
    if (qmtest::HaveTool("qpdf")) {
      const auto Json = qmtest::Run({"qpdf", "--json", "--json-key=acroform", (Dir / "row.pdf").string()});
      EXPECT_EQ(Occurrences(Json.out, "\"fullname\""), size_t(Fields)) << Json.out;
    }
    std::vector<int> All;
    for (int P = 1; P <= Count; ++P) All.push_back(P);
    ExpectRendersAsInputs(Dir / "row.pdf", Pages, qmtest::SamplePages(Count, 6), Dir.path());
    // Nodes of the tree hold at most 32 kids.
    for (size_t At = Saved.find("/Kids ["); At != std::string::npos; At = Saved.find("/Kids [", At + 1))
      EXPECT_LE(Occurrences(Saved.substr(At, Saved.find(']', At) - At), " R"), 32u);
  }
}

// Progress: a full merge runs to 75 over the first file, then to 100; an extension is at 75 at once.
TEST(FacadeRowSave, ProgressOfFullAndExtendingMerges) {
  qmtest::TempDir Dir;
  const std::vector<fs::path> Pages = WritePages(Dir, 5);
  TBriskPDF F;
  std::vector<std::vector<int32_t>> Seen;
  F.Progress = [&](int32_t P) { Seen.back().push_back(P); };
  ASSERT_TRUE(SaveRow(F, Pages, Dir / "row.pdf", Dir.path(), [&](size_t) { Seen.emplace_back(); }));
  ASSERT_EQ(Seen.size(), 4u);
  for (size_t M = 0; M < Seen.size(); ++M) {
    const std::vector<int32_t>& S = Seen[M];
    ASSERT_FALSE(S.empty());
    EXPECT_TRUE(std::is_sorted(S.begin(), S.end())) << M;
    EXPECT_EQ(S.back(), 100) << M;
    EXPECT_NE(std::find(S.begin(), S.end(), 75), S.end()) << M;
    if (M < 2)
      EXPECT_LT(S.front(), 75) << M;  // the first two merges are full ones
    else
      EXPECT_EQ(S.front(), 75) << M;
  }
}

// Between two calls A or C is changed behind the facade's back: the next merge is a full one and
// the row still saves whole.
TEST(FacadeRowSave, ChangedWorkFilesFallBackToTheFullMerge) {
  const auto Append = [](const fs::path& P) { std::ofstream(P, std::ios::app) << "% appended\n"; };
  const auto Cut = [](const fs::path& P) { fs::resize_file(P, fs::file_size(P) - 1); };
  const auto Replace = [](const fs::path& P) {
    const std::string Bytes = qmtest::ReadFile(P);
    fs::remove(P);
    qmtest::WriteFile(P, Bytes);
  };
  // The same size and time, other last bytes.
  const auto Rewrite = [](const fs::path& P) {
    struct stat St;
    ASSERT_EQ(::stat(P.c_str(), &St), 0);
    std::string Bytes = qmtest::ReadFile(P);
    Bytes[Bytes.size() - 2] = 'G';  // "%%EOF" becomes "%%EOG"
    std::fstream(P, std::ios::in | std::ios::out | std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
    const struct timespec Times[2] = {St.st_atim, St.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, P.c_str(), Times, 0), 0);
  };
  struct Case {
    const char* Name;
    bool First;  // A, else C
    std::function<void(const fs::path&)> Change;
  } Cases[] = {{"A appended", true, Append},   {"A cut", true, Cut},  {"A replaced", true, Replace},
               {"C appended", false, Append},  {"C cut", false, Cut}, {"C replaced", false, Replace},
               {"C rewritten", false, Rewrite}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    qmtest::TempDir Dir;
    const std::vector<fs::path> Pages = WritePages(Dir, 6);
    TBriskPDF F;
    // Six pages: at the fourth merge (the second that would extend) A is row~tmp.pdf and C the
    // collection file. A changed starts the record again (two full merges), C changed costs one.
    const fs::path A = Dir / "row~tmp.pdf", C = Dir / "~Coll_Temp.pdf";
    ASSERT_TRUE(SaveRow(F, Pages, Dir / "row.pdf", Dir.path(), [&](size_t Merge) {
      if (Merge == 4) K.Change(K.First ? A : C);
    }));
    EXPECT_EQ(F.MergesFull(), K.First ? 4 : 3);
    EXPECT_EQ(F.MergesExtended(), K.First ? 1 : 2);
    std::vector<double> Widths;
    for (const fs::path& P : Pages) Widths.push_back(PageWidths(P).at(0));
    EXPECT_EQ(PageWidths(Dir / "row.pdf"), Widths);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "row.pdf"), "");
  }
}

// A write that fails halfway (the file-size limit) cuts C back to the bytes it had; the next merge
// is a full one.
TEST(FacadeRowSave, FailedExtensionLeavesTheOutputAsItWas) {
  qmtest::TempDir Dir;
  const std::vector<fs::path> Pages = WritePages(Dir, 4);
  TBriskPDF F;
  const fs::path A = Dir / "a.pdf", B = Dir / "b.pdf", C = Dir / "c.pdf";
  fs::copy_file(Pages[0], A);
  ASSERT_EQ(F.MergeFiles(qmtest::U16(A), qmtest::U16(Pages[1]), qmtest::U16(C)), 1);
  ASSERT_EQ(F.MergeFiles(qmtest::U16(C), qmtest::U16(Pages[2]), qmtest::U16(A)), 1);
  const std::string Before = qmtest::ReadFile(C);
  struct rlimit Old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
  struct rlimit Low = Old;
  Low.rlim_cur = Before.size() + 100;
  const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Low), 0);
  const int32_t Result = F.MergeFiles(qmtest::U16(A), qmtest::U16(Pages[3]), qmtest::U16(C));
  ::setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, OldHandler);
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(F.LastError, 403);
  EXPECT_EQ(qmtest::ReadFile(C), Before);
  EXPECT_EQ(F.MergesExtended(), 0);
  ASSERT_EQ(F.MergeFiles(qmtest::U16(A), qmtest::U16(Pages[3]), qmtest::U16(C)), 1);
  EXPECT_EQ(F.MergesFull(), 3);
  EXPECT_EQ(PageWidths(C), (std::vector<double>{595, 842, 595, 842}));
  EXPECT_EQ(qmtest::QpdfFileComplaint(C), "");
  (void)B;
}

// Resources that refer to each other in a cycle (a graphics state whose soft mask is a form whose
// resources name that state again, as TeX's pgf writes them) are shared as a whole once the row's
// record knows them: copies come only from the pages of the first two, full merges.
TEST(FacadeRowSave, CyclesOfResourcesAreSharedAsAWhole) {
  qmtest::TempDir Dir;
  const int Count = 8;
  std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",
      "<< /ExtGState 4 0 R >>",
      "<< /GS1 5 0 R >>",
      "<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> /CycleMark true >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Resources 3 0 R /Length 23 >>\nstream\n0.5 g 0 0 300 800 re f\nendstream"};
  std::string Kids;
  for (int I = 0; I < Count; ++I) {
    const int Page = int(Objects.size()) + 1;
    const std::string Draw = "/GS1 gs 0 0 1 rg " + std::to_string(20 + 30 * I) + " 40 200 300 re f";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources 3 0 R /Contents " +
                      std::to_string(Page + 1) + " 0 R >>");
    Objects.push_back("<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream");
    Kids += std::to_string(Page) + " 0 R ";
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>";
  qmtest::WriteFile(Dir / "source.pdf", qmtest::PdfFromObjects(Objects));
  TBriskPDF F;
  std::vector<fs::path> Pages;
  for (int P = 1; P <= Count; ++P) {
    Pages.push_back(Dir / ("p" + std::to_string(P) + ".pdf"));
    ASSERT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "source.pdf"), "", qmtest::U16(std::to_string(P)),
                                 qmtest::U16(Pages.back())),
              1);
  }
  ASSERT_TRUE(SaveRow(F, Pages, Dir / "row.pdf", Dir.path()));
  EXPECT_EQ(F.MergesExtended(), Count - 3);
  EXPECT_EQ(Occurrences(IndexedObjects(Dir / "row.pdf"), "/CycleMark"), 3u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "row.pdf"), "");
  std::vector<int> All;
  for (int P = 1; P <= Count; ++P) All.push_back(P);
  ExpectRendersAsInputs(Dir / "row.pdf", Pages, All, Dir.path());
}

// 200 pages cut from a real manual: the saved row has its pages, draws them as they were and is
// about the size of what it was cut from.
TEST(FacadeRowSave, TwoHundredPagesOfARealManual) {
  const fs::path Source = qmtest::CorpusDir() / "pdf" / "real" / "debian-reference-en.pdf";
  if (qmtest::CorpusDir().empty() || !fs::exists(Source))
    QM_SKIP_CORPUS("debian-reference-en.pdf is not in the corpus");
  qmtest::TempDir Dir;
  TBriskPDF F;
  std::vector<fs::path> Pages;
  for (int P = 1; P <= 200; ++P) {
    Pages.push_back(Dir / ("p" + std::to_string(P) + ".pdf"));
    ASSERT_EQ(F.ExtractFilePages(qmtest::U16(Source), "", qmtest::U16(std::to_string(P)), qmtest::U16(Pages.back())),
              1);
  }
  ASSERT_TRUE(SaveRow(F, Pages, Dir / "row.pdf", Dir.path()));
  EXPECT_EQ(F.MergesExtended(), 197);
  EXPECT_EQ(PageWidths(Dir / "row.pdf").size(), 200u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "row.pdf"), "");
  ExpectRendersAsInputs(Dir / "row.pdf", Pages, qmtest::SamplePages(200, 6), Dir.path());
  // Extensions write about two pages each: far less than the rows they grow.
  EXPECT_LT(F.MergeBytesWritten(), 4 * int64_t(fs::file_size(Dir / "row.pdf")));
  // About the size of the same pages as qpdf takes them out of the source into object streams
  // (one indirect object apiece made the row 1.76 times that).
  if (qmtest::HaveTool("qpdf")) {
    const auto Taken = qmtest::Run({"qpdf", "--object-streams=generate", "--empty", "--pages", Source.string(), "1-200",
                                    "--", (Dir / "taken.pdf").string()},
                                   120);
    if (qmtest::OracleAnswered("qpdf", Taken)) {
      EXPECT_LT(fs::file_size(Dir / "row.pdf"), fs::file_size(Dir / "taken.pdf") * 13 / 10);
    }
  }
}

}  // namespace rowsave

namespace rowsave {

// The file with its trailer IDs blanked: each write draws a new one.
std::string WithoutIDs(const std::string& Bytes) {
  static const std::regex ID("/ID \\[ <[0-9A-F]+> <[0-9A-F]+> \\]");
  return std::regex_replace(Bytes, ID, "/ID");
}

// A real manual saved from pages held in memory: the same file the work-file road writes, while the
// facade's count of the bytes it wrote (with page 1's copy) stays within three times the result. The
// work-file road also copied every page, each with the fonts it shares with the others.
TEST(FacadeRowSave, PagesFromMemorySaveARealManualAsTheFilesDoAndWriteLittleMore) {
  const fs::path Source = qmtest::CorpusDir() / "pdf" / "real" / "debian-gnu-standards.pdf";
  if (qmtest::CorpusDir().empty() || !fs::exists(Source))
    QM_SKIP_CORPUS("debian-gnu-standards.pdf is not in the corpus");
  qmtest::TempDir Dir;
  fs::create_directories(Dir / "files");
  fs::create_directories(Dir / "memory");
  TBriskPDF Cut;
  std::vector<fs::path> Pages;
  int64_t PageBytes = 0;
  for (int P = 1; P <= 90; ++P) {
    Pages.push_back(Dir / ("p" + std::to_string(P) + ".pdf"));
    ASSERT_EQ(Cut.ExtractFilePages(qmtest::U16(Source), "", qmtest::U16(std::to_string(P)), qmtest::U16(Pages.back())),
              1);
    PageBytes += int64_t(fs::file_size(Pages.back()));
  }
  TBriskPDF ByFiles, ByMemory;
  ASSERT_TRUE(SaveRow(ByFiles, Pages, Dir / "files" / "row.pdf", Dir / "files"));
  ASSERT_TRUE(SaveRow(ByMemory, Pages, Dir / "memory" / "row.pdf", Dir / "memory", nullptr, TRoad::Memory));
  const fs::path Row = Dir / "memory" / "row.pdf";
  EXPECT_EQ(WithoutIDs(qmtest::ReadFile(Row)), WithoutIDs(qmtest::ReadFile(Dir / "files" / "row.pdf")));
  EXPECT_EQ(ByMemory.MergesExtended(), 87);
  const int64_t Size = int64_t(fs::file_size(Row));
  const int64_t Written = int64_t(fs::file_size(Pages[0])) + ByMemory.MergeBytesWritten();
  EXPECT_EQ(ByMemory.MergeBytesWritten(), ByFiles.MergeBytesWritten());
  EXPECT_GE(Written, Size);
  EXPECT_LE(Written, 3 * Size);
  // What the files held, the fonts of every page among it, is far more than that.
  EXPECT_GT(PageBytes, 6 * Size);
  EXPECT_EQ(PageWidths(Row).size(), 90u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Row), "");
  ExpectRendersAsInputs(Row, Pages, qmtest::SamplePages(90, 5), Dir.path());
}

// Bytes that are no PDF, handed in where an extension would go on: the merge fails as MergeFiles
// fails on such a file, naming the bytes as the caller did, the output keeps its bytes and the next
// merge is a full one.
TEST(FacadeRowSave, BytesThatAreNoDocumentLeaveTheOutputAsItWas) {
  for (const std::string& Bad : {std::string(), std::string("%PDF-1.4 and nothing of a document")}) {
    SCOPED_TRACE("'" + Bad + "'");
    qmtest::TempDir Dir;
    const std::vector<fs::path> Pages = WritePages(Dir, 4);
    const fs::path A = Dir / "a.pdf", C = Dir / "c.pdf";
    fs::copy_file(Pages[0], A);
    TBriskPDF F;
    ASSERT_EQ(F.MergeFileAndBytes(qmtest::U16(A), qmtest::ReadFile(Pages[1]), u"", qmtest::U16(C)), 1);
    ASSERT_EQ(F.MergeFileAndBytes(qmtest::U16(C), qmtest::ReadFile(Pages[2]), u"", qmtest::U16(A)), 1);
    const std::string Before = qmtest::ReadFile(C);
    EXPECT_EQ(F.MergeFileAndBytes(qmtest::U16(A), Bad, u"page 4", qmtest::U16(C)), 0);
    EXPECT_EQ(F.LastError, 409);
    EXPECT_NE(F.MergeMessage.find("'page 4'"), std::string::npos) << F.MergeMessage;
    EXPECT_EQ(qmtest::ReadFile(C), Before);
    ASSERT_EQ(F.MergeFileAndBytes(qmtest::U16(A), qmtest::ReadFile(Pages[3]), u"", qmtest::U16(C)), 1);
    EXPECT_EQ(F.MergeMessage, "");
    EXPECT_EQ(F.MergesFull(), 3);
    EXPECT_EQ(F.MergesExtended(), 0);
    EXPECT_EQ(PageWidths(C), (std::vector<double>{595, 842, 595, 842}));
    EXPECT_EQ(qmtest::QpdfFileComplaint(C), "");
  }
}

}  // namespace rowsave
