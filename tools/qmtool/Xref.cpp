// qmtool xref [--rebuild] FILE: the in-use rows of a file's object index, one line per object in
// object-number order, in qpdf's --show-xref form.
#include <cstdio>
#include <string>

#include "tools/qmtool/Command.h"
#include "tools/qmtool/PdfIndex.h"

namespace {

int RunXref(const qmtool::Args& a) {
  bool rebuild = false;
  std::string file;
  for (const auto& arg : a) {
    if (arg == "--rebuild")
      rebuild = true;
    else if (file.empty())
      file = arg;
    else
      return qmtool::Fail(2, "usage: xref [--rebuild] FILE");
  }
  if (file.empty()) return qmtool::Fail(2, "usage: xref [--rebuild] FILE");
  qmtool::MappedFile bytes;
  if (!bytes.Open(file)) return qmtool::Fail(2, "cannot read " + file);
  qmtool::PdfIndex index;
  if (!qmtool::ReadPdfIndex(bytes.bytes(), rebuild, index, file)) return qmtool::Fail(2, file + ": not a PDF file");
  const std::string out = qmtool::FormatListing(index);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(xref, "xref", "[--rebuild] FILE", RunXref);
