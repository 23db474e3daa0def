// Documents named on the command line open as rows of thumbnails in the real window; files that do
// not open give their message and no row.
#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

// Needs a corpus: with CorpusDir() empty the result would be a relative path, so the test below
// checks for that first.
std::filesystem::path CorpusPdf(const std::string& Name) { return CorpusDir() / "pdf" / Name; }

}  // namespace

TEST_F(MainWindowTest, FilesThatDoNotOpenGiveTheirMessageAndNoRow) {
  if (CorpusDir().empty()) GTEST_SKIP() << CorpusMissing("pdf/encrypted");
  const std::string Garbage = (dir / "not a pdf.pdf").string();
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the window opens it.
  std::ofstream(Garbage) << "this is no PDF file at all\n";
  const std::string Picture = (dir / "b.png").string();
  std::ofstream(Picture) << "png";
  const std::string Missing = (dir / "missing.pdf").string();
  const std::string EmptyPassword = CorpusPdf("encrypted/opf-simple-password-copy.pdf").string();
  const std::string WithPassword = CorpusPdf("encrypted/pdfium-encrypted.pdf").string();
  struct {
    std::string File;
    std::string Message;
    size_t Rows;
  } const Cases[] = {
      {EmptyPassword, "This document is encrypted and it can't be loaded.(opf-simple-password-copy.pdf)", 0},
      {WithPassword, "Can not process document (OnDropLoad pdf).\r\n" + WithPassword, 0},
      {Garbage, "Can not process document (OnDropLoad pdf).\r\n" + Garbage, 0},
      {Missing, "Invalid file name (OnDropLoad pdf).\r\n" + Missing, 0},
      // Pictures get an empty untitled row until images become pages.
      {Picture, "Failed to convert images (Add)", 1},
  };
  for (const auto& C : Cases) {
    // Has to come before Open, or the wait below would end at once on a message left by the
    // previous file.
    Messages.clear();
    Open({C.File});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, 60000)) << C.File;
    // Waiting for idle after the first message lets a second one arrive, so the comparison with a
    // one-element list also catches duplicates.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Messages, std::vector<std::string>{C.Message});
    QApplication::processEvents();
    // Rows dropped through deleteLater go only when their deferred delete event is delivered, and
    // processEvents alone may leave it pending. Sending it here settles the count checked next.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Window->Support->Rows().size(), C.Rows) << C.File;
    if (C.Rows) {
      EXPECT_TRUE(Window->Support->Rows()[0]->Untitled);
      EXPECT_EQ(Window->Support->Rows()[0]->Strip->Count(), 0);
    }
    // Each file gets a new window, so the row count belongs to that file alone.
    Window.reset();
  }
}

}  // namespace qmtest
