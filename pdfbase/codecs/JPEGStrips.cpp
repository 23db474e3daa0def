#include "pdfbase/codecs/JPEGStrips.h"

#include <algorithm>

namespace pdfbase {

namespace {

// One strip taken apart: everything before its entropy-coded data, where the frame's height and the
// scan header sit in it, and the entropy-coded data up to the end-of-image marker.
struct TStripParts {
  size_t HeightAt = 0;  // the frame header's two height bytes
  size_t ScanAt = 0;    // the start-of-scan marker
  size_t DataAt = 0;    // the first byte after the scan header
  size_t DataEnd = 0;   // the end-of-image marker
  uint32_t Width = 0, Height = 0;
  int Components = 0;
  int MaxH = 1, MaxV = 1;
};

uint32_t Word(const std::string& S, size_t At) { return uint32_t(uint8_t(S[At])) << 8 | uint8_t(S[At + 1]); }

bool TakeApart(const std::string& S, TStripParts& P) {
  if (S.size() < 4 || uint8_t(S[0]) != 0xFF || uint8_t(S[1]) != 0xD8) return false;
  bool Frame = false;
  size_t At = 2;
  for (;;) {
    if (At + 4 > S.size() || uint8_t(S[At]) != 0xFF) return false;
    const uint8_t Marker = uint8_t(S[At + 1]);
    if (Marker == 0xFF) {  // fill byte
      ++At;
      continue;
    }
    // Markers without a length (another start of image, restarts) have no place before the scan.
    if (Marker == 0xD8 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7) || Marker == 0xD9) return false;
    const size_t Length = Word(S, At + 2);
    if (Length < 2 || At + 2 + Length > S.size()) return false;
    if (Marker == 0xC0 || Marker == 0xC1) {
      if (Frame || Length < 8 || uint8_t(S[At + 4]) != 8) return false;
      P.HeightAt = At + 5;
      P.Height = Word(S, At + 5);
      P.Width = Word(S, At + 7);
      P.Components = uint8_t(S[At + 9]);
      if (P.Components < 1 || Length != size_t(8 + 3 * P.Components)) return false;
      for (int C = 0; C < P.Components; ++C) {
        const uint8_t Sampling = uint8_t(S[At + 11 + size_t(3 * C)]);
        const int H = Sampling >> 4, V = Sampling & 15;
        if (H < 1 || H > 4 || V < 1 || V > 4) return false;
        P.MaxH = std::max(P.MaxH, H);
        P.MaxV = std::max(P.MaxV, V);
      }
      Frame = true;
    } else if ((Marker >= 0xC2 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC) ||
               Marker == 0xDD || Marker == 0xDC) {
      // Progressive, lossless or arithmetic frames, restart intervals and line counts of their own.
      return false;
    } else if (Marker == 0xDA) {
      // One scan of every component.
      if (!Frame || Length < 6 || uint8_t(S[At + 4]) != P.Components) return false;
      P.ScanAt = At;
      P.DataAt = At + 2 + Length;
      break;
    }
    At += 2 + Length;
  }
  // The entropy-coded data ends at the first marker, which must end the image.
  for (size_t I = P.DataAt; I + 1 < S.size(); ++I) {
    if (uint8_t(S[I]) != 0xFF) continue;
    size_t J = I + 1;
    while (J < S.size() && uint8_t(S[J]) == 0xFF) ++J;
    if (J >= S.size()) return false;
    if (S[J] == 0) {
      I = J;
      continue;
    }
    if (uint8_t(S[J]) != 0xD9) return false;
    P.DataEnd = I;
    return true;
  }
  return false;
}

}  // namespace

bool JoinJPEGStrips(const std::vector<std::string>& Strips, uint32_t Width, uint32_t Height, int32_t RowsPerStrip,
                    std::string& Out) {
  if (Strips.size() < 2 || RowsPerStrip <= 0 || Height > 0xFFFF ||
      Strips.size() != (uint64_t(Height) + uint64_t(RowsPerStrip) - 1) / uint64_t(RowsPerStrip))
    return false;
  std::vector<TStripParts> Parts(Strips.size());
  for (size_t I = 0; I < Strips.size(); ++I) {
    TStripParts& P = Parts[I];
    if (!TakeApart(Strips[I], P)) return false;
    const uint32_t Rows = std::min<uint32_t>(uint32_t(RowsPerStrip), Height - uint32_t(I) * uint32_t(RowsPerStrip));
    if (P.Width != Width || P.Height != Rows) return false;
    // Every strip the same but its height.
    if (I > 0) {
      const TStripParts& F = Parts[0];
      if (P.HeightAt != F.HeightAt || P.DataAt != F.DataAt ||
          Strips[I].compare(0, P.HeightAt, Strips[0], 0, F.HeightAt) != 0 ||
          Strips[I].compare(P.HeightAt + 2, P.DataAt - P.HeightAt - 2, Strips[0], F.HeightAt + 2,
                            F.DataAt - F.HeightAt - 2) != 0)
        return false;
    }
  }
  const TStripParts& F = Parts[0];
  // A scan of one component counts blocks; an interleaved scan counts MCUs of the largest sampling.
  const uint32_t McuW = F.Components == 1 ? 8 : 8 * uint32_t(F.MaxH);
  const uint32_t McuH = F.Components == 1 ? 8 : 8 * uint32_t(F.MaxV);
  if (uint32_t(RowsPerStrip) % McuH != 0) return false;
  const uint64_t Interval = uint64_t((Width + McuW - 1) / McuW) * (uint32_t(RowsPerStrip) / McuH);
  if (Interval == 0 || Interval > 0xFFFF) return false;

  const std::string& First = Strips[0];
  size_t Size = F.DataAt + 8;
  for (size_t I = 0; I < Strips.size(); ++I) Size += Parts[I].DataEnd - Parts[I].DataAt + 2;
  std::string Joined;
  Joined.reserve(Size);
  Joined.append(First, 0, F.HeightAt);
  Joined.push_back(char(Height >> 8));
  Joined.push_back(char(Height & 0xFF));
  Joined.append(First, F.HeightAt + 2, F.ScanAt - F.HeightAt - 2);
  const char Restart[] = {char(0xFF), char(0xDD), 0, 4, char(Interval >> 8), char(Interval & 0xFF)};
  Joined.append(Restart, sizeof Restart);
  Joined.append(First, F.ScanAt, F.DataAt - F.ScanAt);
  for (size_t I = 0; I < Strips.size(); ++I) {
    Joined.append(Strips[I], Parts[I].DataAt, Parts[I].DataEnd - Parts[I].DataAt);
    Joined.push_back(char(0xFF));
    Joined.push_back(I + 1 < Strips.size() ? char(0xD0 + I % 8) : char(0xD9));
  }
  Out = std::move(Joined);
  return true;
}

}  // namespace pdfbase
