// The built-in stamp drawings: the look-up by name and the layout every drawing keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/content/annotations/Stamps.h"

namespace engine {
namespace {

// The test below counts one distinct drawing for each of these names, so a new name here needs
// that count raised too.
const char* const kNames[] = {
    "Approved", "Experimental", "NotApproved", "AsIs",      "Expired", "NotForPublicRelease", "Confidential", "Final",
    "Sold",     "Departmental", "ForComment",  "TopSecret", "Draft",   "ForPublicRelease"};

std::string Content(const std::string& Name) {
  std::string c;
  StandardStampContent(Name, c);
  return c;
}

TEST(StampsTest, UnknownNamesGiveDraft) {
  const std::string draft = Content("Draft");
  // An empty drawing would make all the comparisons below pass without showing anything.
  ASSERT_FALSE(draft.empty());
  // The look-up is exact: a different case or a trailing space is already an unknown name.
  for (const char* name : {"", "draft", "approved", "APPROVED", "Approved ", "Nonsense"})
    EXPECT_EQ(Content(name), draft) << "'" << name << "'";
  std::set<std::string> all;
  for (const char* name : kNames) all.insert(Content(name));
  // A known name that fell back to Draft, or shared another's drawing, would make the set smaller
  // than 14.
  EXPECT_EQ(all.size(), 14u);
}

TEST(StampsTest, EveryDrawingKeepsTheLayout) {
  const struct {
    const char* name;
    const char* colour;
  } colours[] = {{"Approved", "0.25 0.95 0.00 rg"},    {"Experimental", "0.00 0.50 1.00 rg"},
                 {"NotApproved", "1.00 0.00 0.00 rg"}, {"Sold", "0.00 0.50 1.00 rg"},
                 {"ForComment", "0.25 0.95 0.00 rg"},  {"TopSecret", "1.00 0.00 0.00 rg"}};
  for (const char* name : kNames) {
    const std::string c = Content(name);
    // rfind with position 0 tests the start only. The matrix is the identity, so the coordinates
    // read below are already those of the design box, and grey 0.80 is the shadow's #CCCCCC (0.8 x
    // 255 = 204).
    EXPECT_EQ(c.rfind("1.00000 0.00000 0.00000 1.00000 0.0000 0.0000 cm\r\n0.80 0.80 0.80 rg\r\n", 0), 0u) << name;
    EXPECT_EQ(c.substr(c.size() - 4), "f*\r\n") << name;
    // Only these operators; every coordinate inside the design box (one copy, NotApproved included).
    std::istringstream lines(c);
    std::string line;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    size_t fills = 0;
    while (std::getline(lines, line)) {
      ASSERT_FALSE(line.empty()) << name;
      // getline cuts at the line feed and leaves the carriage return, which must be there and has
      // to go before the operator is compared.
      ASSERT_EQ(line.back(), '\r') << name;
      line.pop_back();
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string s; words >> s;) w.push_back(s);
      ASSERT_FALSE(w.empty()) << name;
      const std::string& op = w.back();
      ASSERT_TRUE(op == "cm" || op == "rg" || op == "m" || op == "l" || op == "c" || op == "h" || op == "f*")
          << name << ": " << line;
      if (op == "f*") ++fills;
      // Operands stand in x y pairs before the operator, and i + 1 < size stops short of it: "c"
      // gives three pairs, "m" one. Control points count too, so the box found may be larger than
      // the curve but never smaller.
      if (op == "m" || op == "l" || op == "c")
        for (size_t i = 0; i + 1 < w.size(); i += 2) {
          const double x = std::strtod(w[i].c_str(), nullptr), y = std::strtod(w[i + 1].c_str(), nullptr);
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    EXPECT_EQ(fills, 4u) << name;
    EXPECT_GT(minX, 0.4) << name;
    EXPECT_LT(maxX, 120.1) << name;
    EXPECT_GT(minY, 0.5) << name;
    EXPECT_LT(maxY, 32.1) << name;
  }
  // The line ends on both sides make the colour match a whole line, not part of a longer one.
  for (const auto& c : colours)
    EXPECT_NE(Content(c.name).find(std::string("\r\n") + c.colour + "\r\n"), std::string::npos) << c.name;
}

}  // namespace
}  // namespace engine
