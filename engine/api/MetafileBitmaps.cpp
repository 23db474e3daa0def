// The metafile player's bitmap records: each DIB becomes an image resource placed by the painter.
#include <algorithm>
#include <cmath>

#include "engine/api/Image.h"
#include "engine/api/Metafile.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

std::string TPDFMetafile::BmpFromRecord(const TEmfRecord& R, uint32_t InfoOffset, uint32_t InfoSize,
                                        uint32_t BitsOffset, uint32_t BitsSize, bool MonoPalette) {
  if (InfoOffset == 0 || BitsOffset == 0) return {};
  // A BITMAPINFO is a 40-byte header and at most 256 colours, whatever its size field says.
  const uint32_t info = std::min<uint32_t>(InfoSize, gdi::kBitmapInfoHeaderSize + 256 * 4);
  if (info < 12 || !R.Bytes.Has(InfoOffset, info))
    throw EMetafileRecordDamaged("the bitmap header runs past the record");
  if (!R.Bytes.Has(BitsOffset, BitsSize)) throw EMetafileRecordDamaged("the bitmap bits run past the record");
  std::string bmi(reinterpret_cast<const char*>(R.Bytes.Data + InfoOffset), info);
  uint32_t headerSize = 0;
  uint16_t bitCount = 0;
  R.Bytes.U32(InfoOffset, headerSize);
  R.Bytes.U16(InfoOffset + 14, bitCount);
  if (MonoPalette && headerSize == gdi::kBitmapInfoHeaderSize && bitCount == 1 && info >= headerSize + 8) {
    // A monochrome pattern paints its set bits in the text colour: entry 0 black, entry 1 white.
    const char entries[8] = {0, 0, 0, 0, char(0xFF), char(0xFF), char(0xFF), 0};
    std::copy(entries, entries + 8, bmi.begin() + headerSize);
  }
  std::string bmp = "BM";
  const uint64_t total = 14 + uint64_t(info) + BitsSize;
  gdi::PutU32(bmp, uint32_t(std::min<uint64_t>(total, UINT32_MAX)));
  gdi::PutU32(bmp, 0);
  gdi::PutU32(bmp, 14 + info);
  bmp += bmi;
  bmp.append(reinterpret_cast<const char*>(R.Bytes.Data + BitsOffset), BitsSize);
  return bmp;
}

void TPDFMetafile::PlayBitmap(const TEmfRecord& R) {
  using namespace platform::gdi;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t rop = 0x00CC0020, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
  switch (R.Type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      x = I32(R, 24);
      y = I32(R, 28);
      cx = I32(R, 32);
      cy = I32(R, 36);
      rop = U32(R, 40);
      offBmi = U32(R, 84);
      cbBmi = U32(R, 88);
      offBits = U32(R, 92);
      cbBits = U32(R, 96);
      break;
    case EMR_STRETCHDIBITS:
      x = I32(R, 24);
      y = I32(R, 28);
      offBmi = U32(R, 48);
      cbBmi = U32(R, 52);
      offBits = U32(R, 56);
      cbBits = U32(R, 60);
      rop = U32(R, 68);
      cx = I32(R, 72);
      cy = I32(R, 76);
      break;
    case EMR_PLGBLT: {
      // The parallelogram's bounding box: rotation and shear are not kept.
      const int32_t x0 = I32(R, 24), y0 = I32(R, 28), x1 = I32(R, 32), y1 = I32(R, 36), x2 = I32(R, 40),
                    y2 = I32(R, 44);
      x = std::min({x0, x1, x2});
      y = std::min({y0, y1, y2});
      cx = int32_t(std::clamp<int64_t>(int64_t(std::max({x0, x1, x2})) - x, INT32_MIN, INT32_MAX));
      cy = int32_t(std::clamp<int64_t>(int64_t(std::max({y0, y1, y2})) - y, INT32_MIN, INT32_MAX));
      offBmi = U32(R, 96);
      cbBmi = U32(R, 100);
      offBits = U32(R, 104);
      cbBits = U32(R, 108);
      break;
    }
    default:
      return;
  }
  const double left = MapX(x, y), top = MapY(x, y), w = ScaleWidth(cx), h = ScaleHeight(cy);
  const std::string bmp = BmpFromRecord(R, offBmi, cbBmi, offBits, cbBits, false);
  if (bmp.empty()) {
    // No bitmap: the raster operation paints the rectangle with black, white or the brush.
    if (R.Type != EMR_BITBLT && R.Type != EMR_STRETCHBLT) return;
    const std::string saved = Painter->FillColorText;
    if (rop == 0x00000042)
      Painter->SetFillColor(0, 0, 0);
    else if (rop == 0x00FF0062)
      Painter->SetFillColor(1, 1, 1);
    else if (rop != 0x00F00021 || !FillEnabled)
      return;
    Painter->DrawRectangle(true, false, left, top, w, h);
    Painter->SetFillColorText(saved);
    return;
  }
  if (rop == 0x00AA0029) return;  // the destination stays as it is
  auto image = std::make_unique<TPDFImage>(Structure, FontList, "BriskPDFI" + NewRandomName());
  image->Compression = 1;
  image->UseJPEG = R.Type != EMR_PLGBLT;
  platform::TMemoryStream m;
  m.WriteBuffer(bmp.data(), int64_t(bmp.size()));
  m.SetPosition(0);
  if (!image->LoadFromStream(m, 0)) throw EMetafileRecordDamaged("the bitmap cannot be read");
  if (R.Type == EMR_TRANSPARENTBLT) {
    const uint32_t key = rop;
    const double r = (key & 0xFF) / 255.0, g = ((key >> 8) & 0xFF) / 255.0, b = ((key >> 16) & 0xFF) / 255.0;
    image->SetColorKeyMask(r, g, b, r, g, b);
  }
  TPDFImage* placed = image.get();
  ImageList->push_back(std::move(image));
  if (R.Type == EMR_ALPHABLEND) {
    const double alpha = ((rop >> 16) & 0xFF) / 255.0;
    TPDFDictionary* state = Structure->NewDictionary();
    state->SetValue("Type", Structure->NewName("ExtGState"));
    state->SetValue("ca", Structure->NewNumeric(alpha));
    state->SetValue("CA", Structure->NewNumeric(alpha));
    int32_t number = 0, generation = 0;
    if (Structure->OnAddObject) {
      Structure->OnAddObject(this, number, generation, state);
      TEMFGraphicState s;
      s.Name = "BriskPDFGS" + NewRandomName();
      s.Reference = Structure->NewIndRef(number, generation);
      GStateList->push_back(s);
      Painter->SaveGraphicsState();
      Painter->SetGraphicsState(s.Name);
      Painter->DrawImage(placed, left, top, w, h);
      Painter->RestoreGraphicsState();
      return;
    }
  }
  Painter->DrawImage(placed, left, top, w, h);
}

}  // namespace engine
