#include "tools/qmtool/PdfIndex.h"

#include <algorithm>

#include "engine/core/VarnettePDFLibraryRebuild.h"
#include "engine/core/VarnettePDFLibraryStructure.h"

namespace qmtool {

namespace {

// A "%PDF-" (or "%!PS-Adobe-" ... "PDF-") header with a version of digits and at most one dot in
// the first 1024 bytes.
bool ValidVersionAfter(const std::string& head, size_t at) {
  std::string v;
  for (size_t i = at; i < head.size() && i < at + 10 && ((head[i] >= '0' && head[i] <= '9') || head[i] == '.'); ++i)
    v += head[i];
  return !v.empty() && std::count(v.begin(), v.end(), '.') <= 1 && v != ".";
}

bool HeaderValid(const std::string& data) {
  const std::string head = data.substr(0, 1024);
  bool ok = false;
  const size_t pdf = head.find("%PDF-");
  if (pdf != std::string::npos) ok = ValidVersionAfter(head, pdf + 5);
  const size_t ps = head.find("%!PS-Adobe-");
  if (ps != std::string::npos) {
    const size_t inner = head.substr(0, std::min(head.size(), ps + 11 + 20)).find("PDF-", ps + 11);
    if (inner != std::string::npos) ok = ValidVersionAfter(head, inner + 4) || ok;
  }
  return ok;
}

void Rebuild(PdfIndex& index) {
  platform::TMemoryStream stream;
  stream.Write(index.data.data(), static_cast<int32_t>(index.data.size()));
  engine::TVPLRawAnalyser scan;
  scan.Analyse(stream);
  // Several headers may share a number (updates appended, copies inside streams); as in the
  // document, the one nearest the end of the file is used.
  std::vector<engine::TPDFXRefEntry> all;
  for (int32_t i = 0; i < scan.Count; ++i) {
    engine::TPDFXRefEntry e;
    e.ObjectNumber = scan.GetObjectNumber(i);
    e.Generation = scan.GetGeneration(i);
    e.Offset = scan.GetOffset(i);
    e.InUse = true;
    if (e.ObjectNumber < 0 || e.Generation < 0) continue;
    all.push_back(e);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.ObjectNumber < b.ObjectNumber; });
  index.entries.clear();
  for (size_t i = 0; i < all.size(); ++i)
    if (i + 1 == all.size() || all[i + 1].ObjectNumber != all[i].ObjectNumber) index.entries.push_back(all[i]);
  index.trailerText = scan.TrailerText;
  index.rebuilt = true;
}

}  // namespace

bool ReadPdfIndex(const std::string& fileBytes, bool forceRebuild, PdfIndex& index) {
  index = PdfIndex();
  if (HeaderValid(fileBytes)) {
    index.data = fileBytes;
  } else {
    // As the load does: a header further in counts, and offsets then count from it.
    const size_t at = fileBytes.find("%PDF-");
    if (at == std::string::npos || at == 0 || !HeaderValid(fileBytes.substr(at, 1024))) return false;
    index.data = fileBytes.substr(at);
  }
  if (forceRebuild) {
    Rebuild(index);
    return true;
  }

  platform::TMemoryStream stream;
  stream.Write(index.data.data(), static_cast<int32_t>(index.data.size()));
  engine::TPDFXRefReader reader(stream);
  engine::TPDFXRefCollector collector;
  collector.Attach(reader);
  reader.OnTrailer = [&index](const std::string& text) {
    if (index.trailerText.empty()) index.trailerText = text;
  };
  bool failed = true;
  try {
    failed = !reader.ReadSection(static_cast<uint32_t>(reader.FindStartXRef()));
  } catch (const std::exception&) {
    failed = true;
  }
  std::vector<engine::TPDFXRefEntry>& entries = collector.Entries;

  // A table numbered from 1 instead of 0: every number one too high.
  if (!entries.empty() && entries[0].ObjectNumber == 2 && !index.trailerText.empty()) {
    engine::TPDFStructure arena;
    engine::TPDFObject* t = arena.ParseObject(index.trailerText);
    engine::TPDFObject* size = t->AsDictionary() ? t->AsDictionary()->GetValue("Size") : nullptr;
    const int64_t at = entries[0].Offset;
    if (size && size->AsNumeric() && size->AsNumeric()->Value == static_cast<double>(entries.size()) + 1 && at >= 0 &&
        index.data.compare(static_cast<size_t>(std::min<int64_t>(at, static_cast<int64_t>(index.data.size()))), 7,
                           "1 0 obj") == 0)
      for (auto& e : entries) --e.ObjectNumber;
  }
  if (!failed && entries.size() > 5)
    failed = std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.Offset == 0; });
  if (failed) {
    Rebuild(index);
    return true;
  }
  index.entries = std::move(entries);
  std::sort(index.entries.begin(), index.entries.end(),
            [](const auto& a, const auto& b) { return a.ObjectNumber < b.ObjectNumber; });
  return true;
}

const engine::TPDFXRefEntry* FindEntry(const PdfIndex& index, int32_t objectNumber) {
  auto it = std::lower_bound(index.entries.begin(), index.entries.end(), objectNumber,
                             [](const engine::TPDFXRefEntry& e, int32_t n) { return e.ObjectNumber < n; });
  return it != index.entries.end() && it->ObjectNumber == objectNumber ? &*it : nullptr;
}

}  // namespace qmtool
