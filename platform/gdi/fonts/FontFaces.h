// The faces behind the GDI stand-in's font objects, shared by its font units, not by callers: font
// bytes read once (from an installed file or lent from memory), opened by FreeType once, and used by
// one caller at a time under the face's lock.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/gdi/fonts/FontFamilies.h"

namespace platform::gdi::detail {

// A font file's bytes, never changed once made: the file mapped read-only (its pages come in as they
// are read, and are the ones every process that maps the file shares), or bytes held in memory.
class TFontBytes {
 public:
  // The file's bytes, nullptr when it cannot be opened or mapped, is empty or holds more than MaxSize.
  static std::shared_ptr<const TFontBytes> Map(const std::string& File, int64_t MaxSize);
  static std::shared_ptr<const TFontBytes> Hold(std::string Data);
  TFontBytes(const TFontBytes&) = delete;
  TFontBytes& operator=(const TFontBytes&) = delete;
  ~TFontBytes();
  std::string_view View() const { return view_; }

 private:
  TFontBytes() = default;
  std::string held_;
  void* mapped_ = nullptr;
  size_t mappedLength_ = 0;
  std::string_view view_;
};

struct TFaceData {
  std::string File;  // empty for a face held in memory
  int32_t Index = 0;
  std::string Family;  // the face's own family name, when known before it is read
  // Everything below is filled on first use and used under Lock: a FreeType face serves one caller
  // at a time.
  std::mutex Lock;
  bool Read = false;
  std::shared_ptr<const TFontBytes> Storage;  // the whole file; nil when it could not be read
  std::string_view Data;                      // Storage's bytes
  uint32_t FaceAt = 0;                        // offset of the face's offset table in Data
  bool Sfnt = false;                          // the face is sfnt data (TrueType or OpenType)
  bool Collection = false;
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  bool FaceTried = false;
  std::atomic<size_t> Bytes{0};  // Data's size once read, for the cache's bound

  ~TFaceData();
};

struct TFontObject {
  LOGFONTW Log;
  TInstalledFont Installed;  // the face the logical font resolved to
  std::shared_ptr<TFaceData> Face;
};

// A face over bytes already in memory (the whole file, Index its face in a collection).
std::shared_ptr<TFaceData> MemoryFace(std::string Data, int32_t Index);
// Reads the file once (a face in memory is read already) and finds the face's offset table.
void ReadFontFile(TFaceData& F);
// The FreeType face, opened on first use; nullptr when the bytes are no face FreeType reads.
FT_Face LoadFace(TFaceData& F);
// The font selected into a DC, kept alive past the object table's lock; nullptr when it has none.
std::shared_ptr<TFontObject> SelectedFont(HDC Dc);
// The em in pixels of a logical font height on a face.
int32_t EmPixels(int32_t Height, FT_Face Face);
// The glyph of a character: the Unicode cmap first, then the symbol cmap (at F000 plus a byte).
FT_UInt GlyphIndexOf(FT_Face Face, uint32_t Char);
// Big-endian reads inside a byte string, 0 past its end.
uint32_t BigEndian32(std::string_view D, size_t At);
uint16_t BigEndian16(std::string_view D, size_t At);

}  // namespace platform::gdi::detail

namespace platform::gdi::detail {

// The face of the fonts added from memory that fits a family (exactly, whatever the letter case) and
// a style best; nullptr when no such family was added. Found receives its family and index.
std::shared_ptr<TFaceData> FindMemoryFont(const std::string& Family, bool Bold, bool Italic, TInstalledFont& Found);

}  // namespace platform::gdi::detail
