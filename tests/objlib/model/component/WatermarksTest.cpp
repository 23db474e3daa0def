/*
 * Tests the drawing of watermark templates directly on a document model. A test builds a PDF with
 * Pages or TwoPages, fills in a template and passes it to InsertWatermark with a target from
 * TargetOf and a list of page numbers. It then reads the drawing operators back through Drawn, or
 * saves the model and gives the bytes to external tools. Some tests call the helpers for
 * placeholders, positions and line breaks on their own. The last two put one group of marks on
 * page 1 of awkward files and look at rendered pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/images/TIFFImage.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/Watermarks.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/PNGObject.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/PageRender.h"

namespace objlib::test::watermarks {
namespace {

// Pages of 612 x 792 points, each with a content stream of its own.
std::string Pages(int Count, const std::string& Extra = "") {
  std::vector<std::pair<int, std::string>> Objects;
  std::string Kids;
  for (int I = 0; I < Count; ++I) Kids += std::to_string(3 + 2 * I) + " 0 R ";
  Objects.push_back({2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>"});
  for (int I = 0; I < Count; ++I) {
    Objects.push_back({3 + 2 * I, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + Extra + " /Contents " +
                                      std::to_string(4 + 2 * I) + " 0 R >>"});
    // The content is empty, so any text or drawing found later comes from the watermark.
    Objects.push_back({4 + 2 * I, "<< /Length 0 >>\nstream\n\nendstream"});
  }
  return TreeFile(Objects);
}

// Rewinds before and after reading, so that repeated calls return the same bytes and a later
// reader starts at the beginning. A negative GetChar marks the end.
std::string Data(TvnPDStream* S) {
  S->Reset();
  std::string Out;
  for (int C = S->GetChar(); C >= 0; C = S->GetChar()) Out += char(C);
  S->Reset();
  return Out;
}

// What drawing wrote into the page's last opened content.
std::string Drawn(TvnPDPage& P) { return P.GetContentWriter() ? Data(P.GetContentWriter()->GetStream()) : ""; }

// A page without contents counts as 0, which lets callers compare the number before and after an
// insertion.
int32_t StreamCount(TvnPDPage& P) { return P.GetContents() ? P.GetContents()->GetCount() : 0; }

// pdftotext of each page of Bytes, blanks and line ends squeezed.
std::vector<std::string> PageTexts(const std::string& Bytes, int Count) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "w.pdf", Bytes);
  std::vector<std::string> Out;
  for (int P = 1; P <= Count; ++P) {
    const qmtest::RunResult R =
        qmtest::Run({"pdftotext", "-f", std::to_string(P), "-l", std::to_string(P), (Dir / "w.pdf").string(), "-"}, 60);
    // The inner replacement turns each stretch of white space, including the form feed that ends a
    // page, into one blank. The outer one drops a blank at either end, so "1 of 3\n\n\f" becomes
    // "1 of 3".
    Out.push_back(std::regex_replace(std::regex_replace(R.out, std::regex("\\s+"), " "), std::regex("^ | $"), ""));
  }
  return Out;
}

// The conversion returns its argument, so coordinates in these templates are points, measured from
// the page's top-left corner.
TvnWatermarkTarget TargetOf(TvnPDDocument& Doc) {
  TvnWatermarkTarget T;
  T.Document = &Doc;
  T.UnitToPoints = [](double V) { return V; };
  return T;
}

TEST(Watermarks, PageNumbersOfTotalPagesInAnyCase) {
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const std::u16string Text : {u"<%PageNo%> of <%TotPage%>", u"<%pageno%> of <%TOTPAGE%>"}) {
    auto M = OpenModel(Pages(3));
    TvnTextWatermarkTemplate W;
    W.Text = Text;
    W.X = 72;
    W.Y = 72;
    W.Font.SetSize(14);
    W.Overlay = true;
    InsertWatermark(TargetOf(M->Doc), W, {1, 2, 3});
    const std::string Saved = SaveModel(M->Doc);
    EXPECT_EQ(QpdfComplaint(Saved), "");
    EXPECT_EQ(PageTexts(Saved, 3), (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
  }
}

TEST(Watermarks, EmbeddedFontsCarryTheInstalledFile) {
  if (!qmtest::HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  auto M = OpenModel(Pages(1));
  TvnTextWatermarkTemplate W;
  W.Text = u"Embedded";
  W.EmbedFont = true;
  W.Overlay = true;
  InsertWatermark(TargetOf(M->Doc), W, {1});
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "e.pdf", Saved);
  const auto R = qmtest::Run({"pdffonts", (Dir / "e.pdf").string()}, 60);
  // The pattern spans the type, encoding and emb columns of the pdffonts listing; "yes" stands in
  // the last of them.
  EXPECT_TRUE(std::regex_search(R.out, std::regex("TrueType +WinAnsi +yes"))) << R.out;
}

TEST(Watermarks, Placeholders) {
  auto M = OpenModel(Pages(2));
  TvnWatermarkTarget T = TargetOf(M->Doc);
  // Answers to the exact key "Author", yet <%author%> below finds it: the lookup passes its own
  // spelling of the key, not the one in the text.
  T.InfoText = [](const std::string& Key) { return Key == "Author" ? std::u16string(u"Ann") : std::u16string(); };
  // Not built in and no handler: kept.
  EXPECT_EQ(ExpandPlaceholders(T, u"<%Mine%> <%author%> p<%PAGENO%>", 2), u"<%Mine%> Ann p2");
  EXPECT_EQ(ExpandPlaceholders(T, u"", 1), u"");

  int Calls = 0;
  // There is no branch for the name "self", yet <%self%> after <%SELF%> receives the same value,
  // so placeholders that differ just in case share one.
  T.OnCalcVariables = [&](const std::u16string& Name, std::u16string& Value, int32_t Page) {
    ++Calls;
    // A value holding its own placeholder: the scan goes on after it.
    if (Name == u"Self" || Name == u"SELF") Value = u"[<%Self%>]";
    // Adding the page to '0' gives a digit for pages 0 to 9, which is enough for the two pages
    // here.
    if (Name == u"n") Value = u"#" + std::u16string(1, char16_t(u'0' + Page));
  };
  // With a handler set, a name it leaves unanswered becomes empty, so "<%unknown%>!" gives "!",
  // whereas <%Mine%> was kept above without one. An empty name and unpaired marks stay as text. In
  // "<%a<%n%>%>" the inner pair is taken, and the result is not scanned again as a new
  // placeholder.
  const struct {
    std::u16string In, Out;
  } Cases[] = {
      {u"<%Self%>", u"[<%Self%>]"},
      {u"a<%SELF%>b<%self%>c", u"a[<%Self%>]b[<%Self%>]c"},
      {u"<%n%>/<%TotPage%>", u"#1/2"},
      {u"<%unknown%>!", u"!"},
      {u"<%%> <%", u"<%%> <%"},
      {u"<%a<%n%>%>", u"<%a#1%>"},
      {u"%><%n", u"%><%n"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ExpandPlaceholders(T, C.In, 1), C.Out);
  EXPECT_GT(Calls, 0);
}

// Four sides of size 100 put the corners 50 * sqrt(2), about 70.71 points, from the centre, as in
// a square with sides of 100. The first corner lies straight above the centre, at a PDF y of 392 +
// 70.71 = 462.71.
TEST(Watermarks, PolygonCornersLieOnTheCircumcircleFirstAbove) {
  auto M = OpenModel(Pages(1));
  TvnPolygonWatermark Poly;
  Poly.Sides = 4;
  Poly.Size = 100;
  Poly.Center = std::make_unique<TvnWatermarkPoint>(TvnWatermarkPoint{300, 400});
  Poly.LineColor = platform::RGB(0, 0, 255);
  Poly.FillColor = platform::clNone;
  InsertWatermark(TargetOf(M->Doc), Poly, {1});
  const std::string Text = Drawn(*M->Doc.GetPage(1));
  std::vector<std::pair<double, double>> Points;
  // Matches the end point of each move and line operator, which yields the corners in drawing
  // order.
  const std::regex Point("([-0-9.]+) ([-0-9.]+) [ml]\r\n");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Point); It != std::sregex_iterator(); ++It)
    Points.push_back({std::stod((*It)[1]), std::stod((*It)[2])});
  ASSERT_EQ(Points.size(), 5u) << Text;
  // Templates measure y downwards from the top edge and PDF upwards from the bottom, so the centre
  // lies at 792 - 400 = 392.
  const double CY = 792 - 400;
  for (const auto& [X, Y] : Points) EXPECT_NEAR(std::hypot(X - 300, Y - CY), 50 * std::sqrt(2.0), 0.01);
  EXPECT_NEAR(Points[0].first, 300, 0.01);
  EXPECT_NEAR(Points[0].second, CY + 50 * std::sqrt(2.0), 0.01);  // above: larger PDF y
  // The path is closed and then stroked without a fill, because FillColor is clNone.
  EXPECT_NE(Text.find("h\r\nS\r\n"), std::string::npos) << Text;
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(Watermarks, PolygonsWithoutCornersDrawNothing) {
  for (int32_t Sides : {0, 1, -5}) {
    auto M = OpenModel(Pages(1));
    TvnPolygonWatermark Poly;  // no centre either: (0, 0)
    Poly.Sides = Sides;
    Poly.Size = 100;
    // Counted beforehand because a mark that draws nothing must not add a stream to the page, not
    // even an empty one.
    const int32_t Before = StreamCount(*M->Doc.GetPage(1));
    InsertWatermark(TargetOf(M->Doc), Poly, {1});
    EXPECT_EQ(StreamCount(*M->Doc.GetPage(1)), Before) << Sides;
    EXPECT_EQ(Drawn(*M->Doc.GetPage(1)), "");
  }
}

TEST(Watermarks, CircleFilledNotStroked) {
  auto M = OpenModel(Pages(1));
  TvnCircleWaterMarkTemplate C;
  C.Center = std::make_unique<TvnWatermarkPoint>(TvnWatermarkPoint{100, 100});
  C.Radius = 20;
  C.LineColor = platform::clNone;
  C.FillColor = platform::RGB(255, 0, 0);
  C.FillOpacity = 100;
  InsertWatermark(TargetOf(M->Doc), C, {1});
  const std::string Text = Drawn(*M->Doc.GetPage(1));
  EXPECT_NE(Text.find("1.0000 0.0000 0.0000 rg"), std::string::npos) << Text;
  EXPECT_NE(Text.find("h\r\nf\r\n"), std::string::npos) << Text;
  EXPECT_EQ(Text.find(" RG"), std::string::npos) << Text;
  // Rules out the operators that stroke, alone or together with a fill. The plain f checked above
  // is not among them.
  EXPECT_EQ(std::regex_search(Text, std::regex("\r\n[SBsb]\\*?\r\n")), false) << Text;
  // The path starts at the circle's lowest point, 100 + 20 = 120 below the top edge, which is 792
  // - 120 = 672 in PDF coordinates.
  EXPECT_NE(Text.find("100 672 m"), std::string::npos) << Text;  // (cx, cy + r) from the top
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(Watermarks, ShapesWithoutPointsDrawAtTheOrigin) {
  auto M = OpenModel(Pages(1));
  TvnLineWatermarkTemplate Line;
  TvnCurveWaterMarkTemplate Curve;
  TvnRectangleWatermarkTemplate Rect;
  TvnEllipseWaterMarkTemplate Ellipse;
  TvnCircleWaterMarkTemplate Circle;
  TvnWatermarkTemplateGroup Group;
  Group.Items = {&Line, &Curve, &Rect, &Ellipse, &Circle, nullptr};
  // The null item in the group and the page numbers 7 and -1, which the document doesn't have, are
  // passed over without an error.
  InsertWatermark(TargetOf(M->Doc), Group, {1, 7, -1});
  // The template origin is the page's top-left corner, hence y = 792 and not 0.
  EXPECT_NE(Drawn(*M->Doc.GetPage(1)).find("0 792 m"), std::string::npos);
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(Watermarks, PositionsByPlacementCode) {
  TvnCustomWatermarkTemplate T;
  T.X = 10;
  T.Y = 20;
  auto Twice = [](double V) { return 2 * V; };
  // For a mark of 100 x 50 on a page of 600 x 800, code 1 centres it at (600 - 100) / 2 = 250 and
  // (800 - 50) / 2 = 375, and code 2 puts it at the far edges, 500 and 750. Code 3 takes X and Y
  // through the unit conversion, giving 20 and 40, while unknown codes take them unconverted. At
  // 270 degrees the sides change places: the centred case gives (600 + 50) / 2 = 325 and (800 -
  // 100) / 2 = 350.
  const struct {
    uint8_t H, V;
    int32_t R;
    double X, Y;
  } Cases[] = {
      {0, 0, 0, 0, 0},       {1, 1, 0, 250, 375},   {2, 2, 0, 500, 750},   {3, 3, 0, 20, 40},    {7, 9, 0, 10, 20},
      {0, 0, 270, 600, 700}, {1, 1, 270, 325, 350}, {2, 2, 270, 100, -50}, {1, 1, 90, 250, 375},
  };
  for (const auto& C : Cases) {
    T.HorzPos = C.H;
    T.VertPos = C.V;
    double X, Y;
    T.ComputePosition(600, 800, 100, 50, Twice, C.R, X, Y);
    EXPECT_EQ(X, C.X) << int(C.H) << " " << C.R;
    EXPECT_EQ(Y, C.Y) << int(C.V) << " " << C.R;
  }
}

// The result tells whether a break was found. A CR LF pair counts as one break, a lone CR or LF
// also as one, and a break at the end leaves an empty last line. The second call replaces the
// list, since "one" is gone from it.
TEST(Watermarks, LineBreaks) {
  std::vector<std::u16string> L;
  EXPECT_FALSE(SplitLines(u"one", L));
  EXPECT_EQ(L, std::vector<std::u16string>{u"one"});
  EXPECT_TRUE(SplitLines(u"a\r\nb\nc\rd\r", L));
  EXPECT_EQ(L, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u""}));
}

// The casts wrap the colour ramps: at X = 64 the red value 256 becomes 0 again, so a picture 96
// wide repeats part of its ramp.
platform::TBitmap Bitmap(int32_t W, int32_t H) {
  platform::TBitmap B;
  B.SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) B.SetPixel(X, Y, platform::RGB(uint8_t(X * 4), uint8_t(Y * 4), 128));
  return B;
}

TEST(Watermarks, ImageOwnSizeOrPageSize) {
  platform::TBitmap B = Bitmap(96, 48);
  TvnImageWatermarkTemplate I;
  I.SetImage(&B);
  EXPECT_EQ(I.GetImageKind(), wiBitmap);
  {
    // Width and Height 0: the picture's pixels at the screen's resolution (96 x 48 px = 72 x 36 pt).
    auto M = OpenModel(Pages(1));
    I.Overlay = true;
    InsertWatermark(TargetOf(M->Doc), I, {1});
    const std::string Text = Drawn(*M->Doc.GetPage(1));
    // Placed at the top-left corner, the picture has its lower edge at 792 - 36 = 756.
    EXPECT_NE(Text.find("72.000 0.000 0.000 36.000 0.000 756.000 cm"), std::string::npos) << Text;
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
  {
    // An image page: the page's size at the origin covers it; under the content, half opaque.
    auto M = OpenModel(Pages(1));
    // The template is shared with the block above, so what has to differ here, the layer, size and
    // opacity, is set anew.
    I.Overlay = false;
    I.Width = 612;
    I.Height = 792;
    I.Opacity = 50;
    InsertWatermark(TargetOf(M->Doc), I, {1});
    TvnPDPage& P = *M->Doc.GetPage(1);
    const std::string Text = Drawn(P);
    EXPECT_NE(Text.find("612.000 0.000 0.000 792.000 0.000 0.000 cm"), std::string::npos) << Text;
    EXPECT_EQ(Data(P.GetContents()->GetContentStream(1)->GetStream()), Text);  // first after the opening q
    const std::string Saved = SaveModel(M->Doc);
    EXPECT_EQ(QpdfComplaint(Saved), "");
    // The opacity is a fill alpha held in a graphics state dictionary outside the content stream,
    // so the search goes through the whole file.
    EXPECT_NE(Saved.find("/ca 0.5"), std::string::npos);
  }
}

TEST(Watermarks, JPEGAndPNGPicturesByTheirClass) {
  const auto Jpeg = qmtest::CorpusDir() / "img/jpeg/pillow-hopper_gray.jpg";
  const auto Png = qmtest::CorpusDir() / "img/png/pngsuite-basn6a08.png";
  // Both pictures come from the test corpus; if either is missing the test is skipped before
  // anything is loaded.
  if (!std::filesystem::exists(Jpeg) || !std::filesystem::exists(Png)) QM_SKIP_CORPUS("img");
  platform::TJPEGImage J;
  J.LoadFromFile(Jpeg.string());
  platform::TPNGObject P;
  P.LoadFromFile(Png.string());
  for (platform::TGraphic* G : std::initializer_list<platform::TGraphic*>{&J, &P}) {
    TvnImageWatermarkTemplate I;
    I.SetImage(G);
    // The kind follows from the graphic's class; the caller does not state it.
    EXPECT_EQ(I.GetImageKind(), G == &J ? wiJPEG : wiPNG);
    auto M = OpenModel(Pages(1));
    I.Width = 300;
    I.Height = 300;
    I.HorzPos = wpCentre;
    I.VertPos = wpCentre;
    InsertWatermark(TargetOf(M->Doc), I, {1});
    // Centring a 300-point square gives the offsets (612 - 300) / 2 = 156 and (792 - 300) / 2 =
    // 246.
    EXPECT_NE(Drawn(*M->Doc.GetPage(1)).find("300.000 0.000 0.000 300.000 156.000 246.000 cm"), std::string::npos)
        << Drawn(*M->Doc.GetPage(1));
    const std::string Saved = SaveModel(M->Doc);
    EXPECT_EQ(QpdfComplaint(Saved), "");
    // The JPEG file is the image's data as it stands.
    if (G == &J) {
      EXPECT_NE(Saved.find(qmtest::ReadFile(Jpeg)), std::string::npos);
    }
  }
}

TEST(Watermarks, ImageClassesAndFailures) {
  // A working graphic of a class the template doesn't know, so the refusal rests on the class,
  // whose name the message must contain.
  struct TOther : platform::TGraphic {
    int32_t Width() const override { return 1; }
    int32_t Height() const override { return 1; }
    void LoadFromStream(platform::TStream&) override {}
    void SaveToStream(platform::TStream&) override {}
  } Other;
  TvnImageWatermarkTemplate I;
  try {
    I.SetImage(&Other);
    ADD_FAILURE();
  } catch (const EUnsupportedImage& E) {
    EXPECT_NE(std::string(E.what()).find("Unsupported image format (TOther)"), std::string::npos) << E.what();
  }
  // A refused picture is not kept, and the template can still take another one.
  EXPECT_EQ(I.GetImage(), nullptr);
  TTIFFImage Tiff;
  // The TIFF object has loaded no file; its class is enough to fix the kind.
  I.SetImage(&Tiff);
  EXPECT_EQ(I.GetImageKind(), wiTIFF);
  // No picture: nothing drawn, nothing added.
  auto M = OpenModel(Pages(1));
  TvnImageWatermarkTemplate Empty;
  const int32_t Before = StreamCount(*M->Doc.GetPage(1));
  InsertWatermark(TargetOf(M->Doc), Empty, {1});
  EXPECT_EQ(StreamCount(*M->Doc.GetPage(1)), Before);
}

// A picture kept as its file is drawn from the file's bytes: a JPEG is the image's data as it
// stands, every kind makes a sound page, and the size is the one given with the file.
TEST(Watermarks, PictureFilesDrawnFromTheirBytes) {
  // The pixel sizes are part of each row because they are handed over along with the bytes, and
  // GetPixelSize has to return the same numbers.
  const struct {
    const char* File;
    uint8_t Kind;
    int32_t W, H;
  } Cases[] = {{"jpeg/pillow-hopper_gray.jpg", wiJPEG, 128, 128},
               {"png/pngsuite-basn6a08.png", wiPNG, 32, 32},
               {"bmp/bmpsuite-g-pal8.bmp", wiBitmap, 127, 64},
               {"tiff/pillow-g4-fillorder-test.tif", wiTIFF, 218, 84}};
  // Checks for every file before the first case runs, so a missing one skips the test as a whole
  // and not halfway through.
  for (const auto& C : Cases)
    if (!std::filesystem::exists(qmtest::CorpusDir() / "img" / C.File)) QM_SKIP_CORPUS("img");
  for (const auto& C : Cases) {
    const std::string Bytes = qmtest::ReadFile(qmtest::CorpusDir() / "img" / C.File);
    platform::TMemoryStream File;
    File.WriteString(Bytes);  // left at its end: drawing reads from the start
    TvnImageWatermarkTemplate I;
    I.SetImageData(&File, C.Kind, C.W, C.H);
    EXPECT_EQ(I.GetImageKind(), C.Kind) << C.File;
    EXPECT_EQ(I.GetImage(), nullptr);
    int32_t W = 0, H = 0;
    I.GetPixelSize(W, H);
    EXPECT_EQ(W, C.W);
    EXPECT_EQ(H, C.H);
    auto M = OpenModel(Pages(1));
    I.Overlay = true;
    InsertWatermark(TargetOf(M->Doc), I, {1});
    // Width and Height 0: the given pixels at the screen's resolution.
    const std::string Text = Drawn(*M->Doc.GetPage(1));
    // One pixel is 72 / 96 = 0.75 points. The 127 x 64 bitmap therefore has to be scaled to 95.250
    // by 48.000.
    EXPECT_NE(Text.find(FloatToStrFDot(C.W * 0.75, 1, 10, 3) + " 0.000 0.000 " + FloatToStrFDot(C.H * 0.75, 1, 10, 3)),
              std::string::npos)
        << C.File << Text;
    const std::string Saved = SaveModel(M->Doc);
    EXPECT_EQ(QpdfComplaint(Saved), "") << C.File;
    // Just the JPEG bytes are expected unchanged in the saved file; the other kinds are checked
    // for size and soundness.
    if (C.Kind == wiJPEG) {
      EXPECT_NE(Saved.find(Bytes), std::string::npos);
    }
  }
  platform::TMemoryStream File;
  TvnImageWatermarkTemplate I;
  // Both an unknown kind and a missing stream raise the exception, and neither attempt may leave
  // the template with a picture.
  EXPECT_THROW(I.SetImageData(&File, 7, 1, 1), EUnsupportedImage);
  EXPECT_THROW(I.SetImageData(nullptr, wiJPEG, 1, 1), EUnsupportedImage);
  EXPECT_FALSE(I.HasImage());
  // The stream is empty and still accepted: setting the data does not check that it holds a PNG.
  I.SetImageData(&File, wiPNG, 1, 1);
  platform::TBitmap B = Bitmap(2, 2);
  I.SetImage(&B);  // the last picture given is the one drawn
  // A template holds one source at a time, so setting a graphic drops the stream and the kind
  // given with it.
  EXPECT_EQ(I.GetImageData(), nullptr);
  EXPECT_EQ(I.GetImageKind(), wiBitmap);
}

// ---- watermarks on pages that share their content or resources, or whose content misbehaves ----

std::string Stream(const std::string& Data) {
  // Length counts Data alone. The line feed before endstream separates the keyword from the data
  // and is not part of it.
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A grey box at 20..60 x 20..60 on a page of 200 x 200 points.
const std::string kGreyBox = "0.5 g 20 20 40 40 re f ";

// Two pages of 200 x 200 points under a node with NodeExtra; Page1 and Page2 end their dictionaries,
// the objects from 5 on are given.
std::string TwoPages(const std::string& NodeExtra, const std::string& Page1, const std::string& Page2,
                     std::vector<std::pair<int, std::string>> Objects) {
  // Objects is taken by value, so the fixed objects 2 to 4 can go in front without touching the
  // caller's list. The pages have no MediaBox of their own and inherit the 200 x 200 one from the
  // node.
  Objects.insert(Objects.begin(),
                 {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] " + NodeExtra + " >>"},
                  {3, "<< /Type /Page /Parent 2 0 R " + Page1 + " >>"},
                  {4, "<< /Type /Page /Parent 2 0 R " + Page2 + " >>"}});
  return TreeFile(Objects);
}

// A red square with its top-left corner 10 points from the page's, 50 points a side (PDF 10..60 x
// 140..190 on a page 200 high), and a line of text: a graphics state and a font for the page.
struct TRedSquareAndText {
  TvnRectangleWatermarkTemplate Square;
  TvnTextWatermarkTemplate Text;
  TvnWatermarkTemplateGroup Group;
  TRedSquareAndText() {
    Square.TopLeft = std::make_unique<TvnWatermarkPoint>(TvnWatermarkPoint{10, 10});
    Square.BottomRight = std::make_unique<TvnWatermarkPoint>(TvnWatermarkPoint{60, 60});
    Square.FillColor = platform::RGB(255, 0, 0);
    Square.LineColor = platform::clNone;
    // Full opacity keeps the square pure red over whatever lies beneath, as IsRed requires.
    Square.Opacity = Square.FillOpacity = 100;
    Text.Text = u"Mark";
    Text.Font.Name = "Helvetica";
    Text.Font.SetSize(10);
    Text.HorzPos = wpExplicit;
    Text.VertPos = wpExplicit;
    Text.X = 100;
    Text.Y = 10;
    // Half opacity calls for a graphics state, the ExtGState entry that the sharing test looks for
    // on page 1 and must not find on page 2.
    Text.Opacity = 50;
    // The group holds the addresses of the two members beside it, so the struct has to stay where
    // it was built for as long as Group is used.
    Group.Items = {&Square, &Text};
  }
};

// Page Page of Bytes rendered by pdftoppm at 72 dpi (a pixel a point).
std::optional<qmtest::RgbImage> Rendered(const std::string& Bytes, int Page) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "r.pdf", Bytes);
  qmtest::Rendering R = qmtest::RenderWithPdftoppm(Dir / "r.pdf", Page, 72);
  // Records the failure with the tool's message and still returns; the caller's own assertion on
  // the empty result then ends the test.
  if (!R.image) ADD_FAILURE() << "pdftoppm gave no image of page " << Page << ": " << R.error;
  return R.image;
}

// The pixel at PDF point (X, Y) of a rendered page 200 points high, as "R G B".
std::string PixelAt(const qmtest::RgbImage& Image, int X, int Y) {
  // Image rows count from the top, so PDF y 165 is row 35. Y has to lie within 1 to 200, as 0
  // would give row 200, one past the last.
  const uint8_t* P = Image.At(X, 200 - Y);
  return std::to_string(P[0]) + " " + std::to_string(P[1]) + " " + std::to_string(P[2]);
}

// The limits leave room for small differences in rendering, and text that doesn't hold three
// numbers counts as not red.
bool IsRed(const std::string& Rgb) {
  int R = 0, G = 0, B = 0;
  return std::sscanf(Rgb.c_str(), "%d %d %d", &R, &G, &B) == 3 && R > 200 && G < 60 && B < 60;
}

// A fill of 0.5 renders near 128; the three channels must be equal as well, so a tinted pixel
// doesn't pass.
bool IsGrey(const std::string& Rgb) {
  int R = 0, G = 0, B = 0;
  return std::sscanf(Rgb.c_str(), "%d %d %d", &R, &G, &B) == 3 && R > 100 && R < 160 && G == R && B == R;
}

// Page 1's watermark stays on page 1: page 2 looks as it did and reads no resource more, whatever
// the two share (their Contents array, their Resources dictionary or a sub-dictionary of it, or
// Resources inherited from the page tree).
TEST(WatermarksOnSharedPages, PageTwoKeepsItsContentAndResources) {
  const std::string Font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const struct {
    const char* What;
    std::string File;
  } Cases[] = {
      {"one Contents array",
       TwoPages("", "/Contents 5 0 R", "/Contents 5 0 R", {{5, "[6 0 R]"}, {6, Stream(kGreyBox)}})},
      {"one indirect Contents array of two streams",
       TwoPages("", "/Contents 5 0 R", "/Contents 5 0 R",
                {{5, "[6 0 R 7 0 R]"}, {6, Stream("0.5 g")}, {7, Stream("20 20 40 40 re f")}})},
      {"one Resources dictionary", TwoPages("", "/Resources 5 0 R /Contents 6 0 R", "/Resources 5 0 R /Contents 7 0 R",
                                            {{5, "<< /Font << /F0 8 0 R >> >>"},
                                             {6, Stream("BT /F0 12 Tf 20 100 Td (One) Tj ET")},
                                             {7, Stream(kGreyBox + "BT /F0 12 Tf 20 100 Td (Two) Tj ET")},
                                             {8, Font}})},
      {"one Font dictionary in Resources of their own",
       TwoPages("", "/Resources << /Font 5 0 R >> /Contents 6 0 R", "/Resources << /Font 5 0 R >> /Contents 7 0 R",
                {{5, "<< /F0 8 0 R >>"},
                 {6, Stream("BT /F0 12 Tf 20 100 Td (One) Tj ET")},
                 {7, Stream(kGreyBox + "BT /F0 12 Tf 20 100 Td (Two) Tj ET")},
                 {8, Font}})},
      {"inherited Resources", TwoPages("/Resources << /Font << /F0 8 0 R >> >>", "/Contents 6 0 R", "/Contents 7 0 R",
                                       {{6, Stream("BT /F0 12 Tf 20 100 Td (One) Tj ET")},
                                        {7, Stream(kGreyBox + "BT /F0 12 Tf 20 100 Td (Two) Tj ET")},
                                        {8, Font}})},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    auto M = OpenModel(C.File);
    TRedSquareAndText Mark;
    InsertWatermark(TargetOf(M->Doc), Mark.Group, {1});
    const std::string Saved = SaveModel(M->Doc);
    ASSERT_EQ(QpdfComplaint(Saved), "");
    // The saved bytes are opened again, so the checks see what was written and not the state of
    // the model in memory.
    auto Back = OpenModel(Saved);
    TvnPDResource* Two = Back->Doc.GetPage(2)->FindResources();
    // Page 2 may have no resources at all, as in the cases that share a Contents array, and then
    // nothing can have leaked into them.
    if (Two != nullptr) {
      EXPECT_EQ(Two->GetDict()->Lookup("ExtGState"), nullptr);
      TvnPDDictionary* Fonts = AsDict(Two->GetDict()->Lookup("Font"));
      // A page without a font dictionary passes as 1. Where there is one, F0 has to be its sole
      // entry, since the mark's Helvetica belongs to page 1.
      EXPECT_EQ(Fonts != nullptr ? Fonts->GetCount() : 1, 1);
    }
    TvnPDResource* One = Back->Doc.GetPage(1)->FindResources();
    ASSERT_NE(One, nullptr);
    EXPECT_NE(One->GetDict()->Lookup("ExtGState"), nullptr);
    // Without the renderer the case ends here, with the checks on the dictionaries already made.
    if (!qmtest::HaveTool("pdftoppm")) continue;
    // Compares page 2 of the input with page 2 of the result, so a change in its look is caught
    // even where the dictionaries are in order.
    EXPECT_EQ(qmtest::ComparePages(C.File, 2, Saved, 2), "") << "page 2 changed";
    const auto Page1 = Rendered(Saved, 1);
    ASSERT_TRUE(Page1.has_value());
    // The point (35, 165) is the middle of the red square, which spans 10 to 60 and 140 to 190.
    EXPECT_TRUE(IsRed(PixelAt(*Page1, 35, 165))) << PixelAt(*Page1, 35, 165);
  }
}

// Whatever a page's content leaves behind (restores beyond its saves, more than a reader keeps, a
// translation that would move the square 100 points right and down, a string, array or inline image
// left open), the watermark lands where asked and the page's own content still shows.
TEST(WatermarksOnMisbehavingPages, LandWhereAsked) {
  // The restores outnumber the saves, so a single save put around this content would be undone
  // before the translation, which would then act on whatever is drawn next.
  const std::string Surplus = kGreyBox + "Q Q Q 1 0 0 1 100 -100 cm";
  std::string Many = kGreyBox;
  for (int I = 0; I < 4097; ++I) Many += "Q ";
  Many += "1 0 0 1 100 -100 cm";
  std::string Deep;
  for (int I = 0; I < 4096; ++I) Deep += "q ";
  // None of the 4096 saves is restored, so the translation is still in force when the content
  // ends.
  Deep += kGreyBox + "1 0 0 1 100 -100 cm";
  const struct {
    const char* What;
    std::vector<std::string> Streams;
  } Cases[] = {
      {"surplus restores and a translation", {Surplus}},
      {"the same over two streams", {kGreyBox + "Q Q", "Q 1 0 0 1 100 -100 cm"}},
      {"more surplus restores than a reader keeps saves", {Many}},
      {"as many saves as a reader keeps left open", {Deep}},
      {"a string left open", {kGreyBox + "1 0 0 1 100 -100 cm (open"}},
      {"an array left open", {kGreyBox + "1 0 0 1 100 -100 cm [1 2"}},
      {"an inline image left open", {kGreyBox + "1 0 0 1 100 -100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID x"}},
      {"a comment at the end", {kGreyBox + "Q 1 0 0 1 100 -100 cm % the end"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<std::pair<int, std::string>> Objects;
    std::string Refs;
    // The streams become objects 5, 6 and so on, and page 1 lists them in that order. The content
    // of a page is read as one sequence, so the surplus restores of the two-stream case add up
    // across the break.
    for (size_t I = 0; I < C.Streams.size(); ++I) {
      Objects.push_back({int(5 + I), Stream(C.Streams[I])});
      Refs += std::to_string(5 + I) + " 0 R ";
    }
    // Page 2 is given no content; it is there because TwoPages builds both.
    const std::string File = TwoPages("", "/Contents [" + Refs + "]", "", Objects);
    auto M = OpenModel(File);
    TRedSquareAndText Mark;
    InsertWatermark(TargetOf(M->Doc), Mark.Group, {1});
    const std::string Saved = SaveModel(M->Doc);
    ASSERT_EQ(QpdfComplaint(Saved), "");
    if (!qmtest::HaveTool("pdftoppm")) continue;
    const auto Page = Rendered(Saved, 1);
    ASSERT_TRUE(Page.has_value());
    EXPECT_TRUE(IsRed(PixelAt(*Page, 35, 165))) << "the square: " << PixelAt(*Page, 35, 165);
    // The point (40, 40) is the middle of the grey box. It shows that bringing the drawing state
    // back in order hasn't lost the page's own drawing.
    EXPECT_TRUE(IsGrey(PixelAt(*Page, 40, 40))) << "the page's grey box: " << PixelAt(*Page, 40, 40);
    // The translation would carry the square's middle from (35, 165) to (35 + 100, 165 - 100) =
    // (135, 65), so that point has to stay white.
    EXPECT_EQ(PixelAt(*Page, 135, 65), "255 255 255") << "where the page's translation would have put the square";
  }
}

}  // namespace
}  // namespace objlib::test::watermarks
