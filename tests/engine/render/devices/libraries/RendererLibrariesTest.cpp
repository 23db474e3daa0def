/*
 * Checks the loaders for cairo and for the native renderer, which accept a library only when it
 * has the entries they need, and the small helpers beside them. Those map blend modes to
 * operators, read a stream for cairo and pass a soft mask value through its transfer function.
 * Each case uses fresh loader objects, so nothing bound by one path can hide a failure in the
 * next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/devices/libraries/RendererLibraries.h"
#include "engine/render/paint/Softmask.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/process/Modules.h"
#include "tests/engine/render/devices/NativeLog.h"
#include "tests/support/TestSupport.h"

namespace engine {
namespace {

std::u16string DoublePath() { return platform::Utf8ToUtf16(qmtest::paths::kNPLRDouble); }

TEST(RendererLibraries, LoadNeedsAPathALibraryAndEveryEntry) {
  struct TCase {
    std::u16string Path;
    bool Cairo, Native;
  } cases[] = {
      {u"", false, false},
      {u"/nonexistent/libcairo.so.2", false, false},
      {u"libcairo.so.2", true, false},  // cairo has none of the native library's exports
      {DoublePath(), false, true},      // and the double none of cairo's
      {u"libz.so.1", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.Path));
    TCairoDLL cairo;
    EXPECT_EQ(cairo.Load(c.Path), c.Cairo);
    EXPECT_EQ(cairo.Module != 0, c.Cairo);
    // A refused library leaves no entry to call through.
    EXPECT_EQ(cairo.cairo_create != nullptr, c.Cairo);
    // Two entries are sampled for each loader, so a refusal that clears only part of the table can
    // be noticed.
    EXPECT_EQ(cairo.cairo_pattern_set_extend != nullptr, c.Cairo);
    TVarnettePDFLibraryNPLR native;
    EXPECT_EQ(native.Load(c.Path), c.Native);
    EXPECT_EQ(native.renderer_destroy != nullptr, c.Native);
    EXPECT_EQ(native.set_fill_rule != nullptr, c.Native);
  }
}

TEST(RendererLibraries, BlendModesBecomeOperators) {
  // Modes 1 to 15 map to the mode plus 13, as 11 gives 24. Mode 0 and values above 15 give 2,
  // cairo's plain "over", so an unknown mode still paints normally.
  const std::vector<std::pair<int, int>> cases = {{0, 2}, {1, 14}, {2, 15}, {11, 24}, {15, 28}, {16, 2}, {255, 2}};
  for (const auto& [mode, op] : cases) {
    EXPECT_EQ(TCairoDLL::BlendModeToOperator(uint8_t(mode)), op) << mode;
    EXPECT_EQ(TVarnettePDFLibraryNPLR::BlendModeToOperator(uint8_t(mode)), op) << mode;
  }
}

TEST(RendererLibraries, CairoReadStreamAnswersReadErrorWhenShort) {
  platform::TMemoryStream s;
  const std::string data(60, 'x');
  s.WriteBuffer(data.data(), int32_t(data.size()));
  unsigned char buffer[100];
  // Writing leaves the position at the end, so the stream is rewound before each read. With 60
  // bytes stored, asking for 100 fails and asking for exactly 60 succeeds.
  s.SetPosition(0);
  EXPECT_EQ(CairoReadStream(&s, buffer, 100), CAIRO_STATUS_READ_ERROR);
  s.SetPosition(0);
  EXPECT_EQ(CairoReadStream(&s, buffer, 60), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(CairoReadStream(nullptr, buffer, 1), CAIRO_STATUS_READ_ERROR);
}

TEST(RendererLibraries, SoftMaskTransferGoesThroughTheMask) {
  TVPLSoftmask mask(nullptr);
  double result = 0;
  // The return value 1 reports success; the value itself comes back through the pointer.
  EXPECT_EQ(NPLRSoftMaskTransfer(&mask, 0.25, &result), 1);
  EXPECT_DOUBLE_EQ(result, 0.25);  // no function: the identity
}

}  // namespace
}  // namespace engine
