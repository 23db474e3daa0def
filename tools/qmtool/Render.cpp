// qmtool render [--password P] [--box N] [--kind K] [--nplr LIB] [--gdi] [--g4] [--quality Q] [--no-annots] FILE PAGE
//               DPI OUT
// renders page PAGE at DPI dots per inch through the page tree's render entry points and writes OUT,
// its format chosen by the extension:
//   .bmp format 0, .jpg/.jpeg 1 (--quality, 75 by default), .png 5, .gif 6, .tif/.tiff 7 (10 with
//   --g4), .eps 4 (the page as Encapsulated PostScript in its own user space; DPI is not used), .html
//   9 (an HTML5 canvas page drawing the page's paths at DPI), and
//   .ppm: a binary PPM (P6) of the bitmap format 0 renders, for comparisons with other renderers
//   (pdftoppm, mutool draw).
// --box is the page box (1 MediaBox .. 5 ArtBox, 2 CropBox by default); --gdi draws with GDI instead
// of GDI+; --no-annots draws neither annotations nor form fields (the page content alone, as
// pdftoppm -hide-annotations draws it); --kind 0 (default) is the default back end, 7 the GDI+ metafile output (format
// 8), 11 the cairo entry point (also for PPM; cairo is loaded from libcairo.so.2), 13 the native-renderer
// entry point (RenderPageToStream3), which draws through the native renderer library LIB given with --nplr (the
// option implies kind 13; without a library that kind draws nothing). Prints one JSON object:
//   {"result":true,"format":F,"kind":K,"error":"...","bytes":N,"dpi":D,"width":W,"height":H,
//    "warnings": [...], "warnings_dropped": N}
// with format -1 for PPM; dpi is the resolution used (lowered for pages too large to render), width
// and height the bitmap's (0 where no bitmap was drawn); the warnings are the document's diagnostics
// once the page is drawn (the load's repairs and what the drawing went on past: damaged fonts and
// images, unknown colour spaces, content cut short), each as qmtool info prints them. Kind 0 renders as
// RenderPageToStream does, by the same two steps (RenderPage, then WriteRenderedPage), so that the measure can be
// printed. OUT is written only when the result is true, and replaced whole (a FIFO or a device is written in
// place); a false result also says its error on standard error, naming OUT and the system's reason when a write failed.
// Exit 0 when the result is true, 1 when it is false or the document does not load, 2 for usage errors and files that
// cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "platform/files/ReplacingFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/DocumentInfo.h"
#include "tools/qmtool/Json.h"

namespace {

constexpr const char* kRenderUsage =
    "[--password P] [--box N] [--kind K] [--nplr LIB] [--gdi] [--g4] [--quality Q] [--no-annots] FILE PAGE DPI "
    "OUT.{bmp,jpg,png,gif,tif,ppm,eps,html}";

constexpr int32_t kPPM = -1;

// The format an output name asks for, or -2 for none known.
int32_t FormatOf(const std::string& Out, bool G4) {
  const size_t dot = Out.find_last_of('.');
  if (dot == std::string::npos) return -2;
  std::string ext = Out.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bmp") return 0;
  if (ext == "jpg" || ext == "jpeg") return 1;
  if (ext == "png") return 5;
  if (ext == "gif") return 6;
  if (ext == "tif" || ext == "tiff") return G4 ? 10 : 7;
  if (ext == "ppm") return kPPM;
  if (ext == "eps") return 4;
  if (ext == "wmf") return 2;
  if (ext == "emf") return 3;
  if (ext == "html" || ext == "htm") return 9;
  return -2;
}

// Blue, green, red pixels as red, green, blue: five pixels at once, 16 bytes read and stored where
// 15 are used (the 16th is written over by the next block); returns the pixels done, leaving the last
// ones (up to six) to the caller so that no read passes the row.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) size_t SwapBlocksSSSE3(const uint8_t* S, uint8_t* D, size_t W) {
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t x = 0;
  for (; x + 6 <= W; x += 5, S += 15, D += 15)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S)), swap));
  return x;
}
#endif

void SwapRow(const uint8_t* S, uint8_t* D, size_t W) {
  size_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) x = SwapBlocksSSSE3(S, D, W);
#endif
  for (; x < W; ++x) {
    D[3 * x] = S[3 * x + 2];
    D[3 * x + 1] = S[3 * x + 1];
    D[3 * x + 2] = S[3 * x];
  }
}

// A binary PPM of a 24-bit bitmap (rows top-down, blue-green-red), written in blocks of rows: a
// page at 300 dpi is thousands of rows, one write each would cost more than the swap.
void WritePPM(const platform::TBitmap& Bitmap, platform::TStream& Out) {
  const std::string header =
      "P6\n" + std::to_string(Bitmap.Width()) + " " + std::to_string(Bitmap.Height()) + "\n255\n";
  Out.WriteString(header);
  const size_t rowBytes = size_t(Bitmap.Width()) * 3;
  if (rowBytes == 0) return;
  const size_t rowsPerBlock = std::max<size_t>(1, (size_t(1) << 16) / rowBytes);
  std::vector<uint8_t> block(rowBytes * rowsPerBlock);
  for (int32_t y = 0; y < Bitmap.Height();) {
    uint8_t* d = block.data();
    for (size_t n = 0; n < rowsPerBlock && y < Bitmap.Height(); ++n, ++y) {
      SwapRow(Bitmap.ScanLine(y), d, size_t(Bitmap.Width()));
      d += rowBytes;
    }
    Out.WriteBuffer(block.data(), int64_t(d - block.data()));
  }
}

// What the command line asks for.
struct TRenderRequest {
  double box = 2, kind = 0, quality = 75;
  bool gdi = false, g4 = false, noAnnots = false;
  std::string nplr;
  qmtool::DocumentArgs args;  // FILE PAGE DPI OUT and the password
  int32_t page = 0;
  double dpi = 0;
  int32_t format = 0;
};

int RenderUsageFailure() { return qmtool::Fail(2, std::string("usage: render ") + kRenderUsage); }

// The options before the file arguments; what is not one of them stays in Rest.
bool ParseRenderOptions(const qmtool::Args& a, TRenderRequest& q, qmtool::Args& rest) {
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] == "--box" || a[i] == "--kind" || a[i] == "--quality") && i + 1 < a.size()) {
      double& target = a[i] == "--box" ? q.box : a[i] == "--kind" ? q.kind : q.quality;
      if (!qmtool::ParseNumberArg(a[i + 1], target)) return false;
      ++i;
    } else if (a[i] == "--nplr" && i + 1 < a.size()) {
      q.nplr = a[++i];
      q.kind = 13;
    } else if (a[i] == "--gdi") {
      q.gdi = true;
    } else if (a[i] == "--g4") {
      q.g4 = true;
    } else if (a[i] == "--no-annots") {
      q.noAnnots = true;
    } else {
      rest.push_back(a[i]);
    }
  }
  return true;
}

// The command line into a request: -1 when it is one, else the exit code of the failure reported.
int ParseRender(const qmtool::Args& a, TRenderRequest& q) {
  qmtool::Args rest;
  if (!ParseRenderOptions(a, q, rest)) return RenderUsageFailure();
  const bool kindKnown = q.kind == 0 || q.kind == 7 || q.kind == 11 || q.kind == 13;
  if (!(q.box >= 1 && q.box <= 5 && q.box == std::trunc(q.box)) || !kindKnown || !(q.quality >= 0 && q.quality <= 100))
    return RenderUsageFailure();
  // "--password P" stays with the file arguments for the shared parser.
  if (!qmtool::ParseDocumentArgs(rest, q.args) || q.args.files.size() != 4) return RenderUsageFailure();
  double pageNumber = 0;
  if (!qmtool::ParseNumberArg(q.args.files[1], pageNumber) || pageNumber < 1 || pageNumber > 2147483647 ||
      pageNumber != std::trunc(pageNumber) || !qmtool::ParseNumberArg(q.args.files[2], q.dpi) ||
      !(q.dpi > 0 && q.dpi <= 10000))
    return RenderUsageFailure();
  q.page = int32_t(pageNumber);
  const std::string& out = q.args.files[3];
  q.format = FormatOf(out, q.g4);
  if (q.format == -2)
    return qmtool::Fail(2, "'" + out + "': unknown output format (bmp, jpg, png, gif, tif, ppm, eps, html, wmf, emf)");
  if (q.kind == 7) {
    if (q.format == kPPM) return qmtool::Fail(2, "--kind 7 writes the GDI+ metafile format, not PPM");
    q.format = 8;
  }
  if (q.format == kPPM && q.kind != 0 && q.kind != 11)
    return qmtool::Fail(2, "PPM is written from the default back end and cairo only");
  return -1;
}

// What a render left: whether the page was written, the resolution used, the bitmap's size (none
// when the back end wrote the file itself) and why it was not written.
struct TRenderOutcome {
  bool ok = false;
  double used = 0;
  int32_t width = 0, height = 0;
  std::string error;
};

// The raster formats of the default back end and cairo's PPM are written here from the rendered
// bitmap; the back ends write the others themselves.
bool ThroughBitmap(const TRenderRequest& q) {
  const int32_t f = q.format;
  return (q.kind == 0 && f != 8 && f != 4 && f != 9 && f != 2 && f != 3) || (q.kind == 11 && f == kPPM);
}

void RenderFromBitmap(engine::TPDFDocument& doc, const TRenderRequest& q,
                      const std::vector<engine::TPDFOCGState>& states, const engine::TGDIPlusSettings& settings,
                      platform::TStream& stream, TRenderOutcome& o) {
  std::unique_ptr<engine::TPDFRenderer> r =
      doc.PageTree->RenderPage(q.page, uint8_t(q.kind), states, int32_t(q.box), settings, q.dpi, u"libcairo.so.2");
  o.used = r->Resolution;
  o.width = r->WorkBitmap->Width();
  o.height = r->WorkBitmap->Height();
  if (q.format != kPPM) {
    o.ok = engine::TPDFPageTree::WriteRenderedPage(*r, q.format, stream, uint8_t(q.quality), o.error);
  } else if (!r->WorkBitmap->Empty() && !r->BackEndFailed) {
    o.error = r->ErrorText;
    WritePPM(*r->WorkBitmap, stream);
    o.ok = true;
  } else {
    o.error = r->ErrorText.empty() ? "the page was not rendered into a bitmap" : r->ErrorText;
  }
}

void RenderThroughBackEnd(engine::TPDFDocument& doc, const TRenderRequest& q,
                          const std::vector<engine::TPDFOCGState>& states, const engine::TGDIPlusSettings& settings,
                          platform::TStream& stream, TRenderOutcome& o) {
  const uint8_t quality = uint8_t(q.quality);
  const int32_t box = int32_t(q.box);
  if (q.kind == 11)
    o.ok = doc.PageTree->RenderPageToStream2(q.page, q.format, states, box, o.error, stream, u"libcairo.so.2", quality,
                                             q.dpi);
  else if (q.kind == 13)
    o.ok = doc.PageTree->RenderPageToStream3(q.page, q.format, states, box, o.error, stream,
                                             platform::FileNameToWide(q.nplr), quality, q.dpi);
  else
    o.ok = doc.PageTree->RenderPageToStream(q.page, q.format, states, box, o.error, stream, settings, quality, q.dpi);
}

int RunRender(const qmtool::Args& a) {
  TRenderRequest q;
  if (int code = ParseRender(a, q); code >= 0) return code;
  const std::string& in = q.args.files[0];
  const std::string& out = q.args.files[3];
  engine::TPDFDocument doc;
  int32_t result = 2;
  std::string message;
  if (!qmtool::LoadDocumentFile(in, q.args.password, doc, result, message)) return qmtool::Fail(2, message);
  if (int code = qmtool::RequireLoaded(in, doc, result); code >= 0) return code;
  if (q.page > doc.PageTree->GetPageCount()) return qmtool::Fail(1, "'" + in + "': no page " + std::to_string(q.page));

  engine::TGDIPlusSettings settings;
  engine::InitGDIPlusSettings(settings);
  settings.UseGDIPlus = !q.gdi;
  if (q.noAnnots) settings.DrawAnnotations = settings.DrawFormFields = false;
  std::vector<engine::TPDFOCGState> states;
  doc.GetOCGViewStates(states);

  TRenderOutcome o;
  o.used = q.dpi;
  int64_t bytes = 0;
  // Kept past the writing: a write that came short says why (a full disk) only to the file.
  std::unique_ptr<platform::TPDFReplacingFile> target;
  const auto writeFailure = [&]() -> std::string {
    const std::string reason = target != nullptr ? target->WriteFailure() : std::string();
    return reason.empty() ? reason : "cannot write '" + out + "': " + reason;
  };
  try {
    target = std::make_unique<platform::TPDFReplacingFile>(out);
    platform::TStream& stream = target->Stream();
    if (ThroughBitmap(q))
      RenderFromBitmap(doc, q, states, settings, stream, o);
    else
      RenderThroughBackEnd(doc, q, states, settings, stream, o);
    bytes = stream.Size();
    if (o.ok && !target->Commit(message)) return qmtool::Fail(1, message);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    if (const std::string why = writeFailure(); !why.empty()) return qmtool::Fail(1, why);
    return qmtool::Fail(1, "'" + in + "' page " + std::to_string(q.page) + ": " + e.what());
  }
  if (!o.ok) {
    bytes = 0;
    if (const std::string why = writeFailure(); !why.empty()) o.error = why;
    if (o.error.empty()) o.error = "page " + std::to_string(q.page) + " was not written";
    std::fprintf(stderr, "qmtool: '%s' page %d: %s\n", in.c_str(), q.page, o.error.c_str());
  }
  std::printf(
      "{\"result\":%s,\"format\":%d,\"kind\":%d,\"error\":%s,\"bytes\":%lld,\"dpi\":%s,\"width\":%d,"
      "\"height\":%d,%s}\n",
      o.ok ? "true" : "false", q.format, int(q.kind), qmtool::JsonBytes(o.error).c_str(), static_cast<long long>(bytes),
      qmtool::JsonNumber(o.used).c_str(), o.width, o.height, qmtool::WarningsJson(doc.Diagnostics).c_str());
  return o.ok ? 0 : 1;
}

}  // namespace

QMTOOL_COMMAND(render, "render", kRenderUsage, RunRender);
