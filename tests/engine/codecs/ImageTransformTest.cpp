#include <gtest/gtest.h>

#include "engine/codecs/ImageTransform.h"

using engine::TNPLImage;
using engine::TNPLImageIntegerArray;

namespace {

TNPLImage Filled(int32_t W, int32_t H, int32_t C, int32_t B, const TNPLImageIntegerArray& Samples) {
  TNPLImage Image(W, H, C, B);
  const size_t Row = size_t(W) * size_t(C);
  for (int32_t Y = 0; Y < H; ++Y)
    Image.WriteRow(Y, TNPLImageIntegerArray(Samples.begin() + std::ptrdiff_t(Y * Row),
                                            Samples.begin() + std::ptrdiff_t((Y + 1) * Row)));
  return Image;
}

TNPLImageIntegerArray Rows(const TNPLImage& Image) {
  TNPLImageIntegerArray All, Row;
  for (int32_t Y = 0; Y < Image.Height; ++Y) {
    Image.ReadRow(Y, Row);
    All.insert(All.end(), Row.begin(), Row.end());
  }
  return All;
}

TEST(ImageTransform, CreationAndRowLengths) {
  struct TCase {
    int32_t W, H, C, B;
    int32_t Width, RowBytes, Bits;  // what the image takes
  };
  const TCase Cases[] = {
      {3, 1, 1, 4, 3, 2, 4},
      {10, 2, 1, 1, 10, 2, 1},
      {5, 5, 3, 16, 5, 30, 16},
      {2, 2, 4, 8, 2, 8, 8},
      {0, 5, 1, 8, 1, 1, 8},
      {5, 5, 0, 8, 1, 1, 8},
      {5, 5, 1, 3, 1, 1, 8},
      {-1, 5, 1, 8, 1, 1, 8},
      {1 << 20, 1 << 20, 3, 8, 1, 1, 8},  // past the image limit: the fallback, no allocation
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.W << " x " << C.H << " x " << C.C << " x " << C.B);
    TNPLImage I(C.W, C.H, C.C, C.B);
    EXPECT_EQ(I.Width, C.Width);
    EXPECT_EQ(I.RowBytes, C.RowBytes);
    EXPECT_EQ(I.BitsPerComponent, C.Bits);
    EXPECT_EQ(int64_t(I.GetData().size()), I.GetDataSize());
  }
  TNPLImage I(2, 2, 1, 8);
  EXPECT_EQ(I.GetRow(2), nullptr);
  EXPECT_EQ(I.GetRow(-1), nullptr);
  EXPECT_EQ(I.GetRow(1), I.GetData().data() + 2);
  const uint8_t Bytes[4] = {1, 2, 3, 4};
  I.LoadData(Bytes);
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{1, 2, 3, 4}));
}

TEST(ImageTransform, RowsReadAndWritten) {
  // A 1-bit row of width 10 clears the six bits after the tenth sample.
  TNPLImage I(10, 1, 1, 1);
  I.GetData() = {0xFF, 0xFF};
  I.WriteRow(0, TNPLImageIntegerArray(10, 1));
  EXPECT_EQ(I.GetData()[1], 0xC0);
  // Packing and unpacking at each depth, values masked at the small ones.
  struct TCase {
    int32_t Bits;
    TNPLImageIntegerArray In, Out;
    std::vector<uint8_t> Bytes;
  };
  const TCase Cases[] = {
      {2, {3, 0, 2, 5, 1}, {3, 0, 2, 1, 1}, {0xC9, 0x40}},
      {4, {15, 7, 1}, {15, 7, 1}, {0xF7, 0x10}},
      {16, {0x12AB, 1, 65535}, {0x12AB, 1, 65535}, {0x12, 0xAB, 0x00, 0x01, 0xFF, 0xFF}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Bits);
    TNPLImage J(int32_t(C.In.size()), 1, 1, C.Bits);
    J.WriteRow(0, C.In);
    EXPECT_EQ(J.GetData(), C.Bytes);
    EXPECT_EQ(Rows(J), C.Out);
  }
  // Rows outside and rows of the wrong length.
  TNPLImageIntegerArray Samples{9};
  I.ReadRow(1, Samples);
  EXPECT_TRUE(Samples.empty());
  const auto Before = I.GetData();
  I.WriteRow(0, TNPLImageIntegerArray(9, 0));
  I.WriteRow(5, TNPLImageIntegerArray(10, 0));
  EXPECT_EQ(I.GetData(), Before);
}

TEST(ImageTransform, Transforms) {
  // 4 to 8 bits with scaling: 15 gives 255, 7 gives 119; 8 to 1 bit without scaling: non-zero gives 1.
  TNPLImage I = Filled(3, 1, 1, 4, {15, 7, 0});
  I.ConvertBitsPerComponent(8, true);
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{255, 119, 0}));
  I = Filled(3, 1, 1, 8, {0, 1, 200});
  I.ConvertBitsPerComponent(1, false);
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{0, 1, 1}));
  EXPECT_EQ(I.RowBytes, 1);
  I.ConvertBitsPerComponent(3, true);  // no such depth
  EXPECT_EQ(I.BitsPerComponent, 1);

  // Inverting: every byte at one bit, every sample at the others.
  I = Filled(3, 1, 1, 1, {1, 0, 1});
  I.Invert();
  EXPECT_EQ(I.GetData()[0], 0x5F);
  I = Filled(2, 1, 1, 4, {0, 10});
  I.Invert();
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{15, 5}));

  // An alpha channel after each pixel, at 8 bits and through rows at 4.
  I = Filled(2, 1, 3, 8, {1, 2, 3, 4, 5, 6});
  I.AppendChannel(Filled(2, 1, 1, 8, {9, 8}));
  EXPECT_EQ(I.Components, 4);
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{1, 2, 3, 9, 4, 5, 6, 8}));
  I = Filled(2, 1, 1, 4, {1, 2});
  I.AppendChannel(Filled(2, 1, 1, 4, {15, 14}));
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{1, 15, 2, 14}));
  I.AppendChannel(Filled(3, 1, 1, 4, {0, 0, 0}));  // another width: nothing
  EXPECT_EQ(I.Components, 2);

  // Palette indexes: a two-entry palette maps index 5 to black.
  I = Filled(3, 1, 1, 8, {0, 1, 5});
  I.ExpandPalette({10, 20, 30, 40, 50, 60});
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{10, 20, 30, 40, 50, 60, 0, 0, 0}));
  I.ExpandPalette({1, 2});  // not whole entries: nothing
  EXPECT_EQ(I.Components, 3);

  // Resizing 2 x 2 to 4 x 4 repeats each pixel in a 2 x 2 block; to 1 x 1 keeps the top-left one.
  I = Filled(2, 2, 1, 8, {1, 2, 3, 4});
  I.Resize(4, 4);
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
  I.Resize(1, 1);
  EXPECT_EQ(Rows(I), (TNPLImageIntegerArray{1}));
  I.Resize(0, 3);
  EXPECT_EQ(I.Width, 1);
}

}  // namespace
