// The general filters of stream data (Flate, LZW, ASCII85, ASCIIHex, RunLength, with the Flate and
// LZW predictors), decoded in one piece within a size limit through the filter registry's decoders.
// The cross-reference reader needs them for cross-reference and object streams, and the dump tools
// for data digests; image filters (DCT, CCITT, JBIG2, JPX) are no concern of theirs and answer
// Unsupported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace objlib {

class TvnPDStream;

enum class TvnDecodeStatus : uint8_t {
  Decoded,      // Out holds the whole decoded data
  Unsupported,  // a filter other than the general ones, or a Filter entry that is no name
  Damaged,      // the data ends early or is broken: Out holds what decoded before that
  Limit,        // the data decodes to more than Limit bytes
};

// Decodes the bytes a stream object holds (after decryption) through its Filter chain.
TvnDecodeStatus DecodeStreamData(TvnPDStream& Stream, int64_t Limit, std::string& Out);

// Decodes Raw through the filter chain of the stream's dictionary.
TvnDecodeStatus DecodeStreamBytes(TvnPDStream& Stream, std::string Raw, int64_t Limit, std::string& Out);

// Where DecodeStreamPieces hands the decoded bytes, in order.
using TvnDecodedSink = std::function<void(const char* Data, size_t Size)>;

// Decodes as DecodeStreamBytes does, but hands the decoded bytes to Sink a piece of at most 256 KiB
// at a time as they are made instead of holding them: a stream that decodes to a gigabyte costs a
// piece of memory, for a caller that only reads it through (a digest). What decoded before damage
// or the limit has gone to Sink by the time the status says so; data without filters go in one piece.
TvnDecodeStatus DecodeStreamPieces(TvnPDStream& Stream, std::string Raw, int64_t Limit, const TvnDecodedSink& Sink);

// The first Count decoded bytes of the stream (fewer when the data ends first: Decoded, or Damaged
// when it was cut): the filters read only as much of the stored bytes as those need, so a table read
// from the start of a stream costs its own size whatever the stream decodes to. The caller bounds Count.
TvnDecodeStatus DecodeStreamHead(TvnPDStream& Stream, int64_t Count, std::string& Out);

}  // namespace objlib
