// Shared by the object layer's filter fuzz targets: the first bytes of an input choose the filter's
// parameters, the rest is its data. The data is decoded through the filter registry under small
// limits, read to its end twice with a reset between, and both reads must agree and stay within
// the limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/ObjlibLimits.h"

namespace cosfuzz {

// One parameter byte at a time; 0 when the input has no more.
class TParmBytes {
 public:
  TParmBytes(const uint8_t*& Data, size_t& Size) : d_(Data), n_(Size) {}
  uint8_t Next() {
    if (n_ == 0) return 0;
    --n_;
    return *d_++;
  }

 private:
  const uint8_t*& d_;
  size_t& n_;
};

inline std::string ReadToEnd(objlib::TvnStream& S) {
  std::string Out;
  for (int C = S.GetChar(); C >= 0; C = S.GetChar()) Out.push_back(static_cast<char>(C));
  return Out;
}

// Decodes Data with Filter and the parameters Parms holds (may be null).
inline void DecodeTwice(const char* Filter, std::unique_ptr<objlib::TvnPDDictionary> Parms, const uint8_t* Data,
                        size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxDecodedStreamSize = 1 << 22;
  objlib::ObjlibLimits().MaxImagePixels = 1 << 22;
  auto Dict = std::make_shared<objlib::TvnPDDictionary>(nullptr);
  Dict->Add("Filter", std::make_unique<objlib::TvnPDName>(Filter));
  if (Parms) Dict->Add("DecodeParms", std::move(Parms));
  auto* Memory = new objlib::TvnMemoryStream;
  Memory->Write(Data, static_cast<int64_t>(Size));
  auto Stream = objlib::TvnPDFilterManager::Decode(Dict, objlib::TvnStreamRef::Adopt(Memory));
  if (!Stream) return;
  objlib::TvnStream& S = *Stream->GetStream();
  S.Reset();
  const std::string First = ReadToEnd(S);
  S.Reset();
  const std::string Second = ReadToEnd(S);
  if (First != Second) {
    std::fprintf(stderr, "%s: a reset read different bytes\n", Filter);
    std::abort();
  }
  if (First.size() > (size_t(1) << 22)) {
    std::fprintf(stderr, "%s: decoded past the limit\n", Filter);
    std::abort();
  }
}

inline std::unique_ptr<objlib::TvnPDDictionary> IntParms(std::initializer_list<std::pair<const char*, int>> Ints) {
  auto D = std::make_unique<objlib::TvnPDDictionary>(nullptr);
  for (const auto& [K, V] : Ints) D->Add(K, std::make_unique<objlib::TvnPDInteger>(V));
  return D;
}

}  // namespace cosfuzz
