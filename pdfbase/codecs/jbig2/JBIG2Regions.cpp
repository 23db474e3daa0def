// Region segments: region information, generic and refinement regions, pattern dictionaries and
// halftone regions.
#include <algorithm>

#include "pdfbase/codecs/jbig2/JBIG2Segments.h"

namespace pdfbase::jbig2 {

// ---------------------------------------------------------------------------------------------
// Region information

void TRegionSegment::ReadData(TStreamReader& Reader) {
  // Region information comes first in each region segment's data: four 32-bit values and a flags
  // byte, 17 bytes. The derived ReadData methods call this before they read flags of their own. x
  // and y are signed, so a region may start left of or above the page.
  regionWidth = Reader.ReadUInt32();
  regionHeight = Reader.ReadUInt32();
  x = Reader.ReadInt32();
  y = Reader.ReadInt32();
  regionFlags.DecodeFlags(Reader.ReadByte());
}

// Also gives null for a page without a bitmap, so callers that got a page may use pageBitmap
// unchecked.
TPageInformationSegment* TRegionSegment::Page() const {
  TPageInformationSegment* page = decoder.FindPage(header.pageAssociation);
  return page && page->pageBitmap ? page : nullptr;
}

// Takes ownership of Bitmap. An immediate region's bitmap is combined and then freed on return; an
// intermediate one lives on in result.
void TRegionSegment::Deliver(std::unique_ptr<TJBIG2Bitmap> Bitmap, TPageInformationSegment* Page) {
  if (immediate) {
    if (!Page) return;
    // A page of unknown height takes in every region that reaches below it.
    Page->Extend(int64_t(y) + Bitmap->height);
    TJBIG2Bitmap::Combine(*Page->pageBitmap, *Bitmap, x, y, int(regionFlags.Get("EXTERNAL_COMBINATION_OPERATOR")));
    return;
  }
  Bitmap->bitmapNumber = int32_t(header.segmentNumber);
  result = std::move(Bitmap);
  // The decoder keeps a bare pointer, so this segment must stay alive as long as later segments
  // may refer to its bitmap. The pointer has to come from result, since Bitmap is null after the
  // move.
  decoder.AddIntermediate(header.segmentNumber, result.get());
}

// ---------------------------------------------------------------------------------------------
// Generic region

namespace {

// Reads adaptive pixel offsets, x before y for each pixel.
template <class T>
void ReadAt(TStreamReader& Reader, T* X, T* Y, int Count) {
  for (int i = 0; i < Count; ++i) {
    X[i] = Reader.ReadInt8();
    Y[i] = Reader.ReadInt8();
  }
}

// Position of the two-byte end marker at or after Reader's position, or the end of the data.
size_t FindMarker(const TStreamReader& Reader, uint8_t First, uint8_t Second) {
  // The test is written as p + 1 < size because size - 1 would wrap around for empty data.
  for (size_t p = Reader.bytePosition; p + 1 < Reader.size; ++p) {
    if (Reader.data[p] == First && Reader.data[p + 1] == Second) return p;
  }
  return Reader.size;
}

}  // namespace

// Reads the parameters, settles where the coded data end, decodes them and hands the bitmap to
// Deliver. When the length is unknown, the end has to be found by searching for a marker.
void TGenericRegionSegment::ReadData(TStreamReader& Reader) {
  TRegionSegment::ReadData(Reader);
  flags.DecodeFlags(Reader.ReadByte());
  TGenericParams params;
  params.mmr = flags.Get("MMR") != 0;
  params.tmpl = int(flags.Get("GB_TEMPLATE"));
  params.tpgdon = flags.Get("TPGDON") != 0;
  // Only arithmetic coding has adaptive pixels: four pairs for template 0, one pair for the
  // others. They come before the coded data, so they must be read before codedStart is taken.
  if (!params.mmr) ReadAt(Reader, params.atX, params.atY, params.tmpl == 0 ? 4 : 1);
  const size_t codedStart = Reader.bytePosition;
  size_t codedLength = Reader.Remaining();
  int64_t height = regionHeight;
  unknownLength = header.dataLength == 0xFFFFFFFFu;
  if (unknownLength) {
    // The coded data ends with a marker and a row count, which gives the rows actually coded.
    const size_t marker = params.mmr ? FindMarker(Reader, 0x00, 0x00) : FindMarker(Reader, 0xFF, 0xAC);
    // The marker takes two bytes and the row count four. A marker that was not found is reported
    // as Reader.size, so it fails this test too.
    if (marker + 6 > Reader.size) throw TJBIG2Abort{};
    codedLength = marker - codedStart;
    TStreamReader rows(Reader.data, Reader.size);
    rows.Seek(marker + 2);
    // The row count can lower the declared height but not raise it.
    height = std::min<int64_t>(height, rows.ReadUInt32());
    // Set before the return for a missing page, so the length is known even when the region is not
    // drawn. With MMR data from 18 and the marker at 100, 82 bytes are coded, the row count is at
    // 102 and the length becomes 106.
    header.dataLength = uint32_t(marker + 6);
    if (!params.mmr) codedLength += 2;  // the arithmetic decoder sees the marker
  }
  TPageInformationSegment* page = Page();
  // An intermediate region is decoded even without a page, because it is only stored.
  if (immediate && !page) return;
  auto bitmap = decoder.coders.factory.Create(regionWidth, height);
  if (!params.mmr) {
    decoder.coders.arithmetic.ResetGenericStats(params.tmpl, nullptr);
    decoder.coders.arithmetic.Start(Reader.data + codedStart, codedLength);
  }
  params.mmrDataLength = int64_t(codedLength);
  // This reader ends where the coded data end, which keeps decoding out of the row count behind
  // them. Positions still count from Reader.data.
  TStreamReader coded(Reader.data, codedStart + codedLength);
  coded.Seek(codedStart);
  DecodeGeneric(*bitmap, decoder.coders, coded, params);
  Deliver(std::move(bitmap), page);
}

// ---------------------------------------------------------------------------------------------
// Refinement region

void TRefinementRegionSegment::ReadData(TStreamReader& Reader) {
  // The reference is either the page area under the region or one intermediate region. In both
  // cases it must have the region's place in params before DecodeRefinement runs.
  TRegionSegment::ReadData(Reader);
  flags.DecodeFlags(Reader.ReadByte());
  TRefinementParams params;
  params.tmpl = int(flags.Get("GR_TEMPLATE"));
  params.tpgron = flags.Get("TPGDON") != 0;
  if (params.tmpl == 0) ReadAt(Reader, params.atX, params.atY, 2);
  // With more than one referred-to segment there is no single reference, and the region is left
  // out.
  if (header.referredToCount > 1) return;
  TPageInformationSegment* page = Page();
  std::unique_ptr<TJBIG2Bitmap> pageArea;
  if (header.referredToCount == 0) {
    // Refines what the page holds under the region.
    if (!page) return;
    // The page has to grow before the copy, or rows below its present end would be missing from
    // the reference.
    page->Extend(int64_t(y) + regionHeight);
    pageArea = decoder.coders.factory.Create(regionWidth, regionHeight);
    // The negated offsets move the page area to the origin: for x = 10 and y = 20, page pixel (10,
    // 20) lands on (0, 0). Working on a copy keeps the reference separate from the page that
    // Deliver changes.
    TJBIG2Bitmap::Combine(*pageArea, *page->pageBitmap, -int64_t(x), -int64_t(y), OpReplace);
    params.reference = pageArea.get();
  } else {
    params.reference = decoder.IntermediateBitmap(header.referredToNumbers[0]);
    if (!params.reference || (immediate && !page)) return;
  }
  auto bitmap = decoder.coders.factory.Create(regionWidth, regionHeight);
  decoder.coders.arithmetic.ResetRefinementStats(params.tmpl, nullptr);
  decoder.coders.arithmetic.Start(Reader.data + Reader.bytePosition, Reader.Remaining());
  DecodeRefinement(*bitmap, decoder.coders, params);
  // Frees the copy before delivery; params.reference must not be used after this.
  pageArea.reset();
  Deliver(std::move(bitmap), page);
}

// ---------------------------------------------------------------------------------------------
// Pattern dictionary

void TPatternDictionarySegment::ReadData(TStreamReader& Reader) {
  // All patterns are decoded as one wide generic region, which halftone regions then cut up by
  // gray value.
  flags.DecodeFlags(Reader.ReadByte());
  patternWidth = Reader.ReadByte();
  patternHeight = Reader.ReadByte();
  grayMax = Reader.ReadUInt32();
  TGenericParams params;
  params.mmr = flags.Get("HD_MMR") != 0;
  params.tmpl = int(flags.Get("HD_TEMPLATE"));
  params.mmrDataLength = int64_t(Reader.Remaining());
  // The first adaptive pixel lies one pattern width to the left, which is the same spot in the
  // preceding pattern.
  const int32_t atX[4] = {-int32_t(patternWidth), -3, 2, -2};
  const int32_t atY[4] = {0, -1, -2, -2};
  std::copy(atX, atX + 4, params.atX);
  std::copy(atY, atY + 4, params.atY);
  // Computed in 64 bits, since grayMax + 1 could wrap to 0 in 32. With grayMax 15 and width 4 the
  // bitmap is 64 pixels wide and pattern 3 starts at x = 12.
  collective = decoder.coders.factory.Create((int64_t(grayMax) + 1) * patternWidth, patternHeight);
  if (!params.mmr) {
    decoder.coders.arithmetic.ResetGenericStats(params.tmpl, nullptr);
    decoder.coders.arithmetic.Start(Reader.data + Reader.bytePosition, Reader.Remaining());
  }
  DecodeGeneric(*collective, decoder.coders, Reader, params);
}

// ---------------------------------------------------------------------------------------------
// Halftone region

void THalftoneRegionSegment::ReadData(TStreamReader& Reader) {
  // Decodes a grid of gray values as bit planes, then draws the dictionary pattern for each value
  // at its grid cell. The finished region goes to Deliver like any other.
  TRegionSegment::ReadData(Reader);
  flags.DecodeFlags(Reader.ReadByte());
  const uint32_t gridWidth = Reader.ReadUInt32();
  const uint32_t gridHeight = Reader.ReadUInt32();
  // Grid origin and vectors are in 1/256 pixel; cellX and cellY shift the fraction away.
  const int64_t gridX = Reader.ReadInt32();
  const int64_t gridY = Reader.ReadInt32();
  const int64_t vectorX = Reader.ReadUInt16();
  const int64_t vectorY = Reader.ReadUInt16();
  if (header.referredToCount < 1) return;
  const TPatternDictionarySegment* dict = decoder.Find<TPatternDictionarySegment>(header.referredToNumbers[0]);
  if (!dict || !dict->collective) return;
  TPageInformationSegment* page = Page();
  if (immediate && !page) return;

  const uint64_t numPatterns = uint64_t(dict->grayMax) + 1;
  // Finds the smallest number of planes that can number all patterns: 16 need 4 and 17 need 5. A
  // single pattern needs none, and each cell then has gray value 0.
  int bitsPerPixel = 0;
  while ((uint64_t(1) << bitsPerPixel) < numPatterns) ++bitsPerPixel;
  const int32_t patternWidth = int32_t(dict->patternWidth);
  const int32_t patternHeight = int32_t(dict->patternHeight);
  TJBIG2BitmapFactory& factory = decoder.coders.factory;

  TGenericParams params;
  params.mmr = flags.Get("H_MMR") != 0;
  params.tmpl = int(flags.Get("H_TEMPLATE"));
  // No field tells how long each plane's data are, so no length can be given.
  params.mmrDataLength = -1;
  const int32_t atX[4] = {params.tmpl <= 1 ? 3 : 2, -3, 2, -2};
  const int32_t atY[4] = {-1, -1, -2, -2};
  std::copy(atX, atX + 4, params.atX);
  std::copy(atY, atY + 4, params.atY);
  const bool enableSkip = flags.Get("H_ENABLE_SKIP") != 0;

  auto region = factory.Create(regionWidth, regionHeight);
  if (flags.Get("H_DEF_PIXEL")) region->Fill(1);  // new bitmaps are white already
  // Cell (n, m) of the grid has its pattern's top left corner at (CellX, CellY).
  auto cellX = [&](int64_t n, int64_t m) { return (gridX + m * vectorY + n * vectorX) >> 8; };
  // With the origin at 0, vectorX 1024 and vectorY 0, cell (3, 2) is at x = 3 * 1024 >> 8 = 12 and
  // y = 2 * 1024 >> 8 = 8.
  auto cellY = [&](int64_t n, int64_t m) { return (gridY + m * vectorX - n * vectorY) >> 8; };

  // Needed even though Create follows: with one pattern and no skipping, no grid-sized bitmap is
  // made, yet the drawing loop still visits the whole grid.
  if (!factory.Fits(gridWidth, gridHeight)) throw TJBIG2Abort{};
  std::unique_ptr<TJBIG2Bitmap> skip;
  if (enableSkip) {
    skip = factory.Create(gridWidth, gridHeight);
    for (int64_t m = 0; m < gridHeight; ++m) {
      for (int64_t n = 0; n < gridWidth; ++n) {
        const int64_t px = cellX(n, m), py = cellY(n, m);
        // Marks cells whose pattern would lie wholly outside the region. The planes are decoded
        // with this mask, so it must be complete before the first one.
        if (px + patternWidth <= 0 || px >= regionWidth || py + patternHeight <= 0 || py >= regionHeight) {
          skip->SetPixel(n, m, 1);
        }
      }
    }
    params.skip = skip.get();
    params.useSkip = true;
  }

  // Bit planes, most significant first, each Gray-coded against the one above it.
  if (!params.mmr) {
    // Started once for all planes: they share one run of coded data, and the statistics carry over
    // from plane to plane.
    decoder.coders.arithmetic.ResetGenericStats(params.tmpl, nullptr);
    decoder.coders.arithmetic.Start(Reader.data + Reader.bytePosition, Reader.Remaining());
  }
  std::vector<std::unique_ptr<TJBIG2Bitmap>> planes(static_cast<size_t>(bitsPerPixel));
  for (int j = bitsPerPixel - 1; j >= 0; --j) {
    planes[size_t(j)] = factory.Create(gridWidth, gridHeight);
    DecodeGeneric(*planes[size_t(j)], decoder.coders, Reader, params);
  }

  const int op = int(flags.Get("H_COMB_OP"));
  // Work bound for grids whose cells pile up on the same pixels.
  int64_t budget = 4 * int64_t(region->width) * region->height + (int64_t(1) << 24);
  for (int64_t m = 0; m < gridHeight; ++m) {
    for (int64_t n = 0; n < gridWidth; ++n) {
      if (skip && skip->GetPixel(n, m)) continue;
      uint64_t gray = 0;
      for (int j = bitsPerPixel - 1; j >= 0; --j) {
        const uint64_t bit = uint64_t(planes[size_t(j)]->GetPixel(n, m));
        // Undoes the Gray code by XOR with the bit just found. Plane bits 1, 1, 0 give 1, then 1 ^
        // 1 = 0, then 0 ^ 0 = 0, so gray is binary 100, or 4.
        gray = (gray << 1) | (bit ^ (gray & 1));
      }
      // The planes can hold values beyond the last pattern: with grayMax 4, three planes allow 5
      // to 7. Such a cell draws nothing, since its slice would lie outside the collective bitmap.
      if (gray > dict->grayMax) continue;
      const int64_t px = cellX(n, m), py = cellY(n, m);
      const int64_t w = std::min<int64_t>(px + patternWidth, region->width) - std::max<int64_t>(px, 0);
      const int64_t h = std::min<int64_t>(py + patternHeight, region->height) - std::max<int64_t>(py, 0);
      if (w <= 0 || h <= 0) continue;
      // Only the visible part of a pattern is charged. A 100 by 100 region starts with 40000 +
      // 16777216 pixels.
      budget -= w * h;
      if (budget < 0) throw TJBIG2Abort{};
      TJBIG2Bitmap::CombinePart(*region, *dict->collective, int32_t(gray * uint64_t(patternWidth)), 0, patternWidth,
                                patternHeight, px, py, op);
    }
  }
  // The grid bitmaps are freed before Deliver, which may have to enlarge the page.
  planes.clear();
  skip.reset();
  Deliver(std::move(region), page);
}

}  // namespace pdfbase::jbig2
