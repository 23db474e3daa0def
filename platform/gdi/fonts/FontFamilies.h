// Installed font families of the GDI stand-in, found with fontconfig. Windows face names that documents
// and the engine ask for are aliased to installed metric-compatible fonts (Arial to Liberation Sans,
// MS Gothic to IPAGothic, ...); an alias is offered only when fontconfig really has its target.
// fontconfig is started at the first question only its answer settles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/GdiTypes.h"
#include "platform/win32/WinTypes.h"

namespace platform::gdi {

using win32::DWORD;
using LPARAM = intptr_t;
using BYTE = uint8_t;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  BYTE lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
  BYTE lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct LOGFONTW {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  BYTE lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
  BYTE lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char16_t lfFaceName[LF_FACESIZE] = {};
};

struct ENUMLOGFONTEXA {
  LOGFONTA elfLogFont;
  BYTE elfFullName[64] = {};
  BYTE elfStyle[32] = {};
  BYTE elfScript[32] = {};
};

// Only the fields callers read are kept.
struct NEWTEXTMETRICEXA {
  int32_t tmHeight = 0, tmInternalLeading = 0;
  // Every installed family is scalable: TMPF_VECTOR and TMPF_TRUETYPE (0x02 | 0x04) are set.
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};

using FONTENUMPROCA = int (*)(const LOGFONTA* Font, const NEWTEXTMETRICEXA* Metric, DWORD FontType, LPARAM Param);

// Calls Proc once per installed family of LogFont->lfCharSet (DEFAULT_CHARSET: every family) until it
// returns 0; the face name is in the ENUMLOGFONTEXA the LOGFONTA pointer belongs to. Returns the last
// value Proc returned, 1 when there was no family. Faces with a name in lfFaceName enumerate only that
// family. The device context is not used.
int EnumFontFamiliesExA(HDC DC, const LOGFONTA* LogFont, FONTENUMPROCA Proc, LPARAM Param, DWORD Flags);

// The face names EnumFontFamiliesExA gives for a character set, in enumeration order.
std::vector<std::string> FontFamilyNames(BYTE Charset);

struct TInstalledFont {
  std::string Family;  // the installed family fontconfig chose
  std::string File;
  int32_t Index = 0;  // face index inside the file
};

// The installed font for a face name (a Windows face is aliased to its target) in a style: the face
// itself when installed, else fontconfig's substitute for it (for a CJK character set one that covers
// its language); false only when fontconfig finds no font at all. The alias targets (Liberation, Standard
// Symbols PS, Carlito, Caladea) come from FindKnownFont when it knows them, without starting fontconfig.
bool FindInstalledFont(const std::string& Face, bool Bold, bool Italic, TInstalledFont& Font,
                       BYTE Charset = DEFAULT_CHARSET);

// The face an alias target (or a Windows face aliased to one) has in a style, read from where its Debian
// package puts it: false when the family is not one of those, its file is not there, or the caller set
// fontconfig up itself (FONTCONFIG_FILE, FONTCONFIG_PATH or FONTCONFIG_SYSROOT in the environment). The
// answer is fontconfig's for the same question wherever the file is there.
bool FindKnownFont(const std::string& Face, bool Bold, bool Italic, TInstalledFont& Font);
// fontconfig's own answer, asked every time (FindInstalledFont keeps its answers).
bool FindFontconfigFont(const std::string& Face, bool Bold, bool Italic, TInstalledFont& Font,
                        BYTE Charset = DEFAULT_CHARSET);

// The alias target of a Windows face name ("Arial" -> "Liberation Sans"), empty when none.
std::string AliasTarget(const std::string& Face);
// Every aliased Windows face, in table order.
std::vector<std::string> AliasedFaces();

}  // namespace platform::gdi
