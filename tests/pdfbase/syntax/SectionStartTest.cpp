#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pdfbase/syntax/SectionStart.h"
#include "tests/pdfbase/syntax/StartXRefTails.h"

namespace {

// The rule over Bytes, read as a reader reads them; Reads counts the reads.
int64_t StartXRefOf(const std::string& Bytes, int* Reads = nullptr) {
  return pdfbase::FindStartXRef(static_cast<int64_t>(Bytes.size()), [&](int64_t At, size_t Count) {
    if (Reads != nullptr) ++*Reads;
    const auto From = static_cast<size_t>(std::clamp<int64_t>(At, 0, static_cast<int64_t>(Bytes.size())));
    return Bytes.substr(From, Count);
  });
}

TEST(SectionStart, TheLastStartXRefGivesTheNewestSection) {
  for (const qmtest::TStartXRefTail& T : qmtest::StartXRefTails())
    EXPECT_EQ(StartXRefOf(qmtest::StartXRefFile(T.Tail)), T.Offset) << T.Name;
  EXPECT_EQ(StartXRefOf(""), 0);
  EXPECT_EQ(StartXRefOf("%%EOF"), 0);
  EXPECT_EQ(StartXRefOf("startxref 9"), 9);
}

// A keyword the edge of a look cuts is found whole; a file without one is read back in looks that
// grow, not in a read per kilobyte.
TEST(SectionStart, LooksBackAcrossTheirEdgesInGrowingSteps) {
  for (size_t Shift = 0; Shift < 24; ++Shift) {
    const std::string After = "startxref\n31\n%%EOF" + std::string(1014 + Shift, 'z');
    EXPECT_EQ(StartXRefOf(qmtest::StartXRefFile(After)), 31) << Shift;
    const std::string Far = "startxref\n32\n%%EOF" + std::string(3040 + Shift, 'z');
    EXPECT_EQ(StartXRefOf(qmtest::StartXRefFile(Far)), 32) << Shift;
  }
  int Reads = 0;
  EXPECT_EQ(StartXRefOf(std::string(16 << 20, 'z'), &Reads), 0);
  EXPECT_LT(Reads, 80);
}

}  // namespace
