// Form XObjects as the device sees them: placement, clip, resources, and the nesting guard that ends
// cycles and deep chains of forms, with the page and its annotations going on around them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/render/content/resources/XObjects.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace engine {
namespace {

using rendertest::Joined;
using rendertest::TraceContent;
using rendertest::TraceFile;

// A form XObject stream object.
doctest::TExtra Form(int32_t Number, const std::string& Content, const std::string& Dict = "") {
  return {Number, doctest::StreamBody(Content, "/Type /XObject /Subtype /Form " + Dict)};
}

size_t CountOf(const std::vector<std::string>& Calls, const std::string& Op) {
  size_t n = 0;
  for (const std::string& c : Calls)
    if (c.find("\"op\":\"" + Op + "\"") != std::string::npos) ++n;
  return n;
}

const std::string kUnitFill = R"({"op":"Fill","fill":"#000000","fillAlpha":1,"rule":1})";
// The end of the form's run and the page's unit square after it.
const std::string kAfterForm = R"({"op":"RestoreClip","clip":1}
{"op":"NewPath"}
{"op":"MoveTo","x":0,"y":200}
{"op":"LineTo","x":1,"y":200}
{"op":"LineTo","x":1,"y":199}
{"op":"LineTo","x":0,"y":199}
{"op":"ClosePath"}
)" + kUnitFill + "\n";

TEST(XObjectsTest, NameTokens) {
  const struct {
    const char* token;
    const char* name;
  } cases[] = {{"/Fm1", "Fm1"}, {"/F#31", "F1"}, {"/A#20B", "A B"}, {"/X#4", "X#4"}, {"/#zz", "#zz"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(DecodeNameToken(c.token), c.name) << c.token;
}

TEST(XObjectsTest, FormPlacementAndClip) {
  const struct {
    const char* name;
    std::string formDict;
    std::string expected;
  } cases[] = {
      {"matrix and box", "/Matrix [2 0 0 2 10 10] /BBox [0 0 10 10]",
       R"({"op":"SaveClip","clip":1}
{"op":"NewPath"}
{"op":"MoveTo","x":10,"y":190}
{"op":"LineTo","x":10,"y":170}
{"op":"LineTo","x":30,"y":170}
{"op":"LineTo","x":30,"y":190}
{"op":"ClosePath"}
{"op":"SetClip","rule":2}
{"op":"EndPath"}
{"op":"NewPath"}
{"op":"MoveTo","x":10,"y":190}
{"op":"LineTo","x":20,"y":190}
{"op":"LineTo","x":20,"y":180}
{"op":"LineTo","x":10,"y":180}
{"op":"ClosePath"}
)" + kUnitFill +
           "\n" + kAfterForm},
      {"five-number matrix is ignored, no box no clip", "/Matrix [2 0 0 2 10]",
       R"({"op":"SaveClip","clip":1}
{"op":"NewPath"}
{"op":"MoveTo","x":0,"y":200}
{"op":"LineTo","x":5,"y":200}
{"op":"LineTo","x":5,"y":195}
{"op":"LineTo","x":0,"y":195}
{"op":"ClosePath"}
)" + kUnitFill +
           "\n" + kAfterForm},
  };
  for (const auto& c : cases) {
    const auto t = TraceContent("/F#31 Do 0 0 1 1 re f", 72, "/Resources << /XObject << /F1 5 0 R >> >>",
                                {Form(5, "0 0 5 5 re f", c.formDict)});
    EXPECT_EQ(t.Error, "") << c.name;
    EXPECT_EQ(Joined(t.Calls), c.expected) << c.name;
  }
}

TEST(XObjectsTest, StateAndResources) {
  // The form starts in the invoking state (red fill), its colour does not leak out, and a form
  // without resources finds the invoker's forms.
  const auto t = TraceContent("1 0 0 rg /A Do 0 0 1 1 re f", 72, "/Resources << /XObject << /A 5 0 R /B 6 0 R >> >>",
                              {Form(5, "0 0 1 1 re f 0 0 1 rg /B Do"), Form(6, "0 0 1 1 re f")});
  EXPECT_EQ(t.Error, "");
  std::vector<std::string> fills;
  for (const std::string& c : t.Calls)
    if (c.find("\"op\":\"Fill\"") != std::string::npos) fills.push_back(c.substr(c.find("#"), 7));
  EXPECT_EQ(fills, (std::vector<std::string>{"#FF0000", "#0000FF", "#FF0000"}));
}

TEST(XObjectsTest, WhatDrawsNothing) {
  const struct {
    const char* name;
    std::string content;
    std::string resources;
    std::vector<doctest::TExtra> extra;
    std::string catalogExtra;
  } cases[] = {
      {"unknown name", "/Nope Do", "/XObject << /A 5 0 R >>", {Form(5, "0 0 1 1 re f")}, ""},
      {"not a stream", "/A Do", "/XObject << /A 5 0 R >>", {{5, "<< /Subtype /Form >>"}}, ""},
      {"no subtype", "/A Do", "/XObject << /A 5 0 R >>", {{5, doctest::StreamBody("0 0 1 1 re f")}}, ""},
      {"other subtype",
       "/A Do",
       "/XObject << /A 5 0 R >>",
       {{5, doctest::StreamBody("0 0 1 1 re f", "/Subtype /PS")}},
       ""},
      {"XObject not a dictionary", "/A Do", "/XObject [5 0 R]", {Form(5, "0 0 1 1 re f")}, ""},
      {"hidden group",
       "/A Do",
       "/XObject << /A 5 0 R >>",
       {Form(5, "0 0 1 1 re f", "/OC 6 0 R"), {6, "<< /Type /OCG /Name (x) >>"}},
       "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>"},
      {"hidden marked content",
       "/OC /P BDC /A Do EMC",
       "/XObject << /A 5 0 R >> /Properties << /P 6 0 R >>",
       {Form(5, "0 0 1 1 re f"), {6, "<< /Type /OCG /Name (x) >>"}},
       "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>"},
  };
  for (const auto& c : cases) {
    const auto t =
        TraceFile(rendertest::PageFile(c.content, "/Resources << " + c.resources + " >>", c.extra, c.catalogExtra));
    EXPECT_EQ(t.Error, "") << c.name;
    EXPECT_EQ(CountOf(t.Calls, "Fill"), 0u) << c.name << "\n" << Joined(t.Calls);
  }
}

TEST(XObjectsTest, CyclesAndDeepChainsAreCut) {
  // A form that invokes itself, two that invoke each other, and a chain far deeper than the limit:
  // each form is drawn once per level it may take, the page's own drawing after it goes on, and the
  // annotation pass still runs (the page content itself did not fail).
  std::vector<doctest::TExtra> chain;
  const int32_t deep = 300;
  for (int32_t i = 0; i < deep; ++i)
    chain.push_back(Form(10 + i, "0 0 1 1 re f /N Do",
                         "/Resources << /XObject << /N " + std::to_string(10 + i + 1) + " 0 R >> >>"));
  chain.push_back(Form(10 + deep, "0 0 1 1 re f"));
  const struct {
    const char* name;
    std::vector<doctest::TExtra> extra;
    size_t fills;  // the page's own fill after the Do included
  } cases[] = {
      {"direct", {Form(5, "0 0 1 1 re f /A Do", "/Resources << /XObject << /A 5 0 R >> >>")}, 2},
      {"indirect",
       {Form(5, "0 0 1 1 re f /B Do", "/Resources << /XObject << /B 6 0 R >> >>"),
        Form(6, "0 0 1 1 re f /A Do", "/Resources << /XObject << /A 5 0 R >> >>")},
       3},
      {"deep chain", {Form(5, "/N Do", "/Resources << /XObject << /N 10 0 R >> >>")}, 0},
  };
  for (const auto& c : cases) {
    std::vector<doctest::TExtra> extra = c.extra;
    if (std::string(c.name) == "deep chain") extra.insert(extra.end(), chain.begin(), chain.end());
    const auto t = TraceContent("/A Do 0 0 1 1 re f", 72, "/Resources << /XObject << /A 5 0 R >> >>", extra);
    EXPECT_NE(t.Error, "") << c.name;
    if (c.fills > 0) {
      EXPECT_EQ(CountOf(t.Calls, "Fill"), c.fills) << c.name;
    } else {
      // The page runs at level 1, the first form at 2: the chain below it stops at the limit.
      EXPECT_EQ(CountOf(t.Calls, "Fill"), size_t(EngineLimits().MaxContentNesting - 2) + 1) << c.name;
    }
    EXPECT_EQ(t.AnnotationPasses, 1) << c.name;
    EXPECT_EQ(CountOf(t.Calls, "SaveClip"), CountOf(t.Calls, "RestoreClip")) << c.name;
  }
}

TEST(XObjectsTest, FanOutIsBounded) {
  // Twelve levels of forms, each invoking the next eight times: no cycle and no depth, but 8^12 runs
  // unbounded. The page's own drawing after them still comes.
  TScopedEngineLimits limits;
  EngineLimits().MaxNestedRuns = 1000;
  std::vector<doctest::TExtra> forms;
  for (int32_t i = 0; i < 12; ++i)
    forms.push_back(Form(5 + i, "0 0 1 1 re f /N Do /N Do /N Do /N Do /N Do /N Do /N Do /N Do",
                         "/Resources << /XObject << /N " + std::to_string(6 + i) + " 0 R >> >>"));
  forms.push_back(Form(17, "0 0 1 1 re f"));
  const auto t = TraceContent("/A Do 1 0 0 rg 0 0 1 1 re f", 72, "/Resources << /XObject << /A 5 0 R >> >>", forms);
  EXPECT_NE(t.Error.find("content runs from content"), std::string::npos) << t.Error;
  EXPECT_EQ(CountOf(t.Calls, "Fill"), 1000u + 1);
  EXPECT_NE(t.Calls.back().find("#FF0000"), std::string::npos);
}

// Fails every fill in pure blue: a device or a decoder failing inside nested content.
class TFailingDevice : public TPDFRecordingDevice {
 public:
  void Fill() override {
    if (FillColor == 0xFF0000) throw std::runtime_error("blue fill failed");
    TPDFRecordingDevice::Fill();
  }
};

TEST(XObjectsTest, FailingFormKeepsFirstErrorAndAnnotations) {
  const auto failing = [](TPDFRenderer& r) {
    r.DeviceFactory = [] { return std::unique_ptr<TPDFVantrel>(std::make_unique<TFailingDevice>()); };
  };
  const std::string resources = "/Resources << /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >>";
  const std::vector<doctest::TExtra> forms = {Form(5, "0 0 1 rg 0 0 1 1 re f"), Form(6, "0 0 1 1 re f"),
                                              Form(7, "0 0 1 rg 2 2 1 1 re f")};
  // A failing form, a good one, another failing one: the page goes on and keeps the first report,
  // whose position is that of the first form's content.
  auto t = TraceFile(rendertest::PageFile("/A Do /B Do /C Do 0 0 1 1 re f", resources, forms), 72, failing);
  EXPECT_EQ(t.Error, "Rendering exception: blue fill failed\r\nToken position 22");
  EXPECT_EQ(CountOf(t.Calls, "Fill"), 2u);
  EXPECT_EQ(t.AnnotationPasses, 1);
  // The page's own content failing: no annotations.
  t = TraceFile(rendertest::PageFile("/B Do 0 0 1 rg 0 0 1 1 re f", resources, forms), 72, failing);
  EXPECT_EQ(t.Error.rfind("Rendering exception: blue fill failed", 0), 0u);
  EXPECT_EQ(t.AnnotationPasses, 0);
}

}  // namespace
}  // namespace engine
