// qmtool glyphprog: the glyph programs of a Type 1 or CFF font program, as the decoder holds them.
//   qmtool glyphprog FILE OBJNUM KEY...     program stream OBJNUM of a PDF, loaded as the font
//                                           collection loads it for its descriptor entry
//   qmtool glyphprog --raw FONTFILE KEY...  a PFB, PFA, CFF or OpenType file
#include <cstdio>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/type1/Type1Decoder.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

int PrintPrograms(engine::TPDFType1Decoder& d, const qmtool::Args& a, size_t FirstKey) {
  std::string out = "{\"unitScale\": " + qmtool::JsonNumber(d.UnitScale) +
                    ", \"glyphs\": " + std::to_string(d.CharStrings.size()) + ", \"programs\": {";
  for (size_t i = FirstKey; i < a.size(); ++i) {
    d.DecodeGlyph(a[i]);
    out += std::string(i > FirstKey ? ", " : "") + qmtool::JsonBytes(a[i]) + ": [";
    for (size_t j = 0; j < d.GlyphProgram.size(); ++j)
      out += std::string(j ? ", " : "") + qmtool::JsonBytes(d.GlyphProgram[j]);
    out += "]";
  }
  out += "}}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int RunGlyphProg(const qmtool::Args& a) {
  const char* usage = "usage: glyphprog FILE OBJNUM KEY... | glyphprog --raw FONTFILE KEY...";
  if (a.size() < 2) return qmtool::Fail(2, usage);
  engine::TPDFType1Decoder d;
  if (a[0] == "--raw") {
    std::string bytes;
    if (!qmtool::ReadWholeFile(a[1], bytes)) return qmtool::Fail(2, a[1] + ": cannot be read");
    if (!d.LoadFontFileData(bytes) || d.CharStrings.empty())
      return qmtool::Fail(1, a[1] + ": no Type 1 or CFF program could be read");
    return PrintPrograms(d, a, 2);
  }
  if (a[1].empty() || a[1].find_first_not_of("0123456789") != std::string::npos || a[1].size() > 9)
    return qmtool::Fail(2, usage);
  engine::TPDFDocument doc;
  int32_t result = 0;
  std::string message;
  if (!qmtool::LoadDocumentFile(a[0], u"", doc, result, message)) return qmtool::Fail(2, message);
  if (int code = qmtool::RequireLoaded(a[0], doc, result); code >= 0) return code;
  const int32_t number = std::stoi(a[1]);
  for (const auto& p : engine::FindEmbeddedFontPrograms(doc)) {
    if (p.Object != number) continue;
    if (!d.LoadEmbeddedProgram(p.Stream, p.Entry) || d.CharStrings.empty())
      return qmtool::Fail(1, a[0] + ": object " + a[1] + " holds no Type 1 or CFF program that can be read");
    return PrintPrograms(d, a, 2);
  }
  return qmtool::Fail(1, a[0] + ": object " + a[1] + " is no embedded font program");
}

}  // namespace

QMTOOL_COMMAND(glyphprog, "glyphprog", "FILE OBJNUM KEY... | --raw FONTFILE KEY...", RunGlyphProg);
