// The loading workers share what one page's drawing read with the pages after it (glyph masks,
// fonts read once per worker): every picture they make is the one its page alone makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/workspace/pages/PageLoader.h"
#include "app/workspace/pages/PagePicture.h"
#include "app/workspace/pages/ShownPicture.h"
#include "engine/api/Facade.h"
#include "engine/core/direct/PageExtraction.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Bytes(platform::TStream& Stream) {
  std::string Out(size_t(Stream.Size()), '\0');
  Stream.SetPosition(0);
  if (!Out.empty()) Stream.ReadBuffer(Out.data(), int64_t(Out.size()));
  Stream.SetPosition(0);
  return Out;
}

// The pages a loader of Workers makes of File, once it has opened it: every page, or the first
// Enough of them (the loader is then dropped with the rest under way).
std::vector<app::TPageLoader::TPage> LoadAll(const std::filesystem::path& File, int32_t Workers,
                                             size_t Enough = size_t(-1),
                                             int64_t WholeReadLimit = app::TPageLoader::kWholeReadLimit,
                                             bool* ReadWhole = nullptr) {
  app::TPageLoader Loader(File.string(), Workers, nullptr, WholeReadLimit);
  std::vector<app::TPageLoader::TPage> Pages;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(qmtest::Patience(600000));
  while (!Loader.Done() && Pages.size() < Enough && std::chrono::steady_clock::now() < Until) {
    for (app::TPageLoader::TPage& Page : Loader.TakeInOrder()) Pages.push_back(std::move(Page));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Loader.OpenState(), app::TPageLoader::TOpenState::Opened);
  if (ReadWhole) *ReadWhole = Loader.ReadWhole();
  return Pages;
}

std::string WithoutID(std::string Text) {
  const size_t At = Text.find("/ID");
  if (At != std::string::npos) Text.erase(At, Text.find(']', At) - At);
  return Text;
}

// Each page is, but for its /ID, the copy a session of File alone makes, and drawn; the pages are
// released. Answers how many copies carry named destinations.
int32_t ExpectCopiesOfASessionAlone(const std::filesystem::path& File, std::vector<app::TPageLoader::TPage>& Pages) {
  engine::TPageExtractionSession Alone;
  EXPECT_EQ(Alone.Open(File.string(), ""), 0);
  int32_t WithNames = 0;
  for (size_t I = 0; I < Pages.size(); ++I) {
    app::TPageLoader::TPage& Page = Pages[I];
    EXPECT_EQ(Page.Number, int32_t(I) + 1);
    EXPECT_TRUE(Page.Extracted && Page.Rendered) << Page.Number << ": " << Page.ErrorText;
    EXPECT_EQ(Page.Picture->Size(), 14 + 40 + 160 * 160 * 3) << Page.Number;
    // Decoded for the window on the worker, as the window would decode it.
    EXPECT_TRUE(!Page.Shown.isNull() && Page.Shown == app::DecodeShownPicture(*Page.Picture)) << Page.Number;
    platform::TMemoryStream Own;
    EXPECT_EQ(Alone.ExtractPages(std::to_string(Page.Number), 0, Own), 0);
    const std::string Copy = Bytes(*Page.PDF);
    EXPECT_TRUE(WithoutID(Copy) == WithoutID(Bytes(Own))) << "page " << Page.Number;
    if (Copy.find("/Dests") != std::string::npos) ++WithNames;
    app::TKQMemoryStream::Release(Page.Picture);
    app::TKQMemoryStream::Release(Page.PDF);
  }
  return WithNames;
}

TEST(PageLoader, PicturesOfSharedFontsAreThoseOfEachPageAlone) {
  const std::filesystem::path File = qmtest::CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!std::filesystem::exists(File)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  std::vector<app::TPageLoader::TPage> Pages = LoadAll(File, 2);
  ASSERT_EQ(Pages.size(), 14u);
  engine::TVarnettePDFLibrary Facade;
  for (app::TPageLoader::TPage& Page : Pages) {
    EXPECT_TRUE(Page.Rendered) << Page.Number << ": " << Page.ErrorText;
    platform::TMemoryStream Alone;
    int32_t Annotations = 0;
    std::string Error;
    ASSERT_TRUE(app::RenderThumbnailOfStream(Facade, *Page.PDF, Alone, Annotations, Error)) << Error;
    EXPECT_EQ(Annotations, Page.AnnotationCount) << Page.Number;
    EXPECT_TRUE(Bytes(Alone) == Bytes(*Page.Picture)) << "page " << Page.Number;
    app::TKQMemoryStream::Release(Page.Picture);
    app::TKQMemoryStream::Release(Page.PDF);
  }
}

// The first worker to open a file counts its pages while the others already copy out the first
// ones, as if the file had enough: with more workers than pages, trees that hold none, or trees
// whose counts lie, exactly the pages a session alone counts come out, in order, each copied out,
// and none past them.
TEST(PageLoaderThreads, PagesTakenBeforeTheCountAreThoseOfTheCount) {
  const char* const Files[] = {"pdf/basic/pdfjs-tracemonkey.pdf", "pdf/structure/pdfium-page_tree_empty_node.pdf",
                               "pdf/damaged/pdfjs-Pages-tree-refs.pdf",
                               "pdf/damaged/opf-T02-02_007_page-tree-wrong-count.pdf",
                               "pdf/damaged/qpdf-pages-loop.pdf"};
  for (const char* Name : Files) {
    SCOPED_TRACE(Name);
    const std::filesystem::path File = qmtest::CorpusDir() / Name;
    if (!std::filesystem::exists(File)) QM_SKIP_CORPUS(Name);
    engine::TPageExtractionSession Alone;
    ASSERT_EQ(Alone.Open(File.string(), ""), 0);
    const int32_t Count = Alone.GetPageCount();
    for (int32_t Workers : {1, 8}) {
      std::vector<app::TPageLoader::TPage> Pages = LoadAll(File, Workers);
      ASSERT_EQ(int32_t(Pages.size()), Count) << Workers;
      for (size_t I = 0; I < Pages.size(); ++I) {
        EXPECT_EQ(Pages[I].Number, int32_t(I) + 1);
        EXPECT_TRUE(Pages[I].Extracted) << Pages[I].ErrorText;
        app::TKQMemoryStream::Release(Pages[I].Picture);
        app::TKQMemoryStream::Release(Pages[I].PDF);
      }
    }
  }
}

// Whatever a file turns out to be, the caller hears of it: the worker that decided how the file
// opened calls OnReady once it has said so.
TEST(PageLoaderThreads, TheCallerHearsHowTheFileOpened) {
  const struct {
    const char* Name;
    app::TPageLoader::TOpenState State;
  } Cases[] = {
      {"pdf/encrypted/opf-simple-password-copy.pdf", app::TPageLoader::TOpenState::Encrypted},
      {"pdf/encrypted/pdfium-encrypted.pdf", app::TPageLoader::TOpenState::Failed},
      {"pdf/basic/pdfjs-tracemonkey.pdf", app::TPageLoader::TOpenState::Opened},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::filesystem::path File = qmtest::CorpusDir() / C.Name;
    if (!std::filesystem::exists(File)) QM_SKIP_CORPUS(C.Name);
    for (int32_t Workers : {1, 4}) {
      std::atomic<bool> Heard{false};
      app::TPageLoader Loader(File.string(), Workers, [&] { Heard = true; });
      const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(qmtest::Patience(120000));
      while (!(Heard && Loader.OpenState() != app::TPageLoader::TOpenState::Pending) &&
             std::chrono::steady_clock::now() < Until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(Heard) << Workers;
      EXPECT_EQ(Loader.OpenState(), C.State) << Workers;
    }
  }
}

// The workers' sessions read the file's named destinations once between them, on whichever thread
// comes first: every page they copy out is, but for its /ID, the copy a session of its own makes,
// held in a stream of just its size. The first page, drawn meanwhile from a copy without the
// names, has the picture its own copy draws.
TEST(PageLoaderThreads, PagesCopiedOutWithSharedDestinationsAreThoseOfASessionAlone) {
  const std::filesystem::path File = qmtest::CorpusDir() / "pdf/real/debian-gnu-standards.pdf";
  if (!std::filesystem::exists(File)) QM_SKIP_CORPUS("pdf/real/debian-gnu-standards.pdf");
  std::vector<app::TPageLoader::TPage> Pages = LoadAll(File, 4);
  ASSERT_EQ(Pages.size(), 90u);
  engine::TVarnettePDFLibrary Facade;
  platform::TMemoryStream Alone;
  int32_t Annotations = 0;
  std::string Error;
  ASSERT_TRUE(app::RenderThumbnailOfStream(Facade, *Pages[0].PDF, Alone, Annotations, Error)) << Error;
  EXPECT_EQ(Annotations, Pages[0].AnnotationCount);
  EXPECT_TRUE(Bytes(Alone) == Bytes(*Pages[0].Picture));
  // The manual's names tree leads into its pages: the copies carry their part of it.
  EXPECT_GT(ExpectCopiesOfASessionAlone(File, Pages), 10);
}

// A long manual, read into huge pages, whose objects lie in object streams: the worker with the
// count and the worker with the first page go to them at once, decoding what they need of the
// streams while the others decode their shares. Its first pages, drawn by 8 workers, are those of a
// session alone.
TEST(PageLoaderThreads, FirstPagesOfALongManualAreThoseOfASessionAlone) {
  const std::filesystem::path File = qmtest::CorpusDir() / "pdf/real/debian-texlive-pgfmanual.pdf";
  if (!std::filesystem::exists(File)) QM_SKIP_CORPUS("pdf/real/debian-texlive-pgfmanual.pdf");
  ASSERT_GT(std::filesystem::file_size(File), size_t(4) << 20);
  std::vector<app::TPageLoader::TPage> Pages = LoadAll(File, 8, 20);
  ASSERT_GE(Pages.size(), 20u);
  ExpectCopiesOfASessionAlone(File, Pages);
}

}  // namespace

// The file is checked before it is read whole: one without a PDF header fails unread whatever its
// size, and one that is larger than the limit or does not end as a PDF does is read by the
// sessions through the file itself, its pages the same.
TEST(PageLoader, FilesAreCheckedBeforeTheyAreReadWhole) {
  qmtest::TempDir Dir;
  const auto Sparse = [&](const char* Name, const std::string& Head, int64_t Size) {
    const std::string Path = (Dir / Name).string();
    std::ofstream(Path, std::ios::binary) << Head;
    std::filesystem::resize_file(Path, uintmax_t(Size));
    return Path;
  };
  const std::string Zeros = Sparse("zeros.pdf", "", int64_t(1) << 30);
  const std::string Headed = Sparse("headed.pdf", "%PDF-1.4\n", int64_t(64) << 20);
  const std::string Fifo = (Dir / "fifo.pdf").string();
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const struct {
    std::string File;
    std::string Error;  // what the open error holds
  } Failing[] = {
      {Zeros, "\"" + Zeros + "\" is not a PDF file: no PDF header in its first 1024 bytes"},
      {Fifo, "\"" + Fifo + "\" is not a regular file"},
      {Headed, Headed},  // the engine's own reason, which names the file
      {(Dir / "missing.pdf").string(), "No such file or directory"},
  };
  for (const auto& C : Failing) {
    SCOPED_TRACE(C.File);
    app::TPageLoader Loader(C.File, 2, nullptr);
    const auto Until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!Loader.Done() && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Loader.OpenState(), app::TPageLoader::TOpenState::Failed);
    EXPECT_NE(Loader.OpenError().find(C.Error), std::string::npos) << Loader.OpenError();
    EXPECT_FALSE(Loader.ReadWhole());
  }

  const std::filesystem::path Real = qmtest::CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!std::filesystem::exists(Real)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  // The same document with bytes after its end, as a download cut or padded leaves it.
  const std::string Padded = (Dir / "padded.pdf").string();
  qmtest::CopyFixture(Real, Padded);
  std::ofstream(Padded, std::ios::binary | std::ios::app) << std::string(4096, ' ') << "trailing words";
  const struct {
    std::string File;
    int64_t Limit;
    bool Whole;
  } Opening[] = {
      {Real.string(), app::TPageLoader::kWholeReadLimit, true},
      {Real.string(), 4096, false},
      {Padded, app::TPageLoader::kWholeReadLimit, false},
  };
  for (const auto& C : Opening) {
    SCOPED_TRACE(C.File + " " + std::to_string(C.Limit));
    bool Whole = !C.Whole;
    std::vector<app::TPageLoader::TPage> Pages = LoadAll(C.File, 4, size_t(-1), C.Limit, &Whole);
    EXPECT_EQ(Whole, C.Whole);
    ASSERT_EQ(Pages.size(), 14u);
    ExpectCopiesOfASessionAlone(Real, Pages);
  }
}
