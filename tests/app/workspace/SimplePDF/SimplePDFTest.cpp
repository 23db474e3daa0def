/*
 * Exercises TPDFSimple and the free functions beside it, from the blank template and stamp colours
 * to image pages, passwords and saving. Inputs are built in temporary folders or taken from the
 * picture corpus, and saved files are judged by outside programs such as qpdf and pdfimages as
 * well as by loading them again. Refusals are compared as whole texts, gathered through Message.
 * An object starts with no document; LoadFromFile, NewDocument or CreatePageFromImage for page 1
 * gives it one, and the order of calls inside a test often depends on that state. Several tests
 * are skipped when a tool or a corpus picture is absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/workspace/SimplePDF/SimplePDF.h"
#include "platform/rtl/Classes.h"
#include "tests/app/shell/texts/LanguageFixture.h"
#include "tests/support/Fidelity.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

using namespace app;

namespace {

// Turns a refusal into a string, so that a test compares texts instead of catching. Only
// ESimplePDF is caught: an exception of an unrelated type passes through and fails the test. The
// text in brackets at the end marks a call that went through, so it must not look like a real
// refusal.
std::string Message(const std::function<void()>& F) {
  try {
    F();
  } catch (const ESimplePDF& E) {
    return E.what();
  }
  return "(no exception)";
}

std::filesystem::path CorpusImage(const std::string& Rel) { return qmtest::CorpusDir() / "img" / Rel; }

// A JPEG made by ImageMagick at the given size and density.
std::filesystem::path MadeImage(const qmtest::TempDir& Dir, const std::string& Name, int W, int H, int Dpi) {
  const auto P = Dir / Name;
  qmtest::Run({"convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:white", "-fill", "red", "-draw",
               "rectangle 10,10 60,60", "-density", std::to_string(Dpi), "-units", "PixelsPerInch", P.string()});
  return P;
}

// Writes a one-page file of 612 x 792 points. PageExtra goes unaltered into the page's dictionary,
// so it has to be PDF syntax such as "/Rotate -90", or empty. The name is fixed: a second call for
// the same folder replaces the first file.
std::filesystem::path OnePagePdf(const std::filesystem::path& Dir, const std::string& PageExtra) {
  const auto P = Dir / "in.pdf";
  qmtest::WriteFile(P, qmtest::PdfFromNumberedObjects(
                           {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + PageExtra + " >>"}}));
  return P;
}
std::filesystem::path OnePagePdf(const qmtest::TempDir& Dir, const std::string& PageExtra) {
  return OnePagePdf(Dir.path(), PageExtra);
}

}  // namespace

// Every offset of the template is where its object or keyword stands; a reader takes it as it is.
TEST(SimplePDF, BlankTemplateHasItsTrueOffsets) {
  const std::string& T = BlankTemplate();
  EXPECT_EQ(T.compare(0, 10, "%PDF-1.4\r\n"), 0);
  EXPECT_EQ(T.substr(T.size() - 7), "%%EOF\r\n");
  // Finds the table and not the "startxref" line, where a space stands between the word and the
  // line end.
  const size_t XRef = T.find("xref\r\n");
  std::smatch M;
  ASSERT_TRUE(std::regex_search(T, M, std::regex("startxref \r\n([0-9]+)\r\n")));
  EXPECT_EQ(std::stoul(M[1]), XRef);
  for (int N = 1; N <= 4; ++N) {
    // Steps over "xref\r\n" (6 bytes), the subsection line (5 bytes) and the 20-byte rows before
    // N. Row 0 is the free entry, so object 1 has its row at XRef + 31; the first ten digits there
    // are its offset.
    const size_t Row = XRef + 6 + 5 + 20 * size_t(N);
    const size_t At = std::stoul(T.substr(Row, 10));
    EXPECT_EQ(T.compare(At, 7, std::to_string(N) + " 0 obj"), 0) << N;
  }
  EXPECT_NE(T.find("0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_NE(T.find("/Producer (--------- Folioplex v1.0)"), std::string::npos);
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "t.pdf", T);
  // The outside check counts only where QpdfCheck gives a result; without one the test rests on
  // the comparisons above.
  if (const auto R = qmtest::QpdfCheck(Dir / "t.pdf")) {
    EXPECT_EQ(R->exitCode, 0) << R->out << R->err;
    EXPECT_EQ(R->err, "");
  }
}

// A TColor has red in its lowest byte, so "#00ff80" (red 00, green ff, blue 80) becomes 0x80FF00.
// With eight digits the first two are dropped: "#80FF0000" is plain red. After "$" the number is
// taken as it stands, with no bytes swapped, and names match in either case.
TEST(SimplePDF, StampColours) {
  struct {
    const char* Text;
    platform::TColor Value;
  } const Cases[] = {{"", 0},           {"#FF0000", 0x0000FF},   {"#80FF0000", 0x0000FF}, {"#00ff80", 0x80FF00},
                     {"#FFF", 0},       {"#1234567", 0},         {"LtGray", 0xC0C0C0},    {"ltgray", 0xC0C0C0},
                     {"Red", 0x0000FF}, {"$000000FF", 0x0000FF}, {"$00FFFBF0", 0xFFFBF0}, {"BtnFace", 0xFF00000F}};
  for (const auto& C : Cases) EXPECT_EQ(StringToStampColor(C.Text), C.Value) << C.Text;
  // These throw, whereas a "#" text of an unexpected length, such as "#FFF", quietly gives 0.
  // "#GG0000" has the right length but no hex digits, and "Reddish" shows that a known name at the
  // start is not enough.
  for (const char* Bad : {"Reddish", "#GG0000", "$XYZ"})
    EXPECT_THROW(StringToStampColor(Bad), platform::EConvertError) << Bad;
}

namespace {

class SimplePDFLanguages : public qmtest::TLanguageTest {};

}  // namespace

// The interface's refusals are said in the language in force, whichever thread asks.
TEST_F(SimplePDFLanguages, RefusalsAreSaidInTheLanguageInForce) {
  qmtest::TempDir Dir;
  const struct {
    const char* Language;
    std::string Colour, NoDocument, NoFile;
  } Cases[] = {
      {"EN", "'Reddish' is not a valid colour", "[TPDFSimple.SaveToFile]..Can't do this on a null document.",
       "[TPDFSimple.LoadFromFile] The file \"/no/such.pdf\" does not exists"},
      {"FR", "« Reddish » n'est pas une couleur valide",
       "[TPDFSimple.SaveToFile]..Opération impossible : aucun document n'est chargé.",
       "[TPDFSimple.LoadFromFile] Le fichier « /no/such.pdf » n'existe pas"},
  };
  // One object serves both languages and never gets a document. The French texts in the second
  // round therefore show that the wording is looked up when the refusal is made, not when the
  // object is built.
  TPDFSimple S;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    ASSERT_TRUE(LoadLanguage(C.Language));
    // Caught here by its own type, because Message handles ESimplePDF and this refusal is an
    // EConvertError.
    try {
      StringToStampColor("Reddish");
      ADD_FAILURE() << "no refusal";
    } catch (const platform::EConvertError& E) {
      EXPECT_EQ(std::string(E.what()), C.Colour);
    }
    EXPECT_EQ(Message([&] { S.SaveToFile((Dir / "x.pdf").string()); }), C.NoDocument);
    EXPECT_EQ(Message([&] { S.LoadFromFile("/no/such.pdf", ""); }), C.NoFile);
  }
}

// The kind comes from the bytes alone; no file name is involved. Too few bytes, even none, give
// ikUnknown and not an exception.
TEST(SimplePDF, ImageKindsByTheirFirstBytes) {
  struct {
    std::string Bytes;
    int32_t Kind;
  } const Cases[] = {{"BM..", ikBMP},   {"\xFF\xD8\xFF", ikJPEG}, {"\x89PNG", ikPNG}, {"II*\0", ikTIFF},
                     {"MM\0*", ikTIFF}, {"GIF89a", ikUnknown},    {"B", ikUnknown},   {"", ikUnknown}};
  for (const auto& C : Cases) {
    platform::TMemoryStream S;
    // Two foreign bytes go in front and the stream is set behind them. The detector must therefore
    // read from the current position, not from the start, and must put the position back at 2, so
    // that a loader can read the same picture from its first byte.
    S.WriteString("xx" + C.Bytes);
    S.SetPosition(2);
    EXPECT_EQ(DetectImageFormat(S), C.Kind) << C.Bytes;
    EXPECT_EQ(S.Position(), 2);
  }
}

// Resolutions are doubled, rounded (ties to even), halved without the fraction; below 1 is 96.
TEST(SimplePDF, ImageResolutionsAsWholeNumbers) {
  qmtest::TempDir Dir;
  TPDFSimple Started;  // GDI+ runs while an object lives
  // PNG stores whole pixels per metre, so the densities come back slightly changed. 1 per
  // centimetre is 2.54 dpi: doubled 5.08, rounded 5, halved to 2. 118.11 gives 299.9994: doubled
  // and rounded 600, so 300 and not 299.
  struct {
    std::string Density;
    const char* Units;
    int32_t Dpi;
  } const Cases[] = {{"300", "PixelsPerInch", 300},        {"72", "PixelsPerInch", 72},
                     {"1", "PixelsPerCentimeter", 2},      {"118.11", "PixelsPerCentimeter", 300},  // 299.9994
                     {"28.58", "PixelsPerCentimeter", 72},  // 72.59: 145 halves to 72
                     {"0.1", "PixelsPerCentimeter", 96}};   // 0.254 is below 1
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no convert";
  for (const auto& C : Cases) {
    const auto P = Dir / "r.png";
    qmtest::Run({"convert", "-size", "4x4", "xc:white", "-units", C.Units, "-density", C.Density, P.string()});
    platform::TFileStream S(P.string(), platform::fmOpenRead);
    int32_t X = 0, Y = 0;
    LoadGPImage(S, X, Y);
    EXPECT_EQ(X, C.Dpi) << C.Density;
    EXPECT_EQ(Y, C.Dpi) << C.Density;
  }
  // The cases made by ImageMagick have already run at this point; a missing corpus skips just the
  // JPEG files below.
  const auto Exif72 = CorpusImage("jpeg/pillow-exif-72dpi-int.jpg");
  if (!std::filesystem::exists(Exif72)) QM_SKIP_CORPUS("img/jpeg");
  const struct {
    const char* File;
    int32_t Dpi;
  } Files[] = {
      {"jpeg/pillow-exif-72dpi-int.jpg", 72}, {"jpeg/ljt-testorig.jpg", 96}, {"jpeg/pillow-jfif_unit_cm.jpg", 2}};
  for (const auto& F : Files) {
    platform::TFileStream S(CorpusImage(F.File).string(), platform::fmOpenRead);
    int32_t X = 0, Y = 0;
    LoadGPImage(S, X, Y);
    EXPECT_EQ(X, F.Dpi) << F.File;
  }
  // The first two bytes are those of a JPEG and the rest is text. Such a stream has to end in an
  // exception, not in an image with made-up resolutions.
  platform::TMemoryStream Junk;
  Junk.WriteString("\xFF\xD8 not really");
  // Writing leaves the position at the end, so without this step the loader would be tried on an
  // empty rest.
  Junk.SetPosition(0);
  int32_t X = 0, Y = 0;
  EXPECT_THROW(LoadGPImage(Junk, X, Y), platform::Exception);
}

// The refusals are compared character by character, so their spelling and punctuation are part of
// what is held here. The calls run through the object's states in order: no document, a new one of
// one page, then a document whose last page has been deleted. Moving a call across these steps
// changes the text it gets.
TEST(SimplePDF, ErrorTexts) {
  qmtest::TempDir Dir;
  TPDFSimple S;
  int32_t V = 0;
  EXPECT_EQ(Message([&] { S.DeletePage(1); }), "[TPDFSimple.DeletePage]..Can't do this on a null document.");
  EXPECT_EQ(Message([&] { S.SaveToFile((Dir / "x.pdf").string()); }),
            "[TPDFSimple.SaveToFile]..Can't do this on a null document.");
  EXPECT_EQ(Message([&] { S.GetPageProperty(1, GetAngle, V); }),
            "[TPDFSimple.GetPageProperty:GetAngle on page 1..Can't do this on a null document.");
  EXPECT_EQ(Message([&] { S.AddStamp(1, {}, {}, {}); }), "[TPDFSimple.AddStamp]..Can't do this on a null document.");
  const std::string Missing = (Dir / "missing.pdf").string();
  EXPECT_EQ(Message([&] { S.LoadFromFile(Missing, ""); }),
            "[TPDFSimple.LoadFromFile] The file \"" + Missing + "\" does not exists");
  // The header is right but no object follows, so the file exists and still fails to load. It
  // serves again below as a file that is no known kind of picture.
  qmtest::WriteFile(Dir / "bad.pdf", "%PDF-1.4\nnothing here\n");
  EXPECT_EQ(Message([&] { S.LoadFromFile((Dir / "bad.pdf").string(), ""); }),
            "[TPDFSimple.LoadFromFile] The loading of the file \"" + (Dir / "bad.pdf").string() + "\" failed");
  TPDFImage Image;
  Image.FileName = (Dir / "missing.png").string();
  // The next four refusals show the order of the checks: page 0 is refused although the picture is
  // missing too, then comes the file's existence, then its kind. Only with a good JPEG does page 2
  // of an empty object become the reason.
  EXPECT_EQ(Message([&] { S.CreatePageFromImage(0, Image); }), "[TPDFSimple.CreatePageFromImage]..Can not get page 0.");
  EXPECT_EQ(Message([&] { S.CreatePageFromImage(1, Image); }),
            "[TPDFSimple.CreatePageFromImage]..File \"" + Image.FileName + "\" does not exist");
  Image.FileName = (Dir / "bad.pdf").string();
  EXPECT_EQ(Message([&] { S.CreatePageFromImage(1, Image); }),
            "[TPDFSimple.CreatePageFromImage]..Can not handle \"" + Image.FileName + "\" image format.");
  const auto Jpeg = MadeImage(Dir, "a.jpg", 40, 30, 72);
  Image.FileName = Jpeg.string();
  EXPECT_EQ(Message([&] { S.CreatePageFromImage(2, Image); }), "[TPDFSimple.CreatePageFromImage]..Document is empty.");

  // From here a document with one page exists, so the same calls fail for other reasons: page 2
  // cannot be deleted, and page 3 cannot be got, neither for a property nor for an image.
  S.NewDocument();
  EXPECT_EQ(Message([&] { S.SaveToFile(""); }), "[TPDFSimple.SaveToFile]..Undefined filename.");
  EXPECT_EQ(Message([&] { S.DeletePage(2); }), "[TPDFSimple.DeletePage]..Can not delete page 2.");
  EXPECT_EQ(Message([&] { S.GetPageProperty(3, GetAngle, V); }),
            "[TPDFSimple.GetPageProperty:GetAngle on page 3..Can not get page 3.");
  // V carries the angle in for SetAngle; 45 is refused because it is no quarter turn.
  V = 45;
  EXPECT_EQ(Message([&] { S.GetPageProperty(1, SetAngle, V); }),
            "[TPDFSimple.GetPageProperty:SetAngle on page 1..Invalid rotation angle.");
  EXPECT_EQ(Message([&] { S.GetPageProperty(1, 9, V); }),
            "[TPDFSimple.GetPageProperty:Cmd-9 on page 1..Unknown command.");
  EXPECT_EQ(Message([&] { S.CreatePageFromImage(3, Image); }), "[TPDFSimple.CreatePageFromImage]..Can not get page 3.");
  // The only page may be deleted. The document itself stays, which is why the second try says that
  // it is empty and not that it is a null document.
  S.DeletePage(1);
  EXPECT_EQ(Message([&] { S.DeletePage(1); }), "[TPDFSimple.DeletePage]..Document is empty.");
}

// V is both the argument and the result of GetPageProperty, so it is set anew before a SetAngle.
// Sizes are pixels at 96 to the inch: 612 points x 96 / 72 = 816, and 792 points give 1056. The
// absolute sizes ignore the page's turn, while the relative ones trade width and height on a
// quarter turn.
TEST(SimplePDF, PageProperties) {
  qmtest::TempDir Dir;
  TPDFSimple S;
  S.LoadFromFile(OnePagePdf(Dir, "/Rotate -90").string(), "");
  int32_t V = 0;
  S.GetPageProperty(1, GetAngle, V);
  // -90 in the file is reported within 0 to 359, as 360 - 90.
  EXPECT_EQ(V, 270);
  S.GetPageProperty(1, GetAbsoluteWidth, V);
  EXPECT_EQ(V, 816);  // 612 points
  S.GetPageProperty(1, GetRelativeWidth, V);
  EXPECT_EQ(V, 1056);
  S.GetPageProperty(1, GetRelativeHeight, V);
  EXPECT_EQ(V, 816);
  // Two whole turns are added to bring it into range: -450 + 720 = 270.
  V = -450;
  S.GetPageProperty(1, SetAngle, V);
  S.GetPageProperty(1, GetAngle, V);
  EXPECT_EQ(V, 270);
  // The angle replaces the old one and is not added to it. 270 + 180 would be a quarter turn of
  // 90, with a relative width of 1056 instead of the 816 expected below.
  V = 180;
  S.GetPageProperty(1, SetAngle, V);
  S.GetPageProperty(1, GetRelativeWidth, V);
  EXPECT_EQ(V, 816);
  S.NewDocument();
  S.GetPageProperty(1, GetLayout, V);
  EXPECT_EQ(V, 2);  // OneColumn
  S.GetPageProperty(1, GetAbsoluteHeight, V);
  EXPECT_EQ(V, 1123);  // 842 points: 1122.67 pixels
}

// Saving over the loaded file writes nothing when nothing changed; a change goes through a whole
// new file moved over it, with no work file left; another name is always written.
TEST(SimplePDF, SavesOverTheLoadedFile) {
  qmtest::TempDir Dir;
  const auto In = OnePagePdf(Dir, "");
  const std::string Before = qmtest::ReadFile(In);
  struct stat S1 {};
  ASSERT_EQ(::stat(In.c_str(), &S1), 0);
  ::usleep(20000);
  {
    // The object lives in a block of its own, so it is gone before the file is examined again.
    // Saving with the name alone also lets go of the document, as IsLoaded shows.
    TPDFSimple S;
    S.LoadFromFile(In.string(), "");
    S.SaveToFile(In.string());
    EXPECT_FALSE(S.IsLoaded());
  }
  struct stat S2 {};
  ASSERT_EQ(::stat(In.c_str(), &S2), 0);
  EXPECT_EQ(qmtest::ReadFile(In), Before);
  // Equal bytes would not reveal a rewrite with the same content. The time would betray writing in
  // place, and the inode number a new file moved over the old one.
  EXPECT_EQ(S1.st_mtim.tv_sec, S2.st_mtim.tv_sec);
  EXPECT_EQ(S1.st_mtim.tv_nsec, S2.st_mtim.tv_nsec);
  EXPECT_EQ(S1.st_ino, S2.st_ino);

  // Another name reaching the same file (a link) is the loaded file too.
  std::filesystem::create_symlink(In, Dir / "link.pdf");
  {
    TPDFSimple S;
    S.LoadFromFile(In.string(), "");
    int32_t V = 90;
    S.GetPageProperty(1, SetAngle, V);
    // With true as second argument the document stays loaded after the save, and the object can be
    // asked for its angle again.
    S.SaveToFile((Dir / "link.pdf").string(), true);
    ASSERT_TRUE(S.IsLoaded());
    S.GetPageProperty(1, GetAngle, V);
    EXPECT_EQ(V, 90);
  }
  // The file behind the link is examined, not the link. Had the new version replaced the link
  // itself, the folder would still hold two entries, but in.pdf would equal Before.
  EXPECT_EQ(qmtest::QpdfFileComplaint(In), "");
  EXPECT_NE(qmtest::ReadFile(In), Before);
  size_t Files = 0;
  for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Dir.path())) ++Files;
  EXPECT_EQ(Files, 2u);  // in.pdf and the link

  // A name that differs only in case is another file.
  {
    // Nothing was changed after loading, and still a file must appear, since this name is not that
    // of the loaded file.
    TPDFSimple S;
    S.LoadFromFile(In.string(), "");
    S.SaveToFile((Dir / "IN.pdf").string());
  }
  EXPECT_TRUE(std::filesystem::exists(Dir / "IN.pdf"));
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "IN.pdf"), "");
}

// A changed document saved over its file keeps the file's permissions: a private file stays
// private, and no reader sees the new version that the old one hid from them.
TEST(SimplePDF, SavingOverTheLoadedFileKeepsItsPermissions) {
  qmtest::TempDir Dir;
  const auto In = OnePagePdf(Dir, "");
  // A new file made with usual defaults would miss these modes in both directions: under a umask
  // of 022 it gets 0644, which opens 0600 and 0640 to other readers and takes the group's write
  // permission from 0664.
  for (const mode_t Mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
    ASSERT_EQ(::chmod(In.c_str(), Mode), 0);
    TPDFSimple S;
    S.LoadFromFile(In.string(), "");
    int32_t V = 90;
    S.GetPageProperty(1, SetAngle, V);
    S.SaveToFile(In.string());
    struct stat St {};
    ASSERT_EQ(::stat(In.c_str(), &St), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with the set-id and
    // sticky bits.
    EXPECT_EQ(St.st_mode & 07777, Mode) << std::oct << Mode;
    EXPECT_EQ(qmtest::QpdfFileComplaint(In), "");
  }
  size_t Files = 0;
  for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Dir.path())) ++Files;
  EXPECT_EQ(Files, 1u);
}

// A side taken from the resolution is pixels / dpi x 72: 1700 / 200 x 72 = 612 and 2480 / 300 x 72
// = 595.2. A side given in pixels counts 96 to the inch, so 3508 becomes 2631 points. Width and
// height are chosen separately, as the row with A4 width and pixel height shows.
TEST(SimplePDF, ImagePagesTakeTheImagesSize) {
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no convert";
  qmtest::TempDir Dir;
  const auto Jpeg = MadeImage(Dir, "a.jpg", 1700, 2200, 200);
  const auto Png = MadeImage(Dir, "b.png", 2480, 3508, 300);
  const auto Bmp = MadeImage(Dir, "c.bmp", 192, 96, 300);
  struct {
    std::filesystem::path File;
    int32_t W, H;
    double PW, PH;
  } const Cases[] = {{Jpeg, kImageSizeFromResolution, kImageSizeFromResolution, 612, 792},
                     {Png, kImageSizeFromResolution, kImageSizeFromResolution, 595.2, 841.92},
                     {Bmp, kImageSizeFromResolution, kImageSizeFromResolution, 144, 72},  // always 96 dpi
                     {Png, kImageSizeA4, kImageSizeInPixels, 595, 2631},
                     {Jpeg, 96, 192, 72, 144}};
  TPDFSimple S;
  int32_t Page = 0;
  for (const auto& C : Cases) {
    TPDFImage I;
    I.FileName = C.File.string();
    I.Width = C.W;
    I.Height = C.H;
    // The first call finds no document and starts one; the later ones append, as Page is one past
    // the last page each time.
    S.CreatePageFromImage(++Page, I);
    double W = 0, H = 0;
    S.GetPageSizeInPoints(Page, W, H);
    EXPECT_NEAR(W, C.PW, 0.005) << C.File;
    EXPECT_NEAR(H, C.PH, 0.005) << C.File;
  }
  EXPECT_EQ(S.GetPageCount(), 5);  // the template's page went with the first image
  EXPECT_TRUE(S.IsModified());
  S.SaveToFile((Dir / "out.pdf").string());
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
  if (qmtest::HaveTool("pdfimages")) {
    const auto R =
        qmtest::Run({"pdfimages", "-f", "1", "-l", "1", "-j", (Dir / "out.pdf").string(), (Dir / "x").string()});
    ASSERT_EQ(R.exitCode, 0);
    // The JPEG must come out of the PDF byte for byte, so it went in as it was, without being
    // decoded and compressed again.
    EXPECT_EQ(qmtest::ReadFile(Dir / "x-000.jpg"), qmtest::ReadFile(Jpeg));
  }
}

// A picture with alpha (unassociated: colours as they are; associated: premultiplied, divided by
// the alpha again) makes an image of its colours with its alpha as soft mask, as the PDF picture
// road does; the colours are never darkened by the alpha. The TIFF is RGBA, LZW with horizontal differencing.
TEST(SimplePDF, ATIFFsAlphaBecomesTheImagesSoftMask) {
  if (!qmtest::HaveTool("pdfimages")) GTEST_SKIP() << "no pdfimages";
  qmtest::TempDir Dir;
  // The pixels cover full, partial and zero alpha. With zero alpha and unassociated colours, {50,
  // 60, 70, 0} must keep its colours even though nothing of them is seen.
  const uint8_t Pixels[2][4][4] = {{{8, 200, 100, 128}, {8, 200, 100, 255}, {50, 60, 70, 0}, {255, 0, 0, 255}},
                                   {{0, 0, 0, 0}, {1, 2, 3, 4}, {200, 100, 50, 128}, {255, 255, 255, 255}}};
  for (const uint16_t Extra : {uint16_t(EXTRASAMPLE_UNASSALPHA), uint16_t(EXTRASAMPLE_ASSOCALPHA)}) {
    SCOPED_TRACE(Extra == EXTRASAMPLE_UNASSALPHA ? "unassociated alpha" : "associated alpha");
    const auto File = Dir / "rgba.tif";
    TIFF* T = TIFFOpen(File.c_str(), "w");
    ASSERT_NE(T, nullptr);
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, &Extra);
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor belongs to the LZW codec, so libtiff knows this tag only after the compression
    // has been set.
    TIFFSetField(T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, 2);
    for (uint32_t Y = 0; Y < 2; ++Y) {
      // The writer takes its differences in the row it is given.
      std::vector<uint8_t> Row(&Pixels[Y][0][0], &Pixels[Y][0][0] + 16);
      TIFFWriteScanline(T, Row.data(), Y, 0);
    }
    // Closing writes out the strip and the directory; before that the file is not complete enough
    // to be read.
    TIFFClose(T);

    TPDFSimple S;
    TPDFImage I;
    I.FileName = File.string();
    S.CreatePageFromImage(1, I);
    S.SaveToFile((Dir / "out.pdf").string());
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
    // Pictures left by the first round would otherwise pass for the second round's result if
    // pdfimages wrote fewer files.
    for (const char* Old : {"x-000.ppm", "x-001.ppm"}) std::filesystem::remove(Dir / Old);
    ASSERT_EQ(qmtest::Run({"pdfimages", (Dir / "out.pdf").string(), (Dir / "x").string()}).exitCode, 0);
    // The image, then its soft mask, each as a PPM.
    const auto Colours = qmtest::ReadPnm(qmtest::ReadFile(Dir / "x-000.ppm"));
    const auto Mask = qmtest::ReadPnm(qmtest::ReadFile(Dir / "x-001.ppm"));
    ASSERT_TRUE(Colours && Mask) << "an image and its soft mask";
    ASSERT_EQ(Colours->width, 4);
    ASSERT_EQ(Mask->width, 4);
    for (int32_t Y = 0; Y < 2; ++Y)
      for (int32_t X = 0; X < 4; ++X) {
        const uint8_t* P = Pixels[Y][X];
        // Unassociated colours are expected unchanged. Associated ones are divided by alpha with
        // rounding and capped: {8, 200, 100, 128} becomes 16, 255, 199, where 200 would give 398.
        // Zero alpha gives black, which also avoids dividing by zero.
        std::vector<int> Want(P, P + 3);
        if (Extra == EXTRASAMPLE_ASSOCALPHA)
          for (int& C : Want) C = P[3] == 0 ? 0 : std::min(255, (C * 255 + P[3] / 2) / P[3]);
        EXPECT_EQ(std::vector<int>(Colours->At(X, Y), Colours->At(X, Y) + 3), Want) << X << "," << Y;
        // The mask is read as a colour picture, so one channel is enough for its grey value.
        EXPECT_EQ(Mask->At(X, Y)[0], P[3]) << X << "," << Y;
      }
  }
}

// Files up to 10 MiB are read into memory, bigger ones from the file; both make the same page.
TEST(SimplePDF, TenMebibytesInMemory) {
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no convert";
  qmtest::TempDir Dir;
  const std::string Jpeg = qmtest::ReadFile(MadeImage(Dir, "a.jpg", 64, 64, 72));
  // The limit itself still counts as in memory; one byte more goes the other way.
  for (const int64_t Size : {kImageInMemoryLimit, kImageInMemoryLimit + 1}) {
    // Bytes after the end-of-image marker are no part of the picture.
    qmtest::WriteFile(Dir / "big.jpg", Jpeg + std::string(size_t(Size) - Jpeg.size(), '\0'));
    TPDFSimple S;
    TPDFImage I;
    I.FileName = (Dir / "big.jpg").string();
    S.CreatePageFromImage(1, I);
    EXPECT_EQ(S.LastImageInMemory(), Size == kImageInMemoryLimit) << Size;
    S.SaveToFile((Dir / "out.pdf").string());
    EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
    // A picture of 64 x 64 pixels needs far less than this. The size shows that the file's bytes,
    // the padding included, were carried into the PDF on both ways of reading.
    EXPECT_GT(std::filesystem::file_size(Dir / "out.pdf"), uint64_t(Size));
  }
}

// A changed document saved over its file once the user may no longer write it (made read-only
// since it was loaded) is refused with the reason; the file and its folder stay as they were.
TEST(SimplePDF, SavingOverALoadedFileTheUserMayNotWriteIsRefused) {
  const qmtest::TReachableFolder Dir;
  const auto In = OnePagePdf(Dir.path(), "");
  const std::string Before = qmtest::ReadFile(In);
  // Where the test can act as another user, that user is made the owner of folder and file. The
  // owner may change the mode later, and the folder stays writable to it.
  if (qmtest::CanActAsOtherUsers()) {
    ASSERT_EQ(::chown(Dir.path().c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
    ASSERT_EQ(::chown(In.c_str(), qmtest::kSaverUid, qmtest::kSaverUid), 0);
  }
  // The work is done under another user id where possible, because permission bits do not hold
  // root back.
  const qmtest::TChildAnswer Said = qmtest::AnswerAsUser(qmtest::kSaverUid, [&] {
    TPDFSimple S;
    S.LoadFromFile(In.string(), "");
    int32_t V = 90;
    S.GetPageProperty(1, SetAngle, V);
    // The mode changes after loading, so the refusal must come from the save. The folder is still
    // writable, and moving a new file over a read-only one needs no more than that; the system
    // alone would not have stopped it. A failed chmod is sent back as the answer and so fails the
    // comparison below.
    if (::chmod(In.c_str(), 0444) != 0) return std::string("no chmod");
    return Message([&] { S.SaveToFile(In.string()); });
  });
  EXPECT_EQ(Said.Code, 0);
  EXPECT_EQ(Said.Answer, "[TPDFSimple.SaveToFile]..Failed to save the " + In.string() + ". \"" + In.string() +
                             "\" is read-only; nothing was written");
  EXPECT_EQ(qmtest::ReadFile(In), Before);
  size_t Files = 0;
  for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Dir.path())) ++Files;
  // No work file may remain after the refusal.
  EXPECT_EQ(Files, 1u);
}

// Two objects on two threads at once: image pages of every kind, turned, saved and loaded again.
TEST(SimplePDFThreads, TwoObjectsOnTwoThreads) {
  const char* const Images[] = {"jpeg/pillow-hopper_gray.jpg", "png/pngsuite-basn6a08.png", "bmp/bmpsuite-g-pal8.bmp",
                                "tiff/pillow-g4-fillorder-test.tif", "jpeg/pillow-exif-72dpi-int.jpg"};
  for (const char* I : Images)
    if (!std::filesystem::exists(CorpusImage(I))) QM_SKIP_CORPUS("img");
  qmtest::TempDir Dir;
  std::atomic<int> Failures{0};
  // T gives each thread its own transparency (0 or 10), angle (90 or 180) and output name. The
  // threads share the folder and the source pictures, but no object and no output file.
  auto Work = [&](int T) {
    // An exception that left the thread's function would end the whole program, so it is turned
    // into a counted failure here.
    try {
      for (int Round = 0; Round < 3; ++Round) {
        TPDFSimple S;
        int32_t Page = 0;
        for (const char* I : Images) {
          TPDFImage Image;
          Image.FileName = CorpusImage(I).string();
          Image.Transparency = 10 * T;
          S.CreatePageFromImage(++Page, Image);
        }
        int32_t Angle = 90 * (T + 1);
        S.GetPageProperty(2, SetAngle, Angle);
        const std::string Out = (Dir / ("t" + std::to_string(T) + ".pdf")).string();
        // The document is kept open, so that page 1 can be deleted and the shorter version saved
        // over the file just written.
        S.SaveToFile(Out, true);
        if (S.GetPageCount() != Page) ++Failures;
        S.DeletePage(1);
        S.SaveToFile(Out);
      }
    } catch (const std::exception& E) {
      ++Failures;
      ADD_FAILURE() << E.what();
    }
  };
  std::thread A(Work, 0), B(Work, 1);
  // Both threads must have ended before the counter and the files are read, and before Dir and
  // Failures go out of scope.
  A.join();
  B.join();
  EXPECT_EQ(Failures.load(), 0);
  for (int T = 0; T < 2; ++T) EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / ("t" + std::to_string(T) + ".pdf")), "");
}

// The stamp's box turns with the page; on a quarter turn its corners trade places.
TEST(SimplePDF, StampPlacement) {
  // X and Y are measured on the page as it is shown, from its lower left corner; L, B, R and T are
  // in the unturned page's coordinates. The flag true makes the position a percentage of the shown
  // side: at 90 degrees, 50% of 1200 is 600, so the bottom is 1200 - 600 - 100 = 500. Rotation
  // counts quarter turns, and -90 equals 270.
  struct {
    int32_t Angle;
    TPDFPosition X, Y;
    double L, B, R, T;
    uint8_t Rotation;
  } const Cases[] = {
      {0, {10, false}, {20, false}, 10, 20, 110, 70, 0},
      {90, {10, false}, {20, false}, 20, 1090, 70, 1190, 1},     // X = 1200 - 10 - 100
      {180, {10, false}, {20, false}, 690, 1130, 790, 1180, 2},  // 800 - 10 - 100, 1200 - 20 - 50
      {270, {10, false}, {20, false}, 730, 10, 780, 110, 3},     // Y = 800 - 20 - 50
      {-90, {10, false}, {20, false}, 730, 10, 780, 110, 3},
      {0, {50, true}, {25, true}, 400, 300, 500, 350, 0},   // of 800 x 1200
      {90, {50, true}, {25, true}, 200, 500, 250, 600, 1},  // of 1200 x 800 shown: 600, 200
  };
  for (const auto& C : Cases) {
    const TStampPlacement P = PlaceStamp(C.Angle, 800, 1200, C.X, C.Y, 100, 50);
    EXPECT_EQ(P.Rotation, C.Rotation) << C.Angle;
    EXPECT_DOUBLE_EQ(P.Left, C.L) << C.Angle;
    EXPECT_DOUBLE_EQ(P.Bottom, C.B) << C.Angle;
    EXPECT_DOUBLE_EQ(P.Right, C.R) << C.Angle;
    EXPECT_DOUBLE_EQ(P.Top, C.T) << C.Angle;
  }
}

namespace {

// Counts the password requests of the document it loads.
class TCountingSimple : public TPDFSimple {
 public:
  int Asked = 0;
  bool LastAnswer = true;

 protected:
  // The base class still decides; the override just records. The password given to LoadFromFile
  // also arrives by this call, so a right one is seen as one request.
  bool DoGetPassword(std::string& Password) override {
    ++Asked;
    LastAnswer = TPDFSimple::DoGetPassword(Password);
    return LastAnswer;
  }
};

}  // namespace

// A password opens the document; a wrong one is tried three times, then the load fails. An open
// encrypted document takes no changes.
TEST(SimplePDF, Passwords) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "no qpdf";
  qmtest::TempDir Dir;
  const auto Plain = OnePagePdf(Dir, "");
  const auto Locked = Dir / "locked.pdf";
  // RC4, the object library's cipher.
  ASSERT_EQ(qmtest::Run({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--",
                         Plain.string(), Locked.string()})
                .exitCode,
            0);
  {
    TCountingSimple S;
    S.LoadFromFile(Locked.string(), "user");
    EXPECT_TRUE(S.IsLoaded());
    EXPECT_TRUE(S.IsEncrypted());
    EXPECT_EQ(S.GetPageCount(), 1);
    EXPECT_EQ(S.Asked, 1);
    EXPECT_EQ(Message([&] { S.AddStamp(1, {}, {}, {}); }),
              "[TPDFSimple.AddStamp]..Can't do this on an encrypted document.");
    EXPECT_EQ(Message([&] { S.DeletePage(1); }), "[TPDFSimple.DeletePage]..Can't do this on an encrypted document.");
    // A copy stays locked with the same password.
    S.SaveToFile((Dir / "copy.pdf").string());
    // Opening the copy with "user" must succeed and be recognised as the user password, so saving
    // neither removed the encryption nor swapped the two passwords.
    if (const auto R = qmtest::QpdfCheck(Dir / "copy.pdf", "user")) {
      EXPECT_EQ(R->exitCode, 0) << R->out << R->err;
      EXPECT_NE(R->out.find("Supplied password is user password"), std::string::npos) << R->out;
    }
  }
  // A fresh object, so its count starts at 0 and the state checked after the failure owes nothing
  // to the successful load above.
  TCountingSimple S;
  EXPECT_EQ(Message([&] { S.LoadFromFile(Locked.string(), "wrong"); }),
            "[TPDFSimple.LoadFromFile] The loading of the file \"" + Locked.string() + "\" failed");
  EXPECT_EQ(S.Asked, 4);  // three tries, then the answer to give up
  EXPECT_FALSE(S.LastAnswer);
  EXPECT_FALSE(S.IsLoaded());
  EXPECT_FALSE(S.IsEncrypted());
}

// A picture whose header reads but whose data does not leaves the document as it was: no blank
// page where the picture should have been.
TEST(SimplePDF, AnUndrawablePictureLeavesNoPage) {
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no convert";
  qmtest::TempDir Dir;
  const auto Good = MadeImage(Dir, "good.png", 64, 48, 72);
  std::string Bytes = qmtest::ReadFile(Good);
  const size_t Idat = Bytes.find("IDAT");
  ASSERT_NE(Idat, std::string::npos);
  // Up to 36 bytes after the chunk's name are overwritten, while the header in front stays
  // readable. The last 12 bytes, the closing IEND chunk, are left alone.
  for (size_t I = Idat + 4; I < Bytes.size() - 12 && I < Idat + 40; ++I) Bytes[I] = char(0x5A);
  qmtest::WriteFile(Dir / "bad.png", Bytes);
  TPDFImage Bad;
  Bad.FileName = (Dir / "bad.png").string();

  TPDFSimple S;
  // Only the start of the text is held, as the reason behind it may vary. A call without a refusal
  // fails here too, because its text lacks this start.
  EXPECT_NE(Message([&] { S.CreatePageFromImage(1, Bad); }).find("[TPDFSimple.CreatePageFromImage].."),
            std::string::npos);
  EXPECT_FALSE(S.IsLoaded());
  EXPECT_EQ(S.GetPageCount(), 0);
  // Nor does a page number an empty document cannot have: no blank page waits for the next image.
  TPDFImage Fine;
  Fine.FileName = Good.string();
  EXPECT_EQ(Message([&] { S.CreatePageFromImage(2, Fine); }), "[TPDFSimple.CreatePageFromImage]..Document is empty.");
  EXPECT_FALSE(S.IsLoaded());
  EXPECT_EQ(S.GetPageCount(), 0);

  // The failed tries must not spoil the object: the good picture now makes page 1 and nothing
  // else.
  S.CreatePageFromImage(1, Fine);
  EXPECT_EQ(S.GetPageCount(), 1);
  S.CreatePageFromImage(2, Fine);
  // The bad picture is tried in front of both pages and after the last one; the count must stay at
  // 2 each time.
  for (const int32_t Page : {1, 2, 3}) {
    EXPECT_NE(Message([&] { S.CreatePageFromImage(Page, Bad); }), "(no exception)") << Page;
    EXPECT_EQ(S.GetPageCount(), 2) << Page;
  }
  S.SaveToFile((Dir / "out.pdf").string());
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "out.pdf"), "");
  if (qmtest::HaveTool("pdfinfo")) {
    const auto R = qmtest::Run({"pdfinfo", (Dir / "out.pdf").string()});
    EXPECT_NE(R.out.find("Pages:           2"), std::string::npos) << R.out;
  }
}

// An image page added to a document whose page tree turns its pages is upright, as GetAngle says,
// once saved as well; the pages read keep their turn.
TEST(SimplePDF, ImagePagesUnderATurningPageTreeAreUpright) {
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "no convert";
  qmtest::TempDir Dir;
  const auto In = Dir / "in.pdf";
  // The turn and the page size stand in the page tree's node, and page 3 0 R inherits both. An
  // added page with no turn of its own would inherit the 90 degrees in the same way.
  qmtest::WriteFile(In, qmtest::PdfFromNumberedObjects(
                            {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /MediaBox [0 0 612 792] >>"},
                             {3, "<< /Type /Page /Parent 2 0 R >>"}}));
  TPDFImage I;
  I.FileName = MadeImage(Dir, "a.jpg", 400, 200, 96).string();
  const std::string Out = (Dir / "out.pdf").string();
  {
    TPDFSimple S;
    S.LoadFromFile(In.string(), "");
    S.CreatePageFromImage(2, I);
    S.SaveToFile(Out);
  }
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  // A new object reads the saved file, so the angles come from what was written and not from the
  // first object's memory.
  TPDFSimple S;
  S.LoadFromFile(Out, "");
  const int32_t Angles[] = {90, 0};
  for (int32_t Page = 1; Page <= 2; ++Page) {
    // Starts at -1, so that a call which left it untouched could not pass for the expected 0.
    int32_t A = -1;
    S.GetPageProperty(Page, GetAngle, A);
    EXPECT_EQ(A, Angles[Page - 1]) << Page;
  }
  if (qmtest::HaveTool("pdfinfo")) {
    const auto R = qmtest::Run({"pdfinfo", "-f", "1", "-l", "2", Out});
    EXPECT_NE(R.out.find("Page    1 rot:   90"), std::string::npos) << R.out;
    EXPECT_NE(R.out.find("Page    2 rot:   0"), std::string::npos) << R.out;
  }
}
