#include <gtest/gtest.h>

#include <string>

#include "pdfbase/codecs/AsciiHex.h"

using namespace pdfbase;

namespace {

TEST(AsciiHex, DigitsToBytes) {
  const struct {
    std::string In;
    std::string Out;
    size_t FirstBad;  // npos: none
  } Cases[] = {
      {"48 65\n6C6c6F", "Hello", std::string::npos},
      {"486", std::string("\x48\x60", 2), std::string::npos},  // an odd count ends with "0"
      {"4G41", std::string("\x00\x41", 2), 1},                 // a letter beyond F gives 0 in its pair
      {"zz", std::string("\x00", 1), 0},
      {"-- ,", "", std::string::npos},  // other bytes are dropped
      {"", "", std::string::npos},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.In);
    std::string Out = "x";
    const size_t Bad = AppendHexBytes(C.In.data(), C.In.size(), Out);
    EXPECT_EQ(Out, "x" + C.Out);
    EXPECT_EQ(Bad, C.FirstBad == std::string::npos ? C.In.size() : C.FirstBad);
  }
}

}  // namespace
