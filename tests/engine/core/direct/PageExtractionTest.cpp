// Page extraction: fixtures built here, results read back by the direct-access reader and checked
// by qpdf (--check, --show-npages, --json) when it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/direct/MergeNumbering.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Unicode.h"
#include "tests/engine/core/direct/OpenedReader.h"
#include "tests/engine/core/direct/PageExtractionFixture.h"
#include "tests/engine/core/direct/UnpackedObjects.h"
#include "tests/engine/core/document/DocumentTestFiles.h"
#include "tests/engine/core/document/PageContents.h"
#include "tests/engine/core/document/QpdfJsonObjects.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace pagetest;

TEST_F(PageExtraction, InheritedAttributesOfIntermediateNodesMoveOntoThePage) {
  const TOut R = Extract(TreePdf(), "1");
  ASSERT_EQ(R.Code, 0);
  WithPage(R.Bytes, 1, [](engine::TSmartPDFDocument& Doc, TPDFDictionary* Page) {
    EXPECT_EQ(Text(Page->GetValue("MediaBox")), "[ 0 0 200 100 ]");
    EXPECT_EQ(Text(Page->GetValue("Rotate")), "90");
    ASSERT_NE(Page->GetValue("Resources"), nullptr);
    EXPECT_EQ(Doc.GetPageCount(), 1);
    EXPECT_EQ(Doc.Catalog->GetValue("OpenAction"), nullptr);
  });
  ExpectChecks(R.Bytes);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(R.Bytes), 1);
  }
  if (qmtest::HaveTool("pdfinfo")) {
    const fs::path P = Save("rot.pdf", R.Bytes);
    const auto Info = qmtest::RunCached({"pdfinfo", P.string()}, 60);
    EXPECT_NE(Info.out.find("200 x 100 pts"), std::string::npos) << Info.out;
    EXPECT_NE(Info.out.find("Page rot:        90"), std::string::npos) << Info.out;
  }
}

TEST_F(PageExtraction, RangesKeepOrderAndDuplicates) {
  struct {
    const char* Range;
    int Count;
  } Cases[] = {{"3,1-2", 3}, {"2,2", 2}, {"3-1", 3}, {"1-3", 3}, {"1,2,3,1,2,3", 6}, {"x2", 1}};
  for (const auto& C : Cases) {
    const TOut R = Extract(TreePdf(), C.Range);
    ASSERT_EQ(R.Code, 0) << C.Range;
    WithPage(R.Bytes, 1, [&](engine::TSmartPDFDocument& Doc, TPDFDictionary* Page) {
      EXPECT_EQ(Doc.GetPageCount(), C.Count) << C.Range;
      EXPECT_EQ(Text(Page->GetValue("Rotate")), std::string(C.Range)[0] == '3' ? "<none>" : "90") << C.Range;
    });
    ExpectChecks(R.Bytes);
    if (qmtest::HaveTool("qpdf")) {
      EXPECT_EQ(Pages(R.Bytes), C.Count) << C.Range;
    }
  }
}

TEST_F(PageExtraction, LinkToAPageLeftBehindLosesItsDestinationAndBringsNoStub) {
  const TOut R = Extract(TreePdf(), "2");
  ASSERT_EQ(R.Code, 0);
  EXPECT_EQ(R.Plain.find(" 0 0 R"), std::string::npos);
  EXPECT_EQ(R.Plain.find("1 0 0 rg"), std::string::npos);  // page 6's own content stays behind
  EXPECT_EQ(R.Plain.find("/Dest"), std::string::npos);
  EXPECT_NE(R.Plain.find("/Subtype /Link"), std::string::npos);  // the link itself stays
  EXPECT_EQ(R.Plain.find("/Contents null"), std::string::npos);  // no page 6 stub
  ExpectChecks(R.Bytes);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(R.Bytes), 1);
  }
  // Taken together, the link keeps its destination.
  const TOut Both = Extract(TreePdf(), "2-3");
  ASSERT_EQ(Both.Code, 0);
  EXPECT_NE(Both.Plain.find("/Dest ["), std::string::npos);
  // A page that something other than a destination refers to still comes along, without content.
  const TOut Held = Extract(BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>"},
                                      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
                                      {5, Stream("1 0 0 rg 0 0 20 20 re f")},
                                      {6, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /P 4 0 R >>"}}),
                            "1");
  ASSERT_EQ(Held.Code, 0);
  EXPECT_NE(Held.Plain.find("/Contents null"), std::string::npos);
  ExpectChecks(Held.Bytes);
}

TEST_F(PageExtraction, CrossReferenceStreamJunkPrefixAndFailures) {
  const TOut S = Extract(TreePdf("junk junk\n"), "1-3", 1);
  ASSERT_EQ(S.Code, 0);
  EXPECT_EQ(S.Bytes.compare(0, 8, "%PDF-1.7"), 0);
  EXPECT_NE(S.Plain.find("/XRef"), std::string::npos);
  ExpectChecks(S.Bytes);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(S.Bytes), 3);
  }
  EXPECT_EQ(Extract(TreePdf(), "9").Code, engine::pxNoPageSelected);
  EXPECT_EQ(Extract(TreePdf(), "").Code, engine::pxNoPageSelected);
  EXPECT_EQ(Extract("not a pdf at all", "1").Code, engine::pxInputNotRead);
  EXPECT_EQ(Merge("not a pdf", TreePdf()).Code, engine::pxInputNotRead);
  // A huge number is copied or fails the copy, but never raises.
  const std::string Huge = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, "<< /Type /Page /Parent 2 0 R /X 100000000000000000000000000 >>"}});
  for (int32_t Code : {Extract(Huge, "1").Code, Merge(TreePdf(), Huge).Code})
    EXPECT_TRUE(Code == 0 || Code == engine::pxInputNotRead) << Code;
  // Six decimals survive the copy.
  const TOut Fine = Extract(BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.275591 841.889764] >>"}}),
                            "1");
  EXPECT_NE(Fine.Plain.find("595.275591 841.889764"), std::string::npos);
}

TEST_F(PageExtraction, FileOperationsReplaceTheOutputOnlyOnSuccess) {
  const fs::path In = Save("in.pdf", TreePdf());
  const fs::path Out = Save("out.pdf", "old");
  EXPECT_EQ(engine::ExtractFilePagesEx(In.string(), "", 0, "7", Out.string()), engine::pxNoPageSelected);
  EXPECT_EQ(qmtest::ReadFile(Out), "old");
  EXPECT_EQ(engine::ExtractFilePagesEx(In.string(), "", 0, "1", Out.string()), 0);
  EXPECT_EQ(qmtest::ReadFile(Out).compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(engine::ExtractFilePagesEx(In.string(), "", 0, "1", dir_->path().string()), engine::pxOutputNotReplaced);
  EXPECT_EQ(engine::ExtractFilePagesEx(In.string(), "", 0, "1", (dir_->path() / "no" / "x.pdf").string()),
            engine::pxOutputNotReplaced);
  EXPECT_EQ(engine::ExtractFilePagesEx((dir_->path() / "none.pdf").string(), "", 0, "1", Out.string()),
            engine::pxInputNotOpened);
  EXPECT_EQ(engine::MergeFiles(In.string(), In.string(), Out.string()), 0);
  EXPECT_EQ(engine::MergeFiles(In.string(), In.string(), dir_->path().string()), engine::pxOutputNotReplaced);
  for (const auto& E : fs::directory_iterator(dir_->path()))
    EXPECT_EQ(E.path().extension(), ".pdf") << E.path();  // no temporary file left behind
}

TEST_F(PageExtraction, EncryptedInputIsDecryptedWithThePasswordAndRefusedWithout) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const fs::path Plain = Save("plain.pdf", TreePdf());
  const fs::path Enc = dir_->path() / "enc.pdf";
  const auto E = qmtest::Run(
      {"qpdf", "--compress-streams=n", "--encrypt", "u", "o", "256", "--", Plain.string(), Enc.string()}, 60);
  ASSERT_EQ(E.exitCode, 0) << E.err;
  const std::string Bytes = qmtest::ReadFile(Enc);
  for (const char* Password : {"u", "o"}) {
    const TOut R = Extract(Bytes, "1", 0, Password);
    ASSERT_EQ(R.Code, 0) << Password;
    EXPECT_EQ(R.Plain.find("/Encrypt"), std::string::npos);
    EXPECT_NE(R.Plain.find("0 0 1 rg 10 10 50 50 re f"), std::string::npos);  // content in clear
    ExpectChecks(R.Bytes);
    EXPECT_EQ(Pages(R.Bytes), 1);
  }
  EXPECT_EQ(Extract(Bytes, "1", 0, "").Code, engine::pxInputNotRead);
  EXPECT_EQ(Extract(Bytes, "1", 0, "wrong").Code, engine::pxInputNotRead);
  EXPECT_EQ(Merge(TreePdf(), Bytes).Code, engine::pxInputEncrypted);
  EXPECT_EQ(Merge(Bytes, TreePdf()).Code, engine::pxInputEncrypted);
}

// Two pages with contents of their own and a font from the root: a root Count as given, and extra
// Kids elements and objects.
std::string TwoPagePdf(const std::string& Count, const std::string& ExtraKids = "",
                       const std::vector<std::pair<int, std::string>>& Extra = {}) {
  std::vector<std::pair<int, std::string>> Objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R" + ExtraKids + "] /Count " + Count +
              " /MediaBox [0 0 300 300] /Resources << /Font << /F1 7 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
      {5, Stream("BT /F1 12 Tf 10 10 Td (one) Tj ET")},
      {6, Stream("BT /F1 12 Tf 10 10 Td (two) Tj ET")},
      {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  Objects.insert(Objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(Objects);
}

// A session asked for one page gives what a range of that page gives: every damaged and odd tree of
// the corpus gives, page by page, the same page, counts the same, and refuses a page past the end
// with the same words.
TEST(PageExtractionSession, APageFoundEarlyIsThePageTheWholeWalkFinds) {
  std::vector<fs::path> Files;
  for (const char* Folder : {"pdf/damaged", "pdf/structure"})
    if (fs::is_directory(qmtest::CorpusDir() / Folder))
      for (const auto& E : fs::directory_iterator(qmtest::CorpusDir() / Folder))
        if (E.path().extension() == ".pdf") Files.push_back(E.path());
  if (Files.empty()) QM_SKIP_CORPUS("pdf/damaged and pdf/structure");
  std::sort(Files.begin(), Files.end());
  const auto WithoutID = [](std::string Text) {
    const size_t At = Text.rfind("/ID");  // the trailer's: the last
    if (At != std::string::npos) Text.erase(At, Text.find(']', At) - At);
    return Text;
  };
  struct TResult {
    int32_t Code = 0;
    std::string Bytes, Why;
  };
  const auto Take = [&](engine::TPageExtractionSession& S, const std::string& Range) {
    platform::TMemoryStream Out;
    TResult R;
    R.Code = S.ExtractPages(Range, 0, Out, nullptr, &R.Why);
    R.Bytes.resize(size_t(Out.Size()));
    Out.SetPosition(0);
    if (!R.Bytes.empty()) Out.Read(R.Bytes.data(), int32_t(R.Bytes.size()));
    R.Bytes = WithoutID(R.Bytes);
    return R;
  };
  int32_t Walked = 0;
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.filename().string());
    const std::string Pdf = qmtest::ReadFile(File);
    // A range other than one number, against a session of its own.
    const auto Fresh = [&](engine::TPageExtractionSession& S, platform::TMemoryStream& In) {
      In.WriteString(Pdf);
      In.SetPosition(0);
      return S.Open(In, "", File.filename().string()) == 0;
    };
    engine::TPageExtractionSession Counter;
    platform::TMemoryStream CounterIn;
    if (!Fresh(Counter, CounterIn)) continue;
    const int32_t Count = Counter.GetPageCount();
    Walked += Count > 0 ? 1 : 0;
    for (int32_t Page = 1; Page <= std::min(Count, 3) + 1; ++Page) {
      SCOPED_TRACE(Page);
      engine::TPageExtractionSession Whole, Early;
      platform::TMemoryStream WholeIn, EarlyIn;
      ASSERT_TRUE(Fresh(Whole, WholeIn) && Fresh(Early, EarlyIn));
      const std::string Number = std::to_string(Page);
      const TResult Expected = Take(Whole, Number + "-" + Number), Got = Take(Early, Number);
      EXPECT_EQ(Got.Code, Expected.Code);
      std::string Why = Expected.Why;
      if (const size_t At = Why.find("\"" + Number + "-" + Number + "\""); At != std::string::npos)
        Why.replace(At, Number.size() * 2 + 3, "\"" + Number + "\"");
      EXPECT_EQ(Got.Why, Why);
      EXPECT_TRUE(Got.Bytes == Expected.Bytes);
      EXPECT_EQ(Early.GetPageCount(), Count);
    }
  }
  EXPECT_GT(Walked, 20);
}

TEST_F(PageExtraction, CountsThatLieAndKidsCyclesLoseNoPage) {
  const struct {
    const char* Name;
    std::string Pdf;
  } Cases[] = {
      {"negative", TwoPagePdf("-3")},
      {"zero", TwoPagePdf("0")},
      {"huge", TwoPagePdf("2147483647")},
      {"kids cycle", TwoPagePdf("2", " 8 0 R", {{8, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 0 >>"}})},
      {"inner node lies", TwoPagePdf("2", " 8 0 R",
                                     {{8, "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R] /Count -1 >>"},
                                      {9, "<< /Type /Page /Parent 8 0 R /Contents 5 0 R >>"}})},
  };
  // pdftoppm takes the counts at their word and shows none of these pages: each copied page is
  // rendered against the page of the sound file that holds the same content.
  const std::string Sound = TwoPagePdf("2");
  const auto SoundViews = doctest::ReadPageViews(Sound);
  ASSERT_TRUE(SoundViews.has_value());
  ASSERT_EQ(SoundViews->size(), 2u);
  const auto ExpectShows = [&](const doctest::TPageView& View, const std::string& Bytes, size_t Page,
                               const char* What) {
    const size_t Like = View == (*SoundViews)[0] ? 1 : 2;
    ASSERT_EQ(View, (*SoundViews)[Like - 1]) << Describe(View);
    qmtest::ExpectSamePage(Sound, static_cast<int>(Like), Bytes, static_cast<int>(Page), What);
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto In = doctest::ReadPageViews(C.Pdf);
    ASSERT_TRUE(In.has_value());
    const size_t N = In->size();
    ASSERT_GE(N, 2u);
    // Extraction of every page.
    const TOut E = Extract(C.Pdf, "1-" + std::to_string(N));
    ASSERT_EQ(E.Code, 0);
    ExpectChecks(E.Bytes);
    EXPECT_EQ(doctest::ReadPageViews(E.Bytes), In);
    for (size_t I = 1; I <= N; ++I) ExpectShows((*In)[I - 1], E.Bytes, I, "extract");
    // A merge with itself keeps the first file's pages ahead of the second's.
    const TOut M = Merge(C.Pdf, C.Pdf);
    ASSERT_EQ(M.Code, 0);
    ExpectChecks(M.Bytes);
    const auto Merged = doctest::ReadPageViews(M.Bytes);
    ASSERT_TRUE(Merged.has_value());
    ASSERT_EQ(Merged->size(), 2 * N);
    for (size_t I = 0; I < 2 * N; ++I) EXPECT_EQ((*Merged)[I], (*In)[I % N]) << I << ": " << Describe((*Merged)[I]);
    for (size_t I = 0; I < 2 * N; ++I) ExpectShows((*In)[I % N], M.Bytes, I + 1, "merge");
    if (qmtest::HaveTool("qpdf")) {
      EXPECT_EQ(Pages(M.Bytes), static_cast<int>(2 * N));
    }
    // A split writes every page.
    const fs::path Src = Save("split-in.pdf", C.Pdf);
    const fs::path Dir = dir_->path() / (std::string("split-") + C.Name);
    fs::create_directories(Dir);
    ASSERT_EQ(engine::SplitFilePages(Src.string(), "", 0,
                                     [&](int32_t P) { return (Dir / ("p" + std::to_string(P) + ".pdf")).string(); }),
              0);
    for (size_t I = 1; I <= N; ++I) {
      const std::string Page = qmtest::ReadFile(Dir / ("p" + std::to_string(I) + ".pdf"));
      ExpectChecks(Page);
      const auto One = doctest::ReadPageViews(Page);
      ASSERT_TRUE(One.has_value());
      ASSERT_EQ(One->size(), 1u);
      EXPECT_EQ(One->front(), (*In)[I - 1]);
    }
    EXPECT_FALSE(fs::exists(Dir / ("p" + std::to_string(N + 1) + ".pdf")));
  }
}

TEST_F(PageExtraction, LongReferenceChainsAndRootThatIsAPage) {
  // A chain of 20000 arrays hanging from the page: collected without deep recursion.
  std::vector<std::pair<int, std::string>> O = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /X 4 0 R >>"}};
  const int Chain = 20000;
  for (int I = 4; I < 4 + Chain; ++I) O.push_back({I, "[" + std::to_string(I + 1) + " 0 R]"});
  O.push_back({4 + Chain, "null"});
  const TOut R = Extract(BuildPdf(O), "1");
  ASSERT_EQ(R.Code, 0);
  ExpectChecks(R.Bytes);
  // The root is a page: a node is put above it.
  const TOut P = Extract(BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Page /MediaBox [0 0 50 50] /Contents 3 0 R >>"},
                                   {3, Stream("0 g 0 0 5 5 re f")}}),
                         "1");
  ASSERT_EQ(P.Code, 0);
  ExpectChecks(P.Bytes);
  if (qmtest::HaveTool("qpdf")) {
    EXPECT_EQ(Pages(P.Bytes), 1);
  }
}

// A session's input changed by another program after it was opened (simulated by giving the same
// file another version from outside): an extraction into a file writes nothing, with the reason,
// which names the input; one into a stream fails with it.
TEST(PageExtractionSession, AnInputAnotherProgramChangedGivesNoPageMore) {
  qmtest::TempDir Dir;
  const fs::path In = Dir / "in.pdf", Out = Dir / "out.pdf";
  qmtest::WriteFile(In, qmtest::TextPagesPdf(300, 8000));
  engine::TPageExtractionSession Session;
  std::string Why;
  ASSERT_EQ(Session.Open(In.string(), "", &Why), 0) << Why;
  qmtest::OverwriteInPlace(In, qmtest::TextPagesPdf(290, 9000));
  const std::string Changed = "\"" + In.string() + "\" was changed by another program since it was opened";
  EXPECT_EQ(Session.ExtractPagesToFile("1", 0, Out.string(), nullptr, &Why), engine::pxInputNotRead);
  EXPECT_EQ(Why, Changed + "; nothing was written");
  EXPECT_FALSE(fs::exists(Out));
  platform::TMemoryStream Stream;
  Why.clear();
  EXPECT_EQ(Session.ExtractPages("2", 0, Stream, nullptr, &Why), engine::pxInputNotRead);
  EXPECT_EQ(Why, Changed + "; the copy would not be whole");
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Dir.path())) Names.push_back(E.path().filename().string());
  EXPECT_EQ(Names, std::vector<std::string>{"in.pdf"});
}

TEST(PageExtractionDocument, PageLookUpStopsAtCyclesAndCountsFromOne) {
  const std::string Pdf = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 5 >>"},
                                    {3, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 5 >>"}});
  platform::TMemoryStream In;
  In.Write(Pdf.data(), static_cast<int32_t>(Pdf.size()));
  In.SetPosition(0);
  engine::TSmartPDFReader Reader(In);
  engine::TSmartPDFDocument Doc(Reader);
  EXPECT_EQ(Doc.GetPageCount(), 0);  // the counts claim five pages; the tree holds none
  EXPECT_EQ(Doc.FindPage(3), nullptr);
  EXPECT_EQ(Doc.FindPage(0), nullptr);
  EXPECT_TRUE(Doc.EnumeratePages().empty());
  Doc.PushDownPageAttributes();
  EXPECT_EQ(Extract(Pdf, "1-5").Code, engine::pxNoPageSelected);  // no page can be found
}

using xreftest::TOpened;

// The objects a selection parsed while collecting are handed to the writing once, each what a parse
// of its own would give; past the bound of arenas kept, the rest are left to the writing's parse.
TEST_F(PageExtraction, CollectedObjectsAreTheParsesTheWritingWouldMake) {
  std::vector<std::pair<int, std::string>> Objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {4, Stream("0 g")}};
  std::string Annots;
  for (int N = 5; N < 355; ++N) {
    Objects.push_back({N, "<< /Type /Annot /Subtype /Square /Rect [0 0 1.25 " + std::to_string(N) + "] >>"});
    Annots += std::to_string(N) + " 0 R ";
  }
  Objects.push_back(
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Annots [" + Annots + "] >>"});
  for (const size_t Arenas : {size_t(512), size_t(2)}) {
    TOpened F(BuildPdf(Objects));
    engine::TSmartPDFDocument Doc(*F.Reader);
    Doc.KeptCollectedArenas = Arenas;
    Doc.SelectPages({1}, true);
    ASSERT_EQ(Doc.GetSelectedPageCount(), 354);
    int32_t Kept = 0;
    for (int32_t I = 1; I <= Doc.GetSelectedPageCount(); ++I) {
      TPDFObject* Taken = Doc.TakeCollectedObject(I);
      EXPECT_EQ(Doc.TakeCollectedObject(I), nullptr);
      if (Taken == nullptr) continue;
      ++Kept;
      engine::TPDFStructure Arena;
      Arena.Decimals = engine::kCopyDecimals;
      TPDFObject* Parsed = Doc.GetObject(Doc.GetPageObjectNumber(I), &Arena);
      ASSERT_NE(Parsed, nullptr);
      EXPECT_EQ(Taken->WriteToString(), Parsed->WriteToString()) << "object " << Doc.GetPageObjectNumber(I);
    }
    // Within the bound every object is kept; past it, only the first arenas.
    if (Arenas == 512) {
      EXPECT_EQ(Kept, 354);
    }
    if (Arenas == 2) {  // two arenas of about a hundred objects
      EXPECT_GT(Kept, 0);
      EXPECT_LT(Kept, 300);
    }
    Doc.ForgetCollectedObjects();
    EXPECT_EQ(Doc.TakeCollectedObject(1), nullptr);
  }
  // Extraction writes the same file whatever is kept.
  const TOut P = Extract(BuildPdf(Objects), "1");
  ASSERT_EQ(P.Code, 0);
  ExpectChecks(P.Bytes);
}

// Three pages that share a font (a dictionary and its font program) and a graphics state.
std::string SharedFontPdf() {
  std::vector<std::pair<int, std::string>> Objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>"},
      {9, "<< /Font << /F1 10 0 R >> /ExtGState << /G 12 0 R >> >>"},
      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Shared /FontDescriptor 13 0 R >>"},
      {11, Stream(std::string(1000, 'f'))},
      {12, "<< /Type /ExtGState /CA 0.5 >>"},
      {13, "<< /Type /FontDescriptor /FontName /Shared /FontFile 11 0 R /Flags 4 >>"}};
  for (int P = 0; P < 3; ++P) {
    Objects.push_back(
        {3 + P, "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents " + std::to_string(6 + P) + " 0 R >>"});
    Objects.push_back({6 + P, Stream("BT /F1 12 Tf (" + std::to_string(P) + ") Tj ET")});
  }
  return BuildPdf(Objects);
}

// The kept parse of Number in the current selection, or nil.
TPDFObject* CollectedParse(engine::TSmartPDFDocument& Doc, int32_t Number) {
  for (int32_t I = 1; I <= Doc.GetSelectedPageCount(); ++I)
    if (Doc.GetPageObjectNumber(I) == Number) return Doc.TakeCollectedObject(I);
  return nullptr;
}

TEST_F(PageExtraction, SharedObjectsAreParsedOnceForLaterSelections) {
  const std::string Pdf = SharedFontPdf();
  const auto Slots = [](engine::TSmartPDFDocument& Doc, size_t I) {
    return std::vector<engine::TSmartPDFDocument::TPageSlot>{Doc.EnumeratePages()[I]};
  };
  {
    // The first selection parses everything for itself; from the second on, what an earlier one
    // needed too (the resources, the font, its program, the graphics state: not the new page's
    // content) is one parse, kept, that every later selection shares.
    TOpened F(Pdf);
    engine::TSmartPDFDocument Doc(*F.Reader);
    Doc.SelectSlots(Slots(Doc, 0), true);
    EXPECT_EQ(Doc.KeptParseCount(), 0u);
    Doc.SelectSlots(Slots(Doc, 1), true);
    EXPECT_EQ(Doc.KeptParseCount(), 5u);
    const TPDFObject* Font = CollectedParse(Doc, 10);
    const TPDFObject* Program = CollectedParse(Doc, 11);
    ASSERT_NE(Font, nullptr);
    ASSERT_NE(Program, nullptr);
    Doc.SelectSlots(Slots(Doc, 2), true);
    EXPECT_EQ(CollectedParse(Doc, 10), Font);
    EXPECT_EQ(CollectedParse(Doc, 11), Program);
    EXPECT_EQ(Doc.KeptParseCount(), 5u);
  }
  {
    // A stream above an eighth of the bound is parsed for each selection; nothing more is kept once
    // the bound is reached, and past it the kept parses go at the next selection.
    TOpened F(Pdf);
    engine::TSmartPDFDocument Doc(*F.Reader);
    Doc.SharedParseBytes = 4000;
    for (size_t I = 0; I < 3; ++I) Doc.SelectSlots(Slots(Doc, I), true);
    EXPECT_EQ(Doc.KeptParseCount(), 4u);
    TPDFObject* Font = CollectedParse(Doc, 10);
    TPDFObject* Program = CollectedParse(Doc, 11);
    ASSERT_NE(Font, nullptr);
    ASSERT_NE(Program, nullptr);
    EXPECT_NE(Font->Owner, Program->Owner);
    Doc.SharedParseBytes = 100;
    Doc.SelectSlots(Slots(Doc, 0), true);
    EXPECT_EQ(Doc.KeptParseCount(), 1u);
  }
  // A session's copies are the files a copy of each page alone gives, in any order and again.
  platform::TMemoryStream In;
  In.WriteString(Pdf);
  In.SetPosition(0);
  engine::TPageExtractionSession Session;
  ASSERT_EQ(Session.Open(In, "", "shared.pdf"), 0);
  const auto WithoutID = [](std::string Text) {
    const size_t At = Text.find("/ID");
    if (At != std::string::npos) Text.erase(At, Text.find(']', At) - At);
    return Text;
  };
  for (const char* Page : {"1", "2", "3", "2", "1", "3", "3"}) {
    SCOPED_TRACE(Page);
    platform::TMemoryStream Out;
    ASSERT_EQ(Session.ExtractPages(Page, 0, Out), 0);
    std::string Bytes(static_cast<size_t>(Out.Size()), '\0');
    Out.SetPosition(0);
    Out.Read(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    const TOut Alone = Extract(Pdf, Page);
    ASSERT_EQ(Alone.Code, 0);
    EXPECT_EQ(WithoutID(Bytes), WithoutID(Alone.Bytes));
    ExpectChecks(Bytes);
  }
}

TEST(PageExtractionDocument, AMergeWritesTheParsesItsPlanKept) {
  // The plan's walk parses each object once; the writing takes those parses and renumbers their
  // references as it writes, leaving them as they were.
  TOpened F(SharedFontPdf());
  engine::TSmartPDFDocument Doc(*F.Reader);
  engine::TMergeNumbering Numbering;
  Numbering.Plan(Doc, {2}, 100);
  EXPECT_GE(Doc.KeptParseCount(), 10u);
  engine::TPDFStructure Temp;
  TPDFObject* Page = Doc.ReadOnlyObject(3, &Temp, false);
  ASSERT_NE(Page, nullptr);
  EXPECT_NE(Page->Owner, &Temp);
  const std::string Before = Page->WriteToString();
  const std::string Parent = "/Parent " + std::to_string(Numbering.NewNumber(2)) + " 0 R";
  EXPECT_NE(Numbering.NewNumber(2), 0);
  EXPECT_NE(Numbering.Text(Page).find(Parent), std::string::npos) << Numbering.Text(Page);
  EXPECT_EQ(Page->WriteToString(), Before);
  EXPECT_EQ(Doc.ReadOnlyObject(3, &Temp, true), Page);
}

TEST(PageExtractionDocument, FormIsLoadedWhenTheCatalogHasOne) {
  // A form held in the catalog gets a number of its own and the entries a form needs.
  const std::string Held = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /NeedAppearances true >> >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}});
  {
    TOpened F(Held);
    engine::TSmartPDFDocument Doc(*F.Reader);
    ASSERT_NE(Doc.Form, nullptr);
    ASSERT_NE(Doc.AcroFormRef, nullptr);
    EXPECT_EQ(Doc.AcroFormRef->RefNumber, 4);
    EXPECT_EQ(Text(Doc.Catalog->GetValue("AcroForm")), "4 0 R");
    EXPECT_EQ(Doc.GetObject(4), Doc.AcroFormDict);
    EXPECT_EQ(Text(Doc.AcroFormDict->GetValue("Fields")), "[ ]");
    EXPECT_EQ(Text(Doc.AcroFormDict->GetValue("CO")), "[ ]");
    TPDFObject* DR = Doc.AcroFormDict->GetValue("DR");
    ASSERT_TRUE(DR && DR->IsDictionary());
    EXPECT_EQ(DR->AsDictionary()->GetCount(), 0);
    EXPECT_EQ(Doc.GetFormFields(), Doc.Form->FieldsArray);
    EXPECT_EQ(Doc.GetFormCO(), Doc.Form->COArray);
    EXPECT_TRUE(Doc.GetNeedAppearances());
  }
  // Without a form there is none, and an extracted page gets none either.
  const std::string None = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}});
  {
    TOpened F(None);
    engine::TSmartPDFDocument Doc(*F.Reader);
    EXPECT_EQ(Doc.Form, nullptr);
    EXPECT_FALSE(Doc.HasForm());
    EXPECT_EQ(Doc.GetFormFields(), nullptr);
    EXPECT_EQ(Doc.Catalog->GetValue("AcroForm"), nullptr);
  }
  EXPECT_EQ(Extract(None, "1").Plain.find("/AcroForm"), std::string::npos);
  const std::string Out = Extract(Held, "1").Bytes;
  EXPECT_NE(Out.find("/AcroForm 4 0 R"), std::string::npos) << Out;
  EXPECT_NE(Out.find("/DR <<"), std::string::npos) << Out;
  // A form whose field tree loops, and one whose fields nest deeply without a field type: both load
  // at once (each field read once), the loop's fields once each.
  std::vector<std::pair<int, std::string>> Deep = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
      {4, "<< /T (loop) /FT /Tx /Kids [6 0 R] >>"},
      {6, "<< /T (back) /Parent 4 0 R /Kids [4 0 R 6 0 R] >>"}};
  const int Depth = 1500;
  for (int I = 0; I < Depth; ++I) {
    const int N = I == 0 ? 5 : 6 + I;
    std::string Field = "<< /T (f" + std::to_string(I) + ")";
    if (I > 0) Field += " /Parent " + std::to_string(I == 1 ? 5 : 5 + I) + " 0 R";
    if (I + 1 < Depth) Field += " /Kids [" + std::to_string(7 + I) + " 0 R]";
    Deep.push_back({N, Field + " >>"});
  }
  const std::string DeepPdf = BuildPdf(Deep);
  {
    TOpened F(DeepPdf);
    engine::TSmartPDFDocument Doc(*F.Reader);
    ASSERT_NE(Doc.Form, nullptr);
    EXPECT_EQ(Doc.Form->Fields.size(), 2u + Depth);
    EXPECT_EQ(Text(Doc.GetFormFields()), "[ 4 0 R 5 0 R ]");
  }
  const TOut D = Extract(DeepPdf, "1");
  ASSERT_EQ(D.Code, 0);
  if (qmtest::HaveTool("qpdf")) {
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "deep.pdf", D.Bytes);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "deep.pdf"), "");
  }
}

TEST(PageExtractionDocument, PageLookUpGivesTheWalksPages) {
  // Tree shapes: nested nodes; a Kids array that holds a page twice; a page whose Parent names
  // another node; a node whose Parent loops back; kids that are no pages or no references.
  const std::vector<std::string> Trees = {
      TreePdf(),
      BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R 3 0 R] /Count 4 >>"},
                {3, "<< /Type /Page /Parent 2 0 R >>"},
                {4, "<< /Type /Page /Parent 2 0 R >>"}}),
      BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 4 >>"},
                {3, "<< /Type /Page /Parent 6 0 R >>"},
                {4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 /Rotate 90 >>"},
                {5, "<< /Type /Page /Parent 4 0 R >>"},
                {6, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {7, "<< /Type /Page /Parent 2 0 R >>"},
                {8, "<< /Type /Page /Parent 4 0 R >>"}}),
      BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /Parent 3 0 R >>"},
                {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
                {4, "<< /Type /Pages /Parent 3 0 R /Kids [7 0 R null 9 0 R 8 0 R] /Count 2 >>"},
                {5, "<< /Type /Page /Parent 3 0 R >>"},
                {6, "<< /Type /Page /Parent 3 0 R >>"},
                {7, "<< /Type /Page /Parent 4 0 R >>"},
                {8, "<< /Type /Page /Parent 4 0 R >>"},
                {9, "<< /Type /Font >>"}}),
  };
  for (size_t T = 0; T < Trees.size(); ++T) {
    TOpened A(Trees[T]), B(Trees[T]);
    engine::TSmartPDFDocument Looked(*A.Reader), Walked(*B.Reader);
    const int32_t Count = Looked.GetPageCount();
    const std::vector<engine::TSmartPDFDocument::TPageSlot> All = Walked.EnumeratePages();
    ASSERT_EQ(All.size(), static_cast<size_t>(Count)) << T;
    for (int32_t N = 1; N <= Count; ++N) {
      engine::TPDFIndRef* Got = Looked.FindPage(N);
      ASSERT_NE(Got, nullptr) << T << " page " << N;
      EXPECT_EQ(Got->RefNumber, All[static_cast<size_t>(N) - 1].Number) << T << " page " << N;
    }
    EXPECT_EQ(Looked.FindPage(Count + 1), nullptr) << T;
  }
  // Step by step, the pages inherit from their own nodes: page 2 from the node with Rotate 90, page 3
  // (a kid of the root) only from the root.
  const TOut R = Extract(TreePdf(), "1-3");
  ASSERT_EQ(R.Code, 0);
  for (int32_t N = 1; N <= 3; ++N)
    WithPage(R.Bytes, N, [N](engine::TSmartPDFDocument&, TPDFDictionary* Page) {
      EXPECT_EQ(Text(Page->GetValue("Rotate")), N < 3 ? "90" : "<none>") << N;
      EXPECT_EQ(Text(Page->GetValue("MediaBox")), N < 3 ? "[ 0 0 200 100 ]" : "[ 0 0 300 400 ]") << N;
    });
}

TEST(PageExtractionDocument, ListingThePagesReadsNoneWhole) {
  // 300 pages in nodes of 30, page k k points wide, the second node turned: the walk that lists them
  // tells each page from its text and parses none, and a copy still takes the page it chose with
  // what its node passes on.
  std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string RootKids;
  for (int Node = 0; Node < 10; ++Node) {
    std::string Kids;
    for (int k = Node * 30 + 1; k <= Node * 30 + 30; ++k) {
      Kids += std::to_string(1000 + k) + " 0 R ";
      Objects.push_back({1000 + k, "<< /Type /Page /Parent " + std::to_string(10 + Node) + " 0 R /MediaBox [0 0 " +
                                       std::to_string(k) + " 99] >>"});
    }
    Objects.push_back({10 + Node, "<< /Type /Pages /Parent 2 0 R /Kids [" + Kids + "] /Count 30" +
                                      (Node == 1 ? " /Rotate 90" : "") + " >>"});
    RootKids += std::to_string(10 + Node) + " 0 R ";
  }
  Objects.push_back({2, "<< /Type /Pages /Kids [" + RootKids + "] /Count 300 >>"});
  const std::string Pdf = BuildPdf(Objects);
  TOpened R(Pdf);
  engine::TSmartPDFDocument Doc(*R.Reader);
  const int32_t Before = R->Arena->GetObjectCount();
  ASSERT_EQ(Doc.EnumeratePages().size(), 300u);
  EXPECT_EQ(Doc.GetPageCount(), 300);
  // The nodes are read (their Kids are what the walk follows); a page read whole would add three
  // objects at least.
  EXPECT_LT(R->Arena->GetObjectCount() - Before, 500);
  const TOut Out = Extract(Pdf, "45,250");
  ASSERT_EQ(Out.Code, 0);
  WithPage(Out.Bytes, 1, [](engine::TSmartPDFDocument&, TPDFDictionary* Page) {
    EXPECT_EQ(Text(Page->GetValue("MediaBox")), "[ 0 0 45 99 ]");
    EXPECT_EQ(Text(Page->GetValue("Rotate")), "90");
  });
  WithPage(Out.Bytes, 2, [](engine::TSmartPDFDocument&, TPDFDictionary* Page) {
    EXPECT_EQ(Text(Page->GetValue("MediaBox")), "[ 0 0 250 99 ]");
    EXPECT_EQ(Text(Page->GetValue("Rotate")), "<none>");
  });
}

// A node with as many kids as it counts pages is indexed directly; where the kid found there is
// no page, the counts decide as for any node.
TEST(PageExtractionDocument, NodesCountingTheirKidsAreIndexedAndCheckedKidByKid) {
  struct TCase {
    std::string Pdf;
    std::vector<int32_t> Want;  // object number of page 1, 2, ...
  };
  const std::vector<TCase> Cases = {
      {BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Page /Parent 2 0 R >>"},
                 {5, "<< /Type /Page /Parent 2 0 R >>"}}),
       {3, 4, 5}},
      // Three kids, three pages, but the second kid is a node of two and the third an empty node.
      {BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
                 {5, "<< /Type /Page /Parent 4 0 R >>"},
                 {6, "<< /Type /Page /Parent 4 0 R >>"},
                 {7, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>"}}),
       {3, 5, 6}},
      // A kid that is no reference in the indexed place.
      {BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R null 4 0 R] /Count 3 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
                 {5, "<< /Type /Page /Parent 4 0 R >>"},
                 {6, "<< /Type /Page /Parent 4 0 R >>"}}),
       {3, 5, 6}},
  };
  for (size_t C = 0; C < Cases.size(); ++C) {
    TOpened O(Cases[C].Pdf);
    engine::TSmartPDFDocument Doc(*O.Reader);
    for (size_t N = 1; N <= Cases[C].Want.size(); ++N) {
      engine::TPDFIndRef* Got = Doc.FindPage(static_cast<int32_t>(N));
      ASSERT_NE(Got, nullptr) << C << " page " << N;
      EXPECT_EQ(Got->RefNumber, Cases[C].Want[N - 1]) << C << " page " << N;
    }
    EXPECT_EQ(Doc.FindPage(static_cast<int32_t>(Cases[C].Want.size()) + 1), nullptr) << C;
  }
}

// A document built like a hyperlinked manual, with the direct-access writer: Count pages under nodes
// of 50 that pass on MediaBox and Resources, each page with its own content and five links: to the
// next page, by name (names tree) to the page ten further on, by name (catalog Dests) to itself,
// through an action object whose destination is an object of its own to the page before, and to a
// web address. The names tree holds a destination to every page, in leaves of 64, every second one
// as a reference to a destination dictionary.
std::string ManualPdf(int Count) {
  platform::TMemoryStream Out;
  engine::TSmartPDFWriter W(Out);
  W.WriteHeader("1.7");
  auto PageNumber = [&](int I) { return 1000 + 10 * (((I - 1) % Count + Count) % Count + 1); };
  auto Ref = [](int N) { return std::to_string(N) + " 0 R"; };
  auto Name = [](int I) {
    char B[16];
    std::snprintf(B, sizeof B, "p%04d", I);
    return std::string(B);
  };
  std::string Nodes, Leaves, Dests;
  for (int Node = 0; Node * 50 < Count; ++Node) {
    std::string Kids;
    const int Last = std::min(Count, Node * 50 + 50);
    for (int I = Node * 50 + 1; I <= Last; ++I) Kids += Ref(PageNumber(I)) + " ";
    W.WriteObject(100 + Node, 0,
                  "<< /Type /Pages /Parent 2 0 R /Kids [" + Kids + "] /Count " + std::to_string(Last - Node * 50) +
                      " /MediaBox [0 0 200 " + std::to_string(200 + Node) + "] >>");
    Nodes += Ref(100 + Node) + " ";
  }
  for (int Leaf = 0; Leaf * 64 < Count; ++Leaf) {
    std::string Pairs;
    const int First = Leaf * 64 + 1, Last = std::min(Count, Leaf * 64 + 64);
    for (int I = First; I <= Last; ++I)
      Pairs += "(" + Name(I) + ") " + (I % 2 ? "[" + Ref(PageNumber(I)) + " /Fit]" : Ref(PageNumber(I) + 9)) + " ";
    W.WriteObject(300 + Leaf, 0, "<< /Limits [(" + Name(First) + ") (" + Name(Last) + ")] /Names [" + Pairs + "] >>");
    Leaves += Ref(300 + Leaf) + " ";
  }
  for (int I = 1; I <= Count; ++I) {
    const int P = PageNumber(I);
    W.WriteObject(P, 0,
                  "<< /Type /Page /Parent " + Ref(100 + (I - 1) / 50) + " /Contents " + Ref(P + 1) + " /Annots [" +
                      Ref(P + 2) + " " + Ref(P + 3) + " " + Ref(P + 4) + " " + Ref(P + 5) + " " + Ref(P + 8) + "] >>");
    const std::string Content = "/G gs 0 0 1 rg 10 10 " + std::to_string(I % 180 + 1) + " 20 re f 1 0 0 rg " +
                                std::to_string(I % 7 * 20) + " 100 15 15 re f";
    W.WriteObject(P + 1, 0, Stream(Content));
    const std::string Link = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [0 0 20 20] ";
    W.WriteObject(P + 2, 0, Link + "/Dest [" + Ref(PageNumber(I + 1)) + " /Fit] >>");
    W.WriteObject(P + 3, 0, Link + "/A << /S /GoTo /D (" + Name((I + 9) % Count + 1) + ") >> >>");
    W.WriteObject(P + 4, 0, Link + "/Dest /n" + std::to_string(I) + " >>");
    W.WriteObject(P + 5, 0, Link + "/A " + Ref(P + 7) + " >>");
    W.WriteObject(P + 6, 0, "[" + Ref(PageNumber(I - 1)) + " /XYZ 0 100 null]");
    W.WriteObject(P + 7, 0, "<< /S /GoTo /D " + Ref(P + 6) + " >>");
    W.WriteObject(P + 8, 0, Link + "/A << /S /URI /URI (https://example.org/" + std::to_string(I) + ") >> >>");
    W.WriteObject(P + 9, 0, "<< /D [" + Ref(P) + " /XYZ 0 150 null] >>");
    Dests += "/n" + std::to_string(I) + " [" + Ref(P) + " /FitH 100] ";
  }
  W.WriteObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> /Dests 4 0 R >>");
  W.WriteObject(2, 0,
                "<< /Type /Pages /Kids [" + Nodes + "] /Count " + std::to_string(Count) +
                    " /Resources << /ExtGState << /G 5 0 R >> >> >>");
  W.WriteObject(3, 0, "<< /Kids [" + Leaves + "] >>");
  W.WriteObject(4, 0, "<< " + Dests + ">>");
  W.WriteObject(5, 0, "<< /Type /ExtGState /CA 1 >>");
  engine::TPDFStructure Arena;
  TPDFObject* Trailer = Arena.ParseObject("<< /Root 1 0 R >>");
  W.WriteXRefTable(Trailer->AsDictionary(), 0, true, 0);
  std::string Bytes(static_cast<size_t>(Out.Size()), '\0');
  Out.SetPosition(0);
  Out.Read(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  return Bytes;
}

// What a one-page file breaks of the split's promises ("" when nothing): it holds one page
// dictionary, and every destination in it (of a link, an action, the names tree, the catalog's
// Dests) leads to that page. Objects tells how many numbers the file uses.
std::string OnePageFaults(const std::string& Bytes, int* Objects = nullptr) {
  platform::TMemoryStream In;
  In.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  In.SetPosition(0);
  engine::TSmartPDFReader Reader(In);
  if (Reader.Failure != 0) return "unreadable";
  engine::TSmartPDFDocument Doc(Reader);
  engine::TPDFStructure Arena;
  std::vector<TPDFObject*> All(static_cast<size_t>(Reader.GetHighestObjectNumber() + 1), nullptr);
  int Page = 0, PageDicts = 0;
  for (int N = 1; N < static_cast<int>(All.size()); ++N) {
    All[N] = Doc.GetObject(N, &Arena);
    if (All[N] && All[N]->IsDictionary() && All[N]->AsDictionary()->GetTypeName() == "Page") {
      ++PageDicts;
      Page = N;
    }
  }
  if (Objects) *Objects = static_cast<int>(All.size()) - 1;
  if (PageDicts != 1) return std::to_string(PageDicts) + " page dictionaries";
  auto Deref = [&](TPDFObject* O) {
    for (int Steps = 0; O && O->IsIndRef() && Steps < 8; ++Steps) {
      const int N = O->AsIndRef()->RefNumber;
      O = N > 0 && N < static_cast<int>(All.size()) ? All[N] : nullptr;
    }
    return O;
  };
  std::map<std::string, TPDFObject*> ByString, ByName;
  std::function<void(TPDFObject*, int)> Tree = [&](TPDFObject* Node, int Depth) {
    Node = Deref(Node);
    if (!Node || !Node->IsDictionary() || Depth > 20) return;
    if (TPDFObject* Names = Deref(Node->AsDictionary()->GetValue("Names")); Names && Names->IsArray())
      for (int I = 0; I + 1 < Names->AsArray()->GetCount(); I += 2)
        ByString[Names->AsArray()->GetItem(I)->AsString()->Value] = Names->AsArray()->GetItem(I + 1);
    if (TPDFObject* Kids = Deref(Node->AsDictionary()->GetValue("Kids")); Kids && Kids->IsArray())
      for (int I = 0; I < Kids->AsArray()->GetCount(); ++I) Tree(Kids->AsArray()->GetItem(I), Depth + 1);
  };
  TPDFObject* Catalog = Deref(Reader.Trailer->GetValue("Root"));
  if (!Catalog || !Catalog->IsDictionary()) return "no catalog";
  if (TPDFObject* Names = Deref(Catalog->AsDictionary()->GetValue("Names")); Names && Names->IsDictionary())
    Tree(Names->AsDictionary()->GetValue("Dests"), 0);
  if (TPDFObject* Old = Deref(Catalog->AsDictionary()->GetValue("Dests")); Old && Old->IsDictionary())
    for (int I = 0; I < Old->AsDictionary()->GetCount(); ++I)
      ByName[Old->AsDictionary()->GetEntry(I).Key->Text] = Old->AsDictionary()->GetEntry(I).Value;
  // The page a destination leads to; 0 when none.
  std::function<int(TPDFObject*, int)> Target = [&](TPDFObject* D, int Depth) -> int {
    D = Deref(D);
    if (!D || Depth > 4) return 0;
    if (D->IsDictionary()) return Target(D->AsDictionary()->GetValue("D"), Depth + 1);
    if (D->IsString())
      return ByString.count(D->AsString()->Value) ? Target(ByString[D->AsString()->Value], Depth + 1) : 0;
    if (D->IsName()) return ByName.count(D->AsName()->Text) ? Target(ByName[D->AsName()->Text], Depth + 1) : 0;
    if (D->IsArray() && D->AsArray()->GetCount() > 0 && D->AsArray()->GetItem(0)->IsIndRef())
      return D->AsArray()->GetItem(0)->AsIndRef()->RefNumber;
    return 0;
  };
  for (auto& [Key, Value] : ByString)
    if (Target(Value, 0) != Page) return "names tree entry " + Key + " leads elsewhere";
  for (auto& [Key, Value] : ByName)
    if (Target(Value, 0) != Page) return "Dests entry " + Key + " leads elsewhere";
  for (int N = 1; N < static_cast<int>(All.size()); ++N) {
    std::vector<TPDFObject*> Walk{All[N]};
    while (!Walk.empty()) {
      TPDFObject* O = Walk.back();
      Walk.pop_back();
      if (!O) continue;
      if (O->IsArray()) {
        for (int I = 0; I < O->AsArray()->GetCount(); ++I) Walk.push_back(O->AsArray()->GetItem(I));
      } else if (O->IsDictionary()) {
        TPDFDictionary* D = O->AsDictionary();
        if (D->GetValue("Dest") && Target(D->GetValue("Dest"), 0) != Page)
          return "object " + std::to_string(N) + ": a Dest leads elsewhere";
        TPDFObject* A = Deref(D->GetValue("A"));
        if (A && A->IsDictionary() && A->AsDictionary()->GetTextValue("S") == "GoTo" &&
            Target(A->AsDictionary()->GetValue("D"), 0) != Page)
          return "object " + std::to_string(N) + ": a GoTo action leads elsewhere";
        for (int I = 0; I < D->GetCount(); ++I) Walk.push_back(D->GetEntry(I).Value);
      }
    }
  }
  return "";
}

// The page rendered by pdftoppm at 50 dpi; empty when pdftoppm fails, which on the files built or
// written here is a check not made.
std::string Render50(const fs::path& File, int Page, const fs::path& Prefix) {
  const auto R = qmtest::RunCachedInto({"pdftoppm", "-r", "50", "-f", std::to_string(Page), "-l", std::to_string(Page),
                                        "-singlefile", File.string(), Prefix.string()},
                                       Prefix.parent_path(), 120);
  return qmtest::OracleAnswered("pdftoppm", R) ? qmtest::ReadFile(Prefix.string() + ".ppm") : std::string();
}

// Splits Source into Dir and checks every one-page file; the sampled pages also against qpdf
// --check and pdftoppm (the page alone renders as it does in the source). Returns the page count.
int SplitAndCheck(const fs::path& Source, const fs::path& Dir, const std::vector<int>& Samples) {
  fs::create_directories(Dir);
  auto NameOf = [&](int32_t Page) { return (Dir / ("page-" + std::to_string(Page) + ".pdf")).string(); };
  EXPECT_EQ(engine::SplitFilePages(Source.string(), "", 0, NameOf), 0);
  int Count = 0;
  while (fs::exists(NameOf(Count + 1))) ++Count;
  for (int I = 1; I <= Count; ++I) EXPECT_EQ(OnePageFaults(qmtest::ReadFile(NameOf(I))), "") << "page " << I;
  for (int I : Samples) {
    if (I < 1 || I > Count) continue;
    EXPECT_EQ(qmtest::QpdfFileComplaint(NameOf(I)), "") << "page " << I;
    if (qmtest::HaveTool("pdftoppm")) {
      const std::string Want = Render50(Source, I, Dir / "want");
      const std::string Got = Render50(NameOf(I), 1, Dir / "got");
      if (!Want.empty()) {
        EXPECT_TRUE(Got == Want) << "page " << I << " renders differently";
      }
    }
  }
  return Count;
}

TEST_F(PageExtraction, SplitOfAHyperlinkedDocumentKeepsOnlyDestinationsIntoEachPage) {
  const int Count = 300;
  const fs::path Source = Save("manual.pdf", ManualPdf(Count));
  ExpectChecks(qmtest::ReadFile(Source), "manual-check.pdf");
  EXPECT_EQ(SplitAndCheck(Source, dir_->path() / "split", {1, 2, 51, 150, 299, 300}), Count);
  // Page 1 keeps what leads into it: its name in the tree, its catalog name, its own links by name.
  const std::string First = qmtest::ReadFile(dir_->path() / "split" / "page-1.pdf");
  int Objects = 0;
  EXPECT_EQ(OnePageFaults(First, &Objects), "");
  EXPECT_LE(Objects, 14);  // catalog, root, page, content, five links, one action, state, tree values
  EXPECT_NE(First.find("(p0001)"), std::string::npos);
  EXPECT_EQ(First.find("(p0002)"), std::string::npos);
  EXPECT_NE(First.find("/n1 ["), std::string::npos);
  EXPECT_NE(First.find("/Dest /n1"), std::string::npos);
  EXPECT_NE(First.find("https://example.org/1"), std::string::npos);
  // The single-range extraction gives the same page.
  const TOut One = Extract(qmtest::ReadFile(Source), "1");
  ASSERT_EQ(One.Code, 0);
  EXPECT_EQ(OnePageFaults(One.Bytes), "");
  // Two pages that link to each other keep those links.
  const TOut Two = Extract(qmtest::ReadFile(Source), "1-2");
  ASSERT_EQ(Two.Code, 0);
  EXPECT_NE(Two.Plain.find("(p0002)"), std::string::npos);
  ExpectChecks(Two.Bytes);
}

// A copy made only to be drawn leaves the names trees out and reads none of them, so it waits for
// no other session reading them; it shows what the full copy shows, and the session's full copy
// after it is the one a session alone makes.
TEST_F(PageExtraction, ACopyToDrawReadsNoNamesAndShowsWhatTheFullCopyShows) {
  const std::string Pdf = ManualPdf(120);
  const auto WithoutID = [](std::string Text) {
    const size_t At = Text.rfind("/ID");
    if (At != std::string::npos) Text.erase(At, Text.find(']', At) - At);
    return Text;
  };
  const auto Take = [](platform::TMemoryStream& Out) {
    std::string Bytes(size_t(Out.Size()), '\0');
    Out.SetPosition(0);
    if (!Bytes.empty()) Out.Read(Bytes.data(), int32_t(Bytes.size()));
    return Bytes;
  };
  platform::TMemoryStream In;
  In.Write(Pdf.data(), int32_t(Pdf.size()));
  const std::shared_ptr<engine::TSmartPDFSharedDestinations> Names = engine::TPageExtractionSession::NewShared();
  engine::TPageExtractionSession Session;
  Session.Share(Names);
  ASSERT_EQ(Session.Open(In, "", "manual.pdf"), 0);
  EXPECT_TRUE(Session.HasNamedDestinations());
  for (const char* Page : {"1", "37", "120"}) {
    SCOPED_TRACE(Page);
    platform::TMemoryStream ToDraw, Full, Own;
    std::string Why;
    ASSERT_EQ(Session.ExtractPagesToDraw(Page, ToDraw, &Why), 0) << Why;
    const std::string Drawn = Take(ToDraw);
    if (std::string(Page) == "1") EXPECT_EQ(Names->Index, nullptr);
    EXPECT_EQ(OnePageFaults(Drawn), "");
    EXPECT_EQ(Drawn.find("/Dests"), std::string::npos);
    EXPECT_EQ(Drawn.find("(p0"), std::string::npos);
    EXPECT_NE(Drawn.find("https://example.org/"), std::string::npos);
    ExpectChecks(Drawn, "draw.pdf");
    platform::TMemoryStream DrawnIn;
    DrawnIn.Write(Drawn.data(), int32_t(Drawn.size()));
    engine::TPageExtractionSession OfDrawn;
    ASSERT_EQ(OfDrawn.Open(DrawnIn, "", "draw.pdf"), 0);
    EXPECT_FALSE(OfDrawn.HasNamedDestinations());
    ASSERT_EQ(Session.ExtractPages(Page, 0, Full), 0);
    EXPECT_NE(Names->Index, nullptr);
    engine::TPageExtractionSession Alone;
    ASSERT_EQ(Alone.Open(In, "", "manual.pdf"), 0);
    ASSERT_EQ(Alone.ExtractPages(Page, 0, Own), 0);
    const std::string Copy = Take(Full);
    EXPECT_NE(Copy.find("/Dests"), std::string::npos);
    EXPECT_TRUE(WithoutID(Copy) == WithoutID(Take(Own)));
    qmtest::ExpectSamePage(Copy, 1, Drawn, 1, "the copy to draw");
  }
}

// A link that loses its destination is changed where the selection parsed it while that stays
// within a bound, and read again into the selection's copies past it: the copy is the same.
TEST_F(PageExtraction, PrunedLinksAreTheSameWhereverTheyAreChanged) {
  const std::string Pdf = ManualPdf(30);
  std::vector<std::string> Texts[2];
  for (int Run = 0; Run < 2; ++Run) {
    TOpened F(Pdf);
    engine::TSmartPDFDocument Doc(*F.Reader);
    if (Run == 1) Doc.KeptCollectedData = 0;  // nothing kept, nothing changed where it was parsed
    Doc.SelectPages({5}, true);
    for (int32_t I = 1; I <= Doc.GetSelectedPageCount(); ++I) {
      engine::TPDFStructure Arena;
      Arena.Decimals = engine::kCopyDecimals;
      TPDFObject* O = Doc.TakeCollectedObject(I);
      if (O == nullptr) O = Doc.GetObject(Doc.GetPageObjectNumber(I), &Arena);
      Texts[Run].push_back(O != nullptr ? O->WriteToString() : "nil");
    }
  }
  EXPECT_EQ(Texts[0], Texts[1]);
  // Of the page's links, those to other pages lost their destination; its own name stays.
  const auto Count = [&](const std::string& Part) {
    return std::count_if(Texts[0].begin(), Texts[0].end(),
                         [&](const std::string& T) { return T.find(Part) != std::string::npos; });
  };
  EXPECT_EQ(Count("/Subtype /Link"), 5);
  EXPECT_EQ(Count("/Dest /n5"), 1);
  EXPECT_EQ(Count("/Dest ["), 0);
  EXPECT_EQ(Count("/GoTo"), 0);
}

TEST_F(PageExtraction, SplitOfARealManual) {
  const fs::path Source = qmtest::CorpusDir() / "pdf" / "real" / "debian-gnu-standards.pdf";
  if (!fs::exists(Source)) QM_SKIP_CORPUS("no " + Source.filename().string());
  EXPECT_EQ(SplitAndCheck(Source, dir_->path() / "split", {1, 2, 45, 89, 90}), 90);
}

TEST_F(PageExtraction, PasswordsAreUTF8TextAndAES256OnesAreNormalised) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const fs::path Plain = Save("plain.pdf", TreePdf());
  auto Encrypt = [&](const std::string& User, const std::string& Owner, const std::string& Bits) {
    const fs::path Enc = dir_->path() / ("enc-" + Bits + "-" + std::to_string(User.size()) + ".pdf");
    std::vector<std::string> Args = {"qpdf", "--compress-streams=n", "--encrypt", User, Owner, Bits};
    if (Bits == "128") Args.push_back("--use-aes=y");
    for (const std::string& A : {std::string("--"), Plain.string(), Enc.string()}) Args.push_back(A);
    const auto E = qmtest::Run(Args, 60);
    EXPECT_EQ(E.exitCode, 0) << E.err;
    return Enc;
  };
  const fs::path NonAscii = Encrypt("p\xc3\xa4sswort", "\xc3\xb6wner", "256");
  const fs::path EmptyUser6 = Encrypt("", "o", "256");
  const fs::path EmptyUser4 = Encrypt("", "o", "128");
  // What the document load says of a password (qmtool info) and what extraction and split say.
  auto Load = [](const fs::path& File, const std::string& Password) {
    std::u16string Wide;
    engine::UTF8ToWide(Password, Wide);
    platform::TFileStream In(File.string(), platform::fmOpenRead);
    engine::TPDFDocument Doc;
    return Doc.LoadFromStream(In, Wide) == 0;
  };
  auto Split = [&](const fs::path& File, const std::string& Password) {
    const fs::path Dir = dir_->path() / "split";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    return engine::SplitFilePages(File.string(), Password, 0,
                                  [&](int32_t Page) { return (Dir / ("p" + std::to_string(Page) + ".pdf")).string(); });
  };
  struct {
    fs::path File;
    std::string Password;
    bool Opens;
  } Cases[] = {
      {NonAscii, "p\xc3\xa4sswort", true},
      {NonAscii, "pa\xcc\x88sswort", true},         // a with a combining diaeresis: NFKC
      {NonAscii, "p\xc3\xa4s\xc2\xadswort", true},  // a soft hyphen is mapped to nothing
      {NonAscii, "\xc3\xb6wner", true},             // the owner password
      {NonAscii, "passwort", false},
      {NonAscii, "p\xc3\xa4sswort\x07", false},  // a control character: prohibited
      {NonAscii, "", false},
      {EmptyUser6, "", true},
      {EmptyUser6, "o", true},
      {EmptyUser6, "wrong", false},
      {EmptyUser4, "", true},
      {EmptyUser4, "wrong", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File.filename().string() + " [" + C.Password + "]");
    const std::string Bytes = qmtest::ReadFile(C.File);
    EXPECT_EQ(Load(C.File, C.Password), C.Opens);
    const TOut R = Extract(Bytes, "2", 0, C.Password);
    EXPECT_EQ(R.Code, C.Opens ? 0 : engine::pxInputNotRead);
    EXPECT_EQ(Split(C.File, C.Password), C.Opens ? 0 : engine::pxInputNotRead);
    if (C.Opens) {
      EXPECT_EQ(R.Plain.find("/Encrypt"), std::string::npos);
      EXPECT_NE(R.Plain.find("0 0 1 rg 10 10 50 50 re f"), std::string::npos);
      ExpectChecks(R.Bytes);
    }
  }
}

}  // namespace

// Every damaged corpus file that the document load opens extracts its first page: the extraction's
// reader rebuilds an index that the load rebuilds, and the page it writes is a sound file.
TEST_F(PageExtraction, DamagedFilesTheLoadOpensExtractTheirFirstPage) {
  const auto Files = qmtest::CorpusFiles("pdf/damaged", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no damaged corpus files");
  // Faults of the page tree, not of the index: the extraction's page look-up and the load's walk
  // still differ on them.
  const std::map<std::string, std::string> kPageTreeFaults = {
      {"opf-T02-02_002_page-tree-kids-links-recursive.pdf", "Kids lead back to the root"},
      {"pdfium-bug_544880.pdf", "Kids lead back to their node"},
      {"pdfjs-poppler-85140-0.pdf", "a /Count of 213,804,087 on a one-page tree"},
      {"qpdf-deep-pages.pdf", "Kids lead back to their node below a deep tree"},
  };
  int Opened = 0, Refused = 0;
  std::string Failures;
  for (const auto& File : Files) {
    const std::string Bytes = qmtest::ReadFile(File);
    {
      engine::TPDFDocument Doc;
      platform::TMemoryStream S;
      S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      if (Doc.LoadFromStream(S, u"") != engine::TPDFDocument::LoadOK || Doc.PageTree->GetPageCount() < 1) continue;
    }
    ++Opened;
    const TOut R = Extract(Bytes, "1");
    if (R.Code != 0 && kPageTreeFaults.count(File.filename().string()) != 0) {
      ++Refused;
      continue;
    }
    if (R.Code != 0) {
      ++Refused;
      Failures += "\n  " + File.filename().string() + ": " + std::to_string(R.Code);
      continue;
    }
    const auto C = qmtest::QpdfCheck(Save("page1.pdf", R.Bytes));
    if (!C) continue;
    // Stream data that do not decode are copied as the input holds them; anything else is ours.
    std::string Errors;
    for (const std::string& Line : {C->out, C->err})
      for (size_t At = Line.find("ERROR"); At != std::string::npos; At = Line.find("ERROR", At + 1)) {
        const std::string Error = Line.substr(At, Line.find('\n', At) - At);
        if (Error.find("decoding") == std::string::npos) Errors += Error + "; ";
      }
    if (!C->timedOut && C->exitCode == 2 && !Errors.empty())
      Failures += "\n  " + File.filename().string() + ": qpdf --check: " + Errors;
  }
  std::printf("damaged files the load opens: %d, refused by extraction: %d\n", Opened, Refused);
  EXPECT_TRUE(Failures.empty()) << Failures;
  EXPECT_GT(Opened, 20);
}

// Objects numbered far above 8,388,607 are copied by extraction, split and merge like any other:
// the page keeps its content, and the index stays the size of the objects.
TEST_F(PageExtraction, FarObjectNumbersAreKept) {
  const int32_t N = 9000000;
  xreftest::TPdfBuilder B;
  const auto R = [](int32_t K) { return std::to_string(K) + " 0 R"; };
  B.Obj(N + 1, "<< /Type /Catalog /Pages " + R(N + 2) + " >>");
  B.Obj(N + 2, "<< /Type /Pages /Kids [" + R(N + 3) + "] /Count 1 >>");
  B.Obj(N + 3, "<< /Type /Page /Parent " + R(N + 2) + " /MediaBox [0 0 200 200] /Contents " + R(N + 4) + " >>");
  const std::string Content = "0 0 1 rg 10 10 50 50 re f";
  B.Obj(N + 4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
  B.StartXRef(B.Table(B.UsedRows(), "<< /Size " + std::to_string(N + 5) + " /Root " + R(N + 1) + " >>"));
  const auto ContentOf = [&](const std::string& Bytes, int32_t Page) {
    engine::TPDFDocument Doc;
    platform::TMemoryStream S;
    S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    if (Doc.LoadFromStream(S, u"") != 0 || Doc.PageTree->GetPageCount() < Page) return std::string("(no page)");
    TPDFDictionary* PageDict = Doc.PageTree->FindPage(Page);
    TPDFObject* C = PageDict != nullptr ? PageDict->GetValue("Contents", true) : nullptr;
    std::string Data;
    if (C != nullptr && C->IsStream()) C->AsStream()->GetDecodedData(Data);
    return Data;
  };
  ASSERT_EQ(ContentOf(B.Data, 1), Content);
  for (int32_t Options : {0, 1}) {
    const TOut E = Extract(B.Data, "1", Options);
    ASSERT_EQ(E.Code, 0) << Options;
    EXPECT_LT(E.Bytes.size(), 4000u) << Options;
    EXPECT_EQ(ContentOf(E.Bytes, 1), Content) << Options;
    ExpectChecks(E.Bytes);
  }
  const TOut M = Merge(B.Data, B.Data);
  ASSERT_EQ(M.Code, 0);
  EXPECT_LT(M.Bytes.size(), 4000u);
  EXPECT_EQ(ContentOf(M.Bytes, 2), Content);
  ExpectChecks(M.Bytes);
}

namespace {

// A memory stream that counts what is read from it and can be cut short after opening: its size
// stays what it was, its reads end at Cut.
class TWatchedStream : public platform::TMemoryStream {
 public:
  int64_t BytesRead = 0;
  int64_t Cut = -1;
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Cut >= 0) Count = static_cast<int32_t>(std::clamp<int64_t>(Cut - Position(), 0, Count));
    const int32_t Got = platform::TMemoryStream::Read(Buffer, Count);
    BytesRead += Got;
    return Got;
  }
};

// Pages Count pages whose page objects lie in object stream 9, which does not decode.
std::string PagesInADamagedObjectStream(int32_t Count) {
  xreftest::TPdfBuilder B;
  std::string Kids;
  for (int32_t I = 0; I < Count; ++I) Kids += std::to_string(10 + I) + " 0 R ";
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>");
  B.Obj(9, "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length 12 >>\nstream\nnot deflated\nendstream");
  B.StartXRef(B.Table(B.UsedRows(), "<< /Size " + std::to_string(10 + Count) + " /Root 1 0 R >>"));
  // The page rows point into the object stream: rewrite the table as a cross-reference stream.
  xreftest::TPdfBuilder S;
  S.Data = B.Data.substr(0, B.Data.rfind("xref\n"));
  std::string Rows = xreftest::Field(0, 1) + xreftest::Field(0, 4) + xreftest::Field(65535, 2);
  for (int32_t N = 1; N < 10 + Count; ++N) {
    if (N == 1 || N == 2 || N == 9)
      Rows += xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Offsets[N]), 4) + xreftest::Field(0, 2);
    else if (N >= 10)
      Rows += xreftest::Field(2, 1) + xreftest::Field(9, 4) + xreftest::Field(static_cast<uint64_t>(N - 10), 2);
    else
      Rows += xreftest::Field(0, 1) + xreftest::Field(0, 4) + xreftest::Field(0, 2);
  }
  const int64_t X = S.Pos();
  S.XRefStream(10 + Count, "/Size " + std::to_string(11 + Count) + " /W [1 4 2] /Root 1 0 R", Rows);
  S.StartXRef(X);
  return S.Data;
}

}  // namespace

// Pages that cannot be read are not read again at every look-up: what a run reads grows with the
// pages, not with their square. A file cut while it is read ends the run with an error.
TEST_F(PageExtraction, UnreadablePagesCostLinearTimeAndACutFileFails) {
  std::vector<int64_t> Read;
  for (int32_t Count : {1000, 4000}) {
    const std::string File = PagesInADamagedObjectStream(Count);
    TWatchedStream In;
    In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
    In.SetPosition(0);
    platform::TMemoryStream Out;
    engine::ExtractStreamPages(In, "", 0, "1-" + std::to_string(Count), Out);
    Read.push_back(In.BytesRead);
  }
  // Four times the pages: four times the bytes read, give or take, never sixteen.
  EXPECT_LT(Read[1], 6 * Read[0]) << Read[0] << " " << Read[1];

  // A page whose content is large enough to be read only when the page is copied.
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  const std::string Content(300000, ' ');
  B.Obj(4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
  B.StartXRef(B.Table(B.AllRows(4), "<< /Size 5 /Root 1 0 R >>"));
  const std::string File = B.Data;
  TWatchedStream In;
  In.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  In.SetPosition(0);
  platform::TMemoryStream Out;
  const int32_t Code = engine::ExtractStreamPages(In, "", 0, "1", Out, [&In](int32_t) { In.Cut = 1000; });
  EXPECT_EQ(Code, engine::pxInputNotRead);
}

namespace {

// A catalog whose Pages is missing, names nothing or is a stray dictionary (an image's) has no page
// tree: the loader refuses it, and extraction, split and merge refuse it too instead of writing that
// dictionary, or a page made of nothing, as a page. A
// node of another Type gives way to the file's Pages node on both roads.
TEST(PageExtractionRefusals, WhatTheLoaderRefusesIsRefusedHere) {
  const std::string Image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 >>";
  const struct {
    const char* Name;
    std::vector<std::pair<int, std::string>> Objects;
    int32_t Pages;  // -1: refused
  } Cases[] = {
      {"an image as Pages", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, Image}}, -1},
      {"a typed stray with Resources",
       {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Type /Image /Resources 3 0 R >>"}, {3, Image}},
       -1},
      {"no Pages entry", {{1, "<< /Type /Catalog >>"}}, -1},
      {"Pages naming an object the file lacks", {{1, "<< /Type /Catalog /Pages 7 0 R >>"}}, -1},
      {"a wrong Type beside a Pages node",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, Image},
        {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>"}},
       1},
  };
  const std::string Good = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}});
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Pdf = BuildPdf(C.Objects);
    engine::TPDFDocument Doc;
    const int32_t Loaded = doctest::LoadBytes(Doc, Pdf);
    EXPECT_EQ(Loaded == 0 ? Doc.PageTree->GetPageCount() : -1, C.Pages);
    const bool Refused = C.Pages < 0;
    EXPECT_EQ(Extract(Pdf, "1").Code != 0, Refused);
    EXPECT_EQ(Merge(Good, Pdf).Code != 0, Refused);
    EXPECT_EQ(Merge(Pdf, Good).Code != 0, Refused);
    const TOut Both = Merge(Good, Pdf);
    if (!Refused) {
      engine::TPDFDocument Merged;
      ASSERT_EQ(doctest::LoadBytes(Merged, Both.Bytes), 0);
      EXPECT_EQ(Merged.PageTree->GetPageCount(), 1 + C.Pages);
    }
  }
}

// An Encrypt entry that cannot be used is named as the cause with or without a password, as the
// loader names it, not taken for a wrong password.
TEST(PageExtractionRefusals, AnUnusableEncryptEntryIsTheCause) {
  const std::string Zeros(64, '0');
  const std::string Pdf =
      BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
                {4,
                 "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 /Length 2147483647 >> >> "
                 "/StmF /StdCF /StrF /StdCF /O <" +
                     Zeros + "> /U <" + Zeros + "> /P -4 >>"}},
               "", "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  engine::TPDFDocument Doc;
  ASSERT_NE(doctest::LoadBytes(Doc, Pdf), 0);
  EXPECT_NE(Doc.LastError.find("2147483647"), std::string::npos) << Doc.LastError;
  for (const std::string Password : {"", "x"}) {
    SCOPED_TRACE(Password);
    platform::TMemoryStream In;
    In.WriteString(Pdf);
    In.SetPosition(0);
    engine::TPageExtractionSession Session;
    std::string Why;
    EXPECT_EQ(Session.Open(In, Password, "enc.pdf", &Why), engine::pxInputNotRead);
    EXPECT_NE(Why.find("Encrypt entry that cannot be used"), std::string::npos) << Why;
    EXPECT_NE(Why.find("2147483647"), std::string::npos) << Why;
  }
}

}  // namespace

namespace {

// A cross-reference stream that reads but names no rows (it has no W) leaves the readers a trailer
// and an index to rebuild by a scan. The catalog, cut before its ">>", is no first object: the
// loader once made up an empty catalog for the Root that led nowhere before the rebuild, kept it
// in the trailer after it and refused the file, while extraction read the catalog the file names.
// Both roads now decide by one rule: they read the same page, or refuse the same file.
TEST(PageExtractionRefusals, TheLoaderAndExtractionAgreeOnACutCatalog) {
  const std::string Content = "0 0 1 rg 10 10 50 50 re f";
  const struct {
    const char* Name;
    std::string Catalog;
    int32_t Pages;  // -1: refused
  } Cases[] = {
      {"cut after Pages", "<< /Type /Catalog /Pages 2 0 R", 1},
      {"cut inside a later entry", "<< /Type /Catalog /Pages 2 0 R /Lang (en", 1},
      {"whole", "<< /Type /Catalog /Pages 2 0 R >>", 1},
      {"cut before Pages", "<< /Type /Catalog", -1},
      {"cut inside Pages", "<< /Type /Catalog /Pages 2 0", -1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    xreftest::TPdfBuilder B("%PDF-1.5\n");
    B.Obj(1, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
    B.Obj(2, "<< /Type /Pages /Kids [1 0 R] /Count 1 >>");
    B.Obj(3, Stream(Content));
    B.Obj(5, C.Catalog);
    const int64_t At = B.XRefStream(9, "/Size 10 /Root 5 0 R", "");
    B.StartXRef(At);
    const std::string Pdf = B.Data;
    engine::TPDFDocument Doc;
    const int32_t Loaded = doctest::LoadBytes(Doc, Pdf);
    EXPECT_EQ(Loaded == 0 ? Doc.PageTree->GetPageCount() : -1, C.Pages) << Doc.LastError;
    const TOut Copy = Extract(Pdf, "1");
    EXPECT_EQ(Copy.Code != 0, C.Pages < 0);
    if (C.Pages < 0) {
      EXPECT_NE(Doc.LastError.find("no catalog with a page tree, even after a rebuild"), std::string::npos)
          << Doc.LastError;
      EXPECT_EQ(Merge(Pdf, Pdf).Code, engine::pxInputNotRead);
      continue;
    }
    EXPECT_NE(Copy.Plain.find(Content), std::string::npos) << "the page keeps its content";
    engine::TPDFDocument Copied;
    ASSERT_EQ(doctest::LoadBytes(Copied, Copy.Bytes), 0);
    EXPECT_EQ(Copied.PageTree->GetPageCount(), 1);
    EXPECT_EQ(qmtest::QpdfComplaint(Copy.Bytes), "");
  }
}

}  // namespace

namespace {

// A fuzzed file without startxref whose trailer names /Root 0 0 R: number 0 heads the free list and
// is never an object, though a garbled header reads "0 0 obj". The loader once took that object
// for the catalog and refused the file, while extraction (and the program's page loader) took the
// file's last catalog and copied a page out of it. Both now read "0 0 R" as naming nothing and
// decide by the same rule: the same page, or the same refusal.
TEST(PageExtractionRefusals, TheLoaderAndExtractionAgreeOnARootNumberedZero) {
  const std::string Content = "0 0 1 rg 10 10 50 50 re f";
  const struct {
    const char* Name;
    std::string LaterPages;  // what the file's later catalog names as its Pages
    bool PageCut;            // the first tree's page is cut by garbage
    int32_t Pages;           // -1: refused
  } Cases[] = {
      {"later catalog names a font: the last page-tree node stands in", "7 0 R", false, 1},
      {"later catalog names the page itself", "3 0 R", false, 1},
      {"later catalog names the garbled tree", "6 0 R", false, -1},
      {"later catalog names object 0", "0 0 R", false, -1},
      // The page's dictionary, left open, takes no later object's "stream" keyword: it stays a page
      // (without the content its cut lost).
      {"later catalog names a font, the page cut", "7 0 R", true, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    static const char kCut[] = "/Cont\x00\xff\x13garbage\xfe(((\n";
    std::string Pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    Pdf += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    Pdf += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
    Pdf += C.PageCut ? std::string(kCut, sizeof kCut - 1) : std::string("/Contents 4 0 R >>\nendobj\n");
    Pdf += "4 0 obj\n" + Stream(Content) + "\nendobj\n";
    Pdf += "5 0 obj\n<< /Type /Catalog /Pages " + C.LaterPages + " >>\nendobj\n";
    Pdf += "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    Pdf += "0 0 obj <</Typf/Pages /Count 1 /Kids[1 0 R]>>\nendobj\ntrailer\n<< /Size 8 /Root 0 0 R >>\n%%EOF\n";
    engine::TPDFDocument Doc;
    const int32_t Loaded = doctest::LoadBytes(Doc, Pdf);
    EXPECT_EQ(Loaded == 0 ? Doc.PageTree->GetPageCount() : -1, C.Pages) << Doc.LastError;
    EXPECT_EQ(Doc.FindIndObj(0), nullptr);
    const TOut Copy = Extract(Pdf, "1");
    EXPECT_EQ(Copy.Code == 0, C.Pages > 0);
    const TOut Joined = Merge(Pdf, Pdf);
    EXPECT_EQ(Joined.Code == 0, C.Pages >= 0);
    if (C.Pages < 0) {
      EXPECT_NE(Doc.LastError.find("no catalog with a page tree, even after a rebuild"), std::string::npos)
          << Doc.LastError;
      continue;
    }
    engine::TPDFDocument Merged;
    ASSERT_EQ(doctest::LoadBytes(Merged, Joined.Bytes), 0);
    EXPECT_EQ(Merged.PageTree->GetPageCount(), 2 * C.Pages) << "the copy holds the pages the loader reads";
    if (C.Pages > 0 && !C.PageCut)
      EXPECT_NE(Copy.Plain.find(Content), std::string::npos) << "the page keeps its content";
  }
}

}  // namespace

namespace {

// An encrypted file whose trailer is lost to damage keeps its encryption dictionary as an object.
// Read as plain, its encrypted strings and streams would be drawn as garbage and copied as they
// stand into a file that says it is plain. Both the loader and extraction refuse it by one rule,
// and say which object made them; a dictionary the trailer of an intact file leaves unnamed is not
// looked for.
TEST(PageExtractionRefusals, AnEncryptionDictionaryNoTrailerNamesIsRefusedOnEveryRoad) {
  const std::string Key(64, 'a');
  const std::string Dictionary =
      "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" + Key + "> /U <" + Key + "> >>";
  const std::string Whole = doctest::OnePageFile({{5, Dictionary}});
  // The file with Object as object 5, its trailer cut away.
  const auto Cut = [](const std::string& Object) {
    const std::string File = doctest::OnePageFile({{5, Object}});
    return File.substr(0, File.find("trailer") - 5);
  };
  const struct {
    const char* Name;
    std::string Pdf;
    bool Refused;
  } Cases[] = {
      {"the trailer cut away", Whole.substr(0, Whole.find("trailer") - 5), true},
      {"the trailer cut before its Encrypt would stand", Whole.substr(0, Whole.find("/Root")), true},
      {"the dictionary cut after its Filter", Whole.substr(0, Whole.find("/V 2", Whole.find("5 0 obj"))), true},
      {"an intact file whose trailer leaves it unnamed", Whole, false},
      {"another handler's dictionary, trailer cut",
       [&] {
         std::string Other = Whole.substr(0, Whole.find("trailer") - 5);
         Other.replace(Other.find("/Standard"), 9, "/Private_");
         return Other;
       }(),
       true},
      {"a made-up handler without O and U, trailer cut", Cut("<< /Filter /MyHandler /V 2 /Length 128 /P -4 >>"), true},
      {"certificates for many, trailer cut",
       Cut("<< /Recipients [<" + std::string(70 * 1024, 'b') + ">] /Filter /Adobe.PubSec /V 1 /Length 128 >>"), true},
      {"no Filter and O by reference, trailer cut", Cut("<< /V 2 /R 3 /Length 128 /P -4 /O 6 0 R /U <" + Key + "> >>"),
       true},
      {"a dictionary that only shares keys with one, trailer cut",
       [&] {
         std::string Other = Whole.substr(0, Whole.find("trailer") - 5);
         Other.replace(Other.find("/Standard"), 9, "/Private_");
         Other.replace(Other.find("/V 2"), 4, "/W 2");
         Other.replace(Other.find("/Length", Other.find("5 0 obj")), 7, "/Width ");
         return Other;
       }(),
       false},
      {"a form field's V, O and U, trailer cut", Cut("<< /FT /Tx /T (f) /V (value) /O (abc) /U (def) >>"), false},
      {"a private dictionary's CF and StmF, trailer cut", Cut("<< /Type /Mine /CF << /A 1 >> /StmF /A >>"), false},
      // A signature's seed values, and dictionaries that give a Filter other than a stream filter's
      // beside a V or a Length without being encryption dictionaries.
      {"seed values, trailer cut",
       Cut("<< /Type /SV /Filter /Adobe.PPKLite /V 1 /Ff 1 /SubFilter [/adbe.pkcs7.detached] /Reasons [(Yes)] >>"),
       false},
      {"seed values without their type, trailer cut",
       Cut("<< /Filter /Adobe.PPKLite /V 1 /Ff 3 /DigestMethod [/SHA256] >>"), false},
      {"a signature not yet signed, trailer cut",
       Cut("<< /Filter /Adobe.PPKLite /V 1 /SubFilter /adbe.pkcs7.detached /M (D:20240101) /Reason (Yes) >>"), false},
      {"a user's dictionary, trailer cut", Cut("<< /Filter /Name /Length 5 >>"), false},
      {"a private filter's stream, its keyword garbled, trailer cut",
       Cut("<< /Filter /Mine /Length 128 >>\nstrXam\n" + std::string(128, 'x') + "\nendstream"), false},
      // An encrypted file cut where nothing but its CF's first bytes tell the dictionary.
      {"cut right after CF", Whole.substr(0, Whole.find("/Filter /Standard")) + "/CF", true},
      {"cut inside CF", Whole.substr(0, Whole.find("/Filter /Standard")) + "/CF << /StdCF << /AuthEven", true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    engine::TPDFDocument Doc;
    const int32_t Loaded = doctest::LoadBytes(Doc, C.Pdf);
    const TOut Copy = Extract(C.Pdf, "1");
    const TOut Both = Merge(C.Pdf, Whole);
    if (!C.Refused) {
      EXPECT_EQ(Loaded, 0) << Doc.LastError;
      EXPECT_EQ(Copy.Code, 0);
      EXPECT_EQ(qmtest::QpdfComplaint(Copy.Bytes), "");
      continue;
    }
    const std::string Offset = "object 5 0 at offset " + std::to_string(C.Pdf.find("5 0 obj"));
    EXPECT_EQ(Loaded, engine::TPDFDocument::LoadUnreadable);
    EXPECT_TRUE(Doc.LoadEncrypted);
    EXPECT_NE(Doc.LastError.find(Offset), std::string::npos) << Doc.LastError;
    EXPECT_EQ(Copy.Code, engine::pxInputNotRead);
    EXPECT_TRUE(Copy.Bytes.empty());
    EXPECT_EQ(Both.Code, engine::pxInputNotRead);
    EXPECT_TRUE(Both.Bytes.empty());
    platform::TMemoryStream In;
    In.WriteString(C.Pdf);
    engine::TPageExtractionSession Session;
    std::string Why;
    EXPECT_EQ(Session.Open(In, "", "cut.pdf", &Why), engine::pxInputNotRead);
    EXPECT_NE(Why.find("'cut.pdf': " + Offset), std::string::npos) << Why;
  }
}

}  // namespace
