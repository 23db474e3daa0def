/*
 * Checks a shape that stores path elements and replays them on a device through a matrix. The
 * elements go in by the Add methods, and a recording device turns the replay into one JSON text
 * for each call, which is compared in order.
 */
#include <gtest/gtest.h>

#include "engine/render/devices/RecordingDevice.h"
#include "engine/render/devices/state/GenericCanvas.h"

namespace engine {
namespace {

TEST(GenericShapeTest, GrowsInStepsOfTwenty) {
  TPDFGenericShape shape;
  EXPECT_EQ(shape.Count, 0);
  EXPECT_EQ(shape.Capacity, 20);
  for (int i = 0; i < 19; ++i) shape.AddLineTo(i, i);
  EXPECT_EQ(shape.Capacity, 20);
  // The twentieth element fills the last slot, and the capacity grows at once, not at the next
  // addition. Elements is sized to Capacity, so only Count tells how many entries are in use.
  shape.AddClosePath();
  EXPECT_EQ(shape.Count, 20);
  EXPECT_EQ(shape.Capacity, 40);
  EXPECT_EQ(shape.Elements.size(), 40u);
}

TEST(GenericShapeTest, DrawReplaysThroughTheMatrix) {
  struct {
    TPDFMatrix m;
    std::vector<std::string> calls;
  } cases[] = {
      {{1, 0, 0, 1, 0, 0},
       {R"({"op":"MoveTo","x":1,"y":1})", R"({"op":"LineTo","x":2.5,"y":3})",
        R"({"op":"QuadCurveTo","x1":1,"y1":2,"x2":3,"y2":4})",
        R"({"op":"CurveTo","x1":1,"y1":2,"x2":3,"y2":4,"x3":5,"y3":6})", R"({"op":"ClosePath"})"}},
      {{2, 0, 0, 2, 10, 20},
       {R"({"op":"MoveTo","x":12,"y":22})", R"({"op":"LineTo","x":15,"y":26})",
        R"({"op":"QuadCurveTo","x1":12,"y1":24,"x2":16,"y2":28})",
        R"({"op":"CurveTo","x1":12,"y1":24,"x2":16,"y2":28,"x3":20,"y3":32})", R"({"op":"ClosePath"})"}},
  };
  for (const auto& c : cases) {
    TPDFGenericShape shape;
    shape.AddMoveTo(1, 1);
    shape.AddLineTo(2.5, 3);
    shape.AddQuadCurveTo(1, 2, 3, 4);
    shape.AddCurveTo(1, 2, 3, 4, 5, 6);
    shape.AddClosePath();
    TPDFShapeElement unknown;
    // An element of an unknown kind is stored but draws nothing, so the calls end with ClosePath.
    unknown.Kind = 42;
    shape.AddElement(unknown);
    TPDFRecordingDevice device;
    shape.Draw(device, c.m);
    EXPECT_EQ(device.Calls, c.calls);
  }
  TPDFGenericShape empty;
  TPDFRecordingDevice device;
  empty.Draw(device, {1, 0, 0, 1, 0, 0});
  EXPECT_TRUE(device.Calls.empty());
}

}  // namespace
}  // namespace engine
