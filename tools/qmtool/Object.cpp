// qmtool object [--password P] FILE N: object N of a loaded document (the generation the index
// gives), written as PDF syntax and followed by a line feed. Objects inside object streams come
// from the document's own object-stream reading; encrypted files are decrypted when the password
// (empty by default) opens them.
#include <cstdio>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

namespace {

int RunObject(const qmtool::Args& a) {
  const char* usage = "usage: object [--password P] FILE N";
  qmtool::DocumentArgs args;
  if (!qmtool::ParseDocumentArgs(a, args) || args.files.size() != 2) return qmtool::Fail(2, usage);
  const std::string& number = args.files[1];
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 10)
    return qmtool::Fail(2, usage);
  const int32_t n = engine::TextToIntDef(number, -1);
  if (n < 0) return qmtool::Fail(2, usage);

  engine::TPDFDocument doc;
  int32_t result = 0;
  std::string message;
  if (!qmtool::LoadDocumentFile(args.files[0], args.password, doc, result, message)) return qmtool::Fail(2, message);
  if (int code = qmtool::RequireLoaded(args.files[0], doc, result); code >= 0) return code;
  engine::TPDFIndObj* obj = doc.FindIndObj(n);
  if (!obj) return qmtool::Fail(1, args.files[0] + ": no object " + number);
  engine::TPDFObject* value = obj->GetObject();
  std::string text = value ? value->WriteToString() : std::string("null");
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(object, "object", "[--password P] FILE N", RunObject);
