// qmtool merge: the pages of B appended to those of A.
#include <cstdio>
#include <string>

#include "engine/core/direct/PageExtraction.h"
#include "tools/qmtool/Command.h"

static int RunMerge(const qmtool::Args& a) {
  if (a.size() != 3) return qmtool::Fail(2, "usage: merge A B OUT");
  std::string Why;
  const int32_t Code = engine::MergeFiles(a[0], a[1], a[2], nullptr, &Why);
  if (Code == 0) {
    // A damaged input read as repaired is said, though the merge went through.
    if (!Why.empty()) std::fprintf(stderr, "qmtool: warning: %s\n", Why.c_str());
    return 0;
  }
  return qmtool::Fail(Code == engine::pxInputNotOpened ? 2 : 1,
                      (Why.empty() ? "merge failed" : Why) + " (error " + std::to_string(Code) + ")");
}

QMTOOL_COMMAND(merge, "merge", "A B OUT", RunMerge);
