/*
 * Checks the helpers that build and read glyph keys, the bounded glyph cache, and the rasterizer
 * that runs Type 3 glyph procedures. Tests that need a loaded Type 3 font build one with
 * TType3Font, whose Make stores the dictionaries in an arena and hooks the rasterizer to the
 * test's object table before loading. Glyphs are rendered into a TPathLog, and the logged text is
 * compared with the expected operators and transformed coordinates, so a change in matrix order or
 * stack handling shows as a different string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/GlyphRasterizer.h"
#include "tests/engine/render/fonts/GlyphPathLog.h"

namespace engine {
namespace {

using glyphtest::TPathLog;

TEST(GlyphKeys, KindsAndNumbers) {
  // A number is read whole or not at all: GID:12x gives 0 rather than 12, and 99999999999, too
  // large for int32_t, gives 0 too, while -3 is kept.
  struct Case {
    const char* key;
    TPDFGlyphKeyKind kind;
    int32_t number;
  } cases[] = {
      {"GID:36", TPDFGlyphKeyKind::gkGID, 36},
      {"CID:65", TPDFGlyphKeyKind::gkCID, 65},
      {"GID:0", TPDFGlyphKeyKind::gkGID, 0},
      {"GID:", TPDFGlyphKeyKind::gkGID, 0},
      {"GID:12x", TPDFGlyphKeyKind::gkGID, 0},
      {"GID:-3", TPDFGlyphKeyKind::gkGID, -3},
      {"GID:99999999999", TPDFGlyphKeyKind::gkGID, 0},
      {"U+2714", TPDFGlyphKeyKind::gkUnicode, 0},
      {"PS:Alpha", TPDFGlyphKeyKind::gkPost, 0},
      {"uni20AC", TPDFGlyphKeyKind::gkUni, 0},
      {"a20", TPDFGlyphKeyKind::gkName, 0},
      {"", TPDFGlyphKeyKind::gkName, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlyphKeyKind(c.key), c.kind) << c.key;
    if (c.kind == TPDFGlyphKeyKind::gkGID || c.kind == TPDFGlyphKeyKind::gkCID) {
      EXPECT_EQ(GlyphKeyNumber(c.key), c.number) << c.key;
    }
  }
  EXPECT_EQ(GIDKey(36), "GID:36");
  EXPECT_EQ(CIDKey(0), "CID:0");
  EXPECT_EQ(UnicodeKey(0x391), "U+0391");
  EXPECT_EQ(UnicodeKey(0xF8FF), "U+F8FF");
  // The key is followed by the index of the first digit and, optionally, how many digits to read.
  // One bad digit makes the whole result 0, and so do no digits at all or nine of them, more than
  // 32 bits hold.
  EXPECT_EQ(GlyphKeyHex("U+2714", 2, 4), 0x2714u);
  EXPECT_EQ(GlyphKeyHex("U+27G4", 2, 4), 0u);
  EXPECT_EQ(GlyphKeyHex("uni20ac", 3), 0x20ACu);
  EXPECT_EQ(GlyphKeyHex("uni", 3), 0u);
  EXPECT_EQ(GlyphKeyHex("uni123456789", 3), 0u);
}

TEST(GlyphCache, KeysEnteredOnceAndBounded) {
  TPDFGlyphCache cache;
  EXPECT_EQ(cache.Find("GID:1"), nullptr);
  // Keys differ by case, so gid:1 gets an empty shape of its own and the move added here stays
  // with GID:1.
  cache.Add("GID:1").AddMoveTo(1, 2);
  cache.Add("gid:1");
  ASSERT_NE(cache.Find("GID:1"), nullptr);
  EXPECT_EQ(cache.Find("GID:1")->Count, 1);
  EXPECT_EQ(cache.Find("gid:1")->Count, 0);
  TScopedEngineLimits limits;
  // Two entries are held already, so "a" is the third and "b" goes over the limit. Add must still
  // return a shape that can be drawn into, though "b" is neither counted nor found.
  EngineLimits().MaxGlyphCacheEntries = 3;
  cache.Add("a");
  TPDFGenericShape& extra = cache.Add("b");
  extra.AddLineTo(0, 0);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Find("b"), nullptr);
}

// A Type 3 font over an arena, its references resolved through a table of the test's own.
struct TType3Font {
  TPDFStructure arena;
  std::map<int32_t, TPDFObject*> objects;
  TPDFDictionary* font = nullptr;
  TPDFType3Rasterizer rasterizer;
  int32_t decodes = 0;

  TPDFIndRef* Ref(TPDFObject* Target) {
    // Numbers start at 1 and entries are not removed, so each new target gets an unused number.
    const int32_t n = static_cast<int32_t>(objects.size()) + 1;
    objects[n] = Target;
    return arena.NewIndRef(n, 0);
  }

  // Procs: glyph name to content; a name mapped to "@other" shares other's stream.
  void Make(const std::string& FontMatrix, const std::map<std::string, std::string>& Procs) {
    font = arena.NewDictionary();
    if (!FontMatrix.empty()) font->SetValue("FontMatrix", arena.ParseObject(FontMatrix));
    TPDFDictionary* procs = arena.NewDictionary();
    std::map<std::string, TPDFIndRef*> refs;
    // Streams are made in a first pass so that an alias finds its target whatever the map's order.
    for (const auto& [name, text] : Procs)
      if (text.empty() || text[0] != '@') refs[name] = Ref(arena.NewStream(text, false));
    for (const auto& [name, text] : Procs) {
      // The target must have content of its own in Procs, since a missing name or another alias
      // has no entry in refs. The alias gets a new reference object with the same number, so
      // sharing is recognised by number, not by pointer.
      if (!text.empty() && text[0] == '@')
        procs->SetValue(name, arena.NewIndRef(refs[text.substr(1)]->RefNumber, 0));
      else
        procs->SetValue(name, refs[name]);
    }
    procs->SetValue("direct", arena.NewNumeric(1));
    font->SetValue("CharProcs", Ref(procs));
    // The hooks capture this, so the struct must stay where it is after Make. They are set before
    // Load because CharProcs is stored as a reference that resolves through OnResolve.
    rasterizer.OnResolve = [this](TPDFObject* R) -> TPDFObject* {
      auto it = objects.find(R->AsIndRef()->RefNumber);
      return it == objects.end() ? nullptr : it->second;
    };
    rasterizer.OnBeforeDecode = [this](TPDFStream*, TPDFObject*) { ++decodes; };
    rasterizer.Load(font);
  }
};

TEST(Type3Rasterizer, LoadsMatrixAndProcedures) {
  struct Case {
    const char* matrix;
    TPDFMatrix expected;
  } cases[] = {
      {"", {1, 0, 0, 1, 0, 0}},
      {"[0.001 0 0 0.001 0 0]", {0.001, 0, 0, 0.001, 0, 0}},
      {"[2 0 0 2 0]", {1, 0, 0, 1, 0, 0}},
      {"[2 /x 0 3 (s) 5]", {2, 0, 0, 3, 0, 5}},
  };
  // An empty string leaves FontMatrix out, which gives the identity, as does an array of five
  // numbers. In an array of six, entries that are not numbers read as 0.
  for (const auto& c : cases) {
    TType3Font f;
    f.Make(c.matrix, {{"a", "0 0 m 10 0 l 10 10 l h f"}});
    const TPDFMatrix& m = f.rasterizer.FontMatrix;
    EXPECT_EQ(m.a, c.expected.a) << c.matrix;
    EXPECT_EQ(m.b, c.expected.b) << c.matrix;
    EXPECT_EQ(m.d, c.expected.d) << c.matrix;
    EXPECT_EQ(m.f, c.expected.f) << c.matrix;
    EXPECT_EQ(f.rasterizer.GetUnitScale(), 1.0);
  }
  TType3Font f;
  f.Make("", {{"a", "1 2 m"}, {"b", "@a"}, {"B", "3 4 m"}});
  std::string proc;
  EXPECT_TRUE(f.rasterizer.GetCharProc("a", proc));
  EXPECT_EQ(proc, "1 2 m");
  EXPECT_TRUE(f.rasterizer.GetCharProc("b", proc));
  EXPECT_EQ(proc, "1 2 m");
  EXPECT_TRUE(f.rasterizer.GetCharProc("B", proc));
  EXPECT_EQ(proc, "3 4 m");
  // Glyph names differ by case, and a failed lookup empties the string that still held the
  // procedure of B.
  EXPECT_FALSE(f.rasterizer.GetCharProc("A", proc));
  EXPECT_EQ(proc, "");
  // A value that is no stream reference is a glyph with an empty procedure.
  EXPECT_TRUE(f.rasterizer.GetCharProc("direct", proc));
  EXPECT_EQ(proc, "");
  // Two names of one stream decode it once; asking again decodes nothing.
  EXPECT_EQ(f.decodes, 2);
  f.rasterizer.GetCharProc("a", proc);
  EXPECT_EQ(f.decodes, 2);
}

TEST(Type3Rasterizer, RunningProceduresAreNotEnteredAgain) {
  TPDFType3Rasterizer r;
  EXPECT_TRUE(r.BeginCharProc("a"));
  EXPECT_FALSE(r.BeginCharProc("a"));
  EXPECT_TRUE(r.BeginCharProc("b"));
  // Ending "a" while "b" still runs frees only "a": procedures need not end in the reverse order
  // of their start.
  r.EndCharProc("a");
  EXPECT_TRUE(r.BeginCharProc("a"));
  r.EndCharProc("a");
  r.EndCharProc("b");
  r.EndCharProc("never");
  EXPECT_TRUE(r.BeginCharProc("b"));
}

TEST(Type3Rasterizer, UnusableMatrices) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TPDFMatrix m;
    bool usable;
  } cases[] = {
      {{0.001, 0, 0, 0.001, 0, 0}, true},    {{1, 0, 0, 1, 0, 0}, true},    {{0, 1, 1, 0, 0, 0}, false},
      {{1, 2, 2, 4, 0, 0}, false},           {{inf, 0, 0, 1, 0, 0}, false}, {{1, 0, 0, 1, NAN, 0}, false},
      {{1e-200, 0, 0, 1e-200, 0, 0}, false},
  };
  // A zero determinant is refused, as in 1*4 - 2*2, and so is 1e-200 twice, whose product
  // underflows to 0. The matrix that swaps the axes is refused too, although its determinant is
  // -1.
  for (const auto& c : cases) {
    TType3Font f;
    f.Make("", {{"a", "0 0 m 1 1 l f"}});
    f.rasterizer.FontMatrix = c.m;
    EXPECT_EQ(f.rasterizer.IsUsable(), c.usable) << c.m.a << " " << c.m.b;
    TPathLog log;
    double x = 0, y = 0;
    EXPECT_EQ(f.rasterizer.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, "a", false), c.usable);
    if (!c.usable) {
      EXPECT_TRUE(log.Ops.empty());
    }
  }
}

TEST(Type3Rasterizer, ReducedOperatorSet) {
  struct Case {
    const char* proc;
    double x, y;
    TPDFMatrix matrix;
    const char* expected;
  } cases[] = {
      {"0 0 m 10 0 l 10 10 l h f", 0, 0, {1, 0, 0, 1, 0, 0}, "N; M 0,0; L 10,0; L 10,10; Z; F"},
      // The pen position goes first, then the caller's matrix.
      {"0 0 m 10 0 l f", 5, 1, {2, 0, 0, 3, 100, 200}, "N; M 110,203; L 130,203; F"},
      {"1 2 3 4 5 6 c", 0, 0, {1, 0, 0, 1, 0, 0}, "N; C 1,2 3,4 5,6"},
      // cm goes in front of the working matrix.
      {"2 0 0 2 1 1 cm 1 1 m", 0, 0, {1, 0, 0, 1, 10, 0}, "N; M 13,3"},
      // Unknown operators only feed the stack, which no operator clears; a short stack reads 0.
      {"100 500 d0 7 m l", 0, 0, {1, 0, 0, 1, 0, 0}, "N; M 0,7; L 100,500"},
      {"(a b) <41 42> [1 2] 0 0 m", 0, 0, {1, 0, 0, 1, 0, 0}, "N; M 0,0"},
      {"", 0, 0, {1, 0, 0, 1, 0, 0}, "N"},
  };
  // With the pen at 5,1 the point 10,0 becomes 15,1, then 2*15+100 = 130 and 3*1+200 = 203. After
  // cm the point 1,1 becomes 2*1+1 = 3 on both axes, and the caller's matrix moves it to 13,3. In
  // the d0 case m takes 0 and 7 from the top, leaving 100 and 500 for l. The font matrix of 0.001
  // does not scale these results.
  for (const auto& c : cases) {
    TType3Font f;
    f.Make("[0.001 0 0 0.001 0 0]", {{"g", c.proc}});
    TPathLog log;
    double x = c.x, y = c.y;
    EXPECT_TRUE(f.rasterizer.RenderGlyph(x, y, log, c.matrix, "g", false)) << c.proc;
    EXPECT_EQ(log.Text(), c.expected) << c.proc;
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  TType3Font f;
  f.Make("", {{"a", "0 0 m"}});
  TPathLog log;
  double x = 0, y = 0;
  // A missing glyph fails before anything is logged, unlike an empty procedure, which succeeds and
  // logs N.
  EXPECT_FALSE(f.rasterizer.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, "A", false));
  EXPECT_TRUE(log.Ops.empty());
}

TEST(Type3Rasterizer, InlineImagesDecodeOncePerGlyph) {
  TType3Font f;
  // Two pixels of one 8-bit gray component need exactly the two data bytes between ID and EI.
  const std::string image = "BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 EI ";
  f.Make("",
         {{"a", "q 10 0 0 10 0 0 cm " + image + "Q 0 0 m"}, {"b", "1 0 0 1 5 5 cm " + image}, {"bad", "BI /W 2 ID"}});
  for (int i = 0; i < 2; ++i) {
    TPathLog log;
    double x = 0, y = 0;
    ASSERT_TRUE(f.rasterizer.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, "a", false));
    // The logged points are the images of 0,1 and 1,1 and 0,0 under the current matrix, here
    // scaled by 10. For glyph "b", moved by 5,5, they become 5,6 and 6,6 and 5,5.
    EXPECT_EQ(log.Text(), "N; I 0,10 10,10 0,0; M 0,0");
  }
  TPathLog log;
  double x = 0, y = 0;
  ASSERT_TRUE(f.rasterizer.RenderGlyph(x, y, log, TPDFMatrix{1, 0, 0, 1, 0, 0}, "b", false));
  EXPECT_EQ(log.Text(), "N; I 5,6 6,6 5,5");
  TPathLog bad;
  // An image without data or EI draws nothing, but the glyph still counts as rendered.
  EXPECT_TRUE(f.rasterizer.RenderGlyph(x, y, bad, TPDFMatrix{1, 0, 0, 1, 0, 0}, "bad", false));
  EXPECT_EQ(bad.Text(), "N");
}

}  // namespace
}  // namespace engine
