/*
 * Collects the events met while reading a damaged file into a bounded list without repeats. Add
 * checks an event against the set of recorded keys, then against the capacity, and only then
 * stores it with a message that starts with its place. What no longer fits is counted instead.
 */
#include "objlib/cos/objects/Diagnostics.h"

namespace objlib {

const char* DiagnosticKindName(TvnPDDiagnosticKind Kind) {
  switch (Kind) {
    case TvnPDDiagnosticKind::FailedSection:
      return "failed-section";
    case TvnPDDiagnosticKind::LoopCut:
      return "loop-cut";
    case TvnPDDiagnosticKind::StreamLengthWidened:
      return "stream-length-widened";
    case TvnPDDiagnosticKind::ObjectReadAsError:
      return "object-read-as-error";
    case TvnPDDiagnosticKind::LimitReached:
      return "limit-reached";
    case TvnPDDiagnosticKind::RebuiltIndex:
      return "rebuilt-index";
    case TvnPDDiagnosticKind::PageCountWrong:
      return "page-count-wrong";
    case TvnPDDiagnosticKind::ObjectFoundByScan:
      return "object-found-by-scan";
    case TvnPDDiagnosticKind::KeptVersionBeside:
      return "kept-version";
    case TvnPDDiagnosticKind::StreamLengthFound:
      return "stream-length-found";
  }
  return "unknown";
}

std::string TvnPDDiagnostics::Where(int32_t ObjectNumber, int32_t Generation, int64_t Offset) {
  std::string W;
  // Object 0 with offset 3456 gives "offset 3456"; the generation is left out along with the
  // object.
  if (ObjectNumber > 0) W = "object " + std::to_string(ObjectNumber) + " " + std::to_string(Generation);
  if (Offset >= 0) W += (W.empty() ? "offset " : " at offset ") + std::to_string(Offset);
  return W.empty() ? "file" : W;
}

void TvnPDDiagnostics::Add(TvnPDDiagnosticKind Kind, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                           const std::string& What) {
  // Generation and text are not part of the key, so the first message for a place is the one kept.
  const auto Key = std::make_tuple(static_cast<uint8_t>(Kind), ObjectNumber, Offset);
  if (recorded_.count(Key) != 0) return;
  if (entries_.size() >= capacity_) {
    // The key is not recorded here, which bounds the set too; a dropped event that recurs is
    // counted again.
    ++dropped_;
    return;
  }
  recorded_.insert(Key);
  entries_.push_back({Kind, ObjectNumber, Generation, Offset, Where(ObjectNumber, Generation, Offset) + ": " + What});
}

void TvnPDDiagnostics::Clear() {
  entries_.clear();
  recorded_.clear();
  dropped_ = 0;
}

bool TvnPDDiagnostics::Has(TvnPDDiagnosticKind Kind) const {
  for (const TvnPDDiagnostic& E : entries_)
    if (E.Kind == Kind) return true;
  return false;
}

}  // namespace objlib
