/*
 * Turns a JBIG2 page into a BMP file image and passes JPX bytes through in pieces. Two flags steer
 * the JBIG2 side: decoded_ stays set once the work was tried, while each restart clears given_, so
 * the kept image is served again without decoding. Both classes deliver through the base's buffer
 * and so fall under its size limit.
 */
#include "objlib/filters/JBIG2Stream.h"

#include <algorithm>
#include <cstring>

#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

TvnJBIG2Stream::TvnJBIG2Stream(TvnStream* ASource, TvnStream* AGlobals, bool AInvert)
    : TvnDecodeStream(ASource, skJBIG2), globals_(TvnStreamRef::Share(AGlobals)), invert_(AInvert) {}

bool TvnJBIG2Stream::Produce(std::string& Out) {
  if (given_) return false;
  given_ = true;
  if (!decoded_) {
    // Set before the work, so a failed decode is not tried again: after a reset bmp_ is still
    // empty and the stream simply ends.
    decoded_ = true;
    const std::string Data = ReadSource();
    std::string Globals;
    if (globals_) {
      // The globals stream is shared and may stand anywhere, so it is rewound before it is read.
      globals_->Reset();
      for (int C = globals_->GetChar(); C >= 0; C = globals_->GetChar()) Globals.push_back(static_cast<char>(C));
    }
    pdfbase::TJBIG2Limits L;
    L.MaxImagePixels = Limits().MaxImagePixels;
    pdfbase::TJBIG2Page Page;
    if (!pdfbase::DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
                                  reinterpret_cast<const uint8_t*>(Globals.data()), Globals.size(), Page, L)) {
      NoteProblem("no JBIG2 page could be decoded");
      return false;
    }
    platform::TBitmap Bitmap;
    try {
      Bitmap.Recreate(Page.width, Page.height, platform::TPixelFormat::pf1bit, 0);
      // The two row strides may be padded differently, so each row copies the shorter of them and
      // stays inside both buffers.
      const size_t Row = std::min<size_t>(size_t(Page.rowStride), size_t(Bitmap.RowBytes()));
      for (int32_t Y = 0; Y < Page.height; ++Y)
        std::memcpy(Bitmap.ScanLine(Y), Page.bits.data() + size_t(Y) * size_t(Page.rowStride), Row);
      // A set bit is a black pixel: with Invert index 1 shows black, otherwise white.
      const platform::TRGBQuad Black{0, 0, 0, 0}, White{255, 255, 255, 0};
      Bitmap.SetPalette(invert_ ? std::vector<platform::TRGBQuad>{White, Black}
                                : std::vector<platform::TRGBQuad>{Black, White});
      if (globals_) Bitmap.SetPixelFormat(platform::TPixelFormat::pf8bit);
      platform::TMemoryStream Bmp;
      Bitmap.SaveToStream(Bmp);
      bmp_.assign(reinterpret_cast<const char*>(Bmp.Memory()), static_cast<size_t>(Bmp.Size()));
    } catch (const platform::Exception& E) {
      NoteProblem(std::string("JBIG2 page not kept: ") + E.what());
      return false;
    }
  }
  Out = bmp_;
  return !Out.empty();
}

bool TvnJPXStream::Produce(std::string& Out) {
  TvnStream* S = Source();
  if (S == nullptr) return false;
  constexpr size_t kPiece = size_t(64) << 10;
  Out.reserve(kPiece);
  for (int C = S->GetChar(); C >= 0; C = S->GetChar()) {
    Out.push_back(static_cast<char>(C));
    // Stops at 65,536 bytes; the source keeps its place and the next call goes on from there.
    if (Out.size() >= kPiece) break;
  }
  return !Out.empty();
}

}  // namespace objlib
