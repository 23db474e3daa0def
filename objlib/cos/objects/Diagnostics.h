// What a reader skipped, cut or widened in a damaged file: one entry per event (kind, object,
// generation, byte offset, message), so that a caller can tell a clean file from a damaged one and
// say where the damage was. The list is bounded: a hostile file can make every object broken, and
// entries beyond the capacity are only counted.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace objlib {

enum class TvnPDDiagnosticKind : uint8_t {
  FailedSection,        // a cross-reference section could not be read; the chain ends there
  LoopCut,              // a chain of references or sections came back to itself and was cut there
  StreamLengthWidened,  // no "endstream" after Length bytes: the data window was made 5,000 bytes longer
  ObjectReadAsError,    // an object (or part of one) could not be read and became an error object
  LimitReached,         // the file asked for more than ObjlibLimits() allows
  RebuiltIndex,         // the chain of sections was damaged; the index was rebuilt by scanning the file
  PageCountWrong,       // the page tree holds other pages than it claims, or was given a node it lacked
  ObjectFoundByScan,    // no object header where the index points; the one a scan of the file found was read
  KeptVersionBeside,    // a save that wrote into the file in place did not end; the version it wrote is kept beside
  StreamLengthFound,    // a stream with no usable Length: its data were taken up to "endstream"
};

// A short name for scripts ("loop-cut", ...).
const char* DiagnosticKindName(TvnPDDiagnosticKind Kind);

struct TvnPDDiagnostic {
  TvnPDDiagnosticKind Kind = TvnPDDiagnosticKind::FailedSection;
  int32_t ObjectNumber = 0;  // 0 when no single object is concerned
  int32_t Generation = 0;
  int64_t Offset = -1;  // byte offset in the file; -1 when unknown
  std::string Message;  // "object 12 0 at offset 3456: ..." (without the file name)
};

class TvnPDDiagnostics {
 public:
  static constexpr size_t DefaultCapacity = 1000;

  explicit TvnPDDiagnostics(size_t ACapacity = DefaultCapacity) : capacity_(ACapacity) {}

  // Records one event; the same kind, object and offset is recorded once (objects read again).
  void Add(TvnPDDiagnosticKind Kind, int32_t ObjectNumber, int32_t Generation, int64_t Offset, const std::string& What);
  void Clear();

  const std::vector<TvnPDDiagnostic>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }
  int64_t Dropped() const { return dropped_; }
  size_t Capacity() const { return capacity_; }
  bool Has(TvnPDDiagnosticKind Kind) const;

  // "object 12 0 at offset 3456", "object 12 0", "offset 3456" or "file", as messages start.
  static std::string Where(int32_t ObjectNumber, int32_t Generation, int64_t Offset);

 private:
  std::vector<TvnPDDiagnostic> entries_;
  std::set<std::tuple<uint8_t, int32_t, int64_t>> recorded_;
  int64_t dropped_ = 0;
  size_t capacity_;
};

}  // namespace objlib
