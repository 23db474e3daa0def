/*
 * Keeps the process's table of fonts added from memory, in which a handle owns the faces read from
 * one block of font data. Adding opens the bytes with FreeType just long enough to learn family,
 * weight and slant, then files the faces under a new handle. Lookup by family walks the table and
 * returns a shared pointer, so removing a handle drops the table's reference while a caller's face
 * lives on. One mutex guards the table and the handle counter, and FreeType parses before it is
 * taken.
 */
#include "platform/gdi/fonts/MemoryFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gdi/fonts/FontFaces.h"

namespace platform::gdi {

using namespace detail;

namespace {

// A collection names its faces itself; a hostile one may claim any number.
constexpr FT_Long kMaxFacesPerFont = 64;

struct TMemoryFace {
  std::string Family;
  bool Bold = false, Italic = false;
  std::shared_ptr<TFaceData> Face;
};

struct TMemoryFonts {
  std::mutex Lock;
  // Starts at 1 because 0 is the failure answer of AddFontMemResourceEx.
  win32::HANDLE Next = 1;
  // Ordered by handle, so a search meets earlier additions first.
  std::map<win32::HANDLE, std::vector<TMemoryFace>> Added;
};

TMemoryFonts& MemoryFonts() {
  static TMemoryFonts fonts;
  return fonts;
}

// Folds A to Z only; the bytes of multi-byte UTF-8 characters pass unchanged, so accented letters
// must match exactly.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? char(C + 32) : C; }

bool SameFamily(const std::string& A, const std::string& B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return LowerAscii(X) == LowerAscii(Y); });
}

// UTF-16BE name bytes to UTF-8.
std::string NameToUtf8(const FT_Byte* P, FT_UInt Length) {
  std::string out;
  // The bound drops an odd last byte instead of reading past the name.
  for (FT_UInt i = 0; i + 1 < Length; i += 2) {
    uint32_t c = uint32_t(P[i]) << 8 | P[i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < Length) {
      const uint32_t low = uint32_t(P[i + 2]) << 8 | P[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step of i skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The family as GDI names it: the Windows family name record, else what FreeType calls the family.
std::string FamilyOf(FT_Face Face) {
  const FT_UInt count = FT_Get_Sfnt_Name_Count(Face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(Face, i, &name) != 0) continue;
    // The low ten bits of a language id are the primary language, and 0x09 is English, so 0x0409
    // (US) and 0x0809 (UK) both pass.
    if (name.platform_id == TT_PLATFORM_MICROSOFT && name.name_id == TT_NAME_ID_FONT_FAMILY &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_SYMBOL_CS) &&
        (name.language_id & 0x3FF) == 0x09) {
      std::string family = NameToUtf8(name.string, name.string_len);
      if (!family.empty()) return family;
    }
  }
  return Face->family_name ? Face->family_name : "";
}

}  // namespace

namespace detail {

std::shared_ptr<TFaceData> FindMemoryFont(const std::string& Family, bool Bold, bool Italic, TInstalledFont& Found) {
  TMemoryFonts& fonts = MemoryFonts();
  // Held to the end, since best points into the table and a removal would leave it dangling.
  std::lock_guard<std::mutex> hold(fonts.Lock);
  const TMemoryFace* best = nullptr;
  int bestScore = 0;
  for (const auto& [handle, faces] : fonts.Added) {
    for (const TMemoryFace& f : faces) {
      if (!SameFamily(f.Family, Family)) continue;
      // A wrong weight costs 2 and a wrong slant 1: for bold italic, an upright bold face (1)
      // beats a regular italic one (2). On equal scores the face met first stays.
      const int score = (f.Bold != Bold ? 2 : 0) + (f.Italic != Italic ? 1 : 0);
      if (!best || score < bestScore) {
        best = &f;
        bestScore = score;
      }
    }
  }
  if (!best) return nullptr;
  // The empty file name marks a font from memory; Found is left alone when nothing matches.
  Found = TInstalledFont{best->Family, std::string(), best->Face->Index};
  return best->Face;
}

}  // namespace detail

win32::HANDLE AddFontMemResourceEx(const void* Font, win32::DWORD Size, void* Reserved, win32::DWORD* Fonts) {
  if (Fonts) *Fonts = 0;
  if (!Font || Size == 0 || Reserved || !Fonts) return 0;
  const std::string data(static_cast<const char*>(Font), Size);
  std::vector<TMemoryFace> faces;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  // The real count is known only once a face opens, so 1 lets index 0 be tried. If that fails the
  // loop ends; a later face that fails is just skipped.
  FT_Long count = 1;
  for (FT_Long index = 0; index < count && index < kMaxFacesPerFont; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), FT_Long(data.size()), index,
                           &face) != 0)
      continue;
    count = face->num_faces;
    const bool usable = (face->face_flags & FT_FACE_FLAG_SCALABLE) && (face->face_flags & FT_FACE_FLAG_SFNT);
    std::string family = usable ? FamilyOf(face) : std::string();
    if (!family.empty()) {
      const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      TMemoryFace f;
      f.Family = std::move(family);
      // A font without an OS/2 table gives a null pointer here, and then the style flag alone
      // decides.
      f.Bold = (face->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
      f.Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      f.Face = MemoryFace(data, int32_t(index));
      f.Face->Family = f.Family;
      faces.push_back(std::move(f));
    }
    FT_Done_Face(face);
  }
  // Comes after the loop because the faces opened from this library must be closed first.
  FT_Done_FreeType(library);
  if (faces.empty()) return 0;
  *Fonts = static_cast<win32::DWORD>(faces.size());
  TMemoryFonts& fonts = MemoryFonts();
  std::lock_guard<std::mutex> hold(fonts.Lock);
  // The counter only goes up, so a removed handle's number is not handed out to the next font.
  const win32::HANDLE handle = fonts.Next++;
  fonts.Added.emplace(handle, std::move(faces));
  return handle;
}

win32::BOOL RemoveFontMemResourceEx(win32::HANDLE Handle) {
  TMemoryFonts& fonts = MemoryFonts();
  std::lock_guard<std::mutex> hold(fonts.Lock);
  return fonts.Added.erase(Handle) > 0 ? 1 : 0;
}

}  // namespace platform::gdi

namespace platform::gdi {

// Returns copies, which stay valid after the lock is released. Faces of one family, such as its
// regular and bold, repeat the name.
std::vector<std::string> MemoryFontFamilies(win32::HANDLE Handle) {
  TMemoryFonts& fonts = MemoryFonts();
  std::lock_guard<std::mutex> hold(fonts.Lock);
  std::vector<std::string> families;
  if (auto it = fonts.Added.find(Handle); it != fonts.Added.end())
    for (const TMemoryFace& f : it->second) families.push_back(f.Family);
  return families;
}

}  // namespace platform::gdi
