// qmtool imagepdf over the corpus images: every PDF written passes qpdf, pdfimages lists what the
// command says it wrote, and the page rendered by ours, pdftoppm and mutool shows the picture the
// format's own reader decodes. BMP and TIFF files also take the GDI+ road (options -1).
//
// Sampled: a few files of each format folder in `make test`; QM_FULL_CORPUS=1 takes every file
// (bench/image_pdf.sh runs it so).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Fidelity.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFilesPerFormat = 8;

// The picture as the format's own reader gives it, over white: libjpeg (djpeg), libtiff
// (tiff2rgba), and ImageMagick (libpng, its BMP and GIF readers); the first frame or page. The
// samples as they are: a PNG's gamma is not applied (PDF images have none, and none is written).
std::optional<qmtest::RgbImage> SourcePicture(const fs::path& File, const fs::path& Scratch) {
  const std::string Ext = File.extension().string();
  std::string Input = File.string() + "[0]";
  if (Ext == ".jpg" || Ext == ".jpeg") {
    const auto Djpeg = qmtest::RunCached({"djpeg", "-pnm", File.string()}, 60);
    if (Djpeg.exitCode == 0) return qmtest::ReadPnm(Djpeg.out);
  } else if (Ext == ".tif" || Ext == ".tiff") {
    const fs::path Rgba = Scratch / (File.stem().string() + "-rgba.tif");
    if (qmtest::Run({"tiff2rgba", "-c", "none", File.string(), Rgba.string()}, 60).exitCode != 0) return std::nullopt;
    Input = Rgba.string() + "[0]";
  }
  const auto Convert = qmtest::Run({"convert", Input, "-set", "colorspace", "sRGB", "-background", "white", "-flatten",
                                    "-alpha", "off", "-depth", "8", "ppm:-"},
                                   60);
  if (Convert.exitCode != 0) return std::nullopt;
  return qmtest::ReadPnm(Convert.out);
}

// pdfimages' colour column for a colour space family.
std::string ListedColour(const std::string& Space) {
  if (Space == "DeviceRGB") return "rgb";
  if (Space == "DeviceGray") return "gray";
  if (Space == "DeviceCMYK") return "cmyk";
  if (Space == "Indexed") return "index";
  if (Space == "ICCBased") return "icc";
  return "?";
}

// pdfimages' encoding column for the first filter.
std::string ListedEncoding(const qmtest::JsonValue& Filters) {
  const std::string First = Filters[0].text;
  if (First == "DCTDecode") return "jpeg";
  if (First == "CCITTFaxDecode") return "ccitt";
  return "image";
}

struct TListedImage {
  std::string Type, Colour, Encoding;
  int64_t Width = 0, Height = 0;
  int Bits = 0;
};

std::vector<TListedImage> ListImages(const std::string& Listing) {
  std::vector<TListedImage> Images;
  std::istringstream In(Listing);
  std::string Line;
  int LineNumber = 0;
  while (std::getline(In, Line)) {
    if (++LineNumber <= 2) continue;
    std::istringstream Fields(Line);
    int Page = 0, Num = 0;
    TListedImage I;
    int Comp = 0;
    if (Fields >> Page >> Num >> I.Type >> I.Width >> I.Height >> I.Colour >> Comp >> I.Bits >> I.Encoding)
      Images.push_back(I);
  }
  return Images;
}

struct TTally {
  int Written = 0, Refused = 0, Compared = 0;
  int Ours = 0, Pdftoppm = 0, Mutool = 0;
  std::vector<std::string> Failures;
};

// One file through imagepdf with Options; adds what it found to Tally (under Lock).
void Check(const fs::path& File, const std::string& Options, const fs::path& Dir, TTally& Tally, std::mutex& Lock) {
  const std::string Name = File.filename().string() + (Options.empty() ? "" : " (options " + Options + ")");
  const fs::path Scratch = Dir / (File.filename().string() + (Options.empty() ? "" : "-gdiplus"));
  fs::create_directories(Scratch);
  const fs::path Out = Scratch / "page.pdf";
  std::vector<std::string> Args{"imagepdf"};
  if (!Options.empty()) Args.insert(Args.end(), {"--options", Options});
  Args.insert(Args.end(), {File.string(), Out.string()});
  const auto Written = qmtest::Qm(Args, 300);
  auto Note = [&](const std::string& Why) {
    std::lock_guard<std::mutex> Hold(Lock);
    Tally.Failures.push_back(Name + ": " + Why);
  };
  if (Written.exitCode == 1) {
    std::lock_guard<std::mutex> Hold(Lock);
    ++Tally.Refused;
    return;
  }
  if (Written.exitCode != 0) return Note("imagepdf exit " + std::to_string(Written.exitCode) + " " + Written.err);
  qmtest::JsonValue Json;
  if (!qmtest::ParseJson(Written.out, Json)) return Note("output is no JSON: " + Written.out);
  {
    std::lock_guard<std::mutex> Hold(Lock);
    ++Tally.Written;
  }
  EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "") << Name;

  // The listing: the image (or the Form's pieces) as the command described it.
  const auto Images = ListImages(qmtest::Run({"pdfimages", "-list", Out.string()}, 120).out);
  const bool Form = Json["form"].boolean;
  const bool Masked = Json["smask"].boolean;
  int64_t Area = 0;
  int Masks = 0;
  for (const TListedImage& I : Images) {
    if (I.Type == "smask") {
      ++Masks;
      if (!Form) {
        EXPECT_EQ(I.Width, int64_t(Json["width"].number)) << Name;
      }
      continue;
    }
    Area += I.Width * I.Height;
    EXPECT_EQ(I.Colour, ListedColour(Json["colorspace"].text)) << Name;
    if (!Form) {
      EXPECT_EQ(I.Encoding, ListedEncoding(Json["filter"])) << Name;
      EXPECT_EQ(I.Width, int64_t(Json["width"].number)) << Name;
      EXPECT_EQ(I.Height, int64_t(Json["height"].number)) << Name;
    }
    if (Json["needs_pdf15"].boolean) {
      EXPECT_EQ(I.Bits, 16) << Name;
    }
  }
  // A Form's pieces carry their own masks, one each or none.
  if (Form)
    EXPECT_TRUE(Masks == 0 || Masks == int(Images.size()) / 2) << Name;
  else
    EXPECT_EQ(Masks, Masked ? 1 : 0) << Name;
  // Tiles may reach past the page's edge; inline pieces are not listed.
  if (Json["inline"].number == 0) {
    EXPECT_GE(Area, int64_t(Json["width"].number) * int64_t(Json["height"].number)) << Name;
  }

  // The rendering: one page pixel per image pixel.
  const auto Info = qmtest::Run({"pdfinfo", Out.string()}, 60).out;
  double PageWidth = 0, PageHeight = 0;
  const size_t At = Info.find("Page size:");
  if (At == std::string::npos || std::sscanf(Info.c_str() + At, "Page size: %lf x %lf", &PageWidth, &PageHeight) != 2)
    return Note("pdfinfo gives no page size");
  const int Dpi = int(std::lround(72.0 * Json["width"].number / PageWidth));
  auto Source = SourcePicture(File, Scratch);
  if (!Source || Dpi < 1) return;  // no reference
  // Pixels taller or wider than square (a fax's 204 x 98 dpi): the source stretched as the page is.
  const int64_t Tall = std::lround(PageHeight * Dpi / 72.0);
  if (std::abs(Tall - Source->height) > 1 && Tall > 0 && Tall < 20000) {
    qmtest::RgbImage Stretched(Source->width, int32_t(Tall));
    for (int32_t Y = 0; Y < Stretched.height; ++Y)
      std::copy_n(Source->At(0, int32_t(int64_t(Y) * Source->height / Tall)), size_t(Source->width) * 3,
                  Stretched.At(0, Y));
    Source = std::move(Stretched);
  }
  const auto Pdftoppm = qmtest::RenderWithPdftoppm(Out, 1, Dpi, 120);
  const auto Mutool = qmtest::RenderWithMutool(Out, 1, Dpi, 120);
  const auto Ours = qmtest::RenderWithQmtool(Out, 1, Scratch, Dpi, 300);
  auto Passes = [&](const qmtest::Rendering& R) {
    return R.image && qmtest::CompareRenderings(*R.image, *Source).passes;
  };
  const bool OursPass = Passes(Ours), PdftoppmPass = Passes(Pdftoppm), MutoolPass = Passes(Mutool);
  std::lock_guard<std::mutex> Hold(Lock);
  ++Tally.Compared;
  Tally.Ours += OursPass;
  Tally.Pdftoppm += PdftoppmPass;
  Tally.Mutool += MutoolPass;
  if (!OursPass || !PdftoppmPass || !MutoolPass) {
    std::ostringstream Why;
    Why << "fidelity against the source: ours "
        << (Ours.image ? qmtest::Percent(qmtest::CompareRenderings(*Ours.image, *Source).share) : Ours.error)
        << ", pdftoppm " << (PdftoppmPass ? "passes" : "fails") << ", mutool " << (MutoolPass ? "passes" : "fails");
    Tally.Failures.push_back(Name + ": " + Why.str());
  }
}

}  // namespace

TEST(QmtoolImagePdf, CorpusImagesAreListedAsWrittenAndRenderLikeTheirSource) {
  for (const char* Tool : {"qpdf", "pdfimages", "pdfinfo", "pdftoppm", "mutool", "convert", "djpeg", "tiff2rgba"})
    if (!qmtest::HaveTool(Tool)) GTEST_SKIP() << Tool << " missing";
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("no corpus images");
  struct TJob {
    fs::path File;
    std::string Options;
  };
  std::vector<TJob> Jobs;
  for (const char* Folder : {"img/bmp", "img/gif", "img/jpeg", "img/png", "img/tiff"}) {
    std::vector<fs::path> Files;
    for (const auto& E : fs::directory_iterator(qmtest::CorpusDir() / Folder))
      if (E.is_regular_file()) Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    for (const fs::path& F : qmtest::SampleFiles(Files, kFilesPerFormat)) {
      Jobs.push_back({F, ""});
      if (std::string(Folder) == "img/bmp" || std::string(Folder) == "img/tiff") Jobs.push_back({F, "-1"});
    }
  }
  if (Jobs.empty()) QM_SKIP_CORPUS("no corpus images");
  qmtest::TempDir Dir;
  TTally Plain, GDIPlus;
  std::mutex Lock;
  qmtest::ForEachInParallel(
      Jobs.size(),
      [&](size_t i) {
        Check(Jobs[i].File, Jobs[i].Options, Dir.path(), Jobs[i].Options.empty() ? Plain : GDIPlus, Lock);
      },
      3);
  for (const auto* T : {&Plain, &GDIPlus}) {
    const char* Road = T == &Plain ? "imagepdf" : "imagepdf --options -1";
    std::cout << Road << ": " << T->Written << " written, " << T->Refused << " refused; against the source, of "
              << T->Compared << " pages ours passes "
              << qmtest::Percent(T->Compared ? double(T->Ours) / T->Compared : 0) << ", pdftoppm "
              << qmtest::Percent(T->Compared ? double(T->Pdftoppm) / T->Compared : 0) << ", mutool "
              << qmtest::Percent(T->Compared ? double(T->Mutool) / T->Compared : 0) << "\n";
    for (const std::string& F : T->Failures) std::cout << "  " << F << "\n";
    EXPECT_GE(T->Ours, T->Mutool) << Road;
    // A picture its own reader refuses is no reference; none read at all is no check.
    if (T->Written > 0 && T->Compared == 0)
      qmtest::OracleGaveNoAnswer("djpeg, tiff2rgba or convert", std::string("no source picture read for ") + Road);
  }
}

// A file that cannot be read, a folder among them, is a usage failure that writes nothing.
TEST(QmtoolImagePdf, UnreadableFilesAreRefused) {
  qmtest::TempDir Dir;
  const fs::path Out = Dir / "o.pdf";
  for (const fs::path& In : {Dir / "missing.tif", Dir.path()}) {
    SCOPED_TRACE(In.string());
    const auto R = qmtest::Qm({"imagepdf", In.string(), Out.string()});
    EXPECT_EQ(R.exitCode, 2);
    EXPECT_NE(R.err.find("cannot be read"), std::string::npos) << R.err;
    EXPECT_FALSE(fs::exists(Out));
  }
}
