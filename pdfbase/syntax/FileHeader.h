// Whether bytes are a PDF file at all: the rule both libraries read a file's header by, so that a
// file one of them refuses as no PDF the other refuses too.
#pragma once

#include <string>
#include <string_view>

namespace pdfbase {

// The header in Start, the file's first bytes (2048 of them, or all of a shorter file): "%PDF-"
// within the first 1024 bytes followed by a version (a run of digits with at most one ".", of the
// first 10 bytes after it), or the PostScript wrapper's "%!PS-Adobe-" with "PDF-" and a version
// within the 20 bytes after it; with both, the wrapper's version wins. False when there is none;
// Version is then left as it was.
bool FindPDFHeader(std::string_view Start, std::string& Version);

}  // namespace pdfbase
