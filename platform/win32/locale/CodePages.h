// Conversion of text in Windows code pages to UTF-16, through iconv. CP_ACP is Windows-1252 here: the
// calls serve 8-bit text bound for PDF data (font texts, passwords); text for the operating system goes
// through the UTF-8 helpers of platform/rtl instead.
#pragma once

#include <cstdint>

#include "platform/win32/WinTypes.h"

namespace platform::win32 {

using UINT = uint32_t;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_SYMBOL = 42;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Converts Size bytes (-1: up to and including the terminating zero) of CodePage into UTF-16. With
// WideSize 0 returns the characters needed; otherwise writes at most WideSize of them and returns
// their number. Bytes the code page does not define become U+FFFD (the undefined bytes 80-9F of the
// single-byte pages become the control characters of the same value, as Windows gives them), or,
// with MB_ERR_INVALID_CHARS, fail with ERROR_NO_UNICODE_TRANSLATION. 0 on failure with GetLastError
// set: ERROR_INVALID_PARAMETER for a code page without a converter or bad arguments,
// ERROR_INSUFFICIENT_BUFFER when WideSize is too small. Code pages: 437, 850, 852, 874, 932, 936, 949,
// 950, 1250 to 1258, 1361, 10000 (CP_MACCP), 65001 (UTF-8), CP_ACP and CP_THREAD_ACP (1252), CP_OEMCP
// (437), CP_SYMBOL (each byte is U+F000 plus the byte).
int32_t MultiByteToWideChar(UINT CodePage, DWORD Flags, const char* Bytes, int32_t Size, char16_t* Wide,
                            int32_t WideSize);

// Whether a code page has a converter here.
bool IsValidCodePage(UINT CodePage);

}  // namespace platform::win32
