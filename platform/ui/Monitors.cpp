/*
 * Answers where the monitors and the task bar are, from one list of bounds and work areas that
 * comes from Qt's screens or from MonitorLayoutHook. The lookups are plain arithmetic on that
 * list: overlap, then distance, for a monitor; the gap between bounds and work area for the task
 * bar. SHAppBarMessage relies on entry 0 being the primary monitor.
 */
#include "platform/ui/Monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace platform::ui {

std::function<std::vector<TMonitorInfo>()> MonitorLayoutHook;

namespace {

// QRect::right() is left + width - 1, so the exclusive edge is taken from the width: left 0 and
// width 1920 give 1920.
TRect FromQRect(const QRect& R) { return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

int64_t Overlap(const TRect& A, const TRect& B) {
  const int64_t W = std::min(A.Right, B.Right) - std::max(A.Left, B.Left);
  const int64_t H = std::min(A.Bottom, B.Bottom) - std::max(A.Top, B.Top);
  return W > 0 && H > 0 ? W * H : 0;
}

// Squared distance between two rectangles that do not overlap (0 when they touch).
int64_t Distance(const TRect& A, const TRect& B) {
  // At most one of the two gaps is positive; 0 means that the ranges overlap or touch on this
  // axis.
  const int64_t DX = std::max<int64_t>({0, int64_t(B.Left) - A.Right, int64_t(A.Left) - B.Right});
  const int64_t DY = std::max<int64_t>({0, int64_t(B.Top) - A.Bottom, int64_t(A.Top) - B.Bottom});
  return DX * DX + DY * DY;
}

}  // namespace

std::vector<TMonitorInfo> Monitors() {
  if (MonitorLayoutHook) return MonitorLayoutHook();
  std::vector<TMonitorInfo> List;
  const QScreen* Primary = QGuiApplication::primaryScreen();
  if (Primary) List.push_back({FromQRect(Primary->geometry()), FromQRect(Primary->availableGeometry())});
  for (const QScreen* S : QGuiApplication::screens())
    if (S != Primary) List.push_back({FromQRect(S->geometry()), FromQRect(S->availableGeometry())});
  return List;
}

int32_t MonitorFromRect(const std::vector<TMonitorInfo>& List, const TRect& R) {
  int32_t Best = -1;
  int64_t BestOverlap = 0, BestDistance = 0;
  for (size_t i = 0; i < List.size(); ++i) {
    const int64_t O = Overlap(List[i].Bounds, R);
    if (O > BestOverlap) {
      Best = int32_t(i);
      BestOverlap = O;
    }
  }
  if (Best >= 0) return Best;
  // Reached when R covers no part of a monitor. Best < 0 admits the first entry whatever its
  // distance, and on a tie the earlier one stays.
  for (size_t i = 0; i < List.size(); ++i) {
    const int64_t D = Distance(List[i].Bounds, R);
    if (Best < 0 || D < BestDistance) {
      Best = int32_t(i);
      BestDistance = D;
    }
  }
  return Best;
}

uintptr_t SHAppBarMessage(uint32_t Message, APPBARDATA& Data) {
  if (Message != ABM_GETTASKBARPOS) return 0;
  const std::vector<TMonitorInfo> List = Monitors();
  if (List.empty()) return 0;
  const TRect& B = List[0].Bounds;
  const TRect& W = List[0].WorkArea;
  // The edges in the order of preference when two bands are equally wide: Windows' default first.
  const struct {
    uint32_t Edge;
    int32_t Inset;
    TRect Band;
  } Edges[] = {
      {ABE_BOTTOM, B.Bottom - W.Bottom, {B.Left, W.Bottom, B.Right, B.Bottom}},
      {ABE_TOP, W.Top - B.Top, {B.Left, B.Top, B.Right, W.Top}},
      {ABE_LEFT, W.Left - B.Left, {B.Left, B.Top, W.Left, B.Bottom}},
      {ABE_RIGHT, B.Right - W.Right, {W.Right, B.Top, B.Right, B.Bottom}},
  };
  // Bounds 0,0,1920,1080 with a work area ending at 1040 give insets of 40, 0, 0 and 0, so the
  // bottom band 0,1040,1920,1080 wins.
  const auto* Widest = &Edges[0];
  for (const auto& E : Edges)
    if (E.Inset > Widest->Inset) Widest = &E;
  if (Widest->Inset <= 0) return 0;
  Data.hWnd = 0;
  Data.uEdge = Widest->Edge;
  Data.rc = Widest->Band;
  return 1;
}

}  // namespace platform::ui
