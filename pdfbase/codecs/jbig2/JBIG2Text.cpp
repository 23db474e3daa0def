// Text region decoding: symbol instances placed along strips, optionally refined.
#include <algorithm>

#include "pdfbase/codecs/jbig2/JBIG2Bitmap.h"

namespace pdfbase::jbig2 {

namespace {

// Positions grow by file-given steps; keeping them within this range avoids overflow while staying far
// outside any bitmap the limits allow.
constexpr int64_t kPositionRange = int64_t(1) << 40;

int64_t Saturate(int64_t V) { return std::clamp(V, -kPositionRange, kPositionRange); }

// Intersects the rectangle with the target and counts the shared pixels. With X = -3, W = 10 and a
// target 5 wide, w is min(7, 5) - max(-3, 0) = 5; a gap on either axis gives 0.
int64_t VisibleArea(const TJBIG2Bitmap& Target, int64_t X, int64_t Y, int64_t W, int64_t H) {
  const int64_t w = std::min<int64_t>(X + W, Target.width) - std::max<int64_t>(X, 0);
  const int64_t h = std::min<int64_t>(Y + H, Target.height) - std::max<int64_t>(Y, 0);
  return (w > 0 && h > 0) ? w * h : 0;
}

}  // namespace

// Returns false as soon as a value cannot be decoded, data runs out or the budget is spent;
// instances combined before that stay in Bitmap.
bool DecodeText(TJBIG2Bitmap& Bitmap, TJBIG2Coders& Coders, TStreamReader& Reader, const TTextParams& P) {
  static const TJBIG2Bitmap kEmptySymbol(0, 0, nullptr);
  TArithmeticDecoder& ad = Coders.arithmetic;
  THuffmanDecoder& hd = Coders.huffman;
  hd.reader = &Reader;
  const TJBIG2BitmapArray& symbols = *P.symbols;
  const int64_t strips = int64_t(1) << P.logStrips;
  // Corner 0 is bottom left, 1 top left, 2 bottom right and 3 top right.
  const bool bottom = P.referenceCorner == 0 || P.referenceCorner == 2;
  const bool right = P.referenceCorner == 2 || P.referenceCorner == 3;
  // Work bound: symbols placed side by side cover the region about once; overlapping placements may
  // cover it a few times over, but not without end.
  int64_t budget = 4 * int64_t(Bitmap.width) * Bitmap.height + (int64_t(1) << 20);

  // A false result fails the region except at IADS, where it closes the strip.
  auto decodeInt = [&](TIntegerProc Proc, const THuffmanTable* Table, int64_t& Value) {
    return P.huffman ? hd.DecodeInt(*Table, Value) : ad.DecodeInt(Proc, Value);
  };
  auto exhausted = [&]() { return P.huffman ? Reader.pastEnd : ad.Exhausted(); };

  if (P.defaultPixel) Bitmap.Fill(1);  // the caller's new bitmap is white already
  int64_t dt = 0;
  if (!decodeInt(IADT, P.dt, dt)) return false;
  // The first value is negated, later ones are added: with 4 rows per strip, 1 and then 3 give -4
  // and then 8.
  int64_t stripT = Saturate(-dt * strips);
  int64_t firstS = 0;
  uint32_t instances = 0;
  while (instances < P.numInstances) {
    if (exhausted()) return false;
    if (!decodeInt(IADT, P.dt, dt)) return false;
    stripT = Saturate(stripT + dt * strips);
    int64_t dfs = 0;
    if (!decodeInt(IAFS, P.fs, dfs)) return false;
    // Relative to the start of the previous strip, not to where its last symbol ended.
    firstS = Saturate(firstS + dfs);
    int64_t curS = firstS;
    for (;;) {
      if (exhausted()) return false;
      int64_t curT = 0;
      // A strip one row high has no offset coded, so nothing may be read here.
      if (strips > 1) {
        if (P.huffman) {
          curT = hd.ReadBits(P.logStrips);
        } else if (!ad.DecodeInt(IAIT, curT)) {
          return false;
        }
      }
      const int64_t t = Saturate(stripT + curT);
      uint64_t id;
      if (!P.huffman) {
        id = ad.DecodeIAID(P.symbolCodeLength);
      } else if (P.symbolCodeTable) {
        int64_t v = 0;
        if (!hd.DecodeInt(*P.symbolCodeTable, v)) return false;
        id = uint64_t(v);
      } else {
        id = hd.ReadBits(P.symbolCodeLength);
      }
      // An id past the end places nothing and leaves curS alone, but still counts towards
      // numInstances.
      if (id < symbols.size()) {
        const TJBIG2Bitmap* symbol = symbols[id] ? symbols[id] : &kEmptySymbol;
        int64_t ri = 0;
        if (P.refine) {
          if (P.huffman) {
            ri = hd.ReadBit();
          } else if (!ad.DecodeInt(IARI, ri)) {
            return false;
          }
        }
        const TJBIG2Bitmap* instance = symbol;
        std::unique_ptr<TJBIG2Bitmap> refined;
        if (ri) {
          int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
          if (!decodeInt(IARDW, P.rdw, rdw) || !decodeInt(IARDH, P.rdh, rdh) || !decodeInt(IARDX, P.rdx, rdx) ||
              !decodeInt(IARDY, P.rdy, rdy)) {
            return false;
          }
          int64_t bmsize = 0;
          if (P.huffman) {
            if (!hd.DecodeInt(*P.rsize, bmsize) || bmsize < 0) return false;
            Reader.Align();
          }
          const int64_t w = symbol->width + rdw, h = symbol->height + rdh;
          if (w < 0 || h < 0) return false;
          refined = Coders.factory.Create(w, h);
          const size_t dataStart = Reader.bytePosition;
          // In Huffman mode the refinement is an arithmetic-coded run of bmsize bytes, starting on
          // a byte boundary, so the decoder is restarted on just those bytes.
          if (P.huffman) ad.Start(Reader.data + dataStart, size_t(std::min<int64_t>(bmsize, Reader.Remaining())));
          TRefinementParams rp;
          rp.tmpl = P.refinementTemplate;
          rp.atX[0] = P.refinementAtX[0], rp.atX[1] = P.refinementAtX[1];
          rp.atY[0] = P.refinementAtY[0], rp.atY[1] = P.refinementAtY[1];
          // The shift rounds down, so an rdw of -3 contributes -2.
          rp.dx = (rdw >> 1) + rdx;
          rp.dy = (rdh >> 1) + rdy;
          rp.reference = symbol;
          DecodeRefinement(*refined, Coders, rp);
          // Huffman reading resumes after the declared size, however many bytes the arithmetic
          // decoder used.
          if (P.huffman) Reader.Seek(dataStart + size_t(std::min<int64_t>(bmsize, Reader.Remaining())));
          instance = refined.get();
        }
        const int64_t w = instance->width, h = instance->height;
        int64_t x, y;
        // t fixes the edge named by the reference corner: for a bottom corner with t = 20 and h =
        // 8, y is 13. curS moves to the symbol's last column or row, not past it: from 10 with w =
        // 8 it becomes 17, and a following step of 1 starts the next symbol at 18.
        if (!P.transposed) {
          x = curS;
          y = bottom ? t - (h - 1) : t;
          curS = Saturate(curS + w - 1);
        } else {
          x = right ? t - (w - 1) : t;
          y = curS;
          curS = Saturate(curS + h - 1);
        }
        // The extra 1 charges instances that are empty or wholly outside, so a huge numInstances
        // still runs out of budget.
        budget -= VisibleArea(Bitmap, x, y, w, h) + 1;
        if (budget < 0) return false;
        TJBIG2Bitmap::Combine(Bitmap, *instance, x, y, P.combinationOperator);
      }
      ++instances;
      int64_t ids = 0;
      if (!decodeInt(IADS, P.ds, ids)) break;  // out-of-band ends the strip
      // Checked after the IADS read, so the last strip may end without an out-of-band value.
      if (instances >= P.numInstances) return true;
      curS = Saturate(curS + P.sOffset + ids);
    }
  }
  return true;
}

}  // namespace pdfbase::jbig2
