// The process environment as the Windows API presents it: names compared without case.
#pragma once

#include <string>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

// Copies the variable's value with a terminating NUL and returns its length without the NUL when
// Size is big enough; returns the size needed including the NUL when it is not; 0 and
// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableW(const WCHAR* Name, WCHAR* Buffer, DWORD Size);

// The variable's value; False when it is not set. Names are compared without ASCII case.
bool GetEnvironmentText(const std::u16string& Name, std::u16string& Value);

}  // namespace platform::win32
