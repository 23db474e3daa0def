// Enhanced metafiles into placeable Windows metafiles: WMF has no paths, no Bezier curves and
// 16-bit coordinates only, so paths are flattened into polygons and polylines and the picture is
// scaled to fit.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/gdi/Metafile.h"

namespace platform::gdi {

namespace {

// Points stay in the picture's own unscaled units until they are written; TWmfWriter::C then
// scales and rounds each coordinate once, so rounding errors don't add up.
struct TPt {
  double X, Y;
};

// Gathers records in body_ while tracking the largest record and the peak number of object slots.
// The file header needs both totals, so Finish writes it last and puts it in front of the body.
class TWmfWriter {
 public:
  explicit TWmfWriter(double Scale) : s_(Scale) {}

  // Rounds and clamps before the cast, since converting an out-of-range double to int16_t is
  // undefined. With scale 0.5, 100 becomes 50 and 80000 becomes 32767.
  int16_t C(double V) const { return int16_t(std::clamp(std::nearbyint(V * s_), -32768.0, 32767.0)); }

  // A record's size counts 16-bit words, including 3 for the size and function fields. Five
  // parameter bytes give 3 + 3 = 6 words, and a zero byte fills the last one.
  void Rec(uint16_t Function, const std::string& Params) {
    const uint32_t words = uint32_t(3 + (Params.size() + 1) / 2);
    PutU32(body_, words);
    PutU16(body_, Function);
    body_ += Params;
    if (Params.size() % 2) body_.push_back('\0');
    maxRecord_ = std::max(maxRecord_, words);
  }
  // Values go out in the order given. WMF stores most parameters backwards, so callers pass y
  // before x and height before width.
  void Shorts(uint16_t Function, std::initializer_list<int16_t> Values) {
    std::string p;
    for (int16_t v : Values) PutI16(p, v);
    Rec(Function, p);
  }
  // Object slots: the lowest free one, as a WMF player takes them.
  uint16_t Take() {
    // With 0, 1 and 3 in use this gives 2. The player makes the same choice by itself, so each
    // Take must be matched by one create record, written in the same order.
    uint16_t slot = 0;
    while (used_.count(slot)) ++slot;
    used_.insert(slot);
    // Keeps the peak rather than the current count, because the header tells the player how large
    // an object table to set up. Free therefore leaves it alone.
    slots_ = std::max<uint32_t>(slots_, slot + 1u);
    return slot;
  }
  void Free(uint16_t Slot) { used_.erase(Slot); }

  // Closes the body and builds both headers. The end record must come first, so that the file size
  // and largest record include it.
  std::string Finish(int16_t W, int16_t H, uint16_t Inch) {
    Rec(META_EOF, "");
    std::string out;
    PutU32(out, kPlaceableKey);
    PutU16(out, 0);
    for (int16_t v : {int16_t(0), int16_t(0), W, H}) PutI16(out, v);
    PutU16(out, Inch);
    PutU32(out, 0);
    uint16_t sum = 0;
    // The checksum is the XOR of the ten little-endian words written so far, so it has to be
    // computed before anything else is appended. The uint8_t casts stop bytes above 0x7F from
    // being sign-extended.
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8);
    PutU16(out, sum);
    PutU16(out, 1);
    PutU16(out, 9);
    PutU16(out, 0x300);
    // This size is in words too, and leaves out the 22 bytes of the placeable header.
    PutU32(out, uint32_t((kWmfHeaderSize + body_.size()) / 2));
    PutU16(out, uint16_t(std::min<uint32_t>(slots_, 0xFFFF)));
    PutU32(out, maxRecord_);
    PutU16(out, 0);
    return out + body_;
  }

 private:
  double s_;
  std::string body_;
  std::set<uint16_t> used_;
  // maxRecord_ starts at 3 words, the size of a record without parameters.
  uint32_t slots_ = 0, maxRecord_ = 3;
};

// Appends eight points at t = 1/8 to 1 and leaves out P0, which the figure already ends with. At t
// = 1 only P3 has weight, so the curve ends exactly there. For X values 0, 0, 8, 8 the fourth
// point is 3 + 1 = 4.
void Flatten(std::vector<TPt>& Figure, const TPt& P0, const TPt& P1, const TPt& P2, const TPt& P3) {
  const int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps, u = 1 - t;
    Figure.push_back({u * u * u * P0.X + 3 * u * u * t * P1.X + 3 * u * t * t * P2.X + t * t * t * P3.X,
                      u * u * u * P0.Y + 3 * u * u * t * P1.Y + 3 * u * t * t * P2.Y + t * t * t * P3.Y});
  }
}

}  // namespace

// Works out the scale from the header, writes the window setup and a null pen, then translates the
// records one at a time through EnumEnhMetaFile. Path records only collect figures; the fill and
// stroke records turn them into output. An unreadable header or an empty frame gives an empty
// string.
std::string GetWinMetaFileBits(const std::string& Emf) {
  TEmfHeaderInfo header;
  if (!ReadEmfHeader(Emf, header)) return {};
  // Logical units are the header's reference pixels; the picture spans the frame.
  const double mmW = double(header.Frame[2]) - header.Frame[0], mmH = double(header.Frame[3]) - header.Frame[1];
  if (mmW <= 0 || mmH <= 0 || header.DevicePixels[0] <= 0 || header.DeviceMillimetres[0] <= 0) return {};
  const double pxPerMm = double(header.DevicePixels[0]) / header.DeviceMillimetres[0];
  // The frame is in hundredths of a millimetre. A width of 21000 on a device with 4 pixels per
  // millimetre is 210 * 4 = 840 units.
  const double w = mmW / 100 * pxPerMm, h = mmH / 100 * pxPerMm;
  // Scaled so that the picture and everything a little past it fit 16 bits.
  const double scale = std::min(1.0, 30000.0 / std::max(w, h));
  TWmfWriter out(scale);
  const int16_t W = out.C(w), H = out.C(h);
  out.Shorts(META_SETWINDOWORG, {0, 0});
  out.Shorts(META_SETWINDOWEXT, {H, W});
  out.Shorts(META_SETPOLYFILLMODE, {1});
  // WMF needs a null pen to fill without an outline.
  const uint16_t nullPen = out.Take();
  {
    // This pen is the first object and so takes slot 0. It is never freed, so nullPen stays valid
    // for the whole picture.
    std::string p;
    PutI16(p, 5);
    PutI16(p, 0);
    PutI16(p, 0);
    PutU32(p, 0);
    out.Rec(META_CREATEPENINDIRECT, p);
  }
  std::vector<std::pair<uint32_t, uint16_t>> handles;  // EMF handle to WMF slot
  std::vector<uint16_t> brushSlots;                    // slots that hold brushes
  // -1 means nothing is selected, or the selected object was deleted; select then writes no
  // record.
  int32_t pen = -1, brush = -1;                        // the slots selected
  // Answers -1 for a handle that no translated create record introduced.
  const auto slotOf = [&](uint32_t H) -> int32_t {
    for (const auto& [e, w2] : handles)
      if (e == H) return w2;
    return -1;
  };
  std::vector<std::vector<TPt>> figures;
  TPt current{0, 0};
  bool inPath = false;
  const auto point = [](const TRecordBytes& B, size_t At) {
    int32_t x = 0, y = 0;
    B.I32(At, x);
    B.I32(At + 4, y);
    return TPt{double(x), double(y)};
  };
  const auto select = [&](int32_t Slot) {
    if (Slot >= 0) out.Shorts(META_SELECTOBJECT, {int16_t(Slot)});
  };
  // Writes the figure count, then every figure's point count, then all the points. Figures with a
  // single point, such as the one CLOSEFIGURE leaves behind, are dropped, and no record is written
  // if none remain. The point loop stops at the same 0x7FFF as the counts, or the player would
  // read the points out of step.
  const auto polyPolygon = [&]() {
    std::string p;
    std::vector<const std::vector<TPt>*> kept;
    for (const auto& f : figures)
      if (f.size() >= 2) kept.push_back(&f);
    if (kept.empty()) return;
    PutU16(p, uint16_t(std::min<size_t>(kept.size(), 0x7FFF)));
    for (const auto* f : kept) PutU16(p, uint16_t(std::min<size_t>(f->size(), 0x7FFF)));
    for (const auto* f : kept)
      for (size_t i = 0; i < f->size() && i < 0x7FFF; ++i) {
        PutI16(p, out.C((*f)[i].X));
        PutI16(p, out.C((*f)[i].Y));
      }
    out.Rec(META_POLYPOLYGON, p);
  };
  EnumEnhMetaFile(Emf, [&](const TEmfRecord& R) {
    const TRecordBytes& b = R.Bytes;
    uint32_t u = 0;
    switch (R.Type) {
      case EMR_CREATEPEN:
      case EMR_CREATEBRUSHINDIRECT: {
        uint32_t handle = 0, style = 0, color = 0;
        int32_t width = 0;
        // Offsets count from the start of the record, whose type and size fill the first 8 bytes.
        b.U32(8, handle);
        b.U32(12, style);
        if (R.Type == EMR_CREATEPEN) {
          b.I32(16, width);
          b.U32(24, color);
        } else {
          b.U32(16, color);
        }
        const uint16_t slot = out.Take();
        handles.push_back({handle, slot});
        if (R.Type == EMR_CREATEBRUSHINDIRECT) brushSlots.push_back(slot);
        std::string p;
        if (R.Type == EMR_CREATEPEN) {
          PutU16(p, uint16_t(style & 0xFF));
          // A thin pen may scale down to 0, which GDI still draws one pixel wide.
          PutI16(p, int16_t(std::clamp(std::nearbyint(width * scale), 0.0, 32767.0)));
          PutI16(p, 0);
          PutU32(p, color);
          out.Rec(META_CREATEPENINDIRECT, p);
        } else {
          PutU16(p, uint16_t(style));
          PutU32(p, color);
          PutU16(p, 0);
          out.Rec(META_CREATEBRUSHINDIRECT, p);
        }
        break;
      }
      case EMR_SELECTOBJECT:
        // Handles with the high bit set name stock objects, which no record creates and which have
        // no slot here.
        if (b.U32(8, u) && !(u & 0x80000000u)) {
          const int32_t slot = slotOf(u);
          if (slot < 0) break;
          select(slot);
          // Pens and brushes share one range of slots, so brushSlots tells which of the two
          // selections changes.
          const bool isBrush = std::find(brushSlots.begin(), brushSlots.end(), uint16_t(slot)) != brushSlots.end();
          (isBrush ? brush : pen) = slot;
        }
        break;
      case EMR_DELETEOBJECT:
        if (b.U32(8, u)) {
          for (auto it = handles.begin(); it != handles.end(); ++it)
            if (it->first == u) {
              out.Shorts(META_DELETEOBJECT, {int16_t(it->second)});
              out.Free(it->second);
              // The slot may go to a pen next, which would be mistaken for a brush if this entry
              // stayed.
              brushSlots.erase(std::remove(brushSlots.begin(), brushSlots.end(), it->second), brushSlots.end());
              if (pen == it->second) pen = -1;
              if (brush == it->second) brush = -1;
              // Erasing invalidates the iterator, so the loop has to end right after it.
              handles.erase(it);
              break;
            }
        }
        break;
      case EMR_SETPOLYFILLMODE:
        if (b.U32(8, u)) out.Shorts(META_SETPOLYFILLMODE, {int16_t(u)});
        break;
      case EMR_SAVEDC:
        out.Rec(META_SAVEDC, "");
        break;
      case EMR_RESTOREDC: {
        // -1 restores the most recently saved state, and serves as the default.
        int32_t n = -1;
        b.I32(8, n);
        out.Shorts(META_RESTOREDC, {int16_t(std::clamp(n, -32768, 32767))});
        break;
      }
      case EMR_INTERSECTCLIPRECT: {
        const TPt a = point(b, 8), c = point(b, 16);
        // The rectangle is stored backwards: bottom, right, top, left.
        out.Shorts(META_INTERSECTCLIPRECT, {out.C(c.Y), out.C(c.X), out.C(a.Y), out.C(a.X)});
        break;
      }
      case EMR_BEGINPATH:
        figures.clear();
        inPath = true;
        break;
      case EMR_ABORTPATH:
        figures.clear();
        inPath = false;
        break;
      case EMR_ENDPATH:
        inPath = false;
        break;
      case EMR_MOVETOEX:
        current = point(b, 8);
        if (inPath) figures.push_back({current});
        break;
      case EMR_LINETO:
        current = point(b, 8);
        if (inPath) {
          if (figures.empty()) figures.push_back({current});
          figures.back().push_back(current);
        } else {
          out.Shorts(META_LINETO, {out.C(current.Y), out.C(current.X)});
        }
        break;
      case EMR_POLYBEZIERTO: {
        // The point count is at 24 and the points follow from 28, 8 bytes each. HasItems checks
        // the count against the record before any point is read.
        if (!inPath || !b.U32(24, u) || !b.HasItems(28, u, 8)) break;
        if (figures.empty()) figures.push_back({current});
        // Each curve takes two control points and an end point, and starts where the last one
        // ended. Points that don't make a full three are ignored: a count of 7 gives two curves.
        for (uint32_t k = 0; k + 2 < u; k += 3) {
          const TPt p1 = point(b, 28 + 8 * size_t(k)), p2 = point(b, 36 + 8 * size_t(k)),
                    p3 = point(b, 44 + 8 * size_t(k));
          Flatten(figures.back(), current, p1, p2, p3);
          current = p3;
        }
        break;
      }
      case EMR_CLOSEFIGURE:
        // Repeating the first point makes a polyline return to its start. Later lines without a
        // move continue from that point, so a new figure is opened there.
        if (!figures.empty() && !figures.back().empty()) {
          figures.back().push_back(figures.back().front());
          current = figures.back().front();
          figures.push_back({current});
        }
        break;
      case EMR_FILLPATH:
      case EMR_STROKEPATH:
      case EMR_STROKEANDFILLPATH:
        if (R.Type == EMR_FILLPATH) {
          // The brush again after the null pen: some players end the fill at a pen's selection.
          out.Shorts(META_SELECTOBJECT, {int16_t(nullPen)});
          select(brush);
          polyPolygon();
        } else if (R.Type == EMR_STROKEANDFILLPATH) {
          polyPolygon();
        } else {
          // Outlines go out as one polyline per figure, because a polygon would also be filled and
          // closed.
          for (const auto& f : figures) {
            if (f.size() < 2) continue;
            std::string p;
            const size_t n = std::min<size_t>(f.size(), 0x7FFF);
            PutU16(p, uint16_t(n));
            for (size_t i = 0; i < n; ++i) {
              PutI16(p, out.C(f[i].X));
              PutI16(p, out.C(f[i].Y));
            }
            out.Rec(META_POLYLINE, p);
          }
        }
        // The pen is selected again after a fill without it, and the brush after the pen.
        if (R.Type == EMR_FILLPATH && pen >= 0) {
          select(pen);
          select(brush);
        }
        // Painting uses up the path, so the next one starts empty.
        figures.clear();
        inPath = false;
        break;
      case EMR_STRETCHDIBITS: {
        int32_t x = 0, y = 0, cx = 0, cy = 0, sx = 0, sy = 0, sw = 0, sh = 0;
        uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, rop = 0, usage = 0;
        b.I32(24, x), b.I32(28, y), b.I32(32, sx), b.I32(36, sy), b.I32(40, sw), b.I32(44, sh);
        b.U32(48, offBmi), b.U32(52, cbBmi), b.U32(56, offBits), b.U32(60, cbBits), b.U32(64, usage), b.U32(68, rop),
            b.I32(72, cx), b.I32(76, cy);
        // Offsets and sizes come from the file, so both ranges are checked before their bytes are
        // copied. The sum is taken in 64 bits so that it can't wrap.
        if (!b.Has(offBmi, cbBmi) || !b.Has(offBits, cbBits) || uint64_t(cbBmi) + cbBits > 0x7FFF0000u) break;
        std::string p;
        PutU32(p, rop);
        PutU16(p, uint16_t(usage));
        // The source rectangle counts bitmap pixels and stays unscaled; only the destination
        // follows the picture's scale.
        for (int32_t v : {sh, sw, sy, sx}) PutI16(p, int16_t(std::clamp(v, -32768, 32767)));
        PutI16(p, int16_t(std::clamp(std::nearbyint(cy * scale), -32768.0, 32767.0)));
        PutI16(p, int16_t(std::clamp(std::nearbyint(cx * scale), -32768.0, 32767.0)));
        PutI16(p, out.C(y));
        PutI16(p, out.C(x));
        // The bitmap header and the pixels may lie apart in the EMF record, but WMF expects them
        // back to back.
        p.append(reinterpret_cast<const char*>(b.Data + offBmi), cbBmi);
        p.append(reinterpret_cast<const char*>(b.Data + offBits), cbBits);
        out.Rec(META_STRETCHDIB, p);
        break;
      }
      case EMR_BITBLT: {
        int32_t x = 0, y = 0, cx = 0, cy = 0;
        // Only the destination rectangle and the raster operation are read, which is all a PATBLT
        // record holds.
        b.I32(24, x), b.I32(28, y), b.I32(32, cx), b.I32(36, cy), b.U32(40, u);
        std::string p;
        PutU32(p, u);
        PutI16(p, int16_t(std::clamp(std::nearbyint(cy * scale), -32768.0, 32767.0)));
        PutI16(p, int16_t(std::clamp(std::nearbyint(cx * scale), -32768.0, 32767.0)));
        PutI16(p, out.C(y));
        PutI16(p, out.C(x));
        out.Rec(META_PATBLT, p);
        break;
      }
      default:
        break;
    }
    // True keeps the enumeration going, also past record types that have no case here.
    return true;
  });
  // Units per inch: the reference device's pixels, scaled as the coordinates were.
  const double inch = std::clamp(std::nearbyint(pxPerMm * 25.4 * scale), 1.0, 65535.0);
  return out.Finish(W, H, uint16_t(inch));
}

}  // namespace platform::gdi
