// Decoder of fax-coded (CCITTFaxDecode) image data: Group 3 one-dimensional (modified Huffman),
// Group 3 two-dimensional (modified READ) and Group 4 (modified modified READ) into 1-bit rows;
// Group 4 strips of one TIFF page joined into one Group 4 image without decoding it into rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdfbase {

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

// The bounds a decode keeps to; the caller fills them from its own limits.
struct TCCITTLimits {
  int64_t MaxImagePixels = int64_t(256) << 20;  // Columns x rows of one image
  int64_t MaxDecodedSize = int64_t(1) << 30;    // bytes of the filter's output
};

// One decoder per image. The output array is the caller's: rows of (Columns + 7) div 8 bytes, most
// significant bit first, 1 = black. The decoder only sets bits, so undecoded rows stay as given.
class TVPLCCITTDecoder {
 public:
  // Sizes over Limits.MaxImagePixels (or not positive) make every routine fail without decoding;
  // nothing is allocated for them.
  TVPLCCITTDecoder(int32_t Columns, int32_t Rows, bool EncodedByteAlign, int32_t BitsPerComponent,
                   const TCCITTLimits& Limits = {});

  // K < 0. False on damaged data: the output is then all zero, except when the data merely ends
  // early, where the rows decoded so far are kept.
  bool DecodeGroup4(uint8_t* Output, size_t OutputSize, const uint8_t* Data, size_t Size);
  bool DecodeGroup4(TCCITTByteArray& Output, const TCCITTByteArray& Data) {
    return DecodeGroup4(Output.data(), Output.size(), Data.data(), Data.size());
  }
  // K = 0. False on damaged or short data; the rows decoded so far are kept.
  bool DecodeGroup3OneD(uint8_t* Output, size_t OutputSize, const uint8_t* Data, size_t Size);
  bool DecodeGroup3OneD(TCCITTByteArray& Output, const TCCITTByteArray& Data) {
    return DecodeGroup3OneD(Output.data(), Output.size(), Data.data(), Data.size());
  }
  // K > 0. Failures raise platform::EInvalidOperation; the rows decoded so far are kept.
  void DecodeGroup3TwoD(uint8_t* Output, size_t OutputSize, const uint8_t* Data, size_t Size);
  void DecodeGroup3TwoD(TCCITTByteArray& Output, const TCCITTByteArray& Data) {
    DecodeGroup3TwoD(Output.data(), Output.size(), Data.data(), Data.size());
  }

  // Group 4 one line at a time, for callers that keep no image of the data (which must outlive
  // the walk): StartGroup4Lines once, then NextGroup4Line per line, which sets the line's black
  // pixels in Row (one row of (Columns + 7) / 8 bytes) and tells whether the line was there.
  // Rows bounds nothing here; ErrorText says why a walk ended on damage or the data's end.
  enum class TLineResult { Line, EndOfBlock, Failed };
  void StartGroup4Lines(const uint8_t* Data, int64_t Size);
  TLineResult NextGroup4Line(uint8_t* Row);
  // The bit after the last line read (byte index * 8 + bit index, bit 0 the most significant).
  int64_t BitPosition() const { return Position; }
  // The changing elements of the last line read, as the next line is decoded against them.
  TCCITTIntegerArray LineChanges() const {
    return TCCITTIntegerArray(CurrentList.begin(), CurrentList.begin() + CurrentCount);
  }

  int32_t Columns;
  int32_t Rows;
  int32_t BitsPerComponent;  // only the Group 4 line bound uses it
  bool EncodedByteAlign;
  // Lines decoded by the last routine before any damage (rows below may be partly painted).
  int32_t DecodedLines = 0;
  // Why the last routine stopped early; empty when it did not.
  std::string ErrorText;

 private:
  enum class TRunEnd { Done, EndOfLine, Invalid };

  void Start(const uint8_t* Data, int64_t Size);
  void StartGroup4();
  bool Group4Line(uint8_t* Row);
  bool SizeUsable(size_t OutputSize) const;
  void LineDone();
  void DiscardOverrunLine();
  uint8_t* RowAt(uint8_t* Output, size_t OutputSize, int64_t Line) const;

  uint32_t Peek32() const;
  uint32_t PeekBits(int N) const { return Peek32() >> (32 - N); }
  void Skip(int N) { Position += N; }
  void NeedData() const {
    if (Position >= DataBits) ThrowEndOfData();
  }
  [[noreturn]] static void ThrowEndOfData();
  void AlignLine();
  bool SkipOptionalEOL();
  bool SeekEOL();
  int ReadEOLAndTag();

  TRunEnd DecodeRun(bool Black, int64_t& Run);
  int64_t DecodeRunOrRaise(bool Black);
  void PaintBlack(uint8_t* Row, int64_t X, int64_t N) const;
  struct TLineList;
  TLineList OpenCurrentList();
  void Append(TLineList& L, int64_t X);
  void GrowCurrentList(TLineList& L);
  void Record(int64_t X);
  bool DecodeLine1D(uint8_t* Row);
  bool DecodeLine2D(uint8_t* Row, bool Group4, int64_t& X);
  void DecodeUncompressed(uint8_t* Row, TLineList& List, int64_t& X, bool& Black);
  void SwapLists();

  // Bit position in the data (byte index * 8 + bit index, bit 0 = most significant).
  int64_t Position = 0;
  const uint8_t* DataBytes = nullptr;
  int64_t DataSize = 0;
  int64_t DataBits = 0;
  int64_t TailStart = 0;  // the last (up to) 8 data bytes, followed by zeros
  uint8_t Tail[32] = {};

  const uint16_t* WhiteTable = nullptr;  // run and mode code lookup tables, shared
  const uint16_t* BlackTable = nullptr;
  const uint8_t* ModeTable = nullptr;
  const uint8_t* ModeLengthTable = nullptr;

  bool Usable = false;
  int32_t ListCapacity = 0;  // largest number of changing elements one line may hold
  int32_t ReferenceCount = 0;
  int32_t CurrentCount = 0;
  TCCITTIntegerArray ReferenceList;
  TCCITTIntegerArray CurrentList;
  int32_t LastMatch = 0;
  bool LineFilled = false;
  int64_t LastLineEnd = 0;  // bit position where the last counted line ended
  bool Damaged = false;     // a line ran short: the rows from it on are not counted  // the last one-dimensional line
                            // ended exactly at Columns
};

// DecodeParms of a CCITTFaxDecode image, with the defaults a missing entry has.
struct TCCITTFaxParams {
  int32_t K = 0;
  int32_t Columns = 1728;
  int32_t Rows = 0;  // 0: the image's height
  bool EndOfLine = false;
  bool EncodedByteAlign = false;
  bool EndOfBlock = true;
  bool BlackIs1 = false;
  int32_t DamagedRowsBeforeError = 0;
};

struct TCCITTFaxResult {
  bool Ok = false;          // every row decoded without damage
  int32_t Rows = 0;         // rows in Samples
  int32_t RowBytes = 0;     // (Columns + 7) div 8
  int32_t DecodedRows = 0;  // rows decoded before the data ended or went bad
  std::string Error;        // why decoding stopped early; empty when Ok
};

// Decodes CCITT data the way the CCITTFaxDecode filter defines its output: Samples gets Rows rows
// of 1-bit samples in which 0 is black unless BlackIs1. Rows comes from Params.Rows, or Height
// when that is 0. K picks the routine. EndOfLine, EndOfBlock and DamagedRowsBeforeError are taken
// but, as in the image decoder, not acted upon: EOLs are always accepted, the end of block is found
// in the data, and damage ends decoding with the rows decoded so far. Sizes over Limits are refused
// before anything is allocated.
TCCITTFaxResult DecodeCCITTFax(const TCCITTByteArray& Data, const TCCITTFaxParams& Params, int32_t Height,
                               TCCITTByteArray& Samples, const TCCITTLimits& Limits = {});
// The same from Size bytes at Data into a string, for callers that hold the data and keep the
// samples so.
TCCITTFaxResult DecodeCCITTFax(const uint8_t* Data, size_t Size, const TCCITTFaxParams& Params, int32_t Height,
                               std::string& Samples, const TCCITTLimits& Limits = {});

// DecodeCCITTFax for data that does not say its height (Params.Rows is not looked at): rows are
// decoded until the data ends, goes bad or reaches its end-of-block code, at most as many as
// Limits allow. AtLimit, when given, tells whether that bound cut them.
TCCITTFaxResult DecodeCCITTFaxToEnd(const TCCITTByteArray& Data, const TCCITTFaxParams& Params,
                                    TCCITTByteArray& Samples, const TCCITTLimits& Limits = {}, bool* AtLimit = nullptr);

// Every strip of a TIFF page is coded from a white line of its own, which one image of the whole
// page cannot say: the first line of each strip after the first is coded again against the last
// line of the strip above it, and the bits of its other lines follow as they are, as they decode
// against the same lines as before.
// Strips (most significant bit first) of a page Columns x Rows, RowsPerStrip rows each but the
// last, into Out: one Group 4 stream of the page closed by an end of block. A page in one strip is
// taken as stored once its rows (or its end of block) are there. False, Out untouched, where a strip
// does not give its rows cleanly: damaged codes, data that ends or runs out inside them, an end of
// block before them, missing strips, sizes over Limits. The caller then decodes the page instead.
bool JoinGroup4Strips(const std::vector<std::string>& Strips, int32_t Columns, int32_t Rows, int32_t RowsPerStrip,
                      std::string& Out, const TCCITTLimits& Limits = {});

}  // namespace pdfbase
