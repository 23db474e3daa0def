/*
 * Turns the repairs made while reading a damaged PDF into diagnostics, and decodes object streams
 * so that most decode failures end as a diagnostic and empty data. The recording functions change
 * nothing in the document: they word a message and pass it to the sink with the place it concerns.
 * DecodeObjectStream fills the caller's buffer and records either a failed decode or one that
 * reached the size limit. A shortage of memory is passed on to the caller.
 */
#include "engine/core/Recovery.h"

#include <new>

#include "engine/core/EngineLimits.h"

namespace engine {

void RecordIndexRepair(TPDFDiagnostics* Sink, TIndexRepair Repair, int64_t Offset) {
  if (Repair == TIndexRepair::ShiftedNumbering) {
    RecordDiagnostic(Sink, TPDFDiagnosticKind::RepairedIndex, 0, 0, Offset,
                     "cross-reference table numbered from 1 instead of 0; its rows are taken one number lower");
  } else {
    RecordDiagnostic(
        Sink, TPDFDiagnosticKind::RepairedIndex, 0, 0, Offset,
        std::to_string(Offset) + " bytes before the PDF header; offsets are taken as counted from the header");
  }
}

void RecordStreamLengthRepair(TPDFDiagnostics* Sink, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                              TStreamLengthRepair Repair, const std::string& Declared, int64_t Taken) {
  // Leaves before any message text is built; the sink is also used directly at the end, so null
  // must not get that far.
  if (Sink == nullptr) return;
  std::string What;
  switch (Repair) {
    case TStreamLengthRepair::NoUsableLength:
      What = "stream has no usable Length; its data run up to \"endstream\": ";
      break;
    case TStreamLengthRepair::WrongLength:
      What = "stream Length " + Declared + " does not end at \"endstream\"; its data end there: ";
      break;
    case TStreamLengthRepair::NoEndStream:
      What = "stream Length " + Declared + " runs past the end of the data and no \"endstream\" follows: ";
      break;
  }
  // Completes each case's message: WrongLength with Declared "120" and Taken 95 ends in "its data
  // end there: 95 bytes taken".
  What += std::to_string(Taken) + " bytes taken";
  Sink->Add(TPDFDiagnosticKind::RecoveredStreamLength, ObjectNumber, Generation, Offset, What);
}

void DecodeObjectStream(TPDFStream& Stream, int32_t Number, int32_t Generation, int64_t Offset, std::string& Data,
                        const TPDFRefResolver& Resolver, TPDFDiagnostics* Sink) {
  Data.clear();
  try {
    Stream.DecodeWith(Data, Resolver);
  } catch (const std::bad_alloc&) {
    // Lack of memory says nothing about the stream, so it must not be recorded as damage.
    throw;
  } catch (...) {
    // Drops whatever was decoded before the failure, so the caller never parses half a stream.
    Data.clear();
    RecordDiagnostic(Sink, TPDFDiagnosticKind::DecodeCutShort, Number, Generation, Offset,
                     "object stream does not decode (" + CurrentFailureMessage() + "); the objects in it read as null");
    return;
  }
  // The decode does not yet say when damaged data ended it early (it keeps what it got): such a
  // stream is recorded here once the decode reports how it ended. Until then only the size limit
  // is seen.
  if (!Stream.Data.empty() && static_cast<int64_t>(Data.size()) >= EngineLimits().MaxDecodedStreamSize)
    RecordDiagnostic(Sink, TPDFDiagnosticKind::DecodeCutShort, Number, Generation, Offset,
                     "object stream stopped at the decoded-size limit of " + std::to_string(Data.size()) +
                         " bytes; objects beyond it read as null");
}

}  // namespace engine
