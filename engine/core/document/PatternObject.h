// Tiling-pattern objects written for the brushes of imported metafiles: one small picture, painted
// in each of the brush's colours, becomes one pattern stream object per colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TGraphic;
}

namespace engine {

class TPDFStructure;
class TPDFIndRef;

class TPDFPattern {
 public:
  TPDFPattern(TPDFStructure* AOwner, const std::string& AName) : Name(AName), Owner(AOwner) {}

  // Makes one tiling-pattern stream object in Owner: Image (black pixels painted in Color, a colour
  // value R + G*256 + B*65536; white and other pixels as they are) as an inline image filling the
  // pattern's box of the image's size in units. Reference is the object Owner's add-object handler
  // numbered; false, with nothing made, when Owner has no handler (the object would have no number)
  // or the image is empty.
  bool WritePatternObject(const platform::TGraphic& Image, int32_t Color);

  std::string Name;
  TPDFStructure* Owner = nullptr;
  TPDFIndRef* Reference = nullptr;
  const platform::TGraphic* Image = nullptr;
  std::vector<int32_t> Colors;
};

}  // namespace engine
