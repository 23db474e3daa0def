// FlateDecode: the shared inflater pulls the compressed bytes from the source as decoded bytes are
// read, so a stream is held neither compressed nor inflated whole; then the predictor. Writing
// compresses at zlib level 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "objlib/filters/DecodeStream.h"
#include "objlib/filters/PredictorRows.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/FlateInflater.h"

namespace objlib {

class TvnFlateStream final : public TvnDecodeStream {
 public:
  TvnFlateStream(TvnStream* ASource, const TvnPredictorParms& Parms = {});

  // Compresses Text and writes the compressed bytes to the source.
  int64_t WriteString(const std::string& Text) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Compresses every byte of the source from its start into Dest; Dest's size afterwards.
  int64_t EncodeTo(TvnStream& Dest, int64_t Count) override;

  // How the last inflate ended (fsComplete while it runs).
  pdfbase::TFlateStatus Status() const { return inflater_.Status(); }

 protected:
  bool Produce(std::string& Out) override;
  void Restart() override;

 private:
  pdfbase::TFlateInflater inflater_;
  std::string piece_;  // the inflater's output before the predictor, kept between pieces
  TvnRowPredictor predictor_;
};

// zlib data of Bytes at level 1, the object layer's writing level; raises ExCompressionError.
std::string FlateEncodeFast(const std::string& Bytes);
// The same data made of Size bytes handed over a piece at a time as they are made (a picture's rows),
// never whole: the same bytes give the same data.
class TFastFlateWriter {
 public:
  explicit TFastFlateWriter(size_t Size);
  void Write(std::string_view Piece) { writer_.Write(Piece); }
  size_t Held() const { return writer_.Held(); }
  // Raises ExCompressionError.
  std::string Finish();

 private:
  pdfbase::TFlateWriter writer_;
};
// The same bytes for what Source holds from its start, read a block at a time: false (and Out as
// it was) when Source holds more than its size says, which a caller then reads whole.
bool FlateEncodeFast(TvnStream& Source, std::string& Out);

}  // namespace objlib
