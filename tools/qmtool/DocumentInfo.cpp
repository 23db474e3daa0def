#include "tools/qmtool/DocumentInfo.h"

#include <algorithm>
#include <cstdio>

#include "tools/qmtool/Json.h"

namespace qmtool {

namespace {

const char* AlgorithmName(int32_t algorithm) {
  switch (algorithm) {
    case 1:
      return "rc4";
    case 2:
      return "aes128";
    case 3:
      return "aes256";
    default:
      return "none";
  }
}

}  // namespace

std::string DocumentInfoJson(engine::TPDFDocument& doc, int32_t result, bool everyObject) {
  const bool loaded = result == engine::TPDFDocument::LoadOK;
  // The file's encryption as the load found it (a load may remove it, as for a file without ID).
  const bool encrypted = doc.LoadEncrypted || result == 1;
  const int32_t algorithm = doc.LoadEncryptionAlgorithm;
  const int32_t keybits = algorithm != 0 ? doc.LoadKeyLength : 0;
  int32_t pages = 0;
  if (loaded && doc.PageTree) pages = doc.PageTree->GetPageCount();
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "{\"result\": %d, \"version\": %s, \"objects\": %zu, \"pages\": %d, \"encrypted\": %s, "
                "\"algorithm\": \"%s\", \"keybits\": %d, \"user_ok\": %s, \"owner_ok\": %s",
                result, qmtool::JsonBytes(loaded ? doc.Version.substr(0, 32) : std::string()).c_str(),
                loaded ? doc.IndObjs.size() : size_t(0), pages, encrypted ? "true" : "false", AlgorithmName(algorithm),
                keybits, loaded && doc.UserPasswordMatched() ? "true" : "false",
                loaded && doc.OwnerPasswordMatched() ? "true" : "false");
  std::string json = buf;
  // The count walked the tree and told each page from its text, reading none whole: a page is read
  // where it is looked up, here the selected one, and with --check every page and object is.
  if (loaded && everyObject) {
    ReadWholeDocument(doc, true);
  } else if (loaded) {
    doc.PageTree->FindPage(doc.PageTree->SelectedPage);
  }
  return json + ", " + WarningsJson(doc.Diagnostics) + "}";
}

std::string WarningsJson(const engine::TPDFDiagnostics& Diagnostics) {
  std::string json = "\"warnings\": [";
  const auto& entries = Diagnostics.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const engine::TPDFDiagnostic& e = entries[i];
    json += i == 0 ? "" : ", ";
    json += "{\"kind\": \"";
    json += engine::DiagnosticKindName(e.Kind);
    json += "\", \"object\": " + std::to_string(e.ObjectNumber);
    json += ", \"generation\": " + std::to_string(e.Generation);
    json += ", \"offset\": " + (e.Offset >= 0 ? std::to_string(e.Offset) : std::string("null"));
    json += ", \"message\": " + qmtool::JsonBytes(e.Message) + "}";
  }
  return json + "], \"warnings_dropped\": " + std::to_string(Diagnostics.Dropped());
}

void ReadWholeDocument(engine::TPDFDocument& doc, bool everyObject) {
  // Objects are read on first use; reading each one now brings every repair into the diagnostics.
  const size_t count = everyObject ? doc.IndObjs.size() : 0;
  for (size_t i = 0; i < count && i < doc.IndObjs.size(); ++i) doc.IndObjs[i]->GetObject();
  const int32_t pages = doc.PageTree->GetPageCount();
  for (int32_t n = 1; n <= pages; ++n) doc.PageTree->FindPage(n);
  doc.PageTree->FindPage(doc.PageTree->SelectedPage);
}

}  // namespace qmtool
