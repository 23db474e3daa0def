// Objects on the page view: each object is one layer above the page whose picture previews it at
// the scale of the page bitmap, drawn once per placement or resize. The user selects, moves,
// resizes and deletes them with the mouse and the Delete key.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/editor/PageEditor.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FileNames.h"

namespace app {

namespace ui = platform::ui;

namespace {

// The measuring methods and RenderLayer both build their fonts here with the same scale, so
// measured sizes fit the text as drawn. The scaled size is rounded to a whole number.
QFont LayerFont(const TPropFont& Font, double Scale) {
  ui::TFont F;
  F.Name = Font.Name;
  F.SetSize(RoundHalfUp(Font.Size * Scale));
  F.Style = uint8_t((Font.Bold ? ui::fsBold : 0) | (Font.Italic ? ui::fsItalic : 0));
  QFont Q = F.ToQFont();
  Q.setStyleStrategy(QFont::PreferDefault);
  return Q;
}

// Line ends are unified with the pair first, or one \r\n would count as two breaks. One empty last
// line is dropped: "a\r\nb\r\n" gives two lines, and an empty text gives an empty list.
QStringList ShownLinesOf(const std::string& Text) {
  QString T = QString::fromStdString(Text);
  T.replace("\r\n", "\n").replace('\r', '\n');
  QStringList Lines = T.split('\n');
  if (!Lines.isEmpty() && Lines.back().isEmpty()) Lines.removeLast();
  return Lines;
}

QColor ColorOf(uint32_t C) { return ui::ToQColor(C & 0xFFFFFF); }

// Turns a percentage into an alpha value: 0 gives 255, 20 gives 255 - 51 = 204, 100 gives 0. The
// argument has to stay within 0 to 100, or the result wraps round in its eight bits.
uint8_t Opacity(uint8_t Transparency) { return uint8_t(255 - (Transparency * 255 / 100)); }

// Every pixel's alpha scaled by Alpha (what is drawn keeps its shape, the ground stays clear).
void ScaleAlpha(QImage& Bitmap, uint8_t Alpha) {
  for (int Y = 0; Y < Bitmap.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Bitmap.scanLine(Y));
    for (int X = 0; X < Bitmap.width(); ++X)
      Row[X] = qRgba(qRed(Row[X]), qGreen(Row[X]), qBlue(Row[X]), qAlpha(Row[X]) * Alpha / 255);
  }
}

// A picture resampled (nearest neighbour) to Width x Height at the top of the layer, centred.
void LoadLayerPicture(QImage& Layer, const std::string& File, int32_t Width, int32_t Height, uint8_t Alpha,
                      uint32_t Background) {
  QImage Picture = platform::ui::ReadPictureFile(File);
  if (Picture.isNull()) throw platform::Exception(UnreadablePictureText(File));
  Picture = Picture.convertToFormat(QImage::Format_ARGB32)
                .scaled(std::max(1, Width), std::max(1, Height), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // Negative when the picture is wider than the layer; the test on XO + X then skips the columns
  // that fall outside. A picture 80 wide in a layer of 120 starts at column 20.
  const int32_t XO = (Layer.width() - Width) / 2;
  const QColor Back = ColorOf(Background);
  for (int32_t Y = 0; Y < Picture.height() && Y < Layer.height(); ++Y) {
    const auto* In = reinterpret_cast<const QRgb*>(Picture.constScanLine(Y));
    auto* Out = reinterpret_cast<QRgb*>(Layer.scanLine(Y));
    for (int32_t X = 0; X < Picture.width(); ++X) {
      if (XO + X < 0 || XO + X >= Layer.width()) continue;
      const QRgb P = In[X];
      const int32_t A = qAlpha(P);
      // Without a ground colour the picture keeps its own alpha, scaled by Alpha: 255 * 204 >> 8
      // is 203. With one, picture and ground are mixed by the picture's alpha and the pixel gets
      // Alpha itself, so clear parts show the ground.
      if (Background == clNoColor) {
        Out[XO + X] = qRgba(qRed(P), qGreen(P), qBlue(P), A * Alpha >> 8);
      } else {
        auto Mix = [&](int32_t C, int32_t B) { return std::min(255, (A * C) / 256 + (B * (255 - A)) / 256); };
        Out[XO + X] = qRgba(Mix(qRed(P), Back.red()), Mix(qGreen(P), Back.green()), Mix(qBlue(P), Back.blue()), Alpha);
      }
    }
  }
}

}  // namespace

// Leaves both results at -1 when the font has no name or size, which PlaceObject answers with a
// fixed stamp size. An empty text with a usable font still has a height.
void TViewFrm::MeasureOne(const std::string& Text, const TPropFont& Font, int32_t& Width, int32_t& Height) const {
  Width = Height = -1;
  if (Font.Name.empty() || Font.Size == 0) return;
  const QFontMetrics M(LayerFont(Font, PixelPerScreen()));
  Width = M.horizontalAdvance(QString::fromStdString(Text));
  Height = M.height();
}

void TViewFrm::MeasureLines(const std::string& Text, const TPropFont& Font, int32_t& Width, int32_t& LineHeight,
                            int32_t& Total) const {
  Width = LineHeight = Total = -1;
  if (Font.Name.empty() || Font.Size == 0) return;
  const QStringList Lines = ShownLinesOf(Text);
  if (Lines.isEmpty()) return;
  const QFontMetrics M(LayerFont(Font, PixelPerScreen()));
  int32_t W = 0;
  for (const QString& L : Lines) W = std::max(W, int32_t(M.horizontalAdvance(L)));
  // Text made of empty lines has no width and counts as no text, so the results stay at -1 for the
  // callers to test.
  if (W < 1 || M.height() < 1) return;
  Width = W;
  LineHeight = M.height();
  Total = LineHeight * int32_t(Lines.size());
}

// Sizes the object by its kind, adds a centred layer, takes ownership of P and selects the result.
// Sizes worked out on the way, such as LineHeight and PenPixels, are stored in the object because
// RenderLayer and later resizes read them.
void TViewFrm::PlaceObject(std::unique_ptr<TDataProperties> P) {
  // The destructor posts the message on each way out, early returns and exceptions included.
  struct TRestore {
    TViewFrm* F;
    ~TRestore() { F->Post(WM_KQ_RESTOREZOOMFILTER); }
  } Restore{this};
  const int32_t PW = Image->BitmapWidth();
  const double PPS = PixelPerScreen();
  int32_t w = 0, h = 0, Pen = 0;
  switch (P->Kind) {
    case dkMark: {
      TPropMark& M = *P->AsMark();
      // WidthRatio is a percentage of the page bitmap's width and AspectRatio is height over
      // width: 10 on a bitmap of 800 gives 80, and a ratio of 0.5 makes it 40 high.
      w = RoundHalfUp(PW * M.WidthRatio / 100.0);
      h = RoundHalfUp(M.AspectRatio * w);
      break;
    }
    case dkSign: {
      TPropSign& S = *P->AsSign();
      S.PictureWidth = RoundHalfUp(PW * S.WidthRatio / 100.0);
      S.PictureHeight = RoundHalfUp(S.AspectRatio * S.PictureWidth);
      int32_t TW, LH, TH;
      MeasureLines(S.Text, S.Font, TW, LH, TH);
      S.LineHeight = 0;
      w = S.PictureWidth;
      h = S.PictureHeight;
      if (TW > 0) {
        w = std::max(TW, S.PictureWidth);
        h = S.PictureHeight + TH;
        S.LineHeight = LH;
      }
      S.PictureLeft = w > S.PictureWidth ? (w - S.PictureWidth) / 2 : 0;
      break;
    }
    case dkRect: {
      TPropRect& R = *P->AsRect();
      w = RoundHalfUp(PW / 10.0);
      h = RoundHalfUp(w / 2.0);
      // OutlineWidth is in hundredths of a point, so 150 with PPS at 2 gives a pen of 3.
      R.PenPixels = RoundHalfUp(R.OutlineWidth * PPS / 100);
      Pen = R.PenPixels;
      break;
    }
    case dkText: {
      TPropText& T = *P->AsText();
      int32_t TW, LH, TH;
      MeasureLines(T.Text, T.Font, TW, LH, TH);
      if (TW >= 1) {
        w = TW, h = TH, T.LineHeight = LH;
      } else {
        w = h = T.LineHeight = 0;
      }
      if (w * h == 0) return;  // no text, no object
      break;
    }
    case dkNote:
      w = NoteIconWidth > 0 ? NoteIconWidth : 24;
      h = NoteIconHeight > 0 ? NoteIconHeight : 24;
      break;
    case dkStamp: {
      const TPropStamp& S = *P->AsStamp();
      int32_t CX, CY;
      MeasureOne(S.Title, S.Font, CX, CY);
      Pen = RoundHalfUp(S.Font.Size * PPS / 3);
      if (CX < 0 || CY < 0) {
        w = 100, h = 50;
      } else {
        // A third of the font size plus 5, scaled, on either side of the title: size 12 with PPS
        // at 2 adds (4 + 5) * 4 = 36 to the width and the height.
        const int32_t M = RoundHalfUp((S.Font.Size / 3.0 + 5) * (PPS * 2));
        w = M + CX, h = M + CY;
      }
      break;
    }
    default:
      return;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  const int32_t N = Image->LayersAdd();
  // layerProps_ runs parallel to the image's layers, with slot 0 standing for the page.
  layerProps_.resize(size_t(N) + 1);
  const QRect V = Image->VisibleBitmapRect();
  ui::TIELayer& L = Image->Layer(N);
  L.PosX = RoundHalfUp((V.width() - w) / 2.0) + V.left();
  L.PosY = RoundHalfUp((V.height() - h) / 2.0) + V.top();
  L.Width = w;
  L.Height = h;
  L.Locked = false;
  L.Selectable = true;
  L.Transparency = 255;
  // Taken before the move below empties P. The object itself stays where it is, so the pointer
  // holds until layerProps_ drops it.
  L.UserData = P.get();
  layerProps_[size_t(N)] = std::move(P);
  Image->LayersFixSize(N);
  const TDataProperties& Props = *layerProps_[size_t(N)];
  RenderLayer(N, Props, w, h, Pen);
  SelectedLayer = N;
  LayerSelected = true;
  Image->SetLayersCurrent(N);
  SetInteractFor(&Props);
}

void TViewFrm::SetInteractFor(const TDataProperties* P) {
  Image->SetMouseInteract(!P             ? ui::TIEMouseInteract::miNone
                          : P->Resizable ? ui::TIEMouseInteract::miMoveResizeLayers
                                         : ui::TIEMouseInteract::miMoveLayers);
}

// Draws into a fresh clear bitmap, so repeated calls on resize do not fade the object further.
// Signatures and texts need the LineHeight that PlaceObject stored.
void TViewFrm::RenderLayer(int32_t Layer, const TDataProperties& P, int32_t Width, int32_t Height, int32_t PenWidth) {
  ui::TIELayer& L = Image->Layer(Layer);
  QImage& B = L.Bitmap;
  B = QImage(std::max(1, Width), std::max(1, Height), QImage::Format_ARGB32);
  B.fill(Qt::transparent);
  const double PPS = PixelPerScreen();
  auto Rect = [&](QPainter& Painter, const QColor& Line, const QBrush& Brush) {
    // Half the pen plus one pixel keeps the stroke inside the bitmap: a pen of 8 gives an inset of
    // 5. Zero width needs NoPen, since Qt draws a QPen of width 0 as a one-pixel line.
    const int32_t I = PenWidth / 2 + 1;
    Painter.setPen(PenWidth > 0 ? QPen(Line, PenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin) : QPen(Qt::NoPen));
    Painter.setBrush(Brush);
    Painter.drawRect(QRectF(I, I, Width - 2 * I, Height - 2 * I));
  };
  switch (P.Kind) {
    case dkMark: {
      const TPropMark& M = *P.AsMark();
      LoadLayerPicture(B, M.Picture, Width, Height, Opacity(M.Transparency), clNoColor);
      break;
    }
    case dkSign: {
      const TPropSign& S = *P.AsSign();
      {
        // The block closes the painter before ScaleAlpha writes to the bitmap's rows directly.
        QPainter Painter(&B);
        Painter.setFont(LayerFont(S.Font, PPS));
        Painter.setPen(ColorOf(S.Font.Color));
        const QFontMetrics M(Painter.font());
        int32_t Y = S.PictureHeight;
        for (const QString& Line : ShownLinesOf(S.Text)) {
          Painter.drawText(0, Y + M.ascent(), Line);
          Y += S.LineHeight;
        }
      }
      // Has to come before the picture is loaded, because LoadLayerPicture applies the same
      // opacity itself; the other order would fade the picture twice.
      ScaleAlpha(B, Opacity(S.Transparency));
      if (!S.Picture.empty())
        LoadLayerPicture(B, S.Picture, S.PictureWidth, S.PictureHeight, Opacity(S.Transparency), clNoColor);
      break;
    }
    case dkRect: {
      const TPropRect& R = *P.AsRect();
      {
        QPainter Painter(&B);
        Rect(Painter, ColorOf(R.BorderColor),
             R.FillColor == clNoColor ? QBrush(Qt::NoBrush) : QBrush(ColorOf(R.FillColor)));
      }
      ScaleAlpha(B, Opacity(R.Transparency));
      break;
    }
    case dkText: {
      const TPropText& T = *P.AsText();
      {
        QPainter Painter(&B);
        Painter.setFont(LayerFont(T.Font, PPS));
        Painter.setPen(ColorOf(T.Font.Color));
        const QFontMetrics M(Painter.font());
        int32_t Y = 0;
        for (const QString& Line : ShownLinesOf(T.Text)) {
          Painter.drawText(0, Y + M.ascent(), Line);
          Y += T.LineHeight;
        }
      }
      ScaleAlpha(B, Opacity(T.Transparency));
      break;
    }
    case dkNote:
      LoadLayerPicture(B, ImagesFolder + "QMD_Note.png", Width, Height, 255, P.AsNote()->Color & 0xFFFFFF);
      break;
    case dkStamp: {
      const TPropStamp& S = *P.AsStamp();
      B.fill(Qt::black);
      {
        QPainter Painter(&B);
        Rect(Painter, ColorOf(S.Font.Color), QBrush(ColorOf(S.BackColor)));
        Painter.setFont(LayerFont(S.Font, PPS));
        Painter.setPen(ColorOf(S.Font.Color));
        const QFontMetrics M(Painter.font());
        const QString Title = QString::fromStdString(S.Title);
        const int32_t TW = M.horizontalAdvance(Title), TH = M.height();
        Painter.drawText((Width - TW) / 2, (Height - TH) / 2 + M.ascent(), Title);
      }
      const uint8_t A = Opacity(S.Transparency);
      for (int32_t Y = 0; Y < B.height(); ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(B.scanLine(Y));
        for (int32_t X = 0; X < B.width(); ++X) Row[X] = qRgba(qRed(Row[X]), qGreen(Row[X]), qBlue(Row[X]), A);
      }
      break;
    }
    default:
      break;
  }
  Image->UpdateLayer(Layer);
}

int32_t TViewFrm::LayerAt(int32_t X, int32_t Y) {
  const int32_t M = int32_t(std::trunc(500 / std::max(Image->Zoom(), 0.01)));
  for (int32_t i = Image->LayersCount() - 1; i >= 1; --i) {
    const ui::TIELayer& L = Image->Layer(i);
    if (X >= L.PosX - M && Y >= L.PosY - M && X < L.PosX + L.Width + M + 5 && Y < L.PosY + L.Height + M + 5) return i;
  }
  return 0;
}

void TViewFrm::ImageMouseDown(Qt::MouseButton, int32_t X, int32_t Y) {
  const QPoint B = Image->ScreenToBitmap(QPoint(X, Y));
  const int32_t N = LayerAt(B.x(), B.y());
  LayerSelected = N > 0;
  if (N == SelectedLayer) return;
  if (N == 0) {
    Image->SetMouseInteract(ui::TIEMouseInteract::miNone);
  } else {
    SetInteractFor(LayerProperties(N));
  }
  Image->SetLayersCurrent(N);
  SelectedLayer = N;
}

void TViewFrm::ImageMouseUp(Qt::MouseButton Button, int32_t X, int32_t Y) {
  if (Image->MouseInteract() == ui::TIEMouseInteract::miNone) Post(WM_KQ_RESTOREMOUSEMODE);
  Post(WM_KQ_RESTOREZOOMFILTER);
  if (LayerSelected && SelectedLayer >= 1)
    if (const TDataProperties* P = LayerProperties(SelectedLayer); P && P->Kind <= dkStamp) ShowObjectProperties(*P);
  // ImageMouseDown ignores which button was pressed, so the layer under the pointer is already
  // selected and the menu acts on that object.
  if (Button == Qt::RightButton && LayerSelected && SelectedLayer >= 1)
    PopupMenuLayer->popup(Image->viewport()->mapToGlobal(QPoint(X, Y)));
}

// The page, layer 0, cannot be deleted. The same index leaves both layerProps_ and the image, so
// the objects above move down together and keep matching.
void TViewFrm::DeleteSelectedObject() {
  if (Image->LayersCount() < 2 || !LayerSelected || SelectedLayer < 1 || SelectedLayer >= Image->LayersCount()) return;
  layerProps_.erase(layerProps_.begin() + SelectedLayer);
  Image->LayersRemove(SelectedLayer);
  LayerSelected = false;
  Image->SetLayersCurrent(0);
  SelectedLayer = 0;
  Image->SetMouseInteract(ui::TIEMouseInteract::miNone);
  Post(WM_KQ_RESTOREMOUSEMODE);
  Post(WM_KQ_RESTOREZOOMFILTER);
}

void TViewFrm::ImageLayerNotify(int32_t Layer, ui::TIELayerEvent Event) {
  if (Layer <= 0) return;
  TDataProperties* P = LayerProperties(Layer);
  ui::TIELayer& L = Image->Layer(Layer);
  const int32_t PW = Image->BitmapWidth(), PH = Image->BitmapHeight();
  if (Event == ui::TIELayerEvent::ielResized && P && P->Resizable) {
    int32_t w = L.Width, h = L.Height;
    if (const TPropMark* M = P->AsMark()) {
      // The side that is smaller as a fraction of the page leads, and the other follows from the
      // aspect ratio. On a page of 1000 x 2000 a mark with ratio 0.5 dragged to 300 x 200 compares
      // 0.3 with 0.1, keeps the height and becomes 400 x 200.
      const double SX = double(L.Width) / PW, SY = double(L.Height) / PH;
      if (SX <= SY) {
        w = RoundHalfUp(PW * SX);
        h = RoundHalfUp(M->AspectRatio * w);
      } else {
        h = RoundHalfUp(PH * SY);
        w = RoundHalfUp((1 / M->AspectRatio) * h);
      }
      L.Width = std::max(1, w);
      L.Height = std::max(1, h);
      Image->LayersFixSize(Layer);
      RenderLayer(Layer, *P, L.Width, L.Height, 0);
    } else if (const TPropRect* R = P->AsRect()) {
      Image->LayersFixSize(Layer);
      // The pen width from placement is reused, so stretching a rectangle does not thicken its
      // outline.
      RenderLayer(Layer, *P, w, h, R->PenPixels);
    }
  } else if (Event == ui::TIELayerEvent::ielMoving) {
    // An object may leave the page by its own size and no more: 80 wide and dragged to -100, it is
    // set back to -80.
    if (L.PosX + L.Width < 0) L.PosX = -L.Width;
    if (L.PosX > PW) L.PosX = PW;
    if (L.PosY + L.Height < 0) L.PosY = -L.Height;
    if (L.PosY > PH) L.PosY = PH;
  }
}

}  // namespace app
