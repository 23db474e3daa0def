// Windows metafiles into enhanced ones: each WMF record becomes the EMF record that draws the same.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "platform/gdi/fonts/FontMetrics.h"
#include "platform/gdi/metafiles/Metafile.h"
#include "platform/win32/locale/CodePages.h"

namespace platform::gdi {

namespace {

// What a slot of the WMF object table holds. Other marks an object that takes up a slot but has no
// EMF counterpart here.
enum class TSlotKind : uint8_t { Free, Pen, Brush, Font, Other };

// One WMF record being translated: its function, its parameter bytes, and where it stands for skips.
// Reads past the parameters give 0 (each translation checks the sizes it needs first).
struct TWmfRecord {
  uint16_t Function;
  const TRecordBytes& P;
  size_t Offset;
  uint32_t Index;
  // Sign-extended, as WMF coordinates can be negative; U16 is for counts, styles and flags.
  int32_t I16(size_t At) const {
    int16_t v = 0;
    P.I16(At, v);
    return int32_t(v);
  }
  uint32_t U16(size_t At) const {
    uint16_t v = 0;
    P.U16(At, v);
    return uint32_t(v);
  }
  uint32_t U32(size_t At) const {
    uint32_t v = 0;
    P.U32(At, v);
    return v;
  }
};

// Translates one WMF in a single pass. Run reads the headers, creates the builder and sends each
// record to Translate, which tries TranslateState, then TranslateShape, then the remaining
// families. The families append to emf_, so it must exist before any of them is called. Objects
// keep their WMF slot numbers, shifted by one to make EMF handles. An object serves for one Run,
// since the slot tables are not reset.
class TWmfTranslator {
 public:
  TWmfTranslator(const TRecordBytes& Data, std::vector<TMetafileSkip>* Skipped, uint32_t MaxSlots)
      : data_(Data), skipped_(Skipped), maxSlots_(MaxSlots) {}

  std::string Run();

 private:
  // The caller may pass no list, and the reasons are then dropped.
  void Skip(size_t Offset, uint32_t Index, const std::string& Reason) {
    if (skipped_) skipped_->push_back({int64_t(Offset), Index, Reason});
  }
  // Takes the lowest free slot (as Windows does); -1 when the table is full.
  int64_t TakeSlot(TSlotKind Kind);
  void Translate(uint16_t Function, const TRecordBytes& P, size_t Offset, uint32_t Index);
  // The record families; the first two answer whether the record was theirs.
  bool TranslateState(const TWmfRecord& R);
  bool TranslateShape(const TWmfRecord& R);
  void TranslatePolygons(const TWmfRecord& R);
  void CreateObject(const TWmfRecord& R);
  void TranslateText(const TWmfRecord& R);
  // True when the record holds Bytes parameter bytes; otherwise it is skipped with the reason.
  bool Need(const TWmfRecord& R, size_t Bytes);
  // An EMF record of one 32-bit value or of a point.
  void One(uint32_t Type, uint32_t V);
  void Pair(uint32_t Type, int32_t X, int32_t Y);
  // Selects or deletes the object in Slot; slots never filled or holding unsupported objects do nothing.
  void SlotCall(uint32_t Slot, uint32_t Type);
  void Bitmap(const TRecordBytes& P, size_t DibOffset, uint32_t Rop, int32_t XDest, int32_t YDest, int32_t WDest,
              int32_t HDest, int32_t XSrc, int32_t YSrc, int32_t WSrc, int32_t HSrc, size_t Offset, uint32_t Index);
  void Text(int32_t X, int32_t Y, const std::string& Bytes, uint32_t Options, const int32_t* Rect,
            const std::vector<int32_t>& Advances);

  // A view of the caller's bytes, which must stay alive until Run returns.
  TRecordBytes data_;
  std::vector<TMetafileSkip>* skipped_;
  uint32_t maxSlots_;
  // Set by Run from the WMF header and capped by maxSlots_.
  uint32_t slotLimit_ = 0;
  // The number of slots ever handed out, which is also the size of kinds_.
  uint32_t nextSlot_ = 0;
  // Ordered, so that its first element is the lowest slot to use again.
  std::set<uint32_t> freed_;
  std::vector<TSlotKind> kinds_;
  std::unique_ptr<TEmfBuilder> emf_;
};

// Freed slots lie below nextSlot_, so they are tried first. With slots 0 to 2 in use and 1 then 0
// deleted, the next objects get 0, 1 and then 3. The choice matters because a WMF does not write
// the slot down when it creates an object: a different one would make later selections pick the
// wrong object.
int64_t TWmfTranslator::TakeSlot(TSlotKind Kind) {
  uint32_t slot;
  if (!freed_.empty()) {
    slot = *freed_.begin();
    freed_.erase(freed_.begin());
  } else if (nextSlot_ < slotLimit_) {
    slot = nextSlot_++;
    kinds_.push_back(TSlotKind::Free);
  } else {
    return -1;
  }
  kinds_[slot] = Kind;
  // EMF handle 0 stands for the metafile itself, so slot 0 becomes handle 1.
  emf_->NoteHandle(slot + 1);
  return slot;
}

// Stored values 40, 30, 20, 10 come out as the 32-bit rectangle 10, 20, 30, 40.
std::string Rect16(const TRecordBytes& P, size_t Offset) {
  // left, top, right, bottom as WMF stores them reversed: bottom, right, top, left.
  int16_t b = 0, r = 0, t = 0, l = 0;
  P.I16(Offset, b);
  P.I16(Offset + 2, r);
  P.I16(Offset + 4, t);
  P.I16(Offset + 6, l);
  std::string s;
  PutI32(s, l);
  PutI32(s, t);
  PutI32(s, r);
  PutI32(s, b);
  return s;
}

// Converts a face name from its code page to UTF-16.
std::u16string Widen(const std::string& Bytes, uint32_t CodePage) {
  if (Bytes.empty()) return {};
  std::u16string out(Bytes.size() * 2 + 2, u'\0');
  const int32_t n =
      win32::MultiByteToWideChar(CodePage, 0, Bytes.data(), int32_t(Bytes.size()), out.data(), int32_t(out.size()));
  // When the conversion fails, each byte becomes the character of the same number, so an ASCII
  // name survives.
  if (n <= 0) {
    out.clear();
    for (unsigned char c : Bytes) out.push_back(char16_t(c));
    return out;
  }
  out.resize(size_t(n));
  return out;
}

// Writes an EMR_EXTTEXTOUTA record: the fixed part, the string, then the advances. The bytes are
// passed on in their own code page, not widened. Rect may be null and Advances empty.
void TWmfTranslator::Text(int32_t X, int32_t Y, const std::string& Bytes, uint32_t Options, const int32_t* Rect,
                          const std::vector<int32_t>& Advances) {
  std::string p;
  for (int i = 0; i < 4; ++i) PutI32(p, 0);  // bounds
  PutU32(p, 1);                              // graphics mode
  PutF32(p, 1);
  PutF32(p, 1);
  PutI32(p, X);
  PutI32(p, Y);
  PutU32(p, uint32_t(Bytes.size()));
  // Offsets count from the start of the record. The fixed part here is 68 bytes plus 8 of type and
  // size, and emrtext::Size has to agree with that.
  const uint32_t stringOffset = emrtext::Size;
  // The advances must start on a 4-byte boundary: a string of 5 bytes takes 8, so they begin at
  // stringOffset + 8.
  const uint32_t padded = uint32_t((Bytes.size() + 3) & ~size_t(3));
  PutU32(p, stringOffset);
  PutU32(p, Options);
  for (int i = 0; i < 4; ++i) PutI32(p, Rect ? Rect[i] : 0);
  // An offset of 0 tells the player that there are no advances.
  PutU32(p, Advances.empty() ? 0 : stringOffset + padded);
  p += Bytes;
  p.append(padded - Bytes.size(), '\0');
  for (int32_t a : Advances) PutI32(p, a);
  emf_->Add(EMR_EXTTEXTOUTA, p);
}

// Writes the packed DIB at DibOffset as EMR_STRETCHDIBITS. The header gives the length of the
// colour table, the table's end gives the start of the bits, and both parts are then copied
// unchanged.
void TWmfTranslator::Bitmap(const TRecordBytes& P, size_t DibOffset, uint32_t Rop, int32_t XDest, int32_t YDest,
                            int32_t WDest, int32_t HDest, int32_t XSrc, int32_t YSrc, int32_t WSrc, int32_t HSrc,
                            size_t Offset, uint32_t Index) {
  uint32_t headerSize = 0, clrUsed = 0, compression = 0;
  uint16_t bitCount = 0;
  // The smallest header accepted is the 12-byte core header.
  if (!P.U32(DibOffset, headerSize) || headerSize < 12 || !P.Has(DibOffset, headerSize)) {
    Skip(Offset, Index, "the bitmap header does not fit the record");
    return;
  }
  uint64_t colours = 0;
  if (headerSize >= kBitmapInfoHeaderSize) {
    P.U16(DibOffset + 14, bitCount);
    P.U32(DibOffset + 16, compression);
    P.U32(DibOffset + 32, clrUsed);
    // A count of 0 means the full palette for up to 8 bits per pixel: an 8-bit DIB then has 256
    // entries, 1024 bytes. Deeper formats have none.
    colours = clrUsed ? clrUsed : bitCount <= 8 ? (uint64_t(1) << bitCount) : 0;
    // Only the plain header has its masks after it; longer headers hold them inside.
    if (compression == 3 && headerSize == kBitmapInfoHeaderSize) colours += 3;  // the three bit masks
  } else {
    // The core header keeps its bit count at 10 and has no count of used colours. Its colour
    // entries are 3 bytes, not 4.
    P.U16(DibOffset + 10, bitCount);
    colours = bitCount <= 8 ? (uint64_t(1) << bitCount) : 0;
  }
  const size_t entry = headerSize >= kBitmapInfoHeaderSize ? 4 : 3;
  // This check has to come before the sizes below: it keeps infoSize within the record, so that
  // the subtraction for bitsSize cannot wrap.
  if (!P.HasItems(DibOffset + headerSize, colours, entry)) {
    Skip(Offset, Index, "the bitmap's colour table runs past the record");
    return;
  }
  const size_t infoSize = headerSize + size_t(colours) * entry;
  // The bits are taken to be all that is left of the record; their length is not worked out from
  // the picture's dimensions.
  const size_t bitsSize = P.Size - DibOffset - infoSize;
  std::string p;
  for (int i = 0; i < 4; ++i) PutI32(p, 0);
  for (int32_t v : {XDest, YDest, XSrc, YSrc, WSrc, HSrc}) PutI32(p, v);
  const uint32_t bmiOffset = 80;
  PutU32(p, bmiOffset);
  PutU32(p, uint32_t(infoSize));
  PutU32(p, uint32_t(bmiOffset + infoSize));
  PutU32(p, uint32_t(bitsSize));
  PutU32(p, 0);  // DIB_RGB_COLORS
  PutU32(p, Rop);
  PutI32(p, WDest);
  PutI32(p, HDest);
  p.append(reinterpret_cast<const char*>(P.Data + DibOffset), infoSize + bitsSize);
  emf_->Add(EMR_STRETCHDIBITS, p);
}

void TWmfTranslator::One(uint32_t Type, uint32_t V) {
  std::string s;
  PutU32(s, V);
  emf_->Add(Type, s);
}

void TWmfTranslator::Pair(uint32_t Type, int32_t X, int32_t Y) {
  std::string s;
  PutI32(s, X);
  PutI32(s, Y);
  emf_->Add(Type, s);
}

// A false answer has already been noted as a skip, so callers simply leave the record out.
bool TWmfTranslator::Need(const TWmfRecord& R, size_t Bytes) {
  if (R.P.Size >= Bytes) return true;
  Skip(R.Offset, R.Index, "the record is too short for its parameters");
  return false;
}

// WMF slot 3 is EMF handle 4. A slot past the end or already freed is passed over without a skip
// entry.
void TWmfTranslator::SlotCall(uint32_t Slot, uint32_t Type) {
  if (Slot >= kinds_.size() || kinds_[Slot] == TSlotKind::Free) return;
  // Read before the slot is marked free, since the test at the end needs the kind it had.
  const TSlotKind kind = kinds_[Slot];
  if (Type == EMR_DELETEOBJECT) {
    kinds_[Slot] = TSlotKind::Free;
    freed_.insert(Slot);
  }
  // An object of kind Other was never created in the EMF, so no record may name it. Its slot is
  // still freed above for the next object.
  if (kind != TSlotKind::Other) One(Type, Slot + 1);
}

// True means that the function belongs to this family, even when the record was too short and got
// skipped; Translate then looks no further.
bool TWmfTranslator::TranslateState(const TWmfRecord& R) {
  switch (R.Function) {
    case META_SETBKCOLOR:
      if (Need(R, 4)) One(EMR_SETBKCOLOR, R.U32(0));
      return true;
    case META_SETTEXTCOLOR:
      if (Need(R, 4)) One(EMR_SETTEXTCOLOR, R.U32(0));
      return true;
    case META_SETBKMODE:
      if (Need(R, 2)) One(EMR_SETBKMODE, R.U16(0));
      return true;
    case META_SETPOLYFILLMODE:
      if (Need(R, 2)) One(EMR_SETPOLYFILLMODE, R.U16(0));
      return true;
    case META_SETTEXTALIGN:
      if (Need(R, 2)) One(EMR_SETTEXTALIGN, R.U16(0));
      return true;
    case META_SETMAPMODE:
      // The placeable header fixes the picture's size: only the modes that keep the extents apply.
      if (Need(R, 2) && (R.U16(0) == 7 || R.U16(0) == 8)) One(EMR_SETMAPMODE, R.U16(0));
      return true;
    case META_SETWINDOWORG:
      // WMF stores parameters last to first, so y is at 0 and x at 2. The three point records
      // below read them the same way.
      if (Need(R, 4)) Pair(EMR_SETWINDOWORGEX, R.I16(2), R.I16(0));
      return true;
    case META_SETWINDOWEXT:
      if (Need(R, 4)) Pair(EMR_SETWINDOWEXTEX, R.I16(2), R.I16(0));
      return true;
    case META_MOVETO:
      if (Need(R, 4)) Pair(EMR_MOVETOEX, R.I16(2), R.I16(0));
      return true;
    case META_LINETO:
      if (Need(R, 4)) Pair(EMR_LINETO, R.I16(2), R.I16(0));
      return true;
    case META_SAVEDC:
      emf_->Add(EMR_SAVEDC, "");
      return true;
    case META_RESTOREDC:
      // The value is signed: a stored 0xFFFF means -1, the latest save, and must be widened to
      // 0xFFFFFFFF rather than to 65535.
      if (Need(R, 2)) One(EMR_RESTOREDC, uint32_t(R.I16(0)));
      return true;
    case META_SELECTOBJECT:
      if (Need(R, 2)) SlotCall(R.U16(0), EMR_SELECTOBJECT);
      return true;
    case META_DELETEOBJECT:
      if (Need(R, 2)) SlotCall(R.U16(0), EMR_DELETEOBJECT);
      return true;
    default:
      return false;
  }
}

// Answers like TranslateState: true for a function of this family, whether or not its record could
// be used.
bool TWmfTranslator::TranslateShape(const TWmfRecord& R) {
  switch (R.Function) {
    case META_RECTANGLE:
    case META_ELLIPSE:
    case META_INTERSECTCLIPRECT:
      if (Need(R, 8))
        emf_->Add(R.Function == META_RECTANGLE ? EMR_RECTANGLE
                  : R.Function == META_ELLIPSE ? EMR_ELLIPSE
                                               : EMR_INTERSECTCLIPRECT,
                  Rect16(R.P, 0));
      return true;
    case META_ROUNDRECT:
      if (Need(R, 12)) {
        // The corner's height and width come first, at 0 and 2, so the rectangle starts at 4.
        std::string s = Rect16(R.P, 4);
        PutI32(s, R.I16(2));
        PutI32(s, R.I16(0));
        emf_->Add(EMR_ROUNDRECT, s);
      }
      return true;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
      if (Need(R, 16)) {
        std::string s = Rect16(R.P, 8);
        // The end point is stored before the start point, each with y first. Reading from 6 down
        // to 0 gives start x, start y, end x, end y, the order EMF uses.
        for (size_t at : {6, 4, 2, 0}) PutI32(s, R.I16(at));
        emf_->Add(R.Function == META_ARC ? EMR_ARC : R.Function == META_PIE ? EMR_PIE : EMR_CHORD, s);
      }
      return true;
    case META_SETPIXEL:
      if (Need(R, 8)) {
        std::string s;
        // The colour takes the first 4 bytes, then y at 4 and x at 6.
        PutI32(s, R.I16(6));
        PutI32(s, R.I16(4));
        PutU32(s, R.U32(0));
        emf_->Add(EMR_SETPIXELV, s);
      }
      return true;
    // Written as a rectangle filled with the current brush. The save and restore around it bring
    // back the pen the WMF had selected, and restoring by -1 undoes just this one save, so the
    // WMF's own saves are not disturbed.
    case META_PATBLT: {
      if (!Need(R, 12)) return true;
      std::string r;
      const int32_t y = R.I16(10), x = R.I16(8), w = R.I16(6), h = R.I16(4);
      PutI32(r, x);
      PutI32(r, y);
      // EMF wants edges where the WMF gives a size: x 10 and width 5 give a right edge of 15.
      PutI32(r, x + w);
      PutI32(r, y + h);
      emf_->Add(EMR_SAVEDC, "");
      One(EMR_SELECTOBJECT, 0x80000008u);  // the null pen: the brush alone paints
      emf_->Add(EMR_RECTANGLE, r);
      One(EMR_RESTOREDC, uint32_t(-1));
      return true;
    }
    default:
      return false;
  }
}

// Handles one polygon or polyline, or a set of polygons. Point counts are checked against the
// record before any point is copied, because reads past its end would give points at 0 rather than
// fail.
void TWmfTranslator::TranslatePolygons(const TWmfRecord& R) {
  if (!Need(R, 2)) return;
  // Points in these records are stored x first, unlike most WMF parameters, so they are copied in
  // order.
  const auto points = [&](std::string& Out, size_t At, uint32_t Count) {
    for (uint32_t k = 0; k < Count; ++k) {
      PutI16(Out, int16_t(R.I16(At + 4 * size_t(k))));
      PutI16(Out, int16_t(R.I16(At + 4 * size_t(k) + 2)));
    }
  };
  if (R.Function != META_POLYPOLYGON) {
    const uint32_t n = R.U16(0);
    if (!R.P.HasItems(2, n, 4)) {
      Skip(R.Offset, R.Index, "the point count runs past the record");
      return;
    }
    // The 16 zero bytes are the record's bounds.
    std::string s(16, '\0');
    PutU32(s, n);
    points(s, 2, n);
    emf_->Add(R.Function == META_POLYGON ? EMR_POLYGON16 : EMR_POLYLINE16, s);
    return;
  }
  const uint32_t polys = R.U16(0);
  if (!R.P.HasItems(2, polys, 2)) {
    Skip(R.Offset, R.Index, "the polygon count runs past the record");
    return;
  }
  uint64_t total = 0;
  // At most 65535 counts of up to 65535 add up to less than 2^32, so the narrowing to 32 bits
  // below loses nothing.
  for (uint32_t k = 0; k < polys; ++k) total += R.U16(2 + 2 * size_t(k));
  // The points follow the table of counts: with 2 polygons the counts are at 2 and 4 and the
  // points start at 6.
  const size_t pointsAt = 2 + 2 * size_t(polys);
  if (!R.P.HasItems(pointsAt, total, 4)) {
    Skip(R.Offset, R.Index, "the point counts run past the record");
    return;
  }
  std::string s(16, '\0');
  PutU32(s, polys);
  PutU32(s, uint32_t(total));
  for (uint32_t k = 0; k < polys; ++k) PutU32(s, R.U16(2 + 2 * size_t(k)));
  points(s, pointsAt, uint32_t(total));
  emf_->Add(EMR_POLYPOLYGON16, s);
}

// Gives the new object a slot and, for pens, brushes and fonts, writes the matching EMF creation
// record under handle slot + 1. Other kinds take their slot all the same, since later records
// count on the numbering.
void TWmfTranslator::CreateObject(const TWmfRecord& R) {
  const TSlotKind kind = R.Function == META_CREATEPENINDIRECT     ? TSlotKind::Pen
                         : R.Function == META_CREATEBRUSHINDIRECT ? TSlotKind::Brush
                         : R.Function == META_CREATEFONTINDIRECT  ? TSlotKind::Font
                                                                  : TSlotKind::Other;
  const size_t need = kind == TSlotKind::Pen ? 10 : kind == TSlotKind::Brush ? 8 : kind == TSlotKind::Font ? 18 : 0;
  if (need > 0 && !Need(R, need)) return;
  const int64_t slot = TakeSlot(kind);
  if (slot < 0) {
    Skip(R.Offset, R.Index, "no free object slot");
    return;
  }
  std::string s;
  PutU32(s, uint32_t(slot + 1));
  switch (kind) {
    case TSlotKind::Pen:
      // Style at 0, width at 2 and colour at 6. The width is a point in the WMF too, and its y at
      // 4 is not read.
      PutU32(s, R.U16(0));
      PutI32(s, R.I16(2));
      PutI32(s, 0);
      PutU32(s, R.U32(6));
      emf_->Add(EMR_CREATEPEN, s);
      return;
    case TSlotKind::Brush:
      // Style at 0, colour at 2, hatch at 6.
      PutU32(s, R.U16(0));
      PutU32(s, R.U32(2));
      PutU32(s, R.U16(6));
      emf_->Add(EMR_CREATEBRUSHINDIRECT, s);
      return;
    case TSlotKind::Font: {
      // Height, width, escapement and orientation are signed, since a negative height is
      // meaningful; the weight at 8 is read unsigned.
      for (size_t at : {0, 2, 4, 6, 8}) PutI32(s, at == 8 ? int32_t(R.U16(at)) : R.I16(at));
      uint8_t charset = 0;
      // Needed apart from the copy below, because the character set decides the code page of the
      // face name.
      R.P.U8(13, charset);
      for (size_t at = 10; at < 18; ++at) {
        uint8_t b = 0;
        R.P.U8(at, b);
        s.push_back(char(b));
      }
      std::string face;
      // The name ends at a zero byte, at 32 bytes or at the end of the record, whichever comes
      // first.
      for (size_t at = 18; at < R.P.Size && at < 18 + 32; ++at) {
        if (R.P.Data[at] == 0) break;
        face.push_back(char(R.P.Data[at]));
      }
      std::u16string wide = Widen(face, CharsetCodePage(charset));
      // The EMF field is exactly 32 characters. The last is forced to zero, so a longer name is
      // cut to 31.
      wide.resize(32, u'\0');
      wide[31] = u'\0';
      for (char16_t c : wide) PutU16(s, uint16_t(c));
      emf_->Add(EMR_EXTCREATEFONTINDIRECTW, s);
      return;
    }
    default:
      return;  // palettes, regions and pattern brushes only hold their slot
  }
}

void TWmfTranslator::TranslateText(const TWmfRecord& R) {
  if (R.Function == META_TEXTOUT) {
    if (!Need(R, 2)) return;
    const uint32_t n = R.U16(0);
    // The string is padded to an even length: 5 characters take 6 bytes, which puts y at 8 and x
    // at 10.
    const size_t padded = (size_t(n) + 1) & ~size_t(1);
    if (!R.P.Has(2, padded + 4)) {
      Skip(R.Offset, R.Index, "the string runs past the record");
      return;
    }
    Text(R.I16(2 + padded + 2), R.I16(2 + padded), std::string(reinterpret_cast<const char*>(R.P.Data + 2), n), 0,
         nullptr, {});
    return;
  }
  if (!Need(R, 8)) return;
  const int32_t y = R.I16(0), x = R.I16(2);
  const uint32_t n = R.U16(4), options = R.U16(6);
  size_t at = 8;
  int32_t rect[4] = {0, 0, 0, 0};
  // The rectangle is in the record only when the opaque (2) or clipped (4) option is set. Without
  // it the string starts at 8 instead of 16.
  const bool hasRect = (options & 6) != 0;
  if (hasRect) {
    if (!Need(R, 16)) return;
    // This rectangle is stored left, top, right, bottom, so Rect16 and its reversal do not apply.
    for (int k = 0; k < 4; ++k) rect[k] = R.I16(8 + 2 * size_t(k));
    at = 16;
  }
  const size_t padded = (size_t(n) + 1) & ~size_t(1);
  // Only the n characters are required, not the padding byte, so a record that ends right after an
  // odd string is still accepted.
  if (!R.P.Has(at, n)) {
    Skip(R.Offset, R.Index, "the string runs past the record");
    return;
  }
  const std::string bytes(reinterpret_cast<const char*>(R.P.Data + at), n);
  std::vector<int32_t> advances;
  // Advances are optional: if the record does not hold all n of them, the text is written without
  // any.
  if (n > 0 && R.P.HasItems(at + padded, n, 2) && R.P.Size >= at + padded + 2 * size_t(n))
    for (uint32_t k = 0; k < n; ++k) advances.push_back(R.I16(at + padded + 2 * size_t(k)));
  Text(x, y, bytes, options & 0xFFFF, hasRect ? rect : nullptr, advances);
}

void TWmfTranslator::Translate(uint16_t Function, const TRecordBytes& P, size_t Offset, uint32_t Index) {
  const TWmfRecord R{Function, P, Offset, Index};
  if (TranslateState(R) || TranslateShape(R)) return;
  switch (Function) {
    case META_POLYGON:
    case META_POLYLINE:
    case META_POLYPOLYGON:
      TranslatePolygons(R);
      break;
    case META_CREATEPENINDIRECT:
    case META_CREATEBRUSHINDIRECT:
    case META_CREATEFONTINDIRECT:
    case META_CREATEPALETTE:
    case META_CREATEREGION:
    case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH:
      CreateObject(R);
      break;
    case META_TEXTOUT:
    case META_EXTTEXTOUT:
      TranslateText(R);
      break;
    case META_STRETCHDIB:
      // After the raster operation and a usage word at 4 come the source size and origin, the
      // destination size and origin, and the DIB at 22.
      if (Need(R, 22 + kBitmapInfoHeaderSize))
        Bitmap(P, 22, R.U32(0), R.I16(20), R.I16(18), R.I16(16), R.I16(14), R.I16(12), R.I16(10), R.I16(8), R.I16(6),
               Offset, Index);
      break;
    case META_DIBSTRETCHBLT:
      // This record has no usage word, so each field lies 2 bytes earlier than in META_STRETCHDIB.
      if (Need(R, 20 + kBitmapInfoHeaderSize))
        Bitmap(P, 20, R.U32(0), R.I16(18), R.I16(16), R.I16(14), R.I16(12), R.I16(10), R.I16(8), R.I16(6), R.I16(4),
               Offset, Index);
      break;
    case META_DIBBITBLT:
      // This record has one size for both sides: the width at 10 and the height at 8 are passed
      // twice, so nothing is scaled.
      if (Need(R, 16 + kBitmapInfoHeaderSize))
        Bitmap(P, 16, R.U32(0), R.I16(14), R.I16(12), R.I16(10), R.I16(8), R.I16(6), R.I16(4), R.I16(10), R.I16(8),
               Offset, Index);
      break;
    default:
      break;  // records without a drawing effect here
  }
}

// Gives the finished EMF, or an empty string when the headers are refused. Damage further on only
// ends the loop: what was translated up to there is kept and the reason noted.
std::string TWmfTranslator::Run() {
  size_t at = 0;
  int32_t box[4] = {0, 0, 0, 0};
  uint32_t inch = 1440;
  uint32_t key = 0;
  if (data_.U32(0, key) && key == kPlaceableKey) {
    int16_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (!data_.I16(6 + 2 * size_t(k), v)) return {};
      box[k] = v;
    }
    uint16_t u = 0;
    if (!data_.U16(14, u)) return {};
    // An inch of 0 would be a division by zero below, so it falls back to 1440 units.
    inch = u ? u : 1440;
    at = kPlaceableHeaderSize;
  }
  uint16_t type = 0, headerWords = 0, objects = 0;
  if (!data_.U16(at, type) || !data_.U16(at + 2, headerWords) || !data_.U16(at + 10, objects)) return {};
  if ((type != 1 && type != 2) || headerWords != 9) return {};
  // The box stays all zeros without a placeable header, so a plain WMF is refused here as well.
  if (box[2] == box[0] || box[3] == box[1]) return {};  // a picture of no size
  // A header that announces no objects gets the full maxSlots_.
  slotLimit_ = std::min<uint32_t>(objects ? objects : maxSlots_, maxSlots_);

  // A box of 2880 by 1440 units at 1440 to the inch is 2 by 1 inches: the frame is 5080 by 2540,
  // the size 192 by 96 pixels and the bounds 0, 0, 191, 95.
  const double wInch = std::abs(double(box[2]) - box[0]) / inch, hInch = std::abs(double(box[3]) - box[1]) / inch;
  const int32_t frame[4] = {0, 0, int32_t(std::lround(wInch * 2540)), int32_t(std::lround(hInch * 2540))};
  // At least one pixel each way, so that the viewport extents written below are not 0.
  const int32_t pxW = std::max<int32_t>(1, int32_t(std::lround(wInch * 96))),
                pxH = std::max<int32_t>(1, int32_t(std::lround(hInch * 96)));
  const int32_t bounds[4] = {0, 0, pxW - 1, pxH - 1};
  // A reference device of 96 pixels to the inch.
  emf_ = std::make_unique<TEmfBuilder>(bounds, frame, 1024, 768, 271, 203);
  const auto pair = [&](uint32_t Type, int32_t X, int32_t Y) {
    std::string s;
    PutI32(s, X);
    PutI32(s, Y);
    emf_->Add(Type, s);
  };
  // The mapping mode goes first, because the fixed modes ignore window and viewport extents.
  std::string mode;
  PutU32(mode, 8);
  emf_->Add(EMR_SETMAPMODE, mode);
  // The window covers the box and the viewport its pixels, so 1440 units over 96 pixels put unit
  // 720 at pixel 48. Taking the minimum and the absolute size turns a reversed box the right way
  // round. Window records in the WMF come later and take over from these.
  pair(EMR_SETWINDOWORGEX, std::min(box[0], box[2]), std::min(box[1], box[3]));
  pair(EMR_SETWINDOWEXTEX, std::abs(box[2] - box[0]), std::abs(box[3] - box[1]));
  pair(EMR_SETVIEWPORTORGEX, 0, 0);
  pair(EMR_SETVIEWPORTEXTEX, pxW, pxH);

  size_t offset = at + kWmfHeaderSize;
  uint32_t index = 0;
  while (offset < data_.Size) {
    uint32_t words = 0;
    uint16_t function = 0;
    if (!data_.U32(offset, words) || !data_.U16(offset + 4, function)) {
      Skip(offset, index, "a record header runs past the end of the data");
      break;
    }
    // Sizes are in 16-bit words and include the 3-word header. A smaller value would make the
    // parameter size below wrap, and 0 would keep the loop on the same record.
    if (words < 3 || uint64_t(words) * 2 > data_.Size - offset) {
      Skip(offset, index, "record size " + std::to_string(uint64_t(words) * 2) + " does not fit the data");
      break;
    }
    if (function == META_EOF) break;
    // A record of 5 words is 10 bytes, of which 4 are parameters.
    const TRecordBytes params{data_.Data + offset + 6, size_t(words) * 2 - 6};
    Translate(function, params, offset, index);
    offset += size_t(words) * 2;
    ++index;
  }
  return emf_->Finish();
}

}  // namespace

// The translator only views Wmf, which outlives it here, and the string returned is independent of
// both.
std::string SetWinMetaFileBits(const std::string& Wmf, std::vector<TMetafileSkip>* Skipped, uint32_t MaxSlots) {
  TWmfTranslator t({reinterpret_cast<const uint8_t*>(Wmf.data()), Wmf.size()}, Skipped, MaxSlots);
  return t.Run();
}

}  // namespace platform::gdi
