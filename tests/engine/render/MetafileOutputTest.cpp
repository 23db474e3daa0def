// Pages written as EMF (format 3) and WMF (format 2): the records as our reader, printemf and
// libwmf read them, and the EMF played back onto a page drawn as the page itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/api/fonts/Font.h"
#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/document/PatternObject.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/gdi/metafiles/Metafile.h"
#include "platform/gdi/metafiles/MetafileImage.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/api/FacadeFixtures.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

namespace gdi = platform::gdi;

std::string RenderAs(TPDFDocument& Doc, int32_t Format, double DPI, std::string& Error) {
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  settings.UseGDIPlus = true;  // metafiles are recorded by GDI whatever the settings say
  std::vector<TPDFOCGState> states;
  platform::TMemoryStream out;
  if (!Doc.PageTree->RenderPageToStream(1, Format, states, 2, Error, out, settings, 90, DPI)) return {};
  return std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
}

const char* const kPage =
    "1 0 0 rg 20 20 100 60 re f 0 0 1 RG 6 w 20 180 m 180 120 l S "
    "0 0.6 0 rg 150 50 m 190 50 190 90 150 90 c h f "
    // The same brush after another pen: the fill must stay a fill.
    "0 0 0 RG 60 120 30 30 re f";

TEST(MetafileOutput, PagesAsEmfAndWmf) {
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile(kPage)), 0);
  std::string error;
  const std::string emf = RenderAs(doc, 3, 72, error);
  ASSERT_FALSE(emf.empty()) << error;
  gdi::TEmfHeaderInfo header;
  ASSERT_TRUE(gdi::ReadEmfHeader(emf, header));
  EXPECT_EQ(header.Frame[2], 200 * 2540 / 96 + 1);  // 200 pixels at 96 to the inch, in 0.01 mm
  std::vector<uint32_t> types;
  std::vector<gdi::TMetafileSkip> skipped;
  gdi::EnumEnhMetaFile(
      emf,
      [&](const gdi::TEmfRecord& R) {
        types.push_back(R.Type);
        return true;
      },
      &skipped);
  EXPECT_TRUE(skipped.empty());
  for (uint32_t t : {gdi::EMR_BEGINPATH, gdi::EMR_FILLPATH, gdi::EMR_STROKEPATH, gdi::EMR_POLYBEZIERTO,
                     gdi::EMR_CREATEPEN, gdi::EMR_CREATEBRUSHINDIRECT, gdi::EMR_EOF})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "page.emf", emf);
  if (qmtest::HaveTool("printemf")) {
    const auto r = qmtest::Run({"printemf", (dir / "page.emf").string()}, 30);
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("STROKEPATH"), std::string::npos);
  }

  const std::string wmf = RenderAs(doc, 2, 72, error);
  ASSERT_GT(wmf.size(), 40u) << error;
  EXPECT_EQ(wmf.substr(0, 4), std::string("\xD7\xCD\xC6\x9A", 4));
  platform::TMetafile mf;
  ASSERT_TRUE(mf.LoadFromBytes(wmf));
  EXPECT_FALSE(mf.Enhanced);
  EXPECT_TRUE(mf.Skipped.empty());
  {
    // Our own player draws the WMF's fills as fills.
    TPDFDocument scratch;
    scratch.NewDocument();
    std::vector<TPDFFont*> fontList;
    std::vector<std::unique_ptr<TPDFFont>> fonts;
    std::vector<std::unique_ptr<TPDFImage>> images;
    std::vector<TEMFGraphicState> states;
    std::vector<std::unique_ptr<TPDFPattern>> patterns;
    TPDFMetafile player(scratch.Arena.get(), &fontList, &fonts, &images, &states, &patterns);
    const std::string content = player.PlayToContent(mf);
    EXPECT_GE(std::count(content.begin(), content.end(), '\n'), 20);
    EXPECT_NE(content.find("\nf\n"), std::string::npos) << content;
    EXPECT_EQ(player.SkippedCount, 0);
  }
  qmtest::WriteFile(dir / "page.wmf", wmf);
  if (qmtest::HaveTool("wmf2svg")) {
    const auto r = qmtest::Run({"wmf2svg", "-o", (dir / "page.svg").string(), (dir / "page.wmf").string()}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  }
  // A page too large for 16 bits is written at a lower resolution.
  const std::string big = RenderAs(doc, 2, 7200, error);
  ASSERT_TRUE(mf.LoadFromBytes(big)) << error;
  EXPECT_LE(mf.Width(), 32767);

  // The cairo entry point would save a metafile nothing drew.
  std::vector<TPDFOCGState> states;
  platform::TMemoryStream out;
  EXPECT_FALSE(doc.PageTree->RenderPageToStream2(1, 3, states, 2, error, out, u"libcairo.so.2", 90, 72));
  EXPECT_EQ(out.Size(), 0);
}

TEST(MetafileOutput, DrawingPastThePageIsClippedToIt) {
  // Fills and strokes that run far past a 200 x 200 page: a bitmap ends at its edges, a metafile
  // holds the page's rectangle as its clip before anything is drawn.
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, rendertest::PageFile("0 0 1 rg -300 -300 900 900 re f 0 0 0 RG 10 w "
                                                         "-500 100 m 700 100 l S 1 0 0 rg 50 50 20 20 re f")),
            0);
  std::string error;
  const std::string emf = RenderAs(doc, 3, 72, error);
  ASSERT_FALSE(emf.empty()) << error;
  gdi::TEmfHeaderInfo header;
  ASSERT_TRUE(gdi::ReadEmfHeader(emf, header));
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(header.Bounds[i], 0) << i;
    EXPECT_LE(header.Bounds[i + 2], 200) << i;
  }
  int clipAt = -1, firstPaint = -1;
  int32_t clip[4] = {-1, -1, -1, -1};
  gdi::EnumEnhMetaFile(emf, [&](const gdi::TEmfRecord& R) {
    if (R.Type == gdi::EMR_INTERSECTCLIPRECT && clipAt < 0) {
      clipAt = int(R.Index);
      for (int i = 0; i < 4; ++i) R.Bytes.I32(8 + 4 * size_t(i), clip[i]);
    }
    if ((R.Type == gdi::EMR_FILLPATH || R.Type == gdi::EMR_STROKEPATH) && firstPaint < 0) firstPaint = int(R.Index);
    return true;
  });
  ASSERT_GE(clipAt, 0);
  EXPECT_LT(clipAt, firstPaint);
  EXPECT_EQ(std::vector<int32_t>(clip, clip + 4), (std::vector<int32_t>{0, 0, 200, 200}));

  // The WMF keeps the clip as META_INTERSECTCLIPRECT (bottom, right, top, left) before its first
  // polygon.
  const std::string wmf = RenderAs(doc, 2, 72, error);
  ASSERT_GT(wmf.size(), 40u) << error;
  const auto word = [&](size_t At) {
    return At + 2 <= wmf.size() ? uint16_t(uint8_t(wmf[At]) | uint8_t(wmf[At + 1]) << 8) : uint16_t(0);
  };
  bool clipped = false, drawnBefore = false;
  for (size_t at = 22 + 18; at + 6 <= wmf.size();) {
    const uint32_t words = uint32_t(word(at)) | uint32_t(word(at + 2)) << 16;
    const uint16_t function = word(at + 4);
    if (function == 0x0416 && !clipped) {
      clipped = true;
      EXPECT_EQ(int16_t(word(at + 6)), 200);
      EXPECT_EQ(int16_t(word(at + 8)), 200);
      EXPECT_EQ(int16_t(word(at + 10)), 0);
      EXPECT_EQ(int16_t(word(at + 12)), 0);
    }
    if ((function == 0x0538 || function == 0x0324 || function == 0x0325) && !clipped) drawnBefore = true;
    if (words < 3) break;
    at += size_t(words) * 2;
  }
  EXPECT_TRUE(clipped);
  EXPECT_FALSE(drawnBefore);
}

// The EMF placed on a 200 x 200 page (the source page's size) and that page drawn by pdftoppm
// against the source, by the fidelity metric.
void ExpectPlayedBackLikeTheSource(const std::string& Emf, const std::filesystem::path& Dir) {
  qmtest::WriteFile(Dir / "page.emf", Emf);
  TBriskPDF f;
  f.NewDocument();
  f.SelectedDocument().PageTree->FindPage(1)->SetValue("MediaBox",
                                                       f.SelectedDocument().Arena->NewNumberArray({0, 0, 200, 200}));
  ASSERT_NE(f.AddImageFromFile(qmtest::U16(Dir / "page.emf"), 0), 0u);
  ASSERT_EQ(f.DrawImage(0, 200, 200, 200), 1);
  ASSERT_EQ(f.SaveToFile(qmtest::U16(Dir / "played.pdf")), 1);
  EXPECT_EQ(qmtest::QpdfFileComplaint(Dir / "played.pdf"), "");
  const qmtest::Rendering a = qmtest::RenderWithPdftoppm(Dir / "source.pdf", 1);
  const qmtest::Rendering b = qmtest::RenderWithPdftoppm(Dir / "played.pdf", 1);
  ASSERT_TRUE(a.image && b.image) << a.error << b.error;
  const qmtest::FidelityResult r = qmtest::CompareRenderings(*a.image, *b.image);
  EXPECT_TRUE(r.passes) << r.share << " " << r.why;
}

TEST(MetafileOutput, TheEmfPlayedBackDrawsThePage) {
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  qmtest::TempDir dir;
  const std::string source = rendertest::PageFile(kPage);
  qmtest::WriteFile(dir / "source.pdf", source);
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, source), 0);
  std::string error;
  const std::string emf = RenderAs(doc, 3, 72, error);
  ASSERT_FALSE(emf.empty()) << error;
  ExpectPlayedBackLikeTheSource(emf, dir.path());
}

// Pictures reach the EMF: an upright opaque one as StretchDIBits, a turned one and a stencil as
// AlphaBlend with their transparent parts, and the page played back draws them where they were.
TEST(MetafileOutput, PicturesAreWrittenIntoTheEmf) {
  if (!qmtest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string rgb = "/W 4 /H 2 /CS /RGB /BPC 8 /F /AHx ID FF000000FF000000FFFFFF00 000000FF00FF00FFFF808080> EI";
  const std::string content = "q 80 0 0 40 10 150 cm BI " + rgb + " Q q 40 40 -40 40 140 110 cm BI " + rgb +
                              " Q 0 0 1 rg q 60 0 0 60 20 20 cm BI /W 8 /H 8 /IM true /F /AHx ID "
                              "FF818181818181FF> EI Q";
  qmtest::TempDir dir;
  const std::string source = rendertest::PageFile(content);
  qmtest::WriteFile(dir / "source.pdf", source);
  TPDFDocument doc;
  ASSERT_EQ(doctest::LoadBytes(doc, source), 0);
  std::string error;
  const std::string emf = RenderAs(doc, 3, 144, error);
  ASSERT_FALSE(emf.empty()) << error;
  size_t stretched = 0, blended = 0;
  gdi::EnumEnhMetaFile(emf, [&](const gdi::TEmfRecord& R) {
    stretched += R.Type == gdi::EMR_STRETCHDIBITS;
    blended += R.Type == gdi::EMR_ALPHABLEND;
    return true;
  });
  EXPECT_EQ(stretched, 1u);
  EXPECT_EQ(blended, 2u);
  // WMF has no transparency: the opaque picture alone, which libwmf reads.
  const std::string wmf = RenderAs(doc, 2, 144, error);
  ASSERT_FALSE(wmf.empty()) << error;
  qmtest::WriteFile(dir / "page.wmf", wmf);
  if (qmtest::HaveTool("wmf2svg")) {
    const auto r = qmtest::Run({"wmf2svg", "-o", (dir / "page.svg").string(), (dir / "page.wmf").string()}, 30);
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    const std::string svg = qmtest::ReadFile(dir / "page.svg");
    size_t images = 0;
    for (size_t at = svg.find("<image"); at != std::string::npos; at = svg.find("<image", at + 1)) ++images;
    EXPECT_EQ(images, 1u);
  }
  ExpectPlayedBackLikeTheSource(emf, dir.path());
}

}  // namespace
}  // namespace engine
