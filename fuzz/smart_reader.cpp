// The direct-access reader on arbitrary bytes: open, encryption information with the empty
// password, every listed object fetched into a fresh arena and through the cache, stream data
// decoded, the trailer prepared, the objects written again with both index forms and the result
// read back.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/direct/SmartAccess.h"
#include "platform/rtl/Classes.h"

namespace {

// Objects fetched per input, so that a file listing millions of numbers stays quick.
constexpr size_t kMaxObjects = 3000;

void ReadAll(engine::TSmartPDFReader& Reader, engine::TSmartPDFWriter* Writer) {
  const engine::TSmartPDFEntries Entries = Reader.Entries;
  size_t Count = 0;
  for (const engine::TSmartPDFEntry& E : Entries) {
    if (++Count > kMaxObjects) break;
    engine::TPDFStructure Arena;
    engine::TPDFObject* O = Reader.GetObject(E.ObjectNumber, &Arena);
    Reader.GetObject(E.ObjectNumber);
    if (O == nullptr) continue;
    if (O->IsStream()) {
      std::string Data;
      try {
        O->AsStream()->DecodeWith(Data,
                                  [&Reader](engine::TPDFIndRef* Ref) { return Reader.GetObject(Ref->RefNumber); });
      } catch (const std::exception&) {
      }
    }
    if (Writer == nullptr) continue;
    try {
      Writer->WriteObject(E.ObjectNumber, Reader.GetGeneration(E.ObjectNumber), O->WriteToString());
    } catch (const std::exception&) {
      // a number the object model cannot write
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TScopedEngineLimits Keep;
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(1) << 20;
  platform::TMemoryStream Input;
  if (size > 0) Input.Write(data, static_cast<int32_t>(size));
  engine::TSmartPDFReader Reader(Input);
  if (Reader.Failure != 0) return 0;
  engine::TSmartPDFInfo Info(Reader, true, u"");
  Info.GetSecurityText(size % 15);

  platform::TMemoryStream Output;
  engine::TSmartPDFWriter Writer(Output);
  Writer.WriteHeader(Reader.Version);
  ReadAll(Reader, &Writer);
  Reader.PrepareTrailer();
  Reader.GetTrailerDictionary("Root");
  // One index for every written number costs as much as the highest number: only for small ones.
  const bool Single = Reader.GetHighestObjectNumber() < 20000;
  try {
    if (size % 2 == 0)
      Writer.WriteXRefTable(Reader.Trailer, 0, Single, 0);
    else
      Writer.WriteXRefStream(Reader.Trailer, 0, Single, 0);
  } catch (const std::exception&) {
    return 0;
  }
  engine::TSmartPDFReader Again(Output);
  if (Again.Failure == 0) ReadAll(Again, nullptr);
  return 0;
}
