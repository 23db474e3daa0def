// qmtool tiffstream [--image N] IN OUT: the object layer's TIFF picture loads IN, selects image N
// (default 0) and writes the PDF image stream data of it into OUT; prints what GetImageInfo gives
// as one JSON object. Exit 1 with the picture's message when it fails, 2 for usage.
#include <cstdio>
#include <string>

#include "objlib/images/TIFFImage.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"

namespace {

std::string JsonArray(const std::vector<uint32_t>& Values) {
  std::string S = "[";
  for (size_t I = 0; I < Values.size(); ++I) S += (I ? ", " : "") + std::to_string(Values[I]);
  return S + "]";
}

int RunTiffStream(const qmtool::Args& a) {
  const char* usage = "usage: tiffstream [--image N] IN OUT";
  int32_t image = 0;
  std::vector<std::string> files;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--image" && i + 1 < a.size()) {
      try {
        image = std::stoi(a[++i]);
      } catch (const std::exception&) {
        return qmtool::Fail(2, usage);
      }
    } else if (a[i].rfind("--", 0) == 0) {
      return qmtool::Fail(2, usage);
    } else {
      files.push_back(a[i]);
    }
  }
  if (files.size() != 2) return qmtool::Fail(2, usage);
  objlib::TTIFFImage tiff;
  objlib::RTIFFPDF info;
  try {
    tiff.LoadFromFile(files[0]);
    tiff.SelectImage(image);
    platform::TMemoryStream out;
    tiff.CreatePDFStream(out);
    tiff.GetImageInfo(info);
    out.SaveToFile(files[1]);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, e.what());
  }
  std::printf(
      "{\"width\": %d, \"height\": %d, \"tiffSize\": %d, \"pdfSize\": %d, \"bitsPerComponent\": %d, "
      "\"compression\": %d, \"t4Options\": %d, \"filter\": %s, \"photometric\": %d, \"whiteIsZero\": %s, "
      "\"colorSpace\": %s, \"xResolution\": %d, \"yResolution\": %d, \"predictor\": %d, \"samplesPerPixel\": %d, "
      "\"imageCount\": %d, \"stripOffsets\": %s, \"stripByteCounts\": %s}\n",
      info.Width, info.Height, info.TIFFDataSize, info.PDFDataSize, info.BitsPerComponent, info.Compression,
      info.T4Options, qmtool::JsonBytes(info.FilterName).c_str(), info.Photometric, info.WhiteIsZero ? "true" : "false",
      qmtool::JsonBytes(info.ColorSpace).c_str(), info.XResolution, info.YResolution, info.Predictor,
      info.SamplesPerPixel, tiff.GetImageCount(), JsonArray(info.StripOffsets).c_str(),
      JsonArray(info.StripByteCounts).c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(tiffstream, "tiffstream", "[--image N] IN OUT", RunTiffStream);
