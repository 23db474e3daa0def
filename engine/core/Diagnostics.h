// What a reader repaired or skipped in a damaged file, and the failure classes the engine raises.
//
// Readers of outside data go on where they can: a file without a usable index is scanned, a stream
// whose Length is wrong ends at its "endstream", an object that cannot be read counts as null. Each
// such repair is one entry here (kind, object, generation, byte offset, message), so that a caller
// can tell a clean file from a repaired one and say where the damage was. The list is bounded: a
// hostile file can make every object broken, and the entries beyond the capacity are only counted.
//
// Failures are told apart by class: EPDFDamagedInput for data that cannot be read, EPDFLimitReached
// for a file that asks for more than EngineLimits() allows; out of memory is std::bad_alloc, which
// passes every catch in the engine unchanged. TPDFFailureKind names them where a failure is kept as a
// value (a decoder's result, a diagnostics entry) rather than thrown.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace engine {

// The data cannot be read as what it claims to be.
class EPDFDamagedInput : public platform::Exception {
  using platform::Exception::Exception;
};

// The data asks for more than the engine's limits allow.
class EPDFLimitReached : public platform::Exception {
  using platform::Exception::Exception;
};

// Out of memory is not among them: std::bad_alloc passes.
enum class TPDFFailureKind : uint8_t {
  None = 0,
  DamagedInput,  // the input cannot be read (also: any other failure of a reader)
  LimitReached,  // EPDFLimitReached
  Output,        // writing the result failed (stream errors, the file system)
  Unsupported,   // well-formed input asks for what the engine does not read (a filter, a colour space)
};

// The kind of the exception in flight (call inside a catch block). std::bad_alloc is not a kind:
// callers let it pass before they get here.
TPDFFailureKind CurrentFailureKind();
// The message of the exception in flight, or a fixed text for one that carries none.
std::string CurrentFailureMessage();

enum class TPDFDiagnosticKind : uint8_t {
  RebuiltIndex,           // the cross-reference index was rebuilt by scanning the file
  RepairedIndex,          // an index row was corrected in place (shifted numbering, offsets from the header)
  RecoveredStreamLength,  // a stream's data end where its "endstream" is, not where Length says
  ObjectFoundByScan,      // an object was not where its index row says; a scan of the file found it
  BrokenObjectSkipped,    // an object could not be read and counts as null (or was replaced)
  DecodeCutShort,         // a stream's data did not decode to its end
  LoopCut,                // a chain of references came back to itself and was cut there
  PageCountWrong,         // a page tree's Count is not what its Kids hold; the pages were counted instead
  // Found while drawing: the page goes on without what failed (or with what of it could be read).
  DamagedSkipped,      // data that cannot be read were drawn in part, replaced or left out
  LimitSkipped,        // what asks for more than the engine's limits allow was left out
  UnsupportedSkipped,  // what the engine does not read was left out or replaced
  OutputFailed,        // writing a result failed
  // Found beside the file: a save that wrote into it in place did not end, and kept the whole version
  // it was writing under another name.
  KeptVersionBeside,
};

// The entry kind of a failure a reader went on past (DamagedSkipped for None).
TPDFDiagnosticKind DiagnosticKindOf(TPDFFailureKind Kind);

// A short name for scripts ("rebuilt-index", "loop-cut", ...).
const char* DiagnosticKindName(TPDFDiagnosticKind Kind);

struct TPDFDiagnostic {
  TPDFDiagnosticKind Kind = TPDFDiagnosticKind::RebuiltIndex;
  int32_t ObjectNumber = 0;  // 0 when the repair concerns no single object
  int32_t Generation = 0;
  int64_t Offset = -1;  // byte offset in the file; -1 when unknown
  std::string Message;  // "object 12 0 at offset 3456: ..." (without the file name)
};

class TPDFDiagnostics {
 public:
  static constexpr size_t DefaultCapacity = 1000;

  // Named in front of every Text(); empty while unknown (a document loaded from a stream).
  std::string FileName;
  // Where object Number stands in the file (-1 when unknown): fills the offset of repairs found
  // by code that sees objects but not the file, such as the page tree's walks.
  std::function<int64_t(int32_t ObjectNumber)> OffsetOf;
  // Added to every offset recorded: a reader that dropped bytes before the header counts its
  // offsets from there, while messages name offsets in the file. Clear() sets it back to 0.
  int64_t OffsetBase = 0;

  explicit TPDFDiagnostics(size_t ACapacity = DefaultCapacity) : capacity_(ACapacity) {}

  // Records one repair. What describes it ("stream Length 12 is wrong; ..."); the message is made of
  // the object, the offset and What. A repair already recorded (same kind, object and offset, as
  // when an object is read again after its cache dropped it, or a page drawn again) is not recorded
  // twice; one that names neither object nor offset is told apart by What as well.
  void Add(TPDFDiagnosticKind Kind, int32_t ObjectNumber, int32_t Generation, int64_t Offset, const std::string& What);
  // Records a failure that a reader went on past, as an entry of DiagnosticKindOf(Kind).
  void AddFailure(TPDFFailureKind Kind, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                  const std::string& What) {
    Add(DiagnosticKindOf(Kind), ObjectNumber, Generation, Offset, What);
  }
  void Clear();

  const std::vector<TPDFDiagnostic>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }
  // Entries not kept because the list was full.
  int64_t Dropped() const { return dropped_; }
  size_t Capacity() const { return capacity_; }
  void SetCapacity(size_t ACapacity) { capacity_ = ACapacity; }
  bool Has(TPDFDiagnosticKind Kind) const;
  // The entry's message with the file name in front, when known.
  std::string Text(const TPDFDiagnostic& Entry) const;

  // "object 12 0 at offset 3456", "object 12 0", "offset 3456" or "file", as messages start.
  static std::string Where(int32_t ObjectNumber, int32_t Generation, int64_t Offset);

 private:
  std::vector<TPDFDiagnostic> entries_;
  // The kept entries' keys; What only for entries that name no object and no offset.
  std::set<std::tuple<uint8_t, int32_t, int32_t, int64_t, std::string>> recorded_;
  int64_t dropped_ = 0;
  size_t capacity_;
};

// Records into Sink when there is one; readers hold an optional sink.
inline void RecordDiagnostic(TPDFDiagnostics* Sink, TPDFDiagnosticKind Kind, int32_t ObjectNumber, int32_t Generation,
                             int64_t Offset, const std::string& What) {
  if (Sink != nullptr) Sink->Add(Kind, ObjectNumber, Generation, Offset, What);
}

// Records a failure into Sink when there is one.
inline void RecordFailure(TPDFDiagnostics* Sink, TPDFFailureKind Kind, int32_t ObjectNumber, int32_t Generation,
                          int64_t Offset, const std::string& What) {
  if (Sink != nullptr) Sink->AddFailure(Kind, ObjectNumber, Generation, Offset, What);
}

}  // namespace engine
