// A stream dictionary parsed from the start of the input, the rest of the input as its data, decoded
// through the engine's filter chain whole and for a reader that takes the data as it comes, by either
// reading of the chain: both end the same way, the pieces stay within the limit at most 64 KiB each,
// and they are the bytes of the whole decode (unless a filter before the last met the limit: then
// each holds what its way made of the cut).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"

using namespace engine;

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "stream_decode: %s\n", What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TScopedEngineLimits Limits;
  EngineLimits().MaxDecodedStreamSize = 1 << 20;
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure A;
  int32_t Consumed = 0;
  TPDFObject* Dict = A.ParseObjectAt(Text, Consumed, 1);
  if (Dict == nullptr || !Dict->IsDictionary()) return 0;
  TPDFStream* S = A.NewStreamWith(Text.substr(static_cast<size_t>(Consumed)), Dict->AsDictionary());
  const TPDFRefResolver Resolve = [&A](TPDFIndRef* Ref) -> TPDFObject* { return A.GetObject(Ref->RefNumber); };
  std::string Pieces;
  const auto Take = [&Pieces](const char* Bytes, size_t Count) {
    if (Count > (size_t(64) << 10)) Fail("a piece larger than 64 KiB");
    Pieces.append(Bytes, Count);
  };
  // The status reading.
  const TPDFDecodeResult R = S->Decode(Resolve);
  const TPDFDecodeResult P = S->Decode(Resolve, -1, Take);
  if (R.Data.size() > (1u << 20) || Pieces.size() > (1u << 20)) Fail("decoded data beyond the limit");
  if (P.Status != R.Status || P.FilterIndex != R.FilterIndex || P.FilterName != R.FilterName)
    Fail("pieces end otherwise than the whole");
  if (R.Status != TPDFDecodeStatus::dsLimit) {
    const bool Held = R.StoppedAtImage() || R.Status == TPDFDecodeStatus::dsUnknownFilter;
    if ((Held ? P.Data : Pieces) != R.Data) Fail("pieces differ from the whole");
    if (P.Recovered != R.Recovered || P.DamageOffset != R.DamageOffset) Fail("pieces damaged elsewhere");
  }
  // The plain reading, which tells no status: the bytes are the same unless a limit was met.
  std::string Whole;
  S->DecodeWith(Whole, Resolve);
  Pieces.clear();
  S->DecodeWith(Resolve, -1, Take);
  if (Whole.size() > (1u << 20) || Pieces.size() > (1u << 20)) Fail("decoded data beyond the limit");
  if (Whole.size() < (1u << 20) && Pieces.size() < (1u << 20) && Pieces != Whole) Fail("plain pieces differ");
  S->Release();
  return 0;
}
