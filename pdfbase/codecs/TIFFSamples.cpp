#include "pdfbase/codecs/TIFFSamples.h"

#include <algorithm>
#include <vector>

#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/CCITT.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/LZW.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/memory/Prefault.h"

namespace pdfbase {

namespace {

using TStatus = TTIFFDecodeStatus;

// A progressive JPEG piece with more scans than any encoder writes is damage.
constexpr int kMaxJPEGScans = 1000;

// PackBits: a count n of 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n times,
// -128 is no operation. Stops at Need bytes or at the end of the data.
std::string UnpackBits(const std::string& In, size_t Need) {
  std::string Out;
  Out.reserve(Need);
  size_t I = 0;
  while (I < In.size() && Out.size() < Need) {
    const int N = int8_t(In[I++]);
    if (N >= 0) {
      const size_t Take = std::min({size_t(N) + 1, In.size() - I, Need - Out.size()});
      Out.append(In, I, Take);
      I += size_t(N) + 1;
    } else if (N != -128 && I < In.size()) {
      Out.append(std::min(size_t(1 - N), Need - Out.size()), In[I++]);
    }
  }
  return Out;
}

// One JPEG piece into Rows rows of Width pixels of its own components (grey 1, RGB 3, CMYK 4).
TStatus DecodeJPEGPiece(const std::string& Data, int64_t Width, int64_t Rows, const TTIFFLimits& Limits,
                        std::string& Out, int& Components, std::string& Reason) {
  platform::TJPEGDecompressor D(kMaxJPEGScans);
  jpeg_decompress_struct& Info = D.Info();
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Data.data()), Data.size())) {
    Reason = std::string("JPEG data: ") + D.Error();
    return TStatus::Damaged;
  }
  if (int64_t(Info.image_width) * int64_t(Info.image_height) > Limits.MaxImagePixels) {
    Reason = "a JPEG piece over the image limit";
    return TStatus::Limit;
  }
  switch (Info.num_components) {
    case 1:
      Info.out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      Info.out_color_space = JCS_RGB;
      break;
    case 4:
      Info.out_color_space = JCS_CMYK;
      break;
    default:
      Reason = "a JPEG piece of " + std::to_string(Info.num_components) + " components";
      return TStatus::ColorType;
  }
  if (!D.Start()) {
    Reason = std::string("JPEG data: ") + D.Error();
    return TStatus::Damaged;
  }
  Components = Info.output_components;
  Out.assign(size_t(Width * Rows * Components), '\0');
  std::vector<uint8_t> Row(size_t(Info.output_width) * size_t(Components));
  const size_t Copy = size_t(std::min<int64_t>(Info.output_width, Width)) * size_t(Components);
  for (int64_t Y = 0; Y < int64_t(Info.output_height); ++Y) {
    // Damage ends the piece with the rows read so far.
    if (!D.ReadRow(Row.data())) return TStatus::Ok;
    if (Y < Rows) std::copy_n(Row.data(), Copy, Out.data() + size_t(Y * Width * Components));
  }
  D.Finish();
  return TStatus::Ok;
}

// The page's geometry: pieces of PieceW x PieceH, Across x Down of them in each of Planes planes.
struct TGeometry {
  int64_t PieceW = 0, PieceH = 0, Across = 1, Down = 1, Planes = 1;
  int64_t PieceSamples = 1;  // samples per pixel inside one piece
};

bool MakeGeometry(const TTIFFPage& P, int64_t Samples, TGeometry& G) {
  const int64_t W = P.Width, H = P.Height;
  G.Planes = P.PlanarSeparate ? Samples : 1;
  G.PieceSamples = P.PlanarSeparate ? 1 : Samples;
  if (P.Tiled) {
    if (P.TileWidth <= 0 || P.TileLength <= 0) return false;
    G.PieceW = P.TileWidth;
    G.PieceH = P.TileLength;
    G.Across = (W + G.PieceW - 1) / G.PieceW;
  } else {
    const int64_t PerPlane = std::max<int64_t>(1, int64_t(P.Strips.size()) / G.Planes);
    G.PieceW = W;
    G.PieceH = P.RowsPerStrip > 0 ? std::min<int64_t>(P.RowsPerStrip, H) : (H + PerPlane - 1) / PerPlane;
    if (G.PieceH <= 0 || P.RowsPerStrip < 0) return false;
  }
  G.Down = (H + G.PieceH - 1) / G.PieceH;
  return true;
}

// One piece's bytes as stored, RowBytes x Rows of them (zeros where the data ends), or a JPEG
// piece's pixels with Components samples each.
TStatus DecodePiece(const TTIFFPage& P, const std::string& Stored, int64_t Width, int64_t Rows, int64_t RowBytes,
                    const TTIFFLimits& Limits, std::string& Out, int& Components, std::string& Reason) {
  const int64_t Need = RowBytes * Rows;
  const bool JPEG = P.Compression == 6 || P.Compression == 7;
  // The stored bytes are read where they lie unless their bits must be turned round first.
  std::string Reversed;
  if (P.FillOrder == 2 && !JPEG) Reversed = ReversedBits(Stored);
  const std::string& Data = P.FillOrder == 2 && !JPEG ? Reversed : Stored;
  switch (P.Compression) {
    case 1:
      Out = Data.substr(0, size_t(std::min<int64_t>(Need, int64_t(Data.size()))));
      break;
    case 5: {
      // Files of the first LZW writers pack codes from the low bit: their first code, a clear code,
      // shows as 00 followed by an odd byte.
      const bool OldStyle = Data.size() >= 2 && Data[0] == '\0' && (uint8_t(Data[1]) & 1) != 0;
      TPDFLZWDecompressor LZW;
      LZW.MSBFirst = LZW.EarlyChange = !OldStyle;
      LZW.InitialCodeWidth = 9;
      LZW.Limit = Need;
      Out = LZW.Decode(Data);
      break;
    }
    case 8:
    case 32946:
      Out = FlateDecompress(Data, Need);
      break;
    case 32773:
      Out = UnpackBits(Data, size_t(Need));
      break;
    case 2:
    case 3:
    case 4: {
      if (P.BitsPerSample != 1) {
        Reason = "fax data of " + std::to_string(P.BitsPerSample) + "-bit samples";
        return TStatus::Layout;
      }
      TCCITTFaxParams F;
      F.K = P.Compression == 4 ? -1 : P.Compression == 3 && (P.T4Options & 1) ? 1 : 0;
      F.Columns = int32_t(Width);
      F.Rows = int32_t(Rows);
      F.EncodedByteAlign = P.Compression == 2 || P.EncodedByteAlign;
      F.EndOfLine = P.EncodedByteAlign;
      // The decoder's 1 is black, which is what white-is-zero samples say.
      F.BlackIs1 = P.Photometric == 0;
      TCCITTLimits L;
      L.MaxImagePixels = Limits.MaxImagePixels;
      L.MaxDecodedSize = Limits.MaxDecodedSize;
      // Decoded where the page keeps its rows, from the data where it lies.
      const TCCITTFaxResult R =
          DecodeCCITTFax(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), F, int32_t(Rows), Out, L);
      if (R.Rows == 0) {
        Reason = "fax data: " + R.Error;
        return TStatus::Damaged;
      }
      break;
    }
    case 6:
    case 7:
      return DecodeJPEGPiece(Data, Width, Rows, Limits, Out, Components, Reason);
    default:
      Reason = "compression " + std::to_string(P.Compression);
      return TStatus::Compression;
  }
  // Pieces that cannot fill their rows are damage, except fax data, whose rows before the damage
  // count (as the fax filter has it).
  if (int64_t(Out.size()) < Need && P.Compression != 2 && P.Compression != 3 && P.Compression != 4) {
    Reason = "a strip or tile of " + std::to_string(Out.size()) + " bytes where its rows take " + std::to_string(Need);
    return TStatus::Damaged;
  }
  Out.resize(size_t(Need), '\0');
  return TStatus::Ok;
}

uint32_t SampleAt(const uint8_t* Row, int64_t Index, int32_t Bits) {
  if (Bits == 8) return Row[Index];
  const int64_t Bit = Index * Bits;
  uint32_t V = 0;
  for (int32_t B = 0; B < Bits; ++B) V = V << 1 | ((Row[(Bit + B) >> 3] >> (7 - ((Bit + B) & 7))) & 1);
  return V;
}

// Samples per pixel of a colour model: grey and palette 1, RGB 3, CMYK 4; 0 for the others.
int64_t ColourSamples(int32_t Photometric) {
  switch (Photometric) {
    case 0:
    case 1:
    case 3:
      return 1;
    case 2:
    case 6:
      return 3;
    case 5:
      return 4;
    default:
      return 0;
  }
}

// YCbCr to RGB by the page's luma coefficients and reference black and white (libtiff's defaults
// where the page gives none: 0.299, 0.587, 0.114 and 0 255 128 255 128 255).
class TYCbCrConverter {
 public:
  explicit TYCbCrConverter(const TTIFFPage& P) {
    if (P.YCbCrCoefficients.size() == 3 && P.YCbCrCoefficients[1] > 0 && P.YCbCrCoefficients[0] >= 0 &&
        P.YCbCrCoefficients[2] >= 0) {
      red_ = P.YCbCrCoefficients[0];
      green_ = P.YCbCrCoefficients[1];
      blue_ = P.YCbCrCoefficients[2];
    }
    if (P.ReferenceBlackWhite.size() == 6) std::copy_n(P.ReferenceBlackWhite.begin(), 6, ref_);
  }
  void Convert(uint8_t Y, uint8_t Cb, uint8_t Cr, char* Out) const {
    const double L = Scale(Y, ref_[0], ref_[1], 255);
    const double B = Scale(Cb, ref_[2], ref_[3], 127), R = Scale(Cr, ref_[4], ref_[5], 127);
    const double Red = L + R * (2 - 2 * red_), Blue = L + B * (2 - 2 * blue_);
    const double Green = (L - blue_ * Blue - red_ * Red) / green_;
    Out[0] = Byte(Red);
    Out[1] = Byte(Green);
    Out[2] = Byte(Blue);
  }

 private:
  static double Scale(double V, double Black, double White, double Range) {
    return (V - Black) * Range / (White != Black ? White - Black : 1);
  }
  static char Byte(double V) { return char(uint8_t(std::clamp(std::lround(V), 0L, 255L))); }
  double red_ = 0.299, green_ = 0.587, blue_ = 0.114;
  double ref_[6] = {0, 255, 128, 255, 128, 255};
};

// The pieces of a page whose samples stay as stored, copied row by row into the page's rows (see
// DecodeTIFFSamples): pad bits past the page's width are cleared.
TStatus DecodeStoredSamples(const TTIFFPage& P, const TTIFFLimits& Limits, const TGeometry& G, int64_t RowBytes,
                            int32_t Photometric, TTIFFSamples& S, std::string& Reason) {
  const int64_t W = P.Width, H = P.Height;
  const int32_t Bits = P.BitsPerSample;
  S.Width = P.Width;
  S.Height = P.Height;
  S.BitsPerSample = uint16_t(Bits);
  S.SamplesPerPixel = uint16_t(G.PieceSamples);
  S.Photometric = uint16_t(Photometric);
  const size_t PageRow = S.RowBytes();
  // A page in one strip keeps the strip's decoded rows themselves, without a copy beside them.
  const bool OnePiece = !P.Tiled && G.Down == 1 && G.Across == 1 && size_t(RowBytes) == PageRow;
  if (!OnePiece) {
    S.Rows.reserve(PageRow * S.Height);
    platform::PrefaultForWrite(S.Rows.data(), PageRow * S.Height);
    S.Rows.assign(PageRow * S.Height, '\0');
  }
  const uint8_t LastMask = Bits == 1 && W % 8 != 0 ? uint8_t(0xFF << (8 - W % 8)) : 0xFF;
  std::string Piece;
  bool Decoded = false;
  for (int64_t Down = 0; Down < G.Down; ++Down)
    for (int64_t Across = 0; Across < G.Across; ++Across) {
      const size_t Index = size_t(Down * G.Across + Across);
      if (Index >= P.Strips.size()) {
        Reason = "a page of " + std::to_string(P.Strips.size()) + " strips or tiles, fewer than its size takes";
        return TStatus::Damaged;
      }
      const int64_t X0 = Across * G.PieceW, Y0 = Down * G.PieceH;
      const int64_t Rows = P.Tiled ? G.PieceH : std::min(G.PieceH, H - Y0);
      int Components = 0;
      const TStatus St = DecodePiece(P, P.Strips[Index], G.PieceW, Rows, RowBytes, Limits, Piece, Components, Reason);
      if (St != TStatus::Ok) return St;
      Decoded = true;
      const size_t At = size_t(X0 * G.PieceSamples * Bits / 8);
      const size_t Copy = std::min(size_t(RowBytes), PageRow - At);
      for (int64_t R = 0; R < Rows && Y0 + R < H; ++R) {
        auto* Row = reinterpret_cast<uint8_t*>(Piece.data()) + size_t(R * RowBytes);
        if (P.Predictor == 2)
          for (int64_t I = G.PieceSamples; I < RowBytes; ++I) Row[I] = uint8_t(Row[I] + Row[I - G.PieceSamples]);
        char* Out = OnePiece ? reinterpret_cast<char*>(Row) : S.Rows.data() + size_t(Y0 + R) * PageRow;
        if (!OnePiece) std::copy_n(Row, Copy, Out + At);
        Out[PageRow - 1] = char(uint8_t(Out[PageRow - 1]) & LastMask);
      }
      if (OnePiece) S.Rows = std::move(Piece);
    }
  if (!Decoded) {
    Reason = "no strip or tile data";
    return TStatus::Damaged;
  }
  return TStatus::Ok;
}

// What a page's tags make of it, checked: its size, samples and colour model, the geometry of its
// pieces and the bytes they unpack to.
struct TPlan {
  int64_t W = 0, H = 0, Pixels = 0;
  bool JPEG = false;
  int32_t Bits = 0;
  int32_t Photometric = 0;
  int64_t Colours = 0, Samples = 0;
  // YCbCr samples come in units of SubH x SubV luma samples and one Cb and Cr.
  int64_t SubH = 1, SubV = 1;
  bool Subsampled = false;
  TGeometry G;
  int64_t RowBytes = 0;  // of a piece's row as stored
  int64_t Unpacked = 0;  // every sample of the page one byte wide
};

// The samples and colour model of a page, or why it has no form here.
TStatus PlanSamples(const TTIFFPage& P, TPlan& L, std::string& Reason) {
  L.JPEG = P.Compression == 6 || P.Compression == 7;
  L.Bits = L.JPEG ? 8 : P.BitsPerSample;
  const int32_t Bits = L.Bits;
  if (Bits > 8 || P.Predictor > 2) {
    Reason = "samples of " + std::to_string(Bits) + " bits";
    return TStatus::ColorType;
  }
  if (Bits < 1 || P.SamplesPerPixel < 1 || P.SamplesPerPixel > 16) {
    Reason = "samples of " + std::to_string(Bits) + " bits, " + std::to_string(P.SamplesPerPixel) + " per pixel";
    return TStatus::Layout;
  }
  if (P.Predictor == 2 && Bits != 8) {
    Reason = "a horizontal predictor on samples of " + std::to_string(Bits) + " bits";
    return TStatus::Layout;
  }
  // Without the tag, three samples or more are RGB and fewer are grey.
  L.Photometric = P.PhotometricTag >= 0 ? P.PhotometricTag : P.SamplesPerPixel >= 3 ? 2 : 1;
  // JPEG's YCbCr comes out of the decoder as RGB.
  if (L.Photometric == 6 && L.JPEG) L.Photometric = 2;
  L.Colours = ColourSamples(L.Photometric);
  if (L.Colours == 0 || (L.Photometric == 3 && P.ColorMap.size() < 3 * (size_t(1) << Bits))) {
    Reason = "photometric interpretation " + std::to_string(L.Photometric);
    return TStatus::ColorType;
  }
  L.Samples = P.SamplesPerPixel;
  if (L.Samples < L.Colours) {
    Reason = std::to_string(L.Samples) + " samples per pixel for photometric interpretation " +
             std::to_string(L.Photometric);
    return TStatus::ColorType;
  }
  // Which of two values counts is a guess readers make differently.
  if (P.RepeatedTag) {
    Reason = "a directory that gives a tag twice";
    return TStatus::Damaged;
  }
  const bool YCbCr = L.Photometric == 6;
  L.SubH = YCbCr ? P.YCbCrSubsampling[0] : 1;
  L.SubV = YCbCr ? P.YCbCrSubsampling[1] : 1;
  L.Subsampled = L.SubH * L.SubV > 1;
  if (YCbCr &&
      (Bits != 8 || (L.SubH != 1 && L.SubH != 2 && L.SubH != 4) || (L.SubV != 1 && L.SubV != 2 && L.SubV != 4) ||
       (L.Subsampled && (P.PlanarSeparate || P.Predictor != 1 || L.Samples != 3)))) {
    Reason = "YCbCr samples of " + std::to_string(Bits) + " bits subsampled " + std::to_string(L.SubH) + " x " +
             std::to_string(L.SubV);
    return TStatus::ColorType;
  }
  return TStatus::Ok;
}

// The whole plan of a page within Limits, or why it cannot be decoded.
TStatus PlanPage(const TTIFFPage& P, const TTIFFLimits& Limits, TPlan& L, std::string& Reason) {
  L.W = P.Width;
  L.H = P.Height;
  const int64_t W = L.W, H = L.H;
  const auto Pixels = CheckedMul<int64_t>(W, H);
  if (W <= 0 || H <= 0 || !Pixels) {
    Reason = "a page of " + std::to_string(W) + " x " + std::to_string(H) + " pixels";
    return TStatus::Layout;
  }
  if (*Pixels > Limits.MaxImagePixels) {
    Reason = "a page of " + std::to_string(W) + " x " + std::to_string(H) + " pixels, over the image limit";
    return TStatus::Limit;
  }
  L.Pixels = *Pixels;
  if (const TStatus St = PlanSamples(P, L, Reason); St != TStatus::Ok) return St;
  TGeometry& G = L.G;
  if (!MakeGeometry(P, L.Samples, G)) {
    Reason = "no strip or tile geometry";
    return TStatus::Layout;
  }
  const auto Unpacked = CheckedMul<int64_t>(*Pixels, L.Samples);
  const auto PieceBits = CheckedMul<int64_t>(G.PieceW, G.PieceSamples, L.Bits);
  const auto PieceBytes = PieceBits ? CheckedMul<int64_t>((*PieceBits + 7) / 8, G.PieceH) : std::nullopt;
  const auto PiecePixels = CheckedMul<int64_t>(G.PieceW, G.PieceH, std::max<int64_t>(L.Samples, 4));
  if (!Unpacked || *Unpacked > Limits.MaxDecodedSize || !PieceBytes || *PieceBytes > Limits.MaxDecodedSize ||
      !PiecePixels || *PiecePixels > Limits.MaxDecodedSize) {
    Reason = "a page over the decoded-size limit";
    return TStatus::Limit;
  }
  L.Unpacked = *Unpacked;
  L.RowBytes = (*PieceBits + 7) / 8;
  // Uncompressed data too short for the page is known before the page is allocated: a small file
  // claiming a large page costs nothing.
  if (P.Compression == 1 && !L.Subsampled) {
    uint64_t Stored = 0;
    for (const std::string& Strip : P.Strips) Stored += Strip.size();
    const auto Needed = P.Tiled ? CheckedMul<int64_t>(L.RowBytes, G.PieceH, G.Down, G.Across, G.Planes)
                                : CheckedMul<int64_t>(L.RowBytes, H, G.Planes);
    if (!Needed || Stored < uint64_t(*Needed)) {
      Reason = "uncompressed data of " + std::to_string(Stored) + " bytes, short of the page";
      return TStatus::Damaged;
    }
  }
  return TStatus::Ok;
}

// Every sample of the page into All, one byte wide and pixels interleaved, piece by piece.
TStatus UnpackPieces(const TTIFFPage& P, const TTIFFLimits& Limits, const TPlan& L, uint8_t* All, std::string& Reason) {
  const TGeometry& G = L.G;
  const int64_t W = L.W, H = L.H, SubH = L.SubH, SubV = L.SubV, Samples = L.Samples, RowBytes = L.RowBytes;
  const bool JPEG = L.JPEG;
  const int32_t Bits = L.Bits;
  std::string Piece;
  bool Decoded = false;
  for (int64_t Plane = 0; Plane < G.Planes; ++Plane)
    for (int64_t Down = 0; Down < G.Down; ++Down)
      for (int64_t Across = 0; Across < G.Across; ++Across) {
        const size_t Index = size_t((Plane * G.Down + Down) * G.Across + Across);
        if (Index >= P.Strips.size()) {
          Reason = "a page of " + std::to_string(P.Strips.size()) + " strips or tiles, fewer than its size takes";
          return TStatus::Damaged;
        }
        const int64_t X0 = Across * G.PieceW, Y0 = Down * G.PieceH;
        // The last strip may hold only the rows that remain; tiles are always whole.
        const int64_t Rows = P.Tiled ? G.PieceH : std::min(G.PieceH, H - Y0);
        int Components = 0;
        if (L.Subsampled) {
          const int64_t Units = (G.PieceW + SubH - 1) / SubH, UnitRows = (Rows + SubV - 1) / SubV;
          const int64_t UnitBytes = SubH * SubV + 2;
          const TStatus St =
              DecodePiece(P, P.Strips[Index], G.PieceW, UnitRows, Units * UnitBytes, Limits, Piece, Components, Reason);
          if (St != TStatus::Ok) return St;
          Decoded = true;
          const auto* Unit = reinterpret_cast<const uint8_t*>(Piece.data());
          for (int64_t UR = 0; UR < UnitRows; ++UR)
            for (int64_t U = 0; U < Units; ++U, Unit += UnitBytes)
              for (int64_t J = 0; J < SubV; ++J)
                for (int64_t I = 0; I < SubH; ++I) {
                  const int64_t X = X0 + U * SubH + I, Y = Y0 + UR * SubV + J;
                  if (X >= W || Y >= H || U * SubH + I >= G.PieceW || UR * SubV + J >= Rows) continue;
                  uint8_t* Dest = All + size_t((Y * W + X) * 3);
                  Dest[0] = Unit[J * SubH + I];
                  Dest[1] = Unit[SubH * SubV];
                  Dest[2] = Unit[SubH * SubV + 1];
                }
          continue;
        }
        const TStatus St = DecodePiece(P, P.Strips[Index], G.PieceW, Rows, RowBytes, Limits, Piece, Components, Reason);
        if (St != TStatus::Ok) return St;
        Decoded = true;
        const int64_t PieceSamples = JPEG ? std::min<int64_t>(Components, G.PieceSamples) : G.PieceSamples;
        const int64_t PieceRowBytes = JPEG ? G.PieceW * Components : RowBytes;
        const int64_t Cols = std::min(G.PieceW, W - X0);
        for (int64_t R = 0; R < Rows && Y0 + R < H; ++R) {
          auto* Row = reinterpret_cast<uint8_t*>(Piece.data()) + size_t(R * PieceRowBytes);
          if (P.Predictor == 2 && !JPEG)
            for (int64_t I = G.PieceSamples; I < RowBytes; ++I) Row[I] = uint8_t(Row[I] + Row[I - G.PieceSamples]);
          uint8_t* Dest = All + size_t(((Y0 + R) * W + X0) * Samples);
          for (int64_t C = 0; C < Cols; ++C)
            for (int64_t Sa = 0; Sa < PieceSamples; ++Sa)
              Dest[C * Samples + (G.Planes > 1 ? Plane : Sa)] =
                  uint8_t(SampleAt(Row, JPEG ? C * Components + Sa : C * G.PieceSamples + Sa, Bits));
        }
      }
  if (!Decoded) {
    Reason = "no strip or tile data";
    return TStatus::Damaged;
  }
  return TStatus::Ok;
}

// The unpacked samples of a page (Unpacking, one byte each) as the samples it keeps: bilevel and
// grey as they are, the rest 8-bit grey, RGB or CMYK.
void ConvertSamples(const TTIFFPage& P, const TPlan& L, std::string& Unpacking, TTIFFSamples& S) {
  const int64_t W = L.W, H = L.H, Samples = L.Samples, Colours = L.Colours;
  const int32_t Bits = L.Bits, Photometric = L.Photometric;
  const auto* All = reinterpret_cast<const uint8_t*>(Unpacking.data());
  S.Width = P.Width;
  S.Height = P.Height;
  const uint32_t Max = (1u << Bits) - 1;
  const auto Scaled = [&](uint32_t V) { return char(V * 255 / Max); };
  if ((Photometric == 0 || Photometric == 1) && Samples == 1 && (Bits == 1 || Bits == 8)) {
    S.BitsPerSample = uint16_t(Bits);
    S.SamplesPerPixel = 1;
    S.Photometric = uint16_t(Photometric);
    if (Bits == 8) {
      S.Rows = std::move(Unpacking);
      return;
    }
    const size_t Row = S.RowBytes();
    S.Rows.assign(Row * S.Height, '\0');
    for (int64_t Y = 0; Y < H; ++Y) {
      char* Out = S.Rows.data() + size_t(Y) * Row;
      const uint8_t* In = All + size_t(Y * W);
      if (Bits == 8) {
        std::copy_n(In, size_t(W), Out);
      } else {
        for (int64_t X = 0; X < W; ++X)
          if (In[X]) Out[X >> 3] = char(Out[X >> 3] | (0x80 >> (X & 7)));
      }
    }
    return;
  }
  S.BitsPerSample = 8;
  const TYCbCrConverter Converter(P);
  S.SamplesPerPixel = uint16_t(Photometric <= 1 ? 1 : Photometric == 5 ? 4 : 3);
  S.Photometric = uint16_t(Photometric <= 1 ? 1 : Photometric == 5 ? 5 : 2);
  // Each pixel's samples are read before its own are written, and a pixel's samples are written no
  // further on than it was read: fewer samples a pixel (or as many) are made in place.
  const bool InPlace = S.SamplesPerPixel <= Samples;
  if (!InPlace) {
    S.Rows.reserve(size_t(L.Pixels) * S.SamplesPerPixel);
    platform::PrefaultForWrite(S.Rows.data(), size_t(L.Pixels) * S.SamplesPerPixel);
    S.Rows.resize(size_t(L.Pixels) * S.SamplesPerPixel);
  }
  char* Out = InPlace ? Unpacking.data() : S.Rows.data();
  // A 16-bit colour map, unless every entry is below 256 (some writers store 8-bit values).
  const bool WideMap = std::any_of(P.ColorMap.begin(), P.ColorMap.end(), [](int32_t V) { return V > 255; });
  const size_t MapSize = P.ColorMap.size() / 3;
  // An alpha sample goes apart for a soft mask, and the colours are given without it (alpha
  // applied to them would darken every pixel that is not opaque).
  const bool Alpha =
      (P.ExtraSamples == 1 || P.ExtraSamples == 2) && Samples > Colours && (Photometric <= 2 || Photometric == 5);
  const bool Premultiplied = Alpha && P.ExtraSamples == 1;
  if (Alpha) S.Alpha.assign(size_t(L.Pixels), '\0');
  size_t O = 0;
  for (int64_t I = 0; I < L.Pixels; ++I) {
    const uint8_t* Px = All + size_t(I * Samples);
    if (Alpha) S.Alpha[size_t(I)] = Scaled(Px[Colours]);
    const size_t First = O;
    switch (Photometric) {
      case 0:
        Out[O++] = char((Max - Px[0]) * 255 / Max);
        break;
      case 1:
        Out[O++] = Scaled(Px[0]);
        break;
      case 3: {
        const uint8_t Index = Px[0];
        for (size_t Plane = 0; Plane < 3; ++Plane) {
          const uint32_t V = uint32_t(P.ColorMap[Plane * MapSize + Index]);
          Out[O++] = char(WideMap ? (V >> 8) & 0xFF : V & 0xFF);
        }
        break;
      }
      case 6:
        Converter.Convert(Px[0], Px[1], Px[2], Out + O);
        O += 3;
        break;
      default: {
        for (int64_t C = 0; C < Colours; ++C) Out[O++] = Scaled(Px[C]);
        break;
      }
    }
    if (Premultiplied) {
      // White is zero: what is premultiplied is the stored value, before it is turned round.
      auto* Colour = reinterpret_cast<uint8_t*>(Out + First);
      if (Photometric == 0) *Colour = uint8_t(255 - *Colour);
      UnpremultiplyColours(Colour, O - First, uint8_t(S.Alpha[size_t(I)]));
      if (Photometric == 0) *Colour = uint8_t(255 - *Colour);
    }
  }
  if (InPlace) {
    Unpacking.resize(O);
    S.Rows = std::move(Unpacking);
  }
}

}  // namespace

std::string ReversedBits(std::string Data) {
  for (char& C : Data) {
    uint8_t B = uint8_t(C);
    B = uint8_t((B & 0xF0) >> 4 | (B & 0x0F) << 4);
    B = uint8_t((B & 0xCC) >> 2 | (B & 0x33) << 2);
    B = uint8_t((B & 0xAA) >> 1 | (B & 0x55) << 1);
    C = char(B);
  }
  return Data;
}

void UnpremultiplyColours(uint8_t* Colours, size_t Count, uint8_t Alpha) {
  for (size_t i = 0; i < Count; ++i)
    Colours[i] = Alpha == 0 ? 0 : uint8_t(std::min<unsigned>(255, (Colours[i] * 255u + Alpha / 2u) / Alpha));
}

TTIFFDecodeStatus DecodeTIFFSamples(const TTIFFPage& P, const TTIFFLimits& Limits, TTIFFSamples& S,
                                    std::string& Reason) {
  S = TTIFFSamples();
  TPlan L;
  if (const TStatus St = PlanPage(P, Limits, L, Reason); St != TStatus::Ok) return St;
  const int64_t Samples = L.Samples, Bits = L.Bits, Photometric = L.Photometric;
  const TGeometry& G = L.G;
  // Samples the page keeps as they are (1-bit or 8-bit grey, 8-bit RGB or CMYK, pixels together,
  // each piece's rows starting on a byte of the page's rows) go straight into the page's rows.
  const bool AsStored = !L.Subsampled && !L.JPEG && G.Planes == 1 && Samples == L.Colours &&
                        (((Photometric == 0 || Photometric == 1) && Samples == 1 && (Bits == 1 || Bits == 8)) ||
                         (Bits == 8 && (Photometric == 2 || Photometric == 5))) &&
                        (Bits == 8 || G.PieceW % 8 == 0 || G.Across == 1);
  if (AsStored) {
    const TStatus St = DecodeStoredSamples(P, Limits, G, L.RowBytes, L.Photometric, S, Reason);
    if (St != TStatus::Ok) S = TTIFFSamples();
    return St;
  }

  // Every sample of the page one byte wide, as stored, pixels interleaved. Pages whose pixels keep
  // as many samples or fewer become their rows in this same memory.
  std::string Unpacking;
  Unpacking.reserve(size_t(L.Unpacked));
  platform::PrefaultForWrite(Unpacking.data(), size_t(L.Unpacked));
  Unpacking.assign(size_t(L.Unpacked), '\0');
  const TStatus St = UnpackPieces(P, Limits, L, reinterpret_cast<uint8_t*>(Unpacking.data()), Reason);
  if (St != TStatus::Ok) return St;
  ConvertSamples(P, L, Unpacking, S);
  return TStatus::Ok;
}

}  // namespace pdfbase
