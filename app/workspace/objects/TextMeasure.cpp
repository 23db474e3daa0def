/*
 * Fills FontList from the fonts the GDI layer enumerates, and measures text by selecting a font
 * into a memory device context and asking for its extent. ListFonts sets ScreenLogPixelsY before
 * it enumerates, because the callback turns pixel heights into points with it; measuring turns
 * points into pixels with the same value, or with the initial 96 when ListFonts has not run. Each
 * measuring call builds its own context and font and frees them on return. A font or context that
 * cannot be had shows up as sizes of -1, not as an exception.
 */
#include "app/workspace/objects/TextMeasure.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/core/ProgramState.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/fonts/Fonts.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace gdi = platform::gdi;

const char* const kStandardFontSizes = "=8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,72";
int32_t ScreenLogPixelsY = 96;

namespace {

// The product is taken in 64 bits and rounded to the nearest, so 11 points at 96 pixels per inch,
// 11 * 96 / 72 = 14.67, give 15. A zero divisor answers -1.
int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return -1;
  const int64_t P = int64_t(A) * B;
  return int32_t((P >= 0 ? P + C / 2 : P - C / 2) / C);
}

std::string EntryName(const std::string& Entry) { return Entry.substr(0, Entry.find('=')); }

// Compares only the part before '=', so the sizes of an entry play no role.
bool HasEntry(const std::string& Name) {
  return std::any_of(FontList.begin(), FontList.end(),
                     [&](const std::string& E) { return strcasecmp(EntryName(E).c_str(), Name.c_str()) == 0; });
}

// The family seen last: a non-TrueType family comes once per size, and its sizes gather in one entry.
struct TFontWalk {
  std::string Previous;
};

// Each path returns 1, because 0 would end the enumeration and make ListFonts skip its sort.
int ListFontsProc(const gdi::LOGFONTA* Font, const gdi::NEWTEXTMETRICEXA* Metric, gdi::DWORD FontType,
                  gdi::LPARAM Param) {
  auto& Walk = *reinterpret_cast<TFontWalk*>(Param);
  if (!Font || !Metric || (Metric->tmPitchAndFamily & (gdi::TMPF_VECTOR | gdi::TMPF_TRUETYPE)) == 0) return 1;
  const auto* Full = reinterpret_cast<const gdi::ENUMLOGFONTEXA*>(Font);
  const char* FullName = reinterpret_cast<const char*>(Full->elfFullName);
  // The length is bounded by the array, since a name that fills it may have no terminating zero.
  const std::string Name(FullName, strnlen(FullName, sizeof Full->elfFullName));
  if (Name.empty() || Name[0] == '@') return 1;  // vertical faces
  std::string Entry;
  if (FontType & gdi::TRUETYPE_FONTTYPE) {
    Entry = Name + kStandardFontSizes;
  } else {
    // The character height is the cell height less the internal leading: 20 - 4 = 16 pixels at 96
    // per inch are 12 points.
    const std::string Size = std::to_string(MulDiv(Metric->tmHeight - Metric->tmInternalLeading, 72, ScreenLogPixelsY));
    if (Name == Walk.Previous && !FontList.empty()) {
      FontList.back() += "," + Size;
      return 1;
    }
    Entry = Name + "=" + Size;
  }
  // The first entry of a family stays; a later one that differs only in letter case is dropped.
  if (!HasEntry(Name)) FontList.push_back(Entry);
  Walk.Previous = Name.substr(0, 64);
  return 1;
}

// A memory DC with the font of the annotation model selected, as the scratch canvas would hold it.
class TMeasuringDC {
 public:
  // An early return leaves dc_ or selected_ unset, and Extent answers false for such an object;
  // callers need no other check.
  TMeasuringDC(const TPropFont& Font, double Scale) {
    const double Points = double(Font.Size) * Scale;
    // A scale from a file or a panel may be anything: what no font can have is not measured.
    if (!std::isfinite(Points) || Points < 0 || Points > 32767) return;
    gdi::LOGFONTW Log;
    // A negative height asks GDI for the character height without internal leading: 12 points at
    // 96 pixels per inch become -16.
    Log.lfHeight = -MulDiv(RoundHalfUp(Points), ScreenLogPixelsY, 72);
    Log.lfWeight = Font.Bold ? gdi::FW_BOLD : gdi::FW_NORMAL;
    Log.lfItalic = Font.Italic ? 1 : 0;
    Log.lfCharSet = gdi::DEFAULT_CHARSET;
    // A longer name is cut to the face-name field, as the system cuts it.
    const std::u16string Face = platform::Utf8ToUtf16(Font.Name).substr(0, gdi::LF_FACESIZE - 1);
    std::copy(Face.begin(), Face.end(), Log.lfFaceName);
    font_ = gdi::CreateFontIndirectW(&Log);
    if (!font_) return;
    dc_ = gdi::CreateCompatibleDC(0);
    if (!dc_) return;
    gdi::SelectObject(dc_, font_);  // answers the DC's previous font, 0 for none
    selected_ = true;
  }
  // The context goes first, since a font should not be deleted while it is selected into one.
  ~TMeasuringDC() {
    if (dc_) gdi::DeleteDC(dc_);
    if (font_) gdi::DeleteObject(font_);
  }
  TMeasuringDC(const TMeasuringDC&) = delete;
  TMeasuringDC& operator=(const TMeasuringDC&) = delete;

  // Size is written only on success. The length check is needed because GDI takes the count as a
  // 32-bit integer.
  bool Extent(const std::u16string& Text, TTextSize& Size) const {
    if (!dc_ || !selected_ || Text.size() > size_t(std::numeric_limits<int32_t>::max())) return false;
    gdi::SIZE Extent;
    if (!gdi::GetTextExtentPoint32W(dc_, Text.data(), int32_t(Text.size()), &Extent)) return false;
    Size.cx = Extent.cx;
    Size.cy = Extent.cy;
    return true;
  }

 private:
  gdi::HFONT font_ = 0;
  gdi::HDC dc_ = 0;
  bool selected_ = false;
};

// Lines as a string list takes them from a text: CR LF, LF or CR end a line; a break at the very end
// starts no further line.
std::vector<std::u16string> SplitLines(const std::u16string& Text) {
  std::vector<std::u16string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find_first_of(u"\r\n", Start);
    if (End == std::u16string::npos) End = Text.size();
    Lines.push_back(Text.substr(Start, End - Start));
    // CR LF is stepped over as one break, so "a", CR LF, CR LF, "b" gives three lines, the middle
    // one empty.
    if (End < Text.size()) End += Text[End] == u'\r' && End + 1 < Text.size() && Text[End + 1] == u'\n' ? 2 : 1;
    Start = End;
  }
  return Lines;
}

}  // namespace

void ListFonts() {
  const gdi::HDC Screen = gdi::CreateCompatibleDC(0);
  if (Screen) {
    ScreenLogPixelsY = gdi::GetDeviceCaps(Screen, gdi::LOGPIXELSY);
    gdi::DeleteDC(Screen);
  }
  // Also keeps the divisor in ListFontsProc from being zero.
  if (ScreenLogPixelsY <= 0) ScreenLogPixelsY = kScreenPixelsPerInch;
  FontList.clear();
  gdi::LOGFONTA Everything;
  Everything.lfCharSet = gdi::DEFAULT_CHARSET;
  TFontWalk Walk;
  if (gdi::EnumFontFamiliesExA(0, &Everything, ListFontsProc, reinterpret_cast<gdi::LPARAM>(&Walk), 0) != 0)
    std::sort(FontList.begin(), FontList.end(),
              [](const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) < 0; });
}

void MeasureText(const std::string& Text, const TPropFont& Font, TTextSize& Size, double Scale) {
  Size = TTextSize();
  const TMeasuringDC Dc(Font, Scale);
  if (!Dc.Extent(platform::Utf8ToUtf16(Text), Size)) Size = TTextSize();
}

void MeasureTextLines(const std::string& Text, const TPropFont& Font, std::array<int32_t, 3>& Metrics, double Scale) {
  Metrics = {-1, -1, -1};
  const TMeasuringDC Dc(Font, Scale);
  const std::vector<std::u16string> Lines = SplitLines(platform::Utf8ToUtf16(Text));
  int32_t Width = 0, Height = 0;
  for (const std::u16string& Line : Lines) {
    TTextSize Size;
    // A line that cannot be measured adds nothing to the maxima, but still counts as a line in the
    // total height.
    if (!Dc.Extent(Line, Size)) continue;
    Width = std::max(Width, Size.cx);
    Height = std::max(Height, Size.cy);
  }
  // Empty text, or text whose lines are all without width, keeps the three -1 values. Three lines
  // with a highest of 20 give a total of 60, capped at the 32-bit maximum.
  if (Width >= 1 && Height >= 1 && !Lines.empty())
    Metrics = {Width, Height,
               int32_t(std::min<int64_t>(int64_t(Lines.size()) * Height, std::numeric_limits<int32_t>::max()))};
}

}  // namespace app
