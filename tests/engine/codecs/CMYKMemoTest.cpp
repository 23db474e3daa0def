#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/codecs/CMYKMemo.h"

// The CMYK memo gives what the conversion gives, for values that meet in a slot too: every value of
// a sweep that fills the slots many times over, asked twice in different orders.
TEST(CMYKMemo, GivesWhatTheConversionGives) {
  engine::TCMYKMemo Memo;
  int Conversions = 0;
  const auto Expected = [](uint32_t Key, uint8_t* Out) {
    Out[0] = uint8_t(Key * 7), Out[1] = uint8_t(Key >> 8 ^ Key), Out[2] = uint8_t(Key >> 24);
  };
  const auto Ask = [&](uint32_t Key) {
    const uint8_t* Got = Memo.Get(Key, [&](uint8_t* Out) {
      ++Conversions;
      Expected(Key, Out);
    });
    uint8_t Want[3];
    Expected(Key, Want);
    EXPECT_EQ(std::vector<uint8_t>(Got, Got + 3), std::vector<uint8_t>(Want, Want + 3)) << Key;
  };
  std::vector<uint32_t> Keys;
  for (uint32_t I = 0; I < 200000; ++I) Keys.push_back(I * 2246822519u);
  for (uint32_t K : Keys) Ask(K);
  for (auto K = Keys.rbegin(); K != Keys.rend(); ++K) Ask(*K);
  EXPECT_GT(Conversions, 200000);  // slots were taken over
  // A value asked again at once is not converted again.
  const int Before = Conversions;
  Ask(12345);
  Ask(12345);
  EXPECT_LE(Conversions, Before + 1);
}
