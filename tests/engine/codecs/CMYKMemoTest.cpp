#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// Rows converted through the memo give what the conversion gives pixel for pixel: runs, values seen
// earlier in the row or in rows before, and values that take each other's slots within one row
// (a small memo). A value met again is not converted again while it keeps its slot.
TEST(CMYKMemo, RowsGiveWhatTheConversionGives) {
  const auto Expected = [](uint32_t Key, uint8_t* Out) {
    Out[0] = uint8_t(Key * 7), Out[1] = uint8_t(Key >> 8 ^ Key), Out[2] = uint8_t(Key >> 24);
  };
  struct Case {
    uint64_t Pixels;  // the memo's size hint
    uint32_t Spread;  // keys drawn from this many values
    int RunEvery;     // every n-th pixel repeats its left neighbour
  } Cases[] = {{16, 40, 3}, {16, 5000, 2}, {1 << 20, 300, 4}, {UINT64_MAX, 200000, 1000}, {UINT64_MAX, 1, 1}};
  for (const Case& C : Cases) {
    engine::TCMYKMemo Memo(C.Pixels);
    uint32_t Seed = 99;
    size_t Conversions = 0;
    for (size_t Width : {size_t(1), size_t(2), size_t(777), size_t(3000)}) {
      std::vector<uint32_t> Keys(Width);
      for (size_t X = 0; X < Width; ++X) {
        Seed = Seed * 1103515245u + 12345u;
        Keys[X] = X > 0 && Seed % uint32_t(C.RunEvery) == 0 ? Keys[X - 1] : (Seed >> 8) % C.Spread * 2246822519u;
      }
      std::vector<uint8_t> In(Width * 4), Out(Width * 3, 0xEE);
      std::memcpy(In.data(), Keys.data(), In.size());
      std::vector<uint32_t> Converted;
      Memo.ConvertRow(In.data(), Width, Out.data(), [&](const uint32_t* K, size_t N, uint8_t* Bytes) {
        for (size_t I = 0; I < N; ++I) Expected(K[I], Bytes + I * 3), Converted.push_back(K[I]);
      });
      for (size_t X = 0; X < Width; ++X) {
        uint8_t Want[3];
        Expected(Keys[X], Want);
        ASSERT_EQ(std::vector<uint8_t>(Out.begin() + X * 3, Out.begin() + X * 3 + 3),
                  std::vector<uint8_t>(Want, Want + 3))
            << C.Spread << " " << Width << " " << X;
      }
      Conversions += Converted.size();
    }
    if (C.Spread == 1) {
      EXPECT_EQ(Conversions, 1u);
    }
  }
}
