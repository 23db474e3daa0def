// Objects of the editor applied to pages of other shapes: every kind placed near the lower right of
// a Letter page and written onto pages turned by 0, 90, 180 and 270 degrees, pages whose boxes do
// not start at 0,0 and pages of other proportions. The written file passes qpdf, and pdftoppm shows
// the object on the page where the placement says, upright as the page is shown.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "app/workspace/SimplePDF/SimplePDF.h"
#include "app/workspace/editor/ApplyObjects.h"
#include "app/workspace/pages/PageStreams.h"
#include "engine/api/Facade.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/support/Fidelity.h"

namespace qmtest {

// Named: the test programs compile their files in batches, where unnamed namespaces meet.
namespace placement {

// The box, in pixels of a rendering at 72 dpi (points), of the pixels that are not white.
struct Box {
  int Left = 0, Top = 0, Right = -1, Bottom = -1;  // inclusive
  bool Empty() const { return Right < Left; }
};

Box DrawnBox(const RgbImage& A) {
  Box B;
  for (int Y = 0; Y < A.height; ++Y)
    for (int X = 0; X < A.width; ++X) {
      const uint8_t* P = A.At(X, Y);
      if (P[0] > 235 && P[1] > 235 && P[2] > 235) continue;
      if (B.Empty()) {
        B = {X, Y, X, Y};
      } else {
        B.Left = std::min(B.Left, X), B.Right = std::max(B.Right, X);
        B.Top = std::min(B.Top, Y), B.Bottom = std::max(B.Bottom, Y);
      }
    }
  return B;
}

// The annotations' rectangles of the file's only page, from qpdf's JSON.
std::vector<std::array<double, 4>> AnnotationRects(const std::filesystem::path& File) {
  std::vector<std::array<double, 4>> Found;
  const RunResult Json = Run({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", File.string()});
  const QJsonObject Root = QJsonDocument::fromJson(QByteArray::fromStdString(Json.out)).object();
  const QJsonObject Objects = Root["qpdf"].toArray().at(1).toObject();
  auto Resolve = [&](const QJsonValue& V) {
    return V.isString() ? Objects["obj:" + V.toString()].toObject()["value"] : V;
  };
  const QJsonObject Page = Resolve(Root["pages"].toArray().at(0).toObject()["object"]).toObject();
  for (const QJsonValue& A : Resolve(Page["/Annots"]).toArray()) {
    const QJsonObject Dict = Resolve(A).toObject();
    if (Dict["/Subtype"].toString() == "/Popup") continue;
    const QJsonArray R = Resolve(Dict["/Rect"]).toArray();
    if (R.size() == 4) Found.push_back({R[0].toDouble(), R[1].toDouble(), R[2].toDouble(), R[3].toDouble()});
  }
  return Found;
}

// A page of the geometry: its boxes as PDF arrays, its Rotate, and its size as shown (points).
struct Geometry {
  const char* Name;
  std::string MediaBox, CropBox;
  int Rotate;
  double Left, Bottom, Width, Height;  // the crop box
  double ShownWidth() const { return Rotate % 180 ? Height : Width; }
  double ShownHeight() const { return Rotate % 180 ? Width : Height; }
};

const Geometry kPages[] = {
    {"Letter upright", "[0 0 612 792]", "", 0, 0, 0, 612, 792},
    {"Letter turned 90", "[0 0 612 792]", "", 90, 0, 0, 612, 792},
    {"Letter turned 180", "[0 0 612 792]", "", 180, 0, 0, 612, 792},
    {"Letter turned 270", "[0 0 612 792]", "", 270, 0, 0, 612, 792},
    {"Letter from 100,200 turned 90", "[100 200 712 992]", "", 90, 100, 200, 612, 792},
    {"wide from -300,-50", "[-300 -50 100 250]", "", 0, -300, -50, 400, 300},
    {"cropped and turned 270", "[0 0 1000 500]", "[50 60 650 460]", 270, 50, 60, 600, 400},
    {"square turned 90", "[0 0 500 500]", "", 90, 0, 0, 500, 500},
};

std::string PageOf(const Geometry& G) {
  std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox " + G.MediaBox;
  if (!G.CropBox.empty()) Page += " /CropBox " + G.CropBox;
  Page += " /Rotate " + std::to_string(G.Rotate) + " /Contents 4 0 R >>";
  return PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page,
                         "<< /Length 0 >>\nstream\n\nendstream"});
}

// The edited page: Letter upright at 300 dpi.
app::TBitmapScale LetterAt300() {
  app::TBitmapScale S;
  S.DPI = 300;
  S.BitmapWidth = 2550;
  S.PageWidth = 612;
  S.PageHeight = 792;
  return S;
}

constexpr double K = 72.0 / 300;

// One object as the editor holds it, with its layer box in pixels and what it reaches on the page
// (points): Reach 0 for the layer's own size.
struct Kind {
  const char* Name;
  std::unique_ptr<app::TDataProperties> Props;
  app::TPlacedObject Layer;
  double ReachWidth = 0, ReachHeight = 0;
};

app::TPropFont Arial(uint16_t Size) {
  app::TPropFont F;
  F.Name = "Arial";
  F.Size = Size;
  F.Color = 0x000000;
  return F;
}

// How far below the baseline the facade draws the glyphs of Arial (or what stands in for it) at Size
// points.
double ArialDescent(uint16_t Size) {
  engine::TVarnettePDFLibrary F;
  F.NewDocument();
  F.AddTrueTypeFont(u"Arial", 0);
  F.SetTextSize(Size);
  return F.GetTextDescent();
}

std::vector<Kind> Kinds(const std::string& Picture) {
  std::vector<Kind> All;
  auto Add = [&](const char* Name, uint8_t Type, int32_t L, int32_t T, int32_t W, int32_t H) -> app::TDataProperties& {
    All.push_back({Name, std::make_unique<app::TDataProperties>(Type), {}});
    All.back().Layer = {All.back().Props.get(), L, T, W, H};
    return *All.back().Props;
  };
  {
    app::TPropMark& M = *Add("mark", app::dkMark, 1900, 2950, 400, 200).AsMark();
    M.Picture = Picture;
  }
  {
    app::TPropSign& S = *Add("signature", app::dkSign, 1800, 2870, 500, 330).AsSign();
    S.Picture = Picture;
    S.Font = Arial(24);
    S.Text = "Signed";
    S.PictureWidth = 400, S.PictureHeight = 200, S.PictureLeft = 50, S.LineHeight = 100;
    // Its text stands on the box's bottom edge, its descenders below.
    All.back().ReachWidth = 500 * K, All.back().ReachHeight = 330 * K + ArialDescent(24);
  }
  {
    app::TPropRect& R = *Add("rectangle", app::dkRect, 1900, 2950, 400, 200).AsRect();
    R.OutlineWidth = 300;
    R.PenPixels = 13;
    R.BorderColor = 0x0000FF;
    R.FillColor = 0xFF8000;
  }
  {
    app::TPropText& T = *Add("text", app::dkText, 1900, 3000, 420, 130).AsText();
    T.Font = Arial(24);
    T.Text = "Placed";
    T.LineHeight = 110;
    All.back().ReachWidth = 420 * K, All.back().ReachHeight = 130 * K + ArialDescent(24);
  }
  {
    app::TPropNote& N = *Add("note", app::dkNote, 2350, 3150, 24, 24).AsNote();
    N.NoteType = 0;
    N.Color = 0x00FFFF;
    N.ShowDate = 1;
    N.Title = "Note";
    All.back().ReachWidth = 20, All.back().ReachHeight = 24;  // the Note icon
  }
  {
    app::TPropStamp& S = *Add("stamp", app::dkStamp, 1900, 3050, 300, 110).AsStamp();
    S.Font = Arial(12);
    S.Font.Color = 0x0000FF;
    S.BackColor = 0xE0FFFF;
    S.Title = "APPROVED";
    // The stamp is as large as the writer makes it.
    int32_t W = 0, H = 0;
    app::TPDFSimple().GetStampSize(app::StampOf(S), W, H);
    All.back().ReachWidth = W * 0.75, All.back().ReachHeight = H * 0.75;
  }
  return All;
}

// Where the object's top-left corner is to be on the page as shown (points): where it was when it
// fits, else moved back just onto the page. The objects here lie on the edited page.
void Expected(const Kind& O, const Geometry& G, double& Left, double& Top, double& Width, double& Height) {
  Width = O.ReachWidth > 0 ? O.ReachWidth : O.Layer.Width * K;
  Height = O.ReachHeight > 0 ? O.ReachHeight : O.Layer.Height * K;
  Left = std::min(O.Layer.Left * K, G.ShownWidth() - Width);
  Top = std::min(O.Layer.Top * K, G.ShownHeight() - Height);
}

// Layer applied as "Duplicate item" applies it to a page of G (row page 2), written to File.
::testing::AssertionResult ApplyToPage(const app::TPlacedObject& Layer, const Geometry& G,
                                       const std::filesystem::path& File) {
  auto* Source = new app::TPDFMemoryStream;
  const std::string Bytes = PageOf(G);
  Source->Write(Bytes.data(), int32_t(Bytes.size()));
  app::TPDFMemoryStream* PDF = nullptr;
  app::TBMPMemoryStream* Shown = nullptr;
  std::string Failure;
  try {
    app::ApplyObjectsToStream(*Source, {Layer}, LetterAt300(), {"ApplyToPage", 2}, PDF, Shown, -1);
  } catch (const std::exception& E) {
    Failure = E.what();
  }
  app::TKQMemoryStream::Release(Source);
  if (!PDF) return ::testing::AssertionFailure() << "nothing applied: " << Failure;
  WriteFile(File, std::string(reinterpret_cast<const char*>(PDF->Memory()), size_t(PDF->Size())));
  app::TKQMemoryStream::Release(PDF);
  app::TKQMemoryStream::Release(Shown);
  return ::testing::AssertionSuccess();
}

class ApplyObjectsTest : public MainWindowTest {};

// The placement alone: distances from the top-left corner kept where the page holds them, moved
// back just onto the page where not, no further than the box reached past the edited page's edge.
TEST_F(ApplyObjectsTest, BoxesKeepTheirDistanceFromTheTopLeftCornerWhereThePageHoldsThem) {
  const struct {
    const char* Name;
    app::TPageBox Box;
    double FromW, FromH, ToW, ToH;
    double Left, Top;
  } Cases[] = {
      {"same page", {1900, 2950, 400, 200}, 2550, 3300, 2550, 3300, 1900, 2950},
      {"the page turned", {1900, 2950, 400, 200}, 2550, 3300, 3300, 2550, 1900, 2350},
      {"a narrower page", {1900, 100, 400, 200}, 2550, 3300, 2000, 3300, 1600, 100},
      {"a larger page", {1900, 2950, 400, 200}, 2550, 3300, 5000, 6000, 1900, 2950},
      {"past the edge on both", {2400, 3200, 400, 200}, 2550, 3300, 2550, 3300, 2400, 3200},
      {"past the edge, smaller page", {2400, 3200, 400, 200}, 2550, 3300, 2000, 2000, 1850, 1900},
      {"before the left edge", {-100, -50, 400, 200}, 2550, 3300, 1000, 1000, -100, -50},
      {"larger than the page", {300, 400, 1200, 900}, 2550, 3300, 1000, 800, 0, 0},
      {"larger, before the edge", {-300, -20, 1200, 900}, 2550, 3300, 1000, 800, -300, -20},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const app::TPageBox B = app::KeepOnPage(C.Box, C.FromW, C.FromH, C.ToW, C.ToH);
    EXPECT_DOUBLE_EQ(B.Left, C.Left);
    EXPECT_DOUBLE_EQ(B.Top, C.Top);
    EXPECT_DOUBLE_EQ(B.Width, C.Box.Width);
    EXPECT_DOUBLE_EQ(B.Height, C.Box.Height);
  }
}

// Every kind of object, placed near the lower right of a Letter page, applied to pages of every
// turn and shape: on the page where the placement says, as pdftoppm shows the written file.
TEST_F(ApplyObjectsTest, EveryKindLandsOnPagesOfEveryTurnAndShapeWherePdftoppmShowsIt) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf is not installed";
  const std::string Picture = (dir / "green.png").string();
  {
    QImage Green(200, 100, QImage::Format_RGB32);
    Green.fill(QColor(0, 160, 0));
    ASSERT_TRUE(Green.save(QString::fromStdString(Picture)));
  }
  const std::vector<Kind> All = Kinds(Picture);
  int Case = 0;
  for (const Geometry& G : kPages)
    for (const Kind& O : All) {
      const std::string What = std::string(O.Name) + " on " + G.Name;
      SCOPED_TRACE(What);
      const std::filesystem::path File = dir / ("case" + std::to_string(++Case) + ".pdf");
      ASSERT_TRUE(ApplyToPage(O.Layer, G, File));
      EXPECT_EQ(QpdfFileComplaint(File), "");

      double Left, Top, Width, Height;
      Expected(O, G, Left, Top, Width, Height);
      const Rendering R = RenderWithPdftoppm(File, 1, 72);
      ASSERT_TRUE(R.image) << R.error;
      EXPECT_NEAR(R.image->width, G.ShownWidth(), 1);
      EXPECT_NEAR(R.image->height, G.ShownHeight(), 1);
      const Box D = DrawnBox(*R.image);
      EXPECT_FALSE(D.Empty()) << "nothing of it shows on the page";
      if (D.Empty()) continue;
      // Drawn inside its box, and reaching its box's corners where it fills its box (the reader
      // draws a note's icon of its own, a little wider than its rectangle).
      const std::string Name = O.Name;
      const double Slack = 2, Over = Name == "note" ? 4 : Slack;
      EXPECT_GE(D.Left, Left - Slack);
      EXPECT_GE(D.Top, Top - Slack);
      EXPECT_LE(D.Right, Left + Width + Over);
      EXPECT_LE(D.Bottom, Top + Height + Over);
      if (Name == "mark" || Name == "rectangle" || Name == "stamp" || Name == "note") {
        EXPECT_NEAR(D.Left, Left, Slack);
        EXPECT_NEAR(D.Top, Top, Slack);
      }
      if (Name == "mark" || Name == "rectangle" || Name == "stamp") {
        EXPECT_NEAR(D.Right + 1, Left + Width, Slack);
        EXPECT_NEAR(D.Bottom + 1, Top + Height, Slack);
      }
      // Notes and stamps are annotations. A stamp's rectangle lies in the crop box (the writer
      // places it on a grid of screen pixels, 0.75 pt); a note keeps upright as the page turns,
      // hanging from its rectangle's upper-left corner, which lies in the crop box.
      for (const auto& Rect : AnnotationRects(File)) {
        const double Grid = 0.76;
        if (Name == "stamp") {
          EXPECT_GE(std::min(Rect[0], Rect[2]), G.Left - Grid);
          EXPECT_GE(std::min(Rect[1], Rect[3]), G.Bottom - Grid);
          EXPECT_LE(std::max(Rect[0], Rect[2]), G.Left + G.Width + Grid);
          EXPECT_LE(std::max(Rect[1], Rect[3]), G.Bottom + G.Height + Grid);
        } else {
          EXPECT_GE(Rect[0], G.Left);
          EXPECT_LE(Rect[0], G.Left + G.Width);
          EXPECT_GE(Rect[3], G.Bottom);
          EXPECT_LE(Rect[3], G.Bottom + G.Height);
        }
      }
    }
}

// A line of text with descenders whose glyphs lie wholly on the edited page, near its bottom edge,
// lands whole on every page, moved back onto those it would pass: pdftoppm draws it as tall as on a
// page of the edited page's size, its descenders included.
TEST_F(ApplyObjectsTest, ATextMovedBackOntoAPageKeepsItsDescendersOnIt) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  app::TDataProperties Props(app::dkText);
  app::TPropText& T = *Props.AsText();
  T.Font = Arial(24);
  T.Text = "gjpqy";
  T.LineHeight = 115;
  // The last baseline 30 pixels above the page's bottom edge: the descent (about 21) fits.
  const app::TPlacedObject Layer{&Props, 1900, 3300 - 115 - 30, 300, 115};
  ASSERT_LT(ArialDescent(24) / K, 30);
  int Drawn = -1, Case = 0;
  for (const Geometry& G : kPages) {
    SCOPED_TRACE(G.Name);
    const std::filesystem::path File = dir / ("text" + std::to_string(++Case) + ".pdf");
    ASSERT_TRUE(ApplyToPage(Layer, G, File));
    const Rendering R = RenderWithPdftoppm(File, 1, 72);
    ASSERT_TRUE(R.image) << R.error;
    const Box D = DrawnBox(*R.image);
    ASSERT_FALSE(D.Empty());
    // The upright Letter page is the edited page: the text stands where it was placed.
    if (Drawn < 0) Drawn = D.Bottom - D.Top;
    EXPECT_NEAR(D.Bottom - D.Top, Drawn, 1) << "cut at the page's edge";
  }
}

}  // namespace placement
}  // namespace qmtest
