// The segment stream of a JBIG2 image: segment headers, the segment classes and the stream decoder
// that reads the globals and the image data and composes page 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdfbase/codecs/jbig2/JBIG2Bitmap.h"

namespace pdfbase::jbig2 {

// A flags value split into named fields. Reading a field that the class does not have gives 0.
class TFlags {
 public:
  struct TField {
    const char* name;
    int shift;
    int bits;
  };

  virtual ~TFlags() = default;
  virtual void DecodeFlags(uint32_t Value);
  uint32_t Get(const char* Name) const;

  uint32_t flagsValue = 0;
  std::vector<std::pair<const char*, uint32_t>> fields;

 protected:
  TFlags(const TField* Fields, size_t Count) : layout(Fields), layoutCount(Count) {}

 private:
  const TField* layout;
  size_t layoutCount;
};

#define QM_JBIG2_FLAGS_CLASS(Name) \
  class Name : public TFlags {     \
   public:                         \
    Name();                        \
  };
QM_JBIG2_FLAGS_CLASS(TPageInformationFlags)
QM_JBIG2_FLAGS_CLASS(TRegionFlags)
QM_JBIG2_FLAGS_CLASS(TGenericRegionFlags)
QM_JBIG2_FLAGS_CLASS(TRefinementRegionFlags)
QM_JBIG2_FLAGS_CLASS(THalftoneRegionFlags)
QM_JBIG2_FLAGS_CLASS(TPatternDictionaryFlags)
QM_JBIG2_FLAGS_CLASS(TSymbolDictionaryFlags)
QM_JBIG2_FLAGS_CLASS(TTextRegionFlags)
QM_JBIG2_FLAGS_CLASS(TTextRegionHuffmanFlags)
#undef QM_JBIG2_FLAGS_CLASS

struct TSegmentHeader {
  uint32_t segmentNumber = 0;
  int type = 0;
  bool pageAssociationIs4Bytes = false;
  uint32_t referredToCount = 0;
  std::vector<uint8_t> retentionFlags;  // read and kept, never acted upon
  std::vector<uint32_t> referredToNumbers;
  uint32_t pageAssociation = 0;
  uint32_t dataLength = 0;  // 0xFFFFFFFF: unknown (immediate generic regions only)
};

class TJBIG2StreamDecoder;

class TSegment {
 public:
  explicit TSegment(TJBIG2StreamDecoder& Decoder) : decoder(Decoder) {}
  virtual ~TSegment() = default;
  // Reads and decodes the data part; Reader spans exactly that part (for a generic region of unknown
  // length, the rest of the stream, and the segment then sets header.dataLength). Throws TJBIG2Abort
  // when decoding has to end.
  virtual void ReadData(TStreamReader& Reader) = 0;

  TSegmentHeader header;
  TJBIG2StreamDecoder& decoder;
};

class TPageInformationSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData(TStreamReader& Reader) override;
  // Page of unknown height: grows the page to Bottom rows (a region's or stripe's lower edge).
  void Extend(int64_t Bottom);

  uint32_t pageWidth = 0;
  uint32_t pageHeight = 0;  // 0xFFFFFFFF: unknown, striped
  uint32_t xResolution = 0;
  uint32_t yResolution = 0;
  TPageInformationFlags flags;
  bool striped = false;
  uint32_t maxStripeSize = 0;
  int defaultPixel = 0;
  std::unique_ptr<TJBIG2Bitmap> pageBitmap;  // made for page 1 only
};

class TEndOfStripeSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData(TStreamReader& Reader) override;
  uint32_t endRow = 0;
};

class TExtensionSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData(TStreamReader&) override {}
};

class TRegionSegment : public TSegment {
 public:
  TRegionSegment(TJBIG2StreamDecoder& Decoder, bool Immediate) : TSegment(Decoder), immediate(Immediate) {}
  void ReadData(TStreamReader& Reader) override;  // the region information

  bool immediate;
  uint32_t regionWidth = 0;
  uint32_t regionHeight = 0;
  int32_t x = 0;
  int32_t y = 0;
  TRegionFlags regionFlags;
  std::unique_ptr<TJBIG2Bitmap> result;  // intermediate regions keep their bitmap here

 protected:
  // The page an immediate region goes to (null when it has none).
  TPageInformationSegment* Page() const;
  // Combines an immediate region's bitmap into Page, or keeps an intermediate one.
  void Deliver(std::unique_ptr<TJBIG2Bitmap> Bitmap, TPageInformationSegment* Page);
};

class TGenericRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData(TStreamReader& Reader) override;

  bool unknownLength = false;
  TGenericRegionFlags flags;
};

class TRefinementRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData(TStreamReader& Reader) override;

  TRefinementRegionFlags flags;
};

class TPatternDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData(TStreamReader& Reader) override;

  TPatternDictionaryFlags flags;
  uint32_t patternWidth = 0;
  uint32_t patternHeight = 0;
  uint32_t grayMax = 0;
  // The patterns side by side: pattern g is the patternWidth-wide slice at x = g * patternWidth.
  std::unique_ptr<TJBIG2Bitmap> collective;
};

class THalftoneRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData(TStreamReader& Reader) override;

  THalftoneRegionFlags flags;
};

class TSymbolDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData(TStreamReader& Reader) override;

  uint32_t numExportedSymbols = 0;
  uint32_t numNewSymbols = 0;
  int32_t atX[4] = {};
  int32_t atY[4] = {};
  int8_t refinementAtX[2] = {};
  int8_t refinementAtY[2] = {};
  TSymbolDictionaryFlags flags;
  bool failed = false;  // the data could not be decoded; regions that use it are skipped
  std::vector<std::unique_ptr<TJBIG2Bitmap>> newSymbols;
  TJBIG2BitmapArray exportedSymbols;  // numExportedSymbols entries once decoded
  std::unique_ptr<TArithmeticDecoderStats> retainedGenericStats;
  std::unique_ptr<TArithmeticDecoderStats> retainedRefinementStats;

 private:
  struct TDecoding;
  void ReadAtPairs(TStreamReader& Reader);
  bool Decode(TStreamReader& Reader);
  // One symbol of a refinement/aggregate dictionary: an aggregate of earlier symbols or one of them
  // refined.
  bool DecodeRefinedSymbol(TDecoding& D, TJBIG2Bitmap& Symbol);
  // The symbols of a height class of a Huffman dictionary, cut from its collective bitmap.
  bool DecodeCollective(TDecoding& D, int64_t TotalWidth, int64_t ClassHeight, const std::vector<int64_t>& Widths);
  // Which of the Total input and new symbols the dictionary exports.
  bool DecodeExports(TDecoding& D, uint64_t Total);
};

class TTextRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData(TStreamReader& Reader) override;

  uint32_t numInstances = 0;
  TTextRegionFlags flags;
  TTextRegionHuffmanFlags huffmanFlags;
  int8_t refinementAtX[2] = {};
  int8_t refinementAtY[2] = {};
};

// One decoding call: every segment read, the decoders they share and the pages they compose.
class TJBIG2StreamDecoder {
 public:
  explicit TJBIG2StreamDecoder(const TJBIG2Limits& Limits = {}) : limits(Limits) {
    coders.factory = TJBIG2BitmapFactory(Limits);
  }
  void SetGlobals(const uint8_t* Data, size_t Size) { globals = TJBIG2ByteArray(Data, Data + Size); }
  void DecodeStream(const uint8_t* Data, size_t Size);

  // The page information segment of a page with its bitmap (only page 1 has one), null otherwise.
  TPageInformationSegment* FindPage(uint32_t PageNumber) const;
  void AddPage(uint32_t PageNumber, TPageInformationSegment* Page) { pages.emplace(PageNumber, Page); }
  // The latest segment with that number and class, null when there is none.
  template <class T>
  T* Find(uint32_t Number) const {
    auto it = byNumber.find(Number);
    if (it == byNumber.end()) return nullptr;
    for (auto s = it->second.rbegin(); s != it->second.rend(); ++s) {
      if (auto* t = dynamic_cast<T*>(*s)) return t;
    }
    return nullptr;
  }
  // True when a segment header with that number was read (whether or not it made a segment object).
  bool Known(uint32_t Number) const { return knownNumbers.count(Number) != 0; }
  // The intermediate region bitmap with that segment number, null when there is none.
  const TJBIG2Bitmap* IntermediateBitmap(uint32_t Number) const;
  void AddIntermediate(uint32_t Number, const TJBIG2Bitmap* Bitmap) { intermediateBitmaps[Number] = Bitmap; }

  // Keeps the first damage found, for the page's damage.
  void NoteDamage(uint32_t Segment, const std::string& What);

  bool pageCountKnown = true;
  bool randomAccess = false;
  std::string damage;
  int64_t pageCount = -1;
  std::vector<std::unique_ptr<TSegment>> segments;
  TJBIG2ByteArray globals;
  TJBIG2Limits limits;
  TJBIG2Coders coders;

 private:
  // Reads the segments of one stream; false once decoding has to end.
  bool ParseSegments(TStreamReader& Reader, bool RandomAccess);
  bool ParseSegmentHeader(TStreamReader& Reader, TSegmentHeader& Header);
  std::unique_ptr<TSegment> MakeSegment(const TSegmentHeader& Header);
  // Decodes one segment whose data part starts at DataStart; false once decoding has to end.
  bool ProcessSegment(TStreamReader& Reader, const TSegmentHeader& Header, size_t DataStart, size_t& DataEnd);

  std::unordered_map<uint32_t, std::vector<TSegment*>> byNumber;
  std::unordered_set<uint32_t> knownNumbers;
  std::unordered_map<uint32_t, const TJBIG2Bitmap*> intermediateBitmaps;
  std::unordered_map<uint32_t, TPageInformationSegment*> pages;
  bool pageDone = false;
  uint32_t current = 0;  // the segment whose data are being decoded
};

// Segment types.
enum TSegmentType : int {
  SegSymbolDictionary = 0,
  SegIntermediateText = 4,
  SegImmediateText = 6,
  SegImmediateLosslessText = 7,
  SegPatternDictionary = 16,
  SegIntermediateHalftone = 20,
  SegImmediateHalftone = 22,
  SegImmediateLosslessHalftone = 23,
  SegIntermediateGeneric = 36,
  SegImmediateGeneric = 38,
  SegImmediateLosslessGeneric = 39,
  SegIntermediateRefinement = 40,
  SegImmediateRefinement = 42,
  SegImmediateLosslessRefinement = 43,
  SegPageInformation = 48,
  SegEndOfPage = 49,
  SegEndOfStripe = 50,
  SegEndOfFile = 51,
  SegProfiles = 52,
  SegTables = 53,
  SegExtension = 62,
};

}  // namespace pdfbase::jbig2
