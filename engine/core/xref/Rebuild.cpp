#include "engine/core/xref/Rebuild.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"

namespace engine {

void TPDFHeaderScan::Build(platform::TStream& Stream) {
  if (built_) return;
  built_ = true;
  TVPLRawAnalyser Analyser;
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  Analyser.Analyse(Stream);
  const int64_t Size = Stream.Size();
  headers_.reserve(static_cast<size_t>(std::max(0, Analyser.Count)));
  const std::vector<bool> Taken = pdfbase::HeadersARebuiltIndexTakes(Analyser.ObjectNumbers);
  for (int32_t i = 0; i < Analyser.Count; ++i) {
    const int64_t Next = i + 1 < Analyser.Count ? Analyser.GetOffset(i + 1) : Size;
    if (Analyser.GetObjectNumber(i) < 0 || Analyser.GetGeneration(i) < 0) continue;
    headers_.push_back({Analyser.GetObjectNumber(i), Analyser.GetGeneration(i), Analyser.GetOffset(i), Next,
                        Taken[static_cast<size_t>(i)]});
  }
  std::stable_sort(headers_.begin(), headers_.end(),
                   [](const THeader& A, const THeader& B) { return A.Number < B.Number; });
  TrailerText = std::move(Analyser.TrailerText);
  TrailerProblem = std::move(Analyser.TrailerProblem);
  EncryptionDictionaries = std::move(Analyser.EncryptionDictionaries);
}

const TPDFHeaderScan::THeader* TPDFHeaderScan::Find(int32_t Number, int32_t Generation) const {
  auto It = std::lower_bound(headers_.begin(), headers_.end(), Number,
                             [](const THeader& H, int32_t N) { return H.Number < N; });
  const THeader* Any = nullptr;
  const THeader* Same = nullptr;
  for (; It != headers_.end() && It->Number == Number; ++It) {
    Any = &*It;
    if (It->Generation == Generation) Same = &*It;
  }
  return Same != nullptr ? Same : Any;
}

int32_t TVPLRawAnalyser::GetObjectNumber(int32_t Index) const {
  return Index >= 0 && Index < Count ? ObjectNumbers[static_cast<size_t>(Index)] : 0;
}

int32_t TVPLRawAnalyser::GetGeneration(int32_t Index) const {
  return Index >= 0 && Index < Count ? Generations[static_cast<size_t>(Index)] : 0;
}

int64_t TVPLRawAnalyser::GetOffset(int32_t Index) const {
  return Index >= 0 && Index < Count ? Offsets[static_cast<size_t>(Index)] : 0;
}

void TVPLRawAnalyser::AddHeader(int32_t ObjectNumber, int32_t Generation, int64_t Offset) {
  if (Count == std::numeric_limits<int32_t>::max()) return;
  // The arrays grow with the headers found (vector growth is geometric), not with the number of
  // "o" bytes in the file: binary data full of "o" must not cost memory.
  ObjectNumbers.push_back(ObjectNumber);
  Generations.push_back(Generation);
  Offsets.push_back(Offset);
  ++Count;
}

void TVPLRawAnalyser::Analyse(platform::TStream& Stream) {
  Count = 0;
  ObjectNumbers.clear();
  Generations.clear();
  Offsets.clear();
  TrailerText.clear();
  TrailerProblem.clear();
  EncryptionDictionaries.clear();
  pdfbase::TObjectHeaderScan Scan;
  Scan.MaxTrailerSize = EngineLimits().MaxTrailerSize;
  Scan.OnHeader = [this](const pdfbase::TScannedHeader& H) { AddHeader(H.Number, H.Generation, H.Offset); };
  Scan.Scan(Stream);
  EncryptionDictionaries = std::move(Scan.EncryptionDictionaries);
  TrailerText = std::move(Scan.TrailerText);
  TrailerProblem = std::move(Scan.TrailerProblem);
}

std::string EncryptionDictionaryProblem(const std::vector<pdfbase::TFoundEncryptionDictionary>& Found,
                                        TPDFDictionary* Trailer) {
  if (Found.empty()) return std::string();
  TPDFObject* Encrypt = Trailer != nullptr ? Trailer->GetValue("Encrypt") : nullptr;
  if (Encrypt != nullptr && !Encrypt->IsNull()) return std::string();
  return pdfbase::OrphanEncryptionDictionaryMessage(Found.front());
}

}  // namespace engine
