// The loading workers share what one page's drawing read with the pages after it (glyph masks,
// fonts read once per worker): every picture they make is the one its page alone makes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/core/PagePicture.h"
#include "app/workspace/PageLoader.h"
#include "engine/api/Facade.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads the whole stream from its start, wherever its position was, and leaves it back at 0 for
// the next reader. An empty stream gives an empty string without a read.
std::string Bytes(platform::TStream& Stream) {
  std::string Out(size_t(Stream.Size()), '\0');
  Stream.SetPosition(0);
  if (!Out.empty()) Stream.ReadBuffer(Out.data(), int64_t(Out.size()));
  Stream.SetPosition(0);
  return Out;
}

TEST(PageLoader, PicturesOfSharedFontsAreThoseOfEachPageAlone) {
  const std::filesystem::path File = qmtest::CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!std::filesystem::exists(File)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  app::TPageLoader Loader(File.string(), 2, nullptr);
  std::vector<app::TPageLoader::TPage> Pages;
  // The deadline keeps a loader that never finishes from hanging the run: after five minutes the
  // loop ends and the checks below judge what has arrived.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!Loader.Done() && std::chrono::steady_clock::now() < Until) {
    for (app::TPageLoader::TPage& Page : Loader.TakeInOrder()) Pages.push_back(std::move(Page));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checked before the count, so a file that did not open is reported as that and not as missing
  // pages.
  ASSERT_EQ(Loader.OpenState(), app::TPageLoader::TOpenState::Opened);
  ASSERT_EQ(Pages.size(), 14u);
  engine::TVarnettePDFLibrary Facade;
  for (app::TPageLoader::TPage& Page : Pages) {
    EXPECT_TRUE(Page.Rendered) << Page.Number << ": " << Page.ErrorText;
    platform::TMemoryStream Alone;
    int32_t Annotations = 0;
    std::string Error;
    // Draws the page again from its own PDF stream, outside the loader, as the reference for both
    // the annotation count and the picture.
    ASSERT_TRUE(app::RenderThumbnailOfStream(Facade, *Page.PDF, Alone, Annotations, Error)) << Error;
    EXPECT_EQ(Annotations, Page.AnnotationCount) << Page.Number;
    // Compared inside EXPECT_TRUE so that a mismatch prints the page number, not two binary
    // pictures.
    EXPECT_TRUE(Bytes(Alone) == Bytes(*Page.Picture)) << "page " << Page.Number;
    app::TKQMemoryStream::Release(Page.Picture);
    app::TKQMemoryStream::Release(Page.PDF);
  }
}

}  // namespace
