#include "engine/core/xref/Rebuild.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "pdfbase/syntax/DictionaryEntries.h"

namespace engine {

namespace {

// The trailer is looked for and read in blocks of this size.
constexpr int32_t kBlockSize = 64 * 1024;

// Reads up to Count bytes at Pos into Out (replacing it); fewer at the end of the stream.
void ReadBlock(platform::TStream& Stream, int64_t Pos, int64_t Count, std::string& Out) {
  Out.resize(static_cast<size_t>(std::max<int64_t>(Count, 0)));
  Stream.Seek(Pos, platform::TSeekOrigin::soBeginning);
  int64_t got = 0;
  while (got < Count) {
    int32_t want = static_cast<int32_t>(std::min<int64_t>(Count - got, kBlockSize));
    int32_t n = Stream.Read(&Out[static_cast<size_t>(got)], want);
    if (n <= 0) break;
    got += n;
  }
  Out.resize(static_cast<size_t>(got));
}

}  // namespace

void TPDFHeaderScan::Build(platform::TStream& Stream) {
  if (built_) return;
  built_ = true;
  TVPLRawAnalyser Analyser;
  Stream.Seek(0, platform::TSeekOrigin::soBeginning);
  Analyser.Analyse(Stream);
  const int64_t Size = Stream.Size();
  headers_.reserve(static_cast<size_t>(std::max(0, Analyser.Count)));
  for (int32_t i = 0; i < Analyser.Count; ++i) {
    const int64_t Next = i + 1 < Analyser.Count ? Analyser.GetOffset(i + 1) : Size;
    if (Analyser.GetObjectNumber(i) < 0 || Analyser.GetGeneration(i) < 0) continue;
    headers_.push_back({Analyser.GetObjectNumber(i), Analyser.GetGeneration(i), Analyser.GetOffset(i), Next});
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
  ScanHeaders(Stream);
  FindTrailer(Stream);
}

void TVPLRawAnalyser::ScanHeaders(platform::TStream& Stream) {
  pdfbase::TObjectHeaderScan Scan;
  Scan.OnHeader = [this](const pdfbase::TScannedHeader& H) { AddHeader(H.Number, H.Generation, H.Offset); };
  Scan.Scan(Stream);
  EncryptionDictionaries = std::move(Scan.EncryptionDictionaries);
}

// The dictionary after the file's last "trailer" keyword, taken whole: a nested dictionary (an
// Encrypt or Info written directly) must not cut it short, or keys after it such as Root are lost.
void TVPLRawAnalyser::FindTrailer(platform::TStream& Stream) {
  const int64_t size = Stream.Size();
  static const std::string kTrailer = "trailer";
  const int64_t keyLen = static_cast<int64_t>(kTrailer.size());
  std::string chunk;

  // The last "trailer", walking back block by block; blocks overlap so a keyword split by a block
  // edge is still found.
  int64_t found = -1;
  for (int64_t end = size; end > 0 && found < 0;) {
    const int64_t start = std::max<int64_t>(end - kBlockSize, 0);
    ReadBlock(Stream, start, end - start, chunk);
    const size_t at = chunk.rfind(kTrailer);
    if (at != std::string::npos) found = start + static_cast<int64_t>(at);
    if (start == 0) break;
    end = start + keyLen - 1;
  }
  if (found < 0) return;

  // The first "<<" after it.
  int64_t open = -1;
  for (int64_t pos = found + 1; pos <= size - 2 && open < 0;) {
    const int64_t count = std::min<int64_t>(kBlockSize, size - pos);
    ReadBlock(Stream, pos, count, chunk);
    if (chunk.size() < 2) break;
    const size_t at = chunk.find("<<");
    if (at != std::string::npos) {
      open = pos + static_cast<int64_t>(at);
      break;
    }
    pos += static_cast<int64_t>(chunk.size()) - 1;
  }
  if (open < 0) return;

  // Up to the ">>" that closes it, within a bound; windows double so a long trailer costs a few
  // reads and a runaway one stops at the bound.
  const int64_t limit = std::max<int64_t>(EngineLimits().MaxTrailerSize, 2);
  for (int64_t want = std::min<int64_t>(2048, limit);; want = std::min(want * 2, limit)) {
    const int64_t count = std::min(want, size - open);
    ReadBlock(Stream, open, count, chunk);
    const size_t len = pdfbase::BalancedDictionaryLength(chunk);
    if (len > 0) {
      TrailerText = chunk.substr(0, len);
      return;
    }
    if (count < want || want >= limit) break;
  }
  KeepTrailerEntries(Stream, open);
}

void TVPLRawAnalyser::KeepTrailerEntries(platform::TStream& Stream, int64_t Open) {
  const int64_t Limit = std::max<int64_t>(EngineLimits().MaxTrailerSize, 2);
  const int64_t Size = Stream.Size();
  std::vector<std::pair<int64_t, int64_t>> Kept;  // key start and value end of the entries kept
  int64_t Room = Limit - 6;                       // "<< " and " >>"
  bool KeptEncrypt = false, LostEncrypt = false, LostID = false;
  const auto Take = [&](const pdfbase::TDictionaryEntryScan::TEntry& E, bool Whole) {
    const std::string Key = pdfbase::NameFromWritten(E.Key);
    const int64_t Length = E.ValueEnd - E.KeyStart + 1;
    const bool Fits = Whole && Length <= Room;
    if (Fits) {
      Room -= Length;
      Kept.emplace_back(E.KeyStart, E.ValueEnd);
    }
    if (Key == "Encrypt") (Fits ? KeptEncrypt : LostEncrypt) = true;
    if (Key == "ID" && !Fits) LostID = true;
  };
  pdfbase::TDictionaryEntryScan Scan;
  Scan.OnEntry = [&](const pdfbase::TDictionaryEntryScan::TEntry& E) { Take(E, true); };
  std::string Block;
  for (int64_t Pos = Open; Pos < Size && !Scan.Closed; Pos += kBlockSize) {
    ReadBlock(Stream, Pos, std::min<int64_t>(kBlockSize, Size - Pos), Block);
    if (Block.empty()) break;
    Scan.Feed(Block.data(), Block.size(), Pos);
  }
  if (!Scan.Closed) {
    const pdfbase::TDictionaryEntryScan::TEntry Cut = Scan.Unfinished();
    if (!Cut.Key.empty()) Take(Cut, false);
  }
  if (!Kept.empty()) {
    TrailerText = "<<";
    for (const auto& [From, To] : Kept) {
      ReadBlock(Stream, From, To - From, Block);
      TrailerText += ' ';
      TrailerText += Block;
    }
    TrailerText += " >>";
  }
  if (LostEncrypt)
    TrailerProblem = "the trailer's Encrypt entry cannot be read whole (the trailer runs past " +
                     std::to_string(Limit) + " bytes or past the end of the file); the file cannot be decrypted";
  else if (KeptEncrypt && LostID)
    TrailerProblem = "Invalid File ID in Trailer";
}

std::string EncryptionDictionaryProblem(const std::vector<pdfbase::TScannedHeader>& Found, TPDFDictionary* Trailer) {
  if (Found.empty()) return std::string();
  TPDFObject* Encrypt = Trailer != nullptr ? Trailer->GetValue("Encrypt") : nullptr;
  if (Encrypt != nullptr && !Encrypt->IsNull()) return std::string();
  return pdfbase::OrphanEncryptionDictionaryMessage(Found.front());
}

}  // namespace engine
