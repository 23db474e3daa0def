// The program's main window, driven as a user drives it in an offscreen session.
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/shell/controls/GradientButton.h"
#include "app/shell/controls/GradientShape.h"
#include "app/shell/controls/PictureControls.h"
#include "app/shell/skin/ModuleSkin.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/workspace/objects/DataProperties.h"
#include "app/workspace/objects/Favorites.h"
#include "app/workspace/rows/Component.h"
#include "platform/ui/Monitors.h"
#include "tests/app/workspace/WindowFixture.h"

namespace qmtest {

TEST_F(MainWindowTest, OpensWithItsToolsAndClosesByTheCloseTool) {
  Open({});
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Window->width(), 730);
  EXPECT_EQ(Window->height(), 556);
  // Every tool is enabled once start-up is over; no command-line file makes no row.
  for (uint8_t Tag = 0; Tag <= 7; ++Tag) EXPECT_TRUE(Window->Tools->ItemEnabled(Tag)) << int(Tag);
  EXPECT_TRUE(Window->Support->Rows().empty());
  QTest::mouseClick(Window->Tools->Picture(7), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(30000)));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MainWindowTest, RefusesToCloseWhileBusy) {
  Open({});
  Window->Support->SetBusy(nullptr, true);
  EXPECT_TRUE(Window->PnProc->isVisible());
  Window->close();
  QApplication::processEvents();
  EXPECT_TRUE(Window->isVisible());
  Window->Support->SetBusy(nullptr, false);
  EXPECT_FALSE(Window->PnProc->isVisible());
  Window->close();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(30000)));
}

TEST_F(MainWindowTest, TextProviderServesRowAndMenuTexts) {
  Open({});
  struct {
    int32_t Id;
    const char* Text;
  } const Cases[] = {{1, "Load PDF File"}, {3, "pages"}, {10, "Close"}, {16, "Select All"},
                     {22, "Split"},        {11, "<11>"}, {0, "<0>"}};
  for (const auto& C : Cases) {
    std::string T;
    Window->SupportGetText(C.Id, T);
    EXPECT_EQ(T, C.Text) << C.Id;
  }
}

namespace {

const std::string FourPages() { return (CorpusDir() / "pdf/basic/pypdf-pdflatex-4-pages.pdf").string(); }

}  // namespace

// The rows' header controls show the pictures read once at start-up, and a page drag shows the
// program's move or copy cursor until the release puts the platform's back.
TEST_F(MainWindowTest, RowsShowTheSharedPicturesAndDragsTheirCursors) {
  if (!std::filesystem::exists(FourPages())) QM_SKIP_CORPUS("pdf/basic");
  Open({FourPages()});
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)));
  ASSERT_TRUE(WaitIdle());
  app::TKQLiner* Row = Window->Support->Rows()[0];
  ASSERT_FALSE(app::PinUpPicture.Empty());
  EXPECT_EQ(Row->CheckBox->Picture.Graphic, app::PinUpPicture.Graphic);
  EXPECT_EQ(Row->SaveButton->Picture.Graphic, app::SavePicture.Graphic);
  EXPECT_EQ(Row->SaveAsButton->Picture.Graphic, app::SaveAsPicture.Graphic);
  EXPECT_EQ(Row->CloseButton->Picture.Graphic, app::ClosePicture.Graphic);
  QTest::mouseClick(Row->CheckBox, Qt::LeftButton);  // hides the pages with the pin's other picture
  EXPECT_EQ(Row->height(), app::TKQLiner::kCollapsedHeight);
  EXPECT_EQ(Row->CheckBox->Picture.Graphic, app::PinDownPicture.Graphic);
  QTest::mouseClick(Row->CheckBox, Qt::LeftButton);

  app::TKQCollection* Strip = Row->Strip;
  const struct {
    Qt::MouseButton Button;
    uint8_t State;
    const app::TRVKBitmapCursor* Cursor;
    int32_t Pages;
  } Drags[] = {{Qt::LeftButton, 1, app::MoveCursor.get(), 4}, {Qt::RightButton, 2, app::CopyCursor.get(), 5}};
  for (const auto& D : Drags) {
    ASSERT_TRUE(D.Cursor && D.Cursor->Handle());
    auto Send = [&](QEvent::Type Type, QPoint At, Qt::MouseButtons Held) {
      QMouseEvent Event(Type, QPointF(At), QPointF(Strip->mapToGlobal(At)), D.Button, Held, Qt::NoModifier);
      QApplication::sendEvent(Strip, &Event);
    };
    Send(QEvent::MouseButtonPress, QPoint(80, 80), D.Button);
    Send(QEvent::MouseMove, QPoint(87, 80), D.Button);
    EXPECT_EQ(app::DragCursorState, D.State);
    EXPECT_EQ(Strip->cursor().pixmap().toImage(), D.Cursor->Handle()->pixmap().toImage());
    // Dropped before itself: a move goes nowhere, a copy is inserted there.
    Send(QEvent::MouseButtonRelease, QPoint(87, 80), Qt::NoButton);
    EXPECT_EQ(app::DragCursorState, 0);
    EXPECT_EQ(Strip->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Strip->Count(), D.Pages);
  }
  EXPECT_TRUE(Messages.empty());
}

// A picture group that does not load stops start-up with its message: the workspace stays unwired
// and the tools disabled. The page editor's navigation pictures are not needed to start.
TEST_F(MainWindowTest, AMissingPictureGroupStopsStartUpWithItsMessage) {
  namespace fs = std::filesystem;
  const struct {
    const char* File;
    const char* Message;
  } Cases[] = {{"QMD_Left128.png", "Error reading left/right resources"},
               {"QMD_PinDown24.png", "Error reading liner resources"},
               {"QMD_SaveAs24.png", "Error reading tools resources"},
               {"QMD_Fwd27Dis.png", ""}};
  const std::string Shared = app::ImagesFolder;
  for (const auto& C : Cases) {
    const fs::path Images = dir / (std::string("images-") + C.File);
    fs::create_directories(Images);
    for (const auto& E : fs::directory_iterator(Shared))
      if (E.path().filename() != C.File) fs::copy_file(E.path(), Images / E.path().filename());
    app::ImagesFolder = Images.string() + "/";
    Messages.clear();
    Window = std::make_unique<app::TMainFrm>(std::vector<std::string>{});
    Window->show();
    if (*C.Message) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(10000))) << C.File;
      EXPECT_EQ(Messages, std::vector<std::string>{C.Message});
      EXPECT_FALSE(Window->Tools->ItemEnabled(0));
    } else {
      ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Tools->ItemEnabled(0); }, qmtest::Patience(10000))) << C.File;
      EXPECT_TRUE(Messages.empty());
      EXPECT_TRUE(app::NextDisabledPicture.Empty());
    }
    Window.reset();
    app::ReleaseResources();
  }
  app::ImagesFolder = Shared;
}

// The icon opens the help menu; its language items load a language, re-text the window and keep the
// choice as the saved language.
TEST_F(MainWindowTest, IconMenuSwitchesTheLanguage) {
  Open({});
  ASSERT_GE(app::LanguageList.size(), 2u);
  app::LoadLanguage("EN");
  QTest::mouseClick(Window->ImgIcon, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activePopupWidget() == Window->HelpPopupMenu; },
                              qmtest::Patience(30000)));
  Window->HelpPopupMenu->close();
  EXPECT_EQ(Window->MenuItemHelp->text().toStdString(), "Help");
  EXPECT_EQ(Window->MenuItemHelp->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(Window->BtHelp->isEnabled(), Window->MenuItemHelp->isEnabled());
  EXPECT_EQ(Window->MenuItemHelp->isEnabled(), app::GetHelpFileName("EN"));
  auto* French = Window->MenuItemLngs->findChild<QAction*>("MenuItemFR");
  ASSERT_TRUE(French);
  French->trigger();
  EXPECT_EQ(app::CurrentLanguage, "FR");
  EXPECT_TRUE(French->isChecked());
  EXPECT_EQ(Window->LblCancel->Caption, "Annuler");
  EXPECT_EQ(Window->BtHelp->Caption, "Aide");
  std::string Saved;
  app::ReadSetting("", Saved);
  EXPECT_EQ(Saved, "FR");
  for (QAction* A : Window->MenuItemLngs->actions()) EXPECT_EQ(A->isChecked(), A == French) << A->text().toStdString();
  // Busy: the icon opens nothing.
  Window->Support->SetBusy(nullptr, true);
  QTest::mouseClick(Window->ImgIcon, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  Window->Support->SetBusy(nullptr, false);
  app::LoadLanguage("EN");
}

// The frame, panels, labels, tool bar, processing panel and the current row's band take the skin's
// colours; a skin file that reads badly gives black or the built-in skin, never a failure.
TEST_F(MainWindowTest, TakesItsColoursFromTheSkin) {
  namespace fs = std::filesystem;
  const struct {
    const char* Skin;  // nullptr: no skin file (the built-in skin)
    uint32_t Panel, Caption;
  } Cases[] = {
      {nullptr, 0xF2FBFB, 0x2DA2E4},
      {"<XMLModuleSkin><Header>", 0xF2FBFB, 0x2DA2E4},  // not XML: the built-in skin
      {"<XMLModuleSkin><Caption><Color>$00112233</Color></Caption></XMLModuleSkin>", 0, 0x112233},
      {"<XMLModuleSkin><Panel><Color>#12345</Color></Panel><Caption><Color>clRed</Color></Caption></XMLModuleSkin>", 0,
       0},
      {"<Other/>", 0xF2FBFB, 0x2DA2E4},
  };
  const fs::path Skins = fs::path(app::CommonFolder) / "Skins";
  for (const auto& C : Cases) {
    fs::remove_all(Skins);
    if (C.Skin) {
      fs::create_directories(Skins);
      std::ofstream(Skins / "Default.skin") << C.Skin;
    }
    app::LoadSkin();
    Open({});
    EXPECT_EQ(Window->PnComp->Color, C.Panel) << (C.Skin ? C.Skin : "built-in");
    EXPECT_EQ(Window->PnTools->Color, C.Panel);
    EXPECT_EQ(Window->PnProc->Color, C.Panel);
    EXPECT_EQ(Window->StylerOffice.CaptionAppearance.CaptionColor, C.Caption);
    EXPECT_EQ(app::RowColor, C.Caption);
    EXPECT_EQ(app::RowColorTo, platform::ui::clWhite);
    EXPECT_EQ(Window->ProcBack->Color, C.Caption);
    EXPECT_EQ(Window->ToolBarPager->ToolBarStyler, &Window->StylerOffice);
    if (!C.Skin) {
      EXPECT_EQ(Window->ShProc->Brush.Color, 0xBADDEEu);  // Button.Color #EEDDBA
      EXPECT_EQ(Window->ShProc->Pen.Color, 0x808080u);
      EXPECT_TRUE(Window->BtHelp->Rounded);
      EXPECT_EQ(Window->BtHelp->Appearance.ColorHot, 0x2DA2E4u);
      EXPECT_EQ(Window->LblInfo->Font.Name, "Arial");
      // The caption band is painted from the styler: its gradient starts at the caption colour.
      const QRgb Band = Window->grab().toImage().pixel(300, 1);
      EXPECT_NEAR(qRed(Band), 0xE4, 3);
      EXPECT_NEAR(qGreen(Band), 0xA2, 3);
      EXPECT_NEAR(qBlue(Band), 0x2D, 3);
    }
    Window.reset();
    app::ReleaseResources();
  }
}

// With no document open the workspace shows its Open button, centred, which runs the Load tool; the
// rows take its place and give it back when the last one closes. A run of run kind 1 never shows it.
TEST_F(MainWindowTest, AnEmptyWorkspaceOffersItsOpenButton) {
  namespace fs = std::filesystem;
  const fs::path Source = CorpusDir() / "pdf/basic/pdfjs-clippath.pdf";
  if (!fs::exists(Source)) QM_SKIP_CORPUS("pdf/basic");
  const fs::path Copy = dir / "one page.pdf";
  qmtest::CopyFixture(Source, Copy);
  Open({});
  app::TKQSupport* Supp = Window->Support;
  EXPECT_TRUE(Supp->OpenButton->isVisible());
  EXPECT_FALSE(Supp->Comp->isVisible());
  EXPECT_EQ(Supp->OpenButton->TitleCaption(), "Load PDF File");
  EXPECT_EQ(Supp->OpenButton->geometry(), QRect((Supp->width() - 337) / 2, (Supp->height() - 84) / 2, 337, 84));
  QTimer::singleShot(0, Window.get(), [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                                qmtest::Patience(30000)));
    auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    EXPECT_EQ(Dialog->objectName(), "ODPDF");
    Dialog->setDirectory(QString::fromStdString(dir.path().string()));
    Dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"one page.pdf\"");
    QMetaObject::invokeMethod(Dialog, "accept");
  });
  QTest::mouseClick(Supp->OpenButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Supp->Rows().size() == 1; }, qmtest::Patience(10000)));
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(Supp->OpenButton->isVisible());
  EXPECT_TRUE(Supp->Comp->isVisible());
  Answer = platform::ui::mrYes;
  bool Accept = true;
  Supp->DoLinerButton(Supp->Rows()[0], 3, Accept);
  EXPECT_TRUE(Accept);
  EXPECT_TRUE(Supp->OpenButton->isVisible());
  EXPECT_FALSE(Supp->Comp->isVisible());
  EXPECT_TRUE(Messages.size() == 1) << "the close question";
  app::RunKind = 1;
  Supp->UpdateOpenButton(nullptr, true);
  EXPECT_FALSE(Supp->OpenButton->isVisible());
  app::RunKind = 0;
}

// The questions about a row ask the language's texts of their ids, under the row's file name.
TEST_F(MainWindowTest, RowQuestionsTakeTheirTextsAndTheRowsName) {
  namespace fs = std::filesystem;
  const fs::path Source = CorpusDir() / "pdf/basic/pdfjs-clippath.pdf";
  if (!fs::exists(Source)) QM_SKIP_CORPUS("pdf/basic");
  Open({Source.string()});
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(10000)));
  ASSERT_TRUE(WaitIdle());
  std::vector<std::string> Asked;
  app::MsgBoxShownHook = [&](app::TKQMsgBox& Box) {
    Asked.push_back(Box.ToolBarPager->Caption + "|" + Box.lblMessage->Caption);
    QTimer::singleShot(0, &Box, [&Box] { Box.SetModalResult(platform::ui::mrNo); });
  };
  app::LoadLanguage("FR");
  app::TKQLiner* Row = Window->Support->Rows()[0];
  bool Accept = true;
  Window->SupportSplit(Row, Accept);
  Window->SupportClose(Row, Accept);
  Window->SupportDeletePages(Row, false, Accept);
  Row->SetModified(true);
  Window->SupportClose(Row, Accept);
  app::LoadLanguage("EN");
  EXPECT_EQ(Asked, (std::vector<std::string>{
                       "pdfjs-clippath.pdf|Scinder ce document ?",
                       "pdfjs-clippath.pdf|Fermer ce document ?",
                       "pdfjs-clippath.pdf|Supprimer la page sélectionnée ?",
                       "pdfjs-clippath.pdf|Enregistrer les modifications de ce document avant de le fermer ?",
                   }));
  Row->SetModified(false);
}

// The New tool's document is the user's in a standalone run and the program's own file in a
// host-driven editing run (it goes with its row).
TEST_F(MainWindowTest, NewToolDocumentsBelongToTheRun) {
  Open({});
  for (const uint8_t Mode : {1, 2}) {
    app::RunMode = Mode;
    Window->ToolClick(nullptr, 0);
    ASSERT_FALSE(Window->Support->Rows().empty());
    app::TKQLiner* Row = Window->Support->Rows().back();
    EXPECT_EQ(Window->Support->CurrentLiner, Row);
    EXPECT_TRUE(Row->Untitled);
    EXPECT_EQ(Row->SourceKind, -1);
    EXPECT_EQ(Row->FileOrigin, Mode == 2 ? 2 : 0) << int(Mode);
  }
  app::RunMode = 1;
  EXPECT_TRUE(Messages.empty());
}

// Files dropped from the desktop open as rows, except in a run of run kind 1.
TEST_F(MainWindowTest, DroppedFilesAreRefusedInRunKindOne) {
  const std::filesystem::path Source = CorpusDir() / "pdf/basic/pdfjs-clippath.pdf";
  if (!std::filesystem::exists(Source)) QM_SKIP_CORPUS("pdf/basic");
  Open({});
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Source.string()))});
  for (const int32_t Kind : {1, 0}) {
    app::RunKind = Kind;
    QDragEnterEvent Enter(QPoint(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window->Support, &Enter);
    EXPECT_EQ(Enter.isAccepted(), Kind != 1);
    QDropEvent Drop(QPointF(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window->Support, &Drop);
    QApplication::processEvents();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Window->Support->Rows().size(), Kind == 1 ? 0u : 1u) << Kind;
  }
  EXPECT_TRUE(Messages.empty());
}

// The frame sizes the window down to its smallest size, not below it.
TEST_F(MainWindowTest, SizesDownToItsSmallestSize) {
  Open({});
  const struct {
    int32_t Width, Height, ExpectedWidth, ExpectedHeight;
  } Cases[] = {{900, 560, 900, 560}, {500, 300, 700, 430}, {650, 700, 700, 700}, {730, 556, 730, 556}};
  for (const auto& C : Cases) {
    Window->resize(C.Width, C.Height);
    QApplication::processEvents();
    EXPECT_EQ(Window->size(), QSize(C.ExpectedWidth, C.ExpectedHeight)) << C.Width << "x" << C.Height;
    // The workspace and the tool bar follow the frame; the tool bar keeps 6 pixels to the bottom.
    EXPECT_EQ(Window->PnComp->width(), C.ExpectedWidth - 12);
    EXPECT_EQ(Window->PnTools->geometry().bottom(), C.ExpectedHeight - 7);
    EXPECT_EQ(Window->Support->size(), Window->PnComp->size());
  }
}

// Maximised by the caption band's button, the window takes its monitor's work area and leaves the
// task bar free, wherever the task bar is; the button restores it. The monitors are laid out by the
// test (the offscreen screen has no task bar).
TEST_F(MainWindowTest, MaximisedItKeepsClearOfTheTaskBar) {
  namespace ui = platform::ui;
  const struct {
    const char* Layout;
    std::vector<ui::TMonitorInfo> Monitors;
    QPoint WindowAt;
    QRect Maximised;
  } Cases[] = {
      {"bar at the bottom", {{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}}, {40, 40}, {0, 0, 1280, 984}},
      {"bar at the top", {{{0, 0, 1280, 1024}, {0, 30, 1280, 1024}}}, {40, 40}, {0, 30, 1280, 994}},
      {"bar on the left", {{{0, 0, 1280, 1024}, {64, 0, 1280, 1024}}}, {40, 40}, {64, 0, 1216, 1024}},
      {"bar on the right", {{{0, 0, 1280, 1024}, {0, 0, 1200, 1024}}}, {40, 40}, {0, 0, 1200, 1024}},
      {"no bar", {{{0, 0, 1024, 768}, {0, 0, 1024, 768}}}, {40, 40}, {0, 0, 1024, 768}},
      {"second monitor, its own work area",
       {{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}, {{1280, 0, 2560, 1024}, {1280, 24, 2560, 1024}}},
       {1400, 100},
       {1280, 24, 1280, 1000}},
      {"bar's monitor away from the origin",
       {{{1920, 0, 3200, 1024}, {1984, 0, 3200, 1024}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}},
       {2000, 50},
       {1984, 0, 1216, 1024}},
  };
  struct TLayoutReset {
    ~TLayoutReset() { ui::MonitorLayoutHook = nullptr; }
  } LayoutReset;
  Open({});
  for (const auto& C : Cases) {
    ui::MonitorLayoutHook = [&] { return C.Monitors; };
    Window->move(C.WindowAt);
    QApplication::processEvents();
    const QRect Normal = Window->geometry();
    QWidget* Maximise = Window->ToolBarPager->CaptionButton(ui::TAdvToolBarPager::cbMaximize);
    ASSERT_TRUE(Maximise);
    QTest::mouseClick(Maximise, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Window->WindowState(), ui::TWindowState::wsMaximized) << C.Layout;
    EXPECT_EQ(Window->geometry(), C.Maximised) << C.Layout;
    EXPECT_EQ(Window->PnComp->width(), C.Maximised.width() - 12) << C.Layout;
    // A move while maximised (the window manager's) is taken back.
    Window->move(Window->pos() + QPoint(7, 9));
    QApplication::processEvents();
    EXPECT_EQ(Window->geometry(), C.Maximised) << C.Layout;
    QTest::mouseClick(Maximise, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Window->WindowState(), ui::TWindowState::wsNormal) << C.Layout;
    EXPECT_EQ(Window->geometry(), Normal) << C.Layout;
  }
  // The task bar as it was at creation stands in when it cannot be asked again.
  ui::MonitorLayoutHook = [] { return std::vector<ui::TMonitorInfo>{{{0, 0, 1280, 1024}, {0, 40, 1280, 1024}}}; };
  Window->TaskBarData = {};
  Window->TaskBarData.cbSize = 36;
  Window->TaskBarData.uEdge = ui::ABE_LEFT;
  Window->TaskBarData.rc = {0, 0, 50, 1024};
  const ui::TRect R = Window->AdjustToTaskBar({10, 10, 500, 500});
  EXPECT_EQ(std::vector<int32_t>({R.Left, R.Top, R.Right, R.Bottom}), std::vector<int32_t>({0, 40, 1280, 1024}));
  ui::MonitorLayoutHook = [] { return std::vector<ui::TMonitorInfo>{{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}}; };
  const ui::TRect Saved = Window->AdjustToTaskBar({10, 10, 500, 500});
  EXPECT_EQ(std::vector<int32_t>({Saved.Left, Saved.Top, Saved.Right, Saved.Bottom}),
            std::vector<int32_t>({50, 0, 1330, 1024}));
  ui::MonitorLayoutHook = nullptr;
  // The caption band's other buttons: minimise, and close through the close question.
  QTest::mouseClick(Window->ToolBarPager->CaptionButton(ui::TAdvToolBarPager::cbMinimize), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([this] { return Window->WindowState() == ui::TWindowState::wsMinimized; },
                              qmtest::Patience(30000)));
  Window->SetWindowState(ui::TWindowState::wsNormal);
  QTest::mouseClick(Window->ToolBarPager->CaptionButton(ui::TAdvToolBarPager::cbClose), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, qmtest::Patience(30000)));
  EXPECT_TRUE(Messages.empty());
}

// The favorites are read with the shared pictures: a file that cannot be read stops start-up with
// its error, which names it. They are freed with the pictures, not with the window.
TEST_F(MainWindowTest, FavoritesComeAndGoWithTheSharedPictures) {
  namespace fs = std::filesystem;
  fs::create_directories(app::ObjectsFolder);
  for (const char* Name : {"Box", "Frame"}) {
    app::TDataProperties P(app::dkRect);
    P.Name = Name;
    P.SaveToFile();
  }
  Open({});
  ASSERT_EQ(app::Favorites().size(), 2u);
  EXPECT_EQ(app::FavoriteList, (std::vector<std::string>{"Box", "Frame"}));
  Window.reset();
  EXPECT_EQ(app::Favorites().size(), 2u);
  app::ReleaseResources();
  EXPECT_TRUE(app::Favorites().empty());
  EXPECT_TRUE(app::FavoriteList.empty());
  const std::string Cut = app::ObjectsFolder + "Cut.Rect.pconfig";
  std::ofstream(Cut, std::ios::binary) << std::string("\x00\x01\x02\x19\x00", 5);
  Window = std::make_unique<app::TMainFrm>(std::vector<std::string>{});
  Window->show();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }, qmtest::Patience(10000)));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("Cut.Rect.pconfig"), std::string::npos) << Messages[0];
  EXPECT_FALSE(Window->Tools->ItemEnabled(0));
}

}  // namespace qmtest

namespace qmtest {

// F1 with no program to show the help page, or one that fails (a desktop without a browser): the
// user is told, with the page and the opener's own words, instead of a line on standard error.
TEST_F(MainWindowTest, HelpThatCannotBeShownSaysSo) {
  Open({});
  app::LoadLanguage("EN");
  ASSERT_TRUE(app::GetHelpFileName("EN")) << "no English help page in the data folder the build lays out";
  const std::string Page = app::HelpFileName("EN");
  const std::filesystem::path Tools = dir / "tools";
  std::filesystem::create_directories(Tools);
  const char* Was = std::getenv("PATH");
  const std::string OldPath = Was ? Was : "";
  const std::string FrenchPage = app::HelpFileName("FR");
  const struct {
    const char* Name;
    const char* Language;
    const char* Opener;  // none: no opener on the path
    std::string Message;
  } Cases[] = {
      {"no opener", "EN", nullptr,
       "The help page can not be shown: no program that opens it (xdg-open) is installed.\r\n" + Page},
      {"an opener without a browser", "EN",
       "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "The help page can not be shown: its opener (xdg-open) says \"xdg-open: no method available for opening '" +
           Page + "'\".\r\n" + Page},
      {"no opener, in French", "FR", nullptr,
       "La page d'aide ne peut pas être affichée : aucun programme qui l'ouvre (xdg-open) n'est installé.\r\n" +
           FrenchPage},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    app::LoadLanguage(C.Language);
    std::filesystem::remove(Tools / "xdg-open");
    if (C.Opener) {
      std::ofstream(Tools / "xdg-open") << C.Opener;
      std::filesystem::permissions(Tools / "xdg-open", std::filesystem::perms::owner_all);
    }
    setenv("PATH", Tools.c_str(), 1);
    Messages.clear();
    // The message box of the case before gave the focus back to no window.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QTest::keyClick(Window.get(), Qt::Key_F1);
    const bool Told = QTest::qWaitFor([this] { return !Messages.empty(); }, 60000);
    setenv("PATH", OldPath.c_str(), 1);
    ASSERT_TRUE(Told);
    EXPECT_EQ(Messages, std::vector<std::string>{C.Message});
  }
  app::LoadLanguage("EN");
}

// The estimate of the time left: the pages done since the operation began over the time that took.
// The window's clock is one that the test moves: a load of 90 pages that takes 2 seconds a page from
// its first page on, after 30 seconds of preparation and with a previous operation's start long
// gone, shows (90 - p) x 2 + 1 seconds at page p.
TEST_F(MainWindowTest, TheTimeLeftComesFromThePagesDoneSinceTheOperationBegan) {
  Open({});
  app::TProgressEstimate::TTime Now{};
  Window->Clock = [&Now] { return Now; };
  std::vector<std::string> Shown;
  const auto Report = [&](int32_t Count, int32_t Position) {
    bool Cancel = false;
    Window->SupportProgress(nullptr, &Cancel, Count, Position);
    Shown.push_back(Window->LblETA->Caption);
  };
  using std::chrono::seconds;
  // A finished operation long ago.
  Window->SupportBusy(nullptr, true);
  Report(10, 1);
  Report(10, 2);
  Window->SupportBusy(nullptr, false);
  Now += seconds(3600);
  Window->SupportBusy(nullptr, true);
  Now += seconds(30);
  Shown.clear();
  for (int32_t Page = 1; Page <= 90; ++Page) {
    Report(90, Page);
    Now += seconds(2);
  }
  EXPECT_EQ(Shown[0], "");
  EXPECT_EQ(Shown[1], "Estimated time:\n2 minutes, 57 seconds");
  EXPECT_EQ(Shown[59], "Estimated time:\n1 minutes, 1 seconds");
  EXPECT_EQ(Shown[88], "Estimated time:\n3 seconds");
  EXPECT_EQ(Shown[89], "Estimated time:\n1 seconds");
  EXPECT_EQ(Window->LblPgs->Caption, "90/90");
  // A pause of a minute at page 45 of the next operation is spread over the pages done.
  Window->SupportBusy(nullptr, false);
  Window->SupportBusy(nullptr, true);
  Shown.clear();
  for (int32_t Page = 1; Page <= 46; ++Page) {
    Report(90, Page);
    Now += seconds(Page == 45 ? 60 : 2);
  }
  // 44 pages in 88 s and one in 60 s: 148 s for 45 pages; 44 left.
  EXPECT_EQ(Shown[45], "Estimated time:\n2 minutes, 25 seconds");
  Window->SupportBusy(nullptr, false);
  EXPECT_EQ(Window->LblETA->Caption, "");
}

}  // namespace qmtest

namespace qmtest {

// The processing panel's count and the Load dialog's columns in English and in French: a count of
// thousands of pages ends clear of the Cancel shape, and each date the dialog lists fits its column,
// which the dialog shows whole.
TEST_F(MainWindowTest, ProcessingCountAndFileDialogShowWholeInEnglishAndFrench) {
  Open({});
  for (const char* File : {"a.pdf", "a much longer name of a document.pdf"}) std::ofstream(dir / File) << "%PDF-1.4\n";
  for (const char* Language : {"EN", "FR"}) {
    SCOPED_TRACE(Language);
    app::LoadLanguage(Language);
    Window->SupportBusy(nullptr, true);
    bool Cancel = false;
    Window->SupportProgress(nullptr, &Cancel, 2195, 2195);
    QApplication::processEvents();
    platform::ui::TLabel* Count = Window->LblPgs;
    EXPECT_LE(Count->TextRect(0).Width(), Count->width());
    // A few pixels of room: the digits' ink may reach past their advance.
    EXPECT_GE(Window->ShProc->geometry().left() - Count->geometry().right(), 4);
    const QImage Panel = Window->PnProc->grab().toImage();
    Panel.save(QString::fromStdString((dir / (std::string("processing_") + Language + ".png")).string()));
    // Between the count and the shape: background only.
    int32_t Ink = 0;
    for (int32_t Y = Count->y(); Y < Count->y() + Count->height(); ++Y)
      for (int32_t X = Count->geometry().right() + 1; X < Window->ShProc->x(); ++X)
        Ink += qGray(Panel.pixel(X, Y)) < 128;
    EXPECT_EQ(Ink, 0);
    Window->SupportBusy(nullptr, false);

    bool Checked = false;
    // The dialog runs inside the click: it is looked at from the event loop.
    std::function<void()> Look = [&] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) {
        QTimer::singleShot(20, Window.get(), Look);
        return;
      }
      Dialog->setDirectory(QString::fromStdString(dir.path().string()));
      auto* Tree = Dialog->findChild<QTreeView*>("treeView");
      EXPECT_TRUE(QTest::qWaitFor([&] { return Tree && Tree->model()->rowCount(Tree->rootIndex()) >= 2; },
                                  qmtest::Patience(10000)));
      QApplication::processEvents();
      if (Tree) {
        QHeaderView* Header = Tree->header();
        const QAbstractItemModel* Model = Tree->model();
        for (int32_t Row = 0; Row < Model->rowCount(Tree->rootIndex()); ++Row) {
          const QString Date = Model->index(Row, 3, Tree->rootIndex()).data().toString();
          EXPECT_LE(Tree->fontMetrics().horizontalAdvance(Date), Header->sectionSize(3)) << Date.toStdString();
        }
        EXPECT_LE(Header->sectionViewportPosition(3) + Header->sectionSize(3), Tree->viewport()->width());
        Dialog->grab().save(QString::fromStdString((dir / (std::string("load_") + Language + ".png")).string()));
        Checked = true;
      }
      Dialog->reject();
    };
    QTimer::singleShot(0, Window.get(), Look);
    QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Checked; }, 30000));
  }
  app::LoadLanguage("EN");
}

}  // namespace qmtest

namespace qmtest {

// Each file dialog of the main window shows its filters in their places and its captions, in the
// language in force.
TEST_F(MainWindowTest, FileDialogsSpeakTheLanguageInForce) {
  // A row with a page, for its Save As button and the Images tool.
  const std::string Pdf = (dir / "one.pdf").string();
  WriteFile(Pdf, BlankPagesPdf(1));
  OpenFiles({Pdf});
  ASSERT_EQ(Window->Support->Rows().size(), 1u);
  app::TKQLiner* Row = Window->Support->Rows()[0];
  struct TSeen {
    std::string Name, Title, Accept;
    QStringList Filters;
  };
  std::vector<TSeen> Seen;
  // The dialog runs inside the call that opens it: it is looked at from the event loop and closed.
  const auto LookAtTheNextDialog = [&] {
    auto* Timer = new QTimer(Window.get());
    Timer->setInterval(20);
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, &Seen] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      Seen.push_back({Dialog->objectName().toStdString(), Dialog->windowTitle().toStdString(),
                      Dialog->labelText(QFileDialog::Accept).toStdString(), Dialog->nameFilters()});
      Dialog->reject();
    });
    Timer->start();
  };
  for (const char* Language : {"EN", "FR"}) {
    SCOPED_TRACE(Language);
    ChooseLanguage(Language);
    const bool French = std::string(Language) == "FR";
    const std::string Open = French ? "Ouvrir" : "Open", Save = French ? "Enregistrer" : "Save";
    const std::string RowName = app::FileNamePart(Row->FileName);
    Seen.clear();
    LookAtTheNextDialog();
    QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
    LookAtTheNextDialog();
    QTest::mouseClick(Window->Tools->Picture(2), Qt::LeftButton);
    bool Accept = true;
    uint8_t Format = 0;
    std::string Name = "x";
    LookAtTheNextDialog();
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    EXPECT_EQ(Row->FileName, Pdf) << "the dialog was cancelled";
    LookAtTheNextDialog();
    Window->SupportSaveQuery(Row, Accept, Format, Name);
    EXPECT_FALSE(Accept);
    ASSERT_EQ(Seen.size(), 4u);
    const TSeen Expected[] = {{"ODPDF", Open, Open, app::LoadFilters()},
                              {"ODImg", Open, Open, app::ImageFilters()},
                              {"SDImg", RowName, Save, app::ExportFilters()},
                              {"SDPDF", RowName, Save, app::PDFFilters()}};
    for (size_t I = 0; I < Seen.size(); ++I) {
      EXPECT_EQ(Seen[I].Name, Expected[I].Name);
      EXPECT_EQ(Seen[I].Title, Expected[I].Title) << Expected[I].Name;
      EXPECT_EQ(Seen[I].Accept, Expected[I].Accept) << Expected[I].Name;
      EXPECT_EQ(Seen[I].Filters, Expected[I].Filters) << Expected[I].Name;
    }
    EXPECT_EQ(Seen[2].Filters[4].startsWith(French ? "Fichiers image TIFF d'une page" : "Single Page TIFF"), true);
  }
  ChooseLanguage("EN");
  EXPECT_TRUE(Messages.empty());
}

// Qt's own parts of the file dialogs follow the language chosen in the window's menu: the Load
// dialog's columns and places (shown whole), and the question that Save As asks before it replaces a file, with
// its Yes and No. English again, they are Qt's English again; No leaves the file as it was.
TEST_F(MainWindowTest, QtsOwnDialogTextsFollowTheLanguageChosen) {
  const std::string Pdf = (dir / "one.pdf").string();
  WriteFile(Pdf, BlankPagesPdf(1));
  OpenFiles({Pdf});
  ASSERT_EQ(Window->Support->Rows().size(), 1u);
  app::TKQLiner* Row = Window->Support->Rows()[0];
  struct TSaid {
    std::string Column, Place, Question, Yes, No;
  };
  const TSaid English{"Name", "Computer", "one.pdf already exists.\nDo you want to replace it?", "&Yes", "&No"};
  const TSaid French{"Nom", "Ordinateur", "Le fichier one.pdf existe déjà\nVoulez-vous l'écraser ?", "&Oui", "&Non"};
  std::vector<std::pair<const char*, TSaid>> Cases{{"EN", English}};
  if (HavePackageFile(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_fr.qm",
                      "qt6-translations-l10n"))
    Cases.insert(Cases.end(), {{"FR", French}, {"EN", English}});
  for (const auto& [Language, Expected] : Cases) {
    SCOPED_TRACE(Language);
    ChooseLanguage(Language);
    TSaid Seen;
    int Looked = 0;
    // The dialogs run inside the click that opens them: they are looked at from the event loop.
    const auto WhenModal = [this](const std::function<bool(QWidget*)>& Look) {
      auto* Timer = new QTimer(Window.get());
      Timer->setInterval(20);
      QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Look] {
        QWidget* Modal = QApplication::activeModalWidget();
        if (!Modal || !Look(Modal)) return;
        Timer->stop();
        Timer->deleteLater();
      });
      Timer->start();
    };
    WhenModal([&](QWidget* Modal) {
      auto* Dialog = qobject_cast<QFileDialog*>(Modal);
      if (!Dialog) return false;
      if (auto* Tree = Dialog->findChild<QTreeView*>("treeView"))
        Seen.Column = Tree->model()->headerData(0, Qt::Horizontal).toString().toStdString();
      if (auto* Places = Dialog->findChild<QListView*>("sidebar")) {
        const QModelIndex First = Places->model()->index(0, 0);
        Seen.Place = First.data().toString().toStdString();
        // Shown whole, not cut short.
        EXPECT_LE(Places->sizeHintForIndex(First).width(), Places->viewport()->width()) << Seen.Place;
      }
      ++Looked;
      Dialog->reject();
      return true;
    });
    QTest::mouseClick(Window->Tools->Picture(1), Qt::LeftButton);
    // Save As onto the row's own file, typed and confirmed with Return; the question is answered No.
    WhenModal([&](QWidget* Modal) {
      auto* Dialog = qobject_cast<QFileDialog*>(Modal);
      if (!Dialog) return false;
      Dialog->setDirectory(QString::fromStdString(dir.path().string()));
      Dialog->selectNameFilter(app::ExportFilters().at(0));
      auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!Edit) {
        ADD_FAILURE() << "no name box";
        Dialog->reject();
        return true;
      }
      WhenModal([&](QWidget* Question) {
        auto* Box = qobject_cast<QMessageBox*>(Question);
        if (!Box) return false;
        Seen.Question = Box->text().toStdString();
        if (QAbstractButton* Yes = Box->button(QMessageBox::Yes)) Seen.Yes = Yes->text().toStdString();
        QAbstractButton* No = Box->button(QMessageBox::No);
        if (No) Seen.No = No->text().toStdString();
        ++Looked;
        if (No)
          QTest::mouseClick(No, Qt::LeftButton);
        else
          Box->reject();
        return true;
      });
      Edit->setText("one.pdf");
      QTest::keyClick(Edit, Qt::Key_Return);
      ++Looked;
      Dialog->reject();
      return true;
    });
    QTest::mouseClick(Row->SaveAsButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Looked == 3; }, qmtest::Patience(30000)));
    EXPECT_EQ(Seen.Column, Expected.Column);
    EXPECT_EQ(Seen.Place, Expected.Place);
    EXPECT_EQ(Seen.Question, Expected.Question);
    EXPECT_EQ(Seen.Yes, Expected.Yes);
    EXPECT_EQ(Seen.No, Expected.No);
  }
  EXPECT_EQ(ReadFile(Pdf), BlankPagesPdf(1));
  EXPECT_EQ(Row->FileName, Pdf);
  EXPECT_TRUE(Messages.empty());
}

// The messages the program makes of files that do not open come from the language file, their
// box's caption too: a French run says them in French.
TEST_F(MainWindowTest, FilesThatDoNotOpenAreReportedInTheLanguageInForce) {
  Open({});
  std::ofstream(dir / "notes.txt") << "not a document";
  const std::string Notes = (dir / "notes.txt").string(), Missing = (dir / "missing.pdf").string();
  std::vector<std::string> Shown;
  app::MsgBoxShownHook = [&](app::TKQMsgBox& Box) {
    Shown.push_back(Box.ToolBarPager->Caption + "|" + Box.lblMessage->Caption);
    QTimer::singleShot(0, &Box, [&Box] { Box.SetModalResult(platform::ui::mrOk); });
  };
  const struct {
    const char* Language;
    std::string Said;
  } Cases[] = {
      {"EN", "Error|Not a PDF, TIFF, PNG, JPEG or BMP file.\r\n" + Notes +
                 "\r\n\r\nInvalid file name (OnDropLoad pdf).\r\n" + Missing},
      {"FR", "Erreur|Ce n'est pas un fichier PDF, TIFF, PNG, JPEG ou BMP.\r\n" + Notes +
                 "\r\n\r\nNom de fichier non valide (OnDropLoad pdf).\r\n" + Missing},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Language);
    app::LoadLanguage(C.Language);
    Shown.clear();
    QMimeData Data;
    Data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(Notes)), QUrl::fromLocalFile(QString::fromStdString(Missing))});
    QDragEnterEvent Enter(QPoint(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window->Support, &Enter);
    ASSERT_TRUE(Enter.isAccepted());
    QDropEvent Drop(QPointF(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window->Support, &Drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown.empty(); }, qmtest::Patience(30000)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Shown, std::vector<std::string>{C.Said});
    EXPECT_TRUE(Window->Support->Rows().empty());
  }
  app::LoadLanguage("EN");
}

}  // namespace qmtest
