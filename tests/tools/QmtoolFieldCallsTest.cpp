// qmtool modelcall's stamp, field and signature calls: a page holding every kind of field, checked by
// qpdf, by the two oracle renderers against each other and against a golden rendering reviewed once;
// and stamps on pages of the real manuals, which must leave the rest of the page as it was.
//
// The real manuals are sampled in `make test` (two files, eight pages each); QM_FULL_CORPUS=1 takes
// every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Feeds the calls to qmtool modelcall on standard input and returns its exit code and output. The
// calls always go to calls.txt in Dir, so runs that share a directory must follow one another, as
// the loop over the real manuals does.
qmtest::RunResult RunCalls(const fs::path& Dir, const std::string& Calls, const std::string& In,
                           const std::string& Out) {
  qmtest::WriteFile(Dir / "calls.txt", Calls);
  // bash -c takes the first argument after the script as $0, so the tool is $0, In is $1, Out is
  // $2 and the calls file is $3. The quotes keep paths with spaces whole, and the exit code of
  // bash is that of the tool.
  return qmtest::Run({"bash", "-c", "\"$0\" modelcall \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(), In, Out,
                      (Dir / "calls.txt").string()},
                     600);
}

// The page has neither contents nor resources, so whatever is drawn or listed in the output comes
// from the calls. It is 612 by 792 points, which leaves room for the lowest rectangle of
// kFieldsPage, ending 580 points from the top.
std::string BlankPage() {
  return qmtest::PdfFromNumberedObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}});
}

// Every kind on one page; positions in points from the top edge.
const char* const kFieldsPage =
    "stamp 1 480 60 540 320 \"Approved (draft) \\\\ ok\" \"stamp value\" --transparency 40 --rotation 1 "
    "--bg FFEE88 --border CC0000 2 0 --font Helvetica 32 CC0000\n"
    "field radio 1 50 200 200 225 \"choice\" --items \"a|b|c\" --value \"b\" --bg FFFFFF --border 000000 1 0 "
    "--font Helvetica 16 000000\n"
    "field text 1 50 250 250 275 \"comb\" --value \"12345\" --maxlen 5 --flags 16777216 --bg FFFFFF "
    "--border 0000FF 1 0 --font Helvetica 16 000000\n"
    "field check 1 50 300 70 320 \"c0\" --value \"Yes\" --style 0 --bg FFFFFF --border 000000 1 0 --font Helvetica 16 "
    "000000\n"
    "field check 1 80 300 100 320 \"c1\" --value \"Yes\" --style 1 --bg FFFFFF --border 000000 1 0 --font Helvetica 16 "
    "000000\n"
    "field check 1 110 300 130 320 \"c2\" --value \"Yes\" --style 2 --bg FFFFFF --border 000000 1 0 --font Helvetica "
    "16 000000\n"
    "field check 1 140 300 160 320 \"c3\" --value \"Yes\" --style 3 --bg FFFFFF --border 000000 1 0 --font Helvetica "
    "16 000000\n"
    "field check 1 170 300 190 320 \"c4\" --value \"Yes\" --style 4 --bg FFFFFF --border 000000 1 0 --font Helvetica "
    "16 000000\n"
    "field check 1 200 300 220 320 \"c5\" --value \"Yes\" --style 5 --bg FFFFFF --border 000000 1 0 --font Helvetica "
    "16 000000\n"
    "field button 1 50 350 200 380 \"go\" --value \"Go (top)\" --action goto 1 0 100 0 --bg C0C0C0 "
    "--border 000000 1 0 --font Helvetica 16 000000\n"
    "field list 1 50 400 200 460 \"list\" --items \"one|two|three\" --value \"two\" --bg FFFFFF "
    "--border 000000 1 0 --font Helvetica 16 000000\n"
    "field combo 1 250 400 400 425 \"combo\" --items \"red|green|blue\" --value \"green\" --bg FFFFFF "
    "--border 000000 1 0 --font Helvetica 16 000000\n"
    "signature 1 50 500 300 580\n";

// Follows one reference in qpdf's JSON, where "7 0 R" stands for the member "obj:7 0 R"; any other
// value is returned as it is. The pointer leads into the parsed tree, so that tree must outlive
// it. A stream object keeps its dictionary under "stream" rather than "value" and has to be looked
// up directly.
const qmtest::JsonValue* Resolved(const qmtest::JsonValue& Objects, const qmtest::JsonValue& V) {
  // The shortest reference, "1 0 R", has five characters, hence the test for more than four before
  // the last two are compared.
  if (V.kind == qmtest::JsonValue::String && V.text.size() > 4 && V.text.substr(V.text.size() - 2) == " R") {
    const qmtest::JsonValue& O = Objects["obj:" + V.text];
    return &O["value"];
  }
  return &V;
}

TEST(QmtoolFieldCalls, OnePageOfEveryKind) {
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "in.pdf", BlankPage());
  const std::string Out = (Dir / "page.pdf").string();
  const auto R = RunCalls(Dir.path(), kFieldsPage, (Dir / "in.pdf").string(), Out);
  ASSERT_EQ(R.exitCode, 0) << R.err;
  // The skip comes after the run, so a machine without qpdf still checks that modelcall accepts
  // every line.
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");

  // Limiting the JSON to the qpdf key leaves out the page and outline summaries, which are not
  // needed here.
  const auto Json = qmtest::Run({"qpdf", "--json", "--json-key=qpdf", Out}, 60);
  ASSERT_EQ(Json.exitCode, 0) << Json.err;
  qmtest::JsonValue V;
  ASSERT_TRUE(qmtest::ParseJson(Json.out, V));
  // Element 0 of this array describes the file; element 1 maps names such as "obj:3 0 R" to the
  // objects.
  const qmtest::JsonValue& Objects = V["qpdf"][1];
  const qmtest::JsonValue* Catalog = nullptr;
  for (const auto& [Key, O] : Objects.members)
    if (O["value"]["/Type"].text == "/Catalog") Catalog = &O["value"];
  ASSERT_NE(Catalog, nullptr);
  // The form dictionary may stand in the catalog itself or be an object of its own; both are
  // accepted.
  const qmtest::JsonValue* Form = Resolved(Objects, (*Catalog)["/AcroForm"]);
  // radio group, text, six check boxes, button, list, combo, signature: the stamp is no field.
  EXPECT_EQ((*Form)["/Fields"].items.size(), 12u);
  EXPECT_EQ((*Form)["/NeedAppearances"].kind, qmtest::JsonValue::Bool);
  EXPECT_FALSE((*Form)["/DR"]["/Font"].members.empty());
  // The counters tell how many widgets carry each entry, so a failure shows how many lack it. They
  // are compared with Widgets below instead of being asserted one by one.
  int Stamps = 0, Widgets = 0, WithMK = 0, WithBS = 0, WithDA = 0, WithFf = 0, WithF = 0;
  bool StampOpacity = false, Comb = false;
  for (const auto& [Key, O] : Objects.members) {
    const qmtest::JsonValue& D = O["value"];
    if (D["/Subtype"].text == "/Stamp") {
      ++Stamps;
      // An appearance is a stream, so its resources are reached through "stream" and "dict" and
      // not through Resolved.
      const qmtest::JsonValue& Stream = Objects["obj:" + D["/AP"]["/N"].text];
      for (const auto& [Name, G] : Stream["stream"]["dict"]["/Resources"]["/ExtGState"].members) {
        const qmtest::JsonValue* GS = Resolved(Objects, G);
        // A transparency of 40 percent leaves an opacity of 1 - 0.4 = 0.6, wanted for fills (/ca)
        // and strokes (/CA) alike. Without a graphics state in the resources the flag stays false
        // and the test fails.
        StampOpacity = (*GS)["/ca"].number == 0.6 && (*GS)["/CA"].number == 0.6;
      }
    }
    // Pages, fonts, the stamp and the other objects end here; the entries counted below belong to
    // widgets.
    if (D["/Subtype"].text != "/Widget") continue;
    ++Widgets;
    WithMK += !D["/MK"].members.empty();
    WithBS += !D["/BS"].members.empty();
    WithDA += D["/DA"].kind == qmtest::JsonValue::String;
    // The kind is tested and not the value, so a widget with /Ff 0 counts as having the entry.
    WithFf += D["/Ff"].kind == qmtest::JsonValue::Number;
    // 4 is the Print flag of an annotation, and no other flag may be set beside it.
    WithF += D["/F"].number == 4;
    // 16777216 is 2 to the power 24, the comb flag passed to the text field with --flags. One
    // widget that has it is enough.
    Comb = Comb || (int64_t(D["/Ff"].number) & 16777216) != 0;
  }
  EXPECT_EQ(Stamps, 1);
  EXPECT_TRUE(StampOpacity);
  EXPECT_TRUE(Comb);
  EXPECT_EQ(Widgets, 14);  // three radio items for the one group
  EXPECT_EQ(WithMK, Widgets);
  EXPECT_EQ(WithBS, Widgets);
  EXPECT_EQ(WithDA, Widgets - 1);  // all but the signature field
  EXPECT_EQ(WithFf, Widgets);
  EXPECT_EQ(WithF, Widgets);

  // From here on the test is about looks; the structure has been checked by now and needs neither
  // renderer.
  if (!qmtest::HaveTool("pdftoppm") || !qmtest::HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool missing";
  const qmtest::Rendering Poppler = qmtest::RenderWithPdftoppm(Out, 1);
  const qmtest::Rendering Mupdf = qmtest::RenderWithMutool(Out, 1);
  ASSERT_TRUE(Poppler.image && Mupdf.image) << Poppler.error << Mupdf.error;
  // Two independent renderers must draw the page alike, which shows that the appearances do not
  // lean on the habits of one viewer.
  const qmtest::FidelityResult Agree = qmtest::CompareRenderings(*Poppler.image, *Mupdf.image);
  EXPECT_TRUE(Agree.passes) << qmtest::Percent(Agree.share) << " " << Agree.why;
  // The golden rendering was looked at once; pdftoppm's rendering must still match it.
  if (!qmtest::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  // The picture is at 100 dpi, the resolution of the renderings it is compared with. A deliberate
  // change to kFieldsPage or to the way fields are drawn needs a new picture, looked at again.
  const fs::path Golden = qmtest::SourceDir() / "tests" / "data" / "render" / "fields-page-100dpi.png";
  // ReadPnm takes no PNG, so convert turns the picture into PPM on its standard output.
  const auto Decoded = qmtest::Run({"convert", Golden.string(), "ppm:-"}, 60);
  ASSERT_EQ(Decoded.exitCode, 0) << Decoded.err;
  const auto Expected = qmtest::ReadPnm(Decoded.out);
  ASSERT_TRUE(Expected.has_value());
  const qmtest::FidelityResult Held = qmtest::CompareRenderings(*Poppler.image, *Expected);
  EXPECT_TRUE(Held.passes) << qmtest::Percent(Held.share) << " " << Held.why;
}

// Makes a throwaway key and certificate, has modelcall sign with them and lets pdfsig verify the
// result. The parentheses in the password and the reason test the reading of quoted arguments, and
// those in the reason also the escaping in PDF strings.
TEST(QmtoolFieldCalls, ASignatureFieldWithACertificateIsSignedOnSave) {
  for (const char* Tool : {"openssl", "pdfsig", "qpdf"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  qmtest::TempDir Dir;
  const std::string Key = (Dir / "k.pem").string(), Cert = (Dir / "c.pem").string(), Pfx = (Dir / "s.pfx").string();
  // With -nodes the key is stored without a passphrase, so neither this command nor the export
  // below stops to ask for one. The common name given here is what the later checks look for.
  ASSERT_EQ(qmtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key, "-out", Cert,
                         "-days", "2", "-subj", "/CN=Test Signer/O=Org"},
                        300)
                .exitCode,
            0);
  // The PKCS #12 file holds key and certificate together under the password that the signature
  // call repeats.
  ASSERT_EQ(qmtest::Run(
                {"openssl", "pkcs12", "-export", "-in", Cert, "-inkey", Key, "-out", Pfx, "-passout", "pass:p(w)"}, 300)
                .exitCode,
            0);
  qmtest::WriteFile(Dir / "in.pdf", BlankPage());
  const std::string Out = (Dir / "signed.pdf").string();
  const auto R = RunCalls(Dir.path(),
                          "signature 1 50 500 300 580 --cert " + Pfx +
                              " --password \"p(w)\" --reason \"ok (really)\" --font Helvetica 16 000000\n",
                          (Dir / "in.pdf").string(), Out);
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
  const auto Sig = qmtest::Run({"pdfsig", Out}, 60);
  // pdfsig reports the validity of the signature apart from the trust in its certificate, so a
  // self-signed one will do.
  EXPECT_NE(Sig.out.find("Signature is Valid"), std::string::npos) << Sig.out;
  EXPECT_NE(Sig.out.find("Test Signer"), std::string::npos) << Sig.out;
  // The appearance names the signer from the certificate, with the reason escaped.
  const auto Plain = qmtest::Run({"qpdf", "--qdf", "--object-streams=disable", Out, "-"}, 60);
  // The --qdf form written above has its streams uncompressed, so the text operators can be found
  // by a plain search.
  EXPECT_NE(Plain.out.find("(Digitally signed by: Test Signer) Tj"), std::string::npos);
  EXPECT_NE(Plain.out.find("(Reason: ok \\(really\\)) Tj"), std::string::npos);
}

// White over the rectangle (x0, y0)-(x1, y1) in pixels, clipped to the image.
void Blank(qmtest::RgbImage& I, int X0, int Y0, int X1, int Y1) {
  // Clamping moves a rectangle that lies wholly outside onto the edge, where it has no width or
  // height and the test below leaves the image alone. In an image 850 wide, 900 to 950 becomes 850
  // to 850.
  X0 = std::clamp(X0, 0, I.width);
  X1 = std::clamp(X1, 0, I.width);
  Y0 = std::clamp(Y0, 0, I.height);
  Y1 = std::clamp(Y1, 0, I.height);
  if (X1 > X0 && Y1 > Y0) I.FillRect(X0, Y0, X1 - X0, Y1 - Y0, 255, 255, 255);
}

// Copies the pixels from (X0, Y0) up to but not including (X1, Y1), clipped to the image. Pixel
// (X0, Y0) becomes (0, 0) of the result.
qmtest::RgbImage Crop(const qmtest::RgbImage& I, int X0, int Y0, int X1, int Y1) {
  X0 = std::clamp(X0, 0, I.width);
  X1 = std::clamp(X1, 0, I.width);
  Y0 = std::clamp(Y0, 0, I.height);
  Y1 = std::clamp(Y1, 0, I.height);
  // A rectangle with its ends reversed gives an empty image instead of a negative size.
  qmtest::RgbImage Out(std::max(0, X1 - X0), std::max(0, Y1 - Y0));
  for (int Y = Y0; Y < Y1; ++Y)
    for (int X = X0; X < X1; ++X) {
      const uint8_t* P = I.At(X, Y);
      Out.Set(X - X0, Y - Y0, P[0], P[1], P[2]);
    }
  return Out;
}

TEST(QmtoolFieldCalls, StampsOnRealPagesLeaveTheRestOfThePage) {
  for (const char* Tool : {"qpdf", "pdftoppm", "mutool"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  const std::vector<fs::path> Files = qmtest::SampleFiles(qmtest::CorpusFiles("pdf/real", ".pdf"), 2);
  if (Files.empty()) QM_SKIP_CORPUS("pdf/real");
  qmtest::TempDir Dir;
  int Pages = 0;
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.filename().string());
    const auto Info = qmtest::RunCached({"qpdf", "--show-npages", File.string()}, 120);
    // The count below is read with stoi, which throws on text without a number, so a run without
    // an answer must not get that far.
    if (!qmtest::OracleAnswered("qpdf", Info)) continue;  // a whole real document, which qpdf reads
    const int Count = std::stoi(Info.out);
    const std::vector<int> Sample = qmtest::SamplePages(Count, 8);
    // Rotations 0 to 3, transparency 0 and 40, over the pages sampled.
    std::string Calls;
    // Remembers where each stamp went, in points from the top left corner, so the page can be
    // checked after all calls have run in one go.
    struct Placed {
      int Page;
      double L, T, R, B;
    };
    std::vector<Placed> Stamps;
    for (size_t I = 0; I < Sample.size(); ++I) {
      const int Rotation = int(I % 4), Transparency = (I / 4) % 2 ? 40 : 0;
      const bool Upright = Rotation % 2 == 1;
      // The odd rotations turn the text on its side, so the 200 by 60 rectangle becomes 60 by 200
      // to suit it.
      const Placed P{Sample[I], 100, 100, Upright ? 160.0 : 300.0, Upright ? 300.0 : 160.0};
      Calls += "stamp " + std::to_string(P.Page) + " 100 100 " + std::to_string(int(P.R)) + " " +
               std::to_string(int(P.B)) + " \"Checked (" + std::to_string(I) + ")\" \"\" --transparency " +
               std::to_string(Transparency) + " --rotation " + std::to_string(Rotation) +
               " --bg FFEE88 --border CC0000 2 0 --font Helvetica 24 CC0000\n";
      Stamps.push_back(P);
    }
    // The name comes from the manual, which keeps the outputs of several files apart in the one
    // directory.
    const fs::path Out = Dir / (File.stem().string() + "-stamped.pdf");
    const auto R = RunCalls(Dir.path(), Calls, File.string(), Out.string());
    ASSERT_EQ(R.exitCode, 0) << R.err;
    // Complaints about a big file can be long; the first 2000 characters are enough to show what
    // is wrong.
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out, "", 600).substr(0, 2000), "");
    for (const Placed& P : Stamps) {
      SCOPED_TRACE("page " + std::to_string(P.Page));
      const qmtest::Rendering Source = qmtest::RenderWithPdftoppm(File, P.Page);
      const qmtest::Rendering Stamped = qmtest::RenderWithPdftoppm(Out, P.Page);
      const qmtest::Rendering Mupdf = qmtest::RenderWithMutool(Out, P.Page);
      // A page that pdftoppm cannot draw before stamping says nothing about the stamp, and it is
      // not counted in Pages.
      if (!Source.image) continue;  // no reference
      ASSERT_TRUE(Stamped.image.has_value()) << Stamped.error;
      ++Pages;
      // Pixels at 100 dpi of the stamp's rectangle, with a pixel of margin for anti-aliasing.
      const double K = 100.0 / 72;
      // For the 200 by 60 rectangle, 100 points are 138.9 pixels, so the left and top edges become
      // 136. The right edge, 416.7, becomes 419 and the bottom, 222.2, becomes 225. The ends are
      // exclusive, hence 3 on that side against 2 on the other.
      const int X0 = int(P.L * K) - 2, Y0 = int(P.T * K) - 2, X1 = int(P.R * K) + 3, Y1 = int(P.B * K) + 3;
      qmtest::RgbImage A = *Source.image, B = *Stamped.image;
      Blank(A, X0, Y0, X1, Y1);
      Blank(B, X0, Y0, X1, Y1);
      // With the stamp's area white in both images, a difference that remains was made elsewhere
      // on the page.
      const qmtest::FidelityResult Outside = qmtest::CompareRenderings(A, B);
      EXPECT_TRUE(Outside.passes) << qmtest::Percent(Outside.share) << " " << Outside.why;
      if (!Mupdf.image) {  // the stamped file is ours: mutool must draw it
        qmtest::OracleGaveNoAnswer("mutool", Mupdf.error);
        continue;
      }
      // The unstamped page cannot serve as a reference inside the rectangle, so the two renderers
      // are held against each other there.
      const qmtest::FidelityResult Inside =
          qmtest::CompareRenderings(Crop(*Stamped.image, X0, Y0, X1, Y1), Crop(*Mupdf.image, X0, Y0, X1, Y1));
      EXPECT_TRUE(Inside.passes) << qmtest::Percent(Inside.share) << " " << Inside.why;
    }
  }
  // Without this a run in which no page was drawn would pass without having compared anything.
  if (Pages == 0) qmtest::OracleGaveNoAnswer("pdftoppm", "it drew no sampled page of pdf/real");
}

}  // namespace
