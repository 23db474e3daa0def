// qmtool merge: the pages of B appended to those of A.
#include <string>

#include "engine/core/PageExtraction.h"
#include "tools/qmtool/Command.h"

static int RunMerge(const qmtool::Args& a) {
  if (a.size() != 3) return qmtool::Fail(2, "usage: merge A B OUT");
  const int32_t Code = engine::MergeFiles(a[0], a[1], a[2]);
  if (Code == engine::pxInputNotOpened) return qmtool::Fail(2, "cannot open an input (error 401)");
  if (Code != 0) return qmtool::Fail(1, "merge failed (error " + std::to_string(Code) + ")");
  return 0;
}

QMTOOL_COMMAND(merge, "merge", "A B OUT", RunMerge);
