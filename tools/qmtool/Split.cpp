// qmtool split: every page of a file alone in DIR/page-00001.pdf, ... (one extraction each).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "engine/core/PageExtraction.h"
#include "engine/core/SmartAccess.h"
#include "engine/core/SmartAccessDocument.h"
#include "tools/qmtool/Command.h"

static int RunSplit(const qmtool::Args& a) {
  std::string Password;
  std::vector<std::string> Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size())
      Password = a[++i];
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() != 2) return qmtool::Fail(2, "usage: split [--password P] FILE DIR");
  int32_t Count = 0;
  try {
    platform::TFileStream In(Rest[0], platform::fmOpenRead);
    engine::TSmartPDFReader Reader(In);
    if (Reader.Failure != engine::TSmartPDFReader::FailureNone)
      return qmtool::Fail(1, "cannot read " + Rest[0] + " (error 409)");
    engine::TSmartPDFInfo Info(Reader, false, u"");
    std::u16string Wide(Password.begin(), Password.end());
    if (Info.State == 1 && Info.CheckPassword(Wide)) {
      Info.SetPassword(Wide);
      Info.Reload();
    }
    engine::TSmartPDFDocument Doc(Reader);
    Count = Doc.GetPageCount();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return qmtool::Fail(2, "cannot open " + Rest[0]);
  }
  std::error_code Ec;
  std::filesystem::create_directories(Rest[1], Ec);
  for (int32_t Page = 1; Page <= Count; ++Page) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "page-%05d.pdf", static_cast<int>(Page));
    const std::string Out = (std::filesystem::path(Rest[1]) / Name).string();
    const int32_t Code = engine::ExtractFilePagesEx(Rest[0], Password, 0, std::to_string(Page), Out);
    if (Code != 0)
      return qmtool::Fail(1, "page " + std::to_string(Page) + " failed (error " + std::to_string(Code) + ")");
  }
  return 0;
}

QMTOOL_COMMAND(split, "split", "[--password P] FILE DIR", RunSplit);
