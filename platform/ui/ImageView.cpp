/*
 * Shows a page bitmap as layer 0 with further layers stacked over it, zoomed by a percentage.
 * layers_ holds the data and items_ the scene's pixmaps, index for index, so both must grow and
 * shrink together; a change to a layer's fields reaches the screen through UpdateLayer. A mouse
 * press chooses what the drag does (drag_: 0 nothing, 1 scroll, 2 move the layer, 3 resize it),
 * moves are measured from the state saved at the press, and the release reports the result or, for
 * a click in scroll mode, zooms.
 */
#include "platform/ui/ImageView.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// One step takes 100 % to 125 % going in, or to 80 % going out.
constexpr double kZoomFactor = 1.25;
// The range in percent that SetZoom keeps to; Fit sets zoom_ without it.
constexpr double kMinZoom = 1, kMaxZoom = 3200;
// A press that moves less than this many screen pixels is a click.
constexpr int32_t kClickSlop = 3;

}  // namespace

// The anchors are off because SetZoom and Fit place the view themselves. Mouse tracking brings
// moves without a pressed button, which the handle cursors need. The whole viewport is repainted
// each time because the chessboard and the selection frame are drawn in viewport pixels and would
// smear if old pixels were scrolled along. Layer 0, the page, is made here, so the view never has
// fewer than one layer.
TImageEn::TImageEn(QWidget* Parent) : QGraphicsView(Parent), scene_(new QGraphicsScene(this)) {
  setScene(scene_);
  setFrameShape(QFrame::NoFrame);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setResizeAnchor(QGraphicsView::NoAnchor);
  setDragMode(QGraphicsView::NoDrag);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAlignment(Qt::AlignCenter);
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  layers_.push_back(std::make_unique<TIELayer>());
  layers_[0]->Locked = true;
  layers_[0]->Selectable = false;
  items_.push_back(scene_->addPixmap(QPixmap()));
}

TImageEn::~TImageEn() = default;

void TImageEn::SetPageBitmap(const QImage& Page) {
  TIELayer& L = *layers_[0];
  L.Bitmap = Page;
  L.Width = Page.width();
  L.Height = Page.height();
  // The scene takes the page's size, so one scene unit is one page pixel and the scroll bars cover
  // the page.
  scene_->setSceneRect(0, 0, Page.width(), Page.height());
  UpdateLayer(0);
}

int32_t TImageEn::LayersAdd() {
  layers_.push_back(std::make_unique<TIELayer>());
  QGraphicsPixmapItem* Item = scene_->addPixmap(QPixmap());
  // The item's index is its stacking order: the first layer added over the page gets 1.
  Item->setZValue(double(items_.size()));
  items_.push_back(Item);
  current_ = int32_t(layers_.size()) - 1;
  return current_;
}

void TImageEn::LayersRemove(int32_t Index) {
  // The page itself cannot be removed, and an index out of range is ignored.
  if (Index <= 0 || Index >= LayersCount()) return;
  scene_->removeItem(items_[size_t(Index)]);
  // removeItem hands the item back to the caller, so it must be deleted here.
  delete items_[size_t(Index)];
  items_.erase(items_.begin() + Index);
  layers_.erase(layers_.begin() + Index);
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->setZValue(double(i));
  // current_ keeps its number unless that is now past the end: removing layer 3 of 0 to 3 while it
  // is current makes 2 current.
  if (current_ >= LayersCount()) current_ = LayersCount() - 1;
  viewport()->update();
}

void TImageEn::SetLayersCurrent(int32_t Index) {
  current_ = std::clamp(Index, 0, LayersCount() - 1);
  viewport()->update();
}

// Resamples the bitmap to the layer's Width and Height, at least 1 by 1, so that a pixel of the
// layer is a pixel of the page. A layer without a bitmap gets a fully transparent one to draw on.
void TImageEn::LayersFixSize(int32_t Index) {
  TIELayer& L = Layer(Index);
  const int32_t W = std::max(1, L.Width), H = std::max(1, L.Height);
  if (L.Bitmap.isNull()) {
    L.Bitmap = QImage(W, H, QImage::Format_ARGB32);
    L.Bitmap.fill(Qt::transparent);
  } else if (L.Bitmap.width() != W || L.Bitmap.height() != H) {
    L.Bitmap =
        L.Bitmap.convertToFormat(QImage::Format_ARGB32).scaled(W, H, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  UpdateLayer(Index);
}

void TImageEn::UpdateLayer(int32_t Index) {
  TIELayer& L = Layer(Index);
  QGraphicsPixmapItem* Item = items_[size_t(Index)];
  Item->setPixmap(QPixmap::fromImage(L.Bitmap));
  Item->setPos(L.PosX, L.PosY);
  // The item is stretched to the layer's size without touching its bitmap: 100 pixels shown at
  // Width 250 scale by 2.5. An empty bitmap takes 1, which avoids dividing by 0.
  const double SX = L.Bitmap.width() > 0 ? double(L.Width) / L.Bitmap.width() : 1;
  const double SY = L.Bitmap.height() > 0 ? double(L.Height) / L.Bitmap.height() : 1;
  Item->setTransform(QTransform::fromScale(SX, SY));
  // Despite its name, 255 is opaque and 0 invisible.
  Item->setOpacity(L.Transparency / 255.0);
  Item->setTransformationMode(filter_ == TIEZoomFilter::rfBilinear ? Qt::SmoothTransformation : Qt::FastTransformation);
  viewport()->update();
}

void TImageEn::SetZoomFilter(TIEZoomFilter Filter) {
  filter_ = Filter;
  setRenderHint(QPainter::SmoothPixmapTransform, Filter == TIEZoomFilter::rfBilinear);
  for (QGraphicsPixmapItem* Item : items_)
    Item->setTransformationMode(Filter == TIEZoomFilter::rfBilinear ? Qt::SmoothTransformation
                                                                    : Qt::FastTransformation);
  viewport()->update();
}

void TImageEn::SetZoom(double Percent) {
  // Written this way round so that NaN is refused along with 0 and negative values.
  if (!(Percent > 0)) return;
  // The centre must be read before the scale changes, so the same page point can be put back in
  // the middle.
  const QPointF Center = mapToScene(viewport()->rect().center());
  zoom_ = std::clamp(Percent, kMinZoom, kMaxZoom);
  ApplyZoom();
  centerOn(Center);
}

void TImageEn::ApplyZoom() { setTransform(QTransform::fromScale(zoom_ / 100, zoom_ / 100)); }

void TImageEn::Fit() {
  const int32_t W = BitmapWidth(), H = BitmapHeight();
  if (W <= 0 || H <= 0 || viewport()->width() <= 0 || viewport()->height() <= 0) return;
  // The smaller ratio lets both sides fit: a page of 1600 by 2400 in a viewport of 800 by 600
  // gives min(50, 25) = 25 %.
  zoom_ = std::min(100.0 * viewport()->width() / W, 100.0 * viewport()->height() / H);
  ApplyZoom();
  centerOn(W / 2.0, H / 2.0);
}

void TImageEn::ZoomStep(bool In) {
  double NewZoom = In ? zoom_ * kZoomFactor : zoom_ / kZoomFactor;
  // The handlers run before the new zoom is applied.
  if (In && OnZoomIn) OnZoomIn(this, NewZoom);
  if (!In && OnZoomOut) OnZoomOut(this, NewZoom);
  SetZoom(NewZoom);
}

QPoint TImageEn::ScreenToBitmap(QPoint ViewPoint) const {
  const QPointF P = mapToScene(ViewPoint);
  // Rounding down maps a whole zoomed pixel to its own number, and keeps -0.5, just off the page,
  // at -1 instead of 0.
  return QPoint(int32_t(std::floor(P.x())), int32_t(std::floor(P.y())));
}

QPoint TImageEn::BitmapToScreen(QPoint BitmapPoint) const { return mapFromScene(QPointF(BitmapPoint)); }

QRect TImageEn::VisibleBitmapRect() const {
  const QRectF Shown = mapToScene(viewport()->rect()).boundingRect();
  const QRectF Page(0, 0, BitmapWidth(), BitmapHeight());
  const QRectF Part = Shown.intersected(Page);
  return QRect(int32_t(std::lround(Part.left())), int32_t(std::lround(Part.top())), int32_t(std::lround(Part.width())),
               int32_t(std::lround(Part.height())));
}

QRect TImageEn::LayerRect(int32_t Index) const {
  const TIELayer& L = *layers_[size_t(Index)];
  return QRect(L.PosX, L.PosY, L.Width, L.Height);
}

// Returns 1 to 8, clockwise from the top left corner, or 0 for no handle. The test is made in
// screen pixels, so handles are as easy to grab at any zoom, and it reaches kHandleSize to each
// side, further than the drawn square. Where handles of a small layer overlap, the lowest number
// wins.
int32_t TImageEn::HandleAt(QPoint ViewPoint) const {
  if (current_ <= 0 || interact_ != TIEMouseInteract::miMoveResizeLayers) return 0;
  const QRect R = LayerRect(current_);
  const QPoint TL = mapFromScene(QPointF(R.topLeft())),
               BR = mapFromScene(QPointF(R.left() + R.width(), R.top() + R.height()));
  const int32_t MX = (TL.x() + BR.x()) / 2, MY = (TL.y() + BR.y()) / 2;
  const QPoint Points[8] = {{TL.x(), TL.y()}, {MX, TL.y()}, {BR.x(), TL.y()}, {BR.x(), MY},
                            {BR.x(), BR.y()}, {MX, BR.y()}, {TL.x(), BR.y()}, {TL.x(), MY}};
  for (int32_t i = 0; i < 8; ++i)
    if (std::abs(ViewPoint.x() - Points[i].x()) <= kHandleSize &&
        std::abs(ViewPoint.y() - Points[i].y()) <= kHandleSize)
      return i + 1;
  return 0;
}

void TImageEn::mousePressEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  // Called before the mode and the current layer are read, so a handler that changes them decides
  // what this press does.
  if (OnMouseDown) OnMouseDown(this, Event->button(), Event->modifiers(), P.x(), P.y());
  pressAt_ = P;
  dragged_ = false;
  drag_ = 0;
  handle_ = 0;
  if (Event->button() != Qt::LeftButton &&
      !(Event->button() == Qt::RightButton && interact_ == TIEMouseInteract::miZoomScroll))
    return;
  if (interact_ == TIEMouseInteract::miZoomScroll) {
    drag_ = 1;
    startScroll_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  } else if ((interact_ == TIEMouseInteract::miMoveLayers || interact_ == TIEMouseInteract::miMoveResizeLayers) &&
             current_ > 0 && !Layer(current_).Locked) {
    // The press is not tested against the layer's area: away from a handle, it moves the current
    // layer from wherever it lands.
    handle_ = HandleAt(P);
    drag_ = handle_ > 0 ? 3 : 2;
    startRect_ = LayerRect(current_);
  }
}

void TImageEn::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  if (drag_ == 0) {
    const int32_t H = HandleAt(P);
    setCursor(H == 1 || H == 5   ? Qt::SizeFDiagCursor
              : H == 3 || H == 7 ? Qt::SizeBDiagCursor
              : H == 2 || H == 6 ? Qt::SizeVerCursor
              : H == 4 || H == 8 ? Qt::SizeHorCursor
                                 : Qt::ArrowCursor);
    return;
  }
  // Once the slop is passed dragged_ stays set, so moving back to the start still follows the
  // pointer.
  if (!dragged_ && (P - pressAt_).manhattanLength() < kClickSlop) return;
  dragged_ = true;
  if (drag_ == 1) {
    // The bars move against the pointer, so the page moves with it.
    horizontalScrollBar()->setValue(startScroll_.x() - (P.x() - pressAt_.x()));
    verticalScrollBar()->setValue(startScroll_.y() - (P.y() - pressAt_.y()));
    return;
  }
  // Moves in page-bitmap pixels.
  const double Scale = zoom_ / 100;
  // At 50 % a move of 10 screen pixels is 20 page pixels. Measuring from the press keeps rounding
  // errors from adding up.
  const int32_t DX = int32_t(std::lround((P.x() - pressAt_.x()) / Scale));
  const int32_t DY = int32_t(std::lround((P.y() - pressAt_.y()) / Scale));
  TIELayer& L = Layer(current_);
  if (drag_ == 2) {
    L.PosX = startRect_.left() + DX;
    L.PosY = startRect_.top() + DY;
    // Comes before UpdateLayer, so a position the handler sets in the layer is the one drawn.
    if (OnLayerNotify) OnLayerNotify(this, current_, TIELayerEvent::ielMoving);
  } else {
    int32_t Left = startRect_.left(), Top = startRect_.top();
    int32_t Right = Left + startRect_.width(), Bottom = Top + startRect_.height();
    // Each edge stops 1 pixel short of the opposite one, so a layer cannot vanish or flip: with
    // Left 10, Right 50 and DX 60, Left becomes 49. Corner handles move two edges.
    if (handle_ == 1 || handle_ == 7 || handle_ == 8) Left = std::min(Left + DX, Right - 1);
    if (handle_ == 3 || handle_ == 4 || handle_ == 5) Right = std::max(Right + DX, Left + 1);
    if (handle_ == 1 || handle_ == 2 || handle_ == 3) Top = std::min(Top + DY, Bottom - 1);
    if (handle_ == 5 || handle_ == 6 || handle_ == 7) Bottom = std::max(Bottom + DY, Top + 1);
    L.PosX = Left;
    L.PosY = Top;
    L.Width = Right - Left;
    L.Height = Bottom - Top;
  }
  UpdateLayer(current_);
}

void TImageEn::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  const int32_t Drag = drag_;
  const bool Dragged = dragged_;
  // The drag is ended before the callbacks run, so they find the view idle.
  drag_ = 0;
  dragged_ = false;
  // A click in scroll mode zooms in with the left button and out with the right.
  if (Drag == 1 && !Dragged) ZoomStep(Event->button() == Qt::LeftButton);
  if (Drag == 2 && Dragged && OnLayerNotify) OnLayerNotify(this, current_, TIELayerEvent::ielMoved);
  if (Drag == 3 && Dragged && OnLayerNotify) OnLayerNotify(this, current_, TIELayerEvent::ielResized);
  if (OnMouseUp) OnMouseUp(this, Event->button(), Event->modifiers(), P.x(), P.y());
  Event->accept();
}

void TImageEn::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second press of a double click: the release that follows zooms as a click does.
  if (OnDblClick) OnDblClick(this);
  // OnMouseDown therefore fires too, after OnDblClick.
  mousePressEvent(Event);
}

void TImageEn::wheelEvent(QWheelEvent* Event) {
  const int32_t Delta = Event->angleDelta().y();
  if (Delta == 0) return;
  // Wheel up zooms in, or out when WheelInverted is set; an event counts as one step however large
  // its delta.
  ZoomStep((Delta > 0) != WheelInverted);
  Event->accept();
}

void TImageEn::enterEvent(QEnterEvent* Event) {
  QGraphicsView::enterEvent(Event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TImageEn::keyReleaseEvent(QKeyEvent* Event) {
  if (!OnKeyUp) {
    QGraphicsView::keyReleaseEvent(Event);
    return;
  }
  // A held key also sends repeated releases; these are swallowed and the handler sees the real
  // one.
  if (!Event->isAutoRepeat()) OnKeyUp(this, Event->key(), Event->modifiers());
  Event->accept();
}

void TImageEn::drawBackground(QPainter* Painter, const QRectF& Rect) {
  // A chessboard around the page.
  Painter->save();
  // Drawing in viewport pixels keeps the squares 8 pixels wide at any zoom. The page covers them,
  // and they show through where it is transparent.
  Painter->resetTransform();
  const QRect R = viewport()->rect();
  const int32_t S = 8;
  for (int32_t Y = 0; Y < R.height(); Y += S)
    for (int32_t X = 0; X < R.width(); X += S)
      Painter->fillRect(X, Y, S, S, ((X / S + Y / S) & 1) ? QColor(0xE0, 0xE0, 0xE0) : Qt::white);
  Painter->restore();
  (void)Rect;
}

void TImageEn::drawForeground(QPainter* Painter, const QRectF&) {
  if (current_ <= 0 || current_ >= LayersCount()) return;
  if (interact_ != TIEMouseInteract::miMoveLayers && interact_ != TIEMouseInteract::miMoveResizeLayers) return;
  const QRect R = LayerRect(current_);
  Painter->save();
  Painter->resetTransform();
  const QPoint TL = mapFromScene(QPointF(R.topLeft())),
               BR = mapFromScene(QPointF(R.left() + R.width(), R.top() + R.height()));
  QPen Pen(Qt::black, 1, Qt::DashLine);
  Painter->setPen(Pen);
  Painter->setBrush(Qt::NoBrush);
  // A QRect built from two corners includes both, so 1 is taken off: corners at 10 and 30 give a
  // width of 20.
  Painter->drawRect(QRect(TL, BR - QPoint(1, 1)));
  if (interact_ == TIEMouseInteract::miMoveResizeLayers) {
    const int32_t MX = (TL.x() + BR.x()) / 2, MY = (TL.y() + BR.y()) / 2;
    // The same points as in HandleAt; change both together, or the squares drawn and the places
    // that react will differ.
    const QPoint Points[8] = {{TL.x(), TL.y()}, {MX, TL.y()}, {BR.x(), TL.y()}, {BR.x(), MY},
                              {BR.x(), BR.y()}, {MX, BR.y()}, {TL.x(), BR.y()}, {TL.x(), MY}};
    Painter->setPen(QPen(Qt::black, 1));
    Painter->setBrush(Qt::white);
    const int32_t H = kHandleSize / 2;
    for (const QPoint& Pt : Points) Painter->drawRect(Pt.x() - H, Pt.y() - H, kHandleSize, kHandleSize);
  }
  Painter->restore();
}

}  // namespace platform::ui
