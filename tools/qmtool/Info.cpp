// qmtool info [--password P] FILE: what a document load finds, as one JSON object.
#include <cstdio>
#include <string>

#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

const char* AlgorithmName(int32_t algorithm) {
  switch (algorithm) {
    case 1: return "rc4";
    case 2: return "aes128";
    case 3: return "aes256";
    default: return "none";
  }
}

std::string JsonString(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

int RunInfo(const qmtool::Args& a) {
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 1, "info [--password P] FILE", doc, args, result); code >= 0)
    return code;
  const bool loaded = result == engine::TPDFDocument::LoadOK;
  // A wrong password means the file is encrypted even though the failed load cleared the document.
  const bool encrypted = loaded ? doc.GetEncryptionState() != 0 : doc.LoadEncrypted || result == 1;
  const int32_t algorithm = loaded ? doc.GetEncryptionAlgorithm() : doc.LoadEncryptionAlgorithm;
  int32_t keybits = 0;
  if (algorithm != 0) keybits = loaded ? doc.GetKeyLength() : doc.LoadKeyLength;
  std::printf(
      "{\"result\": %d, \"version\": %s, \"objects\": %zu, \"pages\": %d, \"encrypted\": %s, \"algorithm\": \"%s\", "
      "\"keybits\": %d, \"user_ok\": %s, \"owner_ok\": %s}\n",
      result, JsonString(loaded ? doc.Version : std::string()).c_str(), loaded ? doc.IndObjs.size() : size_t(0),
      loaded ? doc.GetPageCount() : 0, encrypted ? "true" : "false", AlgorithmName(algorithm), keybits,
      loaded && doc.UserOK ? "true" : "false", loaded && doc.OwnerOK ? "true" : "false");
  return 0;
}

}  // namespace

QMTOOL_COMMAND(info, "info", "[--password P] FILE", RunInfo);
