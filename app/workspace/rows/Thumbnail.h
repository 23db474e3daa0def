// One page of a strip: not a widget but an object the strip paints into its 172-pixel cell and
// hit-tests. It holds the page's picture (a 160 x 160 BMP) and its one-page PDF by reference, so copies
// of a page share them. The picture is decoded when first drawn, or by the worker that made it, and
// kept, ready to draw, in a cache of the most recently drawn pictures bounded in bytes (so that a row
// of thousands of pages does not hold every picture twice); copies of a page share it, and a new
// stream drops it.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <string>

#include "app/workspace/pages/PageStreams.h"

namespace app {

class TKQThumbnail {
 public:
  static constexpr int32_t kCellWidth = 172;
  static constexpr int32_t kSize = 164;
  static constexpr int32_t kPictureSize = 160;

  // Takes the caller's references of both streams (either may be null).
  TKQThumbnail(int32_t PageNumber, TBMPMemoryStream* Picture, TPDFMemoryStream* PDF);
  ~TKQThumbnail();
  TKQThumbnail(const TKQThumbnail&) = delete;
  TKQThumbnail& operator=(const TKQThumbnail&) = delete;

  // A new thumbnail of the same page: both streams shared (one more reference each) and the
  // annotation count kept; selection and marks start clear.
  std::unique_ptr<TKQThumbnail> Clone(int32_t Page) const;
  // Takes new streams (the caller's references pass here) and releases the old ones.
  void ReplacePage(TPDFMemoryStream* PDF, TBMPMemoryStream* Picture);
  void SetPageNumber(int32_t Value);
  bool SetSelected(bool Value);
  // The red frame of the page under the mouse; clearing it leaves a selected page's frame.
  void DrawHoverFrame() { DrawFlags |= 4; }
  void ClearHoverFrame() {
    if (!Selected) DrawFlags &= uint8_t(~4);
  }
  // Draws the cell with its left edge at X: picture, page number and, when selected or hovered,
  // the red frame.
  void Paint(QPainter& Painter, int32_t X, uint32_t Background) const;
  // The picture as an image (null when the stream holds no BMP), decoded from the stream only when
  // the cache does not hold it.
  QImage Picture() const;
  // Image, decoded from the picture stream elsewhere (DecodeShownPicture), as the cache's newest.
  void KeepShown(const QImage& Image);
  // The bytes the decoded pictures of every page take, and their bound.
  static int64_t CachedPictureBytes();
  static constexpr int64_t kPictureCacheBytes = int64_t(32) << 20;

  std::string Name;
  int32_t PageNumber = 0;
  std::string NumberText;
  bool Selected = false;
  // Bit 0 left insertion marker, bit 1 right one, bit 2 frame drawn.
  uint8_t DrawFlags = 0;
  // 0 none, 1 cut, 2 copied.
  uint8_t ClipboardMark = 0;
  int32_t AnnotationCount = 0;
  TBMPMemoryStream* PictureStream = nullptr;
  TPDFMemoryStream* PDFStream = nullptr;

 private:
  // Names the decoded picture of PictureStream in the cache while any copy of the page holds it;
  // the last one gone takes the picture with it.
  struct TPictureKey;
  std::shared_ptr<TPictureKey> PictureKey;
};

}  // namespace app
