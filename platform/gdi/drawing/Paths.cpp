/*
 * Gathers figures as points on a DC and paints them through cairo, while PatBlt writes pixels
 * itself. BeginPath opens a path, the drawing calls append to it, EndPath marks it ready, and one
 * fill or stroke call uses it up. The current point is shared: MoveToEx, LineTo and PolyBezierTo
 * each leave it where the next line starts. On a DC with Recording set, calls are written as
 * metafile records and nothing is painted. The work runs under the table's lock, so the helpers
 * are handed the table and must not lock it again.
 */
#include "platform/gdi/drawing/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gdi/Objects.h"
#include "platform/gdi/drawing/DeviceContext.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Two 32-bit coordinates as a record holds them.
std::string PointParams(int32_t X, int32_t Y) {
  std::string s;
  PutI32(s, X);
  PutI32(s, Y);
  return s;
}

bool InRange(int32_t X, int32_t Y) { return std::abs(X) <= kGdiCoordinateLimit && std::abs(Y) <= kGdiCoordinateLimit; }

void SetColour(cairo_t* Cr, uint32_t Color) {
  // Red sits in the lowest byte: 0x0000FF becomes (1, 0, 0).
  cairo_set_source_rgb(Cr, (Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, ((Color >> 16) & 0xFF) / 255.0);
}

// A cairo context on the DC's 32-bit bitmap, in GDI's coordinates, inside its clip; nullptr when the
// DC has nothing cairo can draw on.
cairo_t* Context(TObjectTable& T, const TDc& Dc) {
  const TDib* dib = Get<TDib>(T, Dc.Bitmap);
  if (!dib || !dib->Surface) return nullptr;
  // The caller owns the context and has to destroy it.
  cairo_t* cr = cairo_create(dib->Surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (dib->BottomUp) {
    cairo_matrix_t flip;
    // Maps y to Height - y. On a bitmap 100 high, GDI's top row, from 0 to 1, lands between 100
    // and 99, the last row in memory.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, dib->Height);
    cairo_set_matrix(cr, &flip);
  }
  if (Dc.Clip) {
    const auto& c = *Dc.Clip;
    // Added after the flip, so the rectangle is read in GDI's coordinates; set earlier, it would
    // clip the mirrored rows of a bottom-up bitmap. A rectangle without area clips everything
    // away.
    cairo_rectangle(cr, c[0], c[1], std::max(0, c[2] - c[0]), std::max(0, c[3] - c[1]));
    cairo_clip(cr);
  }
  return cr;
}

// InRange lets values through up to 134217727, while cairo is given at most 4194304 either way;
// points beyond are pulled to that limit.
double Clamp(double V) { return std::clamp(V, -kCairoCoordinateLimit, kCairoCoordinateLimit); }

// Replays the path; strokes put GDI's integer coordinates on pixel centres.
void Replay(cairo_t* Cr, const std::vector<TPathPoint>& Path, double Offset) {
  cairo_new_path(Cr);
  for (size_t i = 0; i < Path.size(); ++i) {
    const auto& p = Path[i];
    const double x = Clamp(p.X + Offset), y = Clamp(p.Y + Offset);
    switch (p.Kind & 0x7F) {
      case 0:
        cairo_move_to(Cr, x, y);
        break;
      case 3:
        if (i + 2 < Path.size()) {
          cairo_curve_to(Cr, x, y, Clamp(Path[i + 1].X + Offset), Clamp(Path[i + 1].Y + Offset),
                         Clamp(Path[i + 2].X + Offset), Clamp(Path[i + 2].Y + Offset));
          // A curve uses three entries. This leaves i on its end point, the one CloseFigure marks,
          // which is why the test below reads Path[i] and not p.
          i += 2;
        }
        break;
      default:
        cairo_line_to(Cr, x, y);
    }
    if (Path[i].Kind & 0x80) cairo_close_path(Cr);
  }
}

bool FillWithBrush(cairo_t* Cr, TObjectTable& T, const TDc& Dc) {
  const TBrush* brush = Get<TBrush>(T, Dc.Brush);
  // A handle of 0 or of a deleted brush finds nothing and counts as white.
  const uint32_t colour = brush ? brush->Color : 0xFFFFFF;
  if (brush && brush->Style == BS_NULL) return false;
  SetColour(Cr, colour);
  return true;
}

bool StrokeWithPen(cairo_t* Cr, TObjectTable& T, const TDc& Dc) {
  const TPen* pen = Get<TPen>(T, Dc.Pen);
  if (pen && pen->Style == PS_NULL) return false;
  // Without a live pen the stroke is black and one pixel wide.
  SetColour(Cr, pen ? pen->Color : 0);
  cairo_set_line_width(Cr, pen ? pen->Width : 1);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
  return true;
}

enum TPaint { paintFill = 1, paintStroke = 2 };

win32::BOOL PaintPath(HDC Handle, int Paint) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Handle);
  if (!dc || !dc->PathReady) return 0;
  // Taken off the DC before anything can fail, so the path is used up even when there is no
  // surface to paint on.
  std::vector<TPathPoint> path = std::move(dc->Path);
  dc->Path.clear();
  dc->PathReady = false;
  if (dc->Recording) {
    // The points were recorded as they were added; only the paint operation is left to note.
    RecordPaint(t, *dc, Paint);
    return 1;
  }
  cairo_t* cr = Context(t, *dc);
  if (!cr) return 0;
  // The fill goes first so that the outline stays visible on top of it. Each pass replays the
  // path, since cairo_fill clears it and the stroke needs another offset.
  if ((Paint & paintFill) && FillWithBrush(cr, t, *dc)) {
    Replay(cr, path, 0);
    cairo_set_fill_rule(cr, dc->PolyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  if ((Paint & paintStroke) && StrokeWithPen(cr, t, *dc)) {
    Replay(cr, path, 0.5);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  return 1;
}

// Runs Step on a live DC under the table's lock; false for a dead handle.
template <typename F>
win32::BOOL WithDc(HDC Handle, F Step) {
  auto& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  TDc* dc = Get<TDc>(t, Handle);
  // Step's result is passed on, so callers can't tell a Step that answers 0 from a dead handle.
  return dc ? Step(t, *dc) : 0;
}

}  // namespace

win32::BOOL BeginPath(HDC Dc) {
  return WithDc(Dc, [](TObjectTable&, TDc& dc) {
    dc.Path.clear();
    dc.InPath = true;
    dc.PathReady = false;
    // Starts the path at the current point, so that a LineTo straight after BeginPath has
    // somewhere to start.
    dc.Path.push_back({0, dc.X, dc.Y});
    RecordOn(dc, EMR_BEGINPATH, "");
    return 1;
  });
}

win32::BOOL EndPath(HDC Dc) {
  return WithDc(Dc, [](TObjectTable&, TDc& dc) {
    if (!dc.InPath) return 0;
    dc.InPath = false;
    dc.PathReady = true;
    RecordOn(dc, EMR_ENDPATH, "");
    return 1;
  });
}

win32::BOOL AbortPath(HDC Dc) {
  return WithDc(Dc, [](TObjectTable&, TDc& dc) {
    dc.Path.clear();
    dc.InPath = dc.PathReady = false;
    RecordOn(dc, EMR_ABORTPATH, "");
    return 1;
  });
}

win32::BOOL CloseFigure(HDC Dc) {
  return WithDc(Dc, [](TObjectTable&, TDc& dc) {
    if (!dc.InPath || dc.Path.empty()) return 0;
    dc.Path.back().Kind |= 0x80;
    RecordOn(dc, EMR_CLOSEFIGURE, "");
    return 1;
  });
}

win32::BOOL MoveToEx(HDC Dc, int32_t X, int32_t Y, POINT* Previous) {
  return WithDc(Dc, [&](TObjectTable&, TDc& dc) {
    // A point out of range fails before the current point, the path or Previous changes.
    if (!InRange(X, Y)) return 0;
    if (Previous) *Previous = {dc.X, dc.Y};
    dc.X = X, dc.Y = Y;
    if (dc.InPath) dc.Path.push_back({0, X, Y});
    if (dc.Recording) {
      RecordOn(dc, EMR_MOVETOEX, PointParams(X, Y));
      dc.Recording->Extend(X, Y);
    }
    return 1;
  });
}

win32::BOOL LineTo(HDC Dc, int32_t X, int32_t Y) {
  return WithDc(Dc, [&](TObjectTable& t, TDc& dc) {
    if (!InRange(X, Y)) return 0;
    if (dc.Recording) {
      if (dc.InPath) dc.Path.push_back({1, X, Y});
      // The record is the same inside and outside a path; the records of BeginPath and EndPath
      // around it make the difference.
      RecordOn(dc, EMR_LINETO, PointParams(X, Y));
      dc.Recording->Extend(X, Y);
    } else if (dc.InPath) {
      dc.Path.push_back({1, X, Y});
    } else if (cairo_t* cr = Context(t, dc)) {
      if (StrokeWithPen(cr, t, dc)) {
        // GDI leaves out the end pixel of a line.
        const double dx = X - dc.X, dy = Y - dc.Y, len = std::hypot(dx, dy);
        // Twice this times (dx, dy) is a step of one pixel along the line. From (0, 0) to (10, 0)
        // it is 0.05, so the end moves from 10.5 to 9.5; the square caps of a one-pixel pen add
        // half a pixel at both ends, which covers pixels 0 to 9. A line of no length gets 0 here
        // instead of a division by zero, and isn't stroked.
        const double shorten = len > 0 ? 0.5 / len : 0;
        // Has to follow StrokeWithPen, which sets round caps.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_move_to(cr, Clamp(dc.X + 0.5), Clamp(dc.Y + 0.5));
        cairo_line_to(cr, Clamp(X + 0.5 - dx * 2 * shorten), Clamp(Y + 0.5 - dy * 2 * shorten));
        if (len > 0) cairo_stroke(cr);
      }
      cairo_destroy(cr);
    }
    // The current point moves even if nothing was painted, as with a PS_NULL pen or a DC without a
    // surface.
    dc.X = X, dc.Y = Y;
    return 1;
  });
}

win32::BOOL PolyBezierTo(HDC Dc, const POINT* Points, uint32_t Count) {
  return WithDc(Dc, [&](TObjectTable&, TDc& dc) {
    if (!Points || Count % 3 != 0 || !dc.InPath) return 0;
    // All points are checked before the first is added, so a failing call leaves the path as it
    // was. Replay relies on curve points coming in threes, which the test on Count ensures.
    for (uint32_t i = 0; i < Count; ++i)
      if (!InRange(Points[i].x, Points[i].y)) return 0;
    for (uint32_t i = 0; i < Count; ++i) dc.Path.push_back({3, Points[i].x, Points[i].y});
    if (Count) dc.X = Points[Count - 1].x, dc.Y = Points[Count - 1].y;
    if (dc.Recording && Count) {
      // The record opens with 16 bytes for its bounds, left zero here, then the count and the
      // points: one curve takes 16 + 4 + 24 = 44 bytes.
      std::string p(16, '\0');
      PutU32(p, Count);
      for (uint32_t i = 0; i < Count; ++i) {
        p += PointParams(Points[i].x, Points[i].y);
        dc.Recording->Extend(Points[i].x, Points[i].y);
      }
      RecordOn(dc, EMR_POLYBEZIERTO, p);
    }
    return 1;
  });
}

win32::BOOL FillPath(HDC Dc) { return PaintPath(Dc, paintFill); }
win32::BOOL StrokePath(HDC Dc) { return PaintPath(Dc, paintStroke); }
win32::BOOL StrokeAndFillPath(HDC Dc) { return PaintPath(Dc, paintFill | paintStroke); }

int32_t SetPolyFillMode(HDC Dc, int32_t Mode) {
  if (Mode != ALTERNATE && Mode != WINDING) return 0;
  return WithDc(Dc, [&](TObjectTable&, TDc& dc) {
    if (dc.Recording) {
      std::string p;
      PutU32(p, uint32_t(Mode));
      RecordOn(dc, EMR_SETPOLYFILLMODE, p);
    }
    // The mode is read when a path is filled, so a change after EndPath still affects that fill.
    return std::exchange(dc.PolyFillMode, Mode);
  });
}

int32_t IntersectClipRect(HDC Dc, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return WithDc(Dc, [&](TObjectTable&, TDc& dc) {
    // The corners may come in any order.
    std::array<int32_t, 4> r = {std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                                std::max(Top, Bottom)};
    if (dc.Clip) {
      const auto& c = *dc.Clip;
      r = {std::max(r[0], c[0]), std::max(r[1], c[1]), std::min(r[2], c[2]), std::min(r[3], c[3])};
    }
    // Rectangles that don't meet come out inverted: a clip from 0 to 10 narrowed by 20 to 30 gives
    // left 20 and right 10. Moving right to 20 makes it empty, and it stays on the DC as a clip
    // that lets nothing through.
    if (r[2] < r[0]) r[2] = r[0];
    if (r[3] < r[1]) r[3] = r[1];
    dc.Clip = r;
    // Records the rectangle as passed, not the narrowed result.
    if (dc.Recording) RecordOn(dc, EMR_INTERSECTCLIPRECT, PointParams(Left, Top) + PointParams(Right, Bottom));
    return r[2] > r[0] && r[3] > r[1] ? SIMPLEREGION : NULLREGION;
  });
}

win32::BOOL PatBlt(HDC Dc, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop) {
  if (Rop != PATCOPY && Rop != DSTINVERT && Rop != BLACKNESS && Rop != WHITENESS) return 0;
  return WithDc(Dc, [&](TObjectTable& t, TDc& dc) {
    if (dc.Recording) {
      // A bit-block transfer without a source: the rectangle and the raster operation.
      std::string p(16, '\0');
      p += PointParams(X, Y) + PointParams(Width, Height);
      PutU32(p, Rop);
      p += PointParams(0, 0);
      // The identity transform, in the record's place for the source's.
      for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF32(p, v);
      for (int i = 0; i < 6; ++i) PutU32(p, 0);  // background colour, usage, no bitmap
      RecordOn(dc, EMR_BITBLT, p);
      dc.Recording->Extend(X, Y);
      dc.Recording->Extend(int32_t(std::clamp<int64_t>(int64_t(X) + Width, INT32_MIN, INT32_MAX)),
                           int32_t(std::clamp<int64_t>(int64_t(Y) + Height, INT32_MIN, INT32_MAX)));
      return 1;
    }
    const TDib* dib = Get<TDib>(t, dc.Bitmap);
    if (!dib) return 0;
    // A negative width extends to the left: X = 10 with Width = -4 covers 6 to 10. The sums are
    // 64-bit because X + Width can overflow 32.
    int64_t x1 = std::min<int64_t>(X, int64_t(X) + Width), x2 = std::max<int64_t>(X, int64_t(X) + Width);
    int64_t y1 = std::min<int64_t>(Y, int64_t(Y) + Height), y2 = std::max<int64_t>(Y, int64_t(Y) + Height);
    int64_t cx1 = 0, cy1 = 0, cx2 = dib->Width, cy2 = dib->Height;
    if (dc.Clip) cx1 = (*dc.Clip)[0], cy1 = (*dc.Clip)[1], cx2 = (*dc.Clip)[2], cy2 = (*dc.Clip)[3];
    x1 = std::clamp<int64_t>(x1, std::max<int64_t>(cx1, 0), std::min<int64_t>(cx2, dib->Width));
    x2 = std::clamp<int64_t>(x2, std::max<int64_t>(cx1, 0), std::min<int64_t>(cx2, dib->Width));
    y1 = std::clamp<int64_t>(y1, std::max<int64_t>(cy1, 0), std::min<int64_t>(cy2, dib->Height));
    y2 = std::clamp<int64_t>(y2, std::max<int64_t>(cy1, 0), std::min<int64_t>(cy2, dib->Height));
    // Nothing left to fill counts as success.
    if (x2 <= x1 || y2 <= y1) return 1;
    const TBrush* brush = Get<TBrush>(t, dc.Brush);
    if (Rop == PATCOPY && brush && brush->Style == BS_NULL) return 1;
    const uint32_t colour = Rop == BLACKNESS ? 0 : Rop == WHITENESS ? 0xFFFFFF : brush ? brush->Color : 0xFFFFFF;
    // Pixels lie in memory as blue, green, red, the reverse of the colour's bytes. The loop writes
    // three of them, so it serves both depths and a 32-bit pixel keeps its fourth byte.
    const uint8_t bgr[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 0xFF};
    const int bytes = dib->BitCount / 8;
    // cairo has to finish its pending drawing before the pixels are changed behind its back, and
    // be told afterwards with cairo_surface_mark_dirty, or it may work from stale contents.
    if (dib->Surface) cairo_surface_flush(dib->Surface);
    for (int64_t y = y1; y < y2; ++y) {
      // On a bottom-up bitmap 100 high, y = 0 is row 99 in memory.
      uint8_t* row = dib->Pixels() + size_t(dib->BottomUp ? dib->Height - 1 - y : y) * size_t(dib->Stride);
      for (int64_t x = x1; x < x2; ++x) {
        uint8_t* p = row + size_t(x) * bytes;
        for (int k = 0; k < 3; ++k) p[k] = Rop == DSTINVERT ? uint8_t(~p[k]) : bgr[k];
      }
    }
    if (dib->Surface) cairo_surface_mark_dirty(dib->Surface);
    return 1;
  });
}

}  // namespace platform::gdi
