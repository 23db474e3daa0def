#include "pdfbase/codecs/TIFFReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/TIFFDirectory.h"

namespace pdfbase {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TStream;

namespace {

int64_t First(const TTIFFEntry& E) {
  if (!E.Integers.empty()) return E.Integers[0];
  if (!E.Reals.empty()) return CheckedTruncate<int64_t>(E.Reals[0]).value_or(0);
  return 0;
}

double FirstReal(const TTIFFEntry& E) {
  if (!E.Reals.empty()) return std::isfinite(E.Reals[0]) ? E.Reals[0] : 0;
  if (!E.Integers.empty()) return E.Integers[0];
  return 0;
}

uint8_t KindOf(int64_t Compression) {
  switch (Compression) {
    case 4:
      return 1;
    case 1:
      return 2;
    case 5:
      return 3;
    case 3:
      return 4;
    case 32773:
      return 6;
    case 6:
    case 7:
      return 7;
    case 8:
    case 32946:
      return 8;
    default:
      return 0;
  }
}

// Equal within a relative 1e-12: the YCbCr coefficients written as rationals.
bool SameDouble(double A, double B) {
  const double tolerance = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
  return std::fabs(A - B) <= tolerance;
}

// The tags a page's record is made of.
bool ReadsTag(uint16_t Tag) {
  switch (Tag) {
    case 256:
    case 257:
    case 258:
    case 259:
    case 262:
    case 266:
    case 273:
    case 277:
    case 278:
    case 279:
    case 282:
    case 283:
    case 284:
    case 292:
    case 296:
    case 317:
    case 320:
    case 322:
    case 323:
    case 324:
    case 325:
    case 338:
    case 347:
    case 519:
    case 520:
    case 521:
    case 529:
    case 530:
    case 532:
      return true;
    default:
      return false;
  }
}

int32_t RoundResolution(double V) {
  if (!std::isfinite(V) || V <= 0) return 0;
  return V > 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::lround(V));
}

}  // namespace

void CopyTIFFStrips(const TTIFFReader& File, TTIFFPage& Page) {
  Page.Strips.clear();
  Page.Strips.reserve(Page.Pieces.size());
  const bool tables = !Page.JPEGTables.empty() && Page.Kind == 7;
  for (const TTIFFPiece& piece : Page.Pieces) {
    std::string bytes = File.Has(piece.Offset, piece.Size) ? File.Bytes(piece.Offset, piece.Size) : std::string();
    if (!tables) {
      Page.Strips.push_back(std::move(bytes));
      continue;
    }
    std::string_view own = bytes;
    if (own.size() >= 2 && own[0] == '\xFF' && own[1] == '\xD8') own.remove_prefix(2);
    std::string strip;
    strip.reserve(2 + Page.JPEGTables.size() + own.size());
    strip.append("\xFF\xD8", 2).append(Page.JPEGTables).append(own);
    Page.Strips.push_back(std::move(strip));
  }
}

void CopyTIFFStrips(std::string_view Data, TTIFFPage& Page) { CopyTIFFStrips(TTIFFReader(Data, false), Page); }

void TTIFFStreamSource::Read(uint64_t At, size_t Length, char* Out) const {
  stream_.SetPosition(int64_t(At));
  stream_.ReadBuffer(Out, int64_t(Length));
}

TPDFTIFF::TPDFTIFF() : Bitmap(std::make_unique<TBitmap>()) {}
TPDFTIFF::~TPDFTIFF() = default;

struct TPDFTIFF::TDirectoryTags {
  int32_t Unit = 2;
  double XRes = 0, YRes = 0;
  std::string JPEGTables;
  std::vector<int64_t> Offsets, Counts;
};

void TPDFTIFF::ReadTag(const TTIFFEntry& e, TTIFFPage& Page, TDirectoryTags& T) {
  const int64_t v = First(e);
  switch (e.Tag) {
    case 256:
      Page.Width = static_cast<uint32_t>(v);
      break;
    case 257:
      Page.Height = static_cast<uint32_t>(v);
      break;
    case 258:
      Page.BitsPerSample = static_cast<int32_t>(v);
      break;
    case 259:
      Page.Kind = KindOf(v);
      Page.Compression = static_cast<int32_t>(v);
      break;
    case 262:
      Page.PhotometricTag = static_cast<int32_t>(v);
      if (v >= 0 && v <= 7) {
        Page.Photometric = static_cast<uint8_t>(v);
        Page.BlackIsZero = v == 1;
      }
      break;
    case 266:
      Page.FillOrder = static_cast<int32_t>(v);
      break;
    case 273:
      T.Offsets.assign(e.Integers.begin(), e.Integers.end());
      for (auto& o : T.Offsets) o = static_cast<uint32_t>(o);
      if (Page.Tiled) Valid = false;
      break;
    case 277:
      Page.SamplesPerPixel = static_cast<int32_t>(v);
      break;
    case 278:
      Page.RowsPerStrip = static_cast<int32_t>(v);
      if (T.Offsets.size() == 1 && v < 2) Page.RowsPerStrip = static_cast<int32_t>(Page.Height);
      if (Page.Tiled) Valid = false;
      break;
    case 279:
      T.Counts.assign(e.Integers.begin(), e.Integers.end());
      for (auto& c : T.Counts) c = static_cast<uint32_t>(c);
      if (Page.Tiled) Valid = false;
      break;
    case 282:
      T.XRes = FirstReal(e);
      break;
    case 283:
      T.YRes = FirstReal(e);
      break;
    case 284:
      if (v == 2) Page.PlanarSeparate = true;
      break;
    case 292:
      Page.T4Options = static_cast<int32_t>(v);
      if (Page.Kind == 4) {
        if (v & 1) Page.Kind = 5;
        if (v & 4) Page.EncodedByteAlign = true;
      }
      break;
    case 296:
      T.Unit = static_cast<int32_t>(v);
      break;
    case 317:
      Page.Predictor = static_cast<int32_t>(v);
      break;
    case 320:
      Page.ColorMap = e.Integers;
      break;
    case 322:
      Page.TileWidth = static_cast<int32_t>(v);
      break;
    case 323:
      Page.TileLength = static_cast<int32_t>(v);
      break;
    case 324:
      if (T.Offsets.empty()) {
        Page.Tiled = true;
        T.Offsets.assign(e.Integers.begin(), e.Integers.end());
        for (auto& o : T.Offsets) o = static_cast<uint32_t>(o);
      } else {
        Valid = false;
      }
      break;
    case 325:
      if (T.Counts.empty()) {
        Page.Tiled = true;
        T.Counts.assign(e.Integers.begin(), e.Integers.end());
        for (auto& c : T.Counts) c = static_cast<uint32_t>(c);
      } else {
        Valid = false;
      }
      break;
    case 338:
      Page.ExtraSamples = static_cast<int32_t>(v);
      break;
    default:
      ReadJPEGTag(e, Page, T);
      break;
  }
}

void TPDFTIFF::ReadJPEGTag(const TTIFFEntry& e, TTIFFPage& Page, TDirectoryTags& T) {
  switch (e.Tag) {
    case 347: {
      if (e.Data.size() < 3) {
        UnsupportedJPEG = true;
      } else {
        std::string t = e.Data;
        if (t.size() >= 2 && t[0] == '\xFF' && t[1] == '\xD8') t.erase(0, 2);
        if (t.size() >= 2 && t[t.size() - 2] == '\xFF' && t.back() == '\xD9') t.resize(t.size() - 2);
        T.JPEGTables += t;
      }
      break;
    }
    case 519:
    case 520:
    case 521:
      UnsupportedJPEG = true;
      break;
    case 529:
      Page.YCbCrCoefficients = e.Reals;
      UnsupportedJPEG = !(e.Reals.size() == 3 && SameDouble(e.Reals[0], 0.2989) && SameDouble(e.Reals[1], 0.5867) &&
                          SameDouble(e.Reals[2], 0.1144));
      break;
    case 530:
      if (e.Integers.size() == 2) {
        Page.YCbCrSubsampling[0] = e.Integers[0];
        Page.YCbCrSubsampling[1] = e.Integers[1];
      }
      if (!(e.Integers.size() == 2 && (e.Integers[0] == 1 || e.Integers[0] == 2) &&
            (e.Integers[1] == 1 || e.Integers[1] == 2)))
        UnsupportedJPEG = true;
      break;
    case 532:
      Page.ReferenceBlackWhite = e.Reals;
      break;
    default:
      break;
  }
}

bool TPDFTIFF::PlacePieces(uint64_t FileSize, TDirectoryTags& T, TTIFFPage& Page, const TTIFFLimits& Limits) {
  if (T.Counts.size() < T.Offsets.size()) T.Counts.assign(T.Offsets.size(), 0);
  // Strip data is copied out of the file; overlapping strips could repeat the file many times.
  const uint64_t budget = uint64_t(Limits.MaxDecodedSize);
  uint64_t copied = 0;
  const uint64_t tableBytes = T.JPEGTables.size();
  if (Page.Kind == 7) Page.JPEGTables = std::move(T.JPEGTables);
  Page.Pieces.reserve(T.Offsets.size());
  for (size_t k = 0; k < T.Offsets.size(); ++k) {
    const uint64_t off = uint64_t(T.Offsets[k]), len = uint64_t(T.Counts[k]);
    const uint64_t size = off < FileSize ? std::min<uint64_t>(len, FileSize - off) : 0;
    copied += size + tableBytes;
    if (copied > budget) {
      Valid = false;
      Page.Pieces.clear();
      return false;
    }
    Page.Pieces.push_back(TTIFFPiece{size != 0 ? off : 0, size});
  }
  return true;
}

namespace {

// The page's resolution in dots per inch from what its tags gave.
void SetResolution(double xres, double yres, int32_t unit, TTIFFPage& Page) {
  Page.XResolution = xres > 0 ? xres : 0;
  Page.YResolution = yres > 0 ? yres : 0;
  Page.ResolutionUnit = unit;
  if (unit == 3) {
    Page.DPIX = RoundResolution(xres * 2.54);
    Page.DPIY = RoundResolution(yres * 2.54);
  } else if (unit == 1) {
    // Unitless: an aspect ratio, no size (taken as dots per inch, 1 x 1 made pages of 200 inches).
    Page.DPIX = Page.DPIY = 0;
  } else {
    Page.DPIX = RoundResolution(xres);
    Page.DPIY = RoundResolution(yres);
  }
}

// Defaults and repairs of the page's layout once its tags are read.
void SettleLayout(TTIFFPage& Page) {
  if (Page.BitsPerSample == 0) Page.BitsPerSample = Page.Kind == 1 || Page.Kind == 4 || Page.Kind == 5 ? 1 : 8;
  // Tile sizes make a page tiled whichever offset tags list its pieces, as libtiff reads it: some
  // writers list tiles under the strip tags.
  if (Page.TileWidth > 0 && Page.TileLength > 0) Page.Tiled = true;
  if (Page.Pieces.size() == 1) {
    if (Page.Tiled) {
      if (Page.TileLength <= 1) Page.TileLength = static_cast<int32_t>(Page.Height);
      if (Page.TileWidth <= 1) Page.TileWidth = static_cast<int32_t>(Page.Width);
    } else if (Page.RowsPerStrip <= 1) {
      Page.RowsPerStrip = static_cast<int32_t>(Page.Height);
    }
  }
  if (Page.BitsPerSample > 32 || Page.BitsPerSample < 0) {
    Page.BitsPerSample = 0;
    if (Page.Kind == 6) Page.BitsPerSample = 1;
  }
}

}  // namespace

bool TPDFTIFF::ParseIFD(const TTIFFReader& R, uint32_t Offset, TTIFFPage& Page, uint32_t& Next, bool& Empty,
                        const TTIFFLimits& Limits) {
  Page = TTIFFPage{};
  Page.BigEndian = R.BigEndian();
  Empty = false;
  Next = 0;
  if (!R.Has(Offset, 2)) {
    Empty = true;
    return false;
  }
  // BigTIFF: an 8-byte entry count, entries of 20 bytes.
  const uint64_t head = bigTIFF_ ? 8 : 2, entry = bigTIFF_ ? 20 : 12;
  const uint64_t count = (TIFFDirectorySize(R, Offset, bigTIFF_) - head) / entry;
  if (count == 0) {
    Empty = true;
    return true;
  }
  TDirectoryTags T;
  std::vector<bool> given(65536, false);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t(Offset) + head + entry * i;
    if (!R.Has(at, entry)) break;  // an entry table cut by the end of the file ends with what was read
    const uint16_t tag = R.U16(at);
    if (given[tag]) Page.RepeatedTag = true;
    given[tag] = true;
    // The values of other tags (profiles, metadata, maker notes: often most of a directory's bytes)
    // are never read.
    if (!ReadsTag(tag)) continue;
    ReadTag(ReadTIFFEntry(R, at, bigTIFF_), Page, T);
  }
  if (Page.Kind == 7 && Page.Photometric == 2)
    T.JPEGTables += std::string(
        "\xFF\xEE\x00\x0E"
        "Adobe\x00\x64\x80\x00\x00\x00\x00",
        16);
  const uint64_t nextAt = uint64_t(Offset) + head + entry * count;
  IFDPointers.push_back(R.Bytes(nextAt, bigTIFF_ ? 8 : 4));
  Next = TIFFNextDirectory(R, Offset, bigTIFF_);
  if (!PlacePieces(R.Size(), T, Page, Limits)) return false;
  if (CopyStrips) CopyTIFFStrips(R, Page);
  SetResolution(T.XRes, T.YRes, T.Unit, Page);
  SettleLayout(Page);
  return true;
}

void TPDFTIFF::LoadFromString(std::string_view Data, int32_t PageIndex, const TTIFFLimits& Limits) {
  Valid = false;
  if (Data.size() < 8 || !((Data[0] == 'I' && Data[1] == 'I') || (Data[0] == 'M' && Data[1] == 'M'))) return;
  Load(TTIFFReader(Data, Data[0] == 'M'), PageIndex, Limits);
}

void TPDFTIFF::LoadFromSource(const TTIFFSource& Source, int32_t PageIndex, const TTIFFLimits& Limits) {
  Valid = false;
  char head[2] = {};
  if (Source.Size() < 8) return;
  Source.Read(0, 2, head);
  if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) return;
  Load(TTIFFReader(Source, head[0] == 'M'), PageIndex, Limits);
}

void TPDFTIFF::Load(const TTIFFReader& R, int32_t PageIndex, const TTIFFLimits& Limits) {
  // BigTIFF (version 43, 8-byte offsets) only where the caller takes it.
  bigTIFF_ = AcceptBigTIFF && R.U16(2) == 43 && R.U16(4) == 8 && R.U16(6) == 0;
  if (R.U16(2) != 42 && !bigTIFF_) return;
  Valid = true;
  IFDPointerOffset = bigTIFF_ ? 8 : 4;
  IFDPointers.push_back(R.Bytes(IFDPointerOffset, bigTIFF_ ? 8 : 4));
  const uint32_t first = bigTIFF_ ? uint32_t(std::min<uint64_t>(R.U64(8), 0xFFFFFFFFu)) : R.U32(4);

  // Walk the chain once: its IFDs in order, ending at 0, outside the data, or at an IFD seen before.
  const std::vector<uint32_t> chain =
      TIFFDirectoryChain(R, first, PageIndex >= 0 ? std::min<size_t>(size_t(PageIndex) + 1, 65535) : 65535, bigTIFF_);
  std::set<uint32_t> seen;
  uint32_t start = first;
  if (PageIndex < 0) {
    PageCount = static_cast<uint16_t>(chain.size());
  } else {
    PageCount = 1;
    if (chain.size() == size_t(PageIndex) + 1) start = chain.back();
  }
  Pages.assign(PageCount, TTIFFPage{});
  seen.clear();
  uint32_t off = start;
  for (size_t i = 0; i < PageCount && off != 0 && Valid; ++i) {
    if (!seen.insert(off).second) break;
    uint32_t next = 0;
    bool empty = false;
    ParseIFD(R, off, Pages[i], next, empty, Limits);
    if (empty) break;
    off = next;
  }
}

void TPDFTIFF::LoadFromStream(TStream& Stream, int32_t PageIndex, const TTIFFLimits& Limits) {
  if (const std::optional<std::string_view> Held = platform::HeldBytes(Stream)) {
    LoadFromString(*Held, PageIndex, Limits);
  } else {
    // Other streams (files) are read where the directories and strips lie: the file is never held
    // whole beside the strips copied out of it.
    TTIFFStreamSource Source(Stream);
    LoadFromSource(Source, PageIndex, Limits);
  }
  Stream.Seek(0, platform::TSeekOrigin::soEnd);
}

void TPDFTIFF::GetPage(int32_t Index, TTIFFPage& Page) const {
  if (Index >= 1 && Index <= PageCount && size_t(Index) <= Pages.size()) Page = Pages[size_t(Index - 1)];
}

namespace {

// The geometry both page drawers share: bitmap format, bytes per row in the bitmap's format, and
// rows per strip bounded by the height.
struct TDrawGeometry {
  int32_t Bits = 0;       // 1, 8, 24 or 32
  uint64_t RowBytes = 0;  // source bytes one row consumes
  uint64_t FullRows = 0;  // rows per strip
};

// One strip's decoded bytes as the drawer reads them: the data, then Pad bytes of 255 (a strip that
// came out short reads white for its missing rows), then zeros.
struct TStripBytes {
  const std::string& Data;
  uint64_t Pad;
  uint8_t At(uint64_t I) const {
    if (I < Data.size()) return static_cast<uint8_t>(Data[size_t(I)]);
    return I - Data.size() < Pad ? 0xFF : 0;
  }
};

// Fills the rows of strip K into B, whose first row is the page's row Top. Rows that lie wholly
// inside the data are read straight from it; only a row that runs past its end goes byte by byte.
void DrawStrip(TBitmap& B, const TTIFFPage& P, const TStripBytes& S, uint64_t K, int32_t Bits, uint64_t SrcRow,
               uint64_t Rps, bool Predict, uint64_t Top) {
  const uint64_t h = P.Height, w = P.Width;
  const uint64_t spp = uint64_t(std::max(P.SamplesPerPixel, 1));
  const uint64_t n = Bits == 1 ? (w + 7) / 8 : w;  // bytes of a 1- or 8-bit row
  const uint64_t out = Bits == 32 ? 4 : 3;
  const uint64_t need = Bits == 1 || Bits == 8 ? n : (w - 1) * spp + out;
  for (uint64_t r = 0; r < Rps && K * Rps + r < h; ++r) {
    const uint64_t base = r * SrcRow;
    uint8_t* d = B.ScanLine(static_cast<int32_t>(K * Rps + r - Top));
    const bool whole = base + need <= S.Data.size();
    const auto* p = whole ? reinterpret_cast<const uint8_t*>(S.Data.data()) + base : nullptr;
    if (Bits == 1 || Bits == 8) {
      if (whole && !Predict) {
        std::memcpy(d, p, size_t(n));
        continue;
      }
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t v = whole ? p[i] : S.At(base + i);
        d[i] = Predict && i > 0 ? static_cast<uint8_t>(v + d[i - 1]) : v;
      }
    } else if (whole && !Predict && out == 3) {
      for (uint64_t x = 0; x < w; ++x, p += spp, d += 3) {
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
      }
    } else {
      for (uint64_t x = 0; x < w; ++x)
        for (uint64_t c = 0; c < out; ++c) {
          const uint8_t v = whole ? p[x * spp + c] : S.At(base + x * spp + c);
          uint8_t& dst = d[x * out + (out - 1 - c)];
          dst = Predict && x > 0 ? static_cast<uint8_t>(v + d[(x - 1) * out + (out - 1 - c)]) : v;
        }
    }
  }
}

// How a page's strips are drawn: bits a pixel of the bitmap (1, 8, 24 or 32), source bytes a row,
// rows a strip, the bytes a whole strip is read as (a shorter one reads white up to there), and
// whether the strips hold LZW data and the horizontal predictor.
struct TStripPlan {
  int32_t Bits = 0;
  uint64_t SrcRow = 0, Rps = 0, Full = 0;
  bool LZW = false, Predict = false;
};

// False for a layout the drawer of the page's kind does not draw, or strips that would decode past
// the limit.
bool PlanStrips(const TTIFFPage& P, bool LZW, const TTIFFLimits& Limits, TStripPlan& Plan) {
  const uint64_t w = P.Width;
  Plan.LZW = LZW;
  Plan.Rps = P.RowsPerStrip > 0 ? std::min<uint64_t>(uint64_t(P.RowsPerStrip), P.Height) : P.Height;
  if (!LZW) {
    if (P.BitsPerSample == 1 && P.SamplesPerPixel == 1) {
      Plan.Bits = 1;
      Plan.SrcRow = (w + 7) / 8;
    } else if (P.BitsPerSample == 8 && P.SamplesPerPixel == 1) {
      Plan.Bits = 8;
      Plan.SrcRow = w;
    } else if (P.BitsPerSample == 8 && P.SamplesPerPixel == 3) {
      Plan.Bits = 24;
      Plan.SrcRow = w * 3;
    } else if (P.BitsPerSample == 8 && P.SamplesPerPixel >= 4) {
      Plan.Bits = 32;
      Plan.SrcRow = w * uint64_t(P.SamplesPerPixel);
    } else {
      return false;
    }
    Plan.Full = Plan.Rps * Plan.SrcRow;
    return Plan.Full <= uint64_t(Limits.MaxDecodedSize);
  }
  Plan.Bits = 24;
  if (P.Photometric == 5) Plan.Bits = 32;
  if (P.SamplesPerPixel == 1 && P.BitsPerSample == 8) Plan.Bits = 8;
  if (P.SamplesPerPixel == 1 && P.BitsPerSample == 1) Plan.Bits = 1;
  const uint64_t rowBytes = Plan.Bits == 1 ? (w + 7) / 8 : Plan.Bits == 8 ? w : w * uint64_t(Plan.Bits / 8);
  Plan.SrcRow = Plan.Bits == 1 || Plan.Bits == 8 ? rowBytes : w * uint64_t(std::max(P.SamplesPerPixel, 1));
  Plan.Full = Plan.Rps * rowBytes;
  Plan.Predict = P.Predictor == 2;
  // Many samples per pixel multiply a row past what the pixel limit bounds.
  return Plan.Rps * std::max(rowBytes, Plan.SrcRow) <= uint64_t(Limits.MaxDecodedSize);
}

// The page's bitmap, Rows of its rows cleared, in the plan's format.
bool PrepareRows(TBitmap& B, const TTIFFPage& P, const TStripPlan& Plan, uint64_t Rows, const TTIFFLimits& Limits) {
  if (P.Width == 0 || P.Height == 0 || P.Width > 0x7FFFFFFF || P.Height > 0x7FFFFFFF ||
      int64_t(P.Width) * int64_t(P.Height) > Limits.MaxImagePixels) {
    B.SetSize(0, 0);
    return false;
  }
  B.SetSize(0, 0);
  B.SetPixelFormat(Plan.Bits == 1    ? TPixelFormat::pf1bit
                   : Plan.Bits == 8  ? TPixelFormat::pf8bit
                   : Plan.Bits == 32 ? TPixelFormat::pf32bit
                                     : TPixelFormat::pf24bit);
  B.SetSize(static_cast<int32_t>(P.Width), static_cast<int32_t>(Rows));
  if (Plan.Bits == 8) B.SetPalette(TBitmap::GreyPalette(256));
  return true;
}

// The decoder of LZW strips.
TPDFLZWDecompressor StripDecoder(const TTIFFLimits& Limits) {
  TPDFLZWDecompressor lzw;
  lzw.MSBFirst = true;
  lzw.EarlyChange = true;
  lzw.InitialCodeWidth = 9;
  lzw.Limit = Limits.MaxDecodedSize;
  return lzw;
}

// Strip K as the file holds it (In) drawn into B, whose first row is the page's row Top.
void DrawPlannedStrip(TBitmap& B, const TTIFFPage& P, const TStripPlan& Plan, const std::string& In, uint64_t K,
                      uint64_t Top, TPDFLZWDecompressor& Lzw) {
  if (!Plan.LZW) {
    // Short strips read as white up to their full size, without a padded copy.
    DrawStrip(B, P, TStripBytes{In, Plan.Full > In.size() ? Plan.Full - In.size() : 0}, K, Plan.Bits, Plan.SrcRow,
              Plan.Rps, false, Top);
    return;
  }
  // Files of the first LZW writers pack codes from the low bit, which their first code (a clear
  // code, 256) shows as 00 followed by an odd byte.
  const bool oldStyle = In.size() >= 2 && In[0] == '\0' && (In[1] & 1);
  Lzw.MSBFirst = !oldStyle;
  Lzw.EarlyChange = !oldStyle;
  // A strip that decodes short reads white for the rest of its full size, without a padded copy.
  const std::string decoded = Lzw.Decode(In);
  DrawStrip(B, P, TStripBytes{decoded, Plan.Full}, K, Plan.Bits, Plan.SrcRow, Plan.Rps, Plan.Predict, Top);
}

// Page Index's strips, drawn one at a time into Bitmap, so the decoded page is never held beside it.
bool DrawPage(TPDFTIFF& T, int32_t Index, bool LZW, const TTIFFLimits& Limits) {
  if (Index < 1 || Index > T.PageCount || size_t(Index) > T.Pages.size()) return false;
  const TTIFFPage& P = T.Pages[size_t(Index - 1)];
  TStripPlan plan;
  if (!PlanStrips(P, LZW, Limits, plan)) {
    T.Bitmap->SetSize(0, 0);
    return false;
  }
  if (!PrepareRows(*T.Bitmap, P, plan, P.Height, Limits)) return false;
  TPDFLZWDecompressor lzw = StripDecoder(Limits);
  for (size_t k = 0; k < P.Strips.size() && k * plan.Rps < P.Height; ++k)
    DrawPlannedStrip(*T.Bitmap, P, plan, P.Strips[k], k, 0, lzw);
  return true;
}

}  // namespace

bool TPDFTIFF::ReadUncompressedPage(int32_t Index, const TTIFFLimits& Limits) {
  return DrawPage(*this, Index, false, Limits);
}

bool TPDFTIFF::ReadLZWPage(int32_t Index, const TTIFFLimits& Limits) { return DrawPage(*this, Index, true, Limits); }

struct TTIFFPageRows::TState {
  TStripPlan Plan;
  TPDFLZWDecompressor Lzw;
  TBitmap Band;
  uint64_t Strip = UINT64_MAX;
  std::string In;
};

TTIFFPageRows::TTIFFPageRows(const TTIFFPage& Page, const TTIFFSource& Source, const TTIFFLimits& Limits)
    : page_(Page), source_(Source) {
  if (Page.Kind != 2 && Page.Kind != 3) return;
  auto S = std::make_unique<TState>(TState{{}, StripDecoder(Limits), {}, UINT64_MAX, {}});
  if (!PlanStrips(Page, Page.Kind == 3, Limits, S->Plan) ||
      !PrepareRows(S->Band, Page, S->Plan, std::min<uint64_t>(S->Plan.Rps, Page.Height), Limits))
    return;
  layout_ = {S->Band.Width(), int32_t(Page.Height), S->Band.PixelFormat(), S->Band.Palette()};
  s_ = std::move(S);
}

TTIFFPageRows::~TTIFFPageRows() = default;

int64_t TTIFFPageRows::HeldBytes() const {
  if (!s_) return 0;
  uint64_t piece = 0;
  for (const TTIFFPiece& P : page_.Pieces) piece = std::max(piece, P.Size);
  const uint64_t decoded = s_->Plan.LZW ? s_->Plan.Rps * s_->Plan.SrcRow : 0;
  return int64_t(uint64_t(s_->Band.RowBytes()) * uint64_t(s_->Band.Height()) + piece + decoded);
}

const uint8_t* TTIFFPageRows::Row(int32_t Y) {
  TState& S = *s_;
  const uint64_t k = uint64_t(Y) / S.Plan.Rps, top = k * S.Plan.Rps;
  if (k != S.Strip) {
    S.Strip = k;
    if (k < page_.Pieces.size()) {
      const TTIFFPiece& piece = page_.Pieces[k];
      S.In.resize(piece.Offset <= source_.Size() && piece.Size <= source_.Size() - piece.Offset ? piece.Size : 0);
      if (!S.In.empty()) source_.Read(piece.Offset, S.In.size(), S.In.data());
      DrawPlannedStrip(S.Band, page_, S.Plan, S.In, k, top, S.Lzw);
    } else {
      // A strip the page lacks is black, as a page drawn whole leaves it.
      for (int32_t r = 0; r < S.Band.Height(); ++r) std::memset(S.Band.ScanLine(r), 0, size_t(S.Band.RowBytes()));
    }
  }
  return S.Band.ScanLine(int32_t(uint64_t(Y) - top));
}

}  // namespace pdfbase
