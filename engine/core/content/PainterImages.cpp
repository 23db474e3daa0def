// The painter's image placements.
#include <algorithm>

#include "engine/api/Image.h"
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

}  // namespace engine
