// The scan that rebuilds a damaged file's object index: every "N G obj" header in file order, and
// the text of the last trailer dictionary. The document turns the findings into TPDFXRefEntry
// records; nothing here parses objects or judges between repeated headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace engine {

class TVPLRawAnalyser {
 public:
  int32_t Count = 0;                   // headers found
  std::vector<int32_t> ObjectNumbers;  // object number of header i (-1 when too long for 32 bits)
  std::vector<int32_t> Generations;    // generation of header i (-1 when too long for 32 bits)
  std::vector<int64_t> Offsets;        // position of the first digit of header i's object number
  std::string TrailerText;             // "<<" ... ">>" of the last trailer; empty when none

  TVPLRawAnalyser() = default;

  // Scans the whole stream from its first byte. Stream errors pass to the caller.
  void Analyse(platform::TStream& Stream);

  // 0 for an index outside 0 .. Count - 1.
  int32_t GetObjectNumber(int32_t Index) const;
  int32_t GetGeneration(int32_t Index) const;
  int64_t GetOffset(int32_t Index) const;

 private:
  void ScanHeaders(platform::TStream& Stream);
  void FindTrailer(platform::TStream& Stream);
  void AddHeader(int32_t ObjectNumber, int32_t Generation, int64_t Offset);
};

// The length of a dictionary that starts with "<<" at Text[0]: up to and including the ">>" that
// closes it, with nested dictionaries, strings and comments stepped over. 0 when Text ends first.
size_t BalancedDictionaryLength(const std::string& Text);

}  // namespace engine
