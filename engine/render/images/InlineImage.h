// Inline images of content streams (BI ... ID ... EI): the abbreviated dictionary, and the end of
// the data, which carries no length and may itself hold the letters EI.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/objects/Structure.h"

namespace engine {

// One inline image as the parser read it; copied by value into the image decoder.
struct TPDFInlineImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerComponent = 0;
  // "DeviceGray", "DeviceRGB", "DeviceCMYK" (bare); "/DeviceGray" for image masks; array text with
  // abbreviations expanded; any other name as written ("/CS0"), or "DeviceRGB" when the resources
  // lack it.
  std::string ColorSpace;
  // Not owned: the resources' space that a name in ColorSpace stands for, resolved; nil when the
  // text is the space. The decoder prefers it to the text.
  TPDFObject* ColorSpaceObject = nullptr;
  std::string Filter;       // one name with its slash, or array text; empty without a filter
  std::string DecodeParms;  // always array text "[ ... ]", or empty
  std::string Data;
  int32_t DataStart = 0;  // content position where the data search began (the blank after ID)
  int32_t DataEnd = 0;    // content position of the last data byte
  bool ImageMask = false;
  bool Interpolate = false;
  std::string Decode;
};

// Reads the inline image whose dictionary starts at Position (just after BI) in Content. True when
// the data were delimited; Position then stands at the E of EI (or after the EI token for JPEG and
// ASCII85 data). False for a dictionary without ID, or data whose end cannot be found; Image is then
// partly filled. Resources (nil allowed) give named colour spaces, resolved through Resolver (or
// the references' own arena when it is empty). Never raises for bad syntax; std::bad_alloc passes.
bool ParseInlineImage(const std::string& Content, int32_t& Position, TPDFInlineImage& Image, TPDFDictionary* Resources,
                      const TPDFRefResolver& Resolver);

// The samples per pixel of the image's colour space as the colour-space reader (and so the decoder)
// reads it: none for a space the reader refuses; one for a stencil or an image without a space.
int32_t InlineImageComponents(const TPDFInlineImage& Image, const TPDFRefResolver& Resolve);

// The name an inline-image abbreviation stands for ("/G" gives "/DeviceGray", "/Fl" "/FlateDecode");
// any other token as it is.
std::string ExpandInlineAbbreviation(const std::string& Token);

}  // namespace engine
