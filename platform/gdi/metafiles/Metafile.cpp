/*
 * Reads enhanced metafiles through bounds-checked little-endian loads and writes new ones by
 * appending bytes to a string. Reading checks the header first, then steps from record to record
 * by the size stored in each, lending the visitor views into the caller's bytes. Building runs the
 * other way: the constructor lays down a header with provisional totals, records are appended
 * behind it, and finishing adds the end record and patches the totals in place. Combining
 * transforms is a separate helper that uses none of this.
 */
#include "platform/gdi/metafiles/Metafile.h"

#include <cmath>
#include <cstring>
#include <set>

#include "platform/win32/locale/CodePages.h"

namespace platform::gdi {

bool TRecordBytes::U8(size_t Offset, uint8_t& Value) const {
  if (!Has(Offset, 1)) return false;
  Value = Data[Offset];
  return true;
}

// Assembled byte by byte, so neither alignment nor the machine's byte order matters: 34 12 reads
// as 0x1234.
bool TRecordBytes::U16(size_t Offset, uint16_t& Value) const {
  if (!Has(Offset, 2)) return false;
  Value = uint16_t(Data[Offset] | Data[Offset + 1] << 8);
  return true;
}

bool TRecordBytes::I16(size_t Offset, int16_t& Value) const {
  uint16_t v;
  if (!U16(Offset, v)) return false;
  Value = int16_t(v);
  return true;
}

bool TRecordBytes::U32(size_t Offset, uint32_t& Value) const {
  if (!Has(Offset, 4)) return false;
  // The casts come before the shifts because a byte promotes to signed int, where a top byte of
  // 0x80 or more shifted by 24 would reach the sign bit.
  Value = uint32_t(Data[Offset]) | uint32_t(Data[Offset + 1]) << 8 | uint32_t(Data[Offset + 2]) << 16 |
          uint32_t(Data[Offset + 3]) << 24;
  return true;
}

bool TRecordBytes::I32(size_t Offset, int32_t& Value) const {
  uint32_t v;
  if (!U32(Offset, v)) return false;
  Value = int32_t(v);
  return true;
}

// Takes the bits as they are, so NaN and infinity come through as values; a true result says only
// that four bytes were there.
bool TRecordBytes::F32(size_t Offset, float& Value) const {
  uint32_t v;
  if (!U32(Offset, v)) return false;
  std::memcpy(&Value, &v, 4);
  return true;
}

// Divides the room left instead of multiplying Count, which could overflow. With Size 100, Offset
// 20 and ItemSize 8, 80 / 8 lets 10 items through and refuses 11.
bool TRecordBytes::HasItems(size_t Offset, uint64_t Count, size_t ItemSize) const {
  if (Offset > Size) return false;
  return ItemSize == 0 || Count <= (Size - Offset) / ItemSize;
}

// The position in the table is the record type, EMR_EOF being 14. The empty strings hold the
// places of numbers without a name; dropping one would shift the names after it. A type past the
// end also gets an empty string, never null.
const char* EmfRecordName(uint32_t Type) {
  static const char* const kNames[] = {
      "",
      "EMR_HEADER",
      "EMR_POLYBEZIER",
      "EMR_POLYGON",
      "EMR_POLYLINE",
      "EMR_POLYBEZIERTO",
      "EMR_POLYLINETO",
      "EMR_POLYPOLYLINE",
      "EMR_POLYPOLYGON",
      "EMR_SETWINDOWEXTEX",
      "EMR_SETWINDOWORGEX",
      "EMR_SETVIEWPORTEXTEX",
      "EMR_SETVIEWPORTORGEX",
      "EMR_SETBRUSHORGEX",
      "EMR_EOF",
      "EMR_SETPIXELV",
      "EMR_SETMAPPERFLAGS",
      "EMR_SETMAPMODE",
      "EMR_SETBKMODE",
      "EMR_SETPOLYFILLMODE",
      "EMR_SETROP2",
      "EMR_SETSTRETCHBLTMODE",
      "EMR_SETTEXTALIGN",
      "EMR_SETCOLORADJUSTMENT",
      "EMR_SETTEXTCOLOR",
      "EMR_SETBKCOLOR",
      "EMR_OFFSETCLIPRGN",
      "EMR_MOVETOEX",
      "EMR_SETMETARGN",
      "EMR_EXCLUDECLIPRECT",
      "EMR_INTERSECTCLIPRECT",
      "EMR_SCALEVIEWPORTEXTEX",
      "EMR_SCALEWINDOWEXTEX",
      "EMR_SAVEDC",
      "EMR_RESTOREDC",
      "EMR_SETWORLDTRANSFORM",
      "EMR_MODIFYWORLDTRANSFORM",
      "EMR_SELECTOBJECT",
      "EMR_CREATEPEN",
      "EMR_CREATEBRUSHINDIRECT",
      "EMR_DELETEOBJECT",
      "EMR_ANGLEARC",
      "EMR_ELLIPSE",
      "EMR_RECTANGLE",
      "EMR_ROUNDRECT",
      "EMR_ARC",
      "EMR_CHORD",
      "EMR_PIE",
      "EMR_SELECTPALETTE",
      "EMR_CREATEPALETTE",
      "EMR_SETPALETTEENTRIES",
      "EMR_RESIZEPALETTE",
      "EMR_REALIZEPALETTE",
      "EMR_EXTFLOODFILL",
      "EMR_LINETO",
      "EMR_ARCTO",
      "EMR_POLYDRAW",
      "EMR_SETARCDIRECTION",
      "EMR_SETMITERLIMIT",
      "EMR_BEGINPATH",
      "EMR_ENDPATH",
      "EMR_CLOSEFIGURE",
      "EMR_FILLPATH",
      "EMR_STROKEANDFILLPATH",
      "EMR_STROKEPATH",
      "EMR_FLATTENPATH",
      "EMR_WIDENPATH",
      "EMR_SELECTCLIPPATH",
      "EMR_ABORTPATH",
      "",
      "EMR_GDICOMMENT",
      "EMR_FILLRGN",
      "EMR_FRAMERGN",
      "EMR_INVERTRGN",
      "EMR_PAINTRGN",
      "EMR_EXTSELECTCLIPRGN",
      "EMR_BITBLT",
      "EMR_STRETCHBLT",
      "EMR_MASKBLT",
      "EMR_PLGBLT",
      "EMR_SETDIBITSTODEVICE",
      "EMR_STRETCHDIBITS",
      "EMR_EXTCREATEFONTINDIRECTW",
      "EMR_EXTTEXTOUTA",
      "EMR_EXTTEXTOUTW",
      "EMR_POLYBEZIER16",
      "EMR_POLYGON16",
      "EMR_POLYLINE16",
      "EMR_POLYBEZIERTO16",
      "EMR_POLYLINETO16",
      "EMR_POLYPOLYLINE16",
      "EMR_POLYPOLYGON16",
      "EMR_POLYDRAW16",
      "EMR_CREATEMONOBRUSH",
      "EMR_CREATEDIBPATTERNBRUSHPT",
      "EMR_EXTCREATEPEN",
      "EMR_POLYTEXTOUTA",
      "EMR_POLYTEXTOUTW",
      "EMR_SETICMMODE",
      "EMR_CREATECOLORSPACE",
      "EMR_SETCOLORSPACE",
      "EMR_DELETECOLORSPACE",
      "EMR_GLSRECORD",
      "EMR_GLSBOUNDEDRECORD",
      "EMR_PIXELFORMAT",
      "EMR_DRAWESCAPE",
      "EMR_EXTESCAPE",
      "",
      "EMR_SMALLTEXTOUT",
      "EMR_FORCEUFIMAPPING",
      "EMR_NAMEDESCAPE",
      "EMR_COLORCORRECTPALETTE",
      "EMR_SETICMPROFILEA",
      "EMR_SETICMPROFILEW",
      "EMR_ALPHABLEND",
      "EMR_SETLAYOUT",
      "EMR_TRANSPARENTBLT",
      "",
      "EMR_GRADIENTFILL",
      "EMR_SETLINKEDUFIS",
      "EMR_SETTEXTJUSTIFICATION",
      "EMR_COLORMATCHTOTARGETW",
      "EMR_CREATECOLORSPACEW",
  };
  return Type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[Type] : "";
}

bool ReadEmfHeader(const std::string& Bytes, TEmfHeaderInfo& Info) {
  const TRecordBytes b{reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
  uint32_t type = 0, size = 0, signature = 0;
  if (!b.U32(0, type) || !b.U32(4, size) || !b.U32(emfheader::Signature, signature)) return false;
  if (type != EMR_HEADER || signature != ENHMETA_SIGNATURE || size < kEmfMinimumHeaderSize || size > Bytes.size())
    return false;
  // Filled aside and copied at the end, so Info keeps its old values on the failure returns above.
  TEmfHeaderInfo r;
  for (int i = 0; i < 4; ++i) {
    b.I32(emfheader::Bounds + 4 * size_t(i), r.Bounds[i]);
    b.I32(emfheader::Frame + 4 * size_t(i), r.Frame[i]);
  }
  b.I32(emfheader::DevicePixels, r.DevicePixels[0]);
  b.I32(emfheader::DevicePixels + 4, r.DevicePixels[1]);
  b.I32(emfheader::DeviceMillimetres, r.DeviceMillimetres[0]);
  b.I32(emfheader::DeviceMillimetres + 4, r.DeviceMillimetres[1]);
  b.U32(emfheader::Records, r.Records);
  b.U16(emfheader::Handles, r.Handles);
  Info = r;
  return true;
}

// True means only that the header was good: a walk cut short by the visitor or by a bad record
// still answers true, and Skipped tells of the bad record.
bool EnumEnhMetaFile(const std::string& Bytes, const std::function<bool(const TEmfRecord&)>& Visit,
                     std::vector<TMetafileSkip>* Skipped) {
  TEmfHeaderInfo header;
  if (!ReadEmfHeader(Bytes, header)) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(Bytes.data());
  const TRecordBytes all{data, Bytes.size()};
  // Starts at the header, so the visitor gets that record too, as index 0.
  size_t offset = 0;
  uint32_t index = 0;
  while (offset < Bytes.size()) {
    uint32_t type = 0, size = 0;
    // Reached when fewer than 8 bytes remain, for instance 3 stray bytes after the last record.
    if (!all.U32(offset, type) || !all.U32(offset + 4, size)) {
      if (Skipped) Skipped->push_back({int64_t(offset), index, "a record header runs past the end of the data"});
      break;
    }
    // A size of 0 would keep the walk on the same spot for ever. The subtraction cannot wrap, as
    // the loop condition keeps offset below the data's length.
    if (size < 8 || size % 4 != 0 || size > Bytes.size() - offset) {
      if (Skipped)
        Skipped->push_back({int64_t(offset), index,
                            size < 8 ? "record size " + std::to_string(size) + " is below 8"
                            : size % 4 != 0
                                ? "record size " + std::to_string(size) + " is not a multiple of 4"
                                : "record size " + std::to_string(size) + " runs past the end of the data"});
      break;
    }
    TEmfRecord r;
    r.Type = type;
    r.Size = size;
    r.Index = index;
    r.Offset = offset;
    // A view, not a copy: it is good only while the caller's string lives unchanged, so a visitor
    // that keeps a record must copy its bytes.
    r.Bytes = {data + offset, size};
    if (!Visit(r)) break;
    offset += size;
    ++index;
  }
  return true;
}

void PutU16(std::string& Out, uint16_t V) {
  Out.push_back(char(V & 0xFF));
  Out.push_back(char(V >> 8));
}

// Lowest byte first, the order TRecordBytes::U32 reads: 0x12345678 becomes 78 56 34 12.
void PutU32(std::string& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(char((V >> (8 * i)) & 0xFF));
}

void PutF32(std::string& Out, float V) {
  uint32_t u;
  // Copies the bit pattern rather than converting the number, so F32 reads back the same value.
  std::memcpy(&u, &V, 4);
  PutU32(Out, u);
}

namespace {

// Overwrites four bytes that must already be in Out; it does not grow the string.
void PatchU32(std::string& Out, size_t Offset, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out[Offset + size_t(i)] = char((V >> (8 * i)) & 0xFF);
}

}  // namespace

TEmfBuilder::TEmfBuilder(const int32_t Bounds[4], const int32_t Frame[4], int32_t DeviceWidth, int32_t DeviceHeight,
                         int32_t DeviceMMWidth, int32_t DeviceMMHeight) {
  // Readers of other makes expect a description: ours names the program and the picture.
  const std::u16string description(u"Quillmark\0picture\0\0\0", 20);  // 40 bytes: records stay 4-aligned
  // The order of these writes is the header's layout. The totals are patched later at the
  // emfheader offsets, so a field added, dropped or resized here would send those patches to the
  // wrong place.
  PutU32(bytes_, EMR_HEADER);
  // The header record's size covers the description too: 20 UTF-16 units add 40 bytes.
  PutU32(bytes_, uint32_t(kEmfHeaderSize + description.size() * 2));
  for (int i = 0; i < 4; ++i) PutI32(bytes_, Bounds[i]);
  for (int i = 0; i < 4; ++i) PutI32(bytes_, Frame[i]);
  PutU32(bytes_, ENHMETA_SIGNATURE);
  PutU32(bytes_, 0x10000);  // version
  PutU32(bytes_, 0);        // bytes, patched
  PutU32(bytes_, 0);        // records, patched
  // Handle index 0 stands for the metafile itself, so the count is 1 even when no object is
  // created.
  PutU16(bytes_, 1);        // handles, patched
  PutU16(bytes_, 0);
  // Counted in UTF-16 units, not bytes; the offset that follows points just behind the fixed
  // header, where the last loop writes the text.
  PutU32(bytes_, uint32_t(description.size()));
  PutU32(bytes_, kEmfHeaderSize);
  PutU32(bytes_, 0);  // palette entries
  PutI32(bytes_, DeviceWidth);
  PutI32(bytes_, DeviceHeight);
  PutI32(bytes_, DeviceMMWidth);
  PutI32(bytes_, DeviceMMHeight);
  PutU32(bytes_, 0);  // pixel format size
  PutU32(bytes_, 0);  // pixel format offset
  PutU32(bytes_, 0);  // OpenGL
  // The device size again in micrometres: 320 mm is written as 320000.
  PutI32(bytes_, DeviceMMWidth * 1000);
  PutI32(bytes_, DeviceMMHeight * 1000);
  for (char16_t c : description) PutU16(bytes_, uint16_t(c));
}

void TEmfBuilder::Add(uint32_t Type, const std::string& Params) {
  // Rounds up to a multiple of 4, which EnumEnhMetaFile demands of a record's size. Five bytes of
  // Params become 8, and the stored size is 16 with type and size counted in.
  const size_t padded = (Params.size() + 3) & ~size_t(3);
  PutU32(bytes_, Type);
  PutU32(bytes_, uint32_t(8 + padded));
  bytes_ += Params;
  bytes_.append(padded - Params.size(), '\0');
  ++records_;
}

// Patches the header in place, so it must be called before Finish, which takes the bytes away.
void TEmfBuilder::SetBounds(const int32_t Bounds[4]) {
  for (int i = 0; i < 4; ++i) PatchU32(bytes_, emfheader::Bounds + 4 * size_t(i), uint32_t(Bounds[i]));
}

void TEmfBuilder::NoteHandle(uint32_t Index) {
  // The header's count has 16 bits, so index 0xFFFE, giving 65535, is the highest noted; larger
  // ones are ignored. Handles may be noted in any order, as only the maximum is kept.
  if (Index < 0xFFFF && Index + 1 > handles_) handles_ = Index + 1;
}

// Call it once, as the last step: the bytes move to the caller and the builder is left without a
// header.
std::string TEmfBuilder::Finish() {
  std::string eof;
  PutU32(eof, 0);   // palette entries
  PutU32(eof, 16);  // palette offset
  PutU32(eof, 20);  // size last
  // Added before the patches so that both totals include it. The count began at 1 for the header,
  // so two added records give 4. The end record takes 20 bytes, 8 of type and size and 12 of eof,
  // which is the value in its last field.
  Add(EMR_EOF, eof);
  PatchU32(bytes_, emfheader::Bytes, uint32_t(bytes_.size()));
  PatchU32(bytes_, emfheader::Records, uint32_t(records_));
  bytes_[emfheader::Handles] = char(handles_ & 0xFF);
  bytes_[emfheader::Handles + 1] = char(handles_ >> 8);
  std::string out;
  out.swap(bytes_);
  return out;
}

bool CombineTransform(XFORM* Result, const XFORM* First, const XFORM* Second) {
  if (Result == nullptr || First == nullptr || Second == nullptr) return false;
  // Both inputs are copied first, so Result may point to either of them.
  const XFORM a = *First, b = *Second;
  XFORM r;
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  // First's shift goes through Second's matrix before Second's own shift is added, so order
  // matters: doubling and then moving by 10 gives eDx 10, moving and then doubling gives 20.
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  // Products of large floats can overflow to infinity; the answer is then false and Result stays
  // as it was.
  if (!std::isfinite(r.eM11) || !std::isfinite(r.eM12) || !std::isfinite(r.eM21) || !std::isfinite(r.eM22) ||
      !std::isfinite(r.eDx) || !std::isfinite(r.eDy))
    return false;
  *Result = r;
  return true;
}

}  // namespace platform::gdi
