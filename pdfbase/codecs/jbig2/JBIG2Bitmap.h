// Bi-level bitmaps of the JBIG2 decoder with their combination operators, and the region decoding
// procedures every segment kind shares: generic (arithmetic or MMR), refinement and text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "pdfbase/codecs/jbig2/JBIG2Entropy.h"

namespace pdfbase::jbig2 {

// Thrown inside the decoder when data asks for more than the caller allows or cannot be decoded at
// all; the segment loop catches it and ends decoding with what the page holds.
struct TJBIG2Abort {};

class TJBIG2BitmapFactory;

// Combination operators of regions and symbols.
enum TCombinationOperator : int { OpOr = 0, OpAnd = 1, OpXor = 2, OpXnor = 3, OpReplace = 4 };

// Pixels packed 8 to a byte, most significant bit first, 1 = black; rows start on byte boundaries
// and the bits after the last pixel of a row are always 0.
class TJBIG2Bitmap {
 public:
  TJBIG2Bitmap(int32_t Width, int32_t Height, TJBIG2BitmapFactory* Factory);
  ~TJBIG2Bitmap();
  TJBIG2Bitmap(const TJBIG2Bitmap&) = delete;
  TJBIG2Bitmap& operator=(const TJBIG2Bitmap&) = delete;

  int32_t width;
  int32_t height;
  int32_t bytesPerRow;
  int32_t bitmapNumber = -1;  // segment number of an intermediate region
  std::vector<uint8_t> data;

  uint8_t* Row(int32_t Y) { return data.data() + size_t(Y) * size_t(bytesPerRow); }
  const uint8_t* Row(int32_t Y) const { return data.data() + size_t(Y) * size_t(bytesPerRow); }
  int GetPixel(int64_t X, int64_t Y) const {
    if (X < 0 || Y < 0 || X >= width || Y >= height) return 0;
    return (data[size_t(Y) * size_t(bytesPerRow) + size_t(X >> 3)] >> (7 - (X & 7))) & 1;
  }
  void SetPixel(int64_t X, int64_t Y, int Value);

  void Fill(int Value);
  // Copies the rectangle (X, Y, Width, Height), which lies inside this bitmap, into a new bitmap.
  std::unique_ptr<TJBIG2Bitmap> Slice(int32_t X, int32_t Y, int32_t Width, int32_t Height) const;
  // Adds rows filled with Value up to NewHeight.
  void Grow(int32_t NewHeight, int Value);
  void CopyRow(int32_t From, int32_t To);

  // Combines Source into Target at (X, Y); whatever falls outside Target is dropped. Operators 5 to 7
  // leave Target as it is.
  static void Combine(TJBIG2Bitmap& Target, const TJBIG2Bitmap& Source, int64_t X, int64_t Y, int Operator);
  // The same for the part (SourceX, SourceY, Width, Height) of Source, which lies inside it.
  static void CombinePart(TJBIG2Bitmap& Target, const TJBIG2Bitmap& Source, int32_t SourceX, int32_t SourceY,
                          int32_t Width, int32_t Height, int64_t X, int64_t Y, int Operator);

 private:
  void ClearPadding(int32_t FromRow);
  TJBIG2BitmapFactory* factory;
};

using TJBIG2BitmapArray = std::vector<const TJBIG2Bitmap*>;

// Makes every bitmap of one decode and keeps the count of pixels alive, so that no single image goes
// over the limit and all of them together stay within a few times that limit.
class TJBIG2BitmapFactory {
 public:
  explicit TJBIG2BitmapFactory(const TJBIG2Limits& Limits = {});

  // Throws TJBIG2Abort when the size is negative or over the limits.
  std::unique_ptr<TJBIG2Bitmap> Create(int64_t Width, int64_t Height);
  // True when a bitmap of that size could be made now.
  bool Fits(int64_t Width, int64_t Height) const;
  // Accounts for growing a bitmap (throws like Create).
  void Reserve(int64_t Pixels);
  void Release(int64_t Pixels) { livePixels -= Pixels; }

  int64_t maxImagePixels;
  int64_t maxLivePixels;
  int64_t livePixels = 0;
  // Every bitmap is also charged this much for its own upkeep, which bounds the number of symbols.
  static constexpr int64_t kBitmapOverhead = 512;
};

// The decoders the segments of one decode share.
struct TJBIG2Coders {
  TArithmeticDecoder arithmetic;
  THuffmanDecoder huffman;
  TMMRDecoder mmr;
  TJBIG2BitmapFactory factory;
};

struct TGenericParams {
  bool mmr = false;
  int tmpl = 0;
  int64_t mmrDataLength = -1;  // -1: the data ends with an end-of-block code
  int32_t atX[4] = {};         // adaptive pixels; a pattern dictionary puts one as far left as -255
  int32_t atY[4] = {};
  const TJBIG2Bitmap* skip = nullptr;  // used when useSkip
  bool useSkip = false;
  bool tpgdon = false;
};

struct TRefinementParams {
  int tmpl = 0;
  bool tpgron = false;
  int8_t atX[2] = {};
  int8_t atY[2] = {};
  int64_t dx = 0;
  int64_t dy = 0;
  const TJBIG2Bitmap* reference = nullptr;
};

struct TTextParams {
  bool huffman = false;
  bool refine = false;
  uint32_t numInstances = 0;
  int logStrips = 0;
  const THuffmanTable* symbolCodeTable = nullptr;  // Huffman: raw code bits when none
  int symbolCodeLength = 0;
  const TJBIG2BitmapArray* symbols = nullptr;  // entries may be null (place nothing)
  int defaultPixel = 0;
  int combinationOperator = OpOr;
  bool transposed = false;
  int referenceCorner = 1;
  int sOffset = 0;
  const THuffmanTable* fs = nullptr;
  const THuffmanTable* ds = nullptr;
  const THuffmanTable* dt = nullptr;
  const THuffmanTable* rdw = nullptr;
  const THuffmanTable* rdh = nullptr;
  const THuffmanTable* rdx = nullptr;
  const THuffmanTable* rdy = nullptr;
  const THuffmanTable* rsize = nullptr;
  int refinementTemplate = 0;
  int8_t refinementAtX[2] = {};
  int8_t refinementAtY[2] = {};
};

// Generic region decoding into Bitmap, which is all 0. Arithmetic decoding uses the generic statistics
// that the caller reset and the decoder the caller started; MMR decoding reads from Reader's position
// and leaves Reader after the data (after mmrDataLength bytes, or after the end-of-block code).
void DecodeGeneric(TJBIG2Bitmap& Bitmap, TJBIG2Coders& Coders, TStreamReader& Reader, const TGenericParams& Params);
// Generic refinement decoding into Bitmap with the refinement statistics and the started decoder.
void DecodeRefinement(TJBIG2Bitmap& Bitmap, TJBIG2Coders& Coders, const TRefinementParams& Params);
// Text region decoding into Bitmap, which is all 0. False when the data ran out or was unusable before every instance
// was placed; what was placed stays.
bool DecodeText(TJBIG2Bitmap& Bitmap, TJBIG2Coders& Coders, TStreamReader& Reader, const TTextParams& Params);

// The contexts in which typical prediction codes its row flags, per generic template and per
// refinement template, for the context bit orders the decoders use.
extern const uint32_t kGenericTypicalContext[4];
extern const uint32_t kRefinementTypicalContext[2];

}  // namespace pdfbase::jbig2
