// The page editor driven through the real main window: a corpus file copied and opened as a row, a
// page double-clicked, and the editor's modal loop driven from inside (its own loop runs the body).
// Message boxes take their answers (and edit texts) from a queue; their texts are kept.
#pragma once

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/controls/GradientButton.h"
#include "app/workspace/editor/PageEditor.h"
#include "app/workspace/objects/Favorites.h"
#include "app/workspace/save/DocumentSave.h"
#include "tests/app/workspace/WindowFixture.h"
#include "tests/support/Fidelity.h"

namespace qmtest {

class PageEditorTest : public MainWindowTest {
 protected:
  struct TAnswer {
    int32_t Result;
    std::string Text;
  };

  void SetUp() override {
    MainWindowTest::SetUp();
    app::MsgBoxShownHook = [this](app::TKQMsgBox& Box) {
      Messages.push_back(Box.lblMessage->Caption);
      TAnswer A{Answer, ""};
      if (!Answers.empty()) {
        A = Answers.front();
        Answers.pop_front();
      }
      if (!A.Text.empty() && Box.EdText) Box.EdText->SetText(A.Text);
      QTimer::singleShot(0, &Box, [&Box, A] { Box.SetModalResult(A.Result); });
    };
  }
  void TearDown() override {
    app::TViewFrm::PictureDialogHook = nullptr;
    app::TViewFrm::ColorDialogHook = nullptr;
    MainWindowTest::TearDown();
  }

  // A copy of a corpus file opened as a row; its strip once every page is in.
  app::TKQCollection* OpenCopy(const std::string& Corpus, const std::string& Name = "doc.pdf") {
    const std::filesystem::path Source = CorpusDir() / Corpus;
    if (!std::filesystem::exists(Source)) return nullptr;
    Copy = dir / Name;
    qmtest::CopyFixture(Source, Copy);
    return OpenRow();
  }
  // A document of these bytes written to File and opened as a row; its strip once every page is in.
  app::TKQCollection* OpenFile(const std::filesystem::path& File, const std::string& Bytes) {
    Copy = File;
    WriteFile(Copy, Bytes);
    return OpenRow();
  }

  // Double-clicks page Index (from 0) of Strip; Body runs once the editor shows. The editor is
  // closed afterwards when Body left it open (its close question answered by the queue).
  void InEditor(app::TKQCollection* Strip, int32_t Index, const std::function<void(app::TViewFrm&)>& Body) {
    bool Ran = false;
    std::function<void()> Poll;
    Poll = [&] {
      app::TViewFrm* E = app::ActivePageEditor();
      if (!E || !E->isVisible()) {
        QTimer::singleShot(10, Poll);
        return;
      }
      Ran = true;
      try {
        Body(*E);
      } catch (const std::exception& X) {
        ADD_FAILURE() << "the body raised: " << X.what();
      }
      if (app::ActivePageEditor() == E && E->isVisible()) E->close();
      // A body that stopped early may leave the window refusing to close: it ends all the same.
      if (app::ActivePageEditor() == E && E->isVisible()) {
        ADD_FAILURE() << "the editor stayed open";
        Answers.clear();
        E->SetModalResult(platform::ui::mrCancel);
      }
    };
    QTimer::singleShot(0, Poll);
    Strip->ScrollIntoView(Index);
    const int32_t X = Index * app::TKQCollection::kCellWidth - Strip->ScrollPosition() + 80;
    // A double click ends with the release of its second press: QTest's double click leaves the
    // button down, and every mouse move of the tests that run after this one would be a drag
    // (no enter or leave, no hover).
    QTest::mouseDClick(Strip, Qt::LeftButton, Qt::NoModifier, QPoint(X, 80));
    QTest::mouseRelease(Strip, Qt::LeftButton, Qt::NoModifier, QPoint(X, 80));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ran && !app::ActivePageEditor(); }, qmtest::Patience(120000)));
  }

  // Runs Body once the editor that an arrow opens shows page Number (from 1); true afterwards in *Ran.
  // Call it before the click on the arrow: the new editor runs a modal loop of its own.
  void OnNextEditor(int32_t Number, bool* Ran, std::function<void(app::TViewFrm&)> Body) {
    auto* Timer = new QTimer(Window.get());
    Timer->setInterval(10);
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Number, Ran, Body] {
      app::TViewFrm* E = app::ActivePageEditor();
      if (!E || !E->isVisible() || E->PageNumber != Number) return;
      Timer->stop();
      Timer->deleteLater();
      *Ran = true;
      Body(*E);
    });
    Timer->start();
  }

  // A dark-on-white picture: a black disc with a bar on white, W x H.
  std::string MarkPicture(int W = 200, int H = 100, const std::string& Name = "mark.png") {
    QImage Picture(W, H, QImage::Format_RGB32);
    Picture.fill(Qt::white);
    QPainter P(&Picture);
    P.setBrush(Qt::black);
    P.setPen(Qt::NoPen);
    P.drawEllipse(W / 4, H / 4, W / 2, H / 2);
    P.fillRect(W / 8, H * 3 / 4, W * 3 / 4, H / 10, Qt::darkBlue);
    P.end();
    const std::string File = (dir / Name).string();
    Picture.save(QString::fromStdString(File));
    return File;
  }

  // The page with the given object layers over it, as the editor shows them, at 100 dpi.
  static RgbImage ShownAt100(app::TViewFrm& E, double DPI, const std::vector<int32_t>& Layers) {
    QImage Shown = E.Image->Layer(0).Bitmap.convertToFormat(QImage::Format_RGB32);
    QPainter Painter(&Shown);
    for (int32_t i : Layers) {
      const platform::ui::TIELayer& L = E.Image->Layer(i);
      Painter.drawImage(QRect(L.PosX, L.PosY, L.Width, L.Height), L.Bitmap);
    }
    Painter.end();
    const QImage Small =
        Shown
            .scaled(int(std::lround(Shown.width() * 100 / DPI)), int(std::lround(Shown.height() * 100 / DPI)),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB888);
    RgbImage Out(Small.width(), Small.height());
    for (int Y = 0; Y < Small.height(); ++Y)
      std::memcpy(Out.At(0, Y), Small.constScanLine(Y), size_t(Small.width()) * 3);
    return Out;
  }

  std::deque<TAnswer> Answers;
  std::filesystem::path Copy;

 private:
  app::TKQCollection* OpenRow() {
    Open({Copy.string()});
    if (!QTest::qWaitFor([this] { return Window->Support->Rows().size() == 1; }, qmtest::Patience(60000)))
      return nullptr;
    if (!WaitIdle() || Window->Support->Rows().empty()) return nullptr;
    return Window->Support->Rows().front()->Strip;
  }
};

}  // namespace qmtest

namespace qmtest {

// What the user does on the editor's controls.
struct EditorHands {
  app::TViewFrm& E;
  void Tab(int32_t Index) {
    QTest::mouseClick(E.AdvNavBar, Qt::LeftButton, Qt::NoModifier, E.AdvNavBar->TabRect(Index).center());
  }
  void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton); }
  void Type(QWidget* W, const QString& Text) {
    W->setFocus();
    QTest::keyClick(W, Qt::Key_A, Qt::ControlModifier);
    const QStringList Lines = Text.split('\n');
    for (qsizetype i = 0; i < Lines.size(); ++i) {
      if (i > 0) QTest::keyClick(W, Qt::Key_Return);
      QTest::keyClicks(W, Lines[i]);
    }
  }
  void Place(int32_t Panel) { Click(E.Panels[size_t(Panel)].Place); }
  // The object of Panel placed and dragged by its middle to the page-bitmap point (X, Y).
  void PlaceAt(int32_t Panel, int32_t X, int32_t Y) {
    Tab(Panel);
    Place(Panel);
    const int32_t Layer = E.Image->LayersCount() - 1;
    Drag(Center(Layer), At(X, Y));
  }
  // A menu item chosen: it runs from the event loop, as a click on it would.
  void Trigger(QAction* Action) {
    bool Done = false;
    QTimer::singleShot(0, Action, [Action, &Done] {
      Done = true;
      Action->trigger();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Done; }, qmtest::Patience(60000)));
    QApplication::processEvents();
  }
  // The view point of a page-bitmap point.
  QPoint At(int32_t X, int32_t Y) { return E.Image->BitmapToScreen(QPoint(X, Y)); }
  QPoint Center(int32_t Layer) {
    const platform::ui::TIELayer& L = E.Image->Layer(Layer);
    return At(L.PosX + L.Width / 2, L.PosY + L.Height / 2);
  }
  void Press(QPoint P, Qt::MouseButton B = Qt::LeftButton) { QTest::mousePress(E.Image->viewport(), B, {}, P); }
  void Release(QPoint P, Qt::MouseButton B = Qt::LeftButton) {
    QTest::mouseRelease(E.Image->viewport(), B, {}, P);
    QApplication::processEvents();
  }
  void Drag(QPoint From, QPoint To) {
    Press(From);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(E.Image->viewport(), From + (To - From) * i / 4);
    Release(To);
  }
  // A click on an object selects it (the first click on the page only deselects).
  void Select(int32_t Layer) {
    Press(Center(Layer));
    Release(Center(Layer));
  }
};

}  // namespace qmtest
