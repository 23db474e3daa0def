// A bitmap that loads JPEG 2000 data (a JP2 file or a bare codestream) into its own pixels and
// saves its pixels as a JP2 file, over OpenJPEG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics/Graphics.h"

namespace engine {

class EJpeg2000Error : public platform::EInvalidGraphic {
  using platform::EInvalidGraphic::EInvalidGraphic;
};

class TJpeg2000Bitmap : public platform::TBitmap {
 public:
  TJpeg2000Bitmap() = default;

  bool Lossless = false;
  uint8_t Quality = 80;
  bool CMYKImage = false;
  // Keeps the samples of a file with a palette as they are (the indexes of a PDF Indexed space)
  // instead of looking them up in the file's own palette.
  bool RawIndexes = false;
  // Set by a load that ended in the 1 x 1 grey bitmap of undecodable data, with the reason.
  bool LoadFailed = false;
  std::string LoadProblem;
  // Bits per sample of the first component as the data hold them (samples below 8 bits arrive
  // stretched to 0..255).
  int32_t Precision = 8;
  // Resolution levels not decoded: each halves width and height (fewer when the data hold fewer).
  int32_t ReduceLevels = 0;
  // Resolution levels the last load skipped: the asked ones as far as every component holds them.
  int32_t ReducedLevels = 0;

  // Data that the codec cannot decode, or whose size, component count or samples pass the image
  // limit, gives a 1 x 1 grey bitmap; data of neither signature raises EJpeg2000Error, and data that
  // would pass the pictures' byte budget decoded at the reduced resolution, or whose tile grid alone
  // would, or that make the codec step through more packets than the engine's limit, raise
  // EGraphicLimit.
  void LoadFromStream(platform::TStream& Stream) override;
  void SaveToStream(platform::TStream& Stream) override;
  void SetCMYKImage(bool Value) { CMYKImage = Value; }
};

// The size and component count the main header of JPEG 2000 data (JP2 file or bare codestream)
// gives, read without decoding, and the resolution levels a decode may skip (those every component
// holds below its full one); false when there is no readable header.
bool Jpeg2000ImageSize(std::string_view Data, int64_t& Width, int64_t& Height, int32_t& Components,
                       int32_t* ReducibleLevels = nullptr);

// The picture-format registry entries "jp2", "j2k" and "jpc" ("JPEG 2000 Image").
void RegisterJpeg2000Format();
void UnregisterJpeg2000Format();

}  // namespace engine
