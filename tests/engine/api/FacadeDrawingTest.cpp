#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/api/Facade.h"
#include "engine/api/images/Image.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/support/Fidelity.h"
#include "tests/support/PictureFixtures.h"

namespace {

using engine::TBriskPDF;

std::string Content(TBriskPDF& F) { return F.SelectedDocument().PageTree->Painter->GetContent(); }

size_t Count(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

TEST(FacadeDrawing, BoxesInInchesAndTheirPaintOperators) {
  struct Case {
    int32_t Options;
    std::string Paint;
  } Cases[] = {{0, "re\nS"}, {1, "re\nf"}, {2, "re\nB"}, {3, "re\nn"}};
  for (const Case& C : Cases) {
    TBriskPDF F;
    F.SetMeasurementUnits(2);
    ASSERT_EQ(F.DrawBox(1, 10, 2, 1, C.Options), 1);
    const std::string Text = Content(F);
    EXPECT_NE(Text.find("72 648 144 72 " + C.Paint), std::string::npos) << C.Options << "\n" << Text;
  }
}

TEST(FacadeDrawing, TransparencyKeepsOneStatePerValue) {
  qmtest::TempDir Dir;
  TBriskPDF F;
  EXPECT_EQ(F.SetTransparency(101), 0);
  EXPECT_EQ(F.SetTransparency(-1), 0);
  ASSERT_EQ(F.SetTransparency(25), 1);
  F.DrawBox(10, 100, 20, 20, 1);
  ASSERT_EQ(F.SetTransparency(25), 1);
  EXPECT_EQ(Count(Content(F), " gs"), 2u);
  ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "t.pdf")), 1);
  const std::string Pdf = qmtest::ReadFile(Dir / "t.pdf");
  EXPECT_EQ(Count(Pdf, "/Type /ExtGState"), 1u);
  EXPECT_NE(Pdf.find("/ca 0.75"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "t.pdf"), "");
}

TEST(FacadeDrawing, NoteWithoutDateAndItsPopup) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  TBriskPDF F;
  ASSERT_EQ(F.AddNoteAnnotation(104, u"Title", 100, 700, 200, 700, 150, 100, u"Text", 1, 0, 0, 1), 1);
  ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "n.pdf")), 1);
  const auto Json = qmtest::Run({"qpdf", "--json", (Dir / "n.pdf").string()});
  ASSERT_EQ(Json.exitCode, 0) << Json.err;
  std::string Flat;
  for (char C : Json.out)
    if (C != ' ' && C != '\n') Flat += C;
  EXPECT_NE(Flat.find("\"/Name\":\"/Key\""), std::string::npos);
  EXPECT_NE(Flat.find("\"/Rect\":[100,684,126,700]"), std::string::npos);  // 26 x 16 from its top-left corner
  EXPECT_EQ(Flat.find("\"/M\""), std::string::npos);
  EXPECT_NE(Flat.find("\"/F\":25"), std::string::npos);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "n.pdf"), "");
}

// The size the facade gives of each note's icon is the size of the note it adds: in points and in
// the document's unit, for the numbers with and without the date and for a number past the icons.
TEST(FacadeDrawing, NoteIconSizesAreThoseOfTheNotesAdded) {
  TBriskPDF F;
  const struct {
    int32_t Icon;
    double Width, Height;
  } Cases[] = {{0, 20, 24}, {3, 14, 14}, {104, 26, 16}, {106, 22, 24}, {9, 20, 24}, {-1, 20, 24}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Icon);
    double W = 0, H = 0;
    F.SetMeasurementUnits(0);
    F.GetNoteIconSize(C.Icon, W, H);
    EXPECT_EQ(W, C.Width);
    EXPECT_EQ(H, C.Height);
    ASSERT_EQ(F.AddNoteAnnotation(C.Icon, u"T", 100, 700, 200, 700, 150, 100, u"Text", 1, 0, 0, 0), 1);
    const int32_t Last = F.GetAnnotationCount() - 1;  // the note, then its popup (from 1)
    EXPECT_NEAR(F.GetAnnotationNumberProperty(Last, 107), C.Width, 1e-9);
    EXPECT_NEAR(F.GetAnnotationNumberProperty(Last, 108), C.Height, 1e-9);
    F.SetMeasurementUnits(2);
    F.GetNoteIconSize(C.Icon, W, H);
    EXPECT_NEAR(W, C.Width / 72, 1e-12);
    EXPECT_NEAR(H, C.Height / 72, 1e-12);
  }
}

TEST(FacadeDrawing, TextSelectsHelveticaWhenNoFontIsChosen) {
  TBriskPDF F;
  const std::string Before = Content(F);
  EXPECT_EQ(F.DrawText(100, 700, u""), 1);
  EXPECT_EQ(Content(F), Before);
  EXPECT_EQ(F.GetSelectedFont(), 0u);
  ASSERT_EQ(F.DrawText(100, 700, u"Hello"), 1);
  ASSERT_NE(F.GetSelectedFont(), 0u);
  EXPECT_EQ(F.GetTextSize(), 12);
  const std::string Text = Content(F);
  EXPECT_NE(Text.find(" 12 Tf"), std::string::npos) << Text;
  EXPECT_NE(Text.find("(Hello)Tj"), std::string::npos) << Text;
  // A new page selection starts the painter afresh and sets the font again at 12.
  ASSERT_EQ(F.SetTextSize(30), 1);
  EXPECT_EQ(F.GetTextSize(), 30);
  F.SelectPage(1);
  EXPECT_EQ(F.GetTextSize(), 12);
  EXPECT_EQ(F.SetTextAlignment(9), 1);
  EXPECT_EQ(F.SelectedDocument().PageTree->Painter->Alignment, 0);
}

// A box drawn on page 1 of two pages whose Contents name one array stays on page 1, in the saved
// file as a reader draws it: pages of one parent or of two, and an array whose last stream the
// engine drew into for both pages before (that drawing stays on both).
TEST(FacadeDrawing, ABoxOnAPageThatSharesItsContentStaysOnThatPage) {
  const auto Stream = [](const std::string& Data, const std::string& Extra = "") {
    return "<< /Length " + std::to_string(Data.size()) + " " + Extra + " >>\nstream\n" + Data + "\nendstream";
  };
  const std::string Kids = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>";
  const std::string Grey = Stream("0.5 g 90 110 20 10 re f");
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, std::string>> Objects;
    bool DrawnBefore;  // a blue square at 150..180 x 20..50 on both pages
  } Cases[] = {
      {"one parent",
       {{2, Kids},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
        {5, "[6 0 R]"},
        {6, Grey}},
       false},
      {"two parents",
       {{2, "<< /Type /Pages /Kids [7 0 R 8 0 R] /Count 2 /MediaBox [0 0 200 200] >>"},
        {7, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"},
        {8, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 7 0 R /Contents 5 0 R >>"},
        {4, "<< /Type /Page /Parent 8 0 R /Contents 5 0 R >>"},
        {5, "[6 0 R]"},
        {6, Grey}},
       false},
      {"drawn on before for both",
       {{2, Kids},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
        {5, "[7 0 R 6 0 R 8 0 R 9 0 R]"},
        {6, Grey},
        {7, Stream("q")},
        {8, Stream("\nQ\n")},
        {9, Stream("0 0 1 rg 150 20 30 30 re f", "/LC /iSVP")}},
       true},
  };
  // The colour of the pixel at page point (x, y) of a 200 x 200 page drawn at 72 dpi, by name.
  const auto At = [](const qmtest::RgbImage& Img, int X, int Y) -> std::string {
    const uint8_t* P = Img.At(X, 199 - Y);
    const auto Near = [&](int R, int G, int B) {
      return std::abs(P[0] - R) <= 40 && std::abs(P[1] - G) <= 40 && std::abs(P[2] - B) <= 40;
    };
    if (Near(0, 0, 0)) return "black";
    if (Near(128, 128, 128)) return "grey";
    if (Near(0, 0, 255)) return "blue";
    if (Near(255, 255, 255)) return "white";
    return std::to_string(P[0]) + " " + std::to_string(P[1]) + " " + std::to_string(P[2]);
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    qmtest::TempDir Dir;
    std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    Objects.insert(Objects.end(), C.Objects.begin(), C.Objects.end());
    qmtest::WriteFile(Dir / "in.pdf", qmtest::PdfFromNumberedObjects(Objects));
    TBriskPDF F;
    ASSERT_EQ(F.LoadFromFile(qmtest::U16(Dir / "in.pdf"), ""), 1);
    ASSERT_EQ(F.SelectPage(1), 1);
    F.SetLineWidth(6);
    F.DrawBox(20, 180, 100, 100, 0);
    ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "out.pdf")), 1);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
    for (int Page : {1, 2}) {
      SCOPED_TRACE("page " + std::to_string(Page));
      const qmtest::Rendering R = qmtest::RenderWithPdftoppm(Dir / "out.pdf", Page, 72);
      ASSERT_TRUE(R.image.has_value()) << R.error;
      ASSERT_EQ(R.image->width, 200);
      const std::string Box = Page == 1 ? "black" : "white";
      EXPECT_EQ(At(*R.image, 20, 130), Box) << "left edge of the box";
      EXPECT_EQ(At(*R.image, 70, 180), Box) << "top edge of the box";
      EXPECT_EQ(At(*R.image, 100, 115), "grey") << "the page's own content";
      EXPECT_EQ(At(*R.image, 165, 35), C.DrawnBefore ? "blue" : "white") << "what was drawn before";
    }
  }
}

// Fonts and images through their handles: a font of another document is refused, a released image
// stops resolving and no longer draws, a missing file keeps the image selected before.
// A 2 x 2 bitmap of 24 bits a pixel.
std::string TinyBmp() {
  const auto Le = [](uint32_t V, int Bytes) {
    std::string S;
    for (int I = 0; I < Bytes; ++I) S.push_back(char((V >> (8 * I)) & 0xFF));
    return S;
  };
  const std::string Rows =
      std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8) + std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
  return "BM" + Le(54 + uint32_t(Rows.size()), 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(2, 4) + Le(2, 4) + Le(1, 2) +
         Le(24, 2) + Le(0, 4) + Le(uint32_t(Rows.size()), 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4) + Rows;
}

// Options -1: the document takes a copy of the facade's render settings as they stand, and the image
// rasterised through GDI+ takes the document's; other options copy nothing.
TEST(FacadeDrawing, ImagesRasterisedWithACopyOfTheRenderSettings) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "dots.bmp", TinyBmp());
  TBriskPDF F;
  F.RenderSettings.ThinLineWidth = 3;
  F.RenderSettings.PolynomialCMYK = false;
  ASSERT_NE(F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), 2), 0u);
  EXPECT_EQ(F.SelectedDocument().RenderSettings, nullptr);
  const engine::TBriskPDFHandle Handle = F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), -1);
  ASSERT_NE(Handle, 0u);
  const std::shared_ptr<const engine::TGDIPlusSettings> Kept = F.SelectedDocument().RenderSettings;
  ASSERT_NE(Kept, nullptr);
  EXPECT_EQ(Kept->ThinLineWidth, 3);
  EXPECT_FALSE(Kept->PolynomialCMYK);
  const engine::TPDFImage* Image = F.HandleToImage(Handle);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Kind, 2);  // bitmap data drawn through GDI+
  ASSERT_NE(Image->RenderSettings, nullptr);
  EXPECT_EQ(Image->RenderSettings->ThinLineWidth, 3);
  EXPECT_FALSE(Image->RenderSettings->PolynomialCMYK);
  F.RenderSettings.ThinLineWidth = 5;
  EXPECT_EQ(F.SelectedDocument().RenderSettings->ThinLineWidth, 3);
  ASSERT_EQ(F.DrawImage(72, 500, 144, 72), 1);
  ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "drawn.pdf")), 1);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "drawn.pdf"), "");
}

TEST(FacadeDrawing, FontsAndImagesByHandle) {
  qmtest::TempDir Dir;
  TBriskPDF F;
  const engine::TBriskPDFHandle Courier = F.AddStandardFont(0);
  ASSERT_NE(Courier, 0u);
  EXPECT_EQ(F.AddStandardFont(14), 0u);
  EXPECT_EQ(F.GetSelectedFont(), Courier);
  const engine::TBriskPDFHandle Sans = F.AddTrueTypeFont(u"Arial", 2);
  ASSERT_NE(Sans, 0u);
  EXPECT_EQ(F.GetSelectedFont(), Sans);
  ASSERT_EQ(F.DrawText(72, 700, u"Gr\u00fc\u00dfe \u20ac"), 1);
  ASSERT_EQ(F.SelectFont(Courier), 1);
  ASSERT_EQ(F.DrawText(72, 650, u"Courier"), 1);
  const engine::TBriskPDFHandle Image =
      F.AddImageFromFile(qmtest::U16(qmtest::SourceDir() / "tests/data/goldens/button_normal.png"), 2);
  ASSERT_NE(Image, 0u);
  EXPECT_EQ(F.AddImageFromFile(qmtest::U16(Dir / "none.png"), 2), 0u);
  EXPECT_EQ(F.AddImageFromFile(qmtest::U16(Dir.path()), 2), 0u);
  EXPECT_EQ(F.GetSelectedImage(), Image);
  ASSERT_EQ(F.DrawImage(72, 500, 144, 72), 1);
  ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "drawn.pdf")), 1);
  EXPECT_EQ(F.ReleaseImage(Image), 1);
  EXPECT_EQ(F.ReleaseImage(Image), 0);
  EXPECT_EQ(F.HandleToImage(Image), nullptr);
  EXPECT_EQ(F.DrawImage(72, 300, 144, 72), 0);
  const engine::TBriskPDFHandle First = F.GetSelectedDocument();
  F.NewDocument();
  EXPECT_EQ(F.SelectFont(Courier), 0);  // a font of another document
  F.RemoveDocument(First);
  EXPECT_EQ(F.HandleToFont(Courier), nullptr);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "drawn.pdf"), "");
  if (qmtest::HaveTool("pdftotext")) {
    const auto Text = qmtest::Run({"pdftotext", (Dir / "drawn.pdf").string(), "-"});
    EXPECT_NE(Text.out.find("Gr\xc3\xbc\xc3\x9f"
                            "e \xe2\x82\xac"),
              std::string::npos)
        << Text.out;
    EXPECT_NE(Text.out.find("Courier"), std::string::npos) << Text.out;
  }
  const std::string Pdf = qmtest::ReadFile(Dir / "drawn.pdf");
  EXPECT_NE(Pdf.find("/Subtype /Image"), std::string::npos);
}

// The four calls that draw, on F's selected page with an image selected: with Said, each answers 0
// with LastError Error and Said in DrawMessage; without, each answers 1 and leaves both empty.
void ExpectDrawingCalls(TBriskPDF& F, const char* Said, int32_t Error = engine::bpPageNotDrawable) {
  const struct {
    const char* Name;
    std::function<int32_t()> Run;
  } Calls[] = {
      {"DrawText", [&] { return F.DrawText(10, 10, u"Hi"); }},
      {"DrawBox", [&] { return F.DrawBox(10, 10, 20, 20, 1); }},
      {"DrawImage", [&] { return F.DrawImage(10, 50, 20, 20); }},
      {"SetShownPageFrame", [&] { return F.SetShownPageFrame(1); }},
  };
  for (const auto& C : Calls) {
    SCOPED_TRACE(C.Name);
    F.LastError = 0;
    EXPECT_EQ(C.Run(), Said != nullptr ? 0 : 1);
    EXPECT_EQ(F.LastError, Said != nullptr ? Error : 0);
    if (Said != nullptr)
      EXPECT_NE(F.DrawMessage.find(Said), std::string::npos) << F.DrawMessage;
    else
      EXPECT_EQ(F.DrawMessage, "");
  }
}

// A page whose content is longer than the engine reads takes no drawing, and the calls that draw
// say so: 0, LastError bpPageNotDrawable and the reason in the document's diagnostics; the page is
// saved as it was. A page that takes drawing answers 1 as before.
TEST(FacadeDrawing, CallsOnAPageThatTakesNoDrawingFail) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "dots.bmp", TinyBmp());
  engine::TScopedEngineLimits Scoped;
  engine::EngineLimits().MaxContentStreamSize = 64;
  const auto Page = [](const std::string& Data) {
    return qmtest::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
         "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream"});
  };
  const std::string Long = std::string(80, ' ') + "0 0 m";
  for (const bool Refused : {true, false}) {
    SCOPED_TRACE(Refused ? "long content" : "short content");
    const std::string Pdf = Page(Refused ? Long : "0 0 m");
    TBriskPDF F;
    ASSERT_EQ(F.LoadFromBorrowedBytes(Pdf, ""), 1);
    ASSERT_NE(F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), 2), 0u);
    ExpectDrawingCalls(F, Refused ? "page 1: its content is longer than the 64 bytes" : nullptr);
    std::string Said;
    const engine::TPDFDiagnostics& D = F.SelectedDocument().Diagnostics;
    for (const engine::TPDFDiagnostic& E : D.Entries()) Said += D.Text(E) + "\n";
    EXPECT_EQ(Said.find("page 1: its content is longer than the 64 bytes") != std::string::npos, Refused) << Said;
    ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "out.pdf")), 1);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
    const std::string Saved = qmtest::ReadFile(Dir / "out.pdf");
    EXPECT_EQ(Saved.find(" re") == std::string::npos, Refused);
  }
}

// The warnings of what qpdf said, one a line.
std::string Warnings(const std::string& Said) {
  std::string Lines;
  for (size_t At = Said.find("WARNING"); At != std::string::npos; At = Said.find("WARNING", At + 1))
    Lines += Said.substr(At, Said.find('\n', At) - At) + "\n";
  return Lines;
}

// A page whose Contents is no reference and no array has nothing drawing could go into: the calls
// that draw fail as on a page whose content is too long, with the shape named in the reason, and
// the page is saved as it was. A null Contents is the same as none and takes the drawing.
TEST(FacadeDrawing, CallsOnAPageWhoseContentsTakesNoDrawingFail) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "dots.bmp", TinyBmp());
  struct TShape {
    const char* Name;
    std::string Contents;  // the page's entry; empty: a stream set into the page after the load
    const char* Said;      // in the reason; null: the page takes drawing
  } Shapes[] = {
      {"number", "5", "its Contents is a number"},
      {"name", "/Content", "its Contents is a name"},
      {"dictionary", "<< /Length 5 >>", "its Contents is a dictionary"},
      {"string", "(0 0 m)", "its Contents is a string"},
      {"stream held in the page", "", "its Contents is a stream held in the page itself"},
      {"null", "null", nullptr},
  };
  for (const TShape& S : Shapes) {
    SCOPED_TRACE(S.Name);
    const std::string Entry = S.Contents.empty() ? "" : " /Contents " + S.Contents;
    // Page 2 takes drawing: its painter is the one left prepared when page 1 is selected again.
    const std::string Pdf =
        qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + Entry + " >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    TBriskPDF F;
    ASSERT_EQ(F.LoadFromBorrowedBytes(Pdf, ""), 1);
    engine::TPDFDocument& Doc = F.SelectedDocument();
    ASSERT_EQ(F.SelectPage(2), 1);
    if (S.Contents.empty()) Doc.PageTree->FindPage(1)->SetValue("Contents", Doc.Arena->NewStream("0 0 m", false));
    ASSERT_EQ(F.SelectPage(1), 1);
    ASSERT_NE(F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), 2), 0u);
    const bool Refused = S.Said != nullptr;
    ExpectDrawingCalls(F, S.Said);
    std::string Said;
    const engine::TPDFDiagnostics& D = Doc.Diagnostics;
    for (const engine::TPDFDiagnostic& E : D.Entries()) Said += D.Text(E) + "\n";
    if (Refused) {
      EXPECT_EQ(Count(Said, "page 1: "), 1u) << Said;
      EXPECT_NE(Said.find(std::string("page 1: ") + S.Said), std::string::npos) << Said;
      EXPECT_NE(Said.find("nothing is drawn on it"), std::string::npos) << Said;
    }
    if (S.Contents.empty()) continue;  // no writer keeps a stream inside a dictionary
    ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "out.pdf")), 1);
    // qpdf warns of the page kept as it was, as it does of the input, and of nothing else.
    EXPECT_EQ(Warnings(qmtest::QpdfFileComplaint(Dir / "out.pdf")), Warnings(qmtest::QpdfComplaint(Pdf)));
    const std::string Saved = qmtest::ReadFile(Dir / "out.pdf");
    EXPECT_EQ(Saved.find(" re") == std::string::npos, Refused);
  }
}

// With no page of the caller's selected the calls that draw fail before anything reaches a page:
// after a load that failed (the document selected before stays selected, but the drawing was meant
// for the file that did not load) with the load's error, until a document is selected again; on a
// document without a selected page (no page in its tree, or selecting page 1 found none) with
// bpNoPageSelected.
TEST(FacadeDrawing, CallsWithNoPageOfTheCallersSelectedFail) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "dots.bmp", TinyBmp());
  const bool Encrypts = qmtest::HaveTool("qpdf");
  if (Encrypts) {
    qmtest::WriteFile(Dir / "plain.pdf", qmtest::FacadePdf(1));
    ASSERT_LE(qmtest::Run({"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", (Dir / "plain.pdf").string(),
                           (Dir / "locked.pdf").string()})
                  .exitCode,
              3);
  }
  const auto Tree = [](const std::string& Pages, const std::string& Other) {
    return qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", Pages, Other});
  };
  const std::string Loaded = qmtest::FacadePdf(1);
  struct TCase {
    const char* Name;
    std::string Before;  // a document loaded first; empty: the facade's own new one
    std::string Bytes;   // what is loaded; empty: the encrypted file, with a wrong password
    bool Loads;
    int32_t Error;
    const char* Said;
  } Cases[] = {
      {"a file no reader takes", "", "no document", false, engine::bpInputNotReadable,
       "the last load failed (error 401)"},
      {"a wrong password after a document that loaded", Loaded, "", false,
       Encrypts ? engine::bpWrongPassword : engine::bpInputNotReadable, "the last load failed (error 40"},
      {"a tree without pages", "", Tree("<< /Type /Pages /Kids [] /Count 0 >>", "0"), true, engine::bpNoPageSelected,
       "no page is selected"},
      {"Kids that hold no page", "", Tree("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "(not a page)"), true,
       engine::bpNoPageSelected, "no page is selected"},
      // The Count stands, but selecting page 1 finds none.
      {"a Count whose page is not found", "", Tree("<< /Type /Pages /Kids 3 /Count 1 >>", "0"), true,
       engine::bpNoPageSelected, "no page is selected"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBriskPDF F;
    if (!C.Before.empty()) ASSERT_EQ(F.LoadFromBorrowedBytes(C.Before, ""), 1);
    const engine::TBriskPDFHandle Selected = F.GetSelectedDocument();
    const int32_t Load = C.Bytes.empty()
                             ? F.LoadFromFile(qmtest::U16(Dir / (Encrypts ? "locked.pdf" : "none.pdf")), "x")
                             : F.LoadFromBorrowedBytes(C.Bytes, "");
    ASSERT_EQ(Load, C.Loads ? 1 : 0);
    if (!C.Loads) EXPECT_EQ(F.GetSelectedDocument(), Selected);
    if (C.Loads) EXPECT_EQ(F.SelectPage(1), 0);
    ASSERT_NE(F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), 2), 0u);
    // qpdf warns of the saved document after the calls as before them, and of nothing else.
    ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "out.pdf")), 1);
    const std::string Warned = Warnings(qmtest::QpdfFileComplaint(Dir / "out.pdf"));
    const std::string Painted = Content(F);
    ExpectDrawingCalls(F, C.Said, C.Error);
    EXPECT_EQ(Content(F), Painted);
    // Nothing of the calls is in the document: no box, no text, no image placed, no font taken.
    ASSERT_EQ(F.SaveToFile(qmtest::U16(Dir / "out.pdf")), 1);
    const std::string Saved = qmtest::ReadFile(Dir / "out.pdf");
    EXPECT_EQ(Saved.find("re\n"), std::string::npos);
    EXPECT_EQ(Saved.find("/Font"), std::string::npos);
    EXPECT_EQ(Saved.find(" Do"), std::string::npos);
    EXPECT_EQ(Warnings(qmtest::QpdfFileComplaint(Dir / "out.pdf")), Warned);
    if (C.Loads) continue;
    // The document selected again takes the drawing.
    ASSERT_EQ(F.SelectDocument(Selected), 1);
    ExpectDrawingCalls(F, nullptr);
  }
}

// A file that gives no image answers 0 with the unreadable-input error, as a document load that
// fails does, and keeps the image selected before: a missing file, a folder, bytes no reader takes,
// and run-length bitmaps that claim the pixel limit (refused at their header by the byte budget).
TEST(FacadeDrawing, ImagesNotAddedSayWhy) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "dots.bmp", TinyBmp());
  qmtest::WriteFile(Dir / "noise.png", "\x89PNG\r\n\x1a\n not a picture");
  qmtest::WriteFile(Dir / "rle8.bmp", qmtest::RunLengthBmp(16384, false));
  qmtest::WriteFile(Dir / "rle4.bmp", qmtest::RunLengthBmp(16384, true));
  TBriskPDF F;
  const engine::TBriskPDFHandle Dots = F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), 2);
  ASSERT_NE(Dots, 0u);
  EXPECT_EQ(F.LastError, 0);
  for (const char* Name : {"none.bmp", ".", "noise.png", "rle8.bmp", "rle4.bmp"})
    for (int32_t Options : {0, 2}) {
      SCOPED_TRACE(std::string(Name) + " with options " + std::to_string(Options));
      F.LastError = 0;
      EXPECT_EQ(F.AddImageFromFile(qmtest::U16(Dir / Name), Options), 0u);
      EXPECT_EQ(F.LastError, engine::bpInputNotReadable);
      EXPECT_EQ(F.GetSelectedImage(), Dots);
    }
  // A later image that loads clears the error.
  EXPECT_NE(F.AddImageFromFile(qmtest::U16(Dir / "dots.bmp"), 0), 0u);
  EXPECT_EQ(F.LastError, 0);
}

}  // namespace
