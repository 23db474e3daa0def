// The object index of a file as a document load builds it: the cross-reference chain with the
// document's choice among rows, or, when the chain cannot be used, the scan of a damaged file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/xref/XRef.h"

namespace qmtool {

// A file's bytes mapped into memory: only the parts that are read are brought in, so looking at the
// cross-reference sections of a large file costs no more than those sections.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // False when the file cannot be opened or mapped.
  bool Open(const std::string& path);
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

struct PdfIndex {
  std::string_view data;            // the file's bytes from its header on (not owned)
  engine::TPDFXRefEntries entries;  // one per object number, ascending
  std::string trailerText;          // the newest trailer (or the scan's), may be empty
  bool rebuilt = false;             // the entries come from the scan
};

// False when the bytes are not a PDF file at all (no usable "%PDF-" header). With forceRebuild the
// entries always come from the scan. The index points into fileBytes, which must outlive it. Path,
// when given, names the file the bytes are of.
bool ReadPdfIndex(std::string_view fileBytes, bool forceRebuild, PdfIndex& index, const std::string& path = {});

// One line per entry in qpdf's --show-xref form: "N/G: uncompressed; offset = O" or
// "N/G: compressed; stream = S, index = I".
std::string FormatListing(const PdfIndex& index);

// The entry of an object number, nil when the index has none.
const engine::TPDFXRefEntry* FindEntry(const PdfIndex& index, int32_t objectNumber);

}  // namespace qmtool
