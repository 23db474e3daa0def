// The painter's image placements.
#include <algorithm>
#include <cmath>

#include "engine/api/images/Image.h"
#include "engine/core/content/Painter.h"

namespace engine {

void TPDFPainter::DrawImage(TPDFImage* Image, double Left, double Top, double Width, double Height) {
  if (Image == nullptr) return;
  WriteLine("q");
  // A stencil mask paints in the fill colour, which must be in place inside q..Q; the flag stays
  // raised, as what follows Q sees the colour before q.
  if (Image->GetMaskKind() == 1 && FillColorPending) WriteLine(FillColorText);
  // A metafile Form's box is square: scale it uniformly.
  const bool Square = Image->Kind == 6;
  const double S = std::min(Width, Height);
  WriteLine(FormatNumber(Square ? S : Width) + FormatNumber(0) + FormatNumber(0) + FormatNumber(Square ? S : Height) +
            FormatNumber(Left) + FormatNumber(Top - Height) + "cm");
  WriteLine("/" + Image->ResourceName + " Do");
  WriteLine("Q");
  Changed();
}

void TPDFPainter::DrawImageSkewed(TPDFImage* Image, double Left, double Top, double Width, double Height, double SkewB,
                                  double SkewC) {
  if (Image == nullptr) return;
  WriteLine("q");
  WriteLine(FormatNumber(1) + FormatNumber(-SkewB) + FormatNumber(-SkewC) + FormatNumber(1) + FormatNumber(Left) +
            FormatNumber(Top - Height) + "cm");
  WriteLine(FormatNumber(Width) + FormatNumber(0) + FormatNumber(0) + FormatNumber(Height) + FormatNumber(0) +
            FormatNumber(0) + "cm");
  WriteLine("/" + Image->ResourceName + " Do");
  WriteLine("Q");
  Changed();
}

void TPDFPainter::DrawImageParallelogram(TPDFImage* Image, double X0, double Y0, double X1, double Y1, double X2,
                                         double Y2) {
  if (Image == nullptr) return;
  // The unit square's bottom edge runs along the bottom side, its left edge up the left side.
  const double A = X1 - X0, B = Y1 - Y0, C = X0 - X2, D = Y0 - Y2;
  const double Area = A * D - B * C;
  if (!std::isfinite(Area) || Area == 0 || !std::isfinite(X2) || !std::isfinite(Y2)) return;
  WriteLine("q");
  WriteLine(FormatNumber(A) + FormatNumber(B) + FormatNumber(C) + FormatNumber(D) + FormatNumber(X2) +
            FormatNumber(Y2) + "cm");
  WriteLine("/" + Image->ResourceName + " Do");
  WriteLine("Q");
  Changed();
}

}  // namespace engine
