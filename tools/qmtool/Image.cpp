// qmtool image [--password P] [--raw] FILE OBJNUM OUT: an image XObject through the engine's decoder.
// OUT.png is the image as the renderer receives it (colours converted, Decode applied, the mask as
// alpha, an ICC profile kept); --raw and OUT.pnm write its samples as PBM, PGM or PPM, as pdfimages
// does; OUT.pbm of a CCITT or JBIG2 image is its page with 1 black as the page shows it.
#include <algorithm>
#include <new>
#include <string>

#include "engine/codecs/PNG.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/images/ImageDecoder.h"
#include "pdfbase/codecs/CCITT.h"
#include "pdfbase/codecs/jbig2/JBIG2.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"

using engine::TPDFDecodeResult;
using engine::TPDFDictionary;
using engine::TPDFDocument;
using engine::TPDFImageDecoder;
using engine::TPDFObject;
using engine::TPDFStream;
using engine::TPNGWriter;
using pdfbase::TCCITTByteArray;
using pdfbase::TCCITTFaxParams;
using pdfbase::TCCITTFaxResult;
using pdfbase::TJBIG2Page;
using platform::TPDFReplacingFile;

namespace {

TPDFObject* ResolvedItem(TPDFObject* o) { return o && o->IsIndRef() ? o->AsIndRef()->Resolve() : o; }

int32_t IntOf(TPDFDictionary* d, const char* key, int32_t def) { return d ? d->GetIntegerValue(key, def) : def; }
bool BoolOf(TPDFDictionary* d, const char* key, bool def) {
  TPDFObject* o = d ? ResolvedItem(d->GetValue(key)) : nullptr;
  return o && o->IsBoolean() ? o->AsBoolean()->Value : def;
}

// Written by Write beside the target and renamed over it: a full disk leaves the old file as it was.
template <class TWrite>
int WriteOutputWith(const std::string& target, TWrite&& Write) {
  std::string error;
  try {
    TPDFReplacingFile out(target);
    Write(out.Stream());
    if (!out.Commit(error)) return qmtool::Fail(1, error);
  } catch (const platform::Exception& e) {
    return qmtool::Fail(1, e.what());
  }
  return 0;
}

int WriteOutput(const std::string& target, const std::string& bytes) {
  return WriteOutputWith(target,
                         [&](platform::TStream& S) { S.Write(bytes.data(), static_cast<int32_t>(bytes.size())); });
}

// The page of a CCITT or JBIG2 image as PBM, 1 black as the page shows it.
int WriteFaxPage(TPDFStream* stream, const std::string& number, const std::string& target) {
  TPDFDictionary* dict = stream->Dict;
  TPDFDecodeResult decoded = stream->Decode();
  const std::string last = decoded.ImageFilter;
  if (last != "CCITTFaxDecode" && last != "JBIG2Decode")
    return qmtool::Fail(1, "object " + number + " is not a CCITT or JBIG2 image");
  TPDFDictionary* decodeParms = decoded.ImageParms;
  std::string data = std::move(decoded.Data);

  int32_t width = 0, height = 0;
  std::vector<uint8_t> rows;  // 1 = black in the filter's own sense, see below
  bool zeroIsBlack;           // what a sample of 0 means before Decode
  if (last == "JBIG2Decode") {
    std::string globals;
    if (TPDFObject* g = decodeParms ? ResolvedItem(decodeParms->GetValue("JBIG2Globals")) : nullptr; g && g->IsStream())
      g->AsStream()->DecodeWith(globals);
    pdfbase::TJBIG2Page page;
    if (!pdfbase::DecodeJBIG2Page(
            reinterpret_cast<const uint8_t*>(data.data()), data.size(),
            reinterpret_cast<const uint8_t*>(globals.data()), globals.size(), page,
            pdfbase::TJBIG2Limits{engine::EngineLimits().MaxImagePixels, engine::EngineLimits().MaxJBIG2Symbols}))
      return qmtool::Fail(1, "JBIG2 data could not be decoded");
    width = page.width;
    height = page.height;
    rows = std::move(page.bits);
    // The decoder gives JBIG2's own bits (1 black); as filter output those are inverted, so that a
    // sample of 0 is black, which the inversion below undoes again.
    for (auto& b : rows) b = static_cast<uint8_t>(~b);
    zeroIsBlack = true;
  } else {
    pdfbase::TCCITTFaxParams p;
    p.K = IntOf(decodeParms, "K", 0);
    p.Columns = IntOf(decodeParms, "Columns", 1728);
    p.Rows = IntOf(decodeParms, "Rows", 0);
    p.EndOfLine = BoolOf(decodeParms, "EndOfLine", false);
    p.EncodedByteAlign = BoolOf(decodeParms, "EncodedByteAlign", false);
    p.EndOfBlock = BoolOf(decodeParms, "EndOfBlock", true);
    p.BlackIs1 = BoolOf(decodeParms, "BlackIs1", false);
    p.DamagedRowsBeforeError = IntOf(decodeParms, "DamagedRowsBeforeError", 0);
    pdfbase::TCCITTByteArray in(data.begin(), data.end()), samples;
    pdfbase::TCCITTFaxResult r = pdfbase::DecodeCCITTFax(
        in, p, IntOf(dict, "Height", 0), samples,
        pdfbase::TCCITTLimits{engine::EngineLimits().MaxImagePixels, engine::EngineLimits().MaxDecodedStreamSize});
    if (r.Rows <= 0 || samples.empty()) return qmtool::Fail(1, "CCITT data could not be decoded: " + r.Error);
    width = p.Columns;
    height = r.Rows;
    rows = std::move(samples);
    zeroIsBlack = true;  // a sample of 0 is black in a 1-bit image or paints in an image mask
  }
  // Decode [1 0] swaps the meaning of the two sample values.
  bool inverted = false;
  if (TPDFObject* d = ResolvedItem(dict->GetValue("Decode")); d && d->IsArray() && d->AsArray()->GetCount() >= 2) {
    TPDFObject* d0 = ResolvedItem(d->AsArray()->GetItem(0));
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
  return WriteOutput(target, pbm);
}

// The decoded bitmap as PNM: P4 for 1-bit pictures (1 black), P5 for grey, P6 for colour.
std::string BitmapAsPNM(const platform::TBitmap& b, bool grey) {
  const int32_t w = b.Width(), h = b.Height();
  const bool mono = b.PixelFormat() == platform::TPixelFormat::pf1bit;
  std::string out = std::string(mono   ? "P4"
                                : grey ? "P5"
                                       : "P6") +
                    "\n" + std::to_string(w) + " " + std::to_string(h) + (mono ? "\n" : "\n255\n");
  for (int32_t y = 0; y < h; ++y) {
    if (mono) {
      std::string line(size_t(w + 7) / 8, '\0');
      for (int32_t x = 0; x < w; ++x)
        if (b.GetPixel(x, y) == platform::clBlack) line[size_t(x) / 8] |= static_cast<char>(0x80 >> (x % 8));
      out += line;
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      const platform::TColor c = b.GetPixel(x, y);
      out += static_cast<char>(platform::GetRValue(c));
      if (grey) continue;
      out += static_cast<char>(platform::GetGValue(c));
      out += static_cast<char>(platform::GetBValue(c));
    }
  }
  return out;
}

int RunImage(const qmtool::Args& args) {
  const std::string usage = "usage: qmtool image [--password P] [--raw] FILE OBJNUM OUT.png|OUT.pnm|OUT.pbm";
  qmtool::Args a;
  bool raw = false;
  for (const auto& s : args) {
    if (s == "--raw")
      raw = true;
    else
      a.push_back(s);
  }
  TPDFDocument doc;
  qmtool::DocumentArgs parsed;
  int32_t result = 0;
  if (int rc = qmtool::StartDocumentCommand(a, 3, usage, doc, parsed, result); rc >= 0) return rc;
  if (int rc = qmtool::RequireLoaded(parsed.files[0], doc, result); rc >= 0) return rc;
  const std::string& number = parsed.files[1];
  const std::string& target = parsed.files[2];
  TPDFObject* obj = doc.ResolveObject(std::atoi(number.c_str()));
  TPDFStream* stream = obj ? obj->AsStream() : nullptr;
  if (!stream) return qmtool::Fail(1, "object " + number + " is not a stream");
  std::string ext = target.size() >= 4 ? target.substr(target.size() - 4) : std::string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".pbm" && !raw) return WriteFaxPage(stream, number, target);
  if (ext != ".png" && ext != ".pnm" && ext != ".ppm" && ext != ".pgm" && ext != ".pbm") return qmtool::Fail(2, usage);

  TPDFImageDecoder decoder;
  decoder.KeepBitmap = true;
  decoder.LoadFromObject(stream);
  if (decoder.Failed) return qmtool::Fail(1, parsed.files[0] + ": " + decoder.FailReason);
  if (!decoder.Bitmap || decoder.Bitmap->Empty()) return qmtool::Fail(1, "object " + number + " gives no picture");
  platform::TBitmap& picture = *decoder.Bitmap;
  if (raw || ext != ".png") return WriteOutput(target, BitmapAsPNM(picture, decoder.ColorSpace == "DeviceGray"));

  // An image and its mask meet at the larger of their sizes, as the renderer receives them.
  if (decoder.MaskBitmap && !decoder.MaskBitmap->Empty() && (decoder.MaskKind == 2 || decoder.MaskKind == 3)) {
    if (!decoder.BuildDrawData()) return qmtool::Fail(1, parsed.files[0] + ": " + decoder.FailReason);
    return WriteOutput(target, decoder.EncodedData->AsString());
  }
  // The encoder reads the picture in its own format and writes into the file: a 1-bit picture is
  // never made 24-bit whole, and the PNG is not held beside the file.
  TPNGWriter writer(&picture);
  if (!decoder.ICCProfile.empty()) writer.SetICCProfile(decoder.ICCProfile);
  return WriteOutputWith(target, [&](platform::TStream& S) { writer.SaveToStream(S); });
}

}  // namespace

QMTOOL_COMMAND(image, "image", "[--password P] [--raw] FILE OBJNUM OUT.png|OUT.pnm|OUT.pbm", RunImage);
