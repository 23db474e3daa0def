// Every corpus PDF through the model: open, walk the pages (boxes, rotation, resources), outline and
// information, save; the saved file passes qpdf --check wherever the source does and keeps its
// pages. The real manuals are also compared with pdfinfo -box (a sample of pages; QM_FULL_CORPUS=1
// takes all) and with mutool's outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/PageTree.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/objlib/model/ModelWalk.h"

namespace objlib::test {
namespace {

// Runs corpus PDFs through the model and compares what it reads and saves with pdfinfo, mutool and
// qpdf. The helpers below turn the tools' text output into TBox and TOutlineItem values, so that
// the first test can compare them field by field with the model's. Both tests handle files in
// parallel and keep per-file results local, taking a mutex only to report or count. The first lets
// no file fail to open; the second accepts a refusal, but expects more than half of its files to
// be saved.
struct TBox {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// A PDF rectangle may name any two opposite corners, so [612 792 0 0] becomes 0, 0, 612, 792.
// Without this, equal boxes could compare as different.
TBox Normalised(const TvnPDRect& R) {
  return {std::min(R.Left, R.Right), std::min(R.Bottom, R.Top), std::max(R.Left, R.Right), std::max(R.Bottom, R.Top)};
}

// pdfinfo -box of one page: its MediaBox, CropBox and rotation.
bool PdfinfoPage(const std::string& File, int Page, TBox& Media, TBox& Crop, int& Rotate) {
  // True only when the MediaBox, CropBox and rotation lines were all found. On false the output
  // arguments may be partly filled and must not be used.
  const auto R =
      qmtest::RunCached({"pdfinfo", "-box", "-f", std::to_string(Page), "-l", std::to_string(Page), File}, 120);
  if (R.exitCode != 0) return false;
  std::istringstream In(R.out);
  std::string Line;
  int Found = 0;
  while (std::getline(In, Line)) {
    int N;
    char Kind[16];
    TBox B;
    // A line such as "Page 1 rot: 90" also starts to match here, but yields only three values, so
    // it falls through to the rotation pattern.
    if (std::sscanf(Line.c_str(), "Page %d %15[A-Za-z]: %lf %lf %lf %lf", &N, Kind, &B.X1, &B.Y1, &B.X2, &B.Y2) == 6) {
      if (std::string(Kind) == "MediaBox") Media = B, ++Found;
      if (std::string(Kind) == "CropBox") Crop = B, ++Found;
    } else if (std::sscanf(Line.c_str(), "Page %d rot: %d", &N, &Rotate) == 2) {
      ++Found;
    }
  }
  return Found == 3;
}

int PdfinfoPages(const std::string& File) {
  const auto R = qmtest::RunCached({"pdfinfo", File}, 120);
  const size_t At = R.out.find("Pages:");
  // The 6 skips "Pages:", and atoi skips the blanks after it. The -1 for a failed run equals no
  // real count, so the caller reports it as a mismatch.
  return R.exitCode == 0 && At != std::string::npos ? std::atoi(R.out.c_str() + At + 6) : -1;
}

// mutool show FILE outline: level (tabs), title and the page of "#page=N" (0 without one).
std::vector<TOutlineItem> MutoolOutline(const std::string& File, bool& Ok) {
  const auto R = qmtest::RunCached({"mutool", "show", File, "outline"}, 120);
  // The files are whole real manuals, which mutool reads.
  Ok = qmtest::OracleAnswered("mutool", R);
  std::vector<TOutlineItem> Items;
  std::istringstream In(R.out);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.size() < 2) continue;
    TOutlineItem Item;
    // Index 0 holds a marker character, so counting tabs starts at 1. For a line of "|", two tabs,
    // "Intro" in quotes, a tab and #page=5, Level is 2, Close is 9 and the title is the 5
    // characters from index 4.
    size_t I = 1;
    while (I < Line.size() && Line[I] == '\t') ++I, ++Item.Level;
    // The last quote followed by a tab ends the title, so quotes inside the title do not cut it
    // short.
    const size_t Close = Line.rfind("\"\t");
    if (I < Line.size() && Line[I] == '"' && Close != std::string::npos && Close > I)
      Item.Title = Line.substr(I + 1, Close - I - 1);
    // Searching from the closing quote keeps a title that itself contains "#page=" from being
    // taken for the target.
    if (const size_t P = Line.find("#page=", Close == std::string::npos ? 0 : Close); P != std::string::npos)
      Item.Page = std::atoi(Line.c_str() + P + 6);
    Items.push_back(Item);
  }
  return Items;
}

// Tells whether a title can be compared byte for byte with mutool's printed text. Quotes,
// backslashes and bytes outside 32 to 126 rule it out, since their printed form may differ; an
// empty title passes.
bool Ascii(const std::string& S) {
  for (char C : S)
    if (static_cast<uint8_t>(C) < 32 || static_cast<uint8_t>(C) > 126 || C == '"' || C == '\\') return false;
  return true;
}

TEST(ModelCorpus, RealManualsAgreeWithTheOraclesAndSaveClean) {
  const auto Files = qmtest::CorpusFiles("pdf/real", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no pdf/real manuals for the model");
  // Without both tools only the comparisons are skipped; the save and reopen checks below still
  // run.
  const bool Oracles = qmtest::HaveTool("pdfinfo") && qmtest::HaveTool("mutool");
  std::mutex Lock;
  qmtest::ForEachInParallel(
      Files.size(),
      [&](size_t K) {
        const std::string File = Files[K].string();
        // Mismatches are gathered per file and reported together at the end, so one file's
        // messages are not mixed with another's.
        std::vector<std::string> Failures;
        auto Fail = [&](const std::string& What) { Failures.push_back(File + ": " + What); };
        auto M = OpenModel(qmtest::ReadFile(Files[K]));
        TvnPDDocument& Doc = M->Doc;
        const int32_t Count = WalkPages(Doc);
        ReadInformation(Doc);
        const std::vector<TOutlineItem> Outline = ReadOutline(Doc);
        const std::vector<int> Sample = qmtest::SamplePages(Count, 12);
        // Taken before saving, to be compared with the same pages of the reopened file.
        std::vector<TBox> Boxes;
        for (int N : Sample) Boxes.push_back(Normalised(*Doc.GetPage(N)->GetMediaBox()));
        if (Oracles) {
          if (PdfinfoPages(File) != Count) Fail("page count " + std::to_string(Count));
          for (int N : Sample) {
            TBox Media, Crop;
            int Rotate = -1;
            if (!PdfinfoPage(File, N, Media, Crop, Rotate)) continue;
            TvnPDPage* P = Doc.GetPage(N);
            const TBox Ours = Normalised(*P->GetMediaBox());
            // A page without a CropBox uses its MediaBox, as PDF defines.
            TBox OurCrop = P->GetCropBox() != nullptr ? Normalised(*P->GetCropBox()) : Ours;
            // Clips the CropBox to the MediaBox: with a MediaBox of 0 0 612 792, a CropBox of -10
            // 0 700 792 becomes 0 0 612 792.
            OurCrop = {std::max(OurCrop.X1, Ours.X1), std::max(OurCrop.Y1, Ours.Y1), std::min(OurCrop.X2, Ours.X2),
                       std::min(OurCrop.Y2, Ours.Y2)};
            // pdfinfo prints two decimals, so rounding alone can shift a value by 0.005; the
            // tolerance sits just above that.
            auto Near = [](const TBox& A, const TBox& B) {
              return std::fabs(A.X1 - B.X1) < 0.006 && std::fabs(A.Y1 - B.Y1) < 0.006 &&
                     std::fabs(A.X2 - B.X2) < 0.006 && std::fabs(A.Y2 - B.Y2) < 0.006;
            };
            if (!Near(Ours, Media)) Fail("MediaBox of page " + std::to_string(N));
            if (!Near(OurCrop, Crop)) Fail("CropBox of page " + std::to_string(N));
            // Brings the angle into 0 to 359 before comparing: -90 becomes 270 and 450 becomes 90.
            if (((P->GetRotate() % 360) + 360) % 360 != Rotate) Fail("rotation of page " + std::to_string(N));
          }
          bool Ok = false;
          const std::vector<TOutlineItem> Theirs = MutoolOutline(File, Ok);
          if (Ok) {
            if (Theirs.size() != Outline.size()) Fail("outline items " + std::to_string(Outline.size()));
            // Stops at the shorter list, since a size mismatch is recorded but does not end the
            // comparison.
            for (size_t I = 0; I < std::min(Theirs.size(), Outline.size()); ++I) {
              const std::string Where = "outline item " + std::to_string(I) + " ";
              if (Theirs[I].Level != Outline[I].Level) Fail(Where + "level");
              if (Theirs[I].Page != Outline[I].Page) Fail(Where + "page " + std::to_string(Outline[I].Page));
              if (Ascii(Theirs[I].Title) && Ascii(Outline[I].Title) && Theirs[I].Title != Outline[I].Title)
                Fail(Where + "title " + Outline[I].Title);
            }
          }
        }
        const std::string Saved = SaveModel(Doc);
        const std::string Complaint = QpdfComplaint(Saved);
        if (!Complaint.empty()) Fail(Complaint);
        auto N = OpenModel(Saved);
        if (WalkPages(N->Doc) != Count) Fail("saved page count");
        // Expects the saved page tree to be flat: the root's Kids must hold one entry for each
        // page, however deeply the source nested them.
        const auto* Kids = AsArray(N->Doc.GetCatalog()->GetPageTree()->GetDict()->Lookup("Kids"));
        if (Kids == nullptr || Kids->GetCount() != Count) Fail("saved root Kids");
        for (size_t I = 0; I < Sample.size(); ++I) {
          const TBox B = Normalised(*N->Doc.GetPage(Sample[I])->GetMediaBox());
          // Exact comparison, unlike the one with pdfinfo: both sides come from the model, so
          // saving must not change a coordinate at all.
          if (B.X1 != Boxes[I].X1 || B.Y1 != Boxes[I].Y1 || B.X2 != Boxes[I].X2 || B.Y2 != Boxes[I].Y2)
            Fail("saved MediaBox of page " + std::to_string(Sample[I]));
        }
        if (ReadOutline(N->Doc).size() != Outline.size()) Fail("saved outline");
        std::lock_guard<std::mutex> G(Lock);
        for (const auto& F : Failures) ADD_FAILURE() << F;
      },
      3);
}

// Every corpus PDF but the real manuals, which the test above opens, walks, saves and checks more
// strictly (its saves must pass qpdf --check clean): loading and saving them twice under the
// sanitizers would be the costliest part of this sweep.
TEST(ModelCorpus, EveryFileOpensWalksAndSavesOrIsRefusedCleanly) {
  auto Files = qmtest::CorpusFiles("pdf", ".pdf");
  // The trailing slash limits the prefix to that directory; a sibling such as pdf/real2 would
  // otherwise be dropped too.
  const std::string Manuals = (qmtest::CorpusDir() / "pdf" / "real").string() + "/";
  std::erase_if(Files, [&](const std::filesystem::path& F) { return F.string().rfind(Manuals, 0) == 0; });
  if (Files.empty()) QM_SKIP_CORPUS("no corpus PDFs for the model");
  std::mutex Lock;
  std::vector<std::string> Refused;
  int Saved = 0;
  qmtest::ForEachInParallel(
      Files.size(),
      [&](size_t K) {
        const std::string File = Files[K].string();
        // Stays empty when anything below throws, and that emptiness is what marks the file as
        // refused further down.
        std::string Bytes;
        std::string Why;
        try {
          auto M = OpenModel(qmtest::ReadFile(Files[K]));
          WalkPages(M->Doc);
          ReadInformation(M->Doc);
          ReadOutline(M->Doc);
          Bytes = SaveModel(M->Doc);
        } catch (const std::bad_alloc&) {
          // Running out of memory is not a refusal of the file, so it is passed on instead of
          // being counted as one.
          throw;
        } catch (const EFolioplex& E) {
          Why = E.what();
        }
        {
          // Guards Refused and Saved, which the parallel calls share; the block ends before qpdf
          // runs.
          std::lock_guard<std::mutex> G(Lock);
          if (Bytes.empty()) {
            Refused.push_back(File + ": " + Why);
            return;
          }
          ++Saved;
        }
        // qpdf is the judge where it accepts the source (exit 0, or 3 for warnings): ours may be no
        // worse. Outside the lock, so that the threads' checks run side by side.
        const auto Source = qmtest::QpdfCheck(File);
        // Skips the comparison when there is no qpdf result or qpdf rejects the source, as there
        // is then no baseline for the saved file.
        if (!Source || (Source->exitCode != 0 && Source->exitCode != 3)) return;
        qmtest::TempDir Dir;
        qmtest::WriteFile(Dir / "out.pdf", Bytes);
        const auto Ours = qmtest::QpdfCheck(Dir / "out.pdf");
        if (Ours && Ours->exitCode > Source->exitCode) {
          std::lock_guard<std::mutex> G(Lock);
          ADD_FAILURE() << File << ": qpdf --check of the saved file: " << Ours->out << Ours->err;
        }
      },
      3);
  // The files the object layer refuses, with its reason.
  for (const auto& R : Refused) std::printf("refused %s\n", R.c_str());
  std::printf("%d saved, %zu refused\n", Saved, Refused.size());
  // Keeps the sweep from passing when nearly everything is refused: of 11 files, at least 6 must
  // be saved.
  EXPECT_GT(Saved, static_cast<int>(Files.size()) / 2);
}

}  // namespace
}  // namespace objlib::test
