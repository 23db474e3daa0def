// The metafile player's paths, clipping, saved states and extent scaling.
#include <algorithm>
#include <cmath>

#include "engine/api/metafiles/Metafile.h"
#include "engine/core/EngineLimits.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

// Leaves all counted clip levels. Each restore also undoes pen, colour and font changes made since
// that level was opened, so the painter's state is taken as text beforehand and put back
// afterwards.
void TPDFMetafile::ResetClip() {
  if (ClipDepth <= 0) return;
  std::string snapshot;
  Painter->SaveStateToText(snapshot);
  while (ClipDepth > 0) {
    --ClipDepth;
    Painter->RestoreGraphicsState();
  }
  Painter->RestoreStateFromText(snapshot);
}

void TPDFMetafile::CloseOpenLevels() {
  // A picture that ends inside clip levels or saved states would leave the Form's "q" open.
  Painter->EndPath();
  // Clip levels and saved states each opened one graphics state, so 2 levels and 3 states need 5
  // restores. Saves that were ignored opened none and are not counted.
  for (int64_t n = int64_t(ClipDepth) + int64_t(StateStack.size()); n > 0; --n) Painter->RestoreGraphicsState();
  ClipDepth = 0;
  StateStack.clear();
}

// Both kinds of level count towards one limit because they nest in the same painter stack.
bool TPDFMetafile::SaveDepthReached() const {
  return ClipDepth + int64_t(StateStack.size()) >= EngineLimits().MaxMetafileSaveDepth;
}

void TPDFMetafile::OpenClipLevel() {
  // A clip level is one more "q"; past the limit the clip is added to the current level.
  if (SaveDepthReached()) return;
  ++ClipDepth;
  Painter->SaveGraphicsState();
}

// Mode 5 drops the earlier clip levels before the path is applied. A mode that is not handled
// leaves the clip alone but still ends the path.
void TPDFMetafile::SelectClipPath(int32_t Mode) {
  if (Mode == 5) ResetClip();
  if (Mode == 5 || Mode == 1 || Mode == 2) {
    OpenClipLevel();
    if (Mode == 1)
      Painter->ClipEvenOdd();
    else
      Painter->Clip();
  }
  PathMode = FigureOpen = false;
}

void TPDFMetafile::SelectClipRegion(const TEmfRecord& R) {
  const uint32_t size = U32(R, 8);
  const int32_t mode = I32(R, 12);
  if (mode == 5) ResetClip();
  // Mode 5 with no region data therefore just removes the clip.
  if ((mode != 5 && mode != 1 && mode != 2) || size == 0) return;
  if (uint64_t(size) > R.Size - 16) throw EMetafileRecordDamaged("the region data run past the record");
  const uint32_t count = U32(R, 16 + 8);
  NeedItems(R, 16 + gdi::kRegionHeaderSize, count, 16);
  if (count == 0) return;
  OpenClipLevel();
  // Here the flag tells whether a rectangle has been added yet: the first one begins the path,
  // later ones add subpaths. All of them go into one path that is clipped once, since clipping to
  // each in turn would leave only the area they share.
  FigureOpen = false;
  for (uint32_t k = 0; k < count; ++k) {
    const size_t at = 16 + gdi::kRegionHeaderSize + 16 * size_t(k);
    double l = I32(R, at), t = I32(R, at + 4), r = I32(R, at + 8), b = I32(R, at + 12);
    if (l == 0 && t == 0 && r == 0 && b == 0) continue;
    l += WindowOrg[0];
    r += WindowOrg[0];
    t += WindowOrg[1];
    b += WindowOrg[1];
    if (!FigureOpen) {
      Painter->MoveTo(DeviceX(l, t), DeviceY(l, t));
      FigureOpen = true;
    } else {
      Painter->StartSubpath(DeviceX(l, t), DeviceY(l, t));
    }
    Painter->LineTo(DeviceX(r, t), DeviceY(r, t));
    Painter->LineTo(DeviceX(r, b), DeviceY(r, b));
    Painter->LineTo(DeviceX(l, b), DeviceY(l, b));
    Painter->ClosePath();
  }
  // If each rectangle was all zeros there is no path to clip to. The level opened above stays
  // counted and is closed like any other.
  if (FigureOpen) {
    if (mode == 2)
      Painter->ClipEvenOdd();
    else
      Painter->Clip();
  }
  FigureOpen = false;
}

// The counted clip levels are dropped before the new rectangle is applied, and a rectangle of
// zeros leaves it at that.
void TPDFMetafile::IntersectClipRect(const TEmfRecord& R) {
  const double l = I32(R, 8), t = I32(R, 12), r = I32(R, 16), b = I32(R, 20);
  ResetClip();
  if (l == 0 && t == 0 && r == 0 && b == 0) return;
  OpenClipLevel();
  // Each corner is mapped with both its coordinates, so the outline stays right when the transform
  // rotates or skews.
  Painter->MoveTo(MapX(l, t), MapY(l, t));
  Painter->LineTo(MapX(r, t), MapY(r, t));
  Painter->LineTo(MapX(r, b), MapY(r, b));
  Painter->LineTo(MapX(l, b), MapY(l, b));
  Painter->ClosePath();
  Painter->Clip();
}

void TPDFMetafile::SaveState(const TEmfRecord& R) {
  if (SaveDepthReached()) {
    ++IgnoredSaves;  // its restore restores nothing
    Note(R, "saved states past the depth limit");
    return;
  }
  // The painter's text snapshot carries the text size and the Meta fields set further down. They
  // must be written before SaveStateToText, because RestoreState reads them back from the painter.
  Painter->TextSize = FontHeight;
  Painter->SaveGraphicsState();
  TSavedState s;
  s.MapMode = MapMode;
  std::copy(WindowOrg, WindowOrg + 2, s.WindowOrg);
  std::copy(WindowExt, WindowExt + 2, s.WindowExt);
  std::copy(ViewportOrg, ViewportOrg + 2, s.ViewportOrg);
  std::copy(ViewportExt, ViewportExt + 2, s.ViewportExt);
  s.World = WorldTransform;
  s.CurrentX = CurrentX;
  s.CurrentY = CurrentY;
  s.CurrentLogicalX = CurrentLogicalX;
  s.CurrentLogicalY = CurrentLogicalY;
  // Tells RestoreState how many clip levels were opened after this save.
  s.ClipDepth = ClipDepth;
  Painter->MetaTextAlign = TextAlign;
  Painter->MetaPolyFillMode = PolyFillMode;
  Painter->MetaEscapement = Escapement;
  Painter->SaveStateToText(s.PainterState);
  StateStack.push_back(std::move(s));
}

// Needs a non-empty StateStack, which RestoreStates checks before each call.
void TPDFMetafile::RestoreState() {
  TSavedState s = std::move(StateStack.back());
  StateStack.pop_back();
  // Clip levels opened since the save lie inside it and have to be closed first. Saved at depth 1
  // and now at 3, that makes two restores here and one more for the save itself.
  while (s.ClipDepth < ClipDepth) {
    --ClipDepth;
    Painter->RestoreGraphicsState();
  }
  Painter->RestoreGraphicsState();
  MapMode = s.MapMode;
  std::copy(s.WindowOrg, s.WindowOrg + 2, WindowOrg);
  std::copy(s.WindowExt, s.WindowExt + 2, WindowExt);
  std::copy(s.ViewportOrg, s.ViewportOrg + 2, ViewportOrg);
  std::copy(s.ViewportExt, s.ViewportExt + 2, ViewportExt);
  WorldTransform = s.World;
  // Must follow the mapping fields and the world transform, from which the combined transform is
  // worked out.
  RecalcTransform();
  CurrentX = s.CurrentX;
  CurrentY = s.CurrentY;
  CurrentLogicalX = s.CurrentLogicalX;
  CurrentLogicalY = s.CurrentLogicalY;
  // Comes after the graphics state is restored, and before the player's own text settings are
  // copied back out of the painter.
  Painter->RestoreStateFromText(s.PainterState);
  TextAlign = Painter->MetaTextAlign;
  PolyFillMode = Painter->MetaPolyFillMode;
  Escapement = Painter->MetaEscapement;
  WidthScale = Painter->HorizontalScaling;
  FontHeight = Painter->TextSize;
  if (Painter->Font != nullptr) CurrentFont = Painter->Font;
}

void TPDFMetafile::RestoreStates(const TEmfRecord& R) {
  // The sign is ignored, so -2 and 2 both restore two states. Widening first keeps the magnitude
  // of INT32_MIN in range.
  const int64_t n = std::llabs(int64_t(I32(R, 8)));
  for (int64_t k = 0; k < n; ++k) {
    // Ignored saves are the innermost ones, so they are used up first. With one ignored save, a
    // count of 2 skips that one and then restores one real state.
    if (IgnoredSaves > 0) {
      --IgnoredSaves;
      continue;
    }
    if (StateStack.empty()) break;
    RestoreState();
  }
}

void TPDFMetafile::ScaleExtent(const TEmfRecord& R) {
  const int32_t xn = I32(R, 8), xd = I32(R, 12), yn = I32(R, 16), yd = I32(R, 20);
  int32_t* ext = R.Type == gdi::EMR_SCALEVIEWPORTEXTEX ? ViewportExt : WindowExt;
  if (MapMode != 7 && MapMode != 8) {
    if (xd == 0 || yd == 0) return;
    // Both products are checked before either extent is written, so a damaged record leaves the
    // extents as they were.
    const int64_t px = int64_t(xn) * ext[0], py = int64_t(yn) * ext[1];
    if (px != int64_t(int32_t(px)) || py != int64_t(int32_t(py)))
      throw EMetafileRecordDamaged("an extent product passes 32 bits");
    const auto scaled = [](int64_t p, int32_t d) {
      const double v = std::nearbyint(double(p) / d);
      // The clamp is for INT32_MIN divided by -1, which is one more than 32 bits can hold.
      return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    };
    ext[0] = scaled(px, xd);
    ext[1] = scaled(py, yd);
    // An extent is never left at 0: 1 scaled by 1/2 rounds to 0 and becomes 1.
    if (ext[0] == 0) ext[0] = 1;
    if (ext[1] == 0) ext[1] = 1;
  }
  RecalcTransform();
}

void TPDFMetafile::PlayPath(const TEmfRecord& R) {
  using namespace platform::gdi;
  switch (R.Type) {
    case EMR_BEGINPATH:
      PathMode = true;
      FigureOpen = false;
      break;
    case EMR_ENDPATH:
      // Only the flags change. The painter keeps the path, so that a later fill, stroke or clip
      // record can use it.
      PathMode = false;
      FigureOpen = false;
      break;
    case EMR_CLOSEFIGURE:
      Painter->ClosePath();
      break;
    case EMR_FILLPATH:
      // Fill mode 1 uses the even-odd rule. With a null brush selected FillEnabled is false, and
      // the path is used up without being painted.
      if (PolyFillMode == 1)
        Painter->PaintPathEvenOdd(FillEnabled, false);
      else
        Painter->PaintPath(FillEnabled, false);
      PathMode = FigureOpen = false;
      break;
    case EMR_STROKEANDFILLPATH:
      Painter->PaintPath(true, true);
      PathMode = FigureOpen = false;
      break;
    case EMR_STROKEPATH:
      Painter->PaintPath(false, true);
      PathMode = FigureOpen = false;
      break;
    case EMR_ABORTPATH:
      // Drops the path unpainted.
      Painter->EndPath();
      PathMode = FigureOpen = false;
      break;
    case EMR_SELECTCLIPPATH:
      SelectClipPath(I32(R, 8));
      break;
    case EMR_EXTSELECTCLIPRGN:
      SelectClipRegion(R);
      break;
    case EMR_INTERSECTCLIPRECT:
      IntersectClipRect(R);
      break;
    case EMR_SAVEDC:
      SaveState(R);
      break;
    case EMR_RESTOREDC:
      RestoreStates(R);
      break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX:
      ScaleExtent(R);
      break;
    default:
      break;
  }
}

}  // namespace engine
