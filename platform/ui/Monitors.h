// The monitors and the task bar of the Windows shell, over Qt's screens: a monitor's work area is its
// screen's available geometry, and the task bar is the band of the primary screen that the work area
// leaves out (the widest one when panels sit on several edges; none when the work area is the whole
// screen). Rectangles are in virtual-desktop pixels, right and bottom exclusive.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/win32/messages/Messages.h"

namespace platform::ui {

struct TMonitorInfo {
  TRect Bounds;
  TRect WorkArea;
};

// The monitors, the primary one first.
std::vector<TMonitorInfo> Monitors();
// Stands in for the screens when set (tests lay out monitors and task bars of their own).
extern std::function<std::vector<TMonitorInfo>()> MonitorLayoutHook;

// MonitorFromRect with MONITOR_DEFAULTTONEAREST: the index of the monitor that R overlaps most, else of
// the one nearest to it; -1 without monitors.
int32_t MonitorFromRect(const std::vector<TMonitorInfo>& List, const TRect& R);

constexpr uint32_t ABM_GETTASKBARPOS = 5;
constexpr uint32_t ABE_LEFT = 0, ABE_TOP = 1, ABE_RIGHT = 2, ABE_BOTTOM = 3;

struct APPBARDATA {
  uint32_t cbSize = 0;
  win32::HWND hWnd = 0;
  uint32_t uCallbackMessage = 0;
  uint32_t uEdge = 0;
  TRect rc;
  intptr_t lParam = 0;
};

// ABM_GETTASKBARPOS: the task bar's edge and rectangle into Data (hWnd stays 0: the band is no window
// of ours); 1 when there is one. 0, Data unchanged, without a task bar or for any other message.
uintptr_t SHAppBarMessage(uint32_t Message, APPBARDATA& Data);

}  // namespace platform::ui
