// A page whose Pattern and Shading resources come from the input, filled, stroked and shaded with
// them and rendered at 36 dpi on the default back end and on cairo: tiling cells, gradients and
// their guards against cycles, sizes and steps of any value. The input is the pattern object's text:
// a dictionary, then "stream" and the stream's data (a tiling pattern's content, or a shading's mesh
// data); it is object 5, resource /P and /S, and may name itself. It is the group of a soft mask
// too (resource /M), which cairo draws.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/rtl/Classes.h"

namespace {

std::string PageWith(const std::string& Pattern) {
  const std::string content =
      "/Pattern cs /P scn 0 0 200 200 re f q 0.5 0 0 0.5 20 20 cm /Pattern CS /P SCN 4 w 10 10 100 100 re S Q "
      "/CS0 cs 1 0 0 /P scn 50 50 60 60 re f q 0 0 80 80 re W n /S sh Q "
      "q /M gs /Pattern cs /P scn 20 20 100 100 re f Q";
  const size_t split = Pattern.find("stream");
  std::string object = Pattern;
  if (split != std::string::npos)
    object = Pattern.substr(0, split) + "stream\n" + Pattern.substr(split + 6) + "\nendstream";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Pattern << /P 5 0 R >> "
      "/Shading << /S 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> "
      "/ExtGState << /M << /SMask << /S /Luminosity /BC [0.5 0.5 0.5] /G 5 0 R >> >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", object};
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    std::string n = std::to_string(o);
    file += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = PageWith(std::string(reinterpret_cast<const char*>(data), size));
  engine::TScopedEngineLimits limits;
  engine::EngineLimits().MaxFunctionSamples = 1 << 16;
  engine::EngineLimits().MaxDecodedStreamSize = 1 << 20;
  platform::TMemoryStream stream;
  stream.Write(file.data(), static_cast<int32_t>(file.size()));
  engine::TPDFDocument doc;
  if (doc.LoadFromStream(stream, u"") != engine::TPDFDocument::LoadOK) return 0;
  engine::TGDIPlusSettings settings;
  engine::InitGDIPlusSettings(settings);
  std::vector<engine::TPDFOCGState> states;
  platform::TMemoryStream out;
  std::string error;
  doc.PageTree->RenderPageToStream(1, 0, states, 2, error, out, settings, 75, 36);
  platform::TMemoryStream cairo;
  doc.PageTree->RenderPageToStream2(1, 0, states, 2, error, cairo, u"libcairo.so.2", 75, 36);
  return 0;
}
