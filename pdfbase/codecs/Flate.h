// Flate (zlib) compression and decompression of PDF stream data, the hand-built stored zlib stream
// for small data, and the PNG and TIFF predictors that follow Flate or LZW decoding.
//
// Every call takes and returns byte strings and raises nothing: broken input gives an empty or a
// partial result. Decoded sizes are bounded by the Limit the caller gives (the engine passes its
// MaxDecodedStreamSize), kDefaultMaxDecodedSize when it gives none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdfbase {

// The decoded-size bound of a call that gives no Limit (a negative one).
constexpr int64_t kDefaultMaxDecodedSize = int64_t(1) << 30;

// Predictor parameters of a stream's DecodeParms; callers fill them (defaults as PDF defines them).
struct TPDFFlateParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
  uint8_t Flag = 0;  // kept for callers; no filter reads it
  std::string Text;  // kept for callers; no filter reads it
};

// Compression level index: clNone is zlib level 0, clDefault zlib's default level (-1).
enum class TCompressionLevel : uint8_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// Takes output piece by piece, in order.
using TByteSink = std::function<void(const char* Bytes, size_t Count)>;

// zlib stream (RFC 1950) of Data at the level; empty for empty Data or on any failure.
std::string CompressString(const std::string& Data, TCompressionLevel Level);
// A zlib stream as CompressString makes it, of data its maker hands over a piece at a time as it
// has it (the rows of a picture read or converted one at a time), so that the data is never whole
// anywhere. Size, the bytes to come, sizes the compressor as CompressString does for data of that
// size: above clNone the same data in any pieces gives the same stream. Out of memory raises
// std::bad_alloc.
//
// A writer made with an output instead holds none of the stream: it hands each compressor call's
// output (64 KiB at most) on to Out as it is made, for a maker that writes it out meanwhile (a PNG's
// image data chunks). Its size is not told: zlib's own window and memory at ZlibLevel (-1, zlib's
// default, to 9), so that the same data always gives the same stream.
class TFlateWriter {
 public:
  TFlateWriter(size_t Size, TCompressionLevel Level);
  // Raises std::bad_alloc when the compressor cannot start.
  TFlateWriter(int ZlibLevel, TByteSink Out);
  ~TFlateWriter();
  TFlateWriter(const TFlateWriter&) = delete;
  TFlateWriter& operator=(const TFlateWriter&) = delete;

  void Write(std::string_view Piece);
  // Bytes of the stream made so far: what the writer holds of it (0 for one with an output).
  size_t Held() const;
  // The stream of all that was written, Last being its last piece; empty when the compressor failed
  // (and, for a writer with an output, always: the stream went there).
  std::string Finish(std::string_view Last = {});
  // False once the compressor failed: what it made is no whole stream.
  bool Good() const;

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// zlib stream at zlib's default level; empty for empty Data or on any failure.
std::string FlateCompress(const std::string& Data);
void FlateCompress(const std::string& Data, std::string& Output);
// zlib stream without compression: one hand-built stored block up to 65535 bytes, zlib level 0
// beyond; empty for empty Data or on any failure.
std::string FlateStore(const std::string& Data);
void FlateStore(const std::string& Data, std::string& Output);

// How an inflate run ended.
enum class TFlateStatus : uint8_t {
  fsComplete,  // the stream ended properly
  fsDamaged,   // data error, missing preset dictionary or input ended early: output is the part before
  fsLimit,     // output reached the decoded-size limit: output is cut to exactly that many bytes
  fsFailed     // zlib could not run (no memory, bad state): output is empty
};

// Inflates a zlib stream into Output and tells how it ended. Empty input is fsComplete and empty.
// InputUsed, when given, receives how many input bytes inflate took (where damage was met). Limit
// is the decoded-size limit of this stream (negative: kDefaultMaxDecodedSize; fsLimit reports it).
// Output is never held twice: at the limit the memory used is about the limit, not a multiple.
TFlateStatus FlateInflate(const void* Data, size_t Size, std::string& Output, size_t* InputUsed = nullptr,
                          int64_t Limit = -1);

// Gives input piece by piece, in order: fills Buffer with up to Count bytes and answers how many; 0
// at the end of the input. The decoders that read their input this way hold a block of it, never the
// whole.
using TByteSource = std::function<size_t(uint8_t* Buffer, size_t Count)>;

// FlateInflate for output that is used as it comes: the inflated bytes go to Output in pieces of
// at most 64 KiB and are never held whole. Status, InputUsed and Limit as for FlateInflate (at the
// limit Output has had exactly Limit bytes). What Output raises passes through.
TFlateStatus FlateInflateTo(const void* Data, size_t Size, const TByteSink& Output, size_t* InputUsed = nullptr,
                            int64_t Limit = -1);

// How many bytes the zlib stream inflates to, counted up to Limit (Status fsLimit when it gives
// more) and none of them kept; the trailer's checksum is neither computed nor checked.
int64_t FlateInflatedSize(const void* Data, size_t Size, int64_t Limit, TFlateStatus* Status = nullptr);

// True when the zlib stream inflates to at least Need bytes before any damage or zlib failure
// (FlateInflatedSize with Limit Need giving Need, status other than fsFailed): a stream kept as it
// is, checked. Up to 16 MiB of output it is inflated whole by a faster inflater first, and counted
// only when that one does not find exactly Need bytes.
bool FlateInflatesTo(const void* Data, size_t Size, int64_t Need);

// Inflated bytes; empty for empty Data or on failure. A damaged or truncated stream, or one whose
// output passes Limit, gives the bytes decoded before that point (see FlateInflate for callers that
// need to tell these apart).
std::string FlateDecompress(const std::string& Data, int64_t Limit = -1);

// Data inflated, then its predictor undone: Predictor 2 is the TIFF predictor, 10 and above the
// PNG filters with a filter-type byte per row, any other value passes rows through. The result is
// whole rows (a short last row is completed with zeros). Parameters that give no usable row
// (Colors, BitsPerComponent or Columns below 1, BitsPerComponent above 32, a row longer than
// Limit) give an empty result.
std::string FlateDecodePredictor(const std::string& Data, const TPDFFlateParms& Parms, int64_t Limit = -1);

// The PNG Paeth predictor: whichever of left (a), above (b) and upper left (c) is nearest a + b - c.
// Inline: it runs once per byte of every Paeth row.
inline uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int(a) + int(b) - int(c);
  const int pa = p > int(a) ? p - int(a) : int(a) - p;
  const int pb = p > int(b) ? p - int(b) : int(b) - p;
  const int pc = p > int(c) ? p - int(c) : int(c) - p;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Undoes a predictor on decoded rows in place (shared by the Flate and LZW paths). With
// KeepPartialRow a trailing partial TIFF-predicted row is left as it is and nothing is padded;
// otherwise short last rows are completed with zeros. Returns false, leaving Data unchanged, when
// the parameters give no usable row geometry (a row longer than Limit, the stream's decoded-size
// limit; negative: kDefaultMaxDecodedSize).
bool UndoPredictor(std::string& Data, int32_t Predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns,
                   bool KeepPartialRow, int64_t Limit = -1);

// UndoPredictor for data that arrives in pieces: each row goes to the sink as soon as it is whole,
// predictor undone; Finish completes a short last row with zeros and hands it on (with
// KeepPartialRow, a short last row of other than PNG rows goes on as it is). Rows pass through
// unchanged for predictors other than 2 and 10 and above.
class TPredictorRows {
 public:
  // False when the parameters give no usable row geometry (as UndoPredictor): nothing is handed on.
  bool Init(int32_t Predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns, int64_t Limit,
            TByteSink Rows);
  void Write(const char* Bytes, size_t Count);
  void Finish(bool KeepPartialRow = false);

 private:
  void Emit();

  TByteSink rows_;
  int32_t predictor_ = 1, colors_ = 1, bits_ = 8;
  size_t row_ = 0, pixel_ = 0, record_ = 0, samples_ = 0;
  bool png_ = false, havePrevious_ = false;
  size_t filled_ = 0;          // bytes of the record being assembled
  std::vector<uint8_t> cur_;   // the record being assembled (a PNG row keeps its type byte first)
  std::vector<uint8_t> prev_;  // the previous decoded row, for PNG filters that look up
};

}  // namespace pdfbase
