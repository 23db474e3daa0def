// The JSON object of qmtool info, from a document and its load result (shared with the tests that
// compare it with qpdf in-process).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/document/Document.h"

namespace qmtool {

// {"result": 0|1|2, "version": "1.7", "objects": N, "pages": N, "encrypted": bool,
//  "algorithm": "none|rc4|aes128|aes256", "keybits": N, "user_ok": bool, "owner_ok": bool,
//  "warnings": [{"kind": "rebuilt-index", "object": N, "generation": N, "offset": N|null,
//  "message": "object 12 0 at offset 3456: ..."}, ...], "warnings_dropped": N}
// The warnings are the repairs of the load and of counting the pages of a loaded document and
// finding the selected one, and with EveryObject of finding every page and reading every object too
// (ReadWholeDocument), which this does after taking the other values. The pages are those the page
// tree's walk finds. A page the walk told from its plainly written text has nothing to repair, so
// finding it adds no warning: without EveryObject a long document's pages are not read whole.
std::string DocumentInfoJson(engine::TPDFDocument& doc, int32_t result, bool everyObject = false);

// "\"warnings\": [...], \"warnings_dropped\": N" of Diagnostics, as info prints them (render too).
std::string WarningsJson(const engine::TPDFDiagnostics& Diagnostics);

// Looks up every page and, with EveryObject, reads every object, so that the repairs a lazy load
// would make later are in the document's diagnostics now. A dangling page reference becomes a
// blank page, as it does when that page is first shown.
void ReadWholeDocument(engine::TPDFDocument& doc, bool everyObject = true);

}  // namespace qmtool
