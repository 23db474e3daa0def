// A device that writes down every path, paint, clip and state call it receives, one JSON object per
// call, with the paint state for each paint. The trace tool prints these lines and the tests compare
// them; numbers have at most four decimals.
//
// It records at the back-end interface: whatever back end the output begins is wrapped in a
// recorder that writes each call down and hands it on, so that what is drawn (tiling cells,
// installed fonts' glyphs) and what the content asks of the device stay as they are without the
// recorder. Without a back end it draws nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/devices/Vantrel.h"

namespace engine {

class TPDFRecordingDevice : public TPDFVantrel {
 public:
  TPDFRecordingDevice();
  std::vector<std::string> Calls;
  // When set, the lines go here instead of Calls, so that they outlive a device the renderer frees.
  std::vector<std::string>* Target = nullptr;
  // When false only the count of calls grows (for measuring the interpreter alone).
  bool Record = true;
  int64_t CallCount = 0;
  // Lines kept at most; the calls past them are only counted (CallCount), so that a page of millions
  // of calls does not keep them all.
  int64_t MaxRecorded = INT64_MAX;
  int64_t Recorded = 0;
  // Whether the next call is written down: past MaxRecorded a call is only counted, and its line
  // is not even made (the numbers of millions of calls cost more than drawing them).
  bool Listing() const { return Record && Recorded < MaxRecorded; }
  // When set, the device answers as one that composes groups and soft masks (drawing their content
  // as it is), and writes down the group, soft-mask and tiling-cell calls as well.
  bool Compositing = false;

 protected:
  std::unique_ptr<TPDFDeviceBackEnd> AdoptBackEnd(std::unique_ptr<TPDFDeviceBackEnd> Made) override;

 private:
  friend class TPDFRecordingBackEnd;
  void Add(std::string Line);
  std::string FillState() const;
  std::string StrokeState() const;
  TPDFClipHandle nextClip_ = 0;
};

// A number as the trace writes it: at most four decimals, no exponent, "null" when not finite.
std::string TraceNumber(double Value);
// A colour value as "#RRGGBB".
std::string TraceColor(int32_t Color);

}  // namespace engine
