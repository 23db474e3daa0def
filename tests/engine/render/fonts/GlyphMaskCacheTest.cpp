// Glyph coverage masks: the cache's bound and order, pages drawn through masks against the same
// pages outlined glyph by glyph, and one long string that may neither hold its whole outline at once
// nor keep more masks than the bound.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphMaskCache.h"
#include "pdfbase/crypto/Digest.h"
#include "platform/graphics/Graphics.h"
#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/Fidelity.h"

namespace engine {
namespace {

TPDFGlyphMaskKey Key(const std::string& Glyph, uint8_t SubX = 0) {
  TPDFGlyphMaskKey k;
  k.Font = 1;
  k.Glyph = Glyph;
  k.A = k.D = 0.01;
  k.SubX = SubX;
  k.Mode = 1;
  return k;
}

TPDFGlyphMask Mask(int32_t Side) {
  TPDFGlyphMask m;
  m.Width = m.Height = Side;
  m.Stride = (Side + 3) & ~3;
  m.Bits.assign(size_t(m.Stride) * size_t(Side), 0x80);
  return m;
}

// Page 1 of File drawn at 40 dpi into 24-bit rows, after Share has set up what the document shares.
std::string PagePixels(const std::string& File, const std::function<void(TPDFDocument&)>& Share) {
  TPDFDocument doc;
  EXPECT_EQ(doctest::LoadBytes(doc, File), 0);
  Share(doc);
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  const auto r = doc.PageTree->RenderPage(1, 0, {}, 2, settings, 40);
  const platform::TBitmap& b = *r->WorkBitmap;
  std::string pixels;
  for (int32_t y = 0; y < b.Height(); ++y)
    pixels.append(reinterpret_cast<const char*>(b.ScanLine(y)), size_t(b.Width()) * 3);
  return pixels;
}

TEST(GlyphMaskCache, KeepsItsBoundAndLetsTheLeastRecentlyUsedGo) {
  TPDFGlyphMaskCache cache(2 * 1024 + 1000);  // two masks of 32 x 32 and their keys
  ASSERT_NE(cache.Add(Key("a"), Mask(32)), nullptr);
  ASSERT_NE(cache.Add(Key("b"), Mask(32)), nullptr);
  ASSERT_NE(cache.Find(Key("a")), nullptr);  // a is now the most recently used
  ASSERT_NE(cache.Add(Key("c"), Mask(32)), nullptr);
  EXPECT_EQ(cache.Find(Key("b")), nullptr);
  EXPECT_NE(cache.Find(Key("a")), nullptr);
  EXPECT_NE(cache.Find(Key("c")), nullptr);
  EXPECT_LE(cache.Bytes(), cache.MaxBytes());
  // Each part of the key tells masks apart; a mask above the whole bound is not kept.
  EXPECT_EQ(cache.Find(Key("a", 1)), nullptr);
  EXPECT_EQ(cache.Add(Key("big"), Mask(128)), nullptr);
  EXPECT_LE(cache.Bytes(), cache.MaxBytes());
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0);
}

// Glyphs found by their code are the masks found by their key, at every sub-pixel step and size;
// masks that go (through the bound, a clear) are not found by code afterwards.
TEST(GlyphMaskCache, GlyphsFoundByCodeAreThoseFoundByKey) {
  TPDFGlyphMaskCache cache(400 * 300);
  for (int round = 0; round < 3; ++round) {
    for (int32_t i = 0; i < 600; ++i) {
      const uint8_t code = uint8_t(i % 256), step = uint8_t(i / 256 % 4);
      TPDFGlyphMaskKey key = Key("g" + std::to_string(code), step);
      key.A = 0.01 * (1 + round);
      TPDFGlyphMaskKey byCode = key;
      byCode.Glyph = "stale";
      const TPDFGlyphMask* found = cache.FindByCode(byCode, code, key.Glyph);
      if (found == nullptr) {
        EXPECT_EQ(byCode.Glyph, key.Glyph);
        found = cache.AddByCode(byCode, code, Mask(4 + code % 8));
        ASSERT_NE(found, nullptr);
      }
      EXPECT_EQ(found, cache.Find(key)) << i;
      EXPECT_EQ(found->Width, 4 + code % 8) << i;
      EXPECT_LE(cache.Bytes(), cache.MaxBytes());
    }
  }
  cache.Clear();
  TPDFGlyphMaskKey key = Key("g1");
  EXPECT_EQ(cache.FindByCode(key, 1, "g1"), nullptr);
}

// Two-byte codes of a composite font: codes that share a low byte (or a high one) are glyphs of
// their own, each found by its code as it is by its key, after masks between them came and went.
TEST(GlyphMaskCache, TwoByteCodesAreGlyphsOfTheirOwn) {
  const uint16_t codes[] = {0x0041, 0x0141, 0x4100, 0x41FF, 0xFF41, 0xFFFF, 0x0000, 0x0100};
  for (const int64_t bound : {int64_t(1) << 20, int64_t(3) * 420}) {
    TPDFGlyphMaskCache cache(bound);
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < std::size(codes); ++i) {
        const uint16_t code = codes[i];
        const TPDFGlyphMaskKey key = Key("GID:" + std::to_string(code), uint8_t(i % 4));
        TPDFGlyphMaskKey byCode = key;
        byCode.Glyph.clear();
        const TPDFGlyphMask* found = cache.FindByCode(byCode, code, key.Glyph);
        if (found == nullptr) found = cache.AddByCode(byCode, code, Mask(4 + int32_t(i)));
        ASSERT_NE(found, nullptr) << code;
        EXPECT_EQ(found->Width, 4 + int32_t(i)) << code;
        EXPECT_EQ(found, cache.Find(key)) << code;
        EXPECT_LE(cache.Bytes(), cache.MaxBytes());
      }
    }
    // With room for all, the second round found every one by its code.
    if (bound > 100000) EXPECT_EQ(cache.Count(), std::size(codes));
  }
}

// A run of glyphs cleared and filled again, with the room its earlier glyphs left, gathers the
// coverage a fresh run gathers: wider and taller than before, narrower, and past its bound.
TEST(GlyphRun, ARunFilledAgainGathersWhatAFreshOneDoes) {
  const auto coverage = [](TPDFGlyphRun& Run, int32_t Count, int32_t Step) {
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < Count; ++i) {
      TPDFGlyphMask m = Mask(4 + i % 5);
      for (size_t b = 0; b < m.Bits.size(); ++b) m.Bits[b] = uint8_t(37 * (i + 1) + b);
      if (!Run.Add(m, i * Step, (i % 3) - 1)) {
        const TPDFGlyphMask& c = Run.Coverage();
        out.insert(out.end(), c.Bits.begin(), c.Bits.end());
        Run.Clear();
        EXPECT_TRUE(Run.Add(m, i * Step, (i % 3) - 1));
      }
    }
    const TPDFGlyphMask& c = Run.Coverage();
    for (int32_t y = 0; y < c.Height; ++y)
      out.insert(out.end(), c.Bits.begin() + y * c.Stride, c.Bits.begin() + y * c.Stride + c.Width);
    out.push_back(uint8_t(c.Left)), out.push_back(uint8_t(c.Top)), out.push_back(uint8_t(c.Width));
    Run.Clear();
    return out;
  };
  TPDFGlyphRun reused(4000);
  const std::pair<int32_t, int32_t> cases[] = {{3, 5}, {40, 6}, {2, 2}, {200, 7}, {1, 1}, {60, 3}};
  for (const auto& [count, step] : cases) {
    TPDFGlyphRun fresh(4000);
    EXPECT_EQ(coverage(reused, count, step), coverage(fresh, count, step)) << count;
    EXPECT_TRUE(reused.Empty());
  }
}

// Thousands of masks through a bound that holds a few hundred: the most recent are all found, the
// bound holds after every step, and a key added again takes the new mask in its place.
TEST(GlyphMaskCache, ManyMasksComeAndGoWithinTheBound) {
  TPDFGlyphMaskCache cache(300 * 400);
  for (int32_t i = 0; i < 3000; ++i) {
    ASSERT_NE(cache.Add(Key("g" + std::to_string(i / 4), uint8_t(i % 4)), Mask(8)), nullptr);
    ASSERT_LE(cache.Bytes(), cache.MaxBytes());
  }
  EXPECT_LT(cache.Count(), 3000u);
  for (int32_t i = 2900; i < 3000; ++i)
    EXPECT_NE(cache.Find(Key("g" + std::to_string(i / 4), uint8_t(i % 4))), nullptr) << i;
  EXPECT_EQ(cache.Find(Key("g0")), nullptr);
  const size_t count = cache.Count();
  const TPDFGlyphMask* again = cache.Add(Key("g749", 3), Mask(12));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Width, 12);
  EXPECT_EQ(cache.Count(), count);
  EXPECT_EQ(cache.Find(Key("g749", 3))->Width, 12);
}

// Caches of several threads meet in shared masks, for fonts named by content only: a serial means
// a font of one cache alone. Threads find each other's masks, the very mask made once, which stays
// whole in a cache that holds it after the shared masks let it go.
TEST(GlyphMaskCache, CachesOfThreadsFindEachOthersMasksOfFontsNamedByContent) {
  const auto shared = std::make_shared<TPDFSharedGlyphMasks>(1 << 20);
  TPDFGlyphMaskCache a(1 << 20, shared), b(1 << 20, shared);
  TPDFGlyphMaskKey content = Key("a"), serial = Key("b");
  content.FontCheck = 77;
  ASSERT_NE(a.Add(content, Mask(8)), nullptr);
  ASSERT_NE(a.Add(serial, Mask(8)), nullptr);
  const TPDFGlyphMask* found = b.Find(content);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Bits, Mask(8).Bits);
  EXPECT_EQ(found, a.Find(content));
  EXPECT_EQ(b.Find(serial), nullptr);
  {
    // A shared bound of one small mask: the next content mask pushes the first out of it.
    const auto narrow = std::make_shared<TPDFSharedGlyphMasks>(400);
    TPDFGlyphMaskCache c(1 << 20, narrow), d(1 << 20, narrow);
    ASSERT_NE(c.Add(content, Mask(8)), nullptr);
    const TPDFGlyphMask* held = d.Find(content);
    ASSERT_NE(held, nullptr);
    TPDFGlyphMaskKey next = content;
    next.Glyph = "z";
    ASSERT_NE(c.Add(next, Mask(8)), nullptr);
    TPDFGlyphMaskCache e(1 << 20, narrow);
    EXPECT_EQ(e.Find(content), nullptr);
    EXPECT_EQ(d.Find(content), held);
    EXPECT_EQ(held->Bits, Mask(8).Bits);
  }
  // Two threads making and finding the same masks at once.
  auto Work = [&shared](int32_t Side) {
    TPDFGlyphMaskCache own(1 << 16, shared);
    for (int round = 0; round < 200; ++round) {
      TPDFGlyphMaskKey k = Key(std::string(1, char('c' + round % 20)), uint8_t(round % 4));
      k.FontCheck = 5;
      if (const TPDFGlyphMask* m = own.Find(k))
        EXPECT_EQ(m->Bits.size(), size_t(m->Stride) * size_t(m->Height));
      else
        own.Add(k, Mask(Side));
    }
  };
  std::thread one(Work, 8), two(Work, 12);
  one.join();
  two.join();
}

struct TRendered {
  std::unique_ptr<TPDFRenderer> Renderer;
  qmtest::RgbImage Image;
  size_t Masks = 0;
  int64_t MaskBytes = 0, MaskBound = 0;
};

// Renders page 1 of File at Dpi on the default back end (GDI+) or cairo (kind 11), with the glyph
// masks' bound MaskBytes.
TRendered Render(const std::string& File, double Dpi, int64_t MaskBytes, uint8_t Kind = 0) {
  TScopedEngineLimits limits;
  EngineLimits().MaxGlyphMaskBytes = MaskBytes;
  TRendered out;
  TPDFDocument doc;
  if (doctest::LoadBytes(doc, File) != 0) return out;
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  out.Renderer = doc.PageTree->RenderPage(1, Kind, {}, 2, settings, Dpi, Kind == 11 ? u"libcairo.so.2" : u"");
  const platform::TBitmap& b = *out.Renderer->WorkBitmap;
  out.Image = qmtest::RgbImage(b.Width(), b.Height());
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.ScanLine(y) + size_t(x) * 3;
      out.Image.Set(x, y, p[2], p[1], p[0]);
    }
  TPDFGlyphMaskCache& masks = doc.PageTree->RenderFonts().GlyphMasks();
  out.Masks = masks.Count();
  out.MaskBytes = masks.Bytes();
  out.MaskBound = masks.MaxBytes();
  return out;
}

const char* const kFonts = "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>";
const std::vector<doctest::TExtra> kFontObjects = {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                                   {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>"}};

std::string TextPage() {
  std::string content = "BT /F1 9 Tf 10 185 Td 11 TL\n";
  for (int line = 0; line < 14; ++line)
    content += std::string(line % 3 == 2 ? "/F2 10 Tf " : "/F1 9 Tf ") +
               "(The quick brown fox jumps over the lazy dog 0123) '\n";
  content += "ET BT 1 0 0 rg /F1 14 Tf 0.9 0.3 -0.3 0.9 40 20 Tm (turned Text) Tj ET";
  return rendertest::PageFile(content, kFonts, kFontObjects);
}

// Masks land whole pixels at a quarter-pixel step of the origin: the page matches the outlined one
// by the fidelity metric at every size on both back ends, and a bound that lets masks go changes
// nothing.
TEST(GlyphMasks, PagesMatchTheOutlinedGlyphs) {
  const std::string file = TextPage();
  for (const uint8_t kind : {0, 11})
    for (const double dpi : {36.0, 40.0, 100.0, 150.0}) {
      SCOPED_TRACE(std::to_string(kind) + " at " + std::to_string(dpi));
      const TRendered outlined = Render(file, dpi, 0, kind);
      const TRendered masked = Render(file, dpi, int64_t(32) << 20, kind);
      ASSERT_TRUE(outlined.Renderer && masked.Renderer);
      EXPECT_EQ(outlined.Masks, 0u);
      EXPECT_GT(masked.Masks, 20u);
      const qmtest::FidelityResult f = qmtest::CompareRenderings(masked.Image, outlined.Image);
      EXPECT_TRUE(f.passes) << f.share << " " << f.why;
      EXPECT_LT(f.share, 0.002);
      const TRendered tight = Render(file, dpi, 16 << 10, kind);
      EXPECT_LE(tight.MaskBytes, tight.MaskBound);
      EXPECT_EQ(tight.Image.rgb, masked.Image.rgb);
    }
}

// Documents that hold the same fonts share one cache on one thread: the second finds every mask the
// first made, and a document whose font under the same name and number is another face keeps its
// own; each draws exactly as it does with a cache of its own.
TEST(GlyphMasks, DocumentsShareMasksOfTheSameFontsOnly) {
  const std::string same = TextPage();
  const std::vector<doctest::TExtra> swapped = {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                                                {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>"}};
  const std::string other = rendertest::PageFile(
      "BT /F1 9 Tf 10 185 Td (The quick brown fox jumps) Tj ET "
      "BT /F2 10 Tf 10 150 Td (over the lazy dog) Tj ET",
      kFonts, swapped);
  auto Draw = [](const std::string& File, const std::shared_ptr<TPDFGlyphMaskCache>& Shared) {
    return PagePixels(File, [&](TPDFDocument& Doc) {
      if (Shared) Doc.PageTree->RenderFonts().ShareGlyphMasks(Shared);
    });
  };
  const auto shared = std::make_shared<TPDFGlyphMaskCache>(int64_t(8) << 20);
  EXPECT_EQ(Draw(same, shared), Draw(same, nullptr));
  const size_t made = shared->Count();
  EXPECT_GT(made, 20u);
  EXPECT_EQ(Draw(same, shared), Draw(same, nullptr));
  EXPECT_EQ(shared->Count(), made);
  // Courier under /F1 5 0 R: its masks are its own, Times-Italic's are found again.
  EXPECT_EQ(Draw(other, shared), Draw(other, nullptr));
  EXPECT_GT(shared->Count(), made);
}

// Documents one thread draws one after another take the fonts an earlier one read (the very programs
// it read, kept alive by the records) and draw exactly as they do reading every font themselves; a
// font of another face under the same name and number is read anew.
TEST(GlyphMasks, DocumentsTakeTheFontsAnEarlierDocumentRead) {
  const std::filesystem::path path = qmtest::CorpusDir() / "pdf/basic/pdfjs-tracemonkey.pdf";
  if (!std::filesystem::exists(path)) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const std::string file = qmtest::ReadFile(path);
  struct TDrawn {
    std::string Pixels;
    std::set<const void*> Programs;
  };
  auto Draw = [](const std::string& File, int32_t Page, const std::shared_ptr<TPDFSharedFontRecords>& Records) {
    TPDFDocument doc;
    EXPECT_EQ(doctest::LoadBytes(doc, File), 0);
    TPDFFontCollection& fonts = doc.PageTree->RenderFonts();
    if (Records) {
      fonts.ShareGlyphMasks(std::make_shared<TPDFGlyphMaskCache>(int64_t(8) << 20));
      fonts.ShareFontRecords(Records);
    }
    TGDIPlusSettings settings;
    InitGDIPlusSettings(settings);
    const auto r = doc.PageTree->RenderPage(Page, 0, {}, 2, settings, 40);
    const platform::TBitmap& b = *r->WorkBitmap;
    TDrawn out;
    for (int32_t y = 0; y < b.Height(); ++y)
      out.Pixels.append(reinterpret_cast<const char*>(b.ScanLine(y)), size_t(b.Width()) * 3);
    for (const auto& f : fonts.Fonts)
      if (f->Rasterizer) out.Programs.insert(f->Rasterizer.get());
    return out;
  };
  const auto records = std::make_shared<TPDFSharedFontRecords>();
  for (const int32_t page : {1, 2}) {
    const TDrawn alone = Draw(file, page, nullptr);
    const TDrawn first = Draw(file, page, records);
    const TDrawn again = Draw(file, page, records);
    EXPECT_FALSE(first.Programs.empty()) << page;
    EXPECT_EQ(again.Programs, first.Programs) << page;
    EXPECT_EQ(first.Pixels, alone.Pixels) << page;
    EXPECT_EQ(again.Pixels, alone.Pixels) << page;
  }
  EXPECT_GT(records->Count(), 2u);
  // The same number and name, another face: read anew, drawn as when read alone.
  const std::string same = TextPage();
  const std::string other = rendertest::PageFile("BT /F1 9 Tf 10 185 Td (The quick brown fox) Tj ET", kFonts,
                                                 {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                                                  {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>"}});
  const size_t before = records->Count();
  EXPECT_EQ(Draw(same, 1, records).Pixels, Draw(same, 1, nullptr).Pixels);
  EXPECT_EQ(Draw(other, 1, records).Pixels, Draw(other, 1, nullptr).Pixels);
  EXPECT_EQ(records->Count(), before + 3);
}

// A font program's digest is worked out once a thread: met again it is the same, and bytes that
// only look alike (the same length and ends) have their own.
TEST(GlyphMasks, FontProgramDigestsAreTheirBytesDigests) {
  std::string program(100000, 'x');
  for (size_t i = 0; i < program.size(); ++i) program[i] = char(i * 7 % 251);
  std::string alike = program;
  alike[program.size() / 2] ^= 1;
  TPDFSharedFontRecords records;
  for (int round = 0; round < 2; ++round) {
    for (const std::string* bytes : {&program, &alike}) {
      pdfbase::TSHA256Digest expected;
      pdfbase::SHA256Digest(bytes->data(), bytes->size(), expected);
      EXPECT_EQ(records.BytesDigest(*bytes), expected) << round;
    }
  }
  EXPECT_NE(records.BytesDigest(program), records.BytesDigest(alike));
}

// One string of many large glyphs: drawn in parts of a bounded outline, and through a bounded set of
// masks where they are small enough to keep.
TEST(GlyphMasks, LongStringsStayWithinTheirBounds) {
  std::string glyphs(40000, 'A');
  for (size_t i = 0; i < glyphs.size(); i += 7) glyphs[i] = char('B' + i % 20);
  const std::string file =
      rendertest::PageFile("BT /F1 300 Tf -100 20 Td -0.2 Tc (" + glyphs + ") Tj ET", kFonts, kFontObjects);
  TScopedEngineLimits limits;
  EngineLimits().MaxTextPathSegments = 4096;
  const TRendered outlined = Render(file, 72, 0);
  ASSERT_TRUE(outlined.Renderer);
  EXPECT_EQ(outlined.Renderer->ErrorText, "");
  EXPECT_GT(outlined.Renderer->PeakPathSegments, 0);
  EXPECT_LE(outlined.Renderer->PeakPathSegments, 4096 + 256);
  const TRendered masked = Render(file, 18, 64 << 10);
  ASSERT_TRUE(masked.Renderer);
  EXPECT_GT(masked.Masks, 0u);
  EXPECT_LE(masked.MaskBytes, masked.MaskBound);
  EXPECT_LE(masked.Renderer->PeakPathSegments, 4096 + 256);
}

// Documents cut from one file name their fonts by the file's numbers: a font met again under a
// noted number is taken as the one read first, without its objects being read (the caller vouches
// that they are the same), and drawn as a document reading it itself draws it.
TEST(GlyphMasks, FontsNamedByTheirSourceAreTakenWithoutBeingRead) {
  const std::string same = TextPage();
  const std::string other = rendertest::PageFile("BT /F1 14 Tf 10 150 Td (The quick brown fox) Tj ET", kFonts,
                                                 {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                                                  {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>"}});
  const std::function<int32_t(int32_t)> sources = [](int32_t Number) { return Number + 1000; };
  auto Draw = [](const std::string& File, const std::shared_ptr<TPDFSharedFontRecords>& Records,
                 const std::function<int32_t(int32_t)>& Sources) {
    return PagePixels(File, [&](TPDFDocument& Doc) {
      if (Records) Doc.PageTree->RenderFonts().ShareFontRecords(Records, Sources);
    });
  };
  const auto records = std::make_shared<TPDFSharedFontRecords>();
  EXPECT_EQ(Draw(same, records, sources), Draw(same, nullptr, nullptr));
  EXPECT_EQ(Draw(same, records, sources), Draw(same, nullptr, nullptr));
  // The other page's fonts stand under the noted numbers: they are taken as the first page's.
  const std::string otherAlone = Draw(other, nullptr, nullptr);
  const std::string otherAsNamed = Draw(other, records, sources);
  EXPECT_NE(otherAsNamed, otherAlone);
  // Without the names, or under other numbers, each font is read as it is.
  EXPECT_EQ(Draw(other, records, nullptr), otherAlone);
  EXPECT_EQ(Draw(other, records, [](int32_t Number) { return Number + 2000; }), otherAlone);
}

}  // namespace
}  // namespace engine
