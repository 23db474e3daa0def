/*
 * Gives the component case-blind replacement in UTF-16 text, text measuring through GDI and a few
 * thin number and substring helpers. Replacement upper-cases text and pattern into code points,
 * searches there, and uses the recorded unit positions to copy the unmatched parts from the
 * original. The routines share no state but the case locale, made on first use.
 */
#include "objlib/model/component/ComponentUtils.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>

#include "objlib/cos/objects/TextRoutines.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"

namespace objlib {

namespace {

// Upper-casing follows Unicode's simple mapping, whatever locale the process runs under: glibc's
// C.UTF-8 holds the full tables. Made once, never freed (process-wide, read-only).
locale_t CaseLocale() {
  static const locale_t Locale = [] {
    locale_t L = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // The "C" locale maps ASCII letters alone; should it fail too, the null result makes
    // UpperCodePoints leave characters unchanged.
    return L ? L : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return Locale;
}

// The code points of Text, each with the index of its first UTF-16 unit; unpaired surrogates stay
// as they are.
struct TCodePoints {
  // One entry per code point, not per UTF-16 unit, so an index into Upper is also an index into
  // Start.
  std::u32string Upper;
  std::vector<size_t> Start;
};

TCodePoints UpperCodePoints(const std::u16string& Text) {
  TCodePoints Out;
  Out.Upper.reserve(Text.size());
  Out.Start.reserve(Text.size() + 1);
  const locale_t Locale = CaseLocale();
  for (size_t I = 0; I < Text.size(); ++I) {
    Out.Start.push_back(I);
    char32_t C = Text[I];
    // D83D DE00 becomes 10000 + (3D << 10) + 200 = 1F600; the increment inside steps over the
    // second unit.
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00u);
    const wint_t U = Locale ? towupper_l(static_cast<wint_t>(C), Locale) : static_cast<wint_t>(C);
    Out.Upper.push_back(static_cast<char32_t>(U));
  }
  Out.Start.push_back(Text.size());
  return Out;
}

}  // namespace

// An angle of 0 gives infinity, not an exception.
long double Cosec(long double Angle) { return 1.0L / std::sin(Angle); }

bool TryStrToInteger(const std::string& Text, int32_t& Value) { return platform::TryStrToInt(Text, Value); }

std::u16string WideReplaceAll(const std::u16string& Text, const std::u16string& Pattern,
                              const std::u16string& Replacement) {
  if (Text.empty() || Pattern.empty()) return Text;
  const TCodePoints Hay = UpperCodePoints(Text);
  const std::u32string Needle = UpperCodePoints(Pattern).Upper;
  std::u16string Out;
  size_t From = 0;  // in code points
  while (From < Hay.Upper.size()) {
    const size_t At = Hay.Upper.find(Needle, From);
    if (At == std::u32string::npos) break;
    // Copied from Text, not from the upper-case form, so unmatched parts keep their case.
    Out.append(Text, Hay.Start[From], Hay.Start[At] - Hay.Start[From]);
    Out += Replacement;
    // Continues behind the match, so matches do not overlap: replacing "aa" by "b" turns "aaa"
    // into "ba".
    From = At + Needle.size();
  }
  if (From < Hay.Upper.size()) Out.append(Text, Hay.Start[From], std::u16string::npos);
  return Out;
}

std::u16string LeftStrW(const std::u16string& Text, int32_t Count) {
  return Count <= 0 ? std::u16string() : Text.substr(0, static_cast<size_t>(Count));
}

std::u16string RightStrW(const std::u16string& Text, int32_t Count) {
  if (Count <= 0) return std::u16string();
  // Limits the count to the length, otherwise the start position below would wrap round.
  const size_t N = std::min(Text.size(), static_cast<size_t>(Count));
  return Text.substr(Text.size() - N);
}

void GetTextSize(const std::u16string& Text, const platform::TFont& Font, int32_t& Width, int32_t& Height) {
  namespace gdi = platform::gdi;
  Width = 0;
  Height = 0;
  // A memory DC stands for the screen's: both measure at the one screen resolution.
  const gdi::HDC Dc = gdi::CreateCompatibleDC(0);
  if (!Dc) return;
  // Font is the caller's and stays unchanged; the resolution is set on a copy.
  platform::TFont Screen = Font;
  Screen.PixelsPerInch = platform::ScreenPixelsPerInch;
  if (const gdi::HFONT Handle = gdi::CreateFontOf(Screen)) {
    const gdi::HGDIOBJ Previous = gdi::SelectObject(Dc, Handle);
    gdi::SIZE Size;
    // The call takes a 32-bit length, so a longer text is left at 0 by 0 rather than cut.
    if (Text.size() <= INT32_MAX &&
        gdi::GetTextExtentPoint32W(Dc, Text.data(), static_cast<int32_t>(Text.size()), &Size)) {
      Width = Size.cx;
      Height = Size.cy;
    }
    // GDI does not delete a font still selected into a device context, so the earlier one goes
    // back first.
    gdi::SelectObject(Dc, Previous);
    gdi::DeleteObject(Handle);
  }
  gdi::DeleteDC(Dc);
}

std::string FloatToStrDot(double Value) { return FloatToPDFStr(Value); }

}  // namespace objlib
