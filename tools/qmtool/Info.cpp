// qmtool info [--password P] FILE: what a document load finds, as one JSON object.
#include <cstdio>

#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/DocumentInfo.h"

namespace {

int RunInfo(const qmtool::Args& a) {
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 1, "info [--password P] FILE", doc, args, result); code >= 0)
    return code;
  std::printf("%s\n", qmtool::DocumentInfoJson(doc, result).c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(info, "info", "[--password P] FILE", RunInfo);
