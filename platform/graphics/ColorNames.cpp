/*
 * Translates between colour values, colour names and colour texts by linear search of one constant
 * table, used in both directions. StringToColor tries the names first and only then parses an
 * integer, so it raises only when both fail. ColorToRGB works apart from the names: a value whose
 * high byte is 0xFF is an index into a second constant table, and the rest are plain colours. The
 * tables do not change, so calls need no order.
 */
#include "platform/graphics/ColorNames.h"

#include <iterator>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace platform {

namespace {

struct TColorName {
  // Red is the lowest byte: clRed is 0x0000FF and clBlue 0xFF0000. The entries from 0xFF000000 up
  // to 0xFF00001E carry an index instead.
  TColor Value;
  const char* Name;
};

// The run time's order: the sixteen VGA colours, the four extra ones, then the system colours.
const TColorName kColorNames[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {0xFF000000, "clScrollBar"},
    {0xFF000001, "clBackground"},
    {0xFF000002, "clActiveCaption"},
    {0xFF000003, "clInactiveCaption"},
    {0xFF000004, "clMenu"},
    {0xFF000005, "clWindow"},
    {0xFF000006, "clWindowFrame"},
    {0xFF000007, "clMenuText"},
    {0xFF000008, "clWindowText"},
    {0xFF000009, "clCaptionText"},
    {0xFF00000A, "clActiveBorder"},
    {0xFF00000B, "clInactiveBorder"},
    {0xFF00000C, "clAppWorkSpace"},
    {0xFF00000D, "clHighlight"},
    {0xFF00000E, "clHighlightText"},
    {0xFF00000F, "clBtnFace"},
    {0xFF000010, "clBtnShadow"},
    {0xFF000011, "clGrayText"},
    {0xFF000012, "clBtnText"},
    {0xFF000013, "clInactiveCaptionText"},
    {0xFF000014, "clBtnHighlight"},
    {0xFF000015, "cl3DDkShadow"},
    {0xFF000016, "cl3DLight"},
    {0xFF000017, "clInfoText"},
    {0xFF000018, "clInfoBk"},
    {0xFF00001A, "clHotLight"},
    {0xFF00001B, "clGradientActiveCaption"},
    {0xFF00001C, "clGradientInactiveCaption"},
    {0xFF00001D, "clMenuHighlight"},
    {0xFF00001E, "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

// Windows' default system colours (classic scheme), by index 0 to 30.
const TColor kSystemColors[] = {0xC8D0D4, 0x984E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
                                0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
                                0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
                                0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF3399, 0xF0F0F0};

}  // namespace

bool IdentToColor(const std::string& Ident, TColor& Color) {
  // Color is written only on a match, so a failed lookup leaves the caller's value alone.
  for (const TColorName& N : kColorNames)
    if (CompareTextAscii(Ident, N.Name) == 0) {
      Color = N.Value;
      return true;
    }
  return false;
}

bool ColorToIdent(TColor Color, std::string& Ident) {
  // All 32 bits are compared: 0xFF000005 gives clWindow, while 0xFFFFFF, the colour it resolves
  // to, gives clWhite.
  for (const TColorName& N : kColorNames)
    if (N.Value == Color) {
      Ident = N.Name;
      return true;
    }
  return false;
}

TColor StringToColor(const std::string& Text) {
  TColor Color = 0;
  if (IdentToColor(Text, Color)) return Color;
  int32_t Value = 0;
  if (!TryStrToInt(Text, Value)) throw EConvertError("'" + Text + "' is not a valid integer value");
  return TColor(Value);
}

TColor ColorToRGB(TColor Color) {
  if ((Color & 0xFF000000u) == 0xFF000000u) {
    // Only the low byte counts: 0xFF00000F gives index 15 and so 0xC8D0D4. Bits 8 to 23 are
    // ignored.
    const uint32_t Index = Color & 0xFF;
    return Index < std::size(kSystemColors) ? kSystemColors[Index] : 0;
  }
  return Color & 0x00FFFFFFu;
}

}  // namespace platform
