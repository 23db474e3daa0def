// qmtool extract: the pages of a range copied into a new file.
#include <cstdio>
#include <string>

#include "engine/core/direct/PageExtraction.h"
#include "tools/qmtool/Command.h"

static int RunExtract(const qmtool::Args& a) {
  std::string Password;
  int Options = 0;
  std::vector<std::string> Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size()) {
      Password = a[++i];
    } else if (a[i] == "--xref-stream") {
      Options = 1;
    } else {
      Rest.push_back(a[i]);
    }
  }
  if (Rest.size() != 3) return qmtool::Fail(2, "usage: extract [--password P] [--xref-stream] FILE RANGE OUT");
  std::string Why;
  const int32_t Code = engine::ExtractFilePagesEx(Rest[0], Password, Options, Rest[1], Rest[2], nullptr, &Why);
  if (Code == 0) {
    // A damaged input read as repaired is said, though the copy went through.
    if (!Why.empty()) std::fprintf(stderr, "qmtool: warning: %s\n", Why.c_str());
    return 0;
  }
  return qmtool::Fail(Code == engine::pxInputNotOpened ? 2 : 1,
                      (Why.empty() ? "extraction failed" : Why) + " (error " + std::to_string(Code) + ")");
}

QMTOOL_COMMAND(extract, "extract", "[--password P] [--xref-stream] FILE RANGE OUT", RunExtract);
