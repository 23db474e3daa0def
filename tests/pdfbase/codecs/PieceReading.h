// The decoders that read a piece at a time, driven as their callers drive them: input handed over in
// pieces of any size, output asked for in pieces of any size.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "pdfbase/codecs/Flate.h"

namespace pdfbase::test {

// Data given a piece of 1 to Most bytes at a time (Most 0: as much as is asked for).
inline TByteSource PiecesOf(const std::string& Data, size_t Most, uint32_t Seed = 1) {
  return [Data, Most, At = size_t(0), Random = std::mt19937(Seed)](uint8_t* Buffer, size_t Count) mutable {
    size_t Take = std::min(Count, Data.size() - At);
    if (Most > 0) Take = std::min(Take, size_t(Random() % Most) + 1);
    std::memcpy(Buffer, Data.data() + At, Take);
    At += Take;
    return Take;
  };
}

// Everything Reader gives, asked for 1 to Most bytes at a time.
template <class TReader>
std::string ReadAllOf(TReader& Reader, size_t Most, uint32_t Seed = 2) {
  std::mt19937 Random(Seed);
  std::string Out;
  std::string Piece(Most, '\0');
  for (;;) {
    const size_t Want = size_t(Random() % Most) + 1;
    const size_t Got = Reader.Read(reinterpret_cast<uint8_t*>(Piece.data()), Want);
    if (Got == 0) return Out;
    Out.append(Piece.data(), Got);
  }
}

}  // namespace pdfbase::test
