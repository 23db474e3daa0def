#include "tools/qmtool/PdfIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/xref/Rebuild.h"

namespace qmtool {

namespace {

// Reads bytes in place, so that large files are not copied once more.
class StringReadStream : public platform::TStream {
 public:
  explicit StringReadStream(std::string_view bytes) : bytes_(bytes) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - pos_, 0, std::max(count, 0));
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    const int64_t base = origin == platform::TSeekOrigin::soBeginning ? 0
                         : origin == platform::TSeekOrigin::soCurrent ? pos_
                                                                      : static_cast<int64_t>(bytes_.size());
    pos_ = std::max<int64_t>(base + offset, 0);
    return pos_;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string_view bytes_;
  int64_t pos_ = 0;
};

// A "%PDF-" (or "%!PS-Adobe-" ... "PDF-") header with a version of digits and at most one dot in
// the first 1024 bytes.
bool ValidVersionAfter(std::string_view data, size_t at) {
  std::string v;
  for (size_t i = at; i < data.size() && i < at + 10 && ((data[i] >= '0' && data[i] <= '9') || data[i] == '.'); ++i)
    v += data[i];
  return !v.empty() && std::count(v.begin(), v.end(), '.') <= 1 && v != ".";
}

bool HeaderValid(std::string_view data) {
  const std::string_view head = data.substr(0, 1024);
  bool ok = false;
  const size_t pdf = head.find("%PDF-");
  if (pdf != std::string::npos) ok = ValidVersionAfter(data, pdf + 5);
  const size_t ps = head.find("%!PS-Adobe-");
  if (ps != std::string::npos) {
    const size_t inner = data.substr(ps + 11, 20).find("PDF-");
    if (inner != std::string::npos) ok = ValidVersionAfter(data, ps + 11 + inner + 4) || ok;
  }
  return ok;
}

void Rebuild(PdfIndex& index) {
  StringReadStream stream(index.data);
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

// The objects a document load of the file reads, one per number (of several copies, the one the
// load's look-up gives). False when the load refuses the file. Given its path, the load reads the
// file where it needs it instead of taking a copy of all of it.
bool IndexOfLoad(std::string_view fileBytes, const std::string& path, PdfIndex& index) {
  engine::TPDFDocument doc;
  StringReadStream stream(fileBytes);
  const int32_t loaded = path.empty() ? doc.LoadFromStream(stream, u"") : doc.LoadFromFile(path, u"");
  if (loaded != engine::TPDFDocument::LoadOK) return false;
  for (const auto& held : doc.IndObjs) {
    const engine::TPDFIndObj* obj = held.get();
    if (obj->ObjectNumber <= 0 || doc.FindIndObj(obj->ObjectNumber) != obj) continue;
    // An object the load made (the own page of a page listed twice in a tree) is none of the file's:
    // it has a value and no place in the file, where a row of the file at offset 0 has a length.
    if (!obj->Compressed && obj->Offset == 0 && obj->Length == 0 && obj->Loaded) continue;
    engine::TPDFXRefEntry e;
    e.ObjectNumber = obj->ObjectNumber;
    e.Generation = obj->Compressed ? 0 : obj->Generation;
    e.Offset = obj->Compressed ? 0 : obj->Offset;
    e.InUse = true;
    e.Compressed = obj->Compressed;
    e.StreamObjectNumber = obj->StreamObjectNumber;
    e.StreamIndex = obj->StreamIndex;
    index.entries.push_back(e);
  }
  std::sort(index.entries.begin(), index.entries.end(),
            [](const auto& a, const auto& b) { return a.ObjectNumber < b.ObjectNumber; });
  index.rebuilt = doc.Rebuilt;
  return true;
}

}  // namespace

bool ReadPdfIndex(std::string_view fileBytes, bool forceRebuild, PdfIndex& index, const std::string& path) {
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
  if (IndexOfLoad(fileBytes, path, index)) return true;

  // A file the load refuses (a password it needs, no page tree): the chain as the load reads it.
  StringReadStream stream(index.data);
  engine::TPDFXRefReader reader(stream);
  engine::TPDFXRefCollector collector;
  collector.Attach(reader);
  reader.OnTrailer = [&index](const std::string& text) {
    if (index.trailerText.empty()) index.trailerText = text;
  };
  bool failed = true;
  try {
    failed = !reader.ReadSection(static_cast<uint32_t>(reader.FindStartXRef()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    failed = true;
  }
  engine::TPDFXRefEntries& entries = collector.Entries;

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

MappedFile::~MappedFile() {
  if (data_ && size_ > 0) munmap(const_cast<char*>(data_), size_);
}

bool MappedFile::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ok = p != MAP_FAILED;
    if (ok) {
      data_ = static_cast<const char*>(p);
      size_ = static_cast<size_t>(st.st_size);
    }
  }
  close(fd);
  return ok;
}

std::string FormatListing(const PdfIndex& index) {
  std::string out;
  char line[128];
  for (const auto& e : index.entries) {
    if (e.Compressed)
      std::snprintf(line, sizeof line, "%d/%d: compressed; stream = %d, index = %d\n", e.ObjectNumber, e.Generation,
                    e.StreamObjectNumber, e.StreamIndex);
    else
      std::snprintf(line, sizeof line, "%d/%d: uncompressed; offset = %lld\n", e.ObjectNumber, e.Generation,
                    static_cast<long long>(e.Offset));
    out += line;
  }
  return out;
}

const engine::TPDFXRefEntry* FindEntry(const PdfIndex& index, int32_t objectNumber) {
  auto it = std::lower_bound(index.entries.begin(), index.entries.end(), objectNumber,
                             [](const engine::TPDFXRefEntry& e, int32_t n) { return e.ObjectNumber < n; });
  return it != index.entries.end() && it->ObjectNumber == objectNumber ? &*it : nullptr;
}

}  // namespace qmtool
