#include "tools/qmtool/DocumentArgs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <new>

#include "engine/core/text/Unicode.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"

namespace qmtool {

bool ParseNumberArg(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0';
}

bool ParseDocumentArgs(const Args& a, DocumentArgs& out) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password") {
      if (i + 1 >= a.size()) return false;
      engine::UTF8ToWide(a[++i], out.password);
    } else if (a[i].rfind("--password=", 0) == 0) {
      engine::UTF8ToWide(a[i].substr(11), out.password);
    } else {
      out.files.push_back(a[i]);
    }
  }
  return true;
}

bool LoadDocumentFile(const std::string& file, const std::u16string& password, engine::TPDFDocument& doc,
                      int32_t& result, std::string& message) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    message = "cannot open '" + file + "'";
    return false;
  }
  doc.Diagnostics.FileName = file;
  try {
    result = doc.LoadFromFile(file, password);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    message = "cannot read '" + file + "': " + e.what();
    return false;
  }
  return true;
}

int StartDocumentCommand(const Args& a, size_t fileCount, const std::string& usage, engine::TPDFDocument& doc,
                         DocumentArgs& args, int32_t& result) {
  if (!ParseDocumentArgs(a, args) || args.files.size() != fileCount) return Fail(2, "usage: " + usage);
  std::string message;
  if (!LoadDocumentFile(args.files[0], args.password, doc, result, message)) return Fail(2, message);
  return -1;
}

int RequireLoaded(const std::string& file, const engine::TPDFDocument& doc, int32_t result) {
  if (result == engine::TPDFDocument::LoadOK) return -1;
  if (result == engine::TPDFDocument::LoadWrongPassword)
    return Fail(1, "'" + file + "': the password opens the document neither as user nor as owner");
  // LastError names the file itself.
  std::string why = doc.LastError;
  const std::string prefix = "'" + file + "': ";
  if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
  return Fail(1, prefix + "not readable as PDF" + (why.empty() ? std::string() : ": " + why));
}

int SaveDocumentFile(engine::TPDFDocument& doc, const std::string& target) {
  // A document read from a file that a save which did not end may have left part written is saved
  // with a word of where that save's whole version is.
  for (const engine::TPDFDiagnostic& d : doc.Diagnostics.Entries())
    if (d.Kind == engine::TPDFDiagnosticKind::KeptVersionBeside) Warn(d.Message);
  // The target's own bytes, UTF-8 or not.
  const std::u16string out = platform::FileNameToWide(target);
  try {
    // The engine's words say what became of the target (unchanged, or where a write in place that
    // stopped half-way kept the new version).
    if (!doc.SaveToFile(out))
      return Fail(1,
                  doc.LastError.empty() ? "'" + target + "': the save failed; the file is unchanged" : doc.LastError);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return Fail(1, "'" + target + "': " + e.what());
  }
  return 0;
}

}  // namespace qmtool
