#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelMemory.h"

namespace pm = platform::pixelmemory;
using platform::TBitmap;
using platform::TPixelFormat;

namespace {

constexpr size_t kHuge = size_t(2) << 20;

bool AllBytes(const TBitmap& B, uint8_t V) {
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* row = B.ScanLine(y);
    for (int32_t x = 0; x < B.RowBytes(); ++x)
      if (row[x] != V) return false;
  }
  return true;
}

// The huge-page bytes the system backs [Start, Start + Bytes) with, from /proc/self/smaps; -1 when
// no mapping there is listed.
long HugeBytesAt(const void* Start, size_t Bytes) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t from = reinterpret_cast<uintptr_t>(Start), to = from + Bytes;
  std::string line;
  bool inside = false;
  long total = -1;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      inside = lo < to && hi > from;
      continue;
    }
    long kib = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kib) == 1)
      total = std::max(total, 0L) + kib * 1024;
  }
  return total;
}

}  // namespace

TEST(PixelMemory, LargeBlocksAreAlignedAndTheLastFreedIsReused) {
  pm::ReleaseKept();
  struct Case {
    size_t Bytes;
    size_t MapFrom;
    bool Large;
  } cases[] = {{1, pm::PagePixelBlock, false},
               {pm::PagePixelBlock - 1, pm::PagePixelBlock, false},
               {pm::PagePixelBlock, pm::PagePixelBlock, true},
               {kHuge * 3 + 5, pm::PagePixelBlock, true},
               {kHuge * 3 + 5, pm::NeverMapped, false}};
  for (const Case& c : cases) {
    void* p = pm::Take(c.Bytes, c.MapFrom);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, c.Bytes);  // every byte is ours
    if (c.Large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHuge, 0u) << c.Bytes;
    }
    pm::Give(p, c.Bytes, c.MapFrom);
    if (!c.Large) continue;
    // A block of the same mapped length comes back; one of another length does not.
    void* again = pm::Take(c.Bytes + 1, c.MapFrom);
    EXPECT_EQ(again, p) << c.Bytes;
    void* other = pm::Take(c.Bytes + kHuge, c.MapFrom);
    EXPECT_NE(other, p);
    pm::Give(other, c.Bytes + kHuge, c.MapFrom);
    pm::Give(again, c.Bytes + 1, c.MapFrom);
  }
  pm::ReleaseKept();
  pm::Give(nullptr, pm::PagePixelBlock, pm::PagePixelBlock);

  // Pages of alternating sizes each find their block again (the four newest sizes are kept).
  std::vector<void*> blocks;
  for (size_t n = 1; n <= 5; ++n) blocks.push_back(pm::Take(kHuge * n, pm::PagePixelBlock));
  for (size_t n = 1; n <= 5; ++n) pm::Give(blocks[n - 1], kHuge * n, pm::PagePixelBlock);
  for (size_t n = 5; n >= 2; --n) {
    void* again = pm::Take(kHuge * n, pm::PagePixelBlock);
    EXPECT_EQ(again, blocks[n - 1]) << n;
    pm::Give(again, kHuge * n, pm::PagePixelBlock);
  }
  pm::ReleaseKept();
}

// A page smaller than a huge page (a thumbnail's) is not backed by one: its first touch would clear
// 2 MiB for a few hundred KiB of pixels.
TEST(PixelMemory, PagesUnderAHugePageTakeSmallPages) {
  pm::ReleaseKept();
  const size_t bytes = 600 << 10;
  void* p = pm::Take(bytes, pm::PagePixelBlock);
  std::memset(p, 0xFF, bytes);
  const long huge = HugeBytesAt(p, bytes);
  EXPECT_NE(huge, -1) << "the block is not listed in /proc/self/smaps";
  EXPECT_LE(huge, 0);
  pm::Give(p, bytes, pm::PagePixelBlock);
  pm::ReleaseKept();
}

// Threads taking and giving blocks of a few sizes at once: no block is handed to two holders (each
// finds its own marks intact when it gives it back), the kept blocks never pass their limits, and
// once all is given and released nothing is kept.
TEST(PixelMemory, ThreadsTakeAndGiveAtOnce) {
  pm::ReleaseKept();
  std::atomic<int> shared{0}, overLimit{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &shared, &overLimit] {
      for (int i = 0; i < 50; ++i) {
        const size_t bytes = kHuge * size_t(1 + (i + t) % 3);
        auto* p = static_cast<uint8_t*>(pm::Take(bytes, pm::PagePixelBlock));
        const uint8_t mark = uint8_t(t * 64 + i);
        p[0] = p[bytes / 2] = p[bytes - 1] = mark;
        std::this_thread::yield();
        if (p[0] != mark || p[bytes / 2] != mark || p[bytes - 1] != mark) ++shared;
        pm::Give(p, bytes, pm::PagePixelBlock);
        const pm::TKeptTotals kept = pm::KeptTotals();
        if (kept.Blocks > pm::KeepBlocks || kept.Bytes > pm::KeepAtMost) ++overLimit;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared.load(), 0) << "a block was held by two threads at once";
  EXPECT_EQ(overLimit.load(), 0) << "more was kept than the limits allow";
  const pm::TKeptTotals kept = pm::KeptTotals();
  EXPECT_GE(kept.Blocks, 1u);
  EXPECT_LE(kept.Blocks, pm::KeepBlocks);
  EXPECT_LE(kept.Bytes, pm::KeepAtMost);
  pm::ReleaseKept();
  EXPECT_EQ(pm::KeptTotals().Blocks, 0u);
  EXPECT_EQ(pm::KeptTotals().Bytes, 0u);
}

TEST(TBitmap, PageSizedBitmapsAreFilledEvenOnReusedMemory) {
  // An A4 page at 150 dpi: 1241 x 1754 pixels of 32 bits, a mapped block.
  const int32_t w = 1241, h = 1754;
  const uint8_t* first = nullptr;
  {
    TBitmap b;
    b.Recreate(w, h, TPixelFormat::pf32bit, 0xFF);
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf32bit);
    ASSERT_EQ(b.RowBytes(), w * 4);
    EXPECT_TRUE(AllBytes(b, 0xFF));
    first = b.ScanLine(0);
    std::memset(b.ScanLine(0), 0x33, size_t(b.RowBytes()) * size_t(h));
  }
  TBitmap c;
  c.Recreate(w, h, TPixelFormat::pf32bit, 0xFF);
  EXPECT_EQ(c.ScanLine(0), first) << "the freed page's memory is taken again";
  EXPECT_TRUE(AllBytes(c, 0xFF)) << "no byte of the page before is left";
  std::memset(c.ScanLine(0), 0x44, size_t(c.RowBytes()) * size_t(h));
  c.SetSize(0, 0);
  TBitmap d;
  d.SetPixelFormat(TPixelFormat::pf32bit);
  d.SetSize(w, h);
  EXPECT_TRUE(AllBytes(d, 0)) << "SetSize's new pixels are zero";

  // Narrowed to 24 bits in the same block: every pixel keeps its colour, the padding is zero.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d.SetPixel(x, y, platform::RGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
  d.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(d.RowBytes(), (w * 3 + 3) / 4 * 4);
  bool same = true;
  for (int32_t y = 0; y < h && same; ++y) {
    for (int32_t x = 0; x < w; ++x)
      same = same && d.GetPixel(x, y) == platform::RGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y));
    for (int32_t x = w * 3; x < d.RowBytes(); ++x) same = same && d.ScanLine(y)[x] == 0;
  }
  EXPECT_TRUE(same);

  // A small page is mapped too; its copy is an ordinary bitmap with the same pixels.
  TBitmap small;
  small.Recreate(300, 300, TPixelFormat::pf32bit, 0xFF);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small.ScanLine(0)) % kHuge, 0u);
  const TBitmap copy = small;
  EXPECT_TRUE(AllBytes(copy, 0xFF));

  // A palette format starts with its default palette; a size over the limit leaves an empty bitmap.
  TBitmap e;
  e.Recreate(9, 3, TPixelFormat::pf8bit, 0);
  EXPECT_EQ(e.Palette().size(), 256u);
  EXPECT_TRUE(AllBytes(e, 0));
  EXPECT_THROW(e.Recreate(1 << 20, 1 << 20, TPixelFormat::pf32bit, 0xFF), platform::EGraphicLimit);
  EXPECT_TRUE(e.Empty());
  pm::ReleaseKept();
}
