// Input handed to a decoder that reads a piece at a time, in pieces whose sizes the input itself
// chooses, and everything such a decoder gives, so that its output can be held against the whole
// decode's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "pdfbase/codecs/Flate.h"

namespace fuzzsupport {

// Data given in pieces of 1 to 64 bytes, their sizes taken in turn from Data's own bytes.
inline pdfbase::TByteSource PiecesOf(const std::string& Data) {
  return [Data, At = size_t(0), Turn = size_t(0)](uint8_t* Buffer, size_t Count) mutable {
    const size_t Most = Data.empty() ? 1 : size_t(uint8_t(Data[Turn++ % Data.size()]) % 64) + 1;
    const size_t Take = std::min({Count, Data.size() - At, Most});
    std::memcpy(Buffer, Data.data() + At, Take);
    At += Take;
    return Take;
  };
}

// Everything Reader gives, asked for in pieces of 1 to 4096 bytes.
template <class TReader>
std::string ReadAll(TReader& Reader) {
  std::string Out, Piece(4096, '\0');
  for (size_t Turn = 1;; ++Turn) {
    const size_t N = Reader.Read(reinterpret_cast<uint8_t*>(Piece.data()), (Turn * 977) % 4096 + 1);
    if (N == 0) return Out;
    Out.append(Piece.data(), N);
  }
}

}  // namespace fuzzsupport
