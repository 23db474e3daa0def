#include "engine/api/Facade.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"

namespace engine {

namespace {

TPDFPainter& PainterOf(TPDFDocument& Doc) { return *Doc.PageTree->Painter; }

}  // namespace

double TBriskPDF::GetTextSize() { return PainterOf(SelectedDocument()).TextSize; }

int32_t TBriskPDF::SetTextAlignment(int32_t Alignment) {
  PainterOf(SelectedDocument()).Alignment = Alignment >= 1 && Alignment <= 5 ? static_cast<uint8_t>(Alignment) : 0;
  return 1;
}

int32_t TBriskPDF::SetFillColor(double Red, double Green, double Blue) {
  PainterOf(SelectedDocument()).SetFillColor(Red, Green, Blue);
  return 1;
}

int32_t TBriskPDF::SetLineColor(double Red, double Green, double Blue) {
  PainterOf(SelectedDocument()).SetStrokeColor(Red, Green, Blue);
  return 1;
}

int32_t TBriskPDF::SetLineWidth(double Width) {
  PainterOf(SelectedDocument()).SetLineWidth(LengthToPoints(Width));
  return 1;
}

int32_t TBriskPDF::SetTransparency(int32_t Transparency) {
  if (Transparency < 0 || Transparency > 100) return 0;
  SelectedDocument().SetTransparency(100 - Transparency);
  return 1;
}

int32_t TBriskPDF::DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) {
  const bool Fill = DrawOptions == 1 || DrawOptions == 2;
  const bool Stroke = DrawOptions == 0 || DrawOptions == 2;
  PainterOf(SelectedDocument())
      .DrawRectangle(Fill, Stroke, HorizontalToPoints(Left), VerticalToPoints(Top), LengthToPoints(Width),
                     LengthToPoints(Height));
  return 1;
}

int32_t TBriskPDF::AddNoteAnnotation(int32_t Icon, const std::u16string& Title, double X, double Y, double PopupLeft,
                                     double PopupTop, double PopupWidth, double PopupHeight,
                                     const std::u16string& Contents, double Red, double Green, double Blue,
                                     int32_t Open) {
  SelectedDocument().PageTree->AddNoteAnnotation(Icon, Title, HorizontalToPoints(X), VerticalToPoints(Y),
                                                 HorizontalToPoints(PopupLeft), VerticalToPoints(PopupTop),
                                                 LengthToPoints(PopupWidth), LengthToPoints(PopupHeight), Contents, Red,
                                                 Green, Blue, Open == 1);
  return 1;
}

}  // namespace engine
