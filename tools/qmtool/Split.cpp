// qmtool split: every page of a file alone in DIR/page-00001.pdf, ... (the file is read once).
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/direct/PageExtraction.h"
#include "tools/qmtool/Command.h"

static int RunSplit(const qmtool::Args& a) {
  std::string Password;  // UTF-8, as typed
  std::vector<std::string> Rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password" && i + 1 < a.size())
      Password = a[++i];
    else
      Rest.push_back(a[i]);
  }
  if (Rest.size() != 2) return qmtool::Fail(2, "usage: split [--password P] FILE DIR");
  std::error_code Ec;
  std::filesystem::create_directories(Rest[1], Ec);
  const auto NameOf = [&](int32_t Page) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "page-%05d.pdf", static_cast<int>(Page));
    return (std::filesystem::path(Rest[1]) / Name).string();
  };
  std::string Why;
  const int32_t Code = engine::SplitFilePages(Rest[0], Password, 0, NameOf, nullptr, &Why);
  if (Code == 0) {
    // A damaged input read as repaired is said, though the split went through.
    if (!Why.empty()) std::fprintf(stderr, "qmtool: warning: %s\n", Why.c_str());
    return 0;
  }
  return qmtool::Fail(Code == engine::pxInputNotOpened ? 2 : 1,
                      (Why.empty() ? "split failed" : Why) + " (error " + std::to_string(Code) + ")");
}

QMTOOL_COMMAND(split, "split", "[--password P] FILE DIR", RunSplit);
