// qmtool's list of commands, printed when it is started without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/tools/QmtoolTestSupport.h"

namespace {

// Each command is listed once, as "qmtool NAME USAGE", and its usage does not name it again: scripts
// read the second word as the command and the rest as its arguments.
TEST(QmtoolUsage, ListsEachCommandOnceWithItsArguments) {
  const qmtest::RunResult r = qmtest::Qm({});
  EXPECT_EQ(r.exitCode, 2);
  std::istringstream lines(r.err);
  std::string line;
  std::set<std::string> names;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, name, next;
    words >> first;
    if (first != "qmtool") continue;
    words >> name >> next;
    EXPECT_TRUE(names.insert(name).second) << name << " listed twice";
    EXPECT_NE(next, name) << line;
  }
  EXPECT_GT(names.size(), 40u) << r.err;
  for (const char* name : {"imagelist", "imgconv", "print", "render", "text", "info", "saverow"})
    EXPECT_EQ(names.count(name), 1u) << name;
}

// Asked for its usage with --help (or -h), a command prints it and ends, reading nothing, writing
// nothing else and taking no file of that name: call, whose calls come on standard input, too.
TEST(QmtoolUsage, HelpPrintsACommandsUsage) {
  qmtest::TempDir Dir;
  for (const char* Name : {"call", "saverow", "save", "render"}) {
    for (const char* Help : {"--help", "-h"}) {
      const qmtest::RunResult r = qmtest::Run(
          {"/bin/sh", "-c",
           "cd '" + Dir.path().string() + "' && exec '" + qmtest::QmTool() + "' " + Name + " " + Help + " </dev/zero"});
      EXPECT_EQ(r.exitCode, 0) << Name << " " << Help << ": " << r.err;
      EXPECT_EQ(r.out.rfind(std::string("usage: qmtool ") + Name + " ", 0), 0u) << r.out;
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(Dir.path()));
}

}  // namespace
