#include "engine/codecs/Jpeg2000Codestream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pdfbase/CheckedMath.h"

namespace engine {

namespace {

uint32_t BE16(const uint8_t* P) { return uint32_t(P[0]) << 8 | P[1]; }
uint32_t BE32(const uint8_t* P) { return BE16(P) << 16 | BE16(P + 2); }
uint64_t BE64(const uint8_t* P) { return uint64_t(BE32(P)) << 32 | BE32(P + 4); }

std::string At(size_t Offset) { return " at byte " + std::to_string(Offset); }

std::string MarkerName(uint32_t Marker) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "%04X", unsigned(Marker & 0xFFFF));
  return std::string("marker ") + Text;
}

std::string BoxName(const uint8_t* Type) {
  std::string Name = "'";
  for (int I = 0; I < 4; ++I) Name += Type[I] >= 0x20 && Type[I] < 0x7F ? char(Type[I]) : '?';
  return Name + "'";
}

constexpr uint32_t kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9, kCOD = 0xFF52, kCOC = 0xFF53, kCAP = 0xFF50,
                   kCPF = 0xFF59, kPOC = 0xFF5F;

// The marker segments the codec reads by their lengths in a main header and in a tile-part header.
// Any other marker there is refused: the codec looks for the marker after one it does not know two
// bytes at a time, not by the length, and could find a coding style inside it that no walk by
// lengths sees.
constexpr uint8_t kMainHeaderMarkers[] = {0x50, 0x52, 0x53, 0x55, 0x57, 0x59, 0x5C, 0x5D, 0x5E,
                                          0x5F, 0x60, 0x63, 0x64, 0x74, 0x75, 0x77, 0x78};
constexpr uint8_t kTilePartHeaderMarkers[] = {0x52, 0x53, 0x58, 0x5C, 0x5D, 0x5E, 0x5F, 0x61, 0x64, 0x74, 0x75, 0x77};

template <size_t Count>
bool OneOf(const uint8_t (&Markers)[Count], uint32_t M) {
  return (M >> 8) == 0xFF && std::find(Markers, Markers + Count, uint8_t(M)) != Markers + Count;
}

// One codestream, [Begin, N) of the data D.
class TCodestreamWalk {
 public:
  TCodestreamWalk(const uint8_t* Data, size_t Size, TJpeg2000Layout& Into) : D(Data), N(Size), Layout(Into) {}

  // Why the codestream at Begin may not be decoded; End is where it ends (after its end marker, or N).
  std::string Check(size_t Begin, size_t& End) {
    End = N;
    if (N - Begin < 4 || BE16(D + Begin) != 0xFF4F || BE16(D + Begin + 2) != 0xFF51)
      return "the codestream" + At(Begin) + " does not begin with its start and size markers";
    size_t P = Begin + 2, Length = 0;
    if (std::string Fault = Segment(P, N, Length); !Fault.empty()) return Fault;
    // The component count follows the capabilities and the eight 32-bit sizes and offsets.
    const uint32_t Components = Length >= 38 ? BE16(D + P + 38) : 0;
    if (Components == 0 || Length != 38 + 3 * size_t(Components))
      return "the size marker" + At(P) + " gives " + std::to_string(Components) + " components in " +
             std::to_string(Length) + " bytes";
    ComponentBytes = Components >= 257 ? 2 : 1;
    if (std::string Fault = Grid(P, Components); !Fault.empty()) return Fault;
    P += 2 + Length;
    for (;;) {
      if (N - P < 2) return "the main header" + At(Begin) + " is cut short";
      const uint32_t M = BE16(D + P);
      if (M == kSOT) break;
      if (!OneOf(kMainHeaderMarkers, M)) return MarkerName(M) + At(P) + " is not read in a main header";
      if (std::string Fault = Segment(P, N, Length); !Fault.empty()) return Fault;
      if (std::string Fault = Style(M, P, Length); !Fault.empty()) return Fault;
      CountProgressionChanges(M, Length);
      // A reader that predates these markers looks for the next one two bytes at a time: their
      // segments must end where such a search ends too.
      if ((M == kCAP || M == kCPF) && (Length % 2 != 0 || std::memchr(D + P + 2, 0xFF, Length)))
        return MarkerName(M) + At(P) + " does not end where every reader finds its end";
      P += 2 + Length;
    }
    std::string Fault = TileParts(P, End);
    if (Fault.empty()) Layout.Packets = Packets();
    return Fault;
  }

 private:
  const uint8_t* D;
  size_t N;
  TJpeg2000Layout& Layout;
  size_t ComponentBytes = 1;
  // What the packet count is reckoned from: the tiles' size, each component's sampling, and of every
  // coding style met anywhere the most layers, and for each component the most decomposition levels
  // and the smallest precincts (as exponents of two, across and down).
  uint64_t TileWidth = 0, TileHeight = 0;
  std::vector<uint8_t> SampleX, SampleY, Levels, PrecinctX, PrecinctY;
  uint32_t Layers = 1;
  // Progression changes listed anywhere: the codec walks the packets once more for each.
  uint64_t ProgressionChanges = 0;

  // The picture's size and its tile grid from the size marker at P, whose capabilities are followed
  // by the picture's size and offset and the tiles' size and offset, each across, then down.
  std::string Grid(size_t P, uint32_t Components) {
    const uint64_t Xsiz = BE32(D + P + 6), Ysiz = BE32(D + P + 10), XOsiz = BE32(D + P + 14), YOsiz = BE32(D + P + 18),
                   XTsiz = BE32(D + P + 22), YTsiz = BE32(D + P + 26), XTOsiz = BE32(D + P + 30),
                   YTOsiz = BE32(D + P + 34);
    if (Xsiz <= XOsiz || Ysiz <= YOsiz || XTsiz == 0 || YTsiz == 0 || XTOsiz > XOsiz || YTOsiz > YOsiz)
      return "the size marker" + At(P) + " gives no picture or no tiles";
    Layout.Width = int64_t(Xsiz - XOsiz);
    Layout.Height = int64_t(Ysiz - YOsiz);
    Layout.Components = Components;
    TileWidth = std::min<uint64_t>(XTsiz, Xsiz - XOsiz);
    TileHeight = std::min<uint64_t>(YTsiz, Ysiz - YOsiz);
    SampleX.resize(Components);
    SampleY.resize(Components);
    for (uint32_t C = 0; C < Components; ++C) {
      SampleX[C] = D[P + 41 + 3 * C];
      SampleY[C] = D[P + 42 + 3 * C];
      if (SampleX[C] == 0 || SampleY[C] == 0) return "the size marker" + At(P) + " gives a component no sampling";
    }
    Levels.assign(Components, 0);
    PrecinctX.assign(Components, 15);
    PrecinctY.assign(Components, 15);
    Layout.Tiles = ((Xsiz - XTOsiz + XTsiz - 1) / XTsiz) * ((Ysiz - YTOsiz + YTsiz - 1) / YTsiz);
    // A tile-part names its tile in 16 bits, 65,535 never.
    if (Layout.Tiles > 65535)
      return "the size marker" + At(P) + " cuts the picture into " + std::to_string(Layout.Tiles) +
             " tiles, more than tile-parts can name";
    return {};
  }

  // The length field of the marker segment at P (its own two bytes and the body after them); the
  // segment must end by Limit.
  std::string Segment(size_t P, size_t Limit, size_t& Length) const {
    if (Limit - P < 4) return MarkerName(BE16(D + P)) + At(P) + " is cut short";
    Length = BE16(D + P + 2);
    if (Length < 2 || Length > Limit - P - 2)
      return MarkerName(BE16(D + P)) + At(P) + " claims " + std::to_string(Length) + " bytes, which it does not hold";
    return {};
  }

  // A coding style of every component (COD) or of one (COC) whose code-block style asks for the
  // high-throughput block coder (or its mixed form) is refused, and so is one too short to say.
  // Length counts the length field itself and the body after it.
  std::string Style(uint32_t M, size_t P, size_t Length) {
    if (M != kCOD && M != kCOC) return {};
    const char* Name = M == kCOD ? "the coding style" : "the component's coding style";
    // The body: Scod, progression, layers (2), transform flag, then levels, code-block width and
    // height, code-block style; or Ccoc (1 or 2), Scoc, then levels, width, height, style.
    const size_t StyleInBody = M == kCOD ? 8 : ComponentBytes + 4;
    if (Length - 2 < StyleInBody + 2) return Name + At(P) + " is too short";
    const uint8_t* Body = D + P + 4;
    if (Body[StyleInBody] & 0xC0) return Name + At(P) + " asks for the high-throughput block coder";
    // What the packet count needs: the levels (the byte three before the code-block style), the
    // precinct sizes after the transform byte when the style's first bit says they are given, and
    // the layers of a coding style of every component.
    const uint8_t Flags = Body[M == kCOD ? 0 : ComponentBytes];
    const uint8_t LevelCount = Body[StyleInBody - 3];
    if (LevelCount > 32) return Name + At(P) + " asks for " + std::to_string(LevelCount) + " decomposition levels";
    const size_t Precincts = (Flags & 1) ? size_t(LevelCount) + 1 : 0;
    if (Length - 2 < StyleInBody + 2 + Precincts) return Name + At(P) + " is too short";
    uint8_t SmallestX = 15, SmallestY = 15;
    for (size_t I = 0; I < Precincts; ++I) {
      SmallestX = std::min<uint8_t>(SmallestX, Body[StyleInBody + 2 + I] & 0x0F);
      SmallestY = std::min<uint8_t>(SmallestY, Body[StyleInBody + 2 + I] >> 4);
    }
    uint32_t First = 0, Last = Layout.Components;
    if (M == kCOD) {
      Layers = std::max(Layers, BE16(Body + 2));
    } else {
      First = ComponentBytes == 2 ? BE16(Body) : Body[0];
      if (First >= Layout.Components) return Name + At(P) + " is for a component the picture does not have";
      Last = First + 1;
    }
    for (uint32_t C = First; C < Last; ++C) {
      Levels[C] = std::max(Levels[C], LevelCount);
      PrecinctX[C] = std::min(PrecinctX[C], SmallestX);
      PrecinctY[C] = std::min(PrecinctY[C], SmallestY);
    }
    return {};
  }

  // A progression order change lists its changes in records of seven bytes, nine where component
  // numbers take two bytes; Length counts the length field itself and the body after it.
  void CountProgressionChanges(uint32_t M, size_t Length) {
    if (M == kPOC) ProgressionChanges += (Length - 2) / (ComponentBytes == 2 ? 9 : 7);
  }

  // The packets the codec steps through, decoded or not and whether the data hold them or not:
  // layers times the precincts of every resolution of every component of every tile. Reckoned from
  // the largest tile, whose corner may fall anywhere on the sampling and precinct grids, with the
  // most levels, layers and the smallest precincts any style gave: never fewer than there are. Each
  // progression change may walk them all again.
  uint64_t Packets() const {
    constexpr uint64_t kCap = uint64_t(1) << 62;
    const auto Cells = [](uint64_t Extent, uint8_t Exponent) {
      return ((Extent + (uint64_t(1) << Exponent) - 1) >> Exponent) + 1;
    };
    uint64_t PerTile = 0;
    for (size_t C = 0; C < Levels.size() && PerTile < kCap; ++C) {
      const uint64_t Across = (TileWidth + SampleX[C] - 1) / SampleX[C] + 1;
      const uint64_t Down = (TileHeight + SampleY[C] - 1) / SampleY[C] + 1;
      for (uint32_t Shift = 0; Shift <= Levels[C]; ++Shift) {
        const uint64_t X = Cells((Across + (uint64_t(1) << Shift) - 1) >> Shift, PrecinctX[C]);
        const uint64_t Y = Cells((Down + (uint64_t(1) << Shift) - 1) >> Shift, PrecinctY[C]);
        PerTile = std::min(kCap, PerTile + std::min(kCap / Y, X) * Y);
      }
    }
    const auto Total =
        pdfbase::CheckedMul<uint64_t>(Layout.Tiles, uint64_t(Layers), PerTile, std::min(kCap, ProgressionChanges + 1));
    return Total ? std::min(*Total, kCap) : kCap;
  }

  // The tile-parts from P on, each by its own length: every header read to its data, every coding
  // style in it checked.
  std::string TileParts(size_t P, size_t& End) {
    for (;;) {
      if (N - P < 2) return {};  // nothing more that the codec could take for a marker
      const uint32_t M = BE16(D + P);
      if (M == kEOC) {
        End = P + 2;
        return {};
      }
      if (M != kSOT) {
        if (N - P == 2) return {};  // a last word in place of the end marker ends the data all the same
        return "neither a tile-part nor the end of the codestream" + At(P);
      }
      if (N - P < 12) return {};  // a cut start segment: the codec reads nothing of this tile-part
      if (BE16(D + P + 2) != 10) return "the tile-part" + At(P) + " has a start segment of the wrong length";
      const uint32_t Psot = BE32(D + P + 6);
      if (Psot != 0 && Psot < 14)
        return "the tile-part" + At(P) + " claims a length of " + std::to_string(Psot) + " bytes";
      // A length of 0 runs to the end of the codestream; a length past it is a cut codestream.
      const bool ToTheEnd = Psot == 0 || Psot > N - P;
      const size_t TileEnd = ToTheEnd ? N : P + Psot;
      size_t Q = P + 12;
      for (;;) {
        if (TileEnd - Q < 2) {
          if (ToTheEnd) return {};
          return "the tile-part header" + At(P) + " runs past its tile-part";
        }
        const uint32_t TM = BE16(D + Q);
        if (TM == kSOD) break;
        if (!OneOf(kTilePartHeaderMarkers, TM)) return MarkerName(TM) + At(Q) + " is not read in a tile-part header";
        size_t Length = 0;
        if (std::string Fault = Segment(Q, TileEnd, Length); !Fault.empty()) {
          // The codec reads a segment whole before it takes anything of it: one cut by the end of
          // the data is never read.
          if (ToTheEnd && (N - Q < 4 || (BE16(D + Q + 2) >= 2 && BE16(D + Q + 2) > N - Q - 2))) return {};
          return Fault;
        }
        if (std::string Fault = Style(TM, Q, Length); !Fault.empty()) return Fault;
        CountProgressionChanges(TM, Length);
        Q += 2 + Length;
      }
      if (ToTheEnd) return {};
      P += Psot;
    }
  }
};

// The sub-boxes of the header box [Begin, End), for a channel definition box.
bool HoldsChannelDefinition(const uint8_t* D, size_t Begin, size_t End) {
  for (size_t P = Begin; End - P >= 8;) {
    const uint32_t Length = BE32(D + P);
    if (std::memcmp(D + P + 4, "cdef", 4) == 0) return true;
    if (Length < 8 || Length > End - P) return false;
    P += Length;
  }
  return false;
}

// The first codestream box found by walking the top-level boxes by their lengths, as the codec finds
// it. A box that claims more than the data hold is refused, save the codestream box itself, whose
// codestream is then read as far as the data go.
std::string FindCodestreamBox(const uint8_t* D, size_t N, TJpeg2000Layout& Layout) {
  for (size_t P = 0; P < N;) {
    if (N - P < 8) return "the box" + At(P) + " is cut short";
    uint64_t Length = BE32(D + P);
    size_t Head = 8;
    if (Length == 1) {
      if (N - P < 16) return "the box" + At(P) + " is cut short";
      Length = BE64(D + P + 8);
      Head = 16;
    } else if (Length == 0) {
      Length = N - P;  // the last box runs to the end of the data
    }
    if (Length < Head) return "the box " + BoxName(D + P + 4) + At(P) + " claims " + std::to_string(Length) + " bytes";
    const bool Codestream = std::memcmp(D + P + 4, "jp2c", 4) == 0;
    if (Codestream) {
      Layout.CodestreamBegin = P + Head;
      Layout.End = Length > N - P ? N : P + size_t(Length);
      return {};
    }
    if (Length > N - P)
      return "the box " + BoxName(D + P + 4) + At(P) + " claims " + std::to_string(Length) +
             " bytes, more than the data hold";
    if (std::memcmp(D + P + 4, "jp2h", 4) == 0 && HoldsChannelDefinition(D, P + Head, P + size_t(Length)))
      Layout.HasChannelDefinition = true;
    P += size_t(Length);
  }
  return "the JP2 file holds no codestream box";
}

}  // namespace

bool Jpeg2000Signature(std::string_view Data, bool& IsJP2) {
  static const uint8_t JP2[8] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const uint8_t J2K[4] = {0xFF, 0x4F, 0xFF, 0x51};
  IsJP2 = Data.size() >= 8 && std::memcmp(Data.data(), JP2, 8) == 0;
  return IsJP2 || (Data.size() >= 8 && std::memcmp(Data.data(), J2K, 4) == 0);
}

std::string CheckJpeg2000Data(std::string_view Data, TJpeg2000Layout& Layout) {
  Layout = TJpeg2000Layout();
  const auto* D = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t N = Data.size();
  Layout.End = N;
  if (!Jpeg2000Signature(Data, Layout.IsJP2)) return "the data are neither a JP2 file nor a codestream";
  if (Layout.IsJP2) {
    if (std::string Fault = FindCodestreamBox(D, N, Layout); !Fault.empty()) {
      Layout.End = N;
      return Fault;
    }
  }
  size_t End = N;
  std::string Fault = TCodestreamWalk(D, Layout.IsJP2 ? Layout.End : N, Layout).Check(Layout.CodestreamBegin, End);
  if (!Layout.IsJP2) Layout.End = Fault.empty() ? End : N;
  return Fault;
}

}  // namespace engine
