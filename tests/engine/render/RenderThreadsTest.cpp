// Independent documents are loaded and rendered at the same time on different threads (the
// application renders thumbnails on workers): each gives exactly the calls it gives alone.
// `make tsan` runs these tests under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

// The device calls of the first pages of a file, loaded afresh; one line when it does not load.
std::vector<std::string> TraceFirstPages(const std::filesystem::path& file, int pages) {
  TPDFDocument doc;
  try {
    platform::TFileStream in(file.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
    if (doc.LoadFromStream(in, u"") != 0) return {"not loaded"};
  } catch (const std::exception& e) {
    return {std::string("not loaded: ") + e.what()};
  }
  std::vector<std::string> lines;
  const int count = std::min(pages, doc.PageTree->GetPageCount());
  for (int n = 1; n <= count; ++n) {
    TPDFRenderer r;
    r.Page = doc.PageTree->FindPage(n);
    r.PageTree = doc.PageTree.get();
    if (r.Page == nullptr) {
      lines.push_back("no page " + std::to_string(n));
      continue;
    }
    r.Resolution = 72;
    doc.GetOCGViewStates(r.OCGStates);
    r.DeviceFactory = [&lines]() {
      auto device = std::make_unique<TPDFRecordingDevice>();
      device->Target = &lines;
      return std::unique_ptr<TPDFVantrel>(std::move(device));
    };
    r.Render();
    lines.push_back("page " + std::to_string(n) + " " + std::to_string(r.PixelWidth) + "x" +
                    std::to_string(r.PixelHeight) + " " + r.ErrorText);
  }
  return lines;
}

TEST(RenderThreads, TwoDocumentsOnTwoThreadsGiveWhatEachGivesAlone) {
  const std::filesystem::path real = qmtest::CorpusDir() / "pdf" / "real";
  const std::vector<std::filesystem::path> files = {real / "debian-gnu-standards.pdf",
                                                    real / "debian-reference-en.pdf"};
  for (const auto& f : files)
    if (!std::filesystem::exists(f)) QM_SKIP_CORPUS("no " + f.filename().string());
  constexpr int kPages = 3;
  const std::vector<std::string> alone0 = TraceFirstPages(files[0], kPages);
  const std::vector<std::string> alone1 = TraceFirstPages(files[1], kPages);
  ASSERT_GT(alone0.size(), size_t(kPages));
  ASSERT_GT(alone1.size(), size_t(kPages));
  // Two different files, then the same file as two documents: nothing is shared but process-wide
  // caches, which must be safe.
  for (const auto& [first, second] : {std::pair{0, 1}, std::pair{0, 0}}) {
    std::vector<std::string> together[2];
    std::thread a([&, first = first] { together[0] = TraceFirstPages(files[first], kPages); });
    std::thread b([&, second = second] { together[1] = TraceFirstPages(files[second], kPages); });
    a.join();
    b.join();
    EXPECT_EQ(together[0], first == 0 ? alone0 : alone1);
    EXPECT_EQ(together[1], second == 0 ? alone0 : alone1);
  }
}

// The pixels of page 1 of File drawn Times over with GDI+ (or GDI) on the work bitmap.
std::vector<std::string> DrawPage(const std::string& File, bool GDIPlus, int Times) {
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, File) != 0) return {"not loaded"};
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  settings.UseGDIPlus = GDIPlus;
  std::vector<std::string> pixels;
  for (int i = 0; i < Times; ++i) {
    std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, {}, 2, settings, 100);
    const platform::TBitmap& b = *r->WorkBitmap;
    pixels.emplace_back(reinterpret_cast<const char*>(b.ScanLine(0)), size_t(b.RowBytes()) * size_t(b.Height()));
  }
  return pixels;
}

TEST(RenderThreads, TwoDocumentsDrawTheSameBitmapsOnTwoThreads) {
  // Both back ends start, draw and stop on each thread while the other does the same.
  const std::string files[2] = {
      rendertest::PageFile("1 0 0 RG 6 w 1 J [12 4] 0 d 20 20 m 180 40 l 100 180 l h S "
                           "q 50 50 100 100 re W n 0 0 1 rg 0 0 200 200 re f Q",
                           "/Rotate 90"),
      rendertest::PageFile("0.2 0.4 0.6 rg 100 20 m 180 20 180 180 100 180 c 20 180 20 20 100 20 c f 0 1 1 0 k "
                           "10 10 50 50 re f")};
  for (bool gdiplus : {true, false}) {
    SCOPED_TRACE(gdiplus ? "GDI+" : "GDI");
    const std::vector<std::string> alone0 = DrawPage(files[0], gdiplus, 4);
    const std::vector<std::string> alone1 = DrawPage(files[1], gdiplus, 4);
    ASSERT_EQ(alone0.size(), 4u);
    EXPECT_NE(alone0[0], alone1[0]);
    std::vector<std::string> together[2];
    std::thread a([&] { together[0] = DrawPage(files[0], gdiplus, 4); });
    std::thread b([&] { together[1] = DrawPage(files[1], gdiplus, 4); });
    a.join();
    b.join();
    EXPECT_TRUE(together[0] == alone0);
    EXPECT_TRUE(together[1] == alone1);
  }
}

// Two documents showing text in the same fonts, drawn at once: each keeps its own glyph masks, and
// each draws what it draws alone.
TEST(RenderThreads, TwoDocumentsOfTheSameFontsDrawTheirGlyphMasksOnTwoThreads) {
  const std::string fonts =
      "/Resources << /Font << /F1 5 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const std::vector<doctest::TExtra> helvetica = {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  const std::string files[2] = {
      rendertest::PageFile("BT /F1 11 Tf 10 150 Td (Glyphs drawn once) Tj 0 -20 Td (Glyphs drawn twice) Tj ET", fonts,
                           helvetica),
      rendertest::PageFile("BT /F2 9 Tf 10 120 Td 12 TL (The same glyphs) ' (in another size) ' ET", fonts, helvetica)};
  const std::vector<std::string> alone0 = DrawPage(files[0], true, 3);
  const std::vector<std::string> alone1 = DrawPage(files[1], true, 3);
  ASSERT_EQ(alone0.size(), 3u);
  std::vector<std::string> together[2];
  std::thread a([&] { together[0] = DrawPage(files[0], true, 3); });
  std::thread b([&] { together[1] = DrawPage(files[1], true, 3); });
  a.join();
  b.join();
  EXPECT_TRUE(together[0] == alone0);
  EXPECT_TRUE(together[1] == alone1);
}

// One document's pages asked for on two threads at once (thumbnails on workers) while a third drops
// the document's font collection now and then: renders take turns over the shared fonts and each
// gives the bitmap it gives alone.
TEST(RenderThreads, OneDocumentOnTwoThreadsTakesTurns) {
  TPDFDocument doc;
  ASSERT_EQ(
      doctest::LoadBytes(doc, rendertest::PageFile("BT /F1 24 Tf 20 100 Td (Ag) Tj /F2 18 Tf (x) Tj ET",
                                                   "/Resources << /Font << /F1 5 0 R /F2 << /Type /Font "
                                                   "/Subtype /Type1 /BaseFont /Courier >> >> >>",
                                                   {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"}})),
      0);
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  const auto draw = [&] {
    std::unique_ptr<TPDFRenderer> r = doc.PageTree->RenderPage(1, 0, {}, 2, settings, 72);
    const platform::TBitmap& b = *r->WorkBitmap;
    return std::string(reinterpret_cast<const char*>(b.ScanLine(0)), size_t(b.RowBytes()) * size_t(b.Height()));
  };
  const std::string alone = draw();
  ASSERT_FALSE(alone.empty());
  std::vector<std::string> pixels[2];
  std::thread a([&] {
    for (int i = 0; i < 4; ++i) pixels[0].push_back(draw());
  });
  std::thread b([&] {
    for (int i = 0; i < 4; ++i) pixels[1].push_back(draw());
  });
  std::thread c([&] {
    for (int i = 0; i < 4; ++i) doc.PageTree->ResetRenderFonts();
  });
  a.join();
  b.join();
  c.join();
  for (const auto& list : pixels) {
    ASSERT_EQ(list.size(), 4u);
    for (const std::string& p : list) EXPECT_TRUE(p == alone);
  }
}

}  // namespace
}  // namespace engine
