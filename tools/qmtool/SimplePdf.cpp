// qmtool imagepage and stamp: the application's simple PDF interface from the command line. Image
// files become pages of a new document; a text stamp goes onto a page of a file. On failure the
// interface's own message goes to standard error.
#include "app/workspace/SimplePDF/SimplePDF.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"

namespace simple_pdf_cmd {

constexpr const char* kImageUsage =
    "usage: imagepage [--width N] [--height N] [--underlay] [--transparency T] OUT.pdf IMAGE...";
constexpr const char* kStampUsage =
    "usage: stamp [--password P] [--percent] [--title T] [--content C] [--font \"Arial;bold\"] [--size 12] "
    "[--color \"#FF0000\"] [--back \"$00FFFBF0\"] [--transparency 20] FILE PAGE X Y OUT.pdf";

// The whole of S must be one decimal number that fits 32 bits; V keeps its old value when false is
// returned. strtoll stops at the first character it cannot use, so "12pt" leaves End at 'p' and is
// refused.
bool ToInt(const std::string& S, int32_t& V) {
  // Without this test an empty S would pass as 0, because End would then already stand at the
  // terminator.
  if (S.empty()) return false;
  char* End = nullptr;
  const long long L = std::strtoll(S.c_str(), &End, 10);
  // A number too long even for strtoll comes back as the largest or smallest long long, so the
  // range test refuses it too.
  if (*End != '\0' || L < INT32_MIN || L > INT32_MAX) return false;
  V = int32_t(L);
  return true;
}

// Options may stand anywhere among the file names: the arguments are read to the end before a page
// is made, so one set of options applies to each image. The first name left over is the output,
// the others are the images in page order.
int ImagePage(const qmtool::Args& A) {
  app::TPDFImage Image;
  std::vector<std::string> Files;
  for (size_t i = 0; i < A.size(); ++i) {
    const std::string& W = A[i];
    // Moves i on to the value, so the loop does not meet it again as a file name; an option that
    // comes last has no value and ends in the usage message.
    auto Value = [&](int32_t& V) { return i + 1 < A.size() && ToInt(A[++i], V); };
    if (W == "--width") {
      if (!Value(Image.Width)) return qmtool::Fail(2, kImageUsage);
    } else if (W == "--height") {
      if (!Value(Image.Height)) return qmtool::Fail(2, kImageUsage);
    } else if (W == "--transparency") {
      if (!Value(Image.Transparency)) return qmtool::Fail(2, kImageUsage);
    } else if (W == "--underlay") {
      Image.Underlay = 1;
    } else if (W.size() > 2 && W.compare(0, 2, "--") == 0) {
      return qmtool::Fail(2, kImageUsage);
    } else {
      Files.push_back(W);
    }
  }
  if (Files.size() < 2) return qmtool::Fail(2, kImageUsage);
  try {
    app::TPDFSimple S;
    S.NewDocument();
    for (size_t i = 1; i < Files.size(); ++i) {
      Image.FileName = Files[i];
      // Image i - 1 of the command line goes in at page i, which pushes the page the new document
      // started with further back each time.
      S.CreatePageFromImage(int32_t(i), Image);
    }
    // The starting page is not counted: after two images the document has 3 pages, Pages is 2, and
    // page 3 is the one deleted before saving.
    const int32_t Pages = S.GetPageCount() - 1;
    std::string Sizes;
    for (int32_t P = 1; P <= Pages; ++P) {
      double W = 0, H = 0;
      S.GetPageSizeInPoints(P, W, H);
      Sizes += std::string(Sizes.empty() ? "" : ",") + "[" + qmtool::JsonNumber(W) + "," + qmtool::JsonNumber(H) + "]";
    }
    S.DeletePage(Pages + 1);  // the template's page, now the last
    S.SaveToFile(Files[0]);
    std::printf("{\"pages\":%d,\"sizes\":[%s]}\n", Pages, Sizes.c_str());
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it has to be caught first to get past the handler
    // that turns errors into exit 1.
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(1, E.what());
  }
  return 0;
}

// Returns 2 for a bad command line, before the file is opened, and 1 with the message when
// loading, stamping or saving throws. The JSON line is printed only once the save has returned.
int Stamp(const qmtool::Args& A) {
  app::TPDFStamp Stamp;
  std::string Password;
  bool Percent = false;
  std::vector<std::string> Rest;
  for (size_t i = 0; i < A.size(); ++i) {
    const std::string& W = A[i];
    auto Text = [&](std::string& V) {
      if (i + 1 >= A.size()) return false;
      V = A[++i];
      return true;
    };
    auto Number = [&](int32_t& V) { return i + 1 < A.size() && ToInt(A[++i], V); };
    int32_t N = 0;
    bool Ok = true;
    if (W == "--password") {
      Ok = Text(Password);
    } else if (W == "--percent") {
      Percent = true;
    } else if (W == "--title") {
      Ok = Text(Stamp.Title);
    } else if (W == "--content") {
      Ok = Text(Stamp.Content);
    } else if (W == "--font") {
      Ok = Text(Stamp.FontSpec);
    } else if (W == "--size") {
      Ok = Number(Stamp.FontSize);
    } else if (W == "--color") {
      Ok = Text(Stamp.Color);
    } else if (W == "--back") {
      Ok = Text(Stamp.BackColor);
    } else if (W == "--transparency") {
      Ok = Number(N) && N >= 0 && N <= 100;
      // A number out of range is narrowed here as well, but Ok is then false and the test after
      // the chain returns before the stamp is used.
      Stamp.Transparency = uint8_t(N);
    } else if (W.size() > 2 && W.compare(0, 2, "--") == 0) {
      // Only words starting with two dashes count as unknown options, so a negative X or Y such as
      // -10 reaches Rest and is read as a number.
      Ok = false;
    } else {
      Rest.push_back(W);
    }
    if (!Ok) return qmtool::Fail(2, kStampUsage);
  }
  app::TPDFPosition X, Y;
  int32_t Page = 0;
  // The count is tested first, as the conversions index Rest up to 3.
  if (Rest.size() != 5 || !ToInt(Rest[1], Page) || !ToInt(Rest[2], X.Value) || !ToInt(Rest[3], Y.Value))
    return qmtool::Fail(2, kStampUsage);
  // One switch covers both axes; X and Y cannot be given in different units.
  X.Percent = Y.Percent = Percent;
  if (Stamp.FontSpec.empty()) Stamp.FontSpec = "Arial";
  try {
    app::TPDFSimple S;
    S.LoadFromFile(Rest[0], Password);
    S.AddStamp(Page, X, Y, Stamp);
    const app::TStampPlacement P = S.LastStamp();
    S.SaveToFile(Rest[4]);
    std::printf("{\"page\":%d,\"rect\":[%s,%s,%s,%s],\"rotation\":%d}\n", Page, qmtool::JsonNumber(P.Left).c_str(),
                qmtool::JsonNumber(P.Bottom).c_str(), qmtool::JsonNumber(P.Right).c_str(),
                qmtool::JsonNumber(P.Top).c_str(), int(P.Rotation));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(1, E.what());
  }
  return 0;
}

}  // namespace simple_pdf_cmd

QMTOOL_COMMAND(imagepage, "imagepage", "[--width N] [--height N] [--underlay] [--transparency T] OUT.pdf IMAGE...",
               simple_pdf_cmd::ImagePage);
QMTOOL_COMMAND(stamp, "stamp",
               "[--password P] [--percent] [--title T] [--content C] [--font \"Arial;bold\"] [--size 12] "
               "[--color \"#FF0000\"] [--back \"$00FFFBF0\"] [--transparency 20] FILE PAGE X Y OUT.pdf",
               simple_pdf_cmd::Stamp);
