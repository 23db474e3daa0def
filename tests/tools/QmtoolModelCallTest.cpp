/*
 * Drives qmtool modelcall with scripts of drawing calls and checks what it prints, what it saves
 * and what the saved pages look like. Each test builds a small PDF in a temporary directory, and
 * RunCalls feeds the script to the tool on standard input. Success is judged by the exit code, the
 * JSON on standard output and outside PDF tools; failure by the message on standard error and by
 * out.pdf not being there. The last test renders the result at 72 dpi, so that one point is one
 * pixel and colours can be read at the asked coordinates.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

namespace {

// In is the path of the input PDF, not its bytes. Calls.txt and out.pdf get fixed names in Dir, so
// a second run in the same directory replaces the script of the first.
qmtest::RunResult RunCalls(const qmtest::TempDir& Dir, const std::string& Calls, const std::string& In) {
  qmtest::WriteFile(Dir / "calls.txt", Calls);
  // The shell is there for the input redirection. The paths travel as positional arguments, the
  // tool itself as $0, so spaces or quotes in them need no escaping.
  return qmtest::Run({"bash", "-c", "\"$0\" modelcall \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(), In,
                      (Dir / "out.pdf").string(), (Dir / "calls.txt").string()},
                     120);
}

TEST(QmtoolModelCall, DrawsOnNewAndExistingPages) {
  const auto Jpeg = qmtest::CorpusDir() / "img/jpeg/pillow-hopper_gray.jpg";
  const auto Png = qmtest::CorpusDir() / "img/png/pngsuite-basn6a08.png";
  if (!std::filesystem::exists(Jpeg) || !std::filesystem::exists(Png)) QM_SKIP_CORPUS("img");
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf",
                    qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
  // The input has one page, so the insert makes page 2 and the calls after it draw there without a
  // page line. "page 1" then turns to the original page for the underlay.
  const std::string Calls =
      "insert 2 595 842\n"
      "begin overlay\n"
      "transparency 50 50\n"
      "fillcolor 255 0 0\n"
      "rect 20 20 220 120\n"
      "fill\n"
      "text \"Hello \\\"model\\\" \\\\ calls\" Helvetica 14 0000FF 50 200 --style U\n"
      "image " +
      Jpeg.string() +
      " 3 50 300 128 128\n"
      "page 1\n"
      "begin underlay\n"
      "image " +
      Png.string() +
      " 4 100 100 64 64 --angle 30\n"
      "text \"Rotated\" Times-Roman 20 000000 100 400 --angle 90\n";
  const auto R = RunCalls(Dir, Calls, (Dir / "in.pdf").string());
  ASSERT_EQ(R.exitCode, 0) << R.err;
  qmtest::JsonValue V;
  ASSERT_TRUE(qmtest::ParseJson(R.out, V)) << R.out;
  // One entry per script line, counted from 0: insert is 0, the first text 6, and the JPEG image
  // 7.
  EXPECT_EQ(V["calls"].items.size(), 12u);
  EXPECT_EQ(V["calls"][7]["call"].text, "image");
  EXPECT_EQ(V["calls"][7]["result"].text, "ok");
  EXPECT_EQ(V["saved"].number, 1);
  const std::string Out = (Dir / "out.pdf").string();
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  if (qmtest::HaveTool("pdftotext")) {
    const auto T = qmtest::Run({"pdftotext", "-f", "2", "-l", "2", Out, "-"});
    // After C++ unescaping the script holds \"model\" and \\, which must reach the page as plain
    // quotes and a single backslash.
    EXPECT_NE(T.out.find("Hello \"model\" \\ calls"), std::string::npos) << T.out;
  }
  if (qmtest::HaveTool("pdfimages")) {
    const auto L = qmtest::Run({"pdfimages", "-list", Out});
    EXPECT_NE(L.out.find("jpeg"), std::string::npos) << L.out;
    // The alpha channel of the RGBA PNG has to survive as a soft mask, which pdfimages lists as an
    // image of its own.
    EXPECT_NE(L.out.find("smask"), std::string::npos) << L.out;
  }
}

TEST(QmtoolModelCall, AFailingCallSaysWhyAndSavesNothing) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf",
                    qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
  // Just the eight-byte PNG signature: the file exists and starts like a PNG but has no chunks
  // after it.
  qmtest::WriteFile(Dir / "empty.png", "\x89PNG\r\n\x1a\n");
  const auto R = RunCalls(Dir, "begin overlay\nimage " + (Dir / "empty.png").string() + " 4 0 0 10 10\n",
                          (Dir / "in.pdf").string());
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("Empty png data."), std::string::npos) << R.err;
  // The begin before the image is accepted, so this also shows that work done ahead of the failing
  // call is not saved.
  EXPECT_FALSE(std::filesystem::exists(Dir / "out.pdf"));
}

// Length counts Data alone; the line break before endstream is not part of the stream.
std::string Stream(const std::string& Data) {
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// The pixel at PDF point (X, Y) of a page 200 points high rendered at 72 dpi.
const uint8_t* PixelAt(const qmtest::RgbImage& Image, int X, int Y) { return Image.At(X, 200 - Y); }

// Drawing on page 1 of two that share one Contents array and one Resources dictionary stays on page
// 1; on a page whose content restores more than it saves and then moves the origin 100 points
// right and down, what is drawn lands where asked. A red disc (a watermark) centred 35 points from
// the top-left corner, and a blue square at 100..150 from the left, 10..60 from the top.
TEST(QmtoolModelCall, DrawingStaysOnThePageAndLandsWhereAsked) {
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  qmtest::TempDir Dir;
  const std::string GreyBox = "0.5 g 20 20 40 40 re f ";
  // Objects 3 and 4 both point at the array 6 and the dictionary 8. Adding to either of those in
  // place would change page 2 as well, so page 1 needs its own.
  const std::string In = qmtest::PdfFromNumberedObjects(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>"},
       {3, "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents 6 0 R >>"},
       {4, "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents 6 0 R >>"},
       {5, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>"},
       {6, "[7 0 R]"},
       {7, Stream(GreyBox + "BT /F0 12 Tf 20 100 Td (Shared) Tj ET")},
       {8, "<< /Font << /F0 10 0 R >> >>"},
       {9, Stream(GreyBox + "Q Q Q 1 0 0 1 100 -100 cm")},
       {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  qmtest::WriteFile(Dir / "in.pdf", In);
  // Coordinates run from the top-left corner with y downwards, and rect takes two corners: 100 10
  // 150 60 is 50 points square. Page 2 is left out of every call.
  const std::string Calls =
      "watermark circle 35 35 25 1,3 --fill FF0000 --line none\n"
      "page 1\nbegin overlay\ntransparency 100 100\nfillcolor 0 0 255\nrect 100 10 150 60\nfill\n"
      "page 3\nbegin overlay\ntransparency 100 100\nfillcolor 0 0 255\nrect 100 10 150 60\nfill\n";
  const auto R = RunCalls(Dir, Calls, (Dir / "in.pdf").string());
  ASSERT_EQ(R.exitCode, 0) << R.err;
  const std::filesystem::path Out = Dir / "out.pdf";
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  EXPECT_EQ(qmtest::ComparePages(In, 2, qmtest::ReadFile(Out), 2), "") << "page 2 changed";
  for (const int Page : {1, 3}) {
    SCOPED_TRACE("page " + std::to_string(Page));
    const qmtest::Rendering Shot = qmtest::RenderWithPdftoppm(Out, Page, 72);
    ASSERT_TRUE(Shot.image.has_value()) << Shot.error;
    // The centre, 35 points from the top, is PDF y 200 - 35 = 165, which PixelAt turns back into
    // row 35.
    const uint8_t* Disc = PixelAt(*Shot.image, 35, 165);
    EXPECT_TRUE(Disc[0] > 200 && Disc[1] < 60 && Disc[2] < 60)
        << int(Disc[0]) << " " << int(Disc[1]) << " " << int(Disc[2]);
    const uint8_t* Square = PixelAt(*Shot.image, 125, 165);
    EXPECT_TRUE(Square[2] > 200 && Square[0] < 60 && Square[1] < 60)
        << int(Square[0]) << " " << int(Square[1]) << " " << int(Square[2]);
    const uint8_t* Grey = PixelAt(*Shot.image, 40, 40);
    EXPECT_TRUE(Grey[0] > 100 && Grey[0] < 160) << "the page's own content: " << int(Grey[0]);
    // The matrix of page 3 moves by 100 and -100, so a disc drawn under it would be centred at (35
    // + 100, 165 - 100) = (135, 65). That spot must still be white on both pages.
    const uint8_t* Moved = PixelAt(*Shot.image, 135, 65);
    EXPECT_EQ(Moved[0] + Moved[1] + Moved[2], 3 * 255) << "where a translation would have moved the disc";
  }
}

}  // namespace
