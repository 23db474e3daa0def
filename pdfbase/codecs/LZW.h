// The LZW decoder shared by the PDF LZWDecode filter, TIFF strips and GIF frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbase/codecs/Flate.h"

namespace pdfbase {

// Predictor parameters for LZW data: a record of its own with the layout of TPDFFlateParms.
struct TPDFLZWParms : TPDFFlateParms {};

// One LZW decoding run; callers set MSBFirst, EarlyChange and InitialCodeWidth for their format
// (PDF: true, per DecodeParms, 9; TIFF: true, true, 9; GIF: false, false, minimum code size + 1).
// A decoder may be reused: every decode starts with a reset.
class TPDFLZWDecompressor {
 public:
  TPDFLZWDecompressor();

  bool MSBFirst = true;          // codes packed most significant bit first (PDF, TIFF); false for GIF
  bool EarlyChange = false;      // the code width grows one code early
  int32_t InitialCodeWidth = 9;  // code width after a reset or a clear code (3 to 12)
  int32_t CodeWidth = 9;         // current code width in bits, at most 12
  int32_t EODCode = 257;         // ClearCode + 1
  int32_t ClearCode = 256;       // 2^(InitialCodeWidth - 1)
  int32_t NextCode = 258;        // index of the next table entry; 4096 once the table is full
  int32_t WidthThreshold = 511;  // table index whose addition makes the code width grow
  int64_t Limit = -1;            // decoded-size limit of this stream; negative: kDefaultMaxDecodedSize

  // LZW-decoded bytes; Predictor 2 (TIFF) or 10 and above (PNG) undone. The output is bounded by
  // Limit (cut there). An InitialCodeWidth outside 3..12 gives empty.
  std::string DecodeWithParms(const std::string& Data, const TPDFLZWParms& Parms);
  // LZW-decoded bytes without a predictor.
  std::string Decode(const std::string& Data);
  // True when the last decode stopped at the decoded-size limit.
  bool AtLimit() const { return atLimit_; }

  // Decoding a piece at a time (LZWDecode over data read as it is needed): Start, then Read until it
  // answers 0, with the fields set as for Decode. Only the output that table entries still name and
  // what waits to be read is held, so neither the data nor what it decodes to is held whole; Limit
  // bounds every byte decoded.
  void Start(TByteSource Source);
  // Up to Count decoded bytes into Buffer; 0 only once the data has ended (AtLimit says whether at
  // the limit). An InitialCodeWidth outside 3..12 gives nothing.
  size_t Read(uint8_t* Buffer, size_t Count);
  int64_t Produced() const { return int64_t(dropped_ + outputLength_); }
  // Bytes the decoder's output buffer takes.
  size_t Held() const { return output_.capacity(); }

 private:
  void Reset();
  // Drops the output that is read and that no table entry (nor the last code) names any more, once
  // that is worth a move.
  void Compact();
  // Room for Need more bytes of output (and a few past them); false when they would pass the limit.
  bool Grow(size_t Need);
  void SetWidth(int32_t Width);
  // Writes the Count bytes of earlier output at From at the output's end; false at the limit, with
  // what fits written.
  bool CopyEarlier(size_t From, size_t Count);
  // One byte at the output's end; false at the limit.
  bool PutLiteral(uint8_t B);
  // Writes the string Code names while Next is the next entry to be made (PrevStart and PrevLen the
  // previous code's string) and sets Len to its length; false at the limit.
  bool WriteString(int32_t Code, int32_t Next, size_t PrevStart, size_t PrevLen, size_t& Len);
  void Run();
  template <bool MSBFirst>
  void RunCodes();

  const uint8_t* input_ = nullptr;
  size_t inputLength_ = 0;  // bytes of input
  int32_t codeMask_ = 511;
  std::string output_;
  size_t outputLength_ = 0;
  size_t writable_ = 0;  // output length up to which bytes go without growing the buffer
  size_t outputLimit_ = 0;
  bool atLimit_ = false;
  // Where the codes stand between two runs of a decode a piece at a time, which stops once the
  // output reaches stopAt_ (the whole decode never stops).
  size_t stopAt_ = SIZE_MAX;
  bool started_ = false, finished_ = false;
  size_t prevStart_ = 0, prevLen_ = 0;
  size_t readAt_ = 0;
  uint64_t readBits_ = 0;
  int32_t readHeld_ = 0;
  // A decode a piece at a time: its input, the output handed out so far and the output dropped.
  bool streaming_ = false, sourceDone_ = false;
  TByteSource source_;
  std::unique_ptr<uint8_t[]> block_;
  size_t delivered_ = 0;
  uint64_t dropped_ = 0;
  // Every entry past the literals is a run of earlier output: offset and length. Left unset: a run
  // fills an entry before any code reads it, and a decoder made per TIFF strip clears nothing.
  std::array<uint32_t, 4096> entryStart_;
  std::array<uint32_t, 4096> entryLength_;
};

// TIFF LZW strips (codes most significant bit first, the width growing one code early, each strip
// opened by a clear code) joined into one stream of LZWDecode's codes, the strips' own codes kept:
// each strip's end code left out and the next strip's clear code written at the width its decoder
// has reached. False, Out unset, when a strip is other data or does not decode to exactly its
// length in Lengths (one a strip): such strips are decoded instead.
bool JoinLZWStrips(const std::vector<std::string_view>& Strips, const std::vector<int64_t>& Lengths, std::string& Out);

// The same join a strip at a time, for a caller that reads each strip when it is needed and lets it
// go once it is added: the joined stream is the only copy of the page held.
class TLZWStripJoiner {
 public:
  // Count strips of Bytes bytes in all: the room they may take is set aside, and brought in as it
  // fills.
  TLZWStripJoiner(uint64_t Bytes, size_t Count);
  ~TLZWStripJoiner();
  TLZWStripJoiner(const TLZWStripJoiner&) = delete;
  TLZWStripJoiner& operator=(const TLZWStripJoiner&) = delete;
  // False when Strip is other data, does not decode to exactly Length bytes, or goes past the
  // bytes announced: the join has failed.
  bool Add(std::string_view Strip, int64_t Length);
  // The joined stream in Out; false (Out unset) when no strip was added or one failed.
  bool Finish(std::string& Out);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// LZW codes of Data, most significant bit first, as PDF's LZWDecode (with EarlyChange as given) and
// TIFF (EarlyChange true) read them: a clear code first, a clear code again before the table
// passes 4,094 entries, the end-of-data code last. Empty Data gives a clear and an end code.
std::string EncodeLZW(const std::string& Data, bool EarlyChange = true);

}  // namespace pdfbase
