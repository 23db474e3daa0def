// The page editor as the main window opens it: "Rendering..." on the processing panel while the page
// renders, the annotations hatched over the page when the help menu's "Annotations" is checked, and
// the editor's window state kept from one opening to the next.
#include <QEvent>

#include "tests/app/workspace/editor/EditorFixture.h"

namespace qmtest {

namespace {

// Two Letter pages, the first with a red square annotation from (100, 500) to (300, 700) points.
std::filesystem::path AnnotatedPages(const std::filesystem::path& Folder) {
  const std::filesystem::path File = Folder / "annotated.pdf";
  WriteFile(File,
            PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>",
                            "<< /Length 0 >>\nstream\n\nendstream",
                            "<< /Type /Annot /Subtype /Square /Rect [100 500 300 700] /C [1 0 0] /F 4 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"}));
  return File;
}

// What the processing panel said each time it was shown.
struct PanelWatcher : QObject {
  app::TMainFrm* Window;
  std::vector<std::string> Shown;
  explicit PanelWatcher(app::TMainFrm* W) : Window(W) { W->PnProc->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Show) Shown.push_back(Window->LblInfo->Caption);
    return false;
  }
};

class OpenPageTest : public PageEditorTest {
 protected:
  app::TKQCollection* OpenAnnotated() {
    Copy = AnnotatedPages(dir.path());
    Open({Copy.string()});
    EXPECT_TRUE(QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, 60000));
    EXPECT_TRUE(WaitIdle());
    return Window->Support->Rows().empty() ? nullptr : Window->Support->Rows().front()->Strip;
  }
};

// Red pixels of the page bitmap inside the annotation's box (100, 92)-(300, 292) points from the top.
int RedInBox(const QImage& Page, double DPI) {
  const double K = DPI / 72;
  int Red = 0;
  for (int Y = int(92 * K) + 2; Y < int(292 * K) - 2; ++Y)
    for (int X = int(100 * K) + 2; X < int(300 * K) - 2; ++X) {
      const QRgb P = Page.pixel(X, Y);
      Red += qRed(P) > 200 && qGreen(P) < 80 && qBlue(P) < 80;
    }
  return Red;
}

}  // namespace

TEST_F(OpenPageTest, AnnotationsAreHatchedOnTheEditorsPageWhenTheMenuItemIsChecked) {
  app::TKQCollection* Strip = OpenAnnotated();
  ASSERT_TRUE(Strip);
  ASSERT_TRUE(Window->MenuItemAnno->isCheckable());
  EXPECT_FALSE(Window->MenuItemAnno->isChecked());
  int Plain = -1, Hatched = -1, Rows = 0;
  InEditor(Strip, 0, [&](app::TViewFrm& E) { Plain = RedInBox(E.Image->Layer(0).Bitmap, E.Scale.DPI); });
  Window->MenuItemAnno->trigger();
  ASSERT_TRUE(Window->MenuItemAnno->isChecked());
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    const QImage& Page = E.Image->Layer(0).Bitmap;
    Hatched = RedInBox(Page, E.Scale.DPI);
    // A hatch: red rows with the white page between them.
    const int X = int(200 * E.Scale.DPI / 72);
    bool WasRed = false;
    for (int Y = int(100 * E.Scale.DPI / 72); Y < int(280 * E.Scale.DPI / 72); ++Y) {
      const bool IsRed = qGreen(Page.pixel(X, Y)) < 80;
      Rows += IsRed && !WasRed;
      WasRed = IsRed;
    }
    EXPECT_EQ(qGreen(Page.pixel(X, int(100 * E.Scale.DPI / 72) + 3)) > 200 ||
                  qGreen(Page.pixel(X, int(100 * E.Scale.DPI / 72) + 4)) > 200,
              true)
        << "white between the hatch's rows";
  });
  // The reader's own drawing of the square is a red outline; inside it the page is white.
  EXPECT_LT(Plain, 200);
  EXPECT_GT(Hatched, Plain + 1000);
  EXPECT_GT(Rows, 20);
  // The page without annotations shows nothing more.
  InEditor(Strip, 1, [&](app::TViewFrm& E) { EXPECT_EQ(RedInBox(E.Image->Layer(0).Bitmap, E.Scale.DPI), 0); });
  Window->MenuItemAnno->trigger();
}

// While the page renders, the processing panel says so, in the language in force.
TEST_F(OpenPageTest, TheProcessingPanelSaysRenderingWhileThePageRenders) {
  app::TKQCollection* Strip = OpenAnnotated();
  ASSERT_TRUE(Strip);
  PanelWatcher Watch(Window.get());
  InEditor(Strip, 0, [&](app::TViewFrm&) { EXPECT_FALSE(Window->PnProc->isVisible()); });
  ASSERT_FALSE(Watch.Shown.empty());
  EXPECT_EQ(Watch.Shown.back(), "Rendering...");
  app::LoadLanguage("FR");
  InEditor(Strip, 0, [&](app::TViewFrm&) {});
  EXPECT_EQ(Watch.Shown.back(), "Rendu...");
  EXPECT_FALSE(Window->PnProc->isVisible());
  app::LoadLanguage("EN");
}

// The editor opens in the main window's state until the user gives it one of its own: a maximised
// main window opens maximised editors; an editor restored and left by the arrow opens the next page
// restored, and the one after too.
TEST_F(OpenPageTest, TheEditorKeepsItsWindowStateFromOnePageToTheNext) {
  app::TKQCollection* Strip = OpenAnnotated();
  ASSERT_TRUE(Strip);
  using platform::ui::TWindowState;
  Window->SetWindowState(TWindowState::wsMaximized);
  ASSERT_EQ(Window->WindowState(), TWindowState::wsMaximized);
  std::vector<TWindowState> Seen;
  InEditor(Strip, 0, [&](app::TViewFrm& E) { Seen.push_back(E.WindowState()); });
  // Restored by the user, then on to page 2 by the arrow: page 2 opens restored.
  bool SecondOpened = false;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    Seen.push_back(E.WindowState());
    E.SetWindowState(TWindowState::wsNormal);
    OnNextEditor(2, &SecondOpened, [&](app::TViewFrm& Second) {
      Seen.push_back(Second.WindowState());
      Second.close();
    });
    QTest::mouseClick(E.ImgRight, Qt::LeftButton);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return SecondOpened && !app::ActivePageEditor(); }, 60000));
  InEditor(Strip, 0, [&](app::TViewFrm& E) { Seen.push_back(E.WindowState()); });
  ASSERT_EQ(Seen.size(), 4u);
  EXPECT_EQ(Seen[0], TWindowState::wsMaximized);
  EXPECT_EQ(Seen[1], TWindowState::wsMaximized);
  EXPECT_EQ(Seen[2], TWindowState::wsNormal);
  EXPECT_EQ(Seen[3], TWindowState::wsNormal);
  // Maximised by the user under a restored main window: it stays so. Closed in the main window's
  // state again, it follows the main window once more.
  Window->SetWindowState(TWindowState::wsNormal);
  InEditor(Strip, 0, [&](app::TViewFrm& E) { E.SetWindowState(TWindowState::wsMaximized); });
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EXPECT_EQ(E.WindowState(), TWindowState::wsMaximized);
    E.SetWindowState(TWindowState::wsNormal);
  });
  Window->SetWindowState(TWindowState::wsMaximized);
  InEditor(Strip, 0, [&](app::TViewFrm& E) { EXPECT_EQ(E.WindowState(), TWindowState::wsMaximized); });
}

}  // namespace qmtest
