// Files that do not load whole: a page that cannot be copied out stops the load with its message and
// leaves no row; damaged files either open or give one message and no row, never a crash.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/workspace/PrivateMessages.h"
#include "app/workspace/rows/Component.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

// Three pages whose second one draws from object 9, held in an object stream that cannot be read:
// the file opens, pages 1 and 3 copy out, page 2 does not.
std::string PageTwoLost() {
  const std::string Content = "0 0 1 rg 20 20 160 160 re f";
  const std::string Objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 9 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /ObjStm /N 1 /First 4 /Length 23 /Filter /FlateDecode >>\nstream\ngarbage garbage garbage\nendstream",
  };
  std::string Out = "%PDF-1.5\n";
  std::vector<size_t> Offsets;
  for (size_t i = 0; i < std::size(Objects); ++i) {
    Offsets.push_back(Out.size());
    Out += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
  }
  const size_t XRef = Out.size();
  // Index rows of 1 + 4 + 2 bytes: object 0 free, 1 to 7 in the file, 8 this stream, 9 in stream 7.
  std::string Rows;
  auto Row = [&Rows](int Type, size_t A, int B) {
    Rows += char(Type);
    for (int Shift = 24; Shift >= 0; Shift -= 8) Rows += char((A >> Shift) & 0xFF);
    Rows += char((B >> 8) & 0xFF);
    Rows += char(B & 0xFF);
  };
  Row(0, 0, 65535);
  for (size_t Offset : Offsets) Row(1, Offset, 0);
  Row(1, XRef, 0);
  Row(2, 7, 0);
  Out += "8 0 obj\n<< /Type /XRef /Size 10 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(Rows.size()) +
         " >>\nstream\n" + Rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(XRef) + "\n%%EOF\n";
  return Out;
}

}  // namespace

TEST_F(MainWindowTest, APageThatCannotBeCopiedOutStopsTheLoadAndLeavesNoRow) {
  const std::string File = (dir / "page two lost.pdf").string();
  WriteFile(File, PageTwoLost());
  Open({File});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Messages.size(), 1u);
  const std::string Expected = "Error processing the page 2 in \"" + File + "\" document (Process)";
  EXPECT_EQ(Messages[0].substr(0, Expected.size()), Expected) << Messages[0];
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Window->Support->Rows().empty());
}

TEST_F(MainWindowTest, DamagedCorpusFilesOpenOrGiveOneMessageAndNoRow) {
  const auto Files = CorpusFiles("pdf/damaged", ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("pdf/damaged");
  Open({});
  size_t Opened = 0;
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.string());
    Messages.clear();
    const auto Rows = LoadPosted(File.string());
    if (Messages.empty()) {
      // A tree that yields no page opens as an empty row, as a document without pages does.
      ASSERT_EQ(Rows.size(), 1u);
      Opened += Rows[0]->Strip->Count() > 0;
      Window->Support->Comp->RemoveDocument(Rows[0]);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
      EXPECT_EQ(Messages.size(), 1u);
      // The one message may name pages the tree lists and the file lost: the row holds the others.
      if (Messages[0].find("is damaged: its page tree names") != std::string::npos) {
        ASSERT_EQ(Rows.size(), 1u) << Messages[0];
        Window->Support->Comp->RemoveDocument(Rows[0]);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      } else {
        EXPECT_TRUE(Rows.empty()) << Messages[0];
      }
    }
  }
  EXPECT_GT(Opened, 0u);
}

namespace {

// A one-page file whose catalog's Pages is object 2 as given, its page object 4 drawing a square.
std::string FileWithPagesNode(const std::string& Node, const std::vector<std::string>& Extra = {}) {
  const std::string Content = "0 0 1 rg 20 20 160 160 re f";
  std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", Node,
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>"};
  Objects.insert(Objects.end(), Extra.begin(), Extra.end());
  return PdfFromObjects(Objects);
}

// A fuzzed file without startxref whose trailer names /Root 0 0 R (number 0 is never an object,
// though a garbled header reads "0 0 obj"): its first catalog's tree holds a page, cut by garbage
// when PageCut, and its later catalog names LaterPages.
std::string FileWithRootZero(const std::string& LaterPages, bool PageCut) {
  static const char kCut[] = "/Cont\x00\xff\x13garbage\xfe(((\n";
  const std::string Content = "0 0 1 rg 20 20 160 160 re f";
  std::string Pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  Pdf += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  Pdf += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
  Pdf += PageCut ? std::string(kCut, sizeof kCut - 1) : std::string("/Contents 4 0 R >>\nendobj\n");
  Pdf += "4 0 obj\n<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream\nendobj\n";
  Pdf += "5 0 obj\n<< /Type /Catalog /Pages " + LaterPages + " >>\nendobj\n";
  Pdf += "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  return Pdf + "0 0 obj <</Typf/Pages /Count 1 /Kids[1 0 R]>>\nendobj\ntrailer\n<< /Size 8 /Root 0 0 R >>\n%%EOF\n";
}

}  // namespace

// Files the damage left without a page tree, or encrypted without a trailer to decrypt them by,
// loaded into the window as a user loads them: the program gives the answer every other road gives.
// A file it refuses is named in the failed-files box and leaves no row; one it opens has the pages
// the loader reads.
TEST_F(MainWindowTest, DamagedFilesGetTheAnswerEveryOtherRoadGives) {
  const std::string Sound = FileWithPagesNode("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  const std::string Encrypted = FileWithPagesNode("<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                                                  {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" +
                                                   std::string(64, 'a') + "> /U <" + std::string(64, 'b') + "> >>"});
  const std::string ByCertificates = FileWithPagesNode(
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 /Length 128 /Recipients [<3082>] >>"});
  const std::string Quote = "% 7 0 obj << /Filter /Standard /V 2 /O (o) /U (u) >> endobj";
  const std::string Quoting =
      FileWithPagesNode("<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                        {"<< /Length " + std::to_string(Quote.size()) + " >>\nstream\n" + Quote + "\nendstream"});
  const struct {
    const char* Name;
    std::string Pdf;
    int Pages;         // -1: refused
    const char* Said;  // in the refusal
  } Cases[] = {
      {"encrypted, cut before its trailer", Encrypted.substr(0, Encrypted.rfind("trailer")), -1,
       "is an encryption dictionary (Filter /Standard) that no trailer left in the damaged file names"},
      {"encrypted by certificates, cut before its trailer", ByCertificates.substr(0, ByCertificates.rfind("trailer")),
       -1, "is an encryption dictionary (Filter /Adobe.PubSec) that no trailer left in the damaged file names"},
      {"plain, a stream quoting an encryption dictionary, cut before its trailer",
       Quoting.substr(0, Quoting.rfind("trailer")), 1, ""},
      {"the page-tree node cut to garbage", FileWithPagesNode(std::string("<< /Type /Pag\0\xff\x13garbage\xfe(((", 27)),
       -1, "no catalog with a page tree, even after a rebuild"},
      {"a node that lost its Kids and Count", FileWithPagesNode("<< /Type /Pages >>"), 0, ""},
      {"a page in the node's place", FileWithPagesNode("<< /Type /Page /MediaBox [0 0 200 200] /Contents 3 0 R >>"), 1,
       ""},
      {"a hex string the damage left open", FileWithPagesNode("<< /Type /Pages /Kids [4 0 R] /Count 1 <1e"), 1, ""},
      {"sound", Sound, 1, ""},
      // The program once opened this one as a blank page that no other road read.
      {"Root 0 0 R, the later catalog naming a garbled tree", FileWithRootZero("6 0 R", true), -1,
       "no catalog with a page tree, even after a rebuild"},
      {"Root 0 0 R, the later catalog naming a font", FileWithRootZero("7 0 R", false), 1, ""},
  };
  Open({});
  int Index = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = (dir / ("damaged " + std::to_string(++Index) + ".pdf")).string();
    WriteFile(File, C.Pdf);
    Messages.clear();
    const auto Rows = LoadPosted(File);
    if (C.Pages < 0) {
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_EQ(Messages[0].rfind("Can not process document (OnDropLoad pdf).\r\n" + File + "\r\n'" + File + "'", 0),
                0u)
          << Messages[0];
      EXPECT_NE(Messages[0].find(C.Said), std::string::npos) << Messages[0];
      EXPECT_TRUE(Rows.empty());
      continue;
    }
    EXPECT_TRUE(Messages.empty()) << Messages[0];
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0]->Strip->Count(), C.Pages);
    Window->Support->Comp->RemoveDocument(Rows[0]);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace qmtest
