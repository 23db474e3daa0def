// The metafile player's bitmap records: each DIB becomes an image resource placed by the painter.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/api/images/Image.h"
#include "engine/api/metafiles/Metafile.h"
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

// What a blit record gives: the destination, the raster operation, the DIB, the source rectangle
// (SX, SY, SW, SH: top-down, or bottom-up for StretchDIBits' own bottom-up DIBs) and a monochrome
// mask whose set bits say which source pixels are drawn.
struct TBlit {
  int32_t X = 0, Y = 0, CX = 0, CY = 0;
  uint32_t Rop = 0x00CC0020, OffBmi = 0, CbBmi = 0, OffBits = 0, CbBits = 0;
  int32_t SX = 0, SY = 0, SW = 0, SH = 0, MaskX = 0, MaskY = 0;
  size_t MaskAt = 0;
  std::array<int32_t, 6> Corners{};
};

// The part of the DIB a blit draws: Cut when the source rectangle is a part of it.
struct TSourceCut {
  TDibShape Shape;
  int32_t Left = 0, Top = 0;
  bool Cut = false;
};

void ReadBlitFields(const TEmfRecord& R, TBlit& B) {
  using namespace platform::gdi;
  B.X = I32(R, 24);
  B.Y = I32(R, 28);
  B.CX = I32(R, 32);
  B.CY = I32(R, 36);
  B.Rop = U32(R, 40);
  B.OffBmi = U32(R, 84);
  B.CbBmi = U32(R, 88);
  B.OffBits = U32(R, 92);
  B.CbBits = U32(R, 96);
  if (B.OffBmi == 0 || B.OffBits == 0) return;
  B.SX = I32(R, 44);
  B.SY = I32(R, 48);
  const bool ownSize = R.Type != EMR_BITBLT && R.Type != EMR_MASKBLT;
  B.SW = ownSize ? I32(R, 100) : B.CX;
  B.SH = ownSize ? I32(R, 104) : B.CY;
  if (R.Type == EMR_MASKBLT) {
    B.MaskX = I32(R, 100);
    B.MaskY = I32(R, 104);
    B.MaskAt = 112;
  }
}

void ReadStretchDIBitsFields(const TEmfRecord& R, TBlit& B) {
  B.X = I32(R, 24);
  B.Y = I32(R, 28);
  B.SX = I32(R, 32);
  B.SY = I32(R, 36);
  B.SW = I32(R, 40);
  B.SH = I32(R, 44);
  B.OffBmi = U32(R, 48);
  B.CbBmi = U32(R, 52);
  B.OffBits = U32(R, 56);
  B.CbBits = U32(R, 60);
  B.Rop = U32(R, 68);
  B.CX = I32(R, 72);
  B.CY = I32(R, 76);
}

void ReadPlgBltFields(const TEmfRecord& R, TBlit& B) {
  // The corners of the parallelogram (top-left, top-right, bottom-left of the source); the
  // bounding box serves the rectangle the record is otherwise treated as.
  const int32_t x0 = I32(R, 24), y0 = I32(R, 28), x1 = I32(R, 32), y1 = I32(R, 36), x2 = I32(R, 40), y2 = I32(R, 44);
  B.Corners = {x0, y0, x1, y1, x2, y2};
  B.X = std::min({x0, x1, x2});
  B.Y = std::min({y0, y1, y2});
  B.CX = int32_t(std::clamp<int64_t>(int64_t(std::max({x0, x1, x2})) - B.X, INT32_MIN, INT32_MAX));
  B.CY = int32_t(std::clamp<int64_t>(int64_t(std::max({y0, y1, y2})) - B.Y, INT32_MIN, INT32_MAX));
  B.SX = I32(R, 48);
  B.SY = I32(R, 52);
  B.SW = I32(R, 56);
  B.SH = I32(R, 60);
  B.OffBmi = U32(R, 96);
  B.CbBmi = U32(R, 100);
  B.OffBits = U32(R, 104);
  B.CbBits = U32(R, 108);
  B.MaskX = I32(R, 112);
  B.MaskY = I32(R, 116);
  B.MaskAt = 124;
}

// The source transform maps the source rectangle's logical units to the DIB's pixels; one without
// scale (as most writers leave it zeroed) says nothing.
void ApplySourceTransform(const TEmfRecord& R, TBlit& B) {
  if (B.OffBmi == 0 || B.OffBits == 0 || R.Type == gdi::EMR_STRETCHDIBITS) return;
  const size_t at = R.Type == gdi::EMR_PLGBLT ? 64 : 52;
  const double m11 = F32(R, at), m12 = F32(R, at + 4), m21 = F32(R, at + 8), m22 = F32(R, at + 12),
               dx = F32(R, at + 16), dy = F32(R, at + 20);
  if (m11 == 0 || m22 == 0) return;
  const auto pixel = [](double v) { return int32_t(std::clamp<double>(std::round(v), INT32_MIN, INT32_MAX)); };
  const int32_t tx = pixel(B.SX * m11 + B.SY * m21 + dx), ty = pixel(B.SX * m12 + B.SY * m22 + dy);
  B.SX = tx;
  B.SY = ty;
  B.SW = pixel(B.SW * m11);
  B.SH = pixel(B.SH * m22);
}

// The blit's fields, false for a record that is no blit.
bool ReadBlit(const TEmfRecord& R, TBlit& B) {
  using namespace platform::gdi;
  switch (R.Type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      ReadBlitFields(R, B);
      break;
    case EMR_STRETCHDIBITS:
      ReadStretchDIBitsFields(R, B);
      break;
    case EMR_PLGBLT:
      ReadPlgBltFields(R, B);
      break;
    default:
      return false;
  }
  ApplySourceTransform(R, B);
  return true;
}

// Only the source rectangle is drawn: a part of the DIB is cut out of it; a rectangle that is the
// whole DIB, or does not lie inside it, takes the DIB as it is.
TSourceCut FindSourceCut(const TEmfRecord& R, const TBlit& B) {
  TSourceCut c;
  const TDibShape& shape = c.Shape;
  if (ReadDibShape(R, B.OffBmi, c.Shape) && B.SW > 0 && B.SH > 0 && B.SX >= 0 && B.SY >= 0 &&
      int64_t(B.SX) + B.SW <= shape.Width && int64_t(B.SY) + B.SH <= shape.Height &&
      (B.SW != shape.Width || B.SH != shape.Height)) {
    c.Left = B.SX;
    // StretchDIBits counts a bottom-up DIB's rows from its bottom.
    c.Top = R.Type == gdi::EMR_STRETCHDIBITS && shape.BottomUp ? shape.Height - (B.SY + B.SH) : B.SY;
    c.Cut = true;
  }
  return c;
}

// A blend of per-pixel alpha (AC_SRC_ALPHA) from a 32-bit DIB: colours taken back from their
// premultiplied form, the alpha as the soft mask.
void LoadPremultiplied(TPDFStructure* Structure, void* Sender, const TEmfRecord& R, const TBlit& B, const TSourceCut& C,
                       TPDFImage& Image) {
  const TDibShape& shape = C.Shape;
  const uint64_t stride = uint64_t(shape.Width) * 4;
  if (stride * uint64_t(shape.Height) > B.CbBits) throw EMetafileRecordDamaged("the bitmap bits run past the record");
  const int32_t left0 = C.Cut ? C.Left : 0, w = C.Cut ? B.SW : shape.Width, h = C.Cut ? B.SH : shape.Height;
  const int32_t top0 = C.Cut ? C.Top : 0;
  platform::TBitmap part;
  part.SetPixelFormat(platform::TPixelFormat::pf24bit);
  part.SetSize(w, h);
  std::string grey;
  grey.reserve(size_t(w) * size_t(h));
  for (int32_t j = 0; j < h; ++j) {
    const int64_t row = top0 + j;
    const uint8_t* from =
        R.Bytes.Data + B.OffBits + stride * uint64_t(shape.BottomUp ? shape.Height - 1 - row : row) + size_t(left0) * 4;
    uint8_t* to = part.ScanLine(j);
    for (int32_t i = 0; i < w; ++i, from += 4, to += 3) {
      const uint32_t a = from[3];
      for (int k = 0; k < 3; ++k) to[k] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (from[k] * 255 + a / 2) / a));
      grey.push_back(char(a));
    }
  }
  if (!Image.LoadFromBitmap(part, nullptr, false, false)) throw EMetafileRecordDamaged("the bitmap cannot be read");
  AttachSoftMask(Structure, Sender, Image, grey, w, h);
}

void LoadCut(platform::TMemoryStream& Bmp, const TBlit& B, const TSourceCut& C, TPDFImage& Image) {
  platform::TBitmap whole;
  whole.LoadFromStream(Bmp);
  if (whole.Width() != C.Shape.Width || whole.Height() != C.Shape.Height)
    throw EMetafileRecordDamaged("the bitmap cannot be read");
  whole.SetPixelFormat(platform::TPixelFormat::pf24bit);
  platform::TBitmap part;
  part.SetPixelFormat(platform::TPixelFormat::pf24bit);
  part.SetSize(B.SW, B.SH);
  for (int32_t row = 0; row < B.SH; ++row)
    std::copy_n(whole.ScanLine(C.Top + row) + size_t(C.Left) * 3, size_t(B.SW) * 3, part.ScanLine(row));
  if (!Image.LoadFromBitmap(part, nullptr, false, false)) throw EMetafileRecordDamaged("the bitmap cannot be read");
}

// The image of the blit's DIB (Bmp, a BMP file of it), the source rectangle cut out.
void LoadBlitImage(TPDFStructure* Structure, void* Sender, const TEmfRecord& R, const TBlit& B, const TSourceCut& C,
                   const std::string& Bmp, TPDFImage& Image) {
  platform::TMemoryStream m;
  m.WriteBuffer(Bmp.data(), int64_t(Bmp.size()));
  m.SetPosition(0);
  const bool pixelAlpha = R.Type == gdi::EMR_ALPHABLEND && ((B.Rop >> 24) & 1) != 0 && C.Shape.BitCount == 32;
  if (pixelAlpha)
    LoadPremultiplied(Structure, Sender, R, B, C, Image);
  else if (C.Cut)
    LoadCut(m, B, C, Image);
  else if (!Image.LoadFromStream(m, 0))
    throw EMetafileRecordDamaged("the bitmap cannot be read");
}

// The mask is aligned with the source rectangle: image pixel (i, j) is source pixel (Left + i, Top + j),
// drawn where mask bit (MaskX + Left + i - SX, MaskY + Top + j - SY) is set.
void AttachBlitMask(TPDFStructure* Structure, void* Sender, const TEmfRecord& R, const TBlit& B, const TSourceCut& C,
                    TPDFImage& Image) {
  const uint32_t offMask = U32(R, B.MaskAt), cbMask = U32(R, B.MaskAt + 4), offMaskBits = U32(R, B.MaskAt + 8),
                 cbMaskBits = U32(R, B.MaskAt + 12);
  TDibShape mask;
  if (offMask == 0 || offMaskBits == 0 || cbMask < gdi::kBitmapInfoHeaderSize || !R.Bytes.Has(offMask, cbMask) ||
      !ReadDibShape(R, offMask, mask))
    return;
  if (mask.BitCount != 1) throw EMetafileRecordDamaged("the mask is not monochrome");
  const uint64_t stride = (uint64_t(mask.Width) + 31) / 32 * 4;
  if (stride * uint64_t(mask.Height) > cbMaskBits || !R.Bytes.Has(offMaskBits, cbMaskBits))
    throw EMetafileRecordDamaged("the mask bits run past the record");
  const int32_t w = Image.Width, h = Image.Height;
  std::string grey;
  grey.reserve(size_t(w) * size_t(h));
  for (int32_t j = 0; j < h; ++j) {
    const int64_t my2 = int64_t(B.MaskY) + C.Top + j - (C.Cut ? B.SY : 0);
    const bool rowIn = my2 >= 0 && my2 < mask.Height;
    const uint8_t* row =
        rowIn ? R.Bytes.Data + offMaskBits + stride * uint64_t(mask.BottomUp ? mask.Height - 1 - my2 : my2) : nullptr;
    for (int32_t i = 0; i < w; ++i) {
      const int64_t mx2 = int64_t(B.MaskX) + C.Left + i - (C.Cut ? B.SX : 0);
      const bool set = row && mx2 >= 0 && mx2 < mask.Width && (row[mx2 / 8] >> (7 - mx2 % 8)) & 1;
      grey.push_back(set ? char(0xFF) : char(0));
    }
  }
  AttachSoftMask(Structure, Sender, Image, grey, w, h);
}

void ApplyColorKeys(const TEmfRecord& R, uint32_t Rop, TPDFImage& Image) {
  if (R.Type == gdi::EMR_STRETCHBLT) {
    // Raster operations that keep the destination where the source is black or white make those
    // pixels transparent.
    const uint32_t index = (Rop >> 16) & 0xFF;
    static constexpr uint8_t kBlackKeys[] = {34, 38, 42, 46, 98, 102, 106, 110, 145, 162, 174, 226, 230, 234, 238};
    static constexpr uint8_t kWhiteKeys[] = {136, 137, 138, 139, 152, 153, 154, 155,
                                             166, 168, 169, 171, 184, 185, 186, 187};
    if (std::find(std::begin(kBlackKeys), std::end(kBlackKeys), index) != std::end(kBlackKeys))
      Image.SetColorKeyMask(0, 0, 0, 0, 0, 0);
    else if (std::find(std::begin(kWhiteKeys), std::end(kWhiteKeys), index) != std::end(kWhiteKeys))
      Image.SetColorKeyMask(1, 1, 1, 1, 1, 1);
  }
  if (R.Type == gdi::EMR_TRANSPARENTBLT) {
    const uint32_t key = Rop;
    const double r = (key & 0xFF) / 255.0, g = ((key >> 8) & 0xFF) / 255.0, b = ((key >> 16) & 0xFF) / 255.0;
    Image.SetColorKeyMask(r, g, b, r, g, b);
  }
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

void TPDFMetafile::PaintRasterOperation(const TEmfRecord& R, uint32_t Rop, double Left, double Top, double W,
                                        double H) {
  // No bitmap: the raster operation paints the rectangle with black, white or the brush.
  if (R.Type != gdi::EMR_BITBLT && R.Type != gdi::EMR_STRETCHBLT) return;
  const std::string saved = Painter->FillColorText;
  if (Rop == 0x00000042)
    Painter->SetFillColor(0, 0, 0);
  else if (Rop == 0x00FF0062)
    Painter->SetFillColor(1, 1, 1);
  else if (Rop != 0x00F00021 || !FillEnabled)
    return;
  Painter->DrawRectangle(true, false, Left, Top, W, H);
  Painter->SetFillColorText(saved);
}

const TEMFGraphicState* TPDFMetafile::BlendState(double Alpha) {
  // One state per opacity: a picture of many blends does not write a state for each.
  auto known = std::find_if(GStateList->begin(), GStateList->end(),
                            [&](const TEMFGraphicState& S) { return S.Kind == "AlphaBlend" && S.Value == Alpha; });
  if (known != GStateList->end()) return &*known;
  if (!Structure->OnAddObject) return nullptr;
  TPDFDictionary* state = Structure->NewDictionary();
  state->SetValue("Type", Structure->NewName("ExtGState"));
  state->SetValue("SMask", Structure->NewName("None"));
  state->SetValue("ca", Structure->NewNumeric(Alpha));
  state->SetValue("CA", Structure->NewNumeric(Alpha));
  int32_t number = 0, generation = 0;
  Structure->OnAddObject(this, number, generation, state);
  TEMFGraphicState s;
  s.Name = "BriskPDFGS" + NewRandomName();
  s.Reference = Structure->NewIndRef(number, generation);
  s.Kind = "AlphaBlend";
  s.Value = Alpha;
  GStateList->push_back(s);
  return &GStateList->back();
}

void TPDFMetafile::PlayBitmap(const TEmfRecord& R) {
  using namespace platform::gdi;
  TBlit b;
  if (!ReadBlit(R, b)) return;
  const double left = MapX(b.X, b.Y), top = MapY(b.X, b.Y), w = ScaleWidth(b.CX), h = ScaleHeight(b.CY);
  const std::string bmp = BmpFromRecord(R, b.OffBmi, b.CbBmi, b.OffBits, b.CbBits, false);
  if (bmp.empty()) {
    PaintRasterOperation(R, b.Rop, left, top, w, h);
    return;
  }
  if (b.Rop == 0x00AA0029) return;  // the destination stays as it is
  auto image = std::make_unique<TPDFImage>(Structure, FontList, "BriskPDFI" + NewRandomName());
  image->Compression = 1;
  image->UseJPEG = R.Type != EMR_PLGBLT;
  const TSourceCut cut = FindSourceCut(R, b);
  LoadBlitImage(Structure, this, R, b, cut, bmp, *image);
  if (b.MaskAt != 0 && image->GetMaskKind() == 0) AttachBlitMask(Structure, this, R, b, cut, *image);
  ApplyColorKeys(R, b.Rop, *image);
  TPDFImage* placed = image.get();
  ImageList->push_back(std::move(image));
  if (R.Type == EMR_ALPHABLEND) {
    if (const TEMFGraphicState* state = BlendState(((b.Rop >> 16) & 0xFF) / 255.0)) {
      Painter->SaveGraphicsState();
      Painter->SetGraphicsState(state->Name);
      Painter->DrawImage(placed, left, top, w, h);
      Painter->RestoreGraphicsState();
      return;
    }
  }
  if (R.Type == EMR_PLGBLT) {
    const auto& c = b.Corners;
    Painter->DrawImageParallelogram(placed, MapX(c[0], c[1]), MapY(c[0], c[1]), MapX(c[2], c[3]), MapY(c[2], c[3]),
                                    MapX(c[4], c[5]), MapY(c[4], c[5]));
    return;
  }
  Painter->DrawImage(placed, left, top, w, h);
}

}  // namespace engine
