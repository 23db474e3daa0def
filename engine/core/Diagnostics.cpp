/*
 * Sorts exceptions into failure kinds, and keeps a bounded list of what was repaired or skipped. A
 * catch block asks for the kind and message of the exception in flight, and the kind then maps to
 * the kind of a list entry. Adding an entry settles its file offset first, then looks for a
 * duplicate, then checks the capacity, and only then builds the message.
 */
#include "engine/core/Diagnostics.h"

#include <new>

namespace engine {

// Rethrows the current exception to let the catch clauses sort it. With no exception in flight,
// the bare throw ends the program.
TPDFFailureKind CurrentFailureKind() {
  try {
    throw;
  } catch (const EPDFLimitReached&) {
    return TPDFFailureKind::LimitReached;
  } catch (const platform::EStreamError&) {
    return TPDFFailureKind::Output;
  } catch (const platform::EOSError&) {
    return TPDFFailureKind::Output;
  } catch (...) {
    return TPDFFailureKind::DamagedInput;
  }
}

std::string CurrentFailureMessage() {
  try {
    throw;
  } catch (const std::exception& E) {
    const std::string Text = E.what();
    return Text.empty() ? std::string("unknown error") : Text;
  } catch (...) {
    return "unknown error";
  }
}

const char* DiagnosticKindName(TPDFDiagnosticKind Kind) {
  switch (Kind) {
    case TPDFDiagnosticKind::RebuiltIndex:
      return "rebuilt-index";
    case TPDFDiagnosticKind::RepairedIndex:
      return "repaired-index";
    case TPDFDiagnosticKind::RecoveredStreamLength:
      return "recovered-stream-length";
    case TPDFDiagnosticKind::ObjectFoundByScan:
      return "object-found-by-scan";
    case TPDFDiagnosticKind::BrokenObjectSkipped:
      return "broken-object-skipped";
    case TPDFDiagnosticKind::DecodeCutShort:
      return "decode-cut-short";
    case TPDFDiagnosticKind::LoopCut:
      return "loop-cut";
    case TPDFDiagnosticKind::PageCountWrong:
      return "page-count-wrong";
    case TPDFDiagnosticKind::DamagedSkipped:
      return "damaged-skipped";
    case TPDFDiagnosticKind::LimitSkipped:
      return "limit-skipped";
    case TPDFDiagnosticKind::UnsupportedSkipped:
      return "unsupported-skipped";
    case TPDFDiagnosticKind::OutputFailed:
      return "output-failed";
    case TPDFDiagnosticKind::KeptVersionBeside:
      return "kept-version";
  }
  return "unknown";
}

TPDFDiagnosticKind DiagnosticKindOf(TPDFFailureKind Kind) {
  switch (Kind) {
    case TPDFFailureKind::LimitReached:
      return TPDFDiagnosticKind::LimitSkipped;
    case TPDFFailureKind::Unsupported:
      return TPDFDiagnosticKind::UnsupportedSkipped;
    case TPDFFailureKind::Output:
      return TPDFDiagnosticKind::OutputFailed;
    case TPDFFailureKind::None:
    case TPDFFailureKind::DamagedInput:
      break;
  }
  return TPDFDiagnosticKind::DamagedSkipped;
}

std::string TPDFDiagnostics::Where(int32_t ObjectNumber, int32_t Generation, int64_t Offset) {
  std::string W;
  if (ObjectNumber > 0) W = "object " + std::to_string(ObjectNumber) + " " + std::to_string(Generation);
  if (Offset >= 0) {
    if (!W.empty()) W += " at ";
    W += "offset " + std::to_string(Offset);
  }
  return W.empty() ? std::string("file") : W;
}

void TPDFDiagnostics::Add(TPDFDiagnosticKind Kind, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                          const std::string& What) {
  // The looked-up offset gets OffsetBase added below like a passed one, so OffsetOf must count
  // from the same start as the reader. With a base of 10, offset 100 is recorded as 110.
  if (Offset < 0 && ObjectNumber > 0 && OffsetOf) Offset = OffsetOf(ObjectNumber);
  if (Offset >= 0) Offset += OffsetBase;
  const bool Anchored = ObjectNumber > 0 || Offset >= 0;
  auto Key =
      std::make_tuple(static_cast<uint8_t>(Kind), ObjectNumber, Generation, Offset, Anchored ? std::string() : What);
  // Tested before the capacity, so a repeat of a kept entry does not count as dropped. A dropped
  // entry leaves no key, so its repeats are counted again.
  if (recorded_.count(Key) != 0) return;
  if (entries_.size() >= capacity_) {
    ++dropped_;
    return;
  }
  TPDFDiagnostic E;
  E.Kind = Kind;
  E.ObjectNumber = ObjectNumber;
  E.Generation = Generation;
  E.Offset = Offset;
  E.Message = Where(ObjectNumber, Generation, Offset) + ": " + What;
  entries_.push_back(std::move(E));
  recorded_.insert(std::move(Key));
}

// FileName, OffsetOf and the capacity stay as they are. The keys must go together with the
// entries, or the same repairs would be refused afterwards.
void TPDFDiagnostics::Clear() {
  entries_.clear();
  recorded_.clear();
  dropped_ = 0;
  OffsetBase = 0;
}

bool TPDFDiagnostics::Has(TPDFDiagnosticKind Kind) const {
  for (const TPDFDiagnostic& E : entries_)
    if (E.Kind == Kind) return true;
  return false;
}

std::string TPDFDiagnostics::Text(const TPDFDiagnostic& Entry) const {
  return FileName.empty() ? Entry.Message : FileName + ": " + Entry.Message;
}

}  // namespace engine
