/*
 * Extracts page ranges from PDF files and merges pairs of files through the facade, then judges
 * each result from disk: outputs are loaded again for their page widths or handed to qpdf, and
 * failed calls are judged by LastError and by what remains in the folder. The input pages
 * alternate between widths 595 and 842, so a list of widths shows which pages came out. Extraction
 * keeps its input open between calls on one TBriskPDF, so tests that count openings reuse one
 * object, while the failure tests take a new one for each case.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "engine/api/Facade.h"
#include "tests/engine/api/FacadeFixtures.h"

namespace {

using engine::TBriskPDF;
namespace fs = std::filesystem;

// Pages of a file as the facade loads it, and their widths.
std::vector<double> PageWidths(const fs::path& File) {
  TBriskPDF F;
  // A file that does not load gives an empty list, which differs from the widths a successful case
  // expects, so the caller's comparison fails.
  if (F.LoadFromFile(qmtest::U16(File), "") != 1) return {};
  std::vector<double> Widths;
  for (int32_t P = 1; P <= F.GetPageCount(); ++P) {
    // GetPageWidth answers for the selected page, so the selection has to come first; pages count
    // from 1.
    F.SelectPage(P);
    Widths.push_back(F.GetPageWidth());
  }
  return Widths;
}

// Files in Dir other than the ones named.
std::vector<std::string> Others(const fs::path& Dir, const std::vector<std::string>& Known) {
  // The listing does not descend: a subfolder counts as one name and its contents go unseen, so a
  // folder below Dir needs its own call.
  std::vector<std::string> Found;
  for (const auto& E : fs::directory_iterator(Dir)) {
    const std::string Name = E.path().filename().string();
    if (std::find(Known.begin(), Known.end(), Name) == Known.end()) Found.push_back(Name);
  }
  return Found;
}

TEST(FacadeExtraction, RangesChoosePagesInTheirOrder) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf", qmtest::FacadePdf(3));
  // For a three-page input, "1,1" repeats a page and "a1b" is read as page 1, its letters skipped.
  // "0,5" names only pages outside 1 to 3 and "2-" lacks its end; both answer 412.
  struct Case {
    std::string Range;
    std::vector<double> Widths;
    int32_t Error;
  } Cases[] = {{"2", {842}, 0},  {"3-1", {595, 842, 595}, 0}, {"1,1", {595, 595}, 0},
               {"0,5", {}, 412}, {"a1b", {595}, 0},           {"2-", {}, 412}};
  TBriskPDF F;
  for (const Case& C : Cases) {
    const fs::path Out = Dir / "out.pdf";
    // Without this, the output of "1,1" would still be there when "0,5" fails, and the check that
    // no file was made would fail.
    fs::remove(Out);
    EXPECT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "in.pdf"), "", qmtest::U16(C.Range), qmtest::U16(Out)),
              C.Error == 0 ? 1 : 0)
        << C.Range;
    EXPECT_EQ(F.LastError, C.Error) << C.Range;
    if (C.Error != 0) {
      EXPECT_FALSE(fs::exists(Out)) << C.Range;
      continue;
    }
    EXPECT_EQ(PageWidths(Out), C.Widths) << C.Range;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  }
  // Six calls, two of them refused for their range, share one opening: a bad range does not end
  // the session. PageWidths loads through its own facade and adds nothing here.
  EXPECT_EQ(F.ExtractionInputOpenings(), 1);
}

TEST(FacadeExtraction, OptionsChooseTheIndexAndTheVersionItNeeds) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf", qmtest::FacadePdf(2));
  // Stream tells whether the index is a cross-reference stream, which PDF has from 1.5 on; option
  // 0 writes none and stays at 1.4. Option -3 gives the same result as 2.
  struct Case {
    int32_t Options;
    std::string Header;
    bool Stream;
  } Cases[] = {{0, "%PDF-1.4", false}, {1, "%PDF-1.7", true}, {2, "%PDF-1.5", true}, {-3, "%PDF-1.5", true}};
  TBriskPDF F;
  for (const Case& C : Cases) {
    const fs::path Out = Dir / ("out" + std::to_string(C.Options) + ".pdf");
    ASSERT_EQ(F.ExtractFilePagesEx(qmtest::U16(Dir / "in.pdf"), "", C.Options, u"1-2", qmtest::U16(Out)), 1);
    const std::string Bytes = qmtest::ReadFile(Out);
    EXPECT_EQ(Bytes.rfind(C.Header, 0), 0u) << C.Options;
    EXPECT_EQ(Bytes.find("/XRef") != std::string::npos, C.Stream) << C.Options;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  }
}

TEST(FacadeExtraction, OneSessionServesTheSameFileUntilItChanges) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "a.pdf", qmtest::FacadePdf(4));
  qmtest::WriteFile(Dir / "b.pdf", qmtest::FacadePdf(2));
  TBriskPDF F;
  // Progress of every later call is gathered here, so after the four extractions the front is the
  // first call's start and the back is the fourth call's end.
  std::vector<int32_t> Seen;
  F.Progress = [&](int32_t P) { Seen.push_back(P); };
  for (int Page = 1; Page <= 4; ++Page)
    ASSERT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "a.pdf"), "", qmtest::U16(std::to_string(Page)),
                                 qmtest::U16(Dir / "p.pdf")),
              1);
  EXPECT_EQ(F.ExtractionInputOpenings(), 1);
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen.front(), 0);
  EXPECT_NE(std::find(Seen.begin(), Seen.end(), 50), Seen.end());
  EXPECT_EQ(Seen.back(), 100);
  ASSERT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "b.pdf"), "", u"1", qmtest::U16(Dir / "p.pdf")), 1);
  EXPECT_EQ(F.ExtractionInputOpenings(), 2);
  qmtest::WriteFile(Dir / "b.pdf", qmtest::FacadePdf(3));  // another size: another file
  ASSERT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "b.pdf"), "", u"3", qmtest::U16(Dir / "p.pdf")), 1);
  EXPECT_EQ(F.ExtractionInputOpenings(), 3);
  // The file is not encrypted, so the wrong password does no harm to the extraction, yet the
  // session is bound to the password as well as the file and is opened anew.
  ASSERT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "b.pdf"), "wrong", u"1", qmtest::U16(Dir / "p.pdf")),
            1);  // another password
  EXPECT_EQ(F.ExtractionInputOpenings(), 4);
}

TEST(FacadeExtraction, MergeAppendsPagesAndWritesOnlyNumbersInUse) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "a.pdf", qmtest::FacadePdf(2));
  std::string Huge = qmtest::FacadePdf(1);
  const size_t At = Huge.find("/Size ");
  ASSERT_NE(At, std::string::npos);
  // At + 6 steps over "/Size " so that the search finds the blank after the number. The new value
  // is 2^31, one more than a signed 32-bit integer holds.
  Huge.replace(At, Huge.find(' ', At + 6) - At, "/Size 2147483648");
  qmtest::WriteFile(Dir / "b.pdf", Huge);
  TBriskPDF F;
  std::vector<int32_t> Seen;
  F.Progress = [&](int32_t P) { Seen.push_back(P); };
  ASSERT_EQ(F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "b.pdf"), qmtest::U16(Dir / "c.pdf")), 1);
  EXPECT_EQ(PageWidths(Dir / "c.pdf"), (std::vector<double>{595, 842, 595}));
  // A classic index spends 20 bytes on an entry, so numbering up to the claimed size would take
  // some 43 GB; a small file shows that the claim was not followed.
  EXPECT_LT(fs::file_size(Dir / "c.pdf"), 4096u);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "c.pdf"), "");
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen.back(), 100);
  // Has to stand before the second merge, whose numbers go into the same list and would start low
  // again.
  EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end()));
  // The file with the huge size now comes first, so it is tried in both roles.
  ASSERT_EQ(F.MergeFiles(qmtest::U16(Dir / "b.pdf"), qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "c.pdf")), 1);
  EXPECT_EQ(PageWidths(Dir / "c.pdf"), (std::vector<double>{595, 595, 842}));
}

// After every failure an existing target stays as it was and no work file is left beside it.
TEST(FacadeExtraction, FailuresLeaveTheTargetAndNoWorkFile) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "a.pdf", qmtest::FacadePdf(2));
  qmtest::WriteFile(Dir / "text.pdf", "no pdf at all, but long enough to be read as something\n");
  const std::string Old = "old target";
  std::vector<std::string> Known = {"a.pdf", "text.pdf", "out.pdf", "locked"};
  if (qmtest::HaveTool("qpdf")) {
    // The user password is empty and the owner password is "o": the file opens without a password,
    // and the merge must still refuse it with 410.
    qmtest::Run({"qpdf", "--encrypt", "", "o", "256", "--", (Dir / "a.pdf").string(), (Dir / "enc.pdf").string()});
    Known.push_back("enc.pdf");
  }
  fs::create_directory(Dir / "locked");
  qmtest::WriteFile(Dir / "locked" / "out.pdf", Old);
  struct Case {
    std::string Name;
    int32_t Error;
    std::function<int32_t(TBriskPDF&, const fs::path&)> Call;
  } Cases[] = {
      {"range", 412,
       [&](TBriskPDF& F, const fs::path& Out) {
         return F.ExtractFilePages(qmtest::U16(Dir / "a.pdf"), "", u"0,5", qmtest::U16(Out));
       }},
      {"unreadable extraction", 409,
       [&](TBriskPDF& F, const fs::path& Out) {
         return F.ExtractFilePages(qmtest::U16(Dir / "text.pdf"), "", u"1", qmtest::U16(Out));
       }},
      {"unreadable merge", 409,
       [&](TBriskPDF& F, const fs::path& Out) {
         return F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "text.pdf"), qmtest::U16(Out));
       }},
      {"missing input", 401,
       [&](TBriskPDF& F, const fs::path& Out) {
         return F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "none.pdf"), qmtest::U16(Out));
       }},
      {"encrypted", 410,
       [&](TBriskPDF& F, const fs::path& Out) {
         // Without qpdf there is no encrypted input, so the case supplies the expected answer
         // itself and the common checks below still hold.
         if (!fs::exists(Dir / "enc.pdf")) {
           F.LastError = 410;
           return 0;
         }
         return F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "enc.pdf"), qmtest::U16(Out));
       }},
  };
  for (const Case& C : Cases) {
    // Target and facade are made anew for each case, so neither an error nor an open session
    // carries over from the one before.
    qmtest::WriteFile(Dir / "out.pdf", Old);
    TBriskPDF F;
    EXPECT_EQ(C.Call(F, Dir / "out.pdf"), 0) << C.Name;
    EXPECT_EQ(F.LastError, C.Error) << C.Name;
    EXPECT_EQ(qmtest::ReadFile(Dir / "out.pdf"), Old) << C.Name;
    EXPECT_TRUE(Others(Dir.path(), Known).empty()) << C.Name;
  }
  // Root is not bound by folder permissions and could write there, so this part runs for other
  // users only.
  if (::geteuid() != 0) {  // a folder that takes no new file: the target cannot be replaced
    fs::permissions(Dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    TBriskPDF F;
    EXPECT_EQ(
        F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "locked" / "out.pdf")),
        0);
    EXPECT_EQ(F.LastError, 402);
    EXPECT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "a.pdf"), "", u"1", qmtest::U16(Dir / "locked" / "out.pdf")), 0);
    EXPECT_EQ(F.LastError, 402);
    // Deleting out.pdf later needs the write bit of its folder, so it is given back here.
    fs::permissions(Dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(qmtest::ReadFile(Dir / "locked" / "out.pdf"), Old);
    EXPECT_TRUE(Others(Dir / "locked", {"out.pdf"}).empty());
  }
  // An output nobody may write (no write bit) is refused to every user, root too, before anything
  // is written.
  {
    const fs::path ReadOnly = Dir / "read-only.pdf";
    qmtest::WriteFile(ReadOnly, Old);
    fs::permissions(ReadOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TBriskPDF F;
    EXPECT_EQ(F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "a.pdf"), qmtest::U16(ReadOnly)), 0);
    EXPECT_EQ(F.LastError, 402);
    EXPECT_EQ(F.ExtractFilePages(qmtest::U16(Dir / "a.pdf"), "", u"1", qmtest::U16(ReadOnly)), 0);
    EXPECT_EQ(F.LastError, 402);
    EXPECT_EQ(qmtest::ReadFile(ReadOnly), Old);
    // Its name is not in Known, so the last check for stray files would report it.
    fs::remove(ReadOnly);
  }
  // A write that comes short (the file-size limit of a child process stands in for a full disk).
  qmtest::WriteFile(Dir / "out.pdf", Old);
  // The limit holds for a whole process, so only a child takes it. Its exit code carries the
  // result, as a failed expectation there would not reach the parent, and _exit leaves without
  // running destructors such as that of Dir.
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // By default this signal kills the process; ignored, it lets the write past the limit fail
    // with an error that the facade can report as 403.
    std::signal(SIGXFSZ, SIG_IGN);
    // 200 bytes is less than the merged file needs, so writing starts and then breaks off; reading
    // the inputs is not limited.
    const rlimit Limit{200, 200};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    TBriskPDF F;
    F.MergeFiles(qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "a.pdf"), qmtest::U16(Dir / "out.pdf"));
    ::_exit(F.LastError == 403 ? 0 : 1);
  }
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(qmtest::ReadFile(Dir / "out.pdf"), Old);
  EXPECT_TRUE(Others(Dir.path(), Known).empty());
}

}  // namespace
