// qmtool save [--password P] FILE OUT: loads FILE and saves it as OUT (encrypted again when it was).
#include <string>

#include "engine/core/Unicode.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

int RunSave(const qmtool::Args& a) {
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 2, "save [--password P] FILE OUT", doc, args, result); code >= 0)
    return code;
  if (result == 1)
    return qmtool::Fail(1, "'" + args.files[0] + "': the password opens the document neither as user nor as owner");
  if (result != 0) return qmtool::Fail(1, "'" + args.files[0] + "': not readable as PDF");
  std::u16string out;
  engine::UTF8ToWide(args.files[1], out);
  try {
    if (!doc.SaveToFile(out))
      return qmtool::Fail(1, "'" + args.files[1] + "': the save failed; the target is unchanged");
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "'" + args.files[1] + "': " + e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(save, "save", "[--password P] FILE OUT", RunSave);
