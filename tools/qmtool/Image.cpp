// qmtool image FILE OBJNUM OUT.pbm: a CCITT or JBIG2 image XObject decoded to a binary PBM in which
// 1 is black as the page shows it (BlackIs1 and Decode applied).
#include <new>
#include <string>

#include "engine/codecs/CCITT.h"
#include "engine/codecs/JBIG2.h"
#include "engine/core/ReplacingFile.h"
#include "engine/core/SmartAccess.h"
#include "engine/core/Structure.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"

using namespace engine;

namespace {

TPDFObject* Resolved(TPDFObject* o) { return o && o->IsIndRef() ? o->AsIndRef()->Resolve() : o; }

int32_t IntOf(TPDFDictionary* d, const char* key, int32_t def) { return d ? d->GetIntegerValue(key, def) : def; }
bool BoolOf(TPDFDictionary* d, const char* key, bool def) {
  TPDFObject* o = d ? Resolved(d->GetValue(key)) : nullptr;
  return o && o->IsBoolean() ? o->AsBoolean()->Value : def;
}

int RunImage(const qmtool::Args& a) {
  if (a.size() != 3) return qmtool::Fail(2, "usage: qmtool image FILE OBJNUM OUT.pbm");
  std::unique_ptr<platform::TFileStream> file;
  try {
    file = std::make_unique<platform::TFileStream>(a[0], platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(2, e.what());
  }
  int32_t number = std::atoi(a[1].c_str());
  TSmartPDFReader reader(*file);
  if (reader.Failure != TSmartPDFReader::FailureNone) return qmtool::Fail(1, a[0] + ": not a readable PDF");
  if (reader.Encrypted) return qmtool::Fail(1, a[0] + ": encrypted files are not supported here");
  TPDFObject* obj = reader.GetObject(number);
  TPDFStream* stream = obj ? obj->AsStream() : nullptr;
  if (!stream) return qmtool::Fail(1, "object " + a[1] + " is not a stream");
  TPDFDictionary* dict = stream->Dict;
  TPDFDecodeResult decoded = stream->Decode();
  const std::string last = decoded.ImageFilter;
  if (last != "CCITTFaxDecode" && last != "JBIG2Decode")
    return qmtool::Fail(1, "object " + a[1] + " is not a CCITT or JBIG2 image");
  TPDFDictionary* decodeParms = decoded.ImageParms;
  std::string data = std::move(decoded.Data);

  int32_t width = 0, height = 0;
  std::vector<uint8_t> rows;  // 1 = black in the filter's own sense, see below
  bool zeroIsBlack;           // what a sample of 0 means before Decode
  if (last == "JBIG2Decode") {
    std::string globals;
    if (TPDFObject* g = decodeParms ? Resolved(decodeParms->GetValue("JBIG2Globals")) : nullptr; g && g->IsStream())
      g->AsStream()->DecodeWith(globals);
    TJBIG2Page page;
    if (!DecodeJBIG2Page(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                         reinterpret_cast<const uint8_t*>(globals.data()), globals.size(), page))
      return qmtool::Fail(1, "JBIG2 data could not be decoded");
    width = page.width;
    height = page.height;
    rows = std::move(page.bits);
    // The decoder gives JBIG2's own bits (1 black); as filter output those are inverted, so that a
    // sample of 0 is black, which the inversion below undoes again.
    for (auto& b : rows) b = static_cast<uint8_t>(~b);
    zeroIsBlack = true;
  } else {
    TCCITTFaxParams p;
    p.K = IntOf(decodeParms, "K", 0);
    p.Columns = IntOf(decodeParms, "Columns", 1728);
    p.Rows = IntOf(decodeParms, "Rows", 0);
    p.EndOfLine = BoolOf(decodeParms, "EndOfLine", false);
    p.EncodedByteAlign = BoolOf(decodeParms, "EncodedByteAlign", false);
    p.EndOfBlock = BoolOf(decodeParms, "EndOfBlock", true);
    p.BlackIs1 = BoolOf(decodeParms, "BlackIs1", false);
    p.DamagedRowsBeforeError = IntOf(decodeParms, "DamagedRowsBeforeError", 0);
    TCCITTByteArray in(data.begin(), data.end()), samples;
    TCCITTFaxResult r = DecodeCCITTFax(in, p, IntOf(dict, "Height", 0), samples);
    if (r.Rows <= 0 || samples.empty()) return qmtool::Fail(1, "CCITT data could not be decoded: " + r.Error);
    width = p.Columns;
    height = r.Rows;
    rows = std::move(samples);
    zeroIsBlack = true;  // a sample of 0 is black in a 1-bit image or paints in an image mask
  }
  // Decode [1 0] swaps the meaning of the two sample values.
  bool inverted = false;
  if (TPDFObject* d = Resolved(dict->GetValue("Decode")); d && d->IsArray() && d->AsArray()->GetCount() >= 2) {
    TPDFObject* d0 = Resolved(d->AsArray()->GetItem(0));
    inverted = d0 && d0->IsNumeric() && d0->AsNumeric()->Value > 0.5;
  }
  int32_t stride = (width + 7) / 8;
  if (width <= 0 || height <= 0 || rows.size() < static_cast<size_t>(stride) * height)
    return qmtool::Fail(1, "decoded image has no usable size");
  std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  pbm.reserve(pbm.size() + static_cast<size_t>(stride) * height);
  for (int32_t y = 0; y < height; ++y) {
    std::string line(reinterpret_cast<const char*>(rows.data()) + static_cast<size_t>(y) * stride, stride);
    for (auto& c : line) {
      uint8_t v = static_cast<uint8_t>(c);
      if (zeroIsBlack != inverted) v = static_cast<uint8_t>(~v);
      c = static_cast<char>(v);
    }
    if (width % 8) line.back() = static_cast<char>(line.back() & (0xFF << (8 - width % 8)));
    pbm += line;
  }
  // Written beside the target and renamed over it: a full disk leaves the old file as it was.
  std::string error;
  try {
    TPDFReplacingFile out(a[2]);
    out.Stream().Write(pbm.data(), static_cast<int32_t>(pbm.size()));
    if (!out.Commit(error)) return qmtool::Fail(1, error);
  } catch (const platform::Exception& e) {
    return qmtool::Fail(1, e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(image, "image", "FILE OBJNUM OUT.pbm", RunImage);
