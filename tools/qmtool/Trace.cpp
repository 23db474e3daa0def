// qmtool trace [--password P] [--dpi D] [--box N] FILE PAGE: renders page PAGE as a bitmap page at D
// dpi (72 by default) bounded by box N (1 MediaBox .. 5 ArtBox, 2 CropBox by default) on a device
// that records every call, and prints one JSON object:
//   {"page":P,"dpi":D,"box":[x1,y1,x2,y2],"rotate":R,"width":W,"height":H,"matrix":[a,b,c,d,e,f],
//    "calls":[ one object per device call, one per line ],"error":"...","operators":{"Tj":12,...}}
// The first 2^20 calls are listed; past them "calls_dropped":N follows the list (and standard error says so).
// dpi is the resolution used (lowered for pages too large to render), box the page rectangle, and
// operators counts every operator dispatched. Exit 0 when the page was interpreted, 1 when the
// document or the page is missing, 2 for usage errors and unreadable files.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

const char* const kTraceUsage = "trace [--password P] [--dpi D] [--box N] FILE PAGE";

// Calls listed at most: a page of tens of millions of calls would otherwise keep gigabytes of lines.
constexpr int64_t kMaxListedCalls = int64_t(1) << 20;

int RunTrace(const qmtool::Args& a) {
  qmtool::Args rest;
  double dpi = 72, box = 2;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] == "--dpi" || a[i] == "--box") && i + 1 < a.size()) {
      double& target = a[i] == "--dpi" ? dpi : box;
      if (!qmtool::ParseNumberArg(a[i + 1], target)) return qmtool::Fail(2, std::string("usage: ") + kTraceUsage);
      ++i;
    } else {
      rest.push_back(a[i]);
    }
  }
  if (!(dpi > 0 && dpi <= 10000) || !(box >= 1 && box <= 5))
    return qmtool::Fail(2, std::string("usage: ") + kTraceUsage);
  qmtool::DocumentArgs args;
  engine::TPDFDocument doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(rest, 2, kTraceUsage, doc, args, result); code >= 0) return code;
  double pageNumber = 0;
  if (!qmtool::ParseNumberArg(args.files[1], pageNumber) || pageNumber < 1 || pageNumber > 2147483647)
    return qmtool::Fail(2, std::string("usage: ") + kTraceUsage);
  if (result == 1)
    return qmtool::Fail(1, "'" + args.files[0] + "': the password opens the document neither as user nor as owner");
  if (result != 0) return qmtool::Fail(1, "'" + args.files[0] + "': not readable as PDF");
  const int32_t page = static_cast<int32_t>(pageNumber);
  engine::TPDFDictionary* dict = doc.PageTree->FindPage(page);
  if (dict == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + std::to_string(page));

  engine::TPDFRenderer renderer;
  renderer.Page = dict;
  renderer.PageTree = doc.PageTree.get();
  renderer.Resolution = dpi;
  renderer.PageBoxIndex = static_cast<int32_t>(box);
  renderer.OutputKind = 0;
  doc.GetOCGViewStates(renderer.OCGStates);
  std::vector<std::string> lines;
  int64_t calls = 0;
  // The count outlives the device, which the renderer frees.
  struct TCountingDevice : engine::TPDFRecordingDevice {
    int64_t* Total = nullptr;
    ~TCountingDevice() override { *Total += CallCount; }
  };
  renderer.DeviceFactory = [&lines, &calls]() {
    auto device = std::make_unique<TCountingDevice>();
    device->Target = &lines;
    device->MaxRecorded = kMaxListedCalls - static_cast<int64_t>(lines.size());
    device->Total = &calls;
    return std::unique_ptr<engine::TPDFVantrel>(std::move(device));
  };
  renderer.Render();
  const int64_t dropped = calls - static_cast<int64_t>(lines.size());

  using engine::TraceNumber;
  const engine::TPDFMatrix& m = renderer.PageMatrix;
  std::string out =
      "{\"page\":" + std::to_string(page) + ",\"dpi\":" + TraceNumber(renderer.Resolution) + ",\"box\":[" +
      TraceNumber(renderer.PageX1) + "," + TraceNumber(renderer.PageY1) + "," + TraceNumber(renderer.PageX2) + "," +
      TraceNumber(renderer.PageY2) + "]" + ",\"rotate\":" + std::to_string(renderer.PageRotation) +
      ",\"width\":" + std::to_string(renderer.PixelWidth) + ",\"height\":" + std::to_string(renderer.PixelHeight) +
      ",\"matrix\":[" + TraceNumber(m.a) + "," + TraceNumber(m.b) + "," + TraceNumber(m.c) + "," + TraceNumber(m.d) +
      "," + TraceNumber(m.e) + "," + TraceNumber(m.f) + "],\"calls\":[";
  for (size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += lines[i];
  }
  out += lines.empty() ? "]" : "\n]";
  if (dropped > 0) out += ",\"calls_dropped\":" + std::to_string(dropped);
  out += ",\"error\":" + qmtool::JsonBytes(renderer.ErrorText) + ",\"operators\":{";
  bool first = true;
  for (size_t i = 0; i < engine::kContentOpCount; ++i) {
    if (renderer.OperatorCounts[i] == 0) continue;
    out += first ? "" : ",";
    first = false;
    out += qmtool::JsonBytes(engine::ContentOpName(static_cast<engine::TPDFContentOp>(i))) + ":" +
           std::to_string(renderer.OperatorCounts[i]);
  }
  out += "}}\n";
  std::fputs(out.c_str(), stdout);
  if (dropped > 0)
    std::fprintf(stderr, "qmtool: '%s' page %d: %lld device calls past the first %lld are counted, not listed\n",
                 args.files[0].c_str(), page, static_cast<long long>(dropped), static_cast<long long>(kMaxListedCalls));
  return 0;
}

}  // namespace

QMTOOL_COMMAND(trace, "trace", "[--password P] [--dpi D] [--box N] FILE PAGE", RunTrace);
