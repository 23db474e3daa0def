/*
 * Inflates zlib data on demand and compresses written data at zlib's fastest level. For reads the
 * inflater pulls blocks from the source through a callback, and its output goes straight into the
 * stream's buffer or, with an active predictor, through the row decoder first. Each write
 * compresses its bytes as a complete zlib stream and passes that to the source, without touching
 * the reading state.
 */
#include "objlib/filters/FlateStream.h"

#include <algorithm>

#include "objlib/cos/objects/Exceptions.h"
#include "pdfbase/codecs/Flate.h"

namespace objlib {

namespace {
constexpr size_t kPiece = size_t(64) << 10;
}  // namespace

TFastFlateWriter::TFastFlateWriter(size_t Size) : writer_(Size, pdfbase::TCompressionLevel::clFastest) {}

std::string TFastFlateWriter::Finish() {
  std::string Out = writer_.Finish();
  // Even empty input makes a few bytes of zlib data, so an empty result is taken as failure.
  if (Out.empty()) throw streams::ExCompressionError("Compression error (deflate failed)");
  return Out;
}

std::string FlateEncodeFast(const std::string& Bytes) {
  // zlib's own output for no input at level 1.
  if (Bytes.empty()) return std::string("\x78\x01\x03\x00\x00\x00\x00\x01", 8);
  TFastFlateWriter Writer(Bytes.size());
  Writer.Write(Bytes);
  return Writer.Finish();
}

bool FlateEncodeFast(TvnStream& Source, std::string& Out) {
  const int64_t Size = Source.GetSize();
  if (Size <= 0) return false;
  Source.Reset();
  std::string Block(kPiece, '\0');
  TFastFlateWriter Writer{size_t(Size)};
  int64_t Read = 0;
  for (int64_t N; Read < Size && (N = Source.ReadBlock(Block.data(), std::min<int64_t>(kPiece, Size - Read))) > 0;) {
    Writer.Write(std::string_view(Block.data(), size_t(N)));
    Read += N;
  }
  char More = 0;
  // The extra read of one byte finds a source longer than its stated size. Out is assigned after
  // this check, so a false return leaves it untouched.
  if (Read != Size || Source.ReadBlock(&More, 1) > 0) return false;
  Out = Writer.Finish();
  return true;
}

// The base is built before the members, so Limits() is already filled when the inflater and the
// predictor take it. A null source raises when the inflater first asks for bytes, not here.
TvnFlateStream::TvnFlateStream(TvnStream* ASource, const TvnPredictorParms& Parms)
    : TvnDecodeStream(ASource, skFlate),
      inflater_(
          [this](uint8_t* Buffer, size_t Count) -> size_t {
            TvnStream* S = Source();
            if (S == nullptr) throw ExInvalidStream("Invalid Stream");
            return static_cast<size_t>(std::max<int64_t>(0, S->ReadBlock(Buffer, static_cast<int64_t>(Count))));
          },
          Limits().MaxDecodedStreamSize),
      predictor_(Parms, Limits().MaxDecodedStreamSize) {}

void TvnFlateStream::Restart() {
  inflater_.Restart();
  predictor_.Restart();
}

bool TvnFlateStream::Produce(std::string& Out) {
  if (!predictor_.Active()) {
    // No rows to frame: inflate straight into the stream's buffer.
    Out.resize(kPiece);
    const size_t N = inflater_.Read(reinterpret_cast<uint8_t*>(Out.data()), kPiece);
    Out.resize(N);
    // The inflater holds the same limit and stops there by itself, which CutToLimit may not see as
    // an excess, so the problem is noted here.
    if (N == 0 && inflater_.Status() == pdfbase::TFlateStatus::fsLimit)
      NoteProblem("decoded data cut at the limit of " + std::to_string(Limits().MaxDecodedStreamSize) + " bytes");
    return N > 0;
  }
  std::string& Piece = piece_;
  Piece.resize(kPiece);
  // A piece may be shorter than one row and add nothing to Out, so inflating goes on until a row
  // is complete or the data ends.
  while (Out.empty()) {
    const size_t N = inflater_.Read(reinterpret_cast<uint8_t*>(Piece.data()), kPiece);
    if (N == 0) {
      if (inflater_.Status() == pdfbase::TFlateStatus::fsLimit)
        NoteProblem("decoded data cut at the limit of " + std::to_string(Limits().MaxDecodedStreamSize) + " bytes");
      return false;
    }
    predictor_.Write(Piece.data(), N, Out);
  }
  return true;
}

int64_t TvnFlateStream::WriteString(const std::string& Text) {
  if (Source() == nullptr) throw ExInvalidStream("Invalid Stream");
  return Source()->WriteString(FlateEncodeFast(Text));
}

int64_t TvnFlateStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  return WriteString(std::string(static_cast<const char*>(Buffer), static_cast<size_t>(Count)));
}

int64_t TvnFlateStream::EncodeTo(TvnStream& Dest, int64_t) {
  TvnStream* S = Source();
  if (S == nullptr) throw ExInvalidStream("Invalid Stream");
  S->Reset();
  std::string Plain;
  for (int C = S->GetChar(); C >= 0; C = S->GetChar()) Plain.push_back(static_cast<char>(C));
  Dest.WriteString(FlateEncodeFast(Plain));
  return Dest.GetSize();
}

}  // namespace objlib
