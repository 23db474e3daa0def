// Graphics-state parameter dictionaries as the device sees them in the paints that follow gs.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/objects/Structure.h"
#include "engine/render/content/resources/ExtGState.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using rendertest::TraceContent;

// The first paint of the trace, or "" when there is none.
std::string FirstPaint(const rendertest::TTrace& T) {
  for (const std::string& c : T.Calls)
    if (c.find("\"op\":\"Stroke\"") != std::string::npos || c.find("\"op\":\"Fill\"") != std::string::npos) return c;
  // An empty result matches no expected line, so a case that paints nothing fails.
  return "";
}

TEST(ExtGStateTest, DictionariesTable) {
  // The cases pin down how values are repaired. /ca acts on fills and /CA on strokes, both clamped
  // to 0..1; a cap of 1.4 becomes 1. A dash with zero total or a negative entry gives a solid
  // line, while a /D that is no array leaves the current dash alone. A dictionary of /Type
  // /Pattern is skipped as a whole: neither its /CA nor its /LW reaches the stroke.
  const struct {
    const char* name;
    std::string dict;
    std::string paint;  // S or f
    std::string expected;
  } cases[] = {
      {"ca only keeps CA", "<< /ca 0.5 >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})"},
      {"ca 5 clamps", "<< /ca 5 /CA 5 >>", "f", R"({"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1})"},
      {"ca below 0 clamps", "<< /ca -2 >>", "f", R"({"op":"Fill","fill":"#000000","fillAlpha":0,"rule":1})"},
      {"CA half", "<< /CA 0.5 >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":0.5,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})"},
      {"line parameters", "<< /LW 3 /LC 1.4 /LJ 2 /ML 4 >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":3,"cap":1,"join":2,"miter":4,"dash":[],"phase":0})"},
      {"dash with phase", "<< /D [[3 2] 1] >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[3,2],"phase":1})"},
      {"empty dash", "<< /D [[] 0] >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})"},
      {"odd dash stands twice", "<< /D [[3] 0] >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[3,3],"phase":0})"},
      {"zero dash is solid", "<< /D [[0 0] 0] >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})"},
      {"negative dash is solid", "<< /D [[3 -2] 0] >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[],"phase":0})"},
      {"dash not an array", "<< /D 5 >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[4,4],"phase":0})"},
      {"Pattern type ignored", "<< /Type /Pattern /CA 0.5 /LW 4 >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[4,4],"phase":0})"},
      {"strings are no numbers", "<< /CA (0.5) /LW /W >>", "S",
       R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":1,"cap":0,"join":0,"miter":10,"dash":[4,4],"phase":0})"},
  };
  for (const auto& c : cases) {
    // A dash set by d first shows what a gs without a usable D leaves alone.
    const std::string content = "[4] 0 d /G0 gs 0 0 m 10 0 l 0 0 1 1 re " + c.paint;
    // The expected line itself tells which cases start from a dash: [4] set by d shows up in the
    // trace as [4,4]. A new case that should keep the earlier dash needs no flag, just that text.
    const bool keepsDash = c.expected.find("[4,4]") != std::string::npos;
    // "[4] 0 d " is 8 characters, so substr(8) starts at /G0 and the stroke begins solid. Changing
    // the prefix means changing this number.
    const auto t = TraceContent(keepsDash ? content : content.substr(8), 72,
                                "/Resources << /ExtGState << /G0 " + c.dict + " >> >>");
    EXPECT_EQ(t.Error, "") << c.name;
    EXPECT_EQ(FirstPaint(t), c.expected) << c.name;
  }
}

// Names are matched with their case, so "multiply" is unknown and gives -1. Hue and the other
// non-separable modes have numbers from 12 on, but give -1 as well unless the flag allows them.
TEST(ExtGStateTest, BlendModeNames) {
  const struct {
    const char* name;
    bool nonSeparable;
    int32_t number;
  } cases[] = {{"Normal", false, 0},     {"Compatible", false, 0}, {"Multiply", false, 1},
               {"Exclusion", false, 11}, {"Hue", false, -1},       {"Hue", true, 12},
               {"Luminosity", true, 15}, {"multiply", true, -1},   {"", true, -1}};
  for (const auto& c : cases) EXPECT_EQ(BlendModeNumber(c.name, c.nonSeparable), c.number) << c.name;
}

// Entries that cannot be used are passed over: unknown names, numbers, strings, and nested arrays,
// which are not searched. So [[/Multiply] /Darken] gives 4 for Darken, and (Screen) as a string is
// skipped while the name /Screen after it gives 2.
TEST(ExtGStateTest, BlendModeArraysGiveTheFirstModeTheDeviceDraws) {
  TPDFStructure arena;
  const auto parse = [&arena](const std::string& Text) { return arena.ParseObject(Text); };
  // The parsed texts hold no references, so handing each object back is all the resolving they
  // need.
  const auto resolve = [](TPDFObject* Object) { return Object; };
  const struct {
    const char* bm;
    bool nonSeparable;
    int32_t number;
  } cases[] = {{"/Multiply", false, 1},
               {"[/Difference /Normal]", false, 10},
               {"[/Hue /Multiply]", false, 1},  // Hue is not drawn without the non-separable modes
               {"[/Hue /Multiply]", true, 12},
               {"[/Unknown 5 (Screen) /Screen]", false, 2},
               {"[[/Multiply] /Darken]", false, 4},
               {"[]", false, -1},
               {"[/Unknown]", false, -1},
               {"5", false, -1}};
  for (const auto& c : cases) {
    TPDFObject* bm = parse(c.bm);
    // A null object also gives -1, as the last check shows, so without this a text that failed to
    // parse would pass in the cases that expect -1.
    ASSERT_NE(bm, nullptr) << c.bm;
    EXPECT_EQ(BlendModeOf(bm, c.nonSeparable, resolve), c.number) << c.bm;
  }
  EXPECT_EQ(BlendModeOf(nullptr, true, resolve), -1);
}

}  // namespace
}  // namespace engine
