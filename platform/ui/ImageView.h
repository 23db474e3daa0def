// The layered page view of the image-view platform over QGraphicsView: layer 0 holds the page
// bitmap; every further layer is an ARGB picture with a position and a display size in page-bitmap
// pixels. The view zooms in percent, scrolls, and lets the user move and resize the current layer
// with handles of its own, reporting each step through its events.
#pragma once

#include <QGraphicsView>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QGraphicsPixmapItem;
class QGraphicsScene;

namespace platform::ui {

enum class TIEMouseInteract { miNone, miZoomScroll, miMoveLayers, miMoveResizeLayers };
enum class TIELayerEvent { ielResized, ielMoving, ielMoved };
enum class TIEZoomFilter { rfNearest, rfBilinear };

struct TIELayer {
  QImage Bitmap;  // ARGB32, straight alpha
  int32_t PosX = 0, PosY = 0;
  int32_t Width = 0, Height = 0;  // display size in page-bitmap pixels
  bool Locked = false;
  bool Selectable = true;
  uint8_t Transparency = 255;  // 255 opaque
  void* UserData = nullptr;
};

class TImageEn : public QGraphicsView {
 public:
  // Size in screen pixels of a move or resize handle.
  static constexpr int32_t kHandleSize = 8;

  explicit TImageEn(QWidget* Parent = nullptr);
  ~TImageEn() override;

  // ---------------------------------------------------------------- layers
  // Replaces layer 0 with Page; the other layers stay.
  void SetPageBitmap(const QImage& Page);
  int32_t BitmapWidth() const { return layers_.empty() ? 0 : layers_[0]->Bitmap.width(); }
  int32_t BitmapHeight() const { return layers_.empty() ? 0 : layers_[0]->Bitmap.height(); }
  int32_t LayersCount() const { return int32_t(layers_.size()); }
  TIELayer& Layer(int32_t Index) { return *layers_[size_t(Index)]; }
  // A new empty layer on top, which becomes the current one; its index.
  int32_t LayersAdd();
  void LayersRemove(int32_t Index);
  int32_t LayersCurrent() const { return current_; }
  void SetLayersCurrent(int32_t Index);
  // Resamples the layer's bitmap (nearest neighbour) to its display size.
  void LayersFixSize(int32_t Index);
  // Shows what changed in a layer's fields or bitmap.
  void UpdateLayer(int32_t Index);

  // ---------------------------------------------------------------- zoom and scroll
  double Zoom() const { return zoom_; }
  void SetZoom(double Percent);
  // The whole page in the client area.
  void Fit();
  TIEZoomFilter ZoomFilter() const { return filter_; }
  void SetZoomFilter(TIEZoomFilter Filter);
  bool WheelInverted = false;
  TIEMouseInteract MouseInteract() const { return interact_; }
  void SetMouseInteract(TIEMouseInteract Mode) { interact_ = Mode; }
  // View coordinates to page-bitmap pixels (unclamped).
  QPoint ScreenToBitmap(QPoint ViewPoint) const;
  QPoint BitmapToScreen(QPoint BitmapPoint) const;
  // The part of the page bitmap shown, in its pixels.
  QRect VisibleBitmapRect() const;

  // ---------------------------------------------------------------- events
  std::function<void(TImageEn*, double&NewZoom)> OnZoomIn, OnZoomOut;
  std::function<void(TImageEn*, int32_t Layer, TIELayerEvent Event)> OnLayerNotify;
  std::function<void(TImageEn*, Qt::MouseButton, Qt::KeyboardModifiers, int32_t X, int32_t Y)> OnMouseDown, OnMouseUp;
  std::function<void(TImageEn*)> OnDblClick, OnMouseEnter;
  std::function<void(TImageEn*, int Key, Qt::KeyboardModifiers)> OnKeyUp;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void drawForeground(QPainter* Painter, const QRectF& Rect) override;
  void drawBackground(QPainter* Painter, const QRectF& Rect) override;

 private:
  // Which handle of the current layer lies under a view point: 0 none, 1..8 clockwise from the
  // top-left corner.
  int32_t HandleAt(QPoint ViewPoint) const;
  QRect LayerRect(int32_t Index) const;
  void ApplyZoom();
  void ZoomStep(bool In);

  QGraphicsScene* scene_;
  std::vector<std::unique_ptr<TIELayer>> layers_;
  std::vector<QGraphicsPixmapItem*> items_;
  int32_t current_ = 0;
  double zoom_ = 100;
  TIEZoomFilter filter_ = TIEZoomFilter::rfBilinear;
  TIEMouseInteract interact_ = TIEMouseInteract::miZoomScroll;
  // The drag in progress: 0 none, 1 scroll, 2 move layer, 3 resize layer.
  int32_t drag_ = 0;
  int32_t handle_ = 0;
  bool dragged_ = false;
  QPoint pressAt_;
  QRect startRect_;
  QPoint startScroll_;
};

}  // namespace platform::ui
