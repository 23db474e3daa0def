// The font matrix: the fourteen standard fonts and three installed faces drawn on pages turned 0,
// 90, 180 and 270 degrees and on one whose crop box is offset. Two faces are named by family and not
// embedded (Liberation Sans and Serif, whose metrics the readers' own substitutes share, so both
// readers draw them alike); the third is taken from its font file and embedded. Each case (a face on
// a page setup) is a small page of its own, so that its text is a fair share of the picture: a level
// underlined line, a level struck-out line, a line at 30 degrees, one at 90 and a mode 1 stack.
// Every face is named by pdffonts, the Latin lines are read back by pdftotext, pdftoppm and mutool
// agree on every page, and pdftoppm's rendering of each case holds to its golden picture by the
// fidelity metric (tests/data/render/font-matrix, written by scripts/update-goldens.sh and looked
// at once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/pages/Page.h"
#include "platform/graphics/Graphics.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/support/Fidelity.h"

namespace objlib::test::font_matrix {
namespace {

struct TFace {
  const char* Name;    // the font's name, or the family of an installed face
  const char* File;    // a font file to take the program from, else null
  const char* Listed;  // what pdffonts names it
  const char* Golden;  // the golden pictures' name
  bool Latin;          // its text reads back as written
};

const TFace kFaces[] = {
    {"Helvetica", nullptr, "Helvetica", "helvetica", true},
    {"Helvetica-Bold", nullptr, "Helvetica-Bold", "helvetica-bold", true},
    {"Helvetica-Oblique", nullptr, "Helvetica-Oblique", "helvetica-oblique", true},
    {"Helvetica-BoldOblique", nullptr, "Helvetica-BoldOblique", "helvetica-boldoblique", true},
    {"Times-Roman", nullptr, "Times-Roman", "times-roman", true},
    {"Times-Bold", nullptr, "Times-Bold", "times-bold", true},
    {"Times-Italic", nullptr, "Times-Italic", "times-italic", true},
    {"Times-BoldItalic", nullptr, "Times-BoldItalic", "times-bolditalic", true},
    {"Courier", nullptr, "Courier", "courier", true},
    {"Courier-Bold", nullptr, "Courier-Bold", "courier-bold", true},
    {"Courier-Oblique", nullptr, "Courier-Oblique", "courier-oblique", true},
    {"Courier-BoldOblique", nullptr, "Courier-BoldOblique", "courier-boldoblique", true},
    {"Symbol", nullptr, "Symbol", "symbol", false},
    {"ZapfDingbats", nullptr, "ZapfDingbats", "zapfdingbats", false},
    {"Liberation Sans", nullptr, "LiberationSans", "liberation-sans", true},
    {"Liberation Serif", nullptr, "LiberationSerif", "liberation-serif", true},
    {"DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "DejaVuSansMono",
     "dejavu-sans-mono-file", true},
};

struct TSetup {
  const char* Page;  // the page dictionary's boxes and Rotate
  const char* Golden;
};

const TSetup kSetups[] = {
    {"/MediaBox [0 0 200 200]", "0"},
    {"/MediaBox [0 0 200 200] /Rotate 90", "90"},
    {"/MediaBox [0 0 200 200] /Rotate 180", "180"},
    {"/MediaBox [0 0 200 200] /Rotate 270", "270"},
    {"/MediaBox [0 0 240 240] /CropBox [20 20 220 220]", "crop"},
};

constexpr int kDpi = 100;

std::filesystem::path GoldenOf(const TFace& Face, const TSetup& Setup) {
  return qmtest::SourceDir() / "tests/data/render/font-matrix" /
         (std::string(Face.Golden) + "-" + Setup.Golden + ".png");
}

void DrawCase(TvnPDPage& P, const TFace& Face) {
  auto Draw = [&](const std::u16string& Text, uint8_t Style, double X, double Y, uint8_t Mode, int32_t Angle) {
    TvnFont F;
    F.SetName(Face.Name);
    if (Face.File != nullptr) F.SetFontFileName(Face.File);
    F.SetSize(28);
    F.SetColor(Angle == 0 ? 0x000000 : 0x800000);
    F.SetStyle(Style);
    P.DrawText(Text, F, X, Y, Mode, Angle);
  };
  Draw(u"Quill", platform::TFont::fsUnderline, 10, 10, 0, 0);
  Draw(u"Struck", platform::TFont::fsStrikeOut, 10, 50, 0, 0);
  Draw(u"Slant", 0, 30, 140, 0, 30);
  Draw(u"Up", platform::TFont::fsUnderline, 150, 150, 0, 90);
  Draw(u"Mo", 0, 170, 10, 1, 0);
}

// A rendering that missed its golden is kept beside the test's other output for a look.
std::string Kept(const qmtest::RgbImage& Image, const std::string& Name) {
  const char* Tmp = std::getenv("QM_TEST_TMP");
  const std::filesystem::path Folder = std::filesystem::path(Tmp != nullptr ? Tmp : "/tmp") / "font-matrix";
  std::error_code Error;
  std::filesystem::create_directories(Folder, Error);
  const std::filesystem::path Out = Folder / (Name + ".ppm");
  qmtest::WriteFile(Out, "P6\n" + std::to_string(Image.width) + " " + std::to_string(Image.height) + "\n255\n" +
                             std::string(Image.rgb.begin(), Image.rgb.end()));
  return Out.string();
}

// The golden picture as pixels; nullopt when it cannot be read.
std::optional<qmtest::RgbImage> ReadGolden(const std::filesystem::path& Path) {
  const qmtest::RunResult R = qmtest::Run({"convert", Path.string(), "ppm:-"}, 60);
  if (R.exitCode != 0) return std::nullopt;
  return qmtest::ReadPnm(R.out);
}

TEST(FontMatrix, EveryFaceOnTurnedAndCroppedPagesHoldsToItsGolden) {
  for (const TFace& Face : kFaces)
    if (Face.File != nullptr) {
      ASSERT_TRUE(std::filesystem::exists(Face.File)) << Face.File << " (scripts/deps.sh)";
    }
  std::vector<std::pair<int, std::string>> Objects;
  std::string Kids;
  const int32_t Count = int32_t(std::size(kFaces) * std::size(kSetups));
  for (int32_t I = 0; I < Count; ++I) {
    Kids += std::to_string(3 + I) + " 0 R ";
    Objects.push_back(
        {3 + I, std::string("<< /Type /Page /Parent 2 0 R ") + kSetups[size_t(I) % std::size(kSetups)].Page + " >>"});
  }
  Objects.insert(Objects.begin(), {2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>"});
  auto M = OpenModel(TreeFile(Objects));
  // Page I holds face I / 5 on setup I % 5.
  for (int32_t I = 0; I < Count; ++I) DrawCase(*M->Doc.GetPage(I + 1), kFaces[size_t(I) / std::size(kSetups)]);
  const std::string Saved = SaveModel(M->Doc);
  ASSERT_EQ(QpdfComplaint(Saved), "");
  for (const char* Tool : {"pdffonts", "pdftotext", "pdftoppm", "mutool", "convert"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "out.pdf", Saved);

  const std::string Listed = qmtest::Run({"pdffonts", (Dir / "out.pdf").string()}, 120).out;
  std::set<std::string> Named;
  std::istringstream Rows(Listed);
  for (std::string Line; std::getline(Rows, Line);) {
    Named.insert(Line.substr(0, Line.find(' ')));
    // The two symbolic fonts are Type 1 in their own encoding; a TrueType one in WinAnsi draws nothing.
    if (Line.starts_with("Symbol ") || Line.starts_with("ZapfDingbats ")) {
      EXPECT_NE(Line.find(" Type 1 "), std::string::npos) << Line;
    }
    // The face taken from its file is embedded.
    if (Line.starts_with("DejaVuSansMono ")) {
      EXPECT_NE(Line.find(" yes "), std::string::npos) << Line;
    }
  }
  for (const TFace& Face : kFaces) EXPECT_TRUE(Named.count(Face.Listed)) << Face.Name << "\n" << Listed;

  // pdftotext reads lines at multiples of 90 degrees; the pages come out separated by form feeds.
  const std::string Text = qmtest::Run({"pdftotext", (Dir / "out.pdf").string(), "-"}, 120).out;
  std::vector<std::string> PageTexts(1);
  for (char C : Text)
    if (C == '\f')
      PageTexts.emplace_back();
    else
      PageTexts.back() += C;
  ASSERT_GE(PageTexts.size(), size_t(Count));

  const bool Update = std::getenv("QM_UPDATE_GOLDENS") != nullptr;
  if (Update) std::filesystem::create_directories(GoldenOf(kFaces[0], kSetups[0]).parent_path());
  std::mutex Lock;
  qmtest::ForEachInParallel(
      size_t(Count),
      [&](size_t I) {
        const TFace& Face = kFaces[I / std::size(kSetups)];
        const TSetup& Setup = kSetups[I % std::size(kSetups)];
        const int32_t PageNo = int32_t(I) + 1;
        const std::string Case = std::string(Face.Name) + " on " + Setup.Page;
        std::vector<std::string> Faults;
        if (Face.Latin) {
          for (const char* Line : {"Quill", "Struck", "Up"})
            if (PageTexts[I].find(Line) == std::string::npos) Faults.push_back(std::string("no \"") + Line + "\" read");
        }
        const qmtest::Rendering A = qmtest::RenderWithPdftoppm(Dir / "out.pdf", PageNo, kDpi);
        const qmtest::Rendering B = qmtest::RenderWithMutool(Dir / "out.pdf", PageNo, kDpi);
        if (!A.image || !B.image) {
          Faults.push_back("no rendering: " + A.error + B.error);
        } else {
          const qmtest::FidelityResult Agree = qmtest::CompareRenderings(*A.image, *B.image);
          if (!Agree.passes) Faults.push_back("pdftoppm and mutool differ: " + std::to_string(Agree.share) + Agree.why);
          const std::filesystem::path Golden = GoldenOf(Face, Setup);
          if (Update) {
            const std::string Prefix = (Dir / ("golden" + std::to_string(PageNo))).string();
            const std::string Page = std::to_string(PageNo);
            const qmtest::RunResult R =
                qmtest::Run({"pdftoppm", "-r", std::to_string(kDpi), "-cropbox", "-png", "-singlefile", "-f", Page,
                             "-l", Page, (Dir / "out.pdf").string(), Prefix});
            std::error_code Error;
            if (R.exitCode != 0 ||
                !std::filesystem::copy_file(Prefix + ".png", Golden, std::filesystem::copy_options::overwrite_existing,
                                            Error))
              Faults.push_back("golden not written: " + R.err + Error.message());
          } else if (const std::optional<qmtest::RgbImage> Want = ReadGolden(Golden); !Want) {
            Faults.push_back("no golden " + Golden.string());
          } else if (const qmtest::FidelityResult Held = qmtest::CompareRenderings(*A.image, *Want); !Held.passes) {
            Faults.push_back("golden " + Golden.filename().string() + " not held: " + std::to_string(Held.share) +
                             Held.why + " (rendering kept in " + Kept(*A.image, Golden.stem().string()) + ")");
          }
        }
        const std::lock_guard<std::mutex> Guard(Lock);
        for (const std::string& F : Faults) ADD_FAILURE() << Case << ": " << F;
      },
      3);
}

}  // namespace
}  // namespace objlib::test::font_matrix
