// The JSON object of qmtool pages (shared with the tests that compare it with pdfinfo in-process).
#pragma once

#include <string>

#include "engine/core/document/Document.h"

namespace qmtool {

// {"pages": [...]} with one entry a page, as described in Pages.cpp; ends with a newline.
std::string PageListJson(engine::TPDFDocument& doc);

}  // namespace qmtool
