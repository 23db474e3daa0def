/*
 * Turns a font file, or bytes already in memory, into an open FreeType face, at most once per
 * TFaceData. Map or Hold supplies the bytes, LocateFace finds the sfnt offset table in them, and
 * LoadFace opens the face on first use; flags on TFaceData stop later calls from trying again,
 * even after a failure. ReadFontFile and LoadFace take no lock themselves, so the caller must hold
 * the face's Lock around them. SelectedFont takes the object table's lock instead.
 */
#include "platform/gdi/fonts/FontFaces.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/gdi/Objects.h"

namespace platform::gdi::detail {

namespace {

// Font files larger than any real one are not read (collections of CJK faces reach some tens of MiB).
constexpr int64_t kMaxFontFile = int64_t(256) << 20;

bool SfntTag(uint32_t Tag) {
  return Tag == 0x00010000 || Tag == 0x74727565 /* true */ || Tag == 0x4F54544F /* OTTO */ || Tag == 0x74797031;
}

// Finds the face's offset table in the bytes read.
void LocateFace(TFaceData& F) {
  F.Bytes = F.Data.size();
  uint32_t at = 0;
  if (BigEndian32(F.Data, 0) == 0x74746366 /* ttcf */) {
    F.Collection = true;
    const uint32_t faces = BigEndian32(F.Data, 8);
    if (F.Index < 0 || uint32_t(F.Index) >= faces) return;
    // Face offsets follow a 12-byte header, four bytes apiece: face 2 has its offset at byte 20.
    at = BigEndian32(F.Data, 12 + 4 * size_t(F.Index));
  }
  if (at >= F.Data.size() || !SfntTag(BigEndian32(F.Data, at))) return;
  F.FaceAt = at;
  F.Sfnt = true;
}

}  // namespace

std::shared_ptr<const TFontBytes> TFontBytes::Map(const std::string& File, int64_t MaxSize) {
  const int fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* mapped = MAP_FAILED;
  size_t length = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= MaxSize) {
    length = size_t(st.st_size);
    mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (mapped == MAP_FAILED) return nullptr;
  std::shared_ptr<TFontBytes> bytes(new TFontBytes());
  bytes->mapped_ = mapped;
  bytes->mappedLength_ = length;
  bytes->view_ = std::string_view(static_cast<const char*>(mapped), length);
  return bytes;
}

std::shared_ptr<const TFontBytes> TFontBytes::Hold(std::string Data) {
  std::shared_ptr<TFontBytes> bytes(new TFontBytes());
  bytes->held_ = std::move(Data);
  // The view is taken after the move, because a short string keeps its characters inside held_
  // itself.
  bytes->view_ = bytes->held_;
  return bytes;
}

TFontBytes::~TFontBytes() {
  if (mapped_ != nullptr) munmap(mapped_, mappedLength_);
}

TFaceData::~TFaceData() {
  // The face goes before its library, and both before Storage, whose bytes FreeType still refers
  // to.
  if (Face) FT_Done_Face(Face);
  if (Library) FT_Done_FreeType(Library);
}

uint32_t BigEndian32(std::string_view D, size_t At) {
  // Subtracting after the first test avoids the wrap that At + 4 could have near the top of
  // size_t.
  if (At > D.size() || D.size() - At < 4) return 0;
  return uint32_t(uint8_t(D[At])) << 24 | uint32_t(uint8_t(D[At + 1])) << 16 | uint32_t(uint8_t(D[At + 2])) << 8 |
         uint32_t(uint8_t(D[At + 3]));
}

uint16_t BigEndian16(std::string_view D, size_t At) {
  if (At > D.size() || D.size() - At < 2) return 0;
  return uint16_t(uint8_t(D[At]) << 8 | uint8_t(D[At + 1]));
}

std::shared_ptr<TFaceData> MemoryFace(std::string Data, int32_t Index) {
  auto face = std::make_shared<TFaceData>();
  face->Index = Index;
  face->Storage = TFontBytes::Hold(std::move(Data));
  face->Data = face->Storage->View();
  face->Read = true;
  LocateFace(*face);
  return face;
}

void ReadFontFile(TFaceData& F) {
  if (F.Read) return;
  // Set before the attempt, so a file that fails to map is not tried again.
  F.Read = true;
  F.Storage = TFontBytes::Map(F.File, kMaxFontFile);
  if (F.Storage == nullptr) return;
  F.Data = F.Storage->View();
  LocateFace(F);
}

FT_Face LoadFace(TFaceData& F) {
  ReadFontFile(F);
  if (F.FaceTried) return F.Face;
  F.FaceTried = true;
  if (F.Data.empty()) return nullptr;
  if (FT_Init_FreeType(&F.Library) != 0) {
    F.Library = nullptr;
    return nullptr;
  }
  // FreeType does not copy these bytes: Storage must live as long as Face.
  if (FT_New_Memory_Face(F.Library, reinterpret_cast<const FT_Byte*>(F.Data.data()), FT_Long(F.Data.size()), F.Index,
                         &F.Face) != 0)
    F.Face = nullptr;
  return F.Face;
}

std::shared_ptr<TFontObject> SelectedFont(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc || !dc->Font) return nullptr;
  auto it = t.Objects.find(dc->Font);
  if (it == t.Objects.end()) return nullptr;
  return it->second->Font;
}

// A negative height is the em itself: -12 gives 12. A positive one is a cell height: 20 on a face
// with 2048 units, ascender 1854 and descender -434 gives 20 * 2048 / 2288, rounded to 18.
int32_t EmPixels(int32_t Height, FT_Face Face) {
  if (Height < 0) return Height == INT32_MIN ? INT32_MAX : -Height;
  if (Height == 0) return 16;
  // A cell height covers ascent and descent; the em is its share of them.
  if (Face && Face->units_per_EM > 0 && Face->ascender - Face->descender > 0)
    return static_cast<int32_t>(
        std::lround(double(Height) * Face->units_per_EM / double(Face->ascender - Face->descender)));
  return Height;
}

// Leaves whichever charmap it tried last selected on the face, so code that walks a charmap must
// select its own first.
FT_UInt GlyphIndexOf(FT_Face Face, uint32_t Char) {
  FT_UInt g = 0;
  if (FT_Select_Charmap(Face, FT_ENCODING_UNICODE) == 0) g = FT_Get_Char_Index(Face, Char);
  if (g == 0 && FT_Select_Charmap(Face, FT_ENCODING_MS_SYMBOL) == 0) {
    // Symbol fonts list their characters at F000 plus the byte.
    g = FT_Get_Char_Index(Face, Char);
    if (g == 0 && Char <= 0xFF) g = FT_Get_Char_Index(Face, 0xF000 | Char);
  }
  return g;
}

}  // namespace platform::gdi::detail
