/*
 * Makes font objects from logical font descriptions and answers queries on the font selected in a
 * device context: its em size, file bytes, and glyph metrics and outlines. A font object joins the
 * requested LOGFONTW to face data, taken from memory fonts first and otherwise from a cache of
 * installed files. Several font objects can share one face, so reading its bytes or using FreeType
 * on it happens under the face's own lock, and the size is set again before a glyph is loaded.
 * Outlines are written as native polygon records, which WalkNativeOutline turns back into lines
 * and cubics for a sink.
 */
#include "platform/gdi/fonts/Fonts.h"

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

#include "platform/gdi/Objects.h"
#include "platform/gdi/drawing/DeviceContext.h"
#include "platform/gdi/fonts/FontFaces.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/StrUtils.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Installed faces stay open between font objects: text drawn with system outlines makes a font
// object per glyph, and CJK collections take tens of MiB to read. The cache keeps the faces used
// last, at most kCachedFaces of them and kCachedFaceBytes of file data beyond the newest one; font
// objects keep the face they use alive past its eviction.
constexpr size_t kCachedFaces = 8;
constexpr size_t kCachedFaceBytes = size_t(160) << 20;

// Lock guards the list only. What is inside a face is guarded by that face's own lock.
struct TFaceCache {
  std::mutex Lock;
  std::list<std::shared_ptr<TFaceData>> Faces;  // most recently used first
};

TFaceCache& FaceCache() {
  static TFaceCache cache;
  return cache;
}

// Finds the face by file and index or adds a new entry. Only the name and index are set here; the
// file is read by later calls that hold the face's lock.
std::shared_ptr<TFaceData> SharedFace(const std::string& File, int32_t Index) {
  TFaceCache& c = FaceCache();
  std::lock_guard<std::mutex> hold(c.Lock);
  auto it =
      std::find_if(c.Faces.begin(), c.Faces.end(), [&](const auto& f) { return f->Index == Index && f->File == File; });
  if (it != c.Faces.end()) {
    // splice relinks the node to the front without copying it, so the list stays ordered by last
    // use.
    c.Faces.splice(c.Faces.begin(), c.Faces, it);
    return c.Faces.front();
  }
  auto face = std::make_shared<TFaceData>();
  face->File = File;
  face->Index = Index;
  c.Faces.push_front(face);
  size_t bytes = 0, kept = 0;
  // Goes from newest to oldest. With 0, 100, 50 and 40 MiB the first three stay and the last
  // brings the sum to 190 and goes. The sum also counts erased faces, so once it passes the limit
  // each older face goes too.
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

// 26.6 pixels to 16.16, held inside the FIXED range.
FIXED FixedOf26Dot6(FT_Pos V) {
  // 26.6 has 6 fraction bits and 16.16 has 16, hence the factor 2^10: 96 (1.5 pixels) becomes
  // 0x18000, value 1 and fract 0x8000. Minus half a pixel becomes value -1 and fract 0x8000.
  const int64_t v = std::clamp<int64_t>(int64_t(V) * 1024, INT32_MIN, INT32_MAX);
  FIXED f;
  f.fract = static_cast<WORD>(uint32_t(v) & 0xFFFF);
  f.value = static_cast<int16_t>(uint16_t(uint32_t(v) >> 16));
  return f;
}

// The halves are joined as unsigned bits and only then read as signed: value -1 with fract 0x8000
// gives -32768, which is -0.5.
FT_Fixed FixedToFT(FIXED F) { return FT_Fixed(int32_t(uint32_t(uint16_t(F.value)) << 16 | F.fract)); }

// Writes the native records while FreeType walks the outline.
struct TNativeWriter {
  // Open headers are remembered as offsets into Out, since appending may move its bytes.
  std::string Out;
  size_t Polygon = std::string::npos;  // offset of the open polygon's header
  size_t Curve = std::string::npos;    // offset of the open curve record
  WORD CurveType = 0;

  void Put(const void* P, size_t N) { Out.append(static_cast<const char*>(P), N); }
  void PutPoint(const FT_Vector* V) {
    POINTFX p{FixedOf26Dot6(V->x), FixedOf26Dot6(V->y)};
    Put(&p, sizeof p);
  }
  // Fills in the polygon's byte count, which is known only once its records are written. Three
  // line points give 16 + 4 + 24 = 44. Begin calls it for the contour before, so the last contour
  // needs a call of its own.
  void ClosePolygon() {
    if (Polygon == std::string::npos) return;
    const DWORD cb = static_cast<DWORD>(Out.size() - Polygon);
    std::memcpy(Out.data() + Polygon, &cb, sizeof cb);
    // Forgetting the curve record as well makes the next contour open a new one; otherwise its
    // points would be added to the previous polygon.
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
    // Neighbouring segments of one type share a record, so a run of lines costs one 4-byte head.
    if (Curve == std::string::npos || CurveType != Type) {
      Curve = Out.size();
      CurveType = Type;
      const WORD head[2] = {Type, 0};
      Put(head, sizeof head);
    }
    WORD count;
    // The count sits after the 2-byte type. memcpy is used because a record in the string need not
    // be aligned.
    std::memcpy(&count, Out.data() + Curve + 2, sizeof count);
    count = static_cast<WORD>(count + Vs.size());
    std::memcpy(Out.data() + Curve + 2, &count, sizeof count);
    for (const FT_Vector* v : Vs) PutPoint(v);
  }
};

// The four callbacks get the writer through User. Returning 0 tells FreeType to go on; another
// value would stop the walk.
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
  // Cubics in a row share a record, three points each, and WalkNativeOutline reads them back in
  // threes.
  static_cast<TNativeWriter*>(User)->Points(TT_PRIM_CSPLINE, {C1, C2, To});
  return 0;
}

}  // namespace

// The fraction counts upwards from the value also below zero: -1 and 0x8000 make -0.5.
double FixedToDouble(FIXED Value) { return Value.value + Value.fract / 65536.0; }

FIXED DoubleToFixed(double Value) {
  // NaN and infinities become 0. Other values are rounded to the nearest 1/65536 and held in
  // range: 1.25 gives value 1 and fract 0x4000.
  const int64_t v = std::isfinite(Value) ? std::clamp<int64_t>(std::llround(Value * 65536), INT32_MIN, INT32_MAX) : 0;
  FIXED f;
  f.fract = static_cast<WORD>(uint32_t(v) & 0xFFFF);
  f.value = static_cast<int16_t>(uint16_t(uint32_t(v) >> 16));
  return f;
}

HFONT CreateFontIndirectW(const LOGFONTW* LogFont) {
  if (!LogFont) return 0;
  std::u16string face;
  // The array's length bounds the loop, because a name that fills it has no terminator.
  for (int i = 0; i < LF_FACESIZE && LogFont->lfFaceName[i]; ++i) face += LogFont->lfFaceName[i];
  if (face.empty()) return 0;
  const std::string family = Utf16ToUtf8(face);
  // The search knows just bold or not: weight 600 counts as bold, 500 does not.
  const bool bold = LogFont->lfWeight >= 600, italic = LogFont->lfItalic != 0;
  auto font = std::make_shared<TFontObject>();
  font->Log = *LogFont;
  // Memory fonts are asked first, so one of them wins over an installed font of the same family.
  font->Face = FindMemoryFont(family, bold, italic, font->Installed);
  if (!font->Face) {
    if (!FindInstalledFont(family, bold, italic, font->Installed, LogFont->lfCharSet)) return 0;
    font->Face = SharedFace(font->Installed.File, font->Installed.Index);
  }
  TObject o;
  o.Font = std::move(font);
  auto& t = Table();
  // The table's lock is taken only for the insertion, so the font search does not hold up other
  // users of the table.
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
  // A longer name is cut, which leaves the last element for the terminator.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

TScopedFontDC::TScopedFontDC(const TFont& Font) : font_(CreateFontOf(Font)) {
  // Without a font no device context is made; the destructor tests each handle for that reason.
  if (font_ == 0) return;
  dc_ = CreateCompatibleDC(0);
  if (dc_ != 0) old_ = SelectObject(dc_, font_);
}

// The order matters: GDI objects must not be deleted while selected, so the old font goes back
// first, then the context is deleted, then the font.
TScopedFontDC::~TScopedFontDC() {
  if (dc_ != 0) {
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
  // Copied under the table's lock, so the results stay valid when the font is deleted afterwards.
  // They are left alone when the handle is not a font.
  File = f->Face->File;
  Index = f->Face->Index;
  return true;
}

bool GetFontFace(HFONT Font, TInstalledFont& Face) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  const TFontObject* f = Get<TFontObject>(t, Font);
  if (!f) return false;
  Face = f->Installed;
  return true;
}

HFONT CreateFontIndirectA(const LOGFONTA* LogFont) {
  if (!LogFont) return 0;
  LOGFONTW w;
  w.lfHeight = LogFont->lfHeight;
  w.lfWidth = LogFont->lfWidth;
  w.lfEscapement = LogFont->lfEscapement;
  w.lfOrientation = LogFont->lfOrientation;
  w.lfWeight = LogFont->lfWeight;
  w.lfItalic = LogFont->lfItalic;
  w.lfUnderline = LogFont->lfUnderline;
  w.lfStrikeOut = LogFont->lfStrikeOut;
  w.lfCharSet = LogFont->lfCharSet;
  w.lfOutPrecision = LogFont->lfOutPrecision;
  w.lfClipPrecision = LogFont->lfClipPrecision;
  w.lfQuality = LogFont->lfQuality;
  w.lfPitchAndFamily = LogFont->lfPitchAndFamily;
  // The narrow name is read as UTF-8, not in an ANSI code page, and strnlen covers a name without
  // terminator.
  const std::u16string name = Utf8ToUtf16(std::string(LogFont->lfFaceName, strnlen(LogFont->lfFaceName, LF_FACESIZE)));
  std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), w.lfFaceName);
  return CreateFontIndirectW(&w);
}

bool GetSelectedLogFont(HDC Dc, LOGFONTW& LogFont) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return false;
  // This is the description as it was asked for, not the properties of the face that was found.
  LogFont = font->Log;
  return true;
}

int32_t GetFontEmPixels(HDC Dc) {
  std::shared_ptr<TFontObject> font = SelectedFont(Dc);
  if (!font) return 0;
  std::lock_guard<std::mutex> hold(font->Face->Lock);
  FT_Face face = LoadFace(*font->Face);
  if (!face) return 0;
  // The same limits as in GetGlyphOutlineW, so this is the em its outlines are scaled to. As they
  // start at 1, a result of 0 means failure.
  return std::clamp(EmPixels(font->Log.lfHeight, face), 1, 0xFFFF);
}

namespace {

// Copies the point out because the buffer may start at any address.
POINTFX ReadPoint(const uint8_t* P) {
  POINTFX v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

}  // namespace

// Reads polygon by polygon and keeps the current point in cx, cy. Damaged data ends the walk
// quietly, and what the sink got before that stands.
void WalkNativeOutline(const uint8_t* Buffer, size_t Size, TNativeOutlineSink& Sink) {
  if (Buffer == nullptr || Size < sizeof(TTPOLYGONHEADER)) return;
  TTPOLYGONHEADER first;
  std::memcpy(&first, Buffer, sizeof first);
  if (first.dwType != TT_POLYGON_TYPE) return;
  size_t at = 0;
  while (at + sizeof(TTPOLYGONHEADER) <= Size) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, Buffer + at, sizeof h);
    // A length below the header's own would keep the loop from moving on; 0 would never end.
    if (h.cb < sizeof h) break;
    // A polygon that claims more than the buffer holds is cut to it, so its whole records are
    // still read.
    const size_t end = std::min<size_t>(Size, at + h.cb);
    double cx = FixedToDouble(h.pfxStart.x), cy = FixedToDouble(h.pfxStart.y);
    Sink.Start(cx, cy);
    size_t p = at + sizeof h;
    while (p + 4 <= end) {
      WORD type, count;
      std::memcpy(&type, Buffer + p, 2);
      std::memcpy(&count, Buffer + p + 2, 2);
      const size_t bytes = 4 + 8 * size_t(count);
      // An incomplete record ends this polygon only; the outer loop goes on with the next.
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
          const double qx = X(k), qy = Y(k);
          double ex, ey;
          // Points with x 4, 8 and 10 make two curves: control 4 ending at 6, the midpoint, then
          // control 8 ending at 10.
          if (k + 2 < count) {
            ex = (qx + X(k + 1)) / 2;
            ey = (qy + Y(k + 1)) / 2;
          } else {
            ex = X(k + 1);
            ey = Y(k + 1);
          }
          // Raises the quadratic to the same curve as a cubic, each control two thirds of the way
          // to the quadratic's: start 0, control 3 and end 6 give 2, 4 and 6.
          Sink.Cubic((2 * qx + cx) / 3, (2 * qy + cy) / 3, (2 * qx + ex) / 3, (2 * qy + ey) / 3, ex, ey);
          // The next curve's first control point is computed from here, so each record type has to
          // move the current point.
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
      // Records of unknown type, or splines with fewer than two points, are stepped over by their
      // length.
      p += bytes;
    }
    at += h.cb;
  }
}

namespace {

// Hands Take the bytes GetFontData names and the storage that holds them, under the face's lock, and
// answers what Take answers.
template <class TTake>
DWORD WithFontData(HDC Dc, DWORD TableTag, DWORD Offset, const TTake& Take) {
  // The shared pointer keeps the font and its face alive through the call, even if another font is
  // selected meanwhile.
  std::shared_ptr<TFontObject> selected = SelectedFont(Dc);
  if (!selected) return GDI_ERROR;
  TFaceData* font = selected->Face.get();
  std::lock_guard<std::mutex> hold(font->Lock);
  ReadFontFile(*font);
  if (!font->Sfnt) return GDI_ERROR;
  const std::string_view d = font->Data;
  size_t start = 0, length = 0;
  if (TableTag == TTCF_TABLE) {
    if (!font->Collection) return GDI_ERROR;
    length = d.size();
  } else if (TableTag == 0) {
    start = font->FaceAt;
    // Runs to the end of the file, not of the face: the tables of a collection's faces can lie
    // anywhere in it, and their offsets count from the file's start.
    length = d.size() - start;
  } else {
    const uint16_t tables = BigEndian16(d, font->FaceAt + 4);
    bool found = false;
    for (uint16_t i = 0; i < tables && !found; ++i) {
      const size_t record = font->FaceAt + 12 + 16 * size_t(i);
      if (record + 16 > d.size()) break;
      // The system's tag has the first character in its low byte; the file's in its high byte.
      const uint32_t tag = BigEndian32(d, record);
      // Reverses the four bytes: "head" is 0x68656164 in the file and 0x64616568 as the caller
      // gives it.
      const DWORD asGiven = DWORD(tag >> 24) | DWORD(tag >> 8 & 0xFF00) | DWORD(tag << 8 & 0xFF0000) | DWORD(tag << 24);
      if (asGiven != TableTag) continue;
      start = BigEndian32(d, record + 8);
      length = BigEndian32(d, record + 12);
      if (start > d.size()) return GDI_ERROR;
      // A table that claims to run past the end is cut to the bytes present.
      length = std::min(length, d.size() - start);
      found = true;
    }
    if (!found) return GDI_ERROR;
  }
  // An offset equal to the length is allowed and gives zero bytes.
  if (Offset > length) return GDI_ERROR;
  // Take runs while the face is locked; to use the bytes after that it must copy them or hold on
  // to the storage.
  return Take(d.data() + start + Offset, length - Offset, font->Storage);
}

}  // namespace

DWORD GetFontData(HDC Dc, DWORD TableTag, DWORD Offset, void* Buffer, DWORD Size) {
  return WithFontData(Dc, TableTag, Offset, [&](const char* Bytes, size_t Available, const auto&) {
    // Without a buffer the answer is the size from Offset on, not that of the whole table.
    if (!Buffer || Size == 0) return static_cast<DWORD>(Available);
    // A smaller buffer gets the first part without an error, so a table can be read in pieces by
    // raising Offset.
    const size_t n = std::min<size_t>(Available, Size);
    std::memcpy(Buffer, Bytes, n);
    return static_cast<DWORD>(n);
  });
}

DWORD GetFontData(HDC Dc, DWORD TableTag, DWORD Offset, std::string& Data) {
  return WithFontData(Dc, TableTag, Offset, [&](const char* Bytes, size_t Available, const auto&) {
    Data.assign(Bytes, Available);
    return static_cast<DWORD>(Available);
  });
}

// Gives a view of the loaded bytes without copying; it is valid as long as the caller holds Keep.
std::string_view ShareFontData(HDC Dc, DWORD TableTag, DWORD Offset, std::shared_ptr<const void>& Keep) {
  std::string_view shared;
  std::shared_ptr<const void> keep;
  const DWORD n = WithFontData(Dc, TableTag, Offset, [&](const char* Bytes, size_t Available, const auto& Storage) {
    shared = std::string_view(Bytes, Available);
    keep = Storage;
    return static_cast<DWORD>(Available);
  });
  // Nil storage counts as failure, since nothing would hold the bytes. Keep is not changed then.
  if (n == GDI_ERROR || keep == nullptr) return {};
  Keep = std::move(keep);
  return shared;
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
  // At 72 dpi a point is a pixel, so em * 64 in 26.6 points is em pixels. Width 0 means the same
  // as the height.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(em) * 64, 72, 72) != 0) return GDI_ERROR;
  const FT_UInt glyph = (Format & GGO_GLYPH_INDEX) ? FT_UInt(Char) : GlyphIndexOf(face, Char);
  FT_Matrix m{0x10000, 0, 0, 0x10000};
  if (Matrix) {
    // The off-diagonal entries change places: MAT2's eM21 is the share of y in the new x, which
    // FreeType calls xy.
    m.xx = FixedToFT(Matrix->eM11);
    m.xy = FixedToFT(Matrix->eM21);
    m.yx = FixedToFT(Matrix->eM12);
    m.yy = FixedToFT(Matrix->eM22);
  }
  FT_Set_Transform(face, &m, nullptr);
  const FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  // The transform stays on the face, which other font objects share, so it is reset before the
  // error is looked at.
  FT_Set_Transform(face, nullptr, nullptr);
  if (error != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
  FT_Outline& outline = face->glyph->outline;
  if (Metrics) {
    FT_BBox box;
    // The control box surrounds the off-curve points too, so it can be larger than the drawn
    // shape.
    FT_Outline_Get_CBox(&outline, &box);
    const auto floor64 = [](FT_Pos v) { return static_cast<int32_t>(std::floor(v / 64.0)); };
    const auto ceil64 = [](FT_Pos v) { return static_cast<int32_t>(std::ceil(v / 64.0)); };
    *Metrics = GLYPHMETRICS();
    if (outline.n_points > 0) {
      // Rounded outwards to whole pixels: -10 to 100 in 26.6 runs from -1 to 2, a width of 3. A
      // flat shape still gets 1.
      Metrics->gmBlackBoxX = static_cast<uint32_t>(std::max(ceil64(box.xMax) - floor64(box.xMin), 1));
      Metrics->gmBlackBoxY = static_cast<uint32_t>(std::max(ceil64(box.yMax) - floor64(box.yMin), 1));
      Metrics->gmptGlyphOrigin = POINT{floor64(box.xMin), ceil64(box.yMax)};
    } else {
      Metrics->gmBlackBoxX = Metrics->gmBlackBoxY = 1;
    }
    Metrics->gmCellIncX =
        static_cast<int16_t>(std::clamp<long>(std::lround(face->glyph->advance.x / 64.0), -32768, 32767));
    Metrics->gmCellIncY =
        static_cast<int16_t>(std::clamp<long>(std::lround(face->glyph->advance.y / 64.0), -32768, 32767));
  }
  if (Format == GGO_METRICS) return 1;
  if ((Format & ~GGO_GLYPH_INDEX) != GGO_NATIVE) return GDI_ERROR;
  // A blank glyph such as a space needs no bytes, and its metrics are already set by now.
  if (outline.n_contours <= 0) return 0;
  TNativeWriter writer;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  if (FT_Outline_Decompose(&outline, &funcs, &writer) != 0) return GDI_ERROR;
  writer.ClosePolygon();
  const DWORD needed = static_cast<DWORD>(writer.Out.size());
  if (!Buffer || Size == 0) return needed;
  // Unlike GetFontData, a buffer that is too small is an error and gets nothing, as polygons cut
  // short would be of no use.
  if (Size < needed) return GDI_ERROR;
  std::memcpy(Buffer, writer.Out.data(), needed);
  return needed;
}

}  // namespace platform::gdi
