#include "objlib/cos/file/StreamDecode.h"

#include <algorithm>
#include <vector>

#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/filters/DecodeStream.h"
#include "objlib/filters/FlateStream.h"

namespace objlib {

namespace {

bool IsGeneralFilter(const std::string& N) {
  for (const char* Known : {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85", "ASCIIHexDecode", "AHx",
                            "RunLengthDecode", "RL"})
    if (N == Known) return true;
  return false;
}

// Whether the Filter entry names general filters only (none counts); false for a Filter that is
// neither a name nor an array of names.
bool GeneralFiltersOnly(TvnPDDictionary& Dict, bool& Any) {
  TvnPDBaseObject* Filter = Dict.Lookup("Filter");
  Any = false;
  if (Filter == nullptr || Filter->IsNull()) return true;
  if (Filter->IsName()) {
    Any = true;
    return IsGeneralFilter(static_cast<TvnPDName*>(Filter)->GetValue());
  }
  if (!Filter->IsArray()) return false;
  auto* Names = static_cast<TvnPDArray*>(Filter);
  for (int32_t I = 0; I < Names->GetCount(); ++I) {
    TvnPDBaseObject* N = Names->Get(I);
    if (N == nullptr || !N->IsName() || !IsGeneralFilter(static_cast<TvnPDName*>(N)->GetValue())) return false;
    Any = true;
  }
  return true;
}

// A Flate decoder of the chain whose data ended before its end.
bool ChainDamaged(TvnStream* S) {
  for (int Depth = 0; S != nullptr && Depth < 64; ++Depth) {
    if (auto* F = dynamic_cast<TvnFlateStream*>(S); F != nullptr && F->Status() == pdfbase::TFlateStatus::fsDamaged)
      return true;
    auto* Filter = dynamic_cast<TvnFilterStream*>(S);
    if (Filter == nullptr) break;
    S = Filter->Source();
  }
  return false;
}

}  // namespace

TvnDecodeStatus DecodeStreamPieces(TvnPDStream& Stream, std::string Raw, int64_t Limit, const TvnDecodedSink& Sink) {
  if (Limit < 0) Limit = 0;
  TvnPDDictionary* Dict = Stream.GetDict();
  bool Any = false;
  if (Dict != nullptr && !GeneralFiltersOnly(*Dict, Any)) return TvnDecodeStatus::Unsupported;
  if (!Any) {
    if (static_cast<int64_t>(Raw.size()) > Limit) return TvnDecodeStatus::Limit;
    if (!Raw.empty()) Sink(Raw.data(), Raw.size());
    return TvnDecodeStatus::Decoded;
  }
  // The filter registry's decoders, over the bytes in memory.
  auto* Source = new TvnMemoryStream;
  Source->WriteString(Raw);
  std::string().swap(Raw);
  const TvnStreamRef Chain = TvnPDFilterManager::DecodeChain(*Dict, TvnStreamRef::Adopt(Source));
  if (!Chain) return TvnDecodeStatus::Unsupported;
  Chain->Reset();
  // One byte past the limit is read to tell a stream that ends at it from one that goes on.
  constexpr int64_t kPiece = int64_t(256) << 10;
  std::string Piece(static_cast<size_t>(kPiece), '\0');
  int64_t Had = 0;
  for (;;) {
    const int64_t Want = std::min<int64_t>(kPiece, Limit + 1 - Had);
    if (Want <= 0) break;
    const int64_t Got = std::max<int64_t>(0, Chain->ReadBlock(Piece.data(), Want));
    Had += Got;
    if (Had > Limit) break;
    if (Got > 0) Sink(Piece.data(), static_cast<size_t>(Got));
    if (Got < Want) break;
  }
  if (Had > Limit || !DecodeProblem(Chain.get()).empty()) return TvnDecodeStatus::Limit;
  return ChainDamaged(Chain.get()) ? TvnDecodeStatus::Damaged : TvnDecodeStatus::Decoded;
}

TvnDecodeStatus DecodeStreamBytes(TvnPDStream& Stream, std::string Raw, int64_t Limit, std::string& Out) {
  Out.clear();
  // Data without filters are handed over as they are, not copied.
  TvnPDDictionary* Dict = Stream.GetDict();
  bool Any = false;
  if (Dict == nullptr || (GeneralFiltersOnly(*Dict, Any) && !Any)) {
    if (static_cast<int64_t>(Raw.size()) > std::max<int64_t>(Limit, 0)) return TvnDecodeStatus::Limit;
    Out.swap(Raw);
    return TvnDecodeStatus::Decoded;
  }
  const TvnDecodeStatus Status = DecodeStreamPieces(Stream, std::move(Raw), Limit,
                                                    [&Out](const char* Data, size_t Size) { Out.append(Data, Size); });
  if (Status == TvnDecodeStatus::Limit) Out.clear();
  return Status;
}

TvnDecodeStatus DecodeStreamData(TvnPDStream& Stream, int64_t Limit, std::string& Out) {
  return DecodeStreamBytes(Stream, Stream.ReadRawBytes(), Limit, Out);
}

TvnDecodeStatus DecodeStreamHead(TvnPDStream& Stream, int64_t Count, std::string& Out) {
  Out.clear();
  TvnPDDictionary* Dict = Stream.GetDict();
  bool Any = false;
  if (Dict != nullptr && !GeneralFiltersOnly(*Dict, Any)) return TvnDecodeStatus::Unsupported;
  TvnStream* Raw = Stream.GetRawStream();
  if (Raw == nullptr || Count <= 0) return TvnDecodeStatus::Decoded;
  // The decoders over the stored bytes where they lie, read no further than the head needs.
  const TvnStreamRef Chain =
      Any ? TvnPDFilterManager::DecodeChain(*Dict, TvnStreamRef::Share(Raw)) : TvnStreamRef::Share(Raw);
  if (!Chain) return TvnDecodeStatus::Unsupported;
  Chain->Reset();
  Out.resize(static_cast<size_t>(Count));
  int64_t Got = 0;
  while (Got < Count) {
    const int64_t N = Chain->ReadBlock(Out.data() + Got, Count - Got);
    if (N <= 0) break;
    Got += N;
  }
  Out.resize(static_cast<size_t>(Got));
  return Got < Count && ChainDamaged(Chain.get()) ? TvnDecodeStatus::Damaged : TvnDecodeStatus::Decoded;
}

}  // namespace objlib
