// The recording device receives transparency groups, soft masks and tiling cells through the device
// interface, in the order the content asks for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/devices/RecordingDevice.h"
#include "tests/engine/render/RenderTestFiles.h"

namespace {

// The lines of the calls named in Ops.
std::vector<std::string> Only(const std::vector<std::string>& Calls, const std::vector<std::string>& Ops) {
  std::vector<std::string> r;
  for (const std::string& line : Calls)
    for (const std::string& op : Ops)
      if (line.rfind("{\"op\":\"" + op + "\"", 0) == 0) r.push_back(line);
  return r;
}

rendertest::TTrace TraceCompositing(const std::string& Content, const std::string& Resources,
                                    const std::vector<doctest::TExtra>& Extra) {
  return rendertest::TraceFile(rendertest::PageFile(Content, "/Resources " + Resources, Extra), 72,
                               [](engine::TPDFRenderer& R) {
                                 R.DeviceFactory = [] {
                                   auto d = std::make_unique<engine::TPDFRecordingDevice>();
                                   d->Compositing = true;
                                   return std::unique_ptr<engine::TPDFVantrel>(std::move(d));
                                 };
                               });
}

TEST(RecordingDevice, ReceivesGroupsSoftMasksAndPatternCellsInOrder) {
  const std::string resources =
      "<< /ExtGState << /M 5 0 R /N << /SMask /None >> >> /XObject << /G 6 0 R >> /Pattern << /P 8 0 R >> >>";
  const std::vector<doctest::TExtra> extra = {
      {5, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>"},
      {6, doctest::StreamBody("0 0 1 rg 20 20 60 60 re f",
                              "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                              "/Group << /S /Transparency /I true >>")},
      {7, doctest::StreamBody("1 g 0 0 100 100 re f",
                              "/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                              "/Group << /S /Transparency /CS /DeviceGray >>")},
      {8, doctest::StreamBody("1 0 0 rg 0 0 5 5 re f",
                              "/PatternType 1 /PaintType 1 /TilingType 1 "
                              "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>")},
  };
  const rendertest::TTrace t =
      TraceCompositing("q /M gs /G Do Q /N gs /Pattern cs /P scn 100 100 50 50 re f", resources, extra);
  ASSERT_EQ(t.Error, "");
  const std::vector<std::string> ops = {"BeginGroup",    "EndGroup",      "BeginSoftMask",    "EndSoftMask",
                                        "ApplySoftMask", "ClearSoftMask", "BeginPatternCell", "EndPatternCell"};
  const std::vector<std::string> want = {
      // gs with a soft mask: its group is drawn, made the mask and put in force.
      R"({"op":"BeginSoftMask","luminosity":true,"box":true})",
      R"({"op":"EndSoftMask","drawn":true})",
      R"({"op":"ApplySoftMask"})",
      // The form's transparency group, under the mask.
      R"({"op":"BeginGroup","page":false,"isolated":true,"knockout":false,"alpha":1,"mode":0})",
      R"({"op":"EndGroup","drawn":true})",
      // gs with /SMask /None, then the tiling pattern's cell for the fill.
      R"({"op":"ClearSoftMask"})",
      R"({"op":"BeginPatternCell","width":10,"height":10})",
      R"({"op":"EndPatternCell"})",
  };
  EXPECT_EQ(Only(t.Calls, ops), want);
  // Each group and cell draws its content between its begin and its end.
  const auto at = [&](const std::string& Op) {
    for (size_t i = 0; i < t.Calls.size(); ++i)
      if (t.Calls[i].rfind("{\"op\":\"" + Op + "\"", 0) == 0) return i;
    return t.Calls.size();
  };
  for (const auto& [begin, end] : std::vector<std::pair<std::string, std::string>>{
           {"BeginSoftMask", "EndSoftMask"}, {"BeginGroup", "EndGroup"}, {"BeginPatternCell", "EndPatternCell"}}) {
    bool filled = false;
    for (size_t i = at(begin); i < at(end) && i < t.Calls.size(); ++i)
      filled = filled || t.Calls[i].rfind("{\"op\":\"Fill\"", 0) == 0;
    EXPECT_TRUE(filled) << begin;
  }
}

// Past MaxRecorded the calls are counted, not kept (nor written out): a page of millions of calls
// costs no more lines, and the count is the one a trace that keeps every line makes.
TEST(RecordingDevice, KeepsAtMostMaxRecordedLines) {
  const auto Trace = [](int64_t Max, int64_t& Calls, int64_t& Kept) {
    Calls = Kept = 0;
    return rendertest::TraceFile(
        rendertest::PageFile(
            "0 0 1 1 re f 2 2 1 1 re f 4 4 1 1 re f 6 6 1 1 re f 1 0 0 1 5 5 cm 0 0 m 1 1 3 3 4 4 c S"),
        72, [&](engine::TPDFRenderer& R) {
          R.DeviceFactory = [&, Max] {
            struct TCounted : engine::TPDFRecordingDevice {
              int64_t *Calls = nullptr, *Kept = nullptr;
              ~TCounted() override { *Calls += CallCount, *Kept += Recorded; }
            };
            auto d = std::make_unique<TCounted>();
            d->MaxRecorded = Max;
            d->Calls = &Calls;
            d->Kept = &Kept;
            return std::unique_ptr<engine::TPDFVantrel>(std::move(d));
          };
        });
  };
  int64_t calls = 0, kept = 0, allCalls = 0, allKept = 0;
  const rendertest::TTrace t = Trace(5, calls, kept);
  const rendertest::TTrace all = Trace(INT64_MAX, allCalls, allKept);
  EXPECT_EQ(t.Calls.size(), 5u);
  EXPECT_EQ(kept, 5);
  EXPECT_GT(calls, 8);
  EXPECT_EQ(calls, allCalls);
  EXPECT_EQ(allKept, allCalls);
  EXPECT_EQ(std::vector<std::string>(all.Calls.begin(), all.Calls.begin() + 5), t.Calls);
}

}  // namespace
