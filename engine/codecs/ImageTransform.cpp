/*
 * Stores an image as packed bytes and rewrites it whole: inversion, an added channel, another
 * sample depth, palette lookup and resizing. ReadRow unpacks a row to one integer a sample and
 * WriteRow packs it again, so a transform can use the same loop at each depth; one-bit inversion
 * and the 8-bit channel append work on the bytes directly. Transforms that change the layout fill
 * a second image row by row and hand it to Take at the end, so their source stays intact while it
 * is read. Row pointers do not outlive such a replacement.
 */
#include "engine/codecs/ImageTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/EngineLimits.h"
#include "pdfbase/CheckedMath.h"

namespace engine {

namespace {

bool ValidBits(int32_t Bits) { return Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8 || Bits == 16; }

// Bytes a row of W pixels of C samples of B bits takes; 0 when it does not fit the image limit.
int64_t RowBytesOf(int64_t W, int64_t H, int64_t C, int64_t B) {
  // The products are checked first, because a wrapped size could pass the limits below and lead to
  // too small a buffer.
  auto Pixels = pdfbase::CheckedMul<int64_t>(W, H);
  auto Bits = pdfbase::CheckedMul<int64_t>(W, C, B);
  if (!Pixels || !Bits || *Pixels > EngineLimits().MaxImagePixels) return 0;
  // Rounds up to whole bytes: 10 pixels of three 1-bit samples are 30 bits, and (30 + 7) / 8 gives
  // 4 bytes a row.
  const int64_t Row = (*Bits + 7) / 8;
  auto Total = pdfbase::CheckedMul<int64_t>(Row, H);
  if (!Total || *Total > EngineLimits().MaxDecodedStreamSize || Row > INT32_MAX) return 0;
  return Row;
}

}  // namespace

TNPLImage::TNPLImage(int32_t AWidth, int32_t AHeight, int32_t AComponents, int32_t ABitsPerComponent) {
  const int64_t Row = AWidth >= 1 && AHeight >= 1 && AComponents >= 1 && ValidBits(ABitsPerComponent)
                          ? RowBytesOf(AWidth, AHeight, AComponents, ABitsPerComponent)
                          : 0;
  // For a refused size the fields keep their defaults, and the assign below makes the matching
  // single byte, so Data starts with exactly RowBytes x Height bytes either way.
  if (Row > 0) {
    Width = AWidth;
    Height = AHeight;
    Components = AComponents;
    BitsPerComponent = ABitsPerComponent;
    RowBytes = int32_t(Row);
  }
  Data.assign(size_t(RowBytes) * size_t(Height), 0);
}

uint8_t* TNPLImage::GetRow(int32_t Row) {
  if (Row < 0 || Row >= Height) return nullptr;
  return Data.data() + size_t(Row) * size_t(RowBytes);
}

void TNPLImage::LoadData(const uint8_t* Buffer) {
  // Buffer must hold as many bytes as Data, row padding included; null leaves the pixels as they
  // are.
  if (Buffer) std::memcpy(Data.data(), Buffer, Data.size());
}

void TNPLImage::ReadRow(int32_t Row, TNPLImageIntegerArray& Samples) const {
  if (Row < 0 || Row >= Height) {
    Samples.clear();
    return;
  }
  const size_t Count = size_t(Width) * size_t(Components);
  Samples.resize(Count);
  const uint8_t* P = Data.data() + size_t(Row) * size_t(RowBytes);
  const int32_t B = BitsPerComponent;
  if (B == 16) {
    // High byte first, as WriteRow stores it: 0x12, 0x34 reads as 0x1234.
    for (size_t I = 0; I < Count; ++I) Samples[I] = int32_t(P[2 * I]) << 8 | P[2 * I + 1];
  } else if (B == 8) {
    for (size_t I = 0; I < Count; ++I) Samples[I] = P[I];
  } else {
    // The mask starts at the leftmost sample and moves right along with the shift. At two bits the
    // byte 0xB4 gives 2, 3, 1, 0; the mask has then run out to zero and the next byte begins.
    uint32_t Mask = B == 1 ? 0x80 : B == 2 ? 0xC0 : 0xF0;
    int32_t Shift = 8 - B;
    for (size_t I = 0; I < Count; ++I) {
      Samples[I] = int32_t((*P & Mask) >> Shift);
      Mask >>= B;
      Shift -= B;
      if (Mask == 0) {
        ++P;
        Mask = B == 1 ? 0x80 : B == 2 ? 0xC0 : 0xF0;
        Shift = 8 - B;
      }
    }
  }
}

void TNPLImage::WriteRow(int32_t Row, const TNPLImageIntegerArray& Samples) {
  const size_t Count = size_t(Width) * size_t(Components);
  if (Row < 0 || Row >= Height || Samples.size() != Count) return;
  uint8_t* P = Data.data() + size_t(Row) * size_t(RowBytes);
  const int32_t B = BitsPerComponent;
  if (B == 16) {
    for (size_t I = 0; I < Count; ++I) {
      P[2 * I] = uint8_t(Samples[I] >> 8);
      P[2 * I + 1] = uint8_t(Samples[I]);
    }
  } else if (B == 8) {
    for (size_t I = 0; I < Count; ++I) P[I] = uint8_t(Samples[I]);
  } else {
    // Samples are merged with OR below, so the old bits must go first. Max keeps the low bits of a
    // value: 17 at four bits is stored as 1.
    std::memset(P, 0, size_t(RowBytes));
    const int32_t Max = (1 << B) - 1;
    int32_t Shift = 8 - B;
    for (size_t I = 0; I < Count; ++I) {
      *P = uint8_t(*P | (Samples[I] & Max) << Shift);
      Shift -= B;
      if (Shift < 0) {
        ++P;
        Shift = 8 - B;
      }
    }
  }
}

void TNPLImage::Invert() {
  if (BitsPerComponent == 1) {
    // This flips the padding bits at the row ends too, which ReadRow does not look at.
    for (uint8_t& Byte : Data) Byte = uint8_t(~Byte);
    return;
  }
  const int32_t Max = (1 << BitsPerComponent) - 1;
  TNPLImageIntegerArray Row;
  for (int32_t Y = 0; Y < Height; ++Y) {
    ReadRow(Y, Row);
    for (int32_t& S : Row) S = Max - S;
    WriteRow(Y, Row);
  }
}

void TNPLImage::Take(TNPLImage& Other) {
  Width = Other.Width;
  Height = Other.Height;
  Components = Other.Components;
  BitsPerComponent = Other.BitsPerComponent;
  RowBytes = Other.RowBytes;
  Data = std::move(Other.Data);
}

void TNPLImage::AppendChannel(const TNPLImage& Alpha) {
  if (Alpha.Width != Width || Alpha.Height != Height || Alpha.BitsPerComponent != BitsPerComponent ||
      Alpha.Components != 1)
    return;
  TNPLImage Out(Width, Height, Components + 1, BitsPerComponent);
  if (Out.Width != Width || Out.Height != Height) return;  // past the image limit
  const size_t C = size_t(Components);
  if (BitsPerComponent == 8) {
    for (int32_t Y = 0; Y < Height; ++Y) {
      const uint8_t* Src = Data.data() + size_t(Y) * size_t(RowBytes);
      const uint8_t* A = Alpha.Data.data() + size_t(Y) * size_t(Alpha.RowBytes);
      uint8_t* Dst = Out.GetRow(Y);
      for (int32_t X = 0; X < Width; ++X, Src += C, Dst += C + 1) {
        std::memcpy(Dst, Src, C);
        Dst[C] = A[X];
      }
    }
  } else {
    // ReadRow sizes Row and ARow itself, but OutRow needs its full size up front: copy_n does not
    // grow it, and WriteRow ignores a row of any other length.
    TNPLImageIntegerArray Row, ARow, OutRow(size_t(Width) * (C + 1));
    for (int32_t Y = 0; Y < Height; ++Y) {
      ReadRow(Y, Row);
      Alpha.ReadRow(Y, ARow);
      for (size_t X = 0; X < size_t(Width); ++X) {
        std::copy_n(Row.begin() + std::ptrdiff_t(X * C), C, OutRow.begin() + std::ptrdiff_t(X * (C + 1)));
        OutRow[X * (C + 1) + C] = ARow[X];
      }
      Out.WriteRow(Y, OutRow);
    }
  }
  Take(Out);
}

void TNPLImage::ConvertBitsPerComponent(int32_t NewBits, bool Scale) {
  if (NewBits == BitsPerComponent || !ValidBits(NewBits)) return;
  TNPLImage Out(Width, Height, Components, NewBits);
  if (Out.Width != Width || Out.Height != Height) return;
  const double OldMax = double((1 << BitsPerComponent) - 1), NewMax = double((1 << NewBits) - 1);
  TNPLImageIntegerArray Row;
  for (int32_t Y = 0; Y < Height; ++Y) {
    ReadRow(Y, Row);
    // Scaling 4 bits to 8 turns 7 into 7 / 15 * 255 = 119, and 8 bits to 1 splits between 127 and
    // 128. Without Scale, 200 taken to 4 bits becomes 15.
    for (int32_t& S : Row) S = Scale ? int32_t(std::nearbyint(S / OldMax * NewMax)) : std::min(S, int32_t(NewMax));
    Out.WriteRow(Y, Row);
  }
  Take(Out);
}

void TNPLImage::ExpandPalette(const TNPLImageByteArray& Palette) {
  if (Palette.size() % 3 != 0) return;
  const size_t Count = Palette.size() / 3;
  TNPLImage Out(Width, Height, 3, 8);
  if (Out.Width != Width || Out.Height != Height) return;
  TNPLImageIntegerArray Row;
  for (int32_t Y = 0; Y < Height; ++Y) {
    ReadRow(Y, Row);
    uint8_t* Dst = Out.GetRow(Y);
    // One index a pixel: the first Width samples of the row.
    for (int32_t X = 0; X < Width; ++X, Dst += 3) {
      const int32_t I = Row[size_t(X)];
      // Out starts zeroed, so a skipped index leaves its pixel black: a 6-byte palette has entries
      // 0 and 1, and index 2 copies nothing.
      if (I >= 0 && size_t(I) < Count) std::memcpy(Dst, Palette.data() + size_t(I) * 3, 3);
    }
  }
  Take(Out);
}

void TNPLImage::Resize(int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth <= 0 || NewHeight <= 0) return;
  TNPLImage Out(NewWidth, NewHeight, Components, BitsPerComponent);
  if (Out.Width != NewWidth || Out.Height != NewHeight) return;
  const size_t C = size_t(Components);
  TNPLImageIntegerArray Row, OutRow(size_t(NewWidth) * C);
  int32_t Loaded = -1;
  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    // Rounding down keeps From below Height: 4 rows shrunk to 2 take rows 0 and 2, and 2 rows
    // grown to 4 take 0, 0, 1, 1. The 64-bit product cannot overflow.
    const int32_t From = int32_t(int64_t(Height) * Y / NewHeight);
    // When enlarging, consecutive rows often share a source row, and OutRow still holds its
    // resampled samples.
    if (From != Loaded) {
      ReadRow(From, Row);  // each source row is unpacked once
      Loaded = From;
      for (int32_t X = 0; X < NewWidth; ++X) {
        const size_t Src = size_t(int64_t(Width) * X / NewWidth) * C;
        std::copy_n(Row.begin() + std::ptrdiff_t(Src), C, OutRow.begin() + std::ptrdiff_t(size_t(X) * C));
      }
    }
    Out.WriteRow(Y, OutRow);
  }
  Take(Out);
}

}  // namespace engine
