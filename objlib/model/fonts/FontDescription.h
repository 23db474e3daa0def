// The font a caller asks for when the library writes text (a watermark, a stamp, a form field):
// family name, size, style, colour, an optional font program to embed and the encoding to write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objlib/cos/objects/Root.h"
#include "platform/rtl/Classes.h"

namespace objlib {

// Style bits, as the platform font has them.
enum : uint8_t { vfsBold = 1, vfsItalic = 2, vfsUnderline = 4, vfsStrikeOut = 8 };

// The encoding a font is written with.
enum TvnFontEncoding : uint8_t {
  feWinAnsiEncoding = 0,
  feMacRomanEncoding = 1,
  feMacExpertEncoding = 2,
  feStandardEncoding = 3,
  fePDFDocEncoding = 4,
};

class TvnFont : public TvnObject {
 public:
  TvnFont() = default;
  ~TvnFont() override;

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& Value) { name_ = Value; }
  int32_t GetSize() const { return size_; }
  void SetSize(int32_t Value) { size_ = Value; }
  uint8_t GetStyle() const { return style_; }
  void SetStyle(uint8_t Value) { style_ = Value; }
  // Low byte red, then green, then blue.
  uint32_t GetColor() const { return color_; }
  void SetColor(uint32_t Value) { color_ = Value; }
  uint8_t GetEncoding() const { return encoding_; }
  void SetEncoding(uint8_t Value) { encoding_ = Value; }
  const std::string& GetFontFileName() const { return fontFileName_; }
  void SetFontFileName(const std::string& Value) { fontFileName_ = Value; }
  // The program given with LoadFromStream; null until then.
  platform::TMemoryStream* GetFontStream() const { return fontStream_.get(); }

  // Replaces the font program by the whole content of Stream (read from its start) and rewinds it.
  void LoadFromStream(platform::TStream& Stream);

 private:
  std::string name_ = "Arial";
  int32_t size_ = 8;
  uint8_t style_ = 0;
  uint32_t color_ = 0;
  std::unique_ptr<platform::TMemoryStream> fontStream_;
  std::string fontFileName_;
  uint8_t encoding_ = feWinAnsiEncoding;
};

}  // namespace objlib
