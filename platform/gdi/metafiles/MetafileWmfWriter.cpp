// Enhanced metafiles into placeable Windows metafiles: WMF has no paths, no Bezier curves and
// 16-bit coordinates only, so paths are flattened into polygons and polylines and the picture is
// scaled to fit.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/gdi/metafiles/Metafile.h"

namespace platform::gdi {

namespace {

// Converts an enhanced metafile to placeable WMF bytes in one forward pass. The entry point at the
// end derives size and scale from the EMF header, writes the opening state, plays each record and
// then asks the writer to finish. The player keeps handles, selections and the current path in
// unscaled EMF units, and scales numbers as it emits them. The writer collects the records and
// tracks object slots and the largest record, which the headers put in front need, so finishing
// comes last. Creation records carry no slot number, so slots must be taken in the order these
// records are written.
struct TPt {
  double X, Y;
};

class TWmfWriter {
 public:
  explicit TWmfWriter(double Scale) : s_(Scale) {}

  // Clamping comes before the cast because converting an out-of-range double to int16_t is
  // undefined. At scale 0.5, 101 becomes 50.5 and, with the default rounding to even, 50.
  int16_t C(double V) const { return int16_t(std::clamp(std::nearbyint(V * s_), -32768.0, 32767.0)); }

  void Rec(uint16_t Function, const std::string& Params) {
    // Record sizes count 16-bit words: three for the size and function, then the parameters
    // rounded up. Five parameter bytes give 3 + 3 = 6 words and one padding byte.
    const uint32_t words = uint32_t(3 + (Params.size() + 1) / 2);
    PutU32(body_, words);
    PutU16(body_, Function);
    body_ += Params;
    if (Params.size() % 2) body_.push_back('\0');
    maxRecord_ = std::max(maxRecord_, words);
  }
  void Shorts(uint16_t Function, std::initializer_list<int16_t> Values) {
    std::string p;
    for (int16_t v : Values) PutI16(p, v);
    Rec(Function, p);
  }
  // Object slots: the lowest free one, as a WMF player takes them.
  uint16_t Take() {
    uint16_t slot = 0;
    while (used_.count(slot)) ++slot;
    used_.insert(slot);
    // A high-water mark of slots in use at once, not a count of objects created: after taking 0, 1
    // and 2, freeing 1 and taking again, slot 1 is reused and the mark stays 3.
    slots_ = std::max<uint32_t>(slots_, slot + 1u);
    return slot;
  }
  void Free(uint16_t Slot) { used_.erase(Slot); }

  std::string Finish(int16_t W, int16_t H, uint16_t Inch) {
    // The end record goes in first so that the length and largest record written below include it.
    Rec(META_EOF, "");
    std::string out;
    PutU32(out, kPlaceableKey);
    PutU16(out, 0);
    for (int16_t v : {int16_t(0), int16_t(0), W, H}) PutI16(out, v);
    PutU16(out, Inch);
    PutU32(out, 0);
    uint16_t sum = 0;
    // The placeable header's checksum is the XOR of its ten preceding little-endian words, so it
    // must be computed while out holds exactly those 20 bytes.
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8);
    PutU16(out, sum);
    PutU16(out, 1);
    PutU16(out, 9);
    PutU16(out, 0x300);
    // The length is in words too. Padding in Rec keeps the body even, so the halving loses
    // nothing.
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
  // An empty record is three words, the smallest maximum possible.
  uint32_t slots_ = 0, maxRecord_ = 3;
};

// Appends eight chords' end points but not P0, so the figure must already end there. At i = 4 the
// weights are 1/8, 3/8, 3/8 and 1/8; at i = 8 u is 0 and the point is exactly P3, leaving no gap
// before the next segment.
void Flatten(std::vector<TPt>& Figure, const TPt& P0, const TPt& P1, const TPt& P2, const TPt& P3) {
  const int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps, u = 1 - t;
    Figure.push_back({u * u * u * P0.X + 3 * u * u * t * P1.X + 3 * u * t * t * P2.X + t * t * t * P3.X,
                      u * u * u * P0.Y + 3 * u * u * t * P1.Y + 3 * u * t * t * P2.Y + t * t * t * P3.Y});
  }
}

// The EMF records played into a WMF writer: objects by slot, paths flattened into figures, bitmaps.
class TEmfToWmf {
 public:
  explicit TEmfToWmf(double Scale) : scale_(Scale), out_(Scale) {}

  TWmfWriter& Out() { return out_; }

  void Start(int16_t W, int16_t H) {
    out_.Shorts(META_SETWINDOWORG, {0, 0});
    // WMF stores parameters last argument first, hence height before width here and y before x in
    // other records.
    out_.Shorts(META_SETWINDOWEXT, {H, W});
    out_.Shorts(META_SETPOLYFILLMODE, {1});
    // WMF needs a null pen to fill without an outline.
    nullPen_ = out_.Take();
    std::string p;
    PutI16(p, 5);
    PutI16(p, 0);
    PutI16(p, 0);
    PutU32(p, 0);
    // This is the first object created, so it holds slot 0. It has no EMF handle, so DeleteObject
    // cannot free it.
    out_.Rec(META_CREATEPENINDIRECT, p);
  }

  void Play(const TEmfRecord& R) {
    switch (R.Type) {
      case EMR_CREATEPEN:
      case EMR_CREATEBRUSHINDIRECT:
        CreateObject(R);
        break;
      case EMR_SELECTOBJECT:
        SelectObject(R.Bytes);
        break;
      case EMR_DELETEOBJECT:
        DeleteObject(R.Bytes);
        break;
      case EMR_SETPOLYFILLMODE:
      case EMR_SAVEDC:
      case EMR_RESTOREDC:
      case EMR_INTERSECTCLIPRECT:
        State(R);
        break;
      case EMR_BEGINPATH:
      case EMR_ABORTPATH:
      case EMR_ENDPATH:
      case EMR_MOVETOEX:
      case EMR_LINETO:
      case EMR_POLYBEZIERTO:
      case EMR_CLOSEFIGURE:
        PathRecord(R);
        break;
      case EMR_FILLPATH:
      case EMR_STROKEPATH:
      case EMR_STROKEANDFILLPATH:
        PaintPath(R.Type);
        break;
      case EMR_STRETCHDIBITS:
        StretchDIBits(R.Bytes);
        break;
      case EMR_BITBLT:
        BitBlt(R.Bytes);
        break;
      default:
        break;
    }
  }

 private:
  // Offsets count from the start of the record, whose type and size fill the first 8 bytes; the
  // fields therefore begin at 8.
  static TPt Point(const TRecordBytes& B, size_t At) {
    int32_t x = 0, y = 0;
    B.I32(At, x);
    B.I32(At + 4, y);
    return TPt{double(x), double(y)};
  }
  int16_t Scaled(int32_t V) const { return int16_t(std::clamp(std::nearbyint(V * scale_), -32768.0, 32767.0)); }
  // A negative slot means nothing is selected, and no record is written.
  void Select(int32_t Slot) {
    if (Slot >= 0) out_.Shorts(META_SELECTOBJECT, {int16_t(Slot)});
  }
  // Returns a wider type than the slot so that -1 cannot be confused with one.
  int32_t SlotOf(uint32_t Handle) const {
    for (const auto& [e, w] : handles_)
      if (e == Handle) return w;
    return -1;
  }

  void CreateObject(const TEmfRecord& R) {
    const TRecordBytes& b = R.Bytes;
    uint32_t handle = 0, style = 0, color = 0;
    int32_t width = 0;
    b.U32(8, handle);
    b.U32(12, style);
    if (R.Type == EMR_CREATEPEN) {
      // A pen's width is stored as a point; its x is used, and the y at 20 is passed over to reach
      // the colour.
      b.I32(16, width);
      b.U32(24, color);
    } else {
      b.U32(16, color);
    }
    // From here exactly one creation record must follow before another slot is taken, or the
    // player's numbering would drift from handles_.
    const uint16_t slot = out_.Take();
    handles_.push_back({handle, slot});
    if (R.Type == EMR_CREATEBRUSHINDIRECT) brushSlots_.push_back(slot);
    std::string p;
    if (R.Type == EMR_CREATEPEN) {
      PutU16(p, uint16_t(style & 0xFF));
      // Negative widths become 0. A thin pen may also round to 0, which GDI draws one pixel wide:
      // width 1 at scale 0.25 does.
      PutI16(p, int16_t(std::clamp(std::nearbyint(width * scale_), 0.0, 32767.0)));
      PutI16(p, 0);
      PutU32(p, color);
      out_.Rec(META_CREATEPENINDIRECT, p);
    } else {
      PutU16(p, uint16_t(style));
      PutU32(p, color);
      PutU16(p, 0);
      out_.Rec(META_CREATEBRUSHINDIRECT, p);
    }
  }

  void SelectObject(const TRecordBytes& b) {
    uint32_t u = 0;
    // The high bit marks a stock object, which has no creation record and so no slot here.
    if (!b.U32(8, u) || (u & 0x80000000u)) return;
    const int32_t slot = SlotOf(u);
    if (slot < 0) return;
    Select(slot);
    // A selection record does not say what kind of object it names, so the slot list decides which
    // selection PaintPath will later restore.
    const bool isBrush = std::find(brushSlots_.begin(), brushSlots_.end(), uint16_t(slot)) != brushSlots_.end();
    (isBrush ? brush_ : pen_) = slot;
  }

  void DeleteObject(const TRecordBytes& b) {
    uint32_t u = 0;
    if (!b.U32(8, u)) return;
    for (auto it = handles_.begin(); it != handles_.end(); ++it)
      if (it->first == u) {
        out_.Shorts(META_DELETEOBJECT, {int16_t(it->second)});
        out_.Free(it->second);
        // The freed slot may next hold a pen; left in this list, that pen would be remembered as a
        // brush.
        brushSlots_.erase(std::remove(brushSlots_.begin(), brushSlots_.end(), it->second), brushSlots_.end());
        // Forgetting the selection keeps PaintPath from reselecting a slot that is empty or has
        // passed to another object.
        if (pen_ == it->second) pen_ = -1;
        if (brush_ == it->second) brush_ = -1;
        // Erasing invalidates the iterator, so it comes after the last use of the slot and the
        // loop ends at once.
        handles_.erase(it);
        return;
      }
  }

  void State(const TEmfRecord& R) {
    const TRecordBytes& b = R.Bytes;
    uint32_t u = 0;
    switch (R.Type) {
      case EMR_SETPOLYFILLMODE:
        if (b.U32(8, u)) out_.Shorts(META_SETPOLYFILLMODE, {int16_t(u)});
        break;
      case EMR_SAVEDC:
        out_.Rec(META_SAVEDC, "");
        break;
      case EMR_RESTOREDC: {
        int32_t n = -1;
        b.I32(8, n);
        out_.Shorts(META_RESTOREDC, {int16_t(std::clamp(n, -32768, 32767))});
        break;
      }
      default: {  // EMR_INTERSECTCLIPRECT
        const TPt a = Point(b, 8), c = Point(b, 16);
        // Bottom, right, top, left: the reversed order again.
        out_.Shorts(META_INTERSECTCLIPRECT, {out_.C(c.Y), out_.C(c.X), out_.C(a.Y), out_.C(a.X)});
        break;
      }
    }
  }

  void PathRecord(const TEmfRecord& R) {
    const TRecordBytes& b = R.Bytes;
    uint32_t u = 0;
    switch (R.Type) {
      case EMR_BEGINPATH:
        figures_.clear();
        inPath_ = true;
        break;
      case EMR_ABORTPATH:
        figures_.clear();
        inPath_ = false;
        break;
      case EMR_ENDPATH:
        // The figures stay, because the painting record comes after the path has ended.
        inPath_ = false;
        break;
      case EMR_MOVETOEX:
        current_ = Point(b, 8);
        // A move opens a figure of one point; if nothing is added to it, painting skips it for
        // having fewer than two.
        if (inPath_) figures_.push_back({current_});
        break;
      case EMR_LINETO:
        current_ = Point(b, 8);
        if (inPath_) {
          if (figures_.empty()) figures_.push_back({current_});
          figures_.back().push_back(current_);
        } else {
          out_.Shorts(META_LINETO, {out_.C(current_.Y), out_.C(current_.X)});
        }
        break;
      case EMR_POLYBEZIERTO:
        // The point count is at 24 and the 8-byte points start at 28; the count is checked against
        // the record before the loop trusts it.
        if (!inPath_ || !b.U32(24, u) || !b.HasItems(28, u, 8)) break;
        if (figures_.empty()) figures_.push_back({current_});
        // Each curve takes three points, starting from the current one. With seven points k is 0
        // and 3, and the seventh is ignored.
        for (uint32_t k = 0; k + 2 < u; k += 3) {
          const TPt p1 = Point(b, 28 + 8 * size_t(k)), p2 = Point(b, 36 + 8 * size_t(k)),
                    p3 = Point(b, 44 + 8 * size_t(k));
          Flatten(figures_.back(), current_, p1, p2, p3);
          current_ = p3;
        }
        break;
      default:  // EMR_CLOSEFIGURE
        if (!figures_.empty() && !figures_.back().empty()) {
          // Repeating the first point makes the closing edge explicit, since a polyline does not
          // close itself. The new figure lets drawing continue from that point without a move.
          figures_.back().push_back(figures_.back().front());
          current_ = figures_.back().front();
          figures_.push_back({current_});
        }
        break;
    }
  }

  // Writes all figures in one record so that the fill mode applies across them: an inner figure
  // can cut a hole, which separate polygons would fill. A closed square alone has five points, so
  // 2 + 2 + 20 bytes, a record of 15 words.
  void PolyPolygon() {
    std::string p;
    // Pointers into figures_, which must not change until the record is built.
    std::vector<const std::vector<TPt>*> kept;
    for (const auto& f : figures_)
      if (f.size() >= 2) kept.push_back(&f);
    if (kept.empty()) return;
    PutU16(p, uint16_t(std::min<size_t>(kept.size(), 0x7FFF)));
    for (const auto* f : kept) PutU16(p, uint16_t(std::min<size_t>(f->size(), 0x7FFF)));
    for (const auto* f : kept)
      for (size_t i = 0; i < f->size() && i < 0x7FFF; ++i) {
        PutI16(p, out_.C((*f)[i].X));
        PutI16(p, out_.C((*f)[i].Y));
      }
    out_.Rec(META_POLYPOLYGON, p);
  }

  void PaintPath(uint32_t Type) {
    if (Type == EMR_FILLPATH) {
      // The brush again after the null pen: some players end the fill at a pen's selection.
      out_.Shorts(META_SELECTOBJECT, {int16_t(nullPen_)});
      Select(brush_);
      PolyPolygon();
    } else if (Type == EMR_STROKEANDFILLPATH) {
      // One polygon record does both jobs, filling with the selected brush and outlining with the
      // selected pen.
      PolyPolygon();
    } else {
      for (const auto& f : figures_) {
        if (f.size() < 2) continue;
        std::string p;
        const size_t n = std::min<size_t>(f.size(), 0x7FFF);
        PutU16(p, uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
          PutI16(p, out_.C(f[i].X));
          PutI16(p, out_.C(f[i].Y));
        }
        out_.Rec(META_POLYLINE, p);
      }
    }
    // The pen is selected again after a fill without it, and the brush after the pen.
    if (Type == EMR_FILLPATH && pen_ >= 0) {
      Select(pen_);
      Select(brush_);
    }
    // Painting uses up the path, so the next one starts empty.
    figures_.clear();
    inPath_ = false;
  }

  void StretchDIBits(const TRecordBytes& b) {
    int32_t x = 0, y = 0, cx = 0, cy = 0, sx = 0, sy = 0, sw = 0, sh = 0;
    uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, rop = 0, usage = 0;
    b.I32(24, x), b.I32(28, y), b.I32(32, sx), b.I32(36, sy), b.I32(40, sw), b.I32(44, sh);
    b.U32(48, offBmi), b.U32(52, cbBmi), b.U32(56, offBits), b.U32(60, cbBits), b.U32(64, usage), b.U32(68, rop),
        b.I32(72, cx), b.I32(76, cy);
    // Both ranges must lie inside the record before the pointers below are formed. The sum is
    // taken in 64 bits so that two large sizes cannot wrap past the limit.
    if (!b.Has(offBmi, cbBmi) || !b.Has(offBits, cbBits) || uint64_t(cbBmi) + cbBits > 0x7FFF0000u) return;
    std::string p;
    PutU32(p, rop);
    PutU16(p, uint16_t(usage));
    // The source rectangle is in bitmap pixels, so it is clamped but not scaled, unlike the
    // destination.
    for (int32_t v : {sh, sw, sy, sx}) PutI16(p, int16_t(std::clamp(v, -32768, 32767)));
    PutI16(p, Scaled(cy));
    PutI16(p, Scaled(cx));
    PutI16(p, out_.C(y));
    PutI16(p, out_.C(x));
    // The EMF locates header and bits by separate offsets; WMF expects the bits directly after the
    // header, so any gap is dropped.
    p.append(reinterpret_cast<const char*>(b.Data + offBmi), cbBmi);
    p.append(reinterpret_cast<const char*>(b.Data + offBits), cbBits);
    out_.Rec(META_STRETCHDIB, p);
  }

  // Emits a pattern fill of the destination rectangle with the raster operation and the selected
  // brush; no source bitmap is read.
  void BitBlt(const TRecordBytes& b) {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t rop = 0;
    b.I32(24, x), b.I32(28, y), b.I32(32, cx), b.I32(36, cy), b.U32(40, rop);
    std::string p;
    PutU32(p, rop);
    PutI16(p, Scaled(cy));
    PutI16(p, Scaled(cx));
    PutI16(p, out_.C(y));
    PutI16(p, out_.C(x));
    out_.Rec(META_PATBLT, p);
  }

  double scale_;
  TWmfWriter out_;
  uint16_t nullPen_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> handles_;  // EMF handle to WMF slot
  std::vector<uint16_t> brushSlots_;                    // slots that hold brushes
  int32_t pen_ = -1, brush_ = -1;                       // the slots selected
  // Unscaled points; the last figure is the one being extended.
  std::vector<std::vector<TPt>> figures_;
  TPt current_{0, 0};
  bool inPath_ = false;
};

}  // namespace

std::string GetWinMetaFileBits(const std::string& Emf) {
  TEmfHeaderInfo header;
  if (!ReadEmfHeader(Emf, header)) return {};
  // Logical units are the header's reference pixels; the picture spans the frame.
  const double mmW = double(header.Frame[2]) - header.Frame[0], mmH = double(header.Frame[3]) - header.Frame[1];
  // Rejects an empty or inverted frame and prevents division by zero below.
  if (mmW <= 0 || mmH <= 0 || header.DevicePixels[0] <= 0 || header.DeviceMillimetres[0] <= 0) return {};
  const double pxPerMm = double(header.DevicePixels[0]) / header.DeviceMillimetres[0];
  // The frame is in hundredths of a millimetre: 21000 is 210 mm, and at 1920 pixels over 480 mm,
  // or 4 per mm, that is 840 units.
  const double w = mmW / 100 * pxPerMm, h = mmH / 100 * pxPerMm;
  // Scaled so that the picture and everything a little past it fit 16 bits.
  const double scale = std::min(1.0, 30000.0 / std::max(w, h));
  TEmfToWmf player(scale);
  const int16_t W = player.Out().C(w), H = player.Out().C(h);
  player.Start(W, H);
  EnumEnhMetaFile(Emf, [&](const TEmfRecord& R) {
    player.Play(R);
    return true;
  });
  // Units per inch: the reference device's pixels, scaled as the coordinates were.
  const double inch = std::clamp(std::nearbyint(pxPerMm * 25.4 * scale), 1.0, 65535.0);
  return player.Out().Finish(W, H, uint16_t(inch));
}

}  // namespace platform::gdi
