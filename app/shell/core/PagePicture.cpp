#include "app/shell/core/PagePicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/api/Facade.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RenderSettings.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphMaskCache.h"

namespace app {

namespace {

constexpr double kReferenceDPI = 300;
constexpr double kLeastDPI = 36;

// Bytes per pixel of the bitmaps a render leaves (24 or 32 bits, blue first).
int32_t PixelBytes(const platform::TBitmap& Bitmap) {
  return Bitmap.PixelFormat() == platform::TPixelFormat::pf32bit ? 4 : 3;
}

}  // namespace

TThumbnailGeometry ThumbnailGeometry(double W, double H) {
  TThumbnailGeometry G;
  const double Scale = (double(kThumbnailPictureSize) / kReferenceDPI) / std::max(W, H);
  const double Wpx = std::trunc(kReferenceDPI * W) + 1, Hpx = std::trunc(kReferenceDPI * H) + 1;
  G.X0 = std::max(0, int32_t(std::trunc((kThumbnailPictureSize - Wpx * Scale) / 2)));
  G.Y0 = std::max(0, int32_t(std::trunc((kThumbnailPictureSize - Hpx * Scale) / 2)));
  G.Width = kThumbnailPictureSize - 2 * G.X0;
  G.Height = kThumbnailPictureSize - 2 * G.Y0;
  return G;
}

double ThumbnailDPI(double W, double H) {
  const double Longest = std::max(W, H);
  if (!(Longest > 0)) return kLeastDPI;
  return std::max(kLeastDPI, 2.0 * kThumbnailPictureSize / Longest);
}

namespace {

// lround's answer clamped to 0..255, for the averages (never negative): the integer part is taken
// away exactly, so the half decides as lround's does.
uint8_t RoundedSample(double V) {
  if (!(V > 0)) return 0;
  if (V >= 255) return 255;
  const int32_t Whole = int32_t(V);
  return uint8_t(Whole + (V - Whole >= 0.5 ? 1 : 0));
}

// The weighted sums of one source row for the given target columns (blue, green, red): each column
// adds Taps pixels, those past its own with weight 0, which adds nothing to the sum, so a fixed count
// keeps the loop short and the sums what a column's own pixels give. Whites marks the columns whose
// pixels are all white.
template <int32_t Fixed>
void ColumnSums(int32_t Taps, const uint8_t* Line, const int32_t* Offsets, const double* Weights,
                const double* WhiteSums, int32_t Columns, double* Sums, uint8_t* Whites) {
  const int32_t N = Fixed > 0 ? Fixed : Taps;
  for (int32_t tx = 0; tx < Columns; ++tx, Offsets += N, Weights += N, Sums += 3) {
    // Most of a page is white: its columns take the sum a white source gives, worked out once the
    // same way, so the picture is the one the full sum makes.
    uint8_t White = 255;
    for (int32_t k = 0; k < N; ++k) {
      const uint8_t* P = Line + Offsets[k];
      White &= P[0] & P[1] & P[2];
    }
    Whites[tx] = White == 255;
    if (White == 255) {
      Sums[0] = Sums[1] = Sums[2] = WhiteSums[tx];
      continue;
    }
    double B = 0, Gr = 0, R = 0;
    for (int32_t k = 0; k < N; ++k) {
      const uint8_t* P = Line + Offsets[k];
      B += Weights[k] * P[0];
      Gr += Weights[k] * P[1];
      R += Weights[k] * P[2];
    }
    Sums[0] = B;
    Sums[1] = Gr;
    Sums[2] = R;
  }
}

// Where a source row's pixels other than white lie: [Lo, Hi), empty for a row of white alone (the
// page's margins, the space between lines). Found from both ends, so a row of text costs its margins.
struct TInkExtent {
  int32_t Lo = 0, Hi = 0;
};

TInkExtent InkExtent(const uint8_t* Line, int32_t Width, int32_t Bpp) {
  auto White = [&](int32_t x) {
    const uint8_t* P = Line + size_t(x) * size_t(Bpp);
    return (P[0] & P[1] & P[2]) == 255;
  };
  int32_t Lo = 0;
  if (Bpp == 4) {
    // Two pixels at a time, the fourth byte of each set so that it never counts.
    for (; Lo + 2 <= Width; Lo += 2) {
      uint64_t Pair;
      std::memcpy(&Pair, Line + size_t(Lo) * 4, 8);
      if ((Pair | 0xFF000000FF000000ULL) != ~uint64_t(0)) break;
    }
  } else {
    for (; Lo + 8 <= Width; Lo += 8) {
      uint64_t Bytes[3];
      std::memcpy(Bytes, Line + size_t(Lo) * 3, 24);
      if ((Bytes[0] & Bytes[1] & Bytes[2]) != ~uint64_t(0)) break;
    }
  }
  while (Lo < Width && White(Lo)) ++Lo;
  if (Lo == Width) return {};
  int32_t Hi = Width;
  while (Hi > Lo && White(Hi - 1)) --Hi;
  return {Lo, Hi};
}

void ColumnSumsAnyTaps(int32_t Taps, const uint8_t* Line, const int32_t* Offsets, const double* Weights,
                       const double* WhiteSums, int32_t Columns, double* Sums, uint8_t* Whites) {
  switch (Taps) {
    case 2:
      return ColumnSums<2>(Taps, Line, Offsets, Weights, WhiteSums, Columns, Sums, Whites);
    case 3:
      return ColumnSums<3>(Taps, Line, Offsets, Weights, WhiteSums, Columns, Sums, Whites);
    case 4:
      return ColumnSums<4>(Taps, Line, Offsets, Weights, WhiteSums, Columns, Sums, Whites);
    default:
      return ColumnSums<0>(Taps, Line, Offsets, Weights, WhiteSums, Columns, Sums, Whites);
  }
}

}  // namespace

// Each target pixel covers a rectangle of the source in fractional source pixels; every source pixel
// adds its overlap with that rectangle, so thin lines fade instead of vanishing.
void AreaAverage(const platform::TBitmap& Source, platform::TBitmap& Target, const TThumbnailGeometry& G) {
  const int32_t Sw = Source.Width(), Sh = Source.Height();
  if (Sw <= 0 || Sh <= 0 || G.Width <= 0 || G.Height <= 0) return;
  const int32_t Bpp = PixelBytes(Source);
  const double Fx = double(Sw) / G.Width, Fy = double(Sh) / G.Height;
  // Overlaps of one axis: for each target index, the source range and the weights at its ends.
  struct TSpan {
    int32_t First, Last;
    double FirstWeight, LastWeight;
  };
  auto Spans = [](int32_t Count, double F, int32_t Limit) {
    std::vector<TSpan> Out(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) {
      const double A = i * F, B = std::min((i + 1) * F, double(Limit));
      TSpan& S = Out[size_t(i)];
      S.First = std::min(int32_t(A), Limit - 1);
      S.Last = std::max(S.First, std::min(int32_t(std::ceil(B)) - 1, Limit - 1));
      S.FirstWeight = std::min(B, S.First + 1.0) - A;
      S.LastWeight = S.Last == S.First ? S.FirstWeight : B - S.Last;
    }
    return Out;
  };
  const std::vector<TSpan> Xs = Spans(G.Width, Fx, Sw), Ys = Spans(G.Height, Fy, Sh);
  // Each target column's source offsets and weights, Taps of them (padded with weight 0 on its last
  // pixel), and the sum of its weights, worked out once.
  int32_t Taps = 1;
  for (const TSpan& X : Xs) Taps = std::max(Taps, X.Last - X.First + 1);
  std::vector<int32_t> Offsets(size_t(G.Width) * size_t(Taps));
  std::vector<double> Weights(size_t(G.Width) * size_t(Taps), 0.0);
  std::vector<double> WeightXs(size_t(G.Width)), WhiteSums(size_t(G.Width));
  for (int32_t tx = 0; tx < G.Width; ++tx) {
    const TSpan& X = Xs[size_t(tx)];
    double WeightX = 0;
    for (int32_t k = 0; k < Taps; ++k) {
      const int32_t sx = std::min(X.First + k, X.Last);
      const size_t At = size_t(tx) * size_t(Taps) + size_t(k);
      Offsets[At] = sx * Bpp;
      if (X.First + k > X.Last) continue;
      const double Wx = sx == X.First ? X.FirstWeight : sx == X.Last ? X.LastWeight : 1.0;
      Weights[At] = Wx;
      WeightX += Wx;
    }
    WeightXs[size_t(tx)] = WeightX;
    double WhiteSum = 0;
    for (int32_t k = 0; k < Taps; ++k) WhiteSum += Weights[size_t(tx) * size_t(Taps) + size_t(k)] * 255;
    WhiteSums[size_t(tx)] = WhiteSum;
  }
  // Where each source row is not white, found when the row is first needed (-1: not yet).
  std::vector<TInkExtent> Ink(static_cast<size_t>(Sh));
  std::vector<uint8_t> Found(static_cast<size_t>(Sh), 0);
  auto InkOf = [&](int32_t sy) -> const TInkExtent& {
    if (!Found[size_t(sy)]) {
      Ink[size_t(sy)] = InkExtent(Source.ScanLine(sy), Sw, Bpp);
      Found[size_t(sy)] = 1;
    }
    return Ink[size_t(sy)];
  };
  // A source row on the edge between two target rows counts in both: its column sums are made once.
  // A target pixel whose source pixels are all white is white: the sums miss 255 by far less than
  // the half that rounding needs, so it is set without them, as are the target columns no row of
  // the target row has anything but white under.
  std::vector<double> Row(size_t(G.Width) * 3), Sums(size_t(G.Width) * 3), WhiteSums3(size_t(G.Width) * 3);
  for (size_t i = 0; i < WhiteSums3.size(); ++i) WhiteSums3[i] = WhiteSums[i / 3];
  std::vector<uint8_t> RowWhites(size_t(G.Width)), Whites(size_t(G.Width));
  int32_t SumsRow = -1;
  for (int32_t ty = 0; ty < G.Height; ++ty) {
    const TSpan& Y = Ys[size_t(ty)];
    uint8_t* Out = Target.ScanLine(G.Y0 + ty) + size_t(G.X0) * 3;
    int32_t Lo = Sw, Hi = 0;
    for (int32_t sy = Y.First; sy <= Y.Last; ++sy) {
      const TInkExtent& E = InkOf(sy);
      if (E.Lo < E.Hi) Lo = std::min(Lo, E.Lo), Hi = std::max(Hi, E.Hi);
    }
    // The target columns [From, To) that reach a pixel in [Lo, Hi).
    int32_t From = 0, To = G.Width;
    while (From < To && Xs[size_t(From)].Last < Lo) ++From;
    while (To > From && Xs[size_t(To - 1)].First >= Hi) --To;
    std::memset(Out, 255, size_t(From) * 3);
    std::memset(Out + size_t(To) * 3, 255, size_t(G.Width - To) * 3);
    if (From == To) continue;
    const size_t At = size_t(From) * 3, Count = size_t(To - From) * 3;
    std::fill(Row.begin() + std::ptrdiff_t(At), Row.begin() + std::ptrdiff_t(At + Count), 0.0);
    std::fill(RowWhites.begin() + From, RowWhites.begin() + To, uint8_t(1));
    double WeightY = 0;
    for (int32_t sy = Y.First; sy <= Y.Last; ++sy) {
      const double Wy = sy == Y.First ? Y.FirstWeight : sy == Y.Last ? Y.LastWeight : 1.0;
      WeightY += Wy;
      if (sy != SumsRow) {
        // Sums of this row for every column, for the next target row too.
        const TInkExtent& E = InkOf(sy);
        int32_t InkFrom = 0, InkTo = G.Width;
        while (InkFrom < InkTo && Xs[size_t(InkFrom)].Last < E.Lo) ++InkFrom;
        while (InkTo > InkFrom && Xs[size_t(InkTo - 1)].First >= E.Hi) --InkTo;
        if (E.Lo >= E.Hi) InkFrom = InkTo = 0;
        auto White = [&](int32_t Begin, int32_t End) {
          std::copy(WhiteSums3.begin() + std::ptrdiff_t(Begin) * 3, WhiteSums3.begin() + std::ptrdiff_t(End) * 3,
                    Sums.begin() + std::ptrdiff_t(Begin) * 3);
          std::fill(Whites.begin() + Begin, Whites.begin() + End, uint8_t(1));
        };
        White(0, InkFrom);
        if (InkFrom < InkTo)
          ColumnSumsAnyTaps(Taps, Source.ScanLine(sy), Offsets.data() + size_t(InkFrom) * size_t(Taps),
                            Weights.data() + size_t(InkFrom) * size_t(Taps), WhiteSums.data() + InkFrom,
                            InkTo - InkFrom, Sums.data() + size_t(InkFrom) * 3, Whites.data() + InkFrom);
        White(InkTo, G.Width);
        SumsRow = sy;
      }
      for (size_t i = At; i < At + Count; ++i) Row[i] += Wy * Sums[i];
      for (int32_t tx = From; tx < To; ++tx) RowWhites[size_t(tx)] &= Whites[size_t(tx)];
    }
    for (int32_t tx = From; tx < To; ++tx) {
      if (RowWhites[size_t(tx)]) {
        Out[tx * 3] = Out[tx * 3 + 1] = Out[tx * 3 + 2] = 255;
        continue;
      }
      const double Area = WeightXs[size_t(tx)] * WeightY;
      for (int32_t c = 0; c < 3; ++c) Out[tx * 3 + c] = RoundedSample(Row[size_t(tx) * 3 + size_t(c)] / Area);
    }
  }
}

namespace {

void MakeBlack(platform::TBitmap& Bitmap) {
  Bitmap.Recreate(kThumbnailPictureSize, kThumbnailPictureSize, platform::TPixelFormat::pf24bit, 0);
}

std::unique_ptr<platform::TBitmap> BlackPicture() {
  auto Bitmap = std::make_unique<platform::TBitmap>();
  MakeBlack(*Bitmap);
  return Bitmap;
}

// The picture a thread makes its thumbnails on: blackened again for each, in the memory of the
// last, where a fresh one would take (and fault in) new memory for every page of a row.
thread_local platform::TBitmap threadPicture;

}  // namespace

namespace {

// How many of the whole numbers in [From, To) lie in [Low, High).
int64_t Overlap(int64_t From, int64_t To, int64_t Low, int64_t High) {
  return std::max<int64_t>(0, std::min(To, High) - std::max(From, Low));
}

// How many numbers n in [From, To) have n mod 8 == Phase.
int64_t EveryEighth(int64_t From, int64_t To, int64_t Phase) {
  auto Below = [Phase](int64_t N) {  // those in [0, N), N >= 0
    return N <= Phase ? 0 : (N - Phase + 7) / 8;
  };
  return To <= From ? 0 : Below(To) - Below(From);
}

}  // namespace

void HatchBoxes(platform::TBitmap& Bitmap, double DPI, const double Crop[4], int32_t Rotate,
                const std::vector<THatchedBox>& Boxes) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W <= 0 || H <= 0 || !(DPI > 0) || Boxes.empty()) return;
  const int32_t Bpp = PixelBytes(Bitmap);
  Rotate = ((Rotate % 360) + 360) % 360;
  const double CropW = Crop[2], CropH = Crop[3];
  const double ShownH = Rotate == 90 || Rotate == 270 ? CropW : CropH;
  // A point of the page as the 300-dpi rendering of the page as shown has it.
  auto Shown = [&](double X, double Y, double& Sx, double& Sy) {
    const double U0 = X - Crop[0], V0 = Y - Crop[1];
    double U = U0, V = V0;
    if (Rotate == 90) U = V0, V = CropW - U0;
    if (Rotate == 180) U = CropW - U0, V = CropH - V0;
    if (Rotate == 270) U = CropH - V0, V = U0;
    Sx = U * kReferenceDPI / 72;
    Sy = (ShownH - V) * kReferenceDPI / 72;
  };
  // Reference pixels per bitmap pixel: the reference pixels [From(i), From(i + 1)) make pixel i.
  const double Step = kReferenceDPI / DPI;
  auto From = [Step](int64_t I) { return int64_t(std::floor(I * Step)); };
  auto Until = [&](int64_t I) { return std::max(From(I) + 1, From(I + 1)); };
  constexpr int64_t kPhase = 4;  // the hatch's row within each eight
  constexpr double kMaxReference = 1e7;
  for (const THatchedBox& Box : Boxes) {
    double Ax, Ay, Bx, By;
    if (Box.NoRotate) {
      Shown(std::min(Box.X1, Box.X2), std::max(Box.Y1, Box.Y2), Ax, Ay);
      Bx = Ax + std::abs(Box.X2 - Box.X1) * kReferenceDPI / 72;
      By = Ay + std::abs(Box.Y2 - Box.Y1) * kReferenceDPI / 72;
    } else {
      Shown(Box.X1, Box.Y1, Ax, Ay);
      Shown(Box.X2, Box.Y2, Bx, By);
    }
    const double Lx = std::min(Ax, Bx), Ty = std::min(Ay, By), Rx = std::max(Ax, Bx), By2 = std::max(Ay, By);
    if (!(Lx > -kMaxReference && Rx < kMaxReference && Ty > -kMaxReference && By2 < kMaxReference)) continue;
    // The rectangle in reference pixels, its outline on its first and last rows and columns.
    const int64_t L = int64_t(std::trunc(Lx)), T = int64_t(std::trunc(Ty));
    const int64_t R = std::max(L + 1, L + int64_t(std::trunc(Rx - Lx))),
                  B = std::max(T + 1, T + int64_t(std::trunc(By2 - Ty)));
    const int64_t X0 = std::max<int64_t>(0, int64_t(std::floor(L / Step)) - 1);
    const int64_t X1 = std::min<int64_t>(W, int64_t(std::ceil(R / Step)) + 1);
    const int64_t Y0 = std::max<int64_t>(0, int64_t(std::floor(T / Step)) - 1);
    const int64_t Y1 = std::min<int64_t>(H, int64_t(std::ceil(B / Step)) + 1);
    const double Colour[3] = {double(Box.Blue), double(Box.Green), double(Box.Red)};
    for (int64_t Y = Y0; Y < Y1; ++Y) {
      const int64_t Ry0 = From(Y), Ry1 = Until(Y);
      const int64_t Rows = Overlap(Ry0, Ry1, T, B);
      if (Rows == 0) continue;
      const int64_t InnerRows = Overlap(Ry0, Ry1, T + 1, B - 1);
      const int64_t HatchRows = EveryEighth(std::max(Ry0, T + 1), std::min(Ry1, B - 1), kPhase);
      uint8_t* Line = Bitmap.ScanLine(int32_t(Y));
      for (int64_t X = X0; X < X1; ++X) {
        const int64_t Rx0 = From(X), Rx1 = Until(X);
        const int64_t Cols = Overlap(Rx0, Rx1, L, R);
        if (Cols == 0) continue;
        const int64_t InnerCols = Overlap(Rx0, Rx1, L + 1, R - 1);
        const double Area = double((Rx1 - Rx0) * (Ry1 - Ry0));
        const double Outline = double(Cols * Rows - InnerCols * InnerRows) / Area;
        const double Hatch = double(InnerCols * HatchRows) / Area;
        uint8_t* P = Line + X * Bpp;
        for (int32_t c = 0; c < 3; ++c) P[c] = RoundedSample(P[c] * (1 - Outline - Hatch) + Colour[c] * Hatch);
      }
    }
  }
}

bool RenderThumbnailPicture(engine::TPDFDocument& Document, int32_t Page, platform::TStream& Stream,
                            std::string& ErrorText, double DPI, TThumbnailInfo* Info,
                            const std::vector<THatchedBox>& Hatched) {
  engine::TPDFPageTree& Tree = *Document.PageTree;
  const engine::TPDFDictionary* Dictionary = Tree.FindPageReadOnly(Page);
  const engine::TPDFPageRect Box = Tree.GetPageBoxRect(Dictionary, "CropBox");
  double W = Box.Width() / 72, H = Box.Height() / 72;
  if (engine::TPDFPageTree::GetNormalisedRotation(Dictionary) % 180 == 90) std::swap(W, H);
  if (!(W > 0 && H > 0)) {
    ErrorText = "the page has no area";
    return false;
  }
  engine::TGDIPlusSettings Settings;
  engine::InitGDIPlusSettings(Settings);
  const double Asked = DPI > 0 ? DPI : ThumbnailDPI(W, H);
  // Hairlines darken a smaller picture as they do the 300-dpi rendering it stands for.
  if (Asked < kReferenceDPI) Settings.HairlineResolution = kReferenceDPI;
  std::vector<engine::TPDFOCGState> States;
  Document.GetOCGViewStates(States);
  const std::unique_ptr<engine::TPDFRenderer> Renderer = Tree.RenderPage(Page, 0, States, 2, Settings, Asked);
  if (!Renderer || !Renderer->WorkBitmap || Renderer->WorkBitmap->Empty() || Renderer->BackEndFailed) {
    ErrorText = Renderer && !Renderer->ErrorText.empty() ? Renderer->ErrorText : "the page was not rendered";
    return false;
  }
  if (!Hatched.empty()) {
    const double Crop[4] = {Box.Left, Box.Bottom, Box.Width(), Box.Height()};
    HatchBoxes(*Renderer->WorkBitmap, Renderer->WorkBitmap->Width() / W, Crop,
               engine::TPDFPageTree::GetNormalisedRotation(Dictionary), Hatched);
  }
  platform::TBitmap* const Picture = &threadPicture;
  MakeBlack(*Picture);
  const TThumbnailGeometry Geometry = ThumbnailGeometry(W, H);
  AreaAverage(*Renderer->WorkBitmap, *Picture, Geometry);
  if (Info) {
    Info->Geometry = Geometry;
    // What the renderer drew at, read back from the bitmap it made.
    const double Drawn = Renderer->WorkBitmap->Width() / W;
    Info->DPI = Drawn > Asked * 0.99 ? Asked : Drawn;
  }
  Picture->SaveToStream(Stream);
  return true;
}

bool RenderThumbnailOfStream(engine::TBriskPDF& Facade, platform::TStream& PDF, platform::TStream& Picture,
                             int32_t& Annotations, std::string& ErrorText, double DPI, TThumbnailInfo* Info,
                             const std::shared_ptr<engine::TPDFGlyphMaskCache>& Masks,
                             const std::shared_ptr<engine::TPDFSharedFontRecords>& FontRecords, int32_t HatchFrom) {
  PDF.SetPosition(0);
  // A page in memory is read where it lies: the document goes (below) before this returns.
  auto* Memory = dynamic_cast<platform::TMemoryStream*>(&PDF);
  const int32_t Loaded =
      Memory != nullptr
          ? Facade.LoadFromBorrowedBytes(
                std::string_view(reinterpret_cast<const char*>(Memory->Memory()), size_t(Memory->Size())), "")
          : Facade.LoadFromStream(PDF, "");
  PDF.SetPosition(0);
  if (Loaded != 1) {
    ErrorText = "the page's PDF does not load (error " + std::to_string(Facade.LastError) + ")";
    return false;
  }
  const engine::TBriskPDFHandle Handle = Facade.GetSelectedDocument();
  struct TRemove {
    engine::TBriskPDF& F;
    engine::TBriskPDFHandle H;
    ~TRemove() { F.RemoveDocument(H); }
  } Remove{Facade, Handle};
  Facade.SelectPage(1);
  Annotations = Facade.GetAnnotationCount();
  engine::TPDFDocument& Document = Facade.SelectedDocument();
  if (Masks) Document.PageTree->RenderFonts().ShareGlyphMasks(Masks);
  if (FontRecords) Document.PageTree->RenderFonts().ShareFontRecords(FontRecords);
  std::vector<THatchedBox> Hatched;
  engine::TPDFAnnots& Annots = Document.PageTree->Annots;
  for (int32_t i = std::max(HatchFrom, 0); HatchFrom >= 0 && i < Annotations; ++i) {
    Annots.LoadAnnotation(i);
    const int32_t Flags = Annots.GetIntegerProperty(engine::annFlags);
    if (Flags == 25) continue;
    THatchedBox Box;
    Box.NoRotate = (Flags & 16) != 0;
    Box.X1 = Annots.GetNumberProperty(engine::annLeft);
    Box.Y2 = Annots.GetNumberProperty(engine::annTop);
    Box.X2 = Box.X1 + Annots.GetNumberProperty(engine::annWidth);
    Box.Y1 = Box.Y2 - Annots.GetNumberProperty(engine::annHeight);
    auto Part = [&](int32_t Tag) { return uint8_t(std::clamp(Annots.GetNumberProperty(Tag), 0.0, 1.0) * 255); };
    Box.Red = Part(engine::annRed), Box.Green = Part(engine::annGreen), Box.Blue = Part(engine::annBlue);
    Hatched.push_back(Box);
  }
  return RenderThumbnailPicture(Document, 1, Picture, ErrorText, DPI, Info, Hatched);
}

TThumbnailCaches TThumbnailCaches::ForThread(const std::shared_ptr<engine::TPDFSharedGlyphMasks>& Shared) {
  // Masks at thumbnail sizes are small: this keeps the glyphs of a few dozen fonts at every step.
  constexpr int64_t kThreadGlyphMaskBytes = int64_t(8) << 20;
  return {std::make_shared<engine::TPDFGlyphMaskCache>(kThreadGlyphMaskBytes, Shared),
          std::make_shared<engine::TPDFSharedFontRecords>()};
}

namespace {

bool ThumbnailOfPage(platform::TStream& Input, const std::string& Password, int32_t Page, bool Reference,
                     platform::TStream& Picture, TThumbnailInfo& Info, std::string& ErrorText) {
  engine::TPageExtractionSession Session;
  if (Session.Open(Input, Password, "", &ErrorText) != 0) return false;
  if (Page < 1 || Page > Session.GetPageCount()) {
    ErrorText = "the document has no page " + std::to_string(Page);
    return false;
  }
  platform::TMemoryStream PDF;
  if (Session.ExtractPages(std::to_string(Page), 0, PDF, nullptr, &ErrorText) != 0) return false;
  engine::TVarnettePDFLibrary Facade;
  int32_t Annotations = 0;
  return RenderThumbnailOfStream(Facade, PDF, Picture, Annotations, ErrorText, Reference ? kReferenceDPI : 0, &Info);
}

}  // namespace

bool ThumbnailOfDocument(platform::TStream& Input, const std::string& Password, int32_t Page, bool Reference,
                         platform::TStream& Picture, TThumbnailInfo& Info, std::string& ErrorText) {
  try {
    return ThumbnailOfPage(Input, Password, Page, Reference, Picture, Info, ErrorText);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    ErrorText = E.what();
    return false;
  }
}

bool RotatePicture(platform::TStream& Source, int32_t Angle, platform::TStream& Target) {
  platform::TBitmap In;
  try {
    Source.SetPosition(0);
    In.LoadFromStream(Source);
    Source.SetPosition(0);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  if (In.Empty()) return false;
  In.SetPixelFormat(platform::TPixelFormat::pf24bit);
  const int32_t Turns = ((Angle / 90) % 4 + 4) % 4;
  const int32_t W = In.Width(), H = In.Height();
  platform::TBitmap Out;
  Out.Recreate(Turns % 2 ? H : W, Turns % 2 ? W : H, platform::TPixelFormat::pf24bit, 0);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* S = In.ScanLine(y);
    for (int32_t x = 0; x < W; ++x, S += 3) {
      // Where (x, y) lands after Turns clockwise quarter turns.
      int32_t X = x, Y = y;
      if (Turns == 1) X = H - 1 - y, Y = x;
      if (Turns == 2) X = W - 1 - x, Y = H - 1 - y;
      if (Turns == 3) X = y, Y = W - 1 - x;
      uint8_t* D = Out.ScanLine(Y) + size_t(X) * 3;
      D[0] = S[0];
      D[1] = S[1];
      D[2] = S[2];
    }
  }
  Out.SaveToStream(Target);
  Target.SetPosition(0);
  return true;
}

bool RotatePageStream(engine::TBriskPDF& Facade, platform::TStream& Source, int32_t Angle, platform::TStream& Target,
                      std::string& ErrorText) {
  Source.SetPosition(0);
  const int32_t Loaded = Facade.LoadFromStream(Source, "");
  Source.SetPosition(0);
  if (Loaded != 1) {
    ErrorText = "the page's PDF does not load (error " + std::to_string(Facade.LastError) + ")";
    return false;
  }
  const engine::TBriskPDFHandle Handle = Facade.GetSelectedDocument();
  struct TRemove {
    engine::TBriskPDF& F;
    engine::TBriskPDFHandle H;
    ~TRemove() { F.RemoveDocument(H); }
  } Remove{Facade, Handle};
  if (Facade.SelectPage(1) != 1) {
    ErrorText = "the page's PDF has no page";
    return false;
  }
  const int32_t Rotation = (Facade.GetPageRotation() + 360 + Angle % 360) % 360;
  if (Facade.SetPageRotation(Rotation) != 1) {
    ErrorText = "the page does not take the rotation " + std::to_string(Rotation);
    return false;
  }
  if (Facade.SaveToStream(Target) != 1) {
    ErrorText = "the rotated page was not written";
    return false;
  }
  Target.SetPosition(0);
  return true;
}

bool WriteBlankPicture(platform::TStream& Stream) {
  try {
    BlackPicture()->SaveToStream(Stream);
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace app
