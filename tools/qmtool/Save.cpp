// qmtool save [--password P] FILE OUT: loads FILE and saves it as OUT (encrypted again when it was).
#include <string>

#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

int RunSave(const qmtool::Args& a) {
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 2, "save [--password P] FILE OUT", doc, args, result); code >= 0)
    return code;
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  return qmtool::SaveDocumentFile(doc, args.files[1]);
}

}  // namespace

QMTOOL_COMMAND(save, "save", "[--password P] FILE OUT", RunSave);
