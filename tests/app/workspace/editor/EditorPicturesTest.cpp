// Pictures with transparency placed through the page editor as marks and signatures: the saved
// page keeps each picture with its soft mask (pdfimages) and shows it as the editor previewed it
// (pdftoppm against the editor's own layers, by the fidelity metric).
#include <QRegularExpression>
#include <cstring>

#include "tests/app/workspace/editor/EditorFixture.h"

namespace qmtest {

namespace {

// An empty Letter page.
std::filesystem::path BlankPage(const std::filesystem::path& Folder) {
  const std::filesystem::path File = Folder / "blank.pdf";
  WriteFile(File, PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                  "<< /Length 0 >>\nstream\n\nendstream"}));
  return File;
}

RgbImage Cut(const RgbImage& A, int L, int T, int W, int H) {
  RgbImage Out(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const uint8_t* P = A.At(std::min(A.width - 1, L + X), std::min(A.height - 1, T + Y));
      Out.Set(X, Y, P[0], P[1], P[2]);
    }
  return Out;
}

}  // namespace

TEST_F(PageEditorTest, PicturesWithTransparencyShowOnTheSavedPageAsTheEditorShowedThem) {
  struct TPicture {
    const char* File;
    bool Sign;  // placed as a signature, else as a mark (the picture kept as it is)
  };
  const TPicture Pictures[] = {
      {"img/png/oiio-oiio-logo-with-alpha.png", false},  // RGBA 8-bit: black letters on transparent black
      {"img/png/oiio-oiio-logo-with-alpha.png", true},   // the same as a signature (its mark cut out)
      {"img/png/pngsuite-basn6a16.png", false},          // RGBA 16-bit
      {"img/png/pngsuite-tbbn3p08.png", false},          // palette with tRNS
      {"img/png/pngsuite-basn4a08.png", false},          // grey with alpha
  };
  for (const TPicture& P : Pictures)
    if (!std::filesystem::exists(CorpusDir() / P.File)) QM_SKIP_CORPUS(P.File);
  Copy = BlankPage(dir.path());
  Open({Copy.string()});
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  app::TKQCollection* Strip = Window->Support->Rows().front()->Strip;
  std::string Next;
  app::TViewFrm::PictureDialogHook = [&] { return Next; };
  std::vector<app::TPlacedObject> Boxes;
  RgbImage Shown;
  double DPI = 0;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    const int W = E.Image->BitmapWidth(), Hh = E.Image->BitmapHeight();
    for (size_t i = 0; i < std::size(Pictures); ++i) {
      const int32_t Panel = Pictures[i].Sign ? 2 : 1;
      Next = (CorpusDir() / Pictures[i].File).string();
      H.Tab(Panel);
      H.Click(E.Panels[size_t(Panel)].Browse);
      ASSERT_FALSE(E.Panels[size_t(Panel)].Image->Text().empty()) << (Messages.empty() ? "" : Messages.back());
      H.Place(Panel);
      ASSERT_EQ(E.Image->LayersCount(), int32_t(i) + 2);
      H.Drag(H.Center(int32_t(i) + 1), H.At(W / 4 + int(i % 2) * W / 2, Hh / 6 + int(i / 2) * Hh / 4));
    }
    E.Image->SetLayersCurrent(0);
    Boxes = E.PlacedObjects(false);
    std::vector<int32_t> Layers;
    for (int32_t i = 1; i < E.Image->LayersCount(); ++i) Layers.push_back(i);
    Shown = ShownAt100(E, DPI, Layers);
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
  });
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  ASSERT_EQ(Boxes.size(), std::size(Pictures));
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");

  // Every picture went in with its soft mask.
  const RunResult List = qmtest::Run({"pdfimages", "-list", Copy.string()});
  ASSERT_EQ(List.exitCode, 0) << List.err;
  const auto Count = [&](const char* Type) {
    return QString::fromStdString(List.out).count(
        QRegularExpression(QString("^\\s*1\\s+\\d+\\s+") + Type + "\\s", QRegularExpression::MultilineOption));
  };
  EXPECT_EQ(Count("image"), qsizetype(std::size(Pictures))) << List.out;
  EXPECT_EQ(Count("smask"), qsizetype(std::size(Pictures))) << List.out;

  // Each object's box as the editor showed it; the logo's letters dark and its ground the paper.
  Rendering Page = RenderWithPdftoppm(Copy, 1, 100);
  ASSERT_TRUE(Page.image) << Page.error;
  for (size_t i = 0; i < Boxes.size(); ++i) {
    SCOPED_TRACE(std::string(Pictures[i].File) + (Pictures[i].Sign ? " as a signature" : " as a mark"));
    const app::TPlacedObject& O = Boxes[i];
    const double K = 100.0 / DPI;
    const int L = int(O.Left * K), T = int(O.Top * K), Bw = int(O.Width * K), Bh = int(O.Height * K);
    ASSERT_GT(Bw, 10);
    ASSERT_GT(Bh, 10);
    const RgbImage Ours = Cut(*Page.image, L, T, Bw, Bh), Want = Cut(Shown, L, T, Bw, Bh);
    const FidelityResult Same = CompareRenderings(Ours, Want);
    EXPECT_TRUE(Same.passes) << Same.share * 100 << " % unmatched " << Same.why;
    if (i < 2) {
      int Dark = 0, Paper = 0;
      for (int Y = 0; Y < Bh; ++Y)
        for (int X = 0; X < Bw; ++X) {
          const uint8_t* P = Ours.At(X, Y);
          Dark += P[0] < 128 && P[1] < 128 && P[2] < 128;
          Paper += P[0] > 230 && P[1] > 230 && P[2] > 230;
        }
      EXPECT_GT(Dark, Bw * Bh / 20) << "the letters show";
      EXPECT_GT(Paper, Bw * Bh / 2) << "the ground is transparent";
    }
  }
}

}  // namespace qmtest
