// A row's file renamed and destroyed, and the three document lists of a host-driven editing run kept
// in step by renames, destroys and saves; through the functions and through the row's own buttons.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/shell/controls/PictureControls.h"
#include "app/workspace/rows/Component.h"
#include "app/workspace/rows/DocumentFiles.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

namespace {

namespace fs = std::filesystem;

class DocumentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "run");
    app::TempFolder = (dir / "temp").string() + "/";
    app::RunMode = 2;
    app::CreatedDocumentList.clear();
    app::HostDocumentList.clear();
    app::DestroyedHostList.clear();
  }
  void TearDown() override {
    app::RunMode = 1;
    app::TempFolder.clear();
    app::CreatedDocumentList.clear();
    app::HostDocumentList.clear();
    app::DestroyedHostList.clear();
  }
  std::string Made(const std::string& Name, const std::string& Text = "%PDF-1.4 a document") {
    const std::string Path = (dir / "run" / Name).string();
    WriteFile(Path, Text);
    return Path;
  }
  TempDir dir;
};

TEST_F(DocumentFilesTest, RenamesMoveTheProgramsFilesAndCopyTheUsersOwn) {
  const std::string Run = (dir / "run").string() + "/";
  // A host document the program holds is moved; its host entry follows.
  app::TDocumentFile Host{Made("a.pdf"), "HOSTA", 1, false, false};
  app::HostDocumentList = {"HOSTA=" + Host.FileName};
  app::RenameDocumentFile(Host, "b.pdf");
  EXPECT_EQ(Host.FileName, Run + "b.pdf");
  EXPECT_TRUE(Host.Modified);
  EXPECT_FALSE(fs::exists(Run + "a.pdf"));
  EXPECT_EQ(ReadFile(Run + "b.pdf"), "%PDF-1.4 a document");
  EXPECT_EQ(app::HostDocumentList, std::vector<std::string>{"HOSTA=" + Run + "b.pdf"});

  // A name that exists fails for a file the program made: both files and the row stay.
  app::TDocumentFile Own{Made("c.pdf", "c"), "", 3, false, false};
  Made("taken.pdf", "taken");
  try {
    app::RenameDocumentFile(Own, "taken.pdf");
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()), "File exists for \"" + Run + "taken.pdf\"");
  }
  EXPECT_EQ(Own.FileName, Run + "c.pdf");
  EXPECT_FALSE(Own.Modified);
  EXPECT_EQ(ReadFile(Run + "taken.pdf"), "taken");

  // The user's own file stays where it is; the row goes on with a copy in a private temp folder,
  // and its created-list entry follows.
  app::TDocumentFile User{Made("user.pdf", "mine"), "", 0, false, false};
  app::CreatedDocumentList = {User.FileName};
  app::RenameDocumentFile(User, "new name.pdf");
  EXPECT_EQ(ReadFile(Run + "user.pdf"), "mine");
  EXPECT_EQ(User.FileName.rfind(app::TempFolder, 0), 0u) << User.FileName;
  EXPECT_EQ(fs::path(User.FileName).filename(), "new name.pdf");
  EXPECT_EQ(fs::path(User.FileName).parent_path().filename().string().back(), '+');
  EXPECT_EQ(ReadFile(User.FileName), "mine");
  EXPECT_EQ(app::CreatedDocumentList, std::vector<std::string>{User.FileName});

  // A row whose file does not exist only changes its name; an untitled row with a file becomes the
  // program's (origin 2).
  app::TDocumentFile Missing{Run + "none.pdf", "", 0, true, false};
  app::RenameDocumentFile(Missing, "some.pdf");
  EXPECT_EQ(Missing.FileName, Run + "some.pdf");
  EXPECT_EQ(Missing.FileOrigin, 0);
  EXPECT_FALSE(Missing.Modified);
  app::TDocumentFile Untitled{Made("Untitled1.pdf"), "", 0, true, false};
  app::RenameDocumentFile(Untitled, "titled.pdf");
  EXPECT_EQ(Untitled.FileOrigin, 2);
  EXPECT_TRUE(Untitled.Modified);
}

TEST_F(DocumentFilesTest, DestroyAndRemoveForgetTheRowAndDeleteOnlyWhatTheProgramMade) {
  struct TCase {
    app::TDocumentFile Row;
    bool Destroy;
    bool FileStays;
    std::vector<std::string> Created, Host, Destroyed;
  };
  const std::string HostFile = Made("host.pdf"), Sent = Made("sent.pdf"), New = Made("new.pdf"),
                    Saved = Made("saved.pdf"), User = Made("user.pdf");
  const TCase Cases[] = {
      {{HostFile, "H1", 2, false, false}, true, false, {New}, {"H2=" + Sent}, {"H1"}},
      {{Sent, "H2", 1, false, false}, true, true, {New}, {"H1=" + HostFile}, {"H2"}},
      {{New, "", 2, false, false}, true, false, {}, {"H1=" + HostFile, "H2=" + Sent}, {}},
      {{User, "", 0, false, false}, true, true, {New}, {"H1=" + HostFile, "H2=" + Sent}, {}},
      {{Sent, "H2", 1, false, false}, false, true, {New}, {"H1=" + HostFile}, {}},
      {{Saved, "", 3, false, false}, false, true, {New}, {"H1=" + HostFile, "H2=" + Sent}, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Row.FileName + (C.Destroy ? " destroyed" : " removed"));
    WriteFile(C.Row.FileName, "%PDF");
    app::CreatedDocumentList = {New, Saved};
    app::HostDocumentList = {"H1=" + HostFile, "H2=" + Sent};
    app::DestroyedHostList.clear();
    if (C.Destroy)
      app::DestroyDocumentFile(C.Row);
    else
      app::RemoveHostDocument(C.Row);
    std::vector<std::string> Created = C.Created;
    if (C.Row.FileName != Saved) Created.push_back(Saved);
    EXPECT_EQ(app::CreatedDocumentList, Created);
    EXPECT_EQ(app::HostDocumentList, C.Host);
    EXPECT_EQ(app::DestroyedHostList, C.Destroyed);
    EXPECT_EQ(fs::exists(C.Row.FileName), C.FileStays);
  }
}

TEST_F(DocumentFilesTest, SavesInAHostRunStayInTheRunsFolderAndEnterTheLists) {
  const std::string Run = (dir / "run").string() + "/";
  app::TDocumentFile New{Run + "Untitled1.pdf", "", 2, true, false};
  EXPECT_EQ(app::SaveTarget(New, "/elsewhere/report.pdf", true), Run + "report.pdf");
  EXPECT_EQ(app::SaveTarget(New, "/elsewhere/report.pdf", false), "/elsewhere/report.pdf");
  app::NoteHostSave(New, Run + "report.pdf", true, true, false);
  EXPECT_EQ(New.FileName, Run + "report.pdf");
  EXPECT_EQ(New.FileOrigin, 3);
  EXPECT_EQ(app::CreatedDocumentList, std::vector<std::string>{Run + "report.pdf"});
  // Saved again unchanged under its name: no list changes.
  New.Untitled = false;
  app::NoteHostSave(New, Run + "report.pdf", true, false, false);
  EXPECT_EQ(app::CreatedDocumentList, std::vector<std::string>{Run + "report.pdf"});
  // Under a new name: its entry follows.
  app::NoteHostSave(New, Run + "final.pdf", true, false, false);
  EXPECT_EQ(app::CreatedDocumentList, std::vector<std::string>{Run + "final.pdf"});
  // A host document saved after a change: its host entry takes the file.
  app::TDocumentFile Host{Run + "sent.pdf", "H1", 1, false, true};
  app::NoteHostSave(Host, Run + "sent.pdf", true, false, true);
  EXPECT_EQ(app::HostDocumentList, std::vector<std::string>{"H1=" + Run + "sent.pdf"});
  // A copy (Save As in a host run) and any standalone save leave the lists.
  app::NoteHostSave(Host, Run + "copy.pdf", false, false, true);
  app::RunMode = 1;
  app::NoteHostSave(New, Run + "other.pdf", true, true, true);
  EXPECT_EQ(app::HostDocumentList, std::vector<std::string>{"H1=" + Run + "sent.pdf"});
  EXPECT_EQ(app::CreatedDocumentList, std::vector<std::string>{Run + "final.pdf"});
}

// The row's own buttons in a host-driven editing run: a host document shows Rename and Delete, a new
// document no Delete; the check box hides and shows the pages.
TEST_F(MainWindowTest, HostRunRowsRenameAndDestroyThroughTheirButtons) {
  const fs::path Sample = CorpusDir() / "pdf/basic/pdfium-rectangles.pdf";
  if (!fs::exists(Sample)) QM_SKIP_CORPUS("pdf/basic/pdfium-rectangles.pdf");
  fs::create_directories(dir / "run");
  const std::string Sent = (dir / "run" / "sent.pdf").string();
  qmtest::CopyFixture(Sample, Sent);
  app::RunMode = 2;
  app::HostFileList = {Sent + "=HOSTDOC"};
  app::HostDocumentList.clear();
  app::DestroyedHostList.clear();
  app::CreatedDocumentList.clear();
  struct TReset {
    ~TReset() {
      app::RunMode = 1;
      app::HostFileList.clear();
      app::HostDocumentList.clear();
      app::DestroyedHostList.clear();
    }
  } Reset;
  std::string Typed = "renamed.txt";
  app::MsgBoxShownHook = [this, &Typed](app::TKQMsgBox& Box) {
    Messages.push_back(Box.lblMessage->Caption);
    if (!Box.EdText->isHidden()) Box.EdText->SetText(Typed);
    QTimer::singleShot(0, &Box, [this, &Box] { Box.SetModalResult(Answer); });
  };
  Open({});
  app::TKQLiner* Row = Window->Support->Comp->AddDocument(0, Sent, 1);
  ASSERT_TRUE(Row->LoadDocument());
  app::TKQLiner* Fresh = Window->Support->Comp->AddDocument(-1, "", 0);
  Fresh->LoadDocument();
  Window->Support->Arrange();
  EXPECT_EQ(Row->HostName, "HOSTDOC");
  EXPECT_TRUE(Row->DeleteButton->isVisible());
  EXPECT_FALSE(Fresh->DeleteButton->isVisible());
  EXPECT_EQ(Row->SaveButton->toolTip().toStdString(), "Rename");

  // The check box: pages hidden, the row below moves up; shown again.
  const int FreshTop = Fresh->y();
  QTest::mouseClick(Row->CheckBox, Qt::LeftButton);
  EXPECT_FALSE(Row->Expanded);
  EXPECT_EQ(Row->height(), app::TKQLiner::kCollapsedHeight);
  EXPECT_EQ(Fresh->y(), FreshTop - (app::TKQLiner::kExpandedHeight - app::TKQLiner::kCollapsedHeight));
  QTest::mouseClick(Row->CheckBox, Qt::LeftButton);
  EXPECT_TRUE(Row->Expanded);
  EXPECT_EQ(Fresh->y(), FreshTop);

  // Rename: the typed name becomes a ".pdf" in the run's folder; the host entry follows.
  Answer = platform::ui::mrOk;
  QTest::mouseClick(Row->SaveButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  const std::string Renamed = (dir / "run" / "renamed.pdf").string();
  EXPECT_EQ(Row->FileName, Renamed);
  EXPECT_TRUE(fs::exists(Renamed));
  EXPECT_FALSE(fs::exists(Sent));
  EXPECT_TRUE(Row->Modified);
  EXPECT_EQ(app::HostDocumentList, std::vector<std::string>{"HOSTDOC=" + Renamed});
  // An unchanged name is no rename; an empty one is refused with its message.
  Typed = "renamed.pdf";
  QTest::mouseClick(Row->SaveButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Row->FileName, Renamed);
  Messages.clear();
  Typed = "  .pdf";
  QTest::mouseClick(Row->SaveButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return Messages.size() >= 2; }, qmtest::Patience(30000)));
  EXPECT_EQ(Messages.back(), "File name can not be empty.");
  EXPECT_EQ(Row->FileName, Renamed);

  // Destroy: asked, the row goes, the host document is listed destroyed; the host's file stays.
  Messages.clear();
  Answer = platform::ui::mrYes;
  QTest::mouseClick(Row->DeleteButton, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Messages, std::vector<std::string>{"Destroy this document?"});
  EXPECT_EQ(Window->Support->Rows().size(), 1u);
  EXPECT_TRUE(app::HostDocumentList.empty());
  EXPECT_EQ(app::DestroyedHostList, std::vector<std::string>{"HOSTDOC"});
  EXPECT_TRUE(fs::exists(Renamed));
}

}  // namespace

}  // namespace qmtest
