// The metafile player's bitmap records: each DIB becomes an image resource placed by the painter.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/api/Image.h"
#include "engine/api/Metafile.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace gdi = platform::gdi;
using gdi::TEmfRecord;
using namespace metafile;

namespace {

// A DIB's sides and row order as its header gives them.
struct TDibShape {
  int32_t Width = 0, Height = 0;  // Height positive
  bool BottomUp = true;
  uint16_t BitCount = 0;
};

bool ReadDibShape(const TEmfRecord& R, uint32_t InfoOffset, TDibShape& Shape) {
  uint32_t headerSize = 0;
  int32_t w = 0, h = 0;
  if (!R.Bytes.U32(InfoOffset, headerSize) || headerSize < gdi::kBitmapInfoHeaderSize) return false;
  if (!R.Bytes.I32(InfoOffset + 4, w) || !R.Bytes.I32(InfoOffset + 8, h) ||
      !R.Bytes.U16(InfoOffset + 14, Shape.BitCount))
    return false;
  if (w <= 0 || h == 0 || h == INT32_MIN) return false;
  Shape.Width = w;
  Shape.Height = h < 0 ? -h : h;
  Shape.BottomUp = h > 0;
  return true;
}

// Grey (one byte a pixel, W x H) as the soft mask of Image.
void AttachSoftMask(TPDFStructure* Structure, void* Sender, TPDFImage& Image, const std::string& Grey, int32_t W,
                    int32_t H) {
  TPDFStream* smask = Structure->NewStreamWith("", Structure->NewDictionary());
  smask->SetData(pdfbase::FlateCompress(Grey));
  TPDFDictionary* d = smask->Dict.get();
  d->SetValue("Type", Structure->NewName("XObject"));
  d->SetValue("Subtype", Structure->NewName("Image"));
  d->SetValue("Width", Structure->NewNumeric(W));
  d->SetValue("Height", Structure->NewNumeric(H));
  d->SetValue("ColorSpace", Structure->NewName("DeviceGray"));
  d->SetValue("BitsPerComponent", Structure->NewNumeric(8));
  d->SetValue("Filter", Structure->NewName("FlateDecode"));
  int32_t number = 0, generation = 0;
  Structure->OnAddObject(Sender, number, generation, smask);
  Image.SetMaskReference(number, generation, 2);
}

}  // namespace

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
  // The source rectangle (sx, sy, sw, sh: top-down, or bottom-up for StretchDIBits' own bottom-up
  // DIBs) and a monochrome mask whose set bits say which source pixels are drawn.
  int32_t sx = 0, sy = 0, sw = 0, sh = 0, mx = 0, my = 0;
  size_t maskAt = 0;
  std::array<int32_t, 6> corners{};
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
      if (offBmi != 0 && offBits != 0) {
        sx = I32(R, 44);
        sy = I32(R, 48);
        const bool ownSize = R.Type != EMR_BITBLT && R.Type != EMR_MASKBLT;
        sw = ownSize ? I32(R, 100) : cx;
        sh = ownSize ? I32(R, 104) : cy;
        if (R.Type == EMR_MASKBLT) {
          mx = I32(R, 100);
          my = I32(R, 104);
          maskAt = 112;
        }
      }
      break;
    case EMR_STRETCHDIBITS:
      x = I32(R, 24);
      y = I32(R, 28);
      sx = I32(R, 32);
      sy = I32(R, 36);
      sw = I32(R, 40);
      sh = I32(R, 44);
      offBmi = U32(R, 48);
      cbBmi = U32(R, 52);
      offBits = U32(R, 56);
      cbBits = U32(R, 60);
      rop = U32(R, 68);
      cx = I32(R, 72);
      cy = I32(R, 76);
      break;
    case EMR_PLGBLT: {
      // The corners of the parallelogram (top-left, top-right, bottom-left of the source); the
      // bounding box serves the rectangle the record is otherwise treated as.
      const int32_t x0 = I32(R, 24), y0 = I32(R, 28), x1 = I32(R, 32), y1 = I32(R, 36), x2 = I32(R, 40),
                    y2 = I32(R, 44);
      corners = {x0, y0, x1, y1, x2, y2};
      x = std::min({x0, x1, x2});
      y = std::min({y0, y1, y2});
      cx = int32_t(std::clamp<int64_t>(int64_t(std::max({x0, x1, x2})) - x, INT32_MIN, INT32_MAX));
      cy = int32_t(std::clamp<int64_t>(int64_t(std::max({y0, y1, y2})) - y, INT32_MIN, INT32_MAX));
      sx = I32(R, 48);
      sy = I32(R, 52);
      sw = I32(R, 56);
      sh = I32(R, 60);
      offBmi = U32(R, 96);
      cbBmi = U32(R, 100);
      offBits = U32(R, 104);
      cbBits = U32(R, 108);
      mx = I32(R, 112);
      my = I32(R, 116);
      maskAt = 124;
      break;
    }
    default:
      return;
  }
  if (offBmi != 0 && offBits != 0 && R.Type != EMR_STRETCHDIBITS) {
    // The source transform maps the source rectangle's logical units to the DIB's pixels; one
    // without scale (as most writers leave it zeroed) says nothing.
    const size_t at = R.Type == EMR_PLGBLT ? 64 : 52;
    const double m11 = F32(R, at), m12 = F32(R, at + 4), m21 = F32(R, at + 8), m22 = F32(R, at + 12),
                 dx = F32(R, at + 16), dy = F32(R, at + 20);
    if (m11 != 0 && m22 != 0) {
      const auto pixel = [](double v) { return int32_t(std::clamp<double>(std::round(v), INT32_MIN, INT32_MAX)); };
      const int32_t tx = pixel(sx * m11 + sy * m21 + dx), ty = pixel(sx * m12 + sy * m22 + dy);
      sx = tx;
      sy = ty;
      sw = pixel(sw * m11);
      sh = pixel(sh * m22);
    }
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
  // Only the source rectangle is drawn: a part of the DIB is cut out of it; a rectangle that is the
  // whole DIB, or does not lie inside it, takes the DIB as it is.
  TDibShape shape;
  int32_t cutLeft = 0, cutTop = 0;
  bool cut = false;
  if (ReadDibShape(R, offBmi, shape) && sw > 0 && sh > 0 && sx >= 0 && sy >= 0 && int64_t(sx) + sw <= shape.Width &&
      int64_t(sy) + sh <= shape.Height && (sw != shape.Width || sh != shape.Height)) {
    cutLeft = sx;
    // StretchDIBits counts a bottom-up DIB's rows from its bottom.
    cutTop = R.Type == EMR_STRETCHDIBITS && shape.BottomUp ? shape.Height - (sy + sh) : sy;
    cut = true;
  }
  // A blend of per-pixel alpha (AC_SRC_ALPHA) from a 32-bit DIB: colours taken back from their
  // premultiplied form, the alpha as the soft mask.
  const bool pixelAlpha = R.Type == EMR_ALPHABLEND && ((rop >> 24) & 1) != 0 && shape.BitCount == 32;
  if (pixelAlpha) {
    const uint64_t stride = uint64_t(shape.Width) * 4;
    if (stride * uint64_t(shape.Height) > cbBits) throw EMetafileRecordDamaged("the bitmap bits run past the record");
    const int32_t left0 = cut ? cutLeft : 0, w = cut ? sw : shape.Width, h = cut ? sh : shape.Height;
    const int32_t top0 = cut ? cutTop : 0;
    platform::TBitmap part;
    part.SetPixelFormat(platform::TPixelFormat::pf24bit);
    part.SetSize(w, h);
    std::string grey;
    grey.reserve(size_t(w) * size_t(h));
    for (int32_t j = 0; j < h; ++j) {
      const int64_t row = top0 + j;
      const uint8_t* from =
          R.Bytes.Data + offBits + stride * uint64_t(shape.BottomUp ? shape.Height - 1 - row : row) + size_t(left0) * 4;
      uint8_t* to = part.ScanLine(j);
      for (int32_t i = 0; i < w; ++i, from += 4, to += 3) {
        const uint32_t a = from[3];
        for (int k = 0; k < 3; ++k) to[k] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (from[k] * 255 + a / 2) / a));
        grey.push_back(char(a));
      }
    }
    if (!image->LoadFromBitmap(part, nullptr, false, false)) throw EMetafileRecordDamaged("the bitmap cannot be read");
    AttachSoftMask(Structure, this, *image, grey, w, h);
  } else if (cut) {
    platform::TBitmap whole;
    whole.LoadFromStream(m);
    if (whole.Width() != shape.Width || whole.Height() != shape.Height)
      throw EMetafileRecordDamaged("the bitmap cannot be read");
    whole.SetPixelFormat(platform::TPixelFormat::pf24bit);
    platform::TBitmap part;
    part.SetPixelFormat(platform::TPixelFormat::pf24bit);
    part.SetSize(sw, sh);
    for (int32_t row = 0; row < sh; ++row)
      std::copy_n(whole.ScanLine(cutTop + row) + size_t(cutLeft) * 3, size_t(sw) * 3, part.ScanLine(row));
    if (!image->LoadFromBitmap(part, nullptr, false, false)) throw EMetafileRecordDamaged("the bitmap cannot be read");
  } else if (!image->LoadFromStream(m, 0)) {
    throw EMetafileRecordDamaged("the bitmap cannot be read");
  }
  if (maskAt != 0 && image->GetMaskKind() == 0) {
    // The mask is aligned with the source rectangle: image pixel (i, j) is source pixel
    // (cutLeft + i, cutTop + j), drawn where mask bit (mx + cutLeft + i - sx, my + cutTop + j - sy) is set.
    const uint32_t offMask = U32(R, maskAt), cbMask = U32(R, maskAt + 4), offMaskBits = U32(R, maskAt + 8),
                   cbMaskBits = U32(R, maskAt + 12);
    TDibShape mask;
    if (offMask != 0 && offMaskBits != 0 && cbMask >= gdi::kBitmapInfoHeaderSize && R.Bytes.Has(offMask, cbMask) &&
        ReadDibShape(R, offMask, mask)) {
      if (mask.BitCount != 1) throw EMetafileRecordDamaged("the mask is not monochrome");
      const uint64_t stride = (uint64_t(mask.Width) + 31) / 32 * 4;
      if (stride * uint64_t(mask.Height) > cbMaskBits || !R.Bytes.Has(offMaskBits, cbMaskBits))
        throw EMetafileRecordDamaged("the mask bits run past the record");
      const int32_t w = image->Width, h = image->Height;
      std::string grey;
      grey.reserve(size_t(w) * size_t(h));
      for (int32_t j = 0; j < h; ++j) {
        const int64_t my2 = int64_t(my) + cutTop + j - (cut ? sy : 0);
        const bool rowIn = my2 >= 0 && my2 < mask.Height;
        const uint8_t* row =
            rowIn ? R.Bytes.Data + offMaskBits + stride * uint64_t(mask.BottomUp ? mask.Height - 1 - my2 : my2)
                  : nullptr;
        for (int32_t i = 0; i < w; ++i) {
          const int64_t mx2 = int64_t(mx) + cutLeft + i - (cut ? sx : 0);
          const bool set = row && mx2 >= 0 && mx2 < mask.Width && (row[mx2 / 8] >> (7 - mx2 % 8)) & 1;
          grey.push_back(set ? char(0xFF) : char(0));
        }
      }
      AttachSoftMask(Structure, this, *image, grey, w, h);
    }
  }
  if (R.Type == EMR_STRETCHBLT) {
    // Raster operations that keep the destination where the source is black or white make those
    // pixels transparent.
    const uint32_t index = (rop >> 16) & 0xFF;
    static constexpr uint8_t kBlackKeys[] = {34, 38, 42, 46, 98, 102, 106, 110, 145, 162, 174, 226, 230, 234, 238};
    static constexpr uint8_t kWhiteKeys[] = {136, 137, 138, 139, 152, 153, 154, 155,
                                             166, 168, 169, 171, 184, 185, 186, 187};
    if (std::find(std::begin(kBlackKeys), std::end(kBlackKeys), index) != std::end(kBlackKeys))
      image->SetColorKeyMask(0, 0, 0, 0, 0, 0);
    else if (std::find(std::begin(kWhiteKeys), std::end(kWhiteKeys), index) != std::end(kWhiteKeys))
      image->SetColorKeyMask(1, 1, 1, 1, 1, 1);
  }
  if (R.Type == EMR_TRANSPARENTBLT) {
    const uint32_t key = rop;
    const double r = (key & 0xFF) / 255.0, g = ((key >> 8) & 0xFF) / 255.0, b = ((key >> 16) & 0xFF) / 255.0;
    image->SetColorKeyMask(r, g, b, r, g, b);
  }
  TPDFImage* placed = image.get();
  ImageList->push_back(std::move(image));
  if (R.Type == EMR_ALPHABLEND) {
    const double alpha = ((rop >> 16) & 0xFF) / 255.0;
    // One state per opacity: a picture of many blends does not write a state for each.
    auto known = std::find_if(GStateList->begin(), GStateList->end(),
                              [&](const TEMFGraphicState& S) { return S.Kind == "AlphaBlend" && S.Value == alpha; });
    if (known == GStateList->end() && Structure->OnAddObject) {
      TPDFDictionary* state = Structure->NewDictionary();
      state->SetValue("Type", Structure->NewName("ExtGState"));
      state->SetValue("SMask", Structure->NewName("None"));
      state->SetValue("ca", Structure->NewNumeric(alpha));
      state->SetValue("CA", Structure->NewNumeric(alpha));
      int32_t number = 0, generation = 0;
      Structure->OnAddObject(this, number, generation, state);
      TEMFGraphicState s;
      s.Name = "BriskPDFGS" + NewRandomName();
      s.Reference = Structure->NewIndRef(number, generation);
      s.Kind = "AlphaBlend";
      s.Value = alpha;
      GStateList->push_back(s);
      known = GStateList->end() - 1;
    }
    if (known != GStateList->end()) {
      Painter->SaveGraphicsState();
      Painter->SetGraphicsState(known->Name);
      Painter->DrawImage(placed, left, top, w, h);
      Painter->RestoreGraphicsState();
      return;
    }
  }
  if (R.Type == EMR_PLGBLT) {
    const auto& c = corners;
    Painter->DrawImageParallelogram(placed, MapX(c[0], c[1]), MapY(c[0], c[1]), MapX(c[2], c[3]), MapY(c[2], c[3]),
                                    MapX(c[4], c[5]), MapY(c[4], c[5]));
    return;
  }
  Painter->DrawImage(placed, left, top, w, h);
}

}  // namespace engine
