// qmtool pagesource [--password P] [--out DIR] FILE: a PDF opened as the program's page loader opens
// it, through one extraction source (TBriskPDFPageSource): the file opened, refused when encrypted,
// its pages counted, then each page copied out as the one-page PDF a thumbnail keeps, and kept as
// DIR/page-00001.pdf, ... when DIR is given (the row a save then writes is made of these). Prints
// {"pages":n,"copied":n}; exit 1 with the loader's reason when the file does not open or is
// encrypted, or naming the first page that cannot be copied out.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/api/FacadePageSource.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"

namespace {

int RunPageSource(const qmtool::Args& a) {
  std::string Password;
  std::string Out;
  qmtool::Args Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size())
      Password = a[++i];
    else if (a[i] == "--out" && i + 1 < a.size())
      Out = a[++i];
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() != 1) return qmtool::Fail(2, "usage: pagesource [--password P] [--out DIR] FILE");
  std::error_code Ec;
  if (!std::filesystem::is_regular_file(Rest[0], Ec)) return qmtool::Fail(2, "'" + Rest[0] + "': no such file");
  if (!Out.empty() && (std::filesystem::create_directories(Out, Ec), !std::filesystem::is_directory(Out, Ec)))
    return qmtool::Fail(2, "'" + Out + "': no folder to keep the copies in");
  engine::TBriskPDFPageSource Source;
  std::string Why;
  if (Source.Open(Rest[0], Password, &Why) != 0 || !Source.IsOpen())
    return qmtool::Fail(1, Why.empty() ? "'" + Rest[0] + "' does not open" : Why);
  if (Source.IsEncrypted()) return qmtool::Fail(1, "'" + Rest[0] + "' is encrypted");
  const int32_t Count = Source.GetPageCount();
  for (int32_t Page = 1; Page <= Count; ++Page) {
    platform::TMemoryStream Copy;
    Why.clear();
    if (Source.ExtractPages(std::to_string(Page), 0, Copy, &Why) != 0)
      return qmtool::Fail(1, "'" + Rest[0] + "' page " + std::to_string(Page) + " cannot be copied out" +
                                 (Why.empty() ? std::string() : ": " + Why));
    if (!Out.empty()) {
      char Name[32];
      std::snprintf(Name, sizeof Name, "page-%05d.pdf", static_cast<int>(Page));
      Copy.SaveToFile((std::filesystem::path(Out) / Name).string());
    }
  }
  std::printf("{\"pages\":%d,\"copied\":%d}\n", Count, Count);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(pagesource, "pagesource", "[--password P] [--out DIR] FILE", RunPageSource);
