// The filters that spell binary data as text (ASCII85Decode, ASCIIHexDecode) and RunLengthDecode,
// over the shared codecs with the object layer's rules: ASCII85 data without "~>" decodes to its
// end and stray characters count; ASCIIHex counts stray characters as 0 and data without ">" gains
// a 0 byte; a RunLength run the data cuts short is completed with 255.
#pragma once

#include <memory>

#include "objlib/filters/DecodeStream.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/codecs/RunLength.h"

namespace objlib {

class TvnASCII85Stream final : public TvnPieceDecodeStream {
 public:
  explicit TvnASCII85Stream(TvnStream* ASource) : TvnPieceDecodeStream(ASource, skASCII85) {}
  // The ASCII85 text of Count bytes of the source from its start (all of them when Count < 1),
  // its last group and "~>" included; the bytes written.
  int64_t EncodeTo(TvnStream& Dest, int64_t Count) override;

 protected:
  void Restart() override;
  size_t ReadPiece(uint8_t* Buffer, size_t Count) override;

 private:
  std::unique_ptr<pdfbase::TASCII85Reader> reader_;
};

class TvnASCIIHexStream final : public TvnPieceDecodeStream {
 public:
  explicit TvnASCIIHexStream(TvnStream* ASource) : TvnPieceDecodeStream(ASource, skASCIIHex) {}
  // Two upper-case digits per byte read from the source (Count of them, all when Count < 1), a CR
  // before the 65th, 129th ... byte, ">" last; the bytes written.
  int64_t EncodeTo(TvnStream& Dest, int64_t Count) override;

 protected:
  void Restart() override;
  size_t ReadPiece(uint8_t* Buffer, size_t Count) override;

 private:
  std::unique_ptr<pdfbase::THexReader> reader_;
};

class TvnRunLengthStream final : public TvnPieceDecodeStream {
 public:
  explicit TvnRunLengthStream(TvnStream* ASource) : TvnPieceDecodeStream(ASource, skRunLength) {}
  // Count bytes of the source (all when Count < 1) run-length encoded, ending with 128.
  int64_t EncodeTo(TvnStream& Dest, int64_t Count) override;

 protected:
  void Restart() override;
  size_t ReadPiece(uint8_t* Buffer, size_t Count) override;

 private:
  std::unique_ptr<pdfbase::TRunLengthReader> reader_;
};

}  // namespace objlib
