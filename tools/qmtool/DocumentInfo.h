// The JSON object of qmtool info, from a document and its load result (shared with the tests that
// compare it with qpdf in-process).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Document.h"

namespace qmtool {

// {"result": 0|1|2, "version": "1.7", "objects": N, "pages": N, "encrypted": bool,
//  "algorithm": "none|rc4|aes128|aes256", "keybits": N, "user_ok": bool, "owner_ok": bool}
std::string DocumentInfoJson(engine::TPDFDocument& doc, int32_t result);

}  // namespace qmtool
