// The user's road through the page editor on a real document: every kind of object placed through
// the panels, moved, resized, duplicated to a page range, stored as a favorite and applied; the
// row saved and the file checked by qpdf and by renderings of pdftoppm. The rendering of the edited
// page and of each object's box are held to pictures in tests/data/render (editor-road-*.png), made
// by scripts/update-goldens.sh (QM_UPDATE_GOLDENS=1) and looked at before they were committed.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <map>

#include "app/shell/core/PageNumbers.h"
#include "app/workspace/SimplePDF/SimplePDF.h"
#include "engine/core/EngineLimits.h"
#include "tests/app/workspace/editor/EditorFixture.h"
#include "tests/support/Fidelity.h"

namespace qmtest {

namespace {

struct Box {
  int Left = 0, Top = 0, Right = -1, Bottom = -1;  // inclusive pixels
  bool Empty() const { return Right < Left; }
  void Add(int X, int Y) {
    if (Empty()) {
      Left = Right = X, Top = Bottom = Y;
    } else {
      Left = std::min(Left, X), Right = std::max(Right, X), Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
    }
  }
};

// Where two renderings of a page differ by more than the metric's tolerance.
Box DifferenceBox(const RgbImage& A, const RgbImage& B) {
  Box D;
  for (int Y = 0; Y < std::min(A.height, B.height); ++Y)
    for (int X = 0; X < std::min(A.width, B.width); ++X) {
      const uint8_t *P = A.At(X, Y), *Q = B.At(X, Y);
      if (std::abs(P[0] - Q[0]) > kFidelityTolerance || std::abs(P[1] - Q[1]) > kFidelityTolerance ||
          std::abs(P[2] - Q[2]) > kFidelityTolerance)
        D.Add(X, Y);
    }
  return D;
}

// The pixels of a strong red (the rectangle's outline over white, at 20 % transparency) near Near.
Box RedBox(const RgbImage& A, const Box& Near) {
  Box D;
  for (int Y = std::max(0, Near.Top - 10); Y < std::min(A.height, Near.Bottom + 10); ++Y)
    for (int X = std::max(0, Near.Left - 10); X < std::min(A.width, Near.Right + 10); ++X) {
      const uint8_t* P = A.At(X, Y);
      if (P[0] > 200 && P[1] < 110 && P[2] < 110) D.Add(X, Y);
    }
  return D;
}

RgbImage Pdftoppm(const std::filesystem::path& File, int Page) {
  Rendering R = RenderWithPdftoppm(File, Page, 100);
  EXPECT_TRUE(R.image) << R.error;
  return R.image ? *R.image : RgbImage();
}

// A layer's box at 100 dpi, from page-bitmap pixels at the page's resolution.
Box At100(const app::TPlacedObject& O, double DPI) {
  const double K = 100.0 / DPI;
  Box B;
  B.Left = int(std::floor(O.Left * K)), B.Top = int(std::floor(O.Top * K));
  B.Right = int(std::ceil((O.Left + O.Width) * K)) - 1, B.Bottom = int(std::ceil((O.Top + O.Height) * K)) - 1;
  return B;
}

bool Inside(const Box& Inner, const Box& Outer, int Slack) {
  return Inner.Empty() || (Inner.Left >= Outer.Left - Slack && Inner.Top >= Outer.Top - Slack &&
                           Inner.Right <= Outer.Right + Slack && Inner.Bottom <= Outer.Bottom + Slack);
}

// The rectangle's outline (strong red) at its layer's box at 100 dpi, within a pixel and a half.
void ExpectOutlineAt(const RgbImage& Page, const app::TPlacedObject& Layer, double DPI, const std::string& What) {
  const Box Want = At100(Layer, DPI), R = RedBox(Page, Want);
  ASSERT_FALSE(R.Empty()) << What;
  EXPECT_NEAR(R.Left, Want.Left, 1.5) << What;
  EXPECT_NEAR(R.Top, Want.Top, 1.5) << What;
  EXPECT_NEAR(R.Right, Want.Right, 1.5) << What;
  EXPECT_NEAR(R.Bottom, Want.Bottom, 1.5) << What;
}

// The words of a page with their boxes in points, as pdftotext lays them out (the page as shown).
std::vector<std::pair<std::string, Box>> WordsOf(const std::filesystem::path& File, int Page) {
  const RunResult Words =
      qmtest::Run({"pdftotext", "-f", std::to_string(Page), "-l", std::to_string(Page), "-bbox", File.string(), "-"});
  std::vector<std::pair<std::string, Box>> Found;
  const QRegularExpression Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">(\\w+)</word>");
  for (auto It = Word.globalMatch(QString::fromStdString(Words.out)); It.hasNext();) {
    const auto M = It.next();
    Box B;
    B.Left = int(M.captured(1).toDouble()), B.Top = int(M.captured(2).toDouble());
    B.Right = int(M.captured(3).toDouble()), B.Bottom = int(M.captured(4).toDouble());
    Found.push_back({M.captured(5).toStdString(), B});
  }
  return Found;
}

struct Annotation {
  std::string Subtype;
  Box At100;  // its /Rect at 100 dpi on a page 792 points high
};

// The annotations of Page (from 1), from qpdf's JSON of the file.
std::vector<Annotation> AnnotationsOf(const std::filesystem::path& File, int Page) {
  std::vector<Annotation> Found;
  const RunResult Json = qmtest::Run({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", File.string()});
  EXPECT_EQ(Json.exitCode, 0) << Json.err;
  const QJsonObject Root = QJsonDocument::fromJson(QByteArray::fromStdString(Json.out)).object();
  const QJsonArray Pages = Root["pages"].toArray();
  if (Page < 1 || Page > Pages.size()) {
    ADD_FAILURE() << "no page " << Page << " in qpdf's JSON";
    return Found;
  }
  const QJsonObject Objects = Root["qpdf"].toArray().at(1).toObject();
  auto Resolve = [&](const QJsonValue& V) {
    return V.isString() ? Objects["obj:" + V.toString()].toObject()["value"] : V;
  };
  const QJsonObject PageDict = Resolve(Pages.at(Page - 1).toObject()["object"]).toObject();
  for (const QJsonValue& A : Resolve(PageDict["/Annots"]).toArray()) {
    const QJsonObject Dict = Resolve(A).toObject();
    const QJsonArray R = Resolve(Dict["/Rect"]).toArray();
    Annotation Note{Dict["/Subtype"].toString().toStdString(), {}};
    const double K = 100.0 / 72;
    if (R.size() == 4) {
      Note.At100.Left = int(std::floor(R[0].toDouble() * K)),
      Note.At100.Right = int(std::ceil(R[2].toDouble() * K)) - 1;
      Note.At100.Top = int(std::floor((792 - R[3].toDouble()) * K));
      Note.At100.Bottom = int(std::ceil((792 - R[1].toDouble()) * K)) - 1;
    }
    Found.push_back(Note);
  }
  return Found;
}

// Part of a rendering: Area widened by Margin pixels, cut to the picture.
RgbImage Crop(const RgbImage& A, const Box& Area, int Margin) {
  const int L = std::max(0, Area.Left - Margin), T = std::max(0, Area.Top - Margin);
  const int R = std::min(A.width - 1, Area.Right + Margin), B = std::min(A.height - 1, Area.Bottom + Margin);
  RgbImage Out(std::max(0, R - L + 1), std::max(0, B - T + 1));
  for (int Y = 0; Y < Out.height; ++Y)
    for (int X = 0; X < Out.width; ++X) {
      const uint8_t* P = A.At(L + X, T + Y);
      Out.Set(X, Y, P[0], P[1], P[2]);
    }
  return Out;
}

// A rendering against its expected picture in tests/data/render by the fidelity metric (2 %); with
// QM_UPDATE_GOLDENS=1 the picture is written instead. A failure keeps what was rendered.
void CheckAgainstExpectedRender(const std::string& Name, const RgbImage& Ours) {
  const std::filesystem::path Expected = SourceDir() / "tests/data/render" / (Name + ".png");
  auto ToQImage = [](const RgbImage& A) {
    QImage I(A.width, A.height, QImage::Format_RGB888);
    for (int Y = 0; Y < A.height; ++Y) std::memcpy(I.scanLine(Y), A.At(0, Y), size_t(A.width) * 3);
    return I;
  };
  if (getenv("QM_UPDATE_GOLDENS")) {
    ASSERT_TRUE(ToQImage(Ours).save(QString::fromStdString(Expected.string()), "PNG")) << Expected;
    return;
  }
  QImage Picture;
  ASSERT_TRUE(Picture.load(QString::fromStdString(Expected.string()))) << "no expected picture " << Expected;
  Picture = Picture.convertToFormat(QImage::Format_RGB888);
  RgbImage Want(Picture.width(), Picture.height());
  for (int Y = 0; Y < Want.height; ++Y) std::memcpy(Want.At(0, Y), Picture.constScanLine(Y), size_t(Want.width) * 3);
  const FidelityResult R = CompareRenderings(Ours, Want);
  if (R.passes) return;
  const char* Tmp = getenv("QM_TEST_TMP");
  const std::filesystem::path Keep = std::filesystem::path(Tmp ? Tmp : "/tmp") / "renders";
  std::filesystem::create_directories(Keep);
  ToQImage(Ours).save(QString::fromStdString((Keep / (Name + "_actual.png")).string()), "PNG");
  ADD_FAILURE() << Name << ": " << R.share * 100 << " % unmatched " << R.why << " (kept in " << Keep << ")";
}

}  // namespace

TEST_F(PageEditorTest, UsersRoadPlacesEveryKindAppliesARangeAndSaves) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  ASSERT_EQ(Strip->Count(), 14);
  const std::string Mark = MarkPicture();
  app::TViewFrm::PictureDialogHook = [&] { return Mark; };
  std::vector<app::TKQMemoryStream*> Before;
  for (int i = 0; i < Strip->Count(); ++i) Before.push_back(Strip->Thumbnail(i)->PDFStream);
  app::TPlacedObject MarkBox, RectBox, TextBox;
  std::vector<app::TPlacedObject> Boxes;  // every object as placed, before the rectangle and mark change
  RgbImage MarkPreview;                   // the page with the mark as the editor shows it, at 100 dpi
  double DPI = 0;
  InEditor(Strip, 2, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    EXPECT_EQ(E.ToolBarPager->Caption, "Page 3 / 14");
    // Mark, cut out of the picture.
    H.Tab(1);
    H.Click(E.Panels[1].Extract);
    EXPECT_EQ(E.AdvNavBar->ActiveTabIndex(), 1);
    EXPECT_TRUE(E.Panels[1].Browse->isVisible());
    H.Click(E.Panels[1].Browse);
    ASSERT_FALSE(E.Panels[1].Image->Text().empty()) << (Messages.empty() ? "" : Messages.back());
    H.Place(1);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    EXPECT_EQ(E.Image->Layer(1).Width, app::RoundHalfUp(E.Image->BitmapWidth() * 10 / 100.0));
    // Each object is placed in the middle of the view and dragged to a place of its own.
    H.Drag(H.Center(1), H.At(500, 400));
    // Signature with its picture and a line of text.
    H.Tab(2);
    H.Click(E.Panels[2].Browse);
    H.Type(E.Panels[2].Content, "Signed here");
    H.Place(2);
    H.Drag(H.Center(2), H.At(1900, 400));
    // Rectangle, 1 pt outline: 3 pixels at 300 dpi.
    H.Tab(3);
    H.Place(3);
    H.Drag(H.Center(3), H.At(1275, 1300));
    EXPECT_EQ(E.LayerProperties(3)->AsRect()->PenPixels, 3);
    // Three lines of text.
    H.Tab(4);
    H.Type(E.Panels[4].Content, "Alpha line\nBravo line\nCharlie line");
    H.Place(4);
    H.Drag(H.Center(4), H.At(700, 2700));
    // A Key note without date.
    H.Tab(5);
    E.Panels[5].NoteType->setCurrentIndex(4);
    H.Click(E.Panels[5].Date);
    H.Place(5);
    H.Drag(H.Center(5), H.At(2300, 2900));
    // A stamp, 20 % transparent.
    H.Tab(6);
    H.Type(E.Panels[6].Title, "Approved (draft)");
    H.Type(E.Panels[6].Alpha, "20");
    H.Place(6);
    H.Drag(H.Center(6), H.At(1800, 3130));
    ASSERT_EQ(E.Image->LayersCount(), 7);
    EXPECT_EQ(E.LayerProperties(6)->AsStamp()->Transparency, 20);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    Boxes = E.PlacedObjects(false);
    // Drag the rectangle 300 pixels right and 600 down.
    H.Select(3);
    ASSERT_EQ(E.SelectedLayer, 3);
    const app::TPlacedObject R0 = E.PlacedObjects(true).front();
    H.Drag(H.Center(3), H.At(R0.Left + R0.Width / 2 + 300, R0.Top + R0.Height / 2 + 600));
    const app::TPlacedObject R1 = E.PlacedObjects(true).front();
    EXPECT_NEAR(R1.Left - R0.Left, 300, 4);
    EXPECT_NEAR(R1.Top - R0.Top, 600, 4);
    // Resize the mark by its lower-right handle: it keeps its picture's proportions.
    H.Select(1);
    ASSERT_EQ(E.SelectedLayer, 1);
    const app::TPlacedObject M0 = E.PlacedObjects(true).front();
    H.Drag(H.At(M0.Left + M0.Width, M0.Top + M0.Height), H.At(M0.Left + M0.Width + 200, M0.Top + M0.Height + 40));
    const app::TPlacedObject M1 = E.PlacedObjects(true).front();
    EXPECT_GT(M1.Width, M0.Width + 50);
    EXPECT_NEAR(double(M1.Height) / M1.Width, double(M0.Height) / M0.Width, 0.02);
    // Duplicate it to 1,3-5.
    MarkBox = E.PlacedObjects(true).front();
    // The editor's own preview of the page with the mark, at 100 dpi.
    MarkPreview = ShownAt100(E, DPI, {1});
    Answers.push_back({platform::ui::mrYes, "1,3-5"});
    H.Trigger(E.MenuRepLayer);
    // Store the rectangle as a favorite.
    H.Select(3);
    RectBox = E.PlacedObjects(true).front();
    Answers.push_back({platform::ui::mrOk, "Box"});
    H.Click(E.Panels[3].Save);
    EXPECT_TRUE(std::filesystem::exists(app::ObjectsFolder + "Box.Rect.pconfig"));
    E.Image->SetLayersCurrent(4);
    E.SelectedLayer = 4;
    TextBox = E.PlacedObjects(true).front();
    // Esc asks once; Yes applies.
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_FALSE(E.isVisible());
  });
  ASSERT_TRUE(Messages.size() >= 2) << "the range and the name";
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  // Pages 1, 3, 4, 5 have new streams; the others keep theirs.
  for (int i = 0; i < Strip->Count(); ++i) {
    const bool Changed = i == 0 || (i >= 2 && i <= 4);
    EXPECT_EQ(Strip->Thumbnail(i)->PDFStream != Before[size_t(i)], Changed) << "page " << i + 1;
  }
  app::TKQLiner* Row = Window->Support->Rows().front();
  EXPECT_TRUE(Row->Modified);
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Row, Copy.string(), true));

  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");
  // Page 3 holds the note as a Text annotation and the stamp as a Stamp annotation, besides the
  // note's popup; the pages the mark went to hold none.
  std::map<std::string, int> Page3;
  Box NoteBox;
  for (const Annotation& A : AnnotationsOf(Copy, 3)) {
    ++Page3[A.Subtype];
    if (A.Subtype == "/Text") NoteBox = A.At100;
  }
  EXPECT_EQ(Page3["/Text"], 1);
  EXPECT_EQ(Page3["/Stamp"], 1);
  Page3.erase("/Popup");
  EXPECT_EQ(Page3.size(), 2u);
  for (int Page : {1, 4, 5}) EXPECT_TRUE(AnnotationsOf(Copy, Page).empty()) << "page " << Page;
  // The note's icon hangs from the point it was placed at.
  ASSERT_EQ(Boxes.size(), 6u);
  EXPECT_NEAR(NoteBox.Left, At100(Boxes[4], DPI).Left, 1.5);
  EXPECT_NEAR(NoteBox.Top, At100(Boxes[4], DPI).Top, 1.5);

  const std::filesystem::path Source = CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  for (int Page = 1; Page <= 14; ++Page) {
    const RgbImage Ours = Pdftoppm(Copy, Page), Theirs = Pdftoppm(Source, Page);
    if (Page == 2 || Page >= 6) {
      EXPECT_TRUE(CompareRenderings(Ours, Theirs).passes) << "page " << Page;
      continue;
    }
    const Box D = DifferenceBox(Ours, Theirs);
    EXPECT_FALSE(D.Empty()) << "page " << Page;
    if (Page != 3) {
      EXPECT_TRUE(Inside(D, At100(MarkBox, DPI), 1)) << "page " << Page;
    }
    if (Page == 3) {
      // The whole page and each object's box as expected: the rectangle and the mark where they
      // ended, the note's icon as the reader draws it.
      CheckAgainstExpectedRender("editor-road-page3", Ours);
      const char* const Kinds[] = {"mark", "sign", "rect", "text", "note", "stamp"};
      std::vector<Box> Drawn;
      for (const app::TPlacedObject& O : Boxes) Drawn.push_back(At100(O, DPI));
      Drawn[0] = At100(MarkBox, DPI);
      Drawn[2] = At100(RectBox, DPI);
      Drawn[4] = NoteBox;
      for (size_t i = 0; i < Drawn.size(); ++i)
        CheckAgainstExpectedRender(std::string("editor-road-page3-") + Kinds[i], Crop(Ours, Drawn[i], 3));
      // The mark as the editor previewed it.
      const Box M = At100(MarkBox, DPI);
      const FidelityResult AsPreviewed = CompareRenderings(Crop(Ours, M, 0), Crop(MarkPreview, M, 0));
      EXPECT_TRUE(AsPreviewed.passes) << AsPreviewed.share * 100 << " % unmatched " << AsPreviewed.why;
      // The outline where the layer lay, within a pixel.
      const Box Want = At100(RectBox, DPI), R = RedBox(Ours, Want);
      EXPECT_NEAR(R.Left, Want.Left, 1.5);
      EXPECT_NEAR(R.Top, Want.Top, 1.5);
      EXPECT_NEAR(R.Right, Want.Right, 1.5);
      EXPECT_NEAR(R.Bottom, Want.Bottom, 1.5);
    }
  }
  // The text's three lines, in order, inside its box (points).
  const RunResult Words = qmtest::Run({"pdftotext", "-f", "3", "-l", "3", "-bbox", Copy.string(), "-"});
  const double K = 72.0 / DPI;
  std::vector<std::pair<std::string, double>> Found;
  const QRegularExpression Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">(\\w+)</word>");
  for (auto It = Word.globalMatch(QString::fromStdString(Words.out)); It.hasNext();) {
    const auto M = It.next();
    const std::string W = M.captured(5).toStdString();
    if (W != "Alpha" && W != "Bravo" && W != "Charlie") continue;
    const double X0 = M.captured(1).toDouble(), Y0 = M.captured(2).toDouble(), Y1 = M.captured(4).toDouble();
    EXPECT_GE(X0, TextBox.Left * K - 2) << W;
    EXPECT_GE(Y0, TextBox.Top * K - 2) << W;
    EXPECT_LE(Y1, (TextBox.Top + TextBox.Height) * K + 2) << W;
    Found.push_back({W, Y0});
  }
  ASSERT_EQ(Found.size(), 3u) << Words.out.substr(0, 400);
  EXPECT_EQ(Found[0].first, "Alpha");
  EXPECT_EQ(Found[2].first, "Charlie");
  EXPECT_LT(Found[0].second, Found[1].second);
  EXPECT_LT(Found[1].second, Found[2].second);
}

}  // namespace qmtest

namespace qmtest {

// Pages turned by 180, 270 and 90 degrees: a rectangle and a word show where they were placed,
// the word upright as the user saw it.
TEST_F(PageEditorTest, ObjectsOnTurnedPagesLandWhereTheyWerePlaced) {
  app::TKQCollection* Strip = OpenCopy("pdf/structure/qpdf-rotated.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/structure/qpdf-rotated.pdf");
  struct Placed {
    app::TPlacedObject Rect, Text;
    double DPI = 0;
  };
  std::vector<Placed> Pages(3);
  for (int i = 0; i < 3; ++i) {
    Answers.push_back({platform::ui::mrYes, ""});
    InEditor(Strip, i + 1, [&](app::TViewFrm& E) {
      EditorHands H{E};
      const int W = E.Image->BitmapWidth(), Hh = E.Image->BitmapHeight();
      Pages[size_t(i)].DPI = E.Scale.DPI;
      H.Tab(3);
      H.Place(3);
      H.Drag(H.Center(1), H.At(W / 4, Hh / 5));
      Pages[size_t(i)].Rect = E.PlacedObjects(true).front();
      H.Tab(4);
      H.Type(E.Panels[4].Content, "Upright");
      H.Place(4);
      H.Drag(H.Center(2), H.At(W / 2, Hh * 2 / 3));
      Pages[size_t(i)].Text = E.PlacedObjects(true).front();
      QTest::keyClick(E.Image, Qt::Key_Escape);
    });
  }
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");
  for (int i = 0; i < 3; ++i) {
    const std::string What = "page " + std::to_string(i + 2);
    ExpectOutlineAt(Pdftoppm(Copy, i + 2), Pages[size_t(i)].Rect, Pages[size_t(i)].DPI, What);
    const double K = 72.0 / Pages[size_t(i)].DPI;
    const app::TPlacedObject& T = Pages[size_t(i)].Text;
    bool Found = false;
    for (const auto& [Word, B] : WordsOf(Copy, i + 2)) {
      if (Word != "Upright") continue;
      Found = true;
      EXPECT_GT(B.Right - B.Left, B.Bottom - B.Top) << What << ": the word reads across";
      EXPECT_NEAR(B.Left, T.Left * K, 3) << What;
      EXPECT_GE(B.Top, T.Top * K - 3) << What;
      EXPECT_LE(B.Bottom, (T.Top + T.Height) * K + 3) << What;
    }
    EXPECT_TRUE(Found) << What;
  }
}

// Pages whose own content leaves a translation, a clip or a save open at its end (pdfTeX ends its
// index pages in a bare cm): a mark, a signature, a rectangle and a text placed on each are drawn on
// the saved page inside the box the editor showed it in, the mark as the editor previewed it.
TEST_F(PageEditorTest, ObjectsOnPagesThatLeaveStateBehindLandWhereTheyWereShown) {
  const std::string Drawing = "0.5 g 72 600 200 100 re f ";
  const std::string Leftovers[] = {
      "1 0 0 1 450 79.203 cm",                   // a translation
      "72 600 200 100 re W n",                   // a clip around the page's own drawing
      "1 0 0 1 450 79 cm q 0.5 0 0 0.5 0 0 cm",  // a save left open after a translation
      "q q 0 0 0 RG 3 w 2 0 0 2 0 0 cm",         // saves left open
  };
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  for (const std::string& Leftover : Leftovers) {
    const std::string Content = Drawing + Leftover;
    const size_t Page = Objects.size() + 1;
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(Page + 1) +
                      " 0 R >>");
    Objects.push_back("<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
    Kids += std::to_string(Page) + " 0 R ";
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(std::size(Leftovers)) + " >>";
  WriteFile(dir / "original.pdf", PdfFromObjects(Objects));
  app::TKQCollection* Strip = OpenFile(dir / "leftovers.pdf", PdfFromObjects(Objects));
  ASSERT_TRUE(Strip);
  ASSERT_EQ(Strip->Count(), int32_t(std::size(Leftovers)));
  const std::string Mark = MarkPicture();
  app::TViewFrm::PictureDialogHook = [&] { return Mark; };
  struct TShown {
    std::vector<app::TPlacedObject> Boxes;  // mark, signature, rectangle, text
    RgbImage Page;                          // the page with them as the editor showed it, at 100 dpi
    double DPI = 0;
  };
  std::vector<TShown> Shown(std::size(Leftovers));
  for (int i = 0; i < Strip->Count(); ++i) {
    Answers.push_back({platform::ui::mrYes, ""});
    InEditor(Strip, i, [&](app::TViewFrm& E) {
      EditorHands H{E};
      TShown& S = Shown[size_t(i)];
      S.DPI = E.Scale.DPI;
      const int W = E.Image->BitmapWidth(), Hh = E.Image->BitmapHeight();
      H.Tab(1);
      H.Click(E.Panels[1].Browse);
      H.PlaceAt(1, W / 4, Hh / 2);
      H.Tab(2);
      H.Click(E.Panels[2].Browse);
      H.Type(E.Panels[2].Content, "Signed");
      H.PlaceAt(2, W * 3 / 4, Hh / 2);
      H.PlaceAt(3, W / 2, Hh * 3 / 4);
      H.Tab(4);
      H.Type(E.Panels[4].Content, "Placed");
      H.PlaceAt(4, W / 2, Hh / 6);
      ASSERT_EQ(E.Image->LayersCount(), 5);
      S.Boxes = E.PlacedObjects(false);
      S.Page = ShownAt100(E, S.DPI, {1, 2, 3, 4});
      QTest::keyClick(E.Image, Qt::Key_Escape);
    });
  }
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");
  for (int i = 0; i < Strip->Count(); ++i) {
    const TShown& S = Shown[size_t(i)];
    const std::string What = "page " + std::to_string(i + 1) + " (" + Leftovers[i] + ")";
    ASSERT_EQ(S.Boxes.size(), 4u) << What;
    const RgbImage Saved = Pdftoppm(Copy, i + 1), Original = Pdftoppm(dir / "original.pdf", i + 1);
    std::vector<Box> Boxes;
    for (const app::TPlacedObject& O : S.Boxes) Boxes.push_back(At100(O, S.DPI));
    // Everything drawn lies in the objects' boxes (a descender may reach a few pixels below its
    // line's), and each box has something drawn in it.
    const char* const Kinds[] = {"mark", "signature", "rectangle", "text"};
    for (size_t k = 0; k < Boxes.size(); ++k)
      EXPECT_FALSE(DifferenceBox(Crop(Saved, Boxes[k], 0), Crop(Original, Boxes[k], 0)).Empty())
          << What << ", " << Kinds[k];
    int Astray = 0;
    Box AstrayBox;
    for (int Y = 0; Y < std::min(Saved.height, Original.height); ++Y)
      for (int X = 0; X < std::min(Saved.width, Original.width); ++X) {
        const uint8_t *P = Saved.At(X, Y), *Q = Original.At(X, Y);
        bool Differs = false;
        for (int c = 0; c < 3; ++c) Differs |= std::abs(P[c] - Q[c]) > kFidelityTolerance;
        const Box Pixel{X, Y, X, Y};
        if (Differs && std::none_of(Boxes.begin(), Boxes.end(), [&](const Box& B) { return Inside(Pixel, B, 4); }))
          ++Astray, AstrayBox.Add(X, Y);
      }
    EXPECT_EQ(Astray, 0) << What << ": pixels drawn outside every object's box, within " << AstrayBox.Left << ","
                         << AstrayBox.Top << " - " << AstrayBox.Right << "," << AstrayBox.Bottom;

    // The mark as the editor previewed it.
    const FidelityResult AsShown = CompareRenderings(Crop(Saved, Boxes[0], 0), Crop(S.Page, Boxes[0], 0));
    EXPECT_TRUE(AsShown.passes) << What << ": " << AsShown.share * 100 << " % unmatched " << AsShown.why;
    ExpectOutlineAt(Saved, S.Boxes[2], S.DPI, What);
    const double K = 72.0 / S.DPI;
    bool Found = false;
    for (const auto& [Word, B] : WordsOf(Copy, i + 1)) {
      if (Word != "Placed") continue;
      Found = true;
      EXPECT_NEAR(B.Left, S.Boxes[3].Left * K, 3) << What;
      EXPECT_GE(B.Top, S.Boxes[3].Top * K - 3) << What;
      EXPECT_LE(B.Bottom, (S.Boxes[3].Top + S.Boxes[3].Height) * K + 3) << What;
    }
    EXPECT_TRUE(Found) << What;
  }
}

// The manual the fault was found on: a text placed on its index page, which ends in a bare cm, is
// on the saved page where it was placed.
TEST_F(PageEditorTest, ATextOnAnIndexPageOfARealManualIsSavedWhereItWasPlaced) {
  app::TKQCollection* Strip = OpenCopy("pdf/real/debian-gnu-standards.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  ASSERT_GE(Strip->Count(), 89);
  app::TPlacedObject Text;
  double DPI = 0;
  Answers.push_back({platform::ui::mrYes, ""});
  InEditor(Strip, 88, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    H.Tab(4);
    H.Type(E.Panels[4].Content, "Inserted");
    H.PlaceAt(4, E.Image->BitmapWidth() / 2, E.Image->BitmapHeight() / 2);
    Text = E.PlacedObjects(false).front();
    QTest::keyClick(E.Image, Qt::Key_Escape);
  });
  QTest::keyClick(Strip, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");
  const double K = 72.0 / DPI;
  bool Found = false;
  for (const auto& [Word, B] : WordsOf(Copy, 89)) {
    if (Word != "Inserted") continue;
    Found = true;
    EXPECT_NEAR(B.Left, Text.Left * K, 3);
    EXPECT_NEAR(B.Top, Text.Top * K, 6);
  }
  EXPECT_TRUE(Found) << "pdftotext finds the text on page 89";
}

// A rectangle of its own outline, fill and transparency stored as a favorite in one run of the
// window; a fresh window on the same Objects folder lists it, and placed where the first lay it
// draws the same rectangle on the saved page.
TEST_F(PageEditorTest, AFavoriteStoredInOneRunDrawsTheSameRectangleAfterTheNextStart) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  app::TPlacedObject First, Second;
  app::TPropRect Stored;
  QImage FirstLayer, SecondLayer;
  double DPI = 0;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    H.Tab(3);
    E.Panels[3].PenWidth->setCurrentIndex(6);  // 3 pt
    E.Panels[3].Fill->setCurrentIndex(4);
    H.Type(E.Panels[3].Alpha, "30");
    H.Place(3);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    H.Drag(H.Center(1), H.At(E.Image->BitmapWidth() / 3, E.Image->BitmapHeight() / 4));
    First = E.PlacedObjects(true).front();
    FirstLayer = E.Image->Layer(1).Bitmap;
    Stored = *E.LayerProperties(1)->AsRect();
    EXPECT_EQ(Stored.OutlineWidth, 300);
    EXPECT_EQ(Stored.Transparency, 30);
    Answers.push_back({platform::ui::mrOk, "Frame"});
    H.Click(E.Panels[3].Save);
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
  });
  ASSERT_TRUE(std::filesystem::exists(app::ObjectsFolder + "Frame.Rect.pconfig"));
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(QpdfFileComplaint(Copy), "");
  const std::filesystem::path FirstFile = Copy;

  // The next start.
  Window.reset();
  app::ReleaseResources();
  ASSERT_TRUE(app::Favorites().empty());
  Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf", "again.pdf");
  ASSERT_TRUE(Strip);
  ASSERT_EQ(app::Favorites().size(), 1u);
  EXPECT_EQ(app::Favorites()[0].Name, "Frame");
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.Tab(3);
    EXPECT_EQ(app::Favorites()[0].Item->parentWidget(), E.Panels[3].Objects) << "listed on its panel";
    QTest::mouseClick(app::Favorites()[0].Item->PlacePicture, Qt::LeftButton);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    const app::TPropRect* R = E.LayerProperties(1)->AsRect();
    ASSERT_TRUE(R);
    EXPECT_EQ(R->OutlineWidth, Stored.OutlineWidth);
    EXPECT_EQ(R->BorderColor, Stored.BorderColor);
    EXPECT_EQ(R->FillColor, Stored.FillColor);
    EXPECT_EQ(R->Transparency, Stored.Transparency);
    H.Drag(H.Center(1), H.At(E.Image->BitmapWidth() / 3, E.Image->BitmapHeight() / 4));
    Second = E.PlacedObjects(true).front();
    SecondLayer = E.Image->Layer(1).Bitmap;
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
  });
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  EXPECT_EQ(Second.Width, First.Width);
  EXPECT_EQ(Second.Height, First.Height);
  EXPECT_NEAR(Second.Left, First.Left, 1);
  EXPECT_NEAR(Second.Top, First.Top, 1);
  EXPECT_TRUE(SecondLayer.convertToFormat(QImage::Format_ARGB32) == FirstLayer.convertToFormat(QImage::Format_ARGB32))
      << "the same preview";
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  for (const std::filesystem::path& F : {FirstFile, Copy}) {
    EXPECT_EQ(qmtest::QpdfFileComplaint(F), "") << F;
  }
  const RgbImage Before = Pdftoppm(FirstFile, 1), After = Pdftoppm(Copy, 1);
  ExpectOutlineAt(Before, First, DPI, "first run");
  ExpectOutlineAt(After, Second, DPI, "second run");
  const FidelityResult Same = CompareRenderings(After, Before);
  EXPECT_TRUE(Same.passes) << Same.share * 100 << " % unmatched " << Same.why;
  const Box D = DifferenceBox(After, Pdftoppm(CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf", 1));
  EXPECT_FALSE(D.Empty()) << "the rectangle is drawn";
}

// A stamp goes through the simple PDF interface into the page as a stamp annotation named by its title.
TEST_F(PageEditorTest, AStampIsWrittenIntoThePageAsAField) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  app::TKQMemoryStream* Before = Strip->Thumbnail(2)->PDFStream;
  Before->AddRef();
  InEditor(Strip, 2, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.Tab(6);
    H.Type(E.Panels[6].Title, "Approved (draft)");
    H.Place(6);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_FALSE(E.isVisible());
  });
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  EXPECT_NE(Strip->Thumbnail(2)->PDFStream, Before);
  app::TKQMemoryStream::Release(Before);
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "");
  const RunResult Json = qmtest::Run({"qpdf", "--json", Copy.string()});
  EXPECT_NE(Json.out.find("\"/Subtype\": \"/Stamp\""), std::string::npos);
  EXPECT_NE(Json.out.find("Approved (draft)"), std::string::npos) << "the stamp's name";
}

// A page the pixel cap renders below 300 dpi: objects are placed at the resolution it was drawn at.
TEST_F(PageEditorTest, PageBelowThreeHundredDpiPlacesObjectsAtItsOwnResolution) {
  engine::TScopedEngineLimits Limits;
  engine::EngineLimits().MaxRenderPixels = 4000000;
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  app::TPlacedObject Rect;
  double DPI = 0;
  Answers.push_back({platform::ui::mrYes, ""});
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    H.Tab(3);
    H.Place(3);
    H.Drag(H.Center(1), H.At(E.Image->BitmapWidth() / 3, E.Image->BitmapHeight() / 4));
    Rect = E.PlacedObjects(true).front();
    QTest::keyClick(E.Image, Qt::Key_Escape);
  });
  EXPECT_LT(DPI, 250);
  EXPECT_GT(DPI, 150);
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(QpdfFileComplaint(Copy), "");
  ExpectOutlineAt(Pdftoppm(Copy, 1), Rect, DPI, "page 1");
}

}  // namespace qmtest

namespace qmtest {

namespace {

// Where the page renders not white at 72 dpi (points of the page as shown) between columns X0 and X1.
Box InkBetween(const RgbImage& A, int X0, int X1) {
  Box D;
  for (int Y = 0; Y < A.height; ++Y)
    for (int X = std::max(0, X0); X <= std::min(A.width - 1, X1); ++X) {
      const uint8_t* P = A.At(X, Y);
      if (P[0] < 235 || P[1] < 235 || P[2] < 235) D.Add(X, Y);
    }
  return D;
}

}  // namespace

// The fault as it was met: page 1 turned right and page 3 left in the row, a stamp, a rectangle and
// a text placed near the foot of page 2 and each duplicated by its menu to 1,3, applied with Esc and
// Yes, the row saved. On the turned pages, shown as wide as page 2 is tall, each object keeps its
// distance from the left edge and sits on the page's foot, upright; on page 2 each stays where it
// was placed. The file passes qpdf, and pdftoppm shows every object where it is to be.
TEST_F(PageEditorTest, ObjectsDuplicatedOntoTurnedPagesLandOnThemUpright) {
  app::TKQCollection* Strip = OpenFile(dir / "three.pdf", BlankPagesPdf(3));
  ASSERT_TRUE(Strip);
  ASSERT_EQ(Strip->Count(), 3);
  for (const auto& [Index, Tool] : {std::pair{0, 5}, std::pair{2, 4}}) {
    Strip->ScrollIntoView(Index);
    QTest::mouseClick(Strip, Qt::LeftButton, {},
                      QPoint(Index * app::TKQCollection::kCellWidth - Strip->ScrollPosition() + 80, 80));
    QTest::mouseClick(Window->Tools->Picture(Tool), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
  }
  std::vector<app::TPlacedObject> Placed;  // stamp, rectangle, text
  app::TPDFStamp Stamp;
  double DPI = 0;
  InEditor(Strip, 1, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    const auto DuplicateByMenu = [&](int32_t Layer) {
      if (E.SelectedLayer != Layer) H.Select(Layer);
      ASSERT_EQ(E.SelectedLayer, Layer);
      Answers.push_back({platform::ui::mrYes, "1,3"});
      bool Clicked = false;
      QTimer::singleShot(50, &E, [&] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_EQ(Menu, E.PopupMenuLayer);
        Clicked = true;
        QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(E.MenuRepLayer).center());
      });
      H.Press(H.Center(Layer), Qt::RightButton);
      H.Release(H.Center(Layer), Qt::RightButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return Clicked && !E.RangeBusy; }, qmtest::Patience(60000)));
      QApplication::processEvents();
    };
    H.Tab(6);
    H.Type(E.Panels[6].Title, "Approved");
    H.PlaceAt(6, 500, 3050);
    DuplicateByMenu(1);
    H.PlaceAt(3, 1300, 3050);
    DuplicateByMenu(2);
    H.Tab(4);
    H.Type(E.Panels[4].Content, "Beneath");
    H.PlaceAt(4, 2050, 3050);
    DuplicateByMenu(3);
    ASSERT_EQ(E.Image->LayersCount(), 4);
    Placed = E.PlacedObjects(false);
    Stamp = app::StampOf(*E.LayerProperties(1)->AsStamp());
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_FALSE(E.isVisible());
  });
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  EXPECT_EQ(std::count(Messages.begin(), Messages.end(), Messages.front()), 3) << "three ranges asked";
  ASSERT_EQ(Placed.size(), 3u);
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(QpdfFileComplaint(Copy), "");

  // The boxes in points: the stamp as large as the stamp writer makes it.
  const double K = 72.0 / DPI;
  int32_t StampW = 0, StampH = 0;
  app::TPDFSimple().GetStampSize(Stamp, StampW, StampH);
  const char* const Names[] = {"stamp", "rectangle", "text"};
  for (int Page = 1; Page <= 3; ++Page) {
    const Rendering R = RenderWithPdftoppm(Copy, Page, 72);
    ASSERT_TRUE(R.image) << R.error;
    const double ShownHeight = Page == 2 ? 792 : 612;
    EXPECT_NEAR(R.image->height, ShownHeight, 1) << "page " << Page;
    for (size_t i = 0; i < Placed.size(); ++i) {
      const std::string What = std::string(Names[i]) + " on page " + std::to_string(Page);
      const app::TPlacedObject& O = Placed[i];
      const double W = i == 0 ? StampW * 0.75 : O.Width * K, Hh = i == 0 ? StampH * 0.75 : O.Height * K;
      const double Left = O.Left * K, Top = std::min(O.Top * K, ShownHeight - Hh);
      const Box D = InkBetween(*R.image, int(Left) - 6, int(Left + W) + 6);
      ASSERT_FALSE(D.Empty()) << What << ": nothing shows";
      EXPECT_GE(D.Left, Left - 2) << What;
      EXPECT_GE(D.Top, Top - 2) << What;
      EXPECT_LE(D.Right, Left + W + 2) << What;
      EXPECT_LE(D.Bottom, Top + Hh + 2) << What;
      if (i < 2) {  // the stamp and the rectangle fill their boxes
        EXPECT_NEAR(D.Top, Top, 2) << What;
        EXPECT_NEAR(D.Bottom + 1, Top + Hh, 2) << What;
      }
    }
    // The text reads across the page as shown.
    bool Found = false;
    for (const auto& [Word, B] : WordsOf(Copy, Page))
      if (Word == "Beneath") {
        Found = true;
        EXPECT_GT(B.Right - B.Left, B.Bottom - B.Top) << "page " << Page;
      }
    EXPECT_TRUE(Found) << "page " << Page;
  }
}

}  // namespace qmtest
