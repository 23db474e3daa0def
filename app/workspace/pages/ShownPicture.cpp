/*
 * Turns a 24-bit BMP into a 32-bit picture, written into a spare one when the sizes match.
 * Pictures given back wait in one process-wide pool, whose mutex guards both the list and its byte
 * total. A BMP that is unreadable or unfit gives a null picture.
 */
#include "app/workspace/pages/ShownPicture.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/graphics/BitmapFile.h"

namespace app {

namespace {

class TSparePictures {
 public:
  void Give(QImage&& Picture) {
    // A later decoding overwrites the pixels as QRgb, so they must be 32-bit and have no other
    // holder.
    if (Picture.format() != QImage::Format_RGB32 || !Picture.isDetached()) return;
    std::lock_guard Lock(mutex_);
    // A 160 x 160 picture takes 160 * 160 * 4 = 102400 bytes, so 81 fit in the 8388608 allowed.
    if (bytes_ + Picture.sizeInBytes() > kSparePictureBytes) return;
    bytes_ += Picture.sizeInBytes();
    spare_.push_back(std::move(Picture));
  }
  // A spare of that size, or a null picture; spares of another size (the cells were resized) are
  // let go on the way.
  QImage Take(int32_t Width, int32_t Height) {
    // Declared outside the lock's scope, so the misfits free their pixels after the mutex is
    // released.
    std::vector<QImage> Other;
    QImage Found;
    {
      std::lock_guard Lock(mutex_);
      while (!spare_.empty() && Found.isNull()) {
        QImage Next = std::move(spare_.back());
        spare_.pop_back();
        bytes_ -= Next.sizeInBytes();
        if (Next.width() == Width && Next.height() == Height)
          Found = std::move(Next);
        else
          Other.push_back(std::move(Next));
      }
    }
    return Found;
  }

 private:
  std::mutex mutex_;
  std::vector<QImage> spare_;
  qsizetype bytes_ = 0;
};

// Never destroyed: pictures are given back from threads that may outlive static destruction's order.
TSparePictures& SparePictures() {
  static auto* Spares = new TSparePictures;
  return *Spares;
}

}  // namespace

QImage DecodeShownPicture(TBMPMemoryStream& Stream) {
  platform::TBytesViewStream Bytes(Stream.Memory(), Stream.Size());
  try {
    platform::TBitmapFileReader Reader(Bytes);
    const platform::TRowLayout& Layout = Reader.Layout();
    if (Reader.Bits() != 24 || !Reader.Whole() || Layout.Width > 4096 || Layout.Height > 4096) return QImage();
    QImage Image = SparePictures().Take(Layout.Width, Layout.Height);
    if (Image.isNull()) Image = QImage(Layout.Width, Layout.Height, QImage::Format_RGB32);
    for (int32_t y = 0; y < Layout.Height; ++y) {
      const uint8_t* S = Reader.Row(y);
      auto* D = reinterpret_cast<QRgb*>(Image.scanLine(y));
      // BMP pixels lie blue first, so S[2] is red; every pixel is set, leaving nothing of a
      // spare's old picture.
      for (int32_t x = 0; x < Layout.Width; ++x, S += 3) D[x] = qRgb(S[2], S[1], S[0]);
    }
    return Image;
  } catch (const platform::EInvalidGraphic&) {
    return QImage();
  }
}

void GiveBackShownPicture(QImage&& Picture) { SparePictures().Give(std::move(Picture)); }

}  // namespace app
