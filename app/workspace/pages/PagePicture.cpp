#include "app/workspace/pages/PagePicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/texts/LanguageTexts.h"
#include "engine/api/Facade.h"
#include "engine/api/FacadePageSource.h"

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
  // Whole groups first: eight pixels of three bytes, or four of four with the fourth byte of each
  // set so that it never counts.
  const int32_t Group = Bpp == 4 ? 4 : 8;
  auto GroupWhite = [&](int32_t x) {
    const uint8_t* P = Line + size_t(x) * size_t(Bpp);
    uint64_t Words[3];
    if (Bpp == 4) {
      std::memcpy(Words, P, 16);
      return ((Words[0] & Words[1]) | 0xFF000000FF000000ULL) == ~uint64_t(0);
    }
    std::memcpy(Words, P, 24);
    return (Words[0] & Words[1] & Words[2]) == ~uint64_t(0);
  };
  int32_t Lo = 0;
  while (Lo + Group <= Width && GroupWhite(Lo)) Lo += Group;
  while (Lo < Width && White(Lo)) ++Lo;
  if (Lo == Width) return {};
  int32_t Hi = Width;
  while (Hi - Group > Lo && GroupWhite(Hi - Group)) Hi -= Group;
  while (Hi > Lo && White(Hi - 1)) --Hi;
  return {Lo, Hi};
}

// How far below white each target column's source pixels lie (blue, green, red), each weighed by
// its share of the column: Taps pixels a column, those past its own with weight 0.
template <int32_t Fixed>
void ColumnDarkness(int32_t Taps, const int32_t* Dark, const int32_t* Offsets, const int32_t* Weights, int32_t Columns,
                    int64_t* Sums) {
  const int32_t N = Fixed > 0 ? Fixed : Taps;
  for (int32_t tx = 0; tx < Columns; ++tx, Offsets += N, Weights += N, Sums += 3) {
    int64_t B = 0, Gr = 0, R = 0;
    for (int32_t k = 0; k < N; ++k) {
      const int32_t* P = Dark + Offsets[k];
      B += int64_t(Weights[k]) * P[0];
      Gr += int64_t(Weights[k]) * P[1];
      R += int64_t(Weights[k]) * P[2];
    }
    Sums[0] = B, Sums[1] = Gr, Sums[2] = R;
  }
}

void ColumnDarknessAnyTaps(int32_t Taps, const int32_t* Dark, const int32_t* Offsets, const int32_t* Weights,
                           int32_t Columns, int64_t* Sums) {
  switch (Taps) {
    case 2:
      return ColumnDarkness<2>(Taps, Dark, Offsets, Weights, Columns, Sums);
    case 3:
      return ColumnDarkness<3>(Taps, Dark, Offsets, Weights, Columns, Sums);
    case 4:
      return ColumnDarkness<4>(Taps, Dark, Offsets, Weights, Columns, Sums);
    default:
      return ColumnDarkness<0>(Taps, Dark, Offsets, Weights, Columns, Sums);
  }
}

// One axis in whole units: target cell i covers [i * Source, (i + 1) * Source) and source pixel p
// covers [p * Target, (p + 1) * Target), so every overlap is a whole number and a cell's add up to
// Source.
struct TCut {
  int32_t First, Last;
};

TCut CutOf(int32_t I, int32_t Source, int32_t Target) {
  const int64_t A = int64_t(I) * Source, B = int64_t(I + 1) * Source;
  return {int32_t(A / Target), int32_t((B - 1) / Target)};
}

int32_t OverlapOf(int32_t I, int32_t P, int32_t Source, int32_t Target) {
  const int64_t A = std::max(int64_t(I) * Source, int64_t(P) * Target);
  const int64_t B = std::min(int64_t(I + 1) * Source, int64_t(P + 1) * Target);
  return int32_t(B - A);
}

// One target pixel as the weighted mean in floating point, summed in reading order: where the
// exact mean falls on a half, this is the answer the picture has always had.
void FloatingMean(const platform::TBitmap& Source, int32_t Bpp, int32_t tx, int32_t ty, const TThumbnailGeometry& G,
                  uint8_t* Out) {
  struct TSpan {
    int32_t First, Last;
    double FirstWeight, LastWeight;
    double At(int32_t I) const { return I == First ? FirstWeight : I == Last ? LastWeight : 1.0; }
  };
  auto Span = [](int32_t I, double F, int32_t Limit) {
    const double A = I * F, B = std::min((I + 1) * F, double(Limit));
    TSpan S;
    S.First = std::min(int32_t(A), Limit - 1);
    S.Last = std::max(S.First, std::min(int32_t(std::ceil(B)) - 1, Limit - 1));
    S.FirstWeight = std::min(B, S.First + 1.0) - A;
    S.LastWeight = S.Last == S.First ? S.FirstWeight : B - S.Last;
    return S;
  };
  const TSpan X = Span(tx, double(Source.Width()) / G.Width, Source.Width());
  const TSpan Y = Span(ty, double(Source.Height()) / G.Height, Source.Height());
  double Sum[3] = {0, 0, 0}, WeightX = 0, WeightY = 0;
  for (int32_t sx = X.First; sx <= X.Last; ++sx) WeightX += X.At(sx);
  for (int32_t sy = Y.First; sy <= Y.Last; ++sy) {
    WeightY += Y.At(sy);
    const uint8_t* Line = Source.ScanLine(sy);
    double Row[3] = {0, 0, 0};
    for (int32_t sx = X.First; sx <= X.Last; ++sx)
      for (int32_t c = 0; c < 3; ++c) Row[c] += X.At(sx) * Line[size_t(sx) * size_t(Bpp) + size_t(c)];
    for (int32_t c = 0; c < 3; ++c) Sum[c] += Y.At(sy) * Row[c];
  }
  for (int32_t c = 0; c < 3; ++c) Out[c] = RoundedSample(Sum[c] / (WeightX * WeightY));
}

}  // namespace

// Each target pixel covers a rectangle of the source in fractional source pixels; every source pixel
// adds its overlap with that rectangle, so thin lines fade instead of vanishing. The sums are made
// in whole numbers (each axis counted in units of 1 / the other size), so they are exact: the mean
// rounds as the floating-point one does everywhere but on a half, where that one is taken.
void AreaAverage(const platform::TBitmap& Source, platform::TBitmap& Target, const TThumbnailGeometry& G) {
  const int32_t Sw = Source.Width(), Sh = Source.Height();
  if (Sw <= 0 || Sh <= 0 || G.Width <= 0 || G.Height <= 0) return;
  const int32_t Bpp = PixelBytes(Source);
  // Each target column's source offsets and whole weights, Taps of them (padded with weight 0 on
  // its last pixel), worked out once.
  std::vector<TCut> Xs(size_t(G.Width));
  int32_t Taps = 1;
  for (int32_t tx = 0; tx < G.Width; ++tx) {
    Xs[size_t(tx)] = CutOf(tx, Sw, G.Width);
    Taps = std::max(Taps, Xs[size_t(tx)].Last - Xs[size_t(tx)].First + 1);
  }
  std::vector<int32_t> Offsets(size_t(G.Width) * size_t(Taps)), Weights(size_t(G.Width) * size_t(Taps), 0);
  for (int32_t tx = 0; tx < G.Width; ++tx) {
    const TCut& X = Xs[size_t(tx)];
    for (int32_t k = 0; k < Taps; ++k) {
      const size_t At = size_t(tx) * size_t(Taps) + size_t(k);
      Offsets[At] = std::min(X.First + k, X.Last) * Bpp;
      if (X.First + k <= X.Last) Weights[At] = OverlapOf(tx, X.First + k, Sw, G.Width);
    }
  }
  std::vector<TInkExtent> Ink(static_cast<size_t>(Sh));
  for (int32_t sy = 0; sy < Sh; ++sy) Ink[size_t(sy)] = InkExtent(Source.ScanLine(sy), Sw, Bpp);
  // Per target row: how far below white each source byte lies, summed over the row's source rows by
  // their weights (white adds nothing, so only the rows' ink is visited); then each column's sums.
  std::vector<int32_t> Dark(size_t(Sw) * size_t(Bpp));
  std::vector<int64_t> Sums(size_t(G.Width) * 3);
  // Each cell's area: the whole of the source in these units.
  const int64_t Area = int64_t(Sw) * Sh, TwiceArea = 2 * Area;
  const double Inverse = 1.0 / double(TwiceArea);
  for (int32_t ty = 0; ty < G.Height; ++ty) {
    const TCut Y = CutOf(ty, Sh, G.Height);
    uint8_t* Out = Target.ScanLine(G.Y0 + ty) + size_t(G.X0) * 3;
    int32_t Lo = Sw, Hi = 0;
    for (int32_t sy = Y.First; sy <= Y.Last; ++sy) {
      const TInkExtent& E = Ink[size_t(sy)];
      if (E.Lo < E.Hi) Lo = std::min(Lo, E.Lo), Hi = std::max(Hi, E.Hi);
    }
    // The target columns [From, To) that reach a pixel in [Lo, Hi); the others are white.
    int32_t From = 0, To = G.Width;
    while (From < To && Xs[size_t(From)].Last < Lo) ++From;
    while (To > From && Xs[size_t(To - 1)].First >= Hi) --To;
    std::memset(Out, 255, size_t(From) * 3);
    std::memset(Out + size_t(To) * 3, 255, size_t(G.Width - To) * 3);
    if (From == To) continue;
    int32_t* const D = Dark.data();
    const size_t Begin = size_t(Xs[size_t(From)].First) * size_t(Bpp);
    const size_t End = size_t(Xs[size_t(To - 1)].Last + 1) * size_t(Bpp);
    std::fill(D + Begin, D + End, 0);
    for (int32_t sy = Y.First; sy <= Y.Last; ++sy) {
      const TInkExtent& E = Ink[size_t(sy)];
      if (E.Lo >= E.Hi) continue;
      const int32_t Wy = OverlapOf(ty, sy, Sh, G.Height);
      const uint8_t* Line = Source.ScanLine(sy);
      const size_t b0 = size_t(E.Lo) * size_t(Bpp), e = size_t(E.Hi) * size_t(Bpp);
      if (Wy <= 257) {
        // Each product fits 16 bits, which vector units multiply eight or sixteen at a time.
        const uint16_t W16 = uint16_t(Wy);
        for (size_t b = b0; b < e; ++b) D[b] += uint16_t(W16 * uint16_t(255 - Line[b]));
      } else {
        for (size_t b = b0; b < e; ++b) D[b] += Wy * (255 - int32_t(Line[b]));
      }
    }
    ColumnDarknessAnyTaps(Taps, D, Offsets.data() + size_t(From) * size_t(Taps),
                          Weights.data() + size_t(From) * size_t(Taps), To - From, Sums.data() + size_t(From) * 3);
    for (int32_t tx = From; tx < To; ++tx) {
      const int64_t* Sum = Sums.data() + size_t(tx) * 3;
      uint8_t* Pixel = Out + size_t(tx) * 3;
      if ((Sum[0] | Sum[1] | Sum[2]) == 0) {
        Pixel[0] = Pixel[1] = Pixel[2] = 255;
        continue;
      }
      for (int32_t c = 0; c < 3; ++c) {
        // The mean is Value / Area, rounded half up: the quotient of Twice by twice the area,
        // found by a floating-point estimate put right by its remainder (a division of 64-bit
        // integers costs ten times as much); a remainder of nothing is a half.
        const int64_t Twice = 2 * (255 * Area - Sum[c]) + Area;
        int64_t Q = int64_t(double(Twice) * Inverse);
        int64_t R = Twice - Q * TwiceArea;
        while (R < 0) --Q, R += TwiceArea;
        while (R >= TwiceArea) ++Q, R -= TwiceArea;
        if (R == 0) {
          FloatingMean(Source, Bpp, tx, ty, G, Pixel);
          break;
        }
        Pixel[c] = uint8_t(Q);
      }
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

std::string NoAreaText() { return LanguageText(3050, "the page has no area"); }

bool RenderThumbnailPicture(engine::TBriskPDF& Facade, int32_t Page, platform::TStream& Stream, std::string& ErrorText,
                            double DPI, TThumbnailInfo* Info, const std::vector<THatchedBox>& Hatched) {
  const engine::TBriskPDFShownPage Shown = Facade.GetShownPage(Page);
  double W = Shown.Width / 72, H = Shown.Height / 72;
  if (Shown.Rotate % 180 == 90) std::swap(W, H);
  if (!(W > 0 && H > 0)) {
    ErrorText = NoAreaText();
    return false;
  }
  const double Asked = DPI > 0 ? DPI : ThumbnailDPI(W, H);
  // Hairlines darken a smaller picture as they do the 300-dpi rendering it stands for.
  const double Hairlines = Asked < kReferenceDPI ? kReferenceDPI : 0;
  const auto Make = [&](platform::TBitmap& Drawing) {
    if (!Hatched.empty()) {
      const double Crop[4] = {Shown.Left, Shown.Bottom, Shown.Width, Shown.Height};
      HatchBoxes(Drawing, Drawing.Width() / W, Crop, Shown.Rotate, Hatched);
    }
    platform::TBitmap* const Picture = &threadPicture;
    MakeBlack(*Picture);
    const TThumbnailGeometry Geometry = ThumbnailGeometry(W, H);
    AreaAverage(Drawing, *Picture, Geometry);
    if (Info) {
      Info->Geometry = Geometry;
      // What the renderer drew at, read back from the bitmap it made.
      const double Drawn = Drawing.Width() / W;
      Info->DPI = Drawn > Asked * 0.99 ? Asked : Drawn;
    }
    Picture->SaveToStream(Stream);
  };
  return Facade.RenderPageBitmap(Page, Asked, Hairlines, Make, ErrorText, Info ? &Info->LimitOmission : nullptr) == 1;
}

bool RenderThumbnailOfStream(engine::TBriskPDF& Facade, platform::TStream& PDF, platform::TStream& Picture,
                             int32_t& Annotations, std::string& ErrorText, double DPI, TThumbnailInfo* Info,
                             const std::shared_ptr<engine::TPDFGlyphMaskCache>& Masks,
                             const std::shared_ptr<engine::TPDFSharedFontRecords>& FontRecords, int32_t HatchFrom,
                             const std::function<int32_t(int32_t)>& FontSources) {
  // A page in memory is read where it lies: the scope ends before this returns.
  auto* Memory = dynamic_cast<platform::TMemoryStream*>(&PDF);
  std::optional<engine::TBriskPDFPageScope> Scope;
  if (Memory != nullptr)
    Scope.emplace(Facade, std::string_view(reinterpret_cast<const char*>(Memory->Memory()), size_t(Memory->Size())));
  else
    Scope.emplace(Facade, PDF);
  PDF.SetPosition(0);
  if (!Scope->Loaded()) {
    ErrorText = LanguageFormat(3051, "the page's PDF does not load (error %1)", {std::to_string(Facade.LastError)});
    return false;
  }
  Annotations = Facade.GetAnnotationCount();
  Facade.ShareRenderCaches(Masks, FontRecords, FontSources);
  const std::vector<THatchedBox> Hatched =
      HatchFrom >= 0 ? Facade.GetAnnotationBoxes(HatchFrom, Annotations, true) : std::vector<THatchedBox>();
  return RenderThumbnailPicture(Facade, 1, Picture, ErrorText, DPI, Info, Hatched);
}

TThumbnailCaches TThumbnailCaches::ForThread(const std::shared_ptr<engine::TPDFSharedGlyphMasks>& Shared) {
  // Masks at thumbnail sizes are small: this keeps the glyphs of a few dozen fonts at every step.
  constexpr int64_t kThreadGlyphMaskBytes = int64_t(8) << 20;
  return {engine::NewGlyphMaskCache(kThreadGlyphMaskBytes, Shared), engine::NewSharedFontRecords()};
}

namespace {

bool ThumbnailOfPage(platform::TStream& Input, const std::string& Password, int32_t Page, bool Reference,
                     platform::TStream& Picture, TThumbnailInfo& Info, std::string& ErrorText) {
  engine::TBriskPDFPageSource Session;
  if (Session.Open(Input, Password, "", &ErrorText) != 0) return false;
  if (Page < 1 || Page > Session.GetPageCount()) {
    ErrorText = LanguageFormat(3052, "the document has no page %1", {std::to_string(Page)});
    return false;
  }
  platform::TMemoryStream PDF;
  if (Session.ExtractPages(std::to_string(Page), 0, PDF, &ErrorText) != 0) return false;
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
  const engine::TBriskPDFPageScope Scope(Facade, Source);
  if (!Scope.Loaded()) {
    ErrorText = LanguageFormat(3051, "the page's PDF does not load (error %1)", {std::to_string(Facade.LastError)});
    return false;
  }
  if (Scope.PageSelected() != 1) {
    ErrorText = LanguageText(3053, "the page's PDF has no page");
    return false;
  }
  const int32_t Rotation = (Facade.GetPageRotation() + 360 + Angle % 360) % 360;
  if (Facade.SetPageRotation(Rotation) != 1) {
    ErrorText = LanguageFormat(3054, "the page does not take the rotation %1", {std::to_string(Rotation)});
    return false;
  }
  if (Facade.SaveToStream(Target) != 1) {
    ErrorText = LanguageText(3055, "the rotated page was not written");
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
