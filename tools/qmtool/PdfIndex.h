// The object index of a file as a document load builds it: the cross-reference chain with the
// document's choice among rows, or, when the chain cannot be used, the scan of a damaged file.
#pragma once

#include <string>
#include <vector>

#include "engine/core/VarnettePDFLibraryXRef.h"

namespace qmtool {

struct PdfIndex {
  std::string data;                            // the file's bytes from its header on
  std::vector<engine::TPDFXRefEntry> entries;  // one per object number, ascending
  std::string trailerText;                     // the newest trailer (or the scan's), may be empty
  bool rebuilt = false;                        // the entries come from the scan
};

// False when the bytes are not a PDF file at all (no usable "%PDF-" header). With forceRebuild the
// entries always come from the scan.
bool ReadPdfIndex(const std::string& fileBytes, bool forceRebuild, PdfIndex& index);

// The entry of an object number, nil when the index has none.
const engine::TPDFXRefEntry* FindEntry(const PdfIndex& index, int32_t objectNumber);

}  // namespace qmtool
