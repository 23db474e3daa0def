// An installed font selected for measuring at an em of 1000 pixels, as the writing fonts read it:
// the face found (fontconfig's substitute when the family is not installed), its outline metrics and
// its sfnt bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/fonts/FontMetrics.h"

namespace engine {

class TPDFDiagnostics;

class TInstalledWritingFont {
 public:
  // Family in UTF-8; a face other than the one asked for is noted in Diagnostics when given.
  TInstalledWritingFont(const std::string& Family, bool Bold, bool Italic, uint8_t Charset,
                        TPDFDiagnostics* Diagnostics);
  ~TInstalledWritingFont();
  TInstalledWritingFont(const TInstalledWritingFont&) = delete;
  TInstalledWritingFont& operator=(const TInstalledWritingFont&) = delete;

  bool Found() const { return font_ != 0; }
  platform::gdi::HDC Dc() const { return dc_; }
  const std::string& Face() const { return face_; }
  // The outline metrics; False for a face without sfnt data (a Type 1 face).
  bool ReadMetrics(platform::gdi::OUTLINETEXTMETRICA& Metrics) const;
  // The face's own sfnt bytes, table offsets made relative to them for a face in a collection; empty
  // when the face has none.
  std::string FontBytes() const;
  // Whether the face carries TrueType outlines ('glyf'); CFF-flavoured faces do not.
  bool HasTrueTypeOutlines() const;

 private:
  platform::gdi::HDC dc_ = 0;
  platform::gdi::HFONT font_ = 0;
  std::string face_;
};

}  // namespace engine
