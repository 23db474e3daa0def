// qmtool info [--password P] [--check] FILE: what a document load finds, as one JSON object. The
// warnings are the repairs met counting the pages and finding the first; --check finds every page
// and reads every object as well, which costs the whole file.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/DocumentInfo.h"

namespace {

constexpr const char* kInfoUsage = "[--password P] [--check] FILE";

int RunInfo(const qmtool::Args& a) {
  qmtool::Args rest;
  std::copy_if(a.begin(), a.end(), std::back_inserter(rest), [](const std::string& s) { return s != "--check"; });
  const bool check = rest.size() != a.size();
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(rest, 1, std::string("info ") + kInfoUsage, doc, args, result); code >= 0)
    return code;
  std::printf("%s\n", qmtool::DocumentInfoJson(doc, result, check).c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(info, "info", kInfoUsage, RunInfo);
