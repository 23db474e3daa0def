// Direct-access reader, page look-up and SelectPages on arbitrary bytes; then the whole extraction
// into memory with both cross-reference forms, and a merge of the input with itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "engine/core/text/Extra.h"
#include "platform/rtl/Classes.h"

namespace {

void Load(platform::TMemoryStream& S, const uint8_t* Data, size_t Size) {
  if (Size > 0) S.Write(Data, static_cast<int32_t>(Size));
  S.SetPosition(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  // The target reads the input five times over: at the engine's own limits one object-stream bomb
  // costs seconds per input. Bombs still meet a bound, only a smaller one.
  engine::TScopedEngineLimits Keep;
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(1) << 20;
  {
    platform::TMemoryStream In;
    Load(In, Data, Size);
    engine::TSmartPDFReader Reader(In);
    engine::TSmartPDFInfo Info(Reader, false, u"");
    engine::TSmartPDFDocument Doc(Reader);
    Doc.Info = &Info;
    const int32_t Count = Doc.GetPageCount();
    engine::TBriskPDFPageList Pages;
    engine::ParsePageRange("1-3,2,9-7", 1, Count < 20 ? Count : 20, Pages, false, true, false, false, false);
    Doc.SelectPages(Pages, true);
    // Later selections over the same document, as a split makes them.
    const auto Slots = Doc.EnumeratePages();
    for (size_t I = 0; I < Slots.size() && I < 3; ++I) Doc.SelectSlots({Slots[I]}, I % 2 == 0);
    for (int32_t Options : {0, 1}) {
      platform::TMemoryStream In2, Out;
      Load(In2, Data, Size);
      engine::ExtractStreamPages(In2, "", Options, "1,2", Out);
    }
    platform::TMemoryStream A, B, Out;
    Load(A, Data, Size);
    Load(B, Data, Size);
    engine::MergeStreams(A, B, Out);
  }
  return 0;
}
