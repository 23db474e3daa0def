// The installed scalable fonts with the point sizes the page editor offers, and the measuring of texts
// in a font of the annotation model, both through the GDI stand-in (fontconfig and FreeType), so that
// what is measured is what the engine draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/workspace/objects/DataProperties.h"

namespace app {

// Appended to a TrueType family's name in FontList.
extern const char* const kStandardFontSizes;
// The screen's logical pixels per inch vertically, as ListFonts read it.
extern int32_t ScreenLogPixelsY;

// Fills FontList with "family=sizes" entries, one per family, sorted without regard to letter case.
void ListFonts();

struct TTextSize {
  int32_t cx = -1, cy = -1;
};

// The extent of Text in Font at Size x Scale points (halves round up); both -1 when the font or the
// text cannot be measured.
void MeasureText(const std::string& Text, const TPropFont& Font, TTextSize& Size, double Scale);
// Text split at its line breaks: the widest line's width, the highest line's height and that height
// times the number of lines; all -1 when nothing could be measured.
void MeasureTextLines(const std::string& Text, const TPropFont& Font, std::array<int32_t, 3>& Metrics, double Scale);

}  // namespace app
