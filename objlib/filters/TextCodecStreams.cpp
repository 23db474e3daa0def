/*
 * Decodes ASCII85, ASCIIHex and run-length data through the shared readers and encodes a source
 * into the same forms. Restart makes a new reader over the rewound source, and ReadPiece relies on
 * that reader, so a restart has to come first. The encoders rewind the source as well and collect
 * their whole input before writing.
 */
#include "objlib/filters/TextCodecStreams.h"

#include "objlib/cos/objects/Exceptions.h"
#include "pdfbase/codecs/Ascii85.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "pdfbase/codecs/RunLength.h"

namespace objlib {

namespace {

// Count bytes of Source from its start, all of them when Count < 1.
std::string BytesToEncode(TvnStream* Source, int64_t Count) {
  if (Source == nullptr) throw streams::ExInvalidStream("Invalid Stream");
  Source->Reset();
  std::string Out;
  for (int C = Source->GetChar(); C >= 0; C = Source->GetChar()) {
    Out.push_back(static_cast<char>(C));
    // Tested after the byte is added, so a Count of 1 gives one byte; a source shorter than Count
    // gives what it has.
    if (Count > 0 && static_cast<int64_t>(Out.size()) >= Count) break;
  }
  return Out;
}

}  // namespace

void TvnASCII85Stream::Restart() {
  pdfbase::TASCII85Rules Rules;
  Rules.EndOptional = true;
  Rules.StrayCharactersCount = true;
  // The reader may give one byte more than the room, so that the base can tell cut data from data
  // that just fits.
  reader_ = std::make_unique<pdfbase::TASCII85Reader>(SourceBytes(), Rules, static_cast<size_t>(Room() + 1));
}

size_t TvnASCII85Stream::ReadPiece(uint8_t* Buffer, size_t Count) { return reader_->Read(Buffer, Count); }

int64_t TvnASCII85Stream::EncodeTo(TvnStream& Dest, int64_t Count) {
  return Dest.WriteString(pdfbase::EncodeASCII85(BytesToEncode(Source(), Count)));
}

void TvnASCIIHexStream::Restart() {
  reader_ =
      std::make_unique<pdfbase::THexReader>(SourceBytes(), pdfbase::THexRules::ToEnd, static_cast<size_t>(Room() + 1));
}

size_t TvnASCIIHexStream::ReadPiece(uint8_t* Buffer, size_t Count) { return reader_->Read(Buffer, Count); }

int64_t TvnASCIIHexStream::EncodeTo(TvnStream& Dest, int64_t Count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::string Bytes = BytesToEncode(Source(), Count);
  std::string Text;
  // Two digits a byte, a CR for each 64 bytes and the closing mark: 130 bytes reserve 260 + 2 + 2
  // = 264 characters and use 263.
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

void TvnRunLengthStream::Restart() {
  reader_ = std::make_unique<pdfbase::TRunLengthReader>(SourceBytes(), static_cast<size_t>(Room() + 1), 255);
}

size_t TvnRunLengthStream::ReadPiece(uint8_t* Buffer, size_t Count) { return reader_->Read(Buffer, Count); }

int64_t TvnRunLengthStream::EncodeTo(TvnStream& Dest, int64_t Count) {
  return Dest.WriteString(pdfbase::EncodeRunLength(BytesToEncode(Source(), Count)));
}

}  // namespace objlib
