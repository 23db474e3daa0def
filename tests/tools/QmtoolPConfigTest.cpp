// qmtool pconfig: a favorites file as one JSON object with its kind's fields, exit 1 with the reason
// for a refused file and 2 for usage.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Writes hand-built byte strings to a temporary folder, runs the tool on each and compares its
// whole output, so key order and number formats count too.
TEST(QmtoolPConfig, FieldsOfTheKindAndTheExitCodes) {
  qmtest::TempDir Dir;
  // The length is passed because the bytes hold NULs, and the literal is split because \x05 would
  // otherwise swallow the A of Arial as a hex digit. FF 00 00 00 is low byte first, giving
  // $000000FF; the last byte, 0x32, gives transparency 50.
  const std::string Approved(
      "\x00\x01\x05"
      "Arial\x00"
      "\x0C\x00\x01\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00"
      "APPROVED\x00"
      "\x00"
      "\x32",
      32);
  const std::string Rect("\x00\x01\x02\x03\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 16);
  qmtest::WriteFile(Dir / "Approved.Stamp.pconfig", Approved);
  // These bytes hold no name, so the expected "Box" comes from the file name.
  qmtest::WriteFile(Dir / "Box.Rect.pconfig", Rect);
  // 20 bytes end one byte short of the back colour.
  qmtest::WriteFile(Dir / "Cut.Stamp.pconfig", Approved.substr(0, 20));
  struct TCase {
    std::string File, Out;
  } Cases[] = {
      {"Approved.Stamp.pconfig",
       "{\"name\":\"Approved\",\"kind\":5,\"font\":{\"name\":\"Arial\",\"size\":12,\"bold\":1,\"italic\":0,"
       "\"color\":\"$000000FF\"},\"back\":\"$00FFFFFF\",\"title\":\"APPROVED\",\"content\":\"\",\"transparency\":50}"
       "\n"},
      {"Box.Rect.pconfig",
       "{\"name\":\"Box\",\"kind\":2,\"outline_width\":3,\"border\":\"$000000FF\",\"fill\":\"$1FFFFFFF\","
       "\"transparency\":20}\n"},
  };
  for (const auto& C : Cases) {
    const auto R = qmtest::Run({qmtest::QmTool(), "pconfig", (Dir / C.File).string()});
    EXPECT_EQ(R.exitCode, 0) << R.err;
    EXPECT_EQ(R.out, C.Out);
  }
  const auto Cut = qmtest::Run({qmtest::QmTool(), "pconfig", (Dir / "Cut.Stamp.pconfig").string()});
  EXPECT_EQ(Cut.exitCode, 1);
  EXPECT_NE(Cut.err.find("Cut.Stamp.pconfig"), std::string::npos) << Cut.err;
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "pconfig", (Dir / "absent.pconfig").string()}).exitCode, 1);
  EXPECT_EQ(qmtest::Run({qmtest::QmTool(), "pconfig"}).exitCode, 2);
}

}  // namespace
