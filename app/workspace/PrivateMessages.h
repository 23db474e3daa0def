// The program's own window messages. Each carries a fixed check value of its number in WParam; a
// receiver ignores a message whose check value differs, so a stray message with the same number
// does nothing.
#pragma once

#include "platform/win32/messages/Messages.h"

namespace app {

using platform::win32::WM_USER;

constexpr platform::win32::UINT WM_KQ_KEY = WM_USER + 2;
constexpr platform::win32::UINT WM_KQ_FILELIST = WM_USER + 4;
constexpr platform::win32::UINT WM_KQ_OPENPAGE = WM_USER + 5;
constexpr platform::win32::UINT WM_KQ_COMMANDLINE = WM_USER + 6;
constexpr platform::win32::UINT WM_KQ_HOSTFILE = WM_USER + 7;

constexpr platform::win32::WPARAM CheckValueOf(platform::win32::UINT Msg) {
  return platform::win32::WPARAM(0x4B510000u + (Msg - WM_USER));
}

}  // namespace app
