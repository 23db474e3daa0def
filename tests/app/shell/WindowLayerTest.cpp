/*
 * Checks the window layer that runs on Qt: posted messages, exceptions thrown in event handlers,
 * colours and font sizes, the exact pixels of canvas, shape and progress bar, the timer, and the
 * search for task bar and monitor. The exception handler and the monitor layout hook are shared by
 * the whole process, so a test that sets one puts it back to nullptr before it ends. Platform
 * colours hold red in the low byte, while image pixels are compared with qRgb values, so 0x0000FF
 * on a pen is red in the picture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTest>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ComponentPack.h"
#include "platform/ui/Monitors.h"
#include "platform/win32/messages/Messages.h"
#include "tests/support/TestSupport.h"

namespace ui = platform::ui;
namespace win32 = platform::win32;

TEST(WindowLayer, PostedMessagesTravelThroughQtsQueue) {
  std::vector<std::string> Seen;
  // Text comes as a pointer in L, so it is copied into a std::string during the call; every other
  // message is recorded by its number.
  const win32::HWND W = win32::RegisterMessageReceiver([&](win32::UINT Msg, win32::WPARAM, win32::LPARAM L) {
    Seen.push_back(Msg == win32::WM_USER + 4 ? reinterpret_cast<const char*>(L) : std::to_string(Msg));
    return win32::LRESULT(0);
  });
  // Joining the thread before the queue is processed makes sure both messages are waiting, so the
  // expected order is simply the order of posting.
  std::thread([&] {
    win32::PostMessageW(W, win32::WM_USER + 6, 0, 0);
    win32::PostMessageText(W, win32::WM_USER + 4, 0, "a.pdf");
  }).join();
  ui::TApplication::ProcessMessagesWithoutInput();
  EXPECT_EQ(Seen, (std::vector<std::string>{std::to_string(win32::WM_USER + 6), "a.pdf"}));
  win32::PostMessageText(W, win32::WM_USER + 4, 0, "dropped");
  win32::UnregisterMessageReceiver(W);
  ui::TApplication::ProcessMessages();  // the receiver is gone: the text is freed undelivered
  EXPECT_EQ(Seen.size(), 2u);
}

namespace {

struct TThrower : QObject {
  bool event(QEvent*) override { throw std::runtime_error("handler failed"); }
};

}  // namespace

TEST(WindowLayer, NoExceptionLeavesAHandler) {
  auto* App = static_cast<ui::TApplication*>(QCoreApplication::instance());
  std::string Caught;
  // The handler captures the local Caught by reference, so it has to be cleared before the test
  // returns.
  App->OnException = [&](const std::exception_ptr& E) { Caught = ui::ExceptionText(E); };
  TThrower T;
  QEvent E(QEvent::User);
  // sendEvent delivers within the call, so Caught can be read right after it.
  QCoreApplication::sendEvent(&T, &E);
  EXPECT_EQ(Caught, "handler failed");
  App->OnException = nullptr;
}

TEST(WindowLayer, SystemColoursFromTheFixedTable) {
  EXPECT_EQ(ui::ColorToRGB(ui::clBtnShadow), 0x808080u);
  EXPECT_EQ(ui::ColorToRGB(ui::clBtnFace), 0xC8D0D4u);
  EXPECT_EQ(ui::ColorToRGB(0x00123456), 0x123456u);
  ui::TFont F;
  // 8 points at 96 dots per inch are 8 x 96 / 72 = 10.67 pixels, rounded to 11; Height gives the
  // same size negated.
  F.SetSize(8);
  EXPECT_EQ(F.PixelHeight, 11);
  EXPECT_EQ(F.Height(), -11);
}

TEST(WindowLayer, CanvasKeepsGdiPixelRules) {
  QImage I(10, 10, QImage::Format_RGB32);
  I.fill(Qt::white);
  QPainter P(&I);
  ui::TCanvas C(P, {0, 0, 10, 10});
  C.Pen.Color = 0x0000FF;
  // Width 0 still draws a line one pixel wide.
  C.Pen.Width = 0;
  C.MoveTo(1, 1);
  C.LineTo(5, 1);  // the end pixel is left out
  C.Brush.Color = 0x00FF00;
  // Covers columns 2 to 5 and rows 4 to 7: the pen draws the outline and the brush fills what is
  // inside, such as (3, 5).
  C.Rectangle(2, 4, 6, 8);
  P.end();
  EXPECT_EQ(I.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(I.pixel(4, 1), qRgb(255, 0, 0));
  EXPECT_EQ(I.pixel(5, 1), qRgb(255, 255, 255));
  EXPECT_EQ(I.pixel(5, 7), qRgb(255, 0, 0));  // the outline's last column and row: right - 1, bottom - 1
  EXPECT_EQ(I.pixel(6, 7), qRgb(255, 255, 255));
  EXPECT_EQ(I.pixel(3, 5), qRgb(0, 255, 0));
}

TEST(WindowLayer, TimerShapeAndProgressBar) {
  ui::TTimer Timer;
  int Fired = 0;
  Timer.SetInterval(1);
  Timer.OnTimer = [&](ui::TTimer* T) {
    ++Fired;
    // Disabling the timer from its own handler makes it fire once, which the count below relies
    // on.
    T->SetEnabled(false);
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return Fired != 0; }, qmtest::Patience(30000)));
  EXPECT_EQ(Fired, 1);
  ui::TShape Shape;
  Shape.resize(6, 4);
  Shape.Pen.Color = 0x0000FF;
  Shape.Brush.Color = 0x00FF00;
  const QImage S = Shape.grab().toImage();
  EXPECT_EQ(S.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(S.pixel(5, 3), qRgb(255, 0, 0));
  EXPECT_EQ(S.pixel(2, 2), qRgb(0, 255, 0));
  ui::TAdvProgressBar Bar;
  Bar.resize(100, 4);
  // On a bar 100 pixels wide, position 30 fills columns 0 to 29, and column 30 is the first one
  // left unfilled.
  Bar.Position = 30;
  Bar.Color = 0x000000;
  const QImage B = Bar.grab().toImage();
  EXPECT_EQ(B.pixel(29, 1), qRgb(0, 0, 0));
  EXPECT_EQ(B.pixel(30, 1), qRgb(255, 255, 255));
}

// The task bar is the band of the primary monitor that its work area leaves out: the widest one
// when panels sit on several edges, none when the work area is the whole monitor.
TEST(WindowLayer, TaskBarIsThePrimaryMonitorsBandOutsideItsWorkArea) {
  const struct {
    ui::TRect Bounds, WorkArea;
    uintptr_t Answer;
    uint32_t Edge;
    ui::TRect Band;
  } Cases[] = {
      {{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 1, ui::ABE_BOTTOM, {0, 984, 1280, 1024}},
      {{0, 0, 1280, 1024}, {0, 30, 1280, 1024}, 1, ui::ABE_TOP, {0, 0, 1280, 30}},
      {{100, 50, 900, 650}, {148, 50, 900, 650}, 1, ui::ABE_LEFT, {100, 50, 148, 650}},
      {{0, 0, 800, 600}, {0, 0, 760, 600}, 1, ui::ABE_RIGHT, {760, 0, 800, 600}},
      {{0, 0, 1280, 1024}, {60, 28, 1280, 1024}, 1, ui::ABE_LEFT, {0, 0, 60, 1024}},  // a top bar and a dock
      {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 0, 0, {}},
  };
  for (const auto& C : Cases) {
    // The second monitor has a band of 100 pixels below its work area, larger than any on the
    // first, so a search over both monitors would fail these cases.
    ui::MonitorLayoutHook = [&] {
      // The task bar is looked for on the primary monitor only.
      return std::vector<ui::TMonitorInfo>{{C.Bounds, C.WorkArea}, {{2000, 0, 2400, 300}, {2000, 0, 2400, 200}}};
    };
    ui::APPBARDATA Data;
    // A marker value: it must still be there when no task bar is found.
    Data.uEdge = 77;
    EXPECT_EQ(ui::SHAppBarMessage(ui::ABM_GETTASKBARPOS, Data), C.Answer) << C.WorkArea.Left << "," << C.WorkArea.Top;
    if (!C.Answer) {
      EXPECT_EQ(Data.uEdge, 77u);
      continue;
    }
    EXPECT_EQ(Data.uEdge, C.Edge);
    EXPECT_EQ(std::tie(Data.rc.Left, Data.rc.Top, Data.rc.Right, Data.rc.Bottom),
              std::tie(C.Band.Left, C.Band.Top, C.Band.Right, C.Band.Bottom));
  }
  ui::APPBARDATA Data;
  EXPECT_EQ(ui::SHAppBarMessage(ui::ABM_GETTASKBARPOS + 1, Data), 0u);
  ui::MonitorLayoutHook = [] { return std::vector<ui::TMonitorInfo>{}; };
  EXPECT_EQ(ui::SHAppBarMessage(ui::ABM_GETTASKBARPOS, Data), 0u);
  ui::MonitorLayoutHook = nullptr;
  // Without the hook the monitors are Qt's screens, the primary one first.
  const std::vector<ui::TMonitorInfo> Screens = ui::Monitors();
  ASSERT_EQ(Screens.size(), size_t(QGuiApplication::screens().size()));
  EXPECT_EQ(Screens[0].Bounds.Width(), QGuiApplication::primaryScreen()->geometry().width());
}

// The monitor a rectangle overlaps most, else the nearest one.
TEST(WindowLayer, MonitorFromRectTakesTheLargestOverlapElseTheNearest) {
  // The work areas stay empty because only Bounds counts here.
  const std::vector<ui::TMonitorInfo> List = {{{0, 0, 1000, 800}, {}}, {{1000, 0, 1600, 800}, {}}};
  const struct {
    ui::TRect R;
    int32_t Monitor;
  } Cases[] = {
      {{10, 10, 20, 20}, 0},      {{900, 0, 1200, 100}, 1},  // 100 pixels wide on the first, 200 on the second
      {{-300, 0, -10, 50}, 0},    {{1700, 900, 1800, 950}, 1},
      {{990, 900, 1030, 950}, 0}, {{1000, 0, 1000, 10}, 0},  // empty: the nearest, the first when both touch it
  };
  // The rectangle {990, 900, 1030, 950} lies 100 pixels below both monitors, and the tie goes to
  // the first.
  for (const auto& C : Cases) EXPECT_EQ(ui::MonitorFromRect(List, C.R), C.Monitor) << C.R.Left << "," << C.R.Top;
  EXPECT_EQ(ui::MonitorFromRect({}, {0, 0, 1, 1}), -1);
}
