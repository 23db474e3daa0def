#include "app/workspace/rows/Thumbnail.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/shell/core/ProgramState.h"
#include "app/shell/ui/Resources.h"
#include "app/workspace/pages/ShownPicture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/FileNames.h"

namespace app {

namespace ui = platform::ui;

namespace {

// The decoded pictures of the pages, the most recently drawn first, at most kPictureCacheBytes of
// them: the visible cells of every row stay decoded while scrolling back and forth, and a long row
// costs no more than the bound besides its BMP streams. Pages are painted on the GUI thread, but
// thumbnails are made and dropped on workers too, hence the lock.
class TPictureCache {
 public:
  std::optional<QImage> Find(const void* Key, const TBMPMemoryStream* Stream) {
    std::lock_guard Lock(mutex_);
    auto It = index_.find(Key);
    if (It == index_.end()) return std::nullopt;
    // A stream put in place of the one the picture was decoded from is decoded anew.
    if (It->second->Stream != Stream) {
      Erase(It);
      return std::nullopt;
    }
    order_.splice(order_.begin(), order_, It->second);
    return It->second->Image;
  }
  void Put(const void* Key, const TBMPMemoryStream* Stream, const QImage& Image) {
    std::lock_guard Lock(mutex_);
    if (auto It = index_.find(Key); It != index_.end()) Erase(It);
    // A page with no picture is remembered too, so that it is not read again on every paint.
    const int64_t Bytes = std::max<int64_t>(Image.sizeInBytes(), kEntryBytes);
    order_.push_front(TEntry{Key, Stream, Image, Bytes});
    index_.emplace(Key, order_.begin());
    bytes_ += Bytes;
    while (bytes_ > TKQThumbnail::kPictureCacheBytes && order_.size() > 1) Erase(index_.find(order_.back().Key));
  }
  void Drop(const void* Key) {
    std::lock_guard Lock(mutex_);
    if (auto It = index_.find(Key); It != index_.end()) Erase(It);
  }
  int64_t Bytes() {
    std::lock_guard Lock(mutex_);
    return bytes_;
  }

 private:
  static constexpr int64_t kEntryBytes = 64;
  struct TEntry {
    const void* Key;
    const TBMPMemoryStream* Stream;
    QImage Image;
    int64_t Bytes;
  };
  void Erase(std::unordered_map<const void*, std::list<TEntry>::iterator>::iterator It) {
    bytes_ -= It->second->Bytes;
    GiveBackShownPicture(std::move(It->second->Image));
    order_.erase(It->second);
    index_.erase(It);
  }

  std::mutex mutex_;
  std::list<TEntry> order_;
  std::unordered_map<const void*, std::list<TEntry>::iterator> index_;
  int64_t bytes_ = 0;
};

// Never destroyed: a page may outlive static destruction's order.
TPictureCache& PictureCache() {
  static auto* Cache = new TPictureCache;
  return *Cache;
}

}  // namespace

struct TKQThumbnail::TPictureKey {
  TPictureKey() = default;
  TPictureKey(const TPictureKey&) = delete;
  TPictureKey& operator=(const TPictureKey&) = delete;
  ~TPictureKey() { PictureCache().Drop(this); }
};

TKQThumbnail::TKQThumbnail(int32_t Page, TBMPMemoryStream* Picture, TPDFMemoryStream* PDF)
    : PictureStream(Picture), PDFStream(PDF), PictureKey(std::make_shared<TPictureKey>()) {
  SetPageNumber(Page);
}

TKQThumbnail::~TKQThumbnail() {
  TKQMemoryStream::Release(PictureStream);
  TKQMemoryStream::Release(PDFStream);
}

std::unique_ptr<TKQThumbnail> TKQThumbnail::Clone(int32_t Page) const {
  if (PictureStream) PictureStream->AddRef();
  if (PDFStream) PDFStream->AddRef();
  auto Copy = std::make_unique<TKQThumbnail>(Page, PictureStream, PDFStream);
  Copy->AnnotationCount = AnnotationCount;
  Copy->PictureKey = PictureKey;
  return Copy;
}

void TKQThumbnail::ReplacePage(TPDFMemoryStream* PDF, TBMPMemoryStream* Picture) {
  TKQMemoryStream::Release(PictureStream);
  TKQMemoryStream::Release(PDFStream);
  PictureStream = Picture;
  PDFStream = PDF;
  PictureKey = std::make_shared<TPictureKey>();
}

void TKQThumbnail::SetPageNumber(int32_t Value) {
  PageNumber = Value;
  NumberText = std::to_string(Value);
}

bool TKQThumbnail::SetSelected(bool Value) {
  if (Value != Selected) {
    Selected = Value;
    if (Value)
      DrawFlags |= 4;
    else
      DrawFlags &= uint8_t(~4);
  }
  return Selected;
}

namespace {
// The arrow pictures, reduced to 64 x 64 once: the shared ones, or read here before they are loaded.
const QImage& MarkerPicture(bool Left) {
  const platform::ui::TPicture& Shared = Left ? ArrowLeftPicture : ArrowRightPicture;
  if (!Shared.Empty()) return Shared.Graphic;
  static const QImage Pictures[2] = {platform::ui::ReadPictureFile(ImagesFolder + "QMD_Right128.png")
                                         .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                     platform::ui::ReadPictureFile(ImagesFolder + "QMD_Left128.png")
                                         .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
  return Pictures[Left ? 1 : 0];
}

}  // namespace

QImage TKQThumbnail::Picture() const {
  if (!PictureStream) return QImage();
  TPictureCache& Cache = PictureCache();
  if (std::optional<QImage> Found = Cache.Find(PictureKey.get(), PictureStream)) return *Found;
  QImage Image = DecodeShownPicture(*PictureStream);
  // Decoded, the bytes are held by the cache: where they lie in the spool, the system may drop them.
  PictureStream->LetGo();
  Cache.Put(PictureKey.get(), PictureStream, Image);
  return Image;
}

void TKQThumbnail::KeepShown(const QImage& Image) {
  if (PictureStream) PictureCache().Put(PictureKey.get(), PictureStream, Image);
}

int64_t TKQThumbnail::CachedPictureBytes() { return PictureCache().Bytes(); }

void TKQThumbnail::Paint(QPainter& Painter, int32_t X, uint32_t Background) const {
  Painter.fillRect(X, 0, kCellWidth, kSize, ui::ToQColor(Background));
  const QImage Image = Picture();
  if (!Image.isNull()) Painter.drawImage(X + 2, 2, Image);
  if (!NumberText.empty()) {
    ui::TFont Font;
    Painter.setFont(Font.ToQFont());
    const QFontMetrics Metrics(Painter.font());
    const QString Text = ui::ToQString(NumberText);
    const int32_t W = Metrics.horizontalAdvance(Text), H = Metrics.height();
    // White behind the number, 8 pixels inside the cell's bottom right.
    const QRect Box(X + kSize - 8 - W, kSize - 8 - H, W, H);
    Painter.fillRect(Box, Qt::white);
    Painter.setPen(Qt::black);
    Painter.drawText(Box, Qt::AlignCenter, Text);
  }
  if (DrawFlags & 3) {
    // The insertion marker: the arrow picture on the side the pages go (2 from the left edge, or
    // its right edge at 162).
    const bool Left = DrawFlags & 1;
    const QImage& Arrow = MarkerPicture(Left);
    Painter.drawImage(QRect(Left ? X + 2 : X + 162 - Arrow.width(), 10, Arrow.width(), Arrow.height()), Arrow);
  }
  if (DrawFlags & 4) {
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QColor(255, 0, 0));
    Painter.drawRect(X, 0, kSize, 2);
    Painter.drawRect(X, kSize - 2, kSize, 2);
    Painter.drawRect(X, 0, 2, kSize);
    Painter.drawRect(X + kSize - 2, 0, 2, kSize);
    Painter.setBrush(Qt::NoBrush);
  }
}

}  // namespace app
