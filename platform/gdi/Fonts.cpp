/*
 * Serves font handles, font file data and glyph outlines in the GDI manner from installed font
 * files opened with FreeType. CreateFontIndirectW resolves a LOGFONTW to a file and face index and
 * takes the face from a small shared cache. With the font selected into a context, GetFontData
 * copies from the file's bytes, and GetGlyphOutlineW has FreeType walk a glyph into native
 * records, which WalkNativeOutline turns into lines and cubic curves for a sink. The handle
 * table's lock is released before file and FreeType work starts, which runs under the face's own
 * lock.
 */
#include "platform/gdi/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <new>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Objects.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"

namespace platform::gdi {

namespace detail {

// One installed face: its file read once and opened by FreeType once, shared by every font object
// made of it while the face cache holds it or a font object uses it.
struct TFaceData {
  std::string File;
  int32_t Index = 0;
  // Everything below is filled on first use and used under Lock: a FreeType face serves one caller
  // at a time.
  std::mutex Lock;
  bool Read = false;
  std::string Data;     // the whole file; empty when it could not be read
  uint32_t FaceAt = 0;  // offset of the face's offset table in Data
  bool Sfnt = false;    // the face is sfnt data (TrueType or OpenType)
  bool Collection = false;
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  bool FaceTried = false;
  // Atomic because SharedFace reads it under the cache's lock while ReadFontFile may be storing it
  // under the face's.
  std::atomic<size_t> Bytes{0};  // Data's size once read, for the cache's bound

  // The face goes before the library that made it, and both before Data, which the open face reads
  // in place.
  ~TFaceData() {
    if (Face) FT_Done_Face(Face);
    if (Library) FT_Done_FreeType(Library);
  }
};

// Fonts of different heights over one file share a face, so the size is not kept in the face:
// GetGlyphOutlineW sets it again at each call from Log.
struct TFontObject {
  LOGFONTW Log;
  std::shared_ptr<TFaceData> Face;
};

}  // namespace detail

using namespace detail;

namespace {

// Font files larger than any real one are not read (collections of CJK faces reach some tens of MiB).
constexpr int64_t kMaxFontFile = int64_t(256) << 20;

// A read past the end gives 0, so a truncated file yields a tag SfntTag refuses or an empty table
// count rather than an overrun.
uint32_t BigEndian32(const std::string& D, size_t At) {
  if (At + 4 > D.size()) return 0;
  return uint32_t(uint8_t(D[At])) << 24 | uint32_t(uint8_t(D[At + 1])) << 16 | uint32_t(uint8_t(D[At + 2])) << 8 |
         uint32_t(uint8_t(D[At + 3]));
}

uint16_t BigEndian16(const std::string& D, size_t At) {
  if (At + 2 > D.size()) return 0;
  return uint16_t(uint8_t(D[At]) << 8 | uint8_t(D[At + 1]));
}

bool SfntTag(uint32_t Tag) {
  return Tag == 0x00010000 || Tag == 0x74727565 /* true */ || Tag == 0x4F54544F /* OTTO */ || Tag == 0x74797031;
}

// Reads the file once and finds the face's offset table.
void ReadFontFile(TFaceData& F) {
  // The caller holds F.Lock. Read is set before the attempt, so a file that cannot be read is not
  // tried again, and Data does not change once a FreeType face points into it.
  if (F.Read) return;
  F.Read = true;
  std::ifstream in(F.File, std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(in.tellg());
  // A failed tellg answers -1, which this catches together with an empty file.
  if (size <= 0 || size > kMaxFontFile) return;
  in.seekg(0);
  F.Data.resize(size_t(size));
  if (!in.read(F.Data.data(), size)) {
    F.Data.clear();
    return;
  }
  F.Bytes = F.Data.size();
  uint32_t at = 0;
  if (BigEndian32(F.Data, 0) == 0x74746366 /* ttcf */) {
    F.Collection = true;
    // A collection has its face count at byte 8 and one four-byte offset per face from byte 12:
    // face 2 is looked up at byte 20. An index outside the count leaves Sfnt false.
    const uint32_t faces = BigEndian32(F.Data, 8);
    if (F.Index < 0 || uint32_t(F.Index) >= faces) return;
    at = BigEndian32(F.Data, 12 + 4 * size_t(F.Index));
  }
  // Data stays filled for a file that is not sfnt, so FreeType may still open it for outlines
  // while GetFontData refuses it.
  if (at >= F.Data.size() || !SfntTag(BigEndian32(F.Data, at))) return;
  F.FaceAt = at;
  F.Sfnt = true;
}

// The caller holds F.Lock, also for as long as it uses the face. A failure is remembered as a null
// Face. Each face has a FreeType library of its own, so faces used under different locks share no
// library state.
FT_Face LoadFace(TFaceData& F) {
  ReadFontFile(F);
  if (F.FaceTried) return F.Face;
  F.FaceTried = true;
  if (F.Data.empty()) return nullptr;
  if (FT_Init_FreeType(&F.Library) != 0) {
    F.Library = nullptr;
    return nullptr;
  }
  if (FT_New_Memory_Face(F.Library, reinterpret_cast<const FT_Byte*>(F.Data.data()), FT_Long(F.Data.size()), F.Index,
                         &F.Face) != 0)
    F.Face = nullptr;
  return F.Face;
}

// Installed faces stay open between font objects: text drawn with system outlines makes a font
// object per glyph, and CJK collections take tens of MiB to read. The cache keeps the faces used
// last, at most kCachedFaces of them and kCachedFaceBytes of file data beyond the newest one; font
// objects keep the face they use alive past its eviction.
constexpr size_t kCachedFaces = 8;
constexpr size_t kCachedFaceBytes = size_t(160) << 20;

struct TFaceCache {
  std::mutex Lock;
  std::list<std::shared_ptr<TFaceData>> Faces;  // most recently used first
};

TFaceCache& FaceCache() {
  static TFaceCache cache;
  return cache;
}

std::shared_ptr<TFaceData> SharedFace(const std::string& File, int32_t Index) {
  TFaceCache& c = FaceCache();
  std::lock_guard<std::mutex> hold(c.Lock);
  auto it =
      std::find_if(c.Faces.begin(), c.Faces.end(), [&](const auto& f) { return f->Index == Index && f->File == File; });
  if (it != c.Faces.end()) {
    // Moves the entry to the front without copying it, which keeps the list in order of last use.
    c.Faces.splice(c.Faces.begin(), c.Faces, it);
    return c.Faces.front();
  }
  auto face = std::make_shared<TFaceData>();
  face->File = File;
  face->Index = Index;
  c.Faces.push_front(face);
  // Walks from the newest face to the oldest. The new one counts 0 bytes, as its file is not read
  // yet, and stays in any case. Bytes of dropped faces stay in the sum, so once the bound is
  // passed the older ones go too: with 0, 100, 50 and 30 MiB the sums are 0, 100, 150 and 180, and
  // the last is dropped.
  size_t bytes = 0, kept = 0;
  for (auto f = c.Faces.begin(); f != c.Faces.end();) {
    bytes += (*f)->Bytes;
    if (kept > 0 && (kept >= kCachedFaces || bytes > kCachedFaceBytes)) {
      f = c.Faces.erase(f);
    } else {
      ++kept;
      ++f;
    }
  }
  return face;
}

// The font selected into a DC, kept alive past the table's lock.
std::shared_ptr<TFontObject> SelectedFont(HDC Dc) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Dc);
  if (!dc || !dc->Font) return nullptr;
  auto it = t.Objects.find(dc->Font);
  if (it == t.Objects.end()) return nullptr;
  return it->second->Font;
}

// A negative height is the em itself, 0 means the default of 16, and a positive one is a cell
// height: 24 with 1000 units per em, ascender 900 and descender -300 gives 24 * 1000 / 1200 = 20.
// The lowest 32-bit value has no positive counterpart and becomes the highest.
int32_t EmPixels(int32_t Height, FT_Face Face) {
  if (Height < 0) return Height == INT32_MIN ? INT32_MAX : -Height;
  if (Height == 0) return 16;
  // A cell height covers ascent and descent; the em is its share of them.
  if (Face && Face->units_per_EM > 0 && Face->ascender - Face->descender > 0)
    return static_cast<int32_t>(
        std::lround(double(Height) * Face->units_per_EM / double(Face->ascender - Face->descender)));
  return Height;
}

// 26.6 pixels to 16.16, held inside the FIXED range.
FIXED FixedOf26Dot6(FT_Pos V) {
  // One 64th of a pixel is 1024 parts of 65536. 1.5 pixels come as 96 and give 98304, value 1 and
  // fract 0x8000; -0.5 comes as -32 and gives value -1 and fract 0x8000, since the fraction counts
  // upward from the whole part.
  const int64_t v = std::clamp<int64_t>(int64_t(V) * 1024, INT32_MIN, INT32_MAX);
  FIXED f;
  f.fract = static_cast<WORD>(uint32_t(v) & 0xFFFF);
  f.value = static_cast<int16_t>(uint16_t(uint32_t(v) >> 16));
  return f;
}

FT_Fixed FixedToFT(FIXED F) { return FT_Fixed(int32_t(uint32_t(uint16_t(F.value)) << 16 | F.fract)); }

// Writes the native records while FreeType walks the outline.
struct TNativeWriter {
  // The open header and record are remembered as offsets because Out may move as it grows, and
  // patched with memcpy because nothing aligns them.
  std::string Out;
  size_t Polygon = std::string::npos;  // offset of the open polygon's header
  size_t Curve = std::string::npos;    // offset of the open curve record
  WORD CurveType = 0;

  void Put(const void* P, size_t N) { Out.append(static_cast<const char*>(P), N); }
  void PutPoint(const FT_Vector* V) {
    POINTFX p{FixedOf26Dot6(V->x), FixedOf26Dot6(V->y)};
    Put(&p, sizeof p);
  }
  void ClosePolygon() {
    // The polygon's byte count, header included, is known only once its last record is written: a
    // 16-byte header and one line record of three points (4 + 24) give 44. Curve is reset too, so
    // that the next polygon does not add to this one's record.
    if (Polygon == std::string::npos) return;
    const DWORD cb = static_cast<DWORD>(Out.size() - Polygon);
    std::memcpy(Out.data() + Polygon, &cb, sizeof cb);
    Polygon = Curve = std::string::npos;
  }
  void Begin(const FT_Vector* To) {
    ClosePolygon();
    Polygon = Out.size();
    TTPOLYGONHEADER h;
    h.dwType = TT_POLYGON_TYPE;
    h.pfxStart = POINTFX{FixedOf26Dot6(To->x), FixedOf26Dot6(To->y)};
    Put(&h, sizeof h);
  }
  // Appends points to the open record of Type, or opens one.
  void Points(WORD Type, std::initializer_list<const FT_Vector*> Vs) {
    // Successive lines gather in one record: after two of them it holds the type, a count of 2 and
    // both points.
    if (Curve == std::string::npos || CurveType != Type) {
      Curve = Out.size();
      CurveType = Type;
      const WORD head[2] = {Type, 0};
      Put(head, sizeof head);
    }
    WORD count;
    std::memcpy(&count, Out.data() + Curve + 2, sizeof count);
    count = static_cast<WORD>(count + Vs.size());
    std::memcpy(Out.data() + Curve + 2, &count, sizeof count);
    for (const FT_Vector* v : Vs) PutPoint(v);
  }
};

// The four callbacks get the writer as User, and answer 0 because any other value would end
// FreeType's walk.
int MoveTo(const FT_Vector* To, void* User) {
  static_cast<TNativeWriter*>(User)->Begin(To);
  return 0;
}
int LineTo(const FT_Vector* To, void* User) {
  static_cast<TNativeWriter*>(User)->Points(TT_PRIM_LINE, {To});
  return 0;
}
int ConicTo(const FT_Vector* Control, const FT_Vector* To, void* User) {
  auto* w = static_cast<TNativeWriter*>(User);
  // One record per quadratic segment: its two points are exactly the segment, with no implied
  // midpoints to reconstruct.
  w->Curve = std::string::npos;
  w->Points(TT_PRIM_QSPLINE, {Control, To});
  return 0;
}
int CubicTo(const FT_Vector* C1, const FT_Vector* C2, const FT_Vector* To, void* User) {
  // Successive cubics share a record, so two give a count of 6, which WalkNativeOutline takes
  // three points at a time.
  static_cast<TNativeWriter*>(User)->Points(TT_PRIM_CSPLINE, {C1, C2, To});
  return 0;
}

// Answers 0, the font's missing glyph, when neither charmap has the character; the caller then
// loads that glyph. The charmap selected on the shared face changes here, so each lookup selects
// its own first.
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

}  // namespace

// Only the whole part has a sign: value -1 with fract 0x8000 is -0.5.
double FixedToDouble(FIXED Value) { return Value.value + Value.fract / 65536.0; }

FIXED DoubleToFixed(double Value) {
  // NaN and the infinities become 0, as llround has no result for them. 1.25 gives 81920, value 1
  // and fract 0x4000.
  const int64_t v = std::isfinite(Value) ? std::clamp<int64_t>(std::llround(Value * 65536), INT32_MIN, INT32_MAX) : 0;
  FIXED f;
  f.fract = static_cast<WORD>(uint32_t(v) & 0xFFFF);
  f.value = static_cast<int16_t>(uint16_t(uint32_t(v) >> 16));
  return f;
}

HFONT CreateFontIndirectW(const LOGFONTW* LogFont) {
  if (!LogFont) return 0;
  std::u16string face;
  // A name may fill the whole array without a terminating zero, so the loop stops at either limit.
  for (int i = 0; i < LF_FACESIZE && LogFont->lfFaceName[i]; ++i) face += LogFont->lfFaceName[i];
  if (face.empty()) return 0;
  TInstalledFont found;
  if (!FindInstalledFont(Utf16ToUtf8(face), LogFont->lfWeight >= 600, LogFont->lfItalic != 0, found)) return 0;
  auto font = std::make_shared<TFontObject>();
  font->Log = *LogFont;
  // No font file is read by SharedFace; the face is filled on first use. The cache's lock is
  // released again before the table's is taken.
  font->Face = SharedFace(found.File, found.Index);
  TObject o;
  o.Font = std::move(font);
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  return Add(t, std::move(o));
}

HFONT CreateFontOf(const TFont& Font) {
  LOGFONTW lf;
  lf.lfHeight = Font.GetHeight();
  lf.lfWeight = (Font.Style & TFont::fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (Font.Style & TFont::fsItalic) ? 1 : 0;
  lf.lfUnderline = (Font.Style & TFont::fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (Font.Style & TFont::fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = Font.Charset;
  const std::u16string name = Utf8ToUtf16(Font.Name);
  // Leaves the last element of lfFaceName for the terminating zero.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

TScopedFontDC::TScopedFontDC(const TFont& Font) : font_(CreateFontOf(Font)) {
  if (font_ == 0) return;
  dc_ = CreateCompatibleDC(0);
  if (dc_ != 0) old_ = SelectObject(dc_, font_);
}

TScopedFontDC::~TScopedFontDC() {
  if (dc_ != 0) {
    // The font is deselected and the context deleted before the font itself, since a GDI object is
    // not to be deleted while it is selected.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  if (font_ != 0) DeleteObject(font_);
}

bool GetFontFile(HFONT Font, std::string& File, int32_t& Index) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  const TFontObject* f = Get<TFontObject>(t, Font);
  if (!f) return false;
  // Needs no face lock: File and Index are set before SharedFace hands the face out and do not
  // change afterwards.
  File = f->Face->File;
  Index = f->Face->Index;
  return true;
}

bool GetSelectedLogFont(HDC Dc, LOGFONTW& LogFont) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return false;
  LogFont = font->Log;
  return true;
}

int32_t GetFontEmPixels(HDC Dc) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return 0;
  std::lock_guard<std::mutex> hold(font->Face->Lock);
  FT_Face face = LoadFace(*font->Face);
  if (!face) return 0;
  // The same em and clamp as in GetGlyphOutlineW, so a caller can scale its outlines by this
  // value.
  return std::clamp(EmPixels(font->Log.lfHeight, face), 1, 0xFFFF);
}

namespace {

// Copied out because a point in the caller's buffer need not be aligned.
POINTFX ReadPoint(const uint8_t* P) {
  POINTFX v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

}  // namespace

// Each polygon begins with Sink.Start, and nothing is called at its end, so a sink has to close
// contours itself.
void WalkNativeOutline(const uint8_t* Buffer, size_t Size, TNativeOutlineSink& Sink) {
  if (Buffer == nullptr || Size < sizeof(TTPOLYGONHEADER)) return;
  TTPOLYGONHEADER first;
  std::memcpy(&first, Buffer, sizeof first);
  if (first.dwType != TT_POLYGON_TYPE) return;
  size_t at = 0;
  while (at + sizeof(TTPOLYGONHEADER) <= Size) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, Buffer + at, sizeof h);
    // A count smaller than the header would leave the walk in place, with 0 for ever.
    if (h.cb < sizeof h) break;
    const size_t end = std::min<size_t>(Size, at + h.cb);
    double cx = FixedToDouble(h.pfxStart.x), cy = FixedToDouble(h.pfxStart.y);
    Sink.Start(cx, cy);
    size_t p = at + sizeof h;
    while (p + 4 <= end) {
      WORD type, count;
      std::memcpy(&type, Buffer + p, 2);
      std::memcpy(&count, Buffer + p + 2, 2);
      const size_t bytes = 4 + 8 * size_t(count);
      // A record running past its polygon ends that polygon only; the walk goes on at the next
      // header.
      if (p + bytes > end) break;
      const uint8_t* pts = Buffer + p + 4;
      auto X = [&](size_t i) { return FixedToDouble(ReadPoint(pts + 8 * i).x); };
      auto Y = [&](size_t i) { return FixedToDouble(ReadPoint(pts + 8 * i).y); };
      if (type == TT_PRIM_LINE) {
        for (size_t i = 0; i < count; ++i) {
          cx = X(i);
          cy = Y(i);
          Sink.Line(cx, cy);
        }
      } else if (type == TT_PRIM_QSPLINE && count >= 2) {
        // Consecutive control points meet at their midpoints; the last point ends the spline.
        for (size_t k = 0; k + 1 < count; ++k) {
          // From (0,0), the points (2,4), (6,4), (8,0) make two segments: control (2,4) ending at
          // the midpoint (4,4), then control (6,4) ending at (8,0).
          const double qx = X(k), qy = Y(k);
          double ex, ey;
          if (k + 2 < count) {
            ex = (qx + X(k + 1)) / 2;
            ey = (qy + Y(k + 1)) / 2;
          } else {
            ex = X(k + 1);
            ey = Y(k + 1);
          }
          // The same curve as a cubic, whose controls lie two thirds of the way from each end to
          // the quadratic's control: (0,0), (3,3), (6,0) gives (2,2) and (4,2).
          Sink.Cubic((2 * qx + cx) / 3, (2 * qy + cy) / 3, (2 * qx + ex) / 3, (2 * qy + ey) / 3, ex, ey);
          cx = ex;
          cy = ey;
        }
      } else if (type == TT_PRIM_CSPLINE) {
        for (size_t k = 0; k + 3 <= count; k += 3) {
          Sink.Cubic(X(k), Y(k), X(k + 1), Y(k + 1), X(k + 2), Y(k + 2));
          cx = X(k + 2);
          cy = Y(k + 2);
        }
      }
      // Steps over records of an unknown type as well, which draw nothing.
      p += bytes;
    }
    at += h.cb;
  }
}

DWORD GetFontData(HDC Dc, DWORD TableTag, DWORD Offset, void* Buffer, DWORD Size) {
  std::shared_ptr<TFontObject> selected = SelectedFont(Dc);
  if (!selected) return GDI_ERROR;
  TFaceData* font = selected->Face.get();
  std::lock_guard<std::mutex> hold(font->Lock);
  ReadFontFile(*font);
  if (!font->Sfnt) return GDI_ERROR;
  const std::string& d = font->Data;
  size_t start = 0, length = 0;
  if (TableTag == TTCF_TABLE) {
    if (!font->Collection) return GDI_ERROR;
    length = d.size();
  } else if (TableTag == 0) {
    // From the face's offset table to the end of the file, which for a font outside a collection
    // is the whole file.
    start = font->FaceAt;
    length = d.size() - start;
  } else {
    // The table count is at byte 4 of the offset table, and the 16-byte records follow from byte
    // 12.
    const uint16_t tables = BigEndian16(d, font->FaceAt + 4);
    bool found = false;
    for (uint16_t i = 0; i < tables && !found; ++i) {
      const size_t record = font->FaceAt + 12 + 16 * size_t(i);
      if (record + 16 > d.size()) break;
      // The system's tag has the first character in its low byte; the file's in its high byte.
      const uint32_t tag = BigEndian32(d, record);
      // Reverses the four bytes: head is 0x68656164 in the file and 0x64616568 as the caller gives
      // it.
      const DWORD asGiven = DWORD(tag >> 24) | DWORD(tag >> 8 & 0xFF00) | DWORD(tag << 8 & 0xFF0000) | DWORD(tag << 24);
      if (asGiven != TableTag) continue;
      // Table offsets count from the start of the file, in a collection too, so FaceAt is not
      // added.
      start = BigEndian32(d, record + 8);
      length = BigEndian32(d, record + 12);
      if (start > d.size()) return GDI_ERROR;
      length = std::min(length, d.size() - start);
      found = true;
    }
    if (!found) return GDI_ERROR;
  }
  if (Offset > length) return GDI_ERROR;
  const size_t available = length - Offset;
  // Without a buffer the answer is what remains from Offset: 60 for a 100-byte table at 40. With
  // one, a smaller Size gets just that many bytes.
  if (!Buffer || Size == 0) return static_cast<DWORD>(available);
  const size_t n = std::min<size_t>(available, Size);
  std::memcpy(Buffer, d.data() + start + Offset, n);
  return static_cast<DWORD>(n);
}

DWORD GetGlyphOutlineW(HDC Dc, uint32_t Char, uint32_t Format, GLYPHMETRICS* Metrics, DWORD Size, void* Buffer,
                       const MAT2* Matrix) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return GDI_ERROR;
  std::lock_guard<std::mutex> hold(font->Face->Lock);
  FT_Face face = LoadFace(*font->Face);
  if (!face || !(face->face_flags & FT_FACE_FLAG_SCALABLE)) return GDI_ERROR;
  // FreeType takes sizes below 2^16 pixels per em; larger ones are clamped there.
  const int32_t em = std::clamp(EmPixels(font->Log.lfHeight, face), 1, 0xFFFF);
  // At 72 dots per inch a point is a pixel, so the em in pixels times 64 is the 26.6 size FreeType
  // takes.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(em) * 64, 72, 72) != 0) return GDI_ERROR;
  const FT_UInt glyph = (Format & GGO_GLYPH_INDEX) ? FT_UInt(Char) : GlyphIndexOf(face, Char);
  FT_Matrix m{0x10000, 0, 0, 0x10000};
  if (Matrix) {
    m.xx = FixedToFT(Matrix->eM11);
    // GDI multiplies a row vector by the matrix and FreeType a column vector, so the two
    // off-diagonal elements change places: eM21 is what y adds to x.
    m.xy = FixedToFT(Matrix->eM21);
    m.yx = FixedToFT(Matrix->eM12);
    m.yy = FixedToFT(Matrix->eM22);
  }
  FT_Set_Transform(face, &m, nullptr);
  const FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  // Reset before the error is looked at, because the face is shared and must not carry this
  // transform to another font's glyph.
  FT_Set_Transform(face, nullptr, nullptr);
  if (error != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
  FT_Outline& outline = face->glyph->outline;
  if (Metrics) {
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const auto floor64 = [](FT_Pos v) { return static_cast<int32_t>(std::floor(v / 64.0)); };
    const auto ceil64 = [](FT_Pos v) { return static_cast<int32_t>(std::ceil(v / 64.0)); };
    *Metrics = GLYPHMETRICS();
    if (outline.n_points > 0) {
      // Rounded outward to whole pixels: xMin -10 and xMax 650 in 64ths give -1 and 11, so 12
      // wide. The box encloses control points too and can be larger than the curve.
      Metrics->gmBlackBoxX = static_cast<uint32_t>(std::max(ceil64(box.xMax) - floor64(box.xMin), 1));
      Metrics->gmBlackBoxY = static_cast<uint32_t>(std::max(ceil64(box.yMax) - floor64(box.yMin), 1));
      Metrics->gmptGlyphOrigin = POINT{floor64(box.xMin), ceil64(box.yMax)};
    } else {
      // A glyph without points, such as a space, gets a box of one pixel and keeps its advance.
      Metrics->gmBlackBoxX = Metrics->gmBlackBoxY = 1;
    }
    Metrics->gmCellIncX =
        static_cast<int16_t>(std::clamp<long>(std::lround(face->glyph->advance.x / 64.0), -32768, 32767));
    Metrics->gmCellIncY =
        static_cast<int16_t>(std::clamp<long>(std::lround(face->glyph->advance.y / 64.0), -32768, 32767));
  }
  if (Format == GGO_METRICS) return 1;
  if ((Format & ~GGO_GLYPH_INDEX) != GGO_NATIVE) return GDI_ERROR;
  // A blank glyph has an outline of 0 bytes, which is no error.
  if (outline.n_contours <= 0) return 0;
  TNativeWriter writer;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  if (FT_Outline_Decompose(&outline, &funcs, &writer) != 0) return GDI_ERROR;
  // FreeType does not announce the end of the walk, so the last polygon's byte count is still to
  // be filled in.
  writer.ClosePolygon();
  const DWORD needed = static_cast<DWORD>(writer.Out.size());
  if (!Buffer || Size == 0) return needed;
  // Unlike GetFontData, a buffer that is too small gets nothing, since a cut outline would end
  // inside a record.
  if (Size < needed) return GDI_ERROR;
  std::memcpy(Buffer, writer.Out.data(), needed);
  return needed;
}

}  // namespace platform::gdi
