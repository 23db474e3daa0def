// qmtool's list of commands, printed when it is started without one.
#include <gtest/gtest.h>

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

}  // namespace
