// What callers hand to the simple PDF interface: a text stamp, an image to make a page of, a position
// in screen pixels or in percent of the page, and the move of a saved file over the one it replaces.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct TPDFStamp {
  std::string Title;         // the visible text, the field's name, and what the stamp's size is measured on
  std::string Content;       // the field's value
  std::string FontSpec;      // face, optionally followed by ";bold" and/or ";italic" (any case, any order)
  int32_t FontSize = 12;     // points
  std::string Color;         // text and border: "#RRGGBB", "#AARRGGBB", "$00BBGGRR" or a colour name
  std::string BackColor;     // background, the same forms
  uint8_t Transparency = 0;  // percent, 0 opaque
};

// Page sizes of an image page: one of these, or that many screen pixels.
constexpr int32_t kImageSizeFromResolution = -3;  // the image's size at its own resolution
constexpr int32_t kImageSizeA4 = -2;              // 595 x 842 points
constexpr int32_t kImageSizeInPixels = -1;        // one screen pixel per image pixel

struct TPDFImage {
  int32_t Width = kImageSizeFromResolution;
  int32_t Height = kImageSizeFromResolution;
  uint8_t Underlay = 0;      // non-zero: below the page's content
  int32_t Transparency = 0;  // percent, 0 opaque
  std::string FileName;
  uint32_t Reserved = 0;  // not read
};

// One coordinate of a stamp: screen pixels, or percent of the page's shown width or height.
struct TPDFPosition {
  int32_t Value = 0;
  bool Percent = false;
};

// Puts Source, a finished file, in Target's place by the writers' rules (platform::ReplaceWithFile):
// a rename within Target's folder, else a copy flushed to disk beside the target and renamed over
// it; Target keeps its permissions, and a target the user may not write is refused. Source is gone
// afterwards either way. False when either name is empty or the move fails, with the reason in Why
// when given; Target is then as it was. The names are bytes, UTF-8 or not: a name read as text would
// name another file.
bool ReplaceFileByName(const std::string& Source, const std::string& Target, std::string* Why = nullptr);

}  // namespace app
