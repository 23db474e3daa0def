#include "objlib/filters/TextCodecStreams.h"

#include "objlib/cos/objects/Exceptions.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/codecs/RunLength.h"

namespace objlib {

namespace {

// Count bytes of Source from its start, all of them when Count < 1.
std::string SourceBytes(TvnStream* Source, int64_t Count) {
  if (Source == nullptr) throw streams::ExInvalidStream("Invalid Stream");
  Source->Reset();
  std::string Out;
  for (int C = Source->GetChar(); C >= 0; C = Source->GetChar()) {
    Out.push_back(static_cast<char>(C));
    if (Count > 0 && static_cast<int64_t>(Out.size()) >= Count) break;
  }
  return Out;
}

}  // namespace

std::string TvnASCII85Stream::DecodeAll(const std::string& In) {
  pdfbase::TASCII85Rules Rules;
  Rules.EndOptional = true;
  Rules.StrayCharactersCount = true;
  return pdfbase::DecodeASCII85(In, Rules);
}

int64_t TvnASCII85Stream::EncodeTo(TvnStream& Dest, int64_t Count) {
  return Dest.WriteString(pdfbase::EncodeASCII85(SourceBytes(Source(), Count)));
}

std::string TvnASCIIHexStream::DecodeAll(const std::string& In) {
  std::string Out;
  Out.reserve(In.size() / 2 + 1);
  pdfbase::AppendHexBytesToEnd(In.data(), In.size(), Out);
  return Out;
}

int64_t TvnASCIIHexStream::EncodeTo(TvnStream& Dest, int64_t Count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::string Bytes = SourceBytes(Source(), Count);
  std::string Text;
  Text.reserve(Bytes.size() * 2 + Bytes.size() / 64 + 2);
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (I > 0 && I % 64 == 0) Text.push_back('\r');
    const auto B = static_cast<uint8_t>(Bytes[I]);
    Text.push_back(kDigits[B >> 4]);
    Text.push_back(kDigits[B & 15]);
  }
  Text.push_back('>');
  return Dest.WriteString(Text);
}

std::string TvnRunLengthStream::DecodeAll(const std::string& In) {
  std::string Out;
  pdfbase::AppendRunLength(In, static_cast<size_t>(Room() + 1), Out, 255);
  return Out;
}

int64_t TvnRunLengthStream::EncodeTo(TvnStream& Dest, int64_t Count) {
  return Dest.WriteString(pdfbase::EncodeRunLength(SourceBytes(Source(), Count)));
}

}  // namespace objlib
