// The content texts of the appearance streams the page writes for new widgets and stamps, built
// from numbers, colours and texts alone so that each template can be checked on its own. Numbers go
// through the object layer's shortest decimal form; every text inside a string operand is escaped.
#pragma once

#include <cstdint>
#include <string>

namespace objlib {

// What every template of one widget shares.
struct TvnAppearanceBox {
  // The box: signed width and height (before any exchange for rotation).
  double W = 0, H = 0;
  // Colour operands with their operator ("1 0 0 rg", "0.5 G"); empty for a colour that is not set,
  // whose fill or stroke is then left out so the page shows through.
  std::string BackgroundFill, BorderStroke;
  // The text colour as "r g b" (four decimals).
  std::string TextColor;
  // The font resource name, without its slash.
  std::string FontName;
  // The field font size (S) and its points at the screen's resolution (S75 = round(0.75 S)).
  int32_t Size = 0;
  int32_t Size75 = 0;
};

// Colour operands for 1 (gray), 3 (RGB) or 4 (CMYK) components; Fill picks g/rg/k, else G/RG/K.
// Kind 0 (not set) gives an empty text.
std::string ColorOperands(int32_t Kind, const double (&C)[4], bool Fill);

// The round(0.75 x Size) a font size in screen pixels has in points.
int32_t PointSizeOf(int32_t Size);

// Push button in one of its states: a bevelled box and Caption at (X, Y).
std::string PushButtonAppearanceText(const TvnAppearanceBox& Box, double X, double Y, const std::string& Caption);
// Check box (and radio item not pressed): on draws the ZapfDingbats character Ch in the box, off the
// box alone.
std::string CheckBoxOnAppearanceText(const TvnAppearanceBox& Box, char Ch);
std::string CheckBoxOffAppearanceText(const TvnAppearanceBox& Box);
// Radio item pressed, on and off.
std::string RadioDownOnAppearanceText(const TvnAppearanceBox& Box, char Ch);
std::string RadioDownOffAppearanceText(const TvnAppearanceBox& Box);
// List and combo box: a sunken box and the value.
std::string ChoiceAppearanceText(const TvnAppearanceBox& Box, const std::string& Value);
// Text field: state 1 one line at height Y, state 0 from the top (H - size - 2).
std::string TextFieldAppearanceText(const TvnAppearanceBox& Box, uint8_t State, double Y, const std::string& Value);
// Stamp: an optional graphics state (GStateName), the box with its border of BorderWidth, and Text
// at (X, Y) in state 1 or from the top in state 0.
std::string StampAppearanceText(const TvnAppearanceBox& Box, const std::string& GStateName, double BorderWidth,
                                uint8_t State, double X, double Y, const std::string& Text);

}  // namespace objlib
