// qmtool fontpdf [--embed 0|1|2] [--kerning] [--type0] [--size S] FAMILY TEXT OUT: TEXT (UTF-8) at
// (72, 720) on one page in a standard font, an installed font ("Family [Bold] {1251}") or a Type0
// font over a subset; prints what was written as one JSON object.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/api/fonts/Font.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

// The position in this table is the number handed to AddStandardFont, so the order must not
// change.
const char* const kStandardNames[14] = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
    "Symbol",      "ZapfDingbats",
};

// The match is exact and minds case: "Symbol" gives 12, "symbol" gives -1 and is then looked for
// as an installed font.
int32_t StandardIndex(const std::string& Name) {
  for (int32_t i = 0; i < 14; ++i)
    if (Name == kStandardNames[i]) return i;
  return -1;
}

// Options and the three plain arguments may be mixed in any order. Exit code 2 stands for wrong
// usage, 1 for a font that cannot be set up or used.
int RunFontPdf(const qmtool::Args& a) {
  const std::string usage = "fontpdf [--embed 0|1|2] [--kerning] [--type0] [--size S] FAMILY TEXT OUT";
  int32_t embed = 1;
  bool kerning = false, type0 = false;
  double size = 12;
  std::vector<std::string> rest;
  for (size_t i = 0; i < a.size(); ++i) {
    // As the last argument, with no value after it, --embed fails this test and ends in the "--"
    // branch below, which prints the usage.
    if (a[i] == "--embed" && i + 1 < a.size()) {
      if (a[i + 1] != "0" && a[i + 1] != "1" && a[i + 1] != "2") return qmtool::Fail(2, "usage: " + usage);
      embed = a[++i][0] - '0';
    } else if (a[i] == "--size" && i + 1 < a.size()) {
      char* end = nullptr;
      size = std::strtod(a[i + 1].c_str(), &end);
      // The number must take up the whole argument, so "12pt" is refused. Writing the range as a
      // negated condition also refuses "nan", for which both comparisons are false.
      if (a[i + 1].empty() || *end != '\0' || !(size > 0 && size < 10000)) return qmtool::Fail(2, "usage: " + usage);
      ++i;
    } else if (a[i] == "--kerning") {
      kerning = true;
    } else if (a[i] == "--type0") {
      type0 = true;
    } else if (a[i].rfind("--", 0) == 0) {
      // An unknown option is an error and not text, so neither FAMILY, TEXT nor OUT can begin with
      // "--".
      return qmtool::Fail(2, "usage: " + usage);
    } else {
      rest.push_back(a[i]);
    }
  }
  if (rest.size() != 3) return qmtool::Fail(2, "usage: " + usage);
  const std::string& family = rest[0];
  const std::u16string text = platform::Utf8ToUtf16(rest[1]);

  engine::TPDFDocument doc;
  std::string json;
  try {
    doc.NewDocument();
    engine::TPDFFont* font = nullptr;
    const int32_t standard = StandardIndex(family);
    // --type0 is asked first, so "--type0 Helvetica" does not become the standard font. A standard
    // font takes no notice of --embed and --kerning, and the values 1 and 2 of --embed differ only
    // for a font added by AddTrueTypeFont.
    if (type0) {
      font = doc.AddUnicodeFont(family, u" ", embed != 0);
    } else if (standard >= 0) {
      font = doc.AddStandardFont(standard);
    } else {
      font = doc.AddTrueTypeFont(family, embed != 0, kerning, embed == 2);
    }
    if (font == nullptr) return qmtool::Fail(1, "'" + family + "': the font could not be set up");
    std::u16string shown;
    font->EncodeText(text, shown);
    if (type0) {
      // The subset is made from the characters marked here, so marking has to come before
      // FinishUsedCharacters, and both come before the font is put on the page.
      font->MarkUsedCharacters(shown);
      if (!font->FinishUsedCharacters()) return qmtool::Fail(1, "'" + family + "': the subset could not be made");
    }
    engine::TPDFPageTree& tree = *doc.PageTree;
    tree.SelectPage(1);
    tree.AddFontResource(font);
    tree.Painter->SetFont(font, size);
    tree.Painter->DrawText(shown, 72, 720);
    // For a TrueType font the kind itself tells whether the program is embedded; a Type0 font has
    // one kind for both cases, so its Embed flag is asked.
    const bool embedded =
        font->Kind == engine::fontTrueTypeEmbedded || (font->Kind == engine::fontType0 && font->Embed);
    const size_t glyphs = font->Kind == engine::fontType0 ? font->UsedChars.size() : shown.size();
    // Put together while the font is at hand but printed only after the save, so that a report on
    // standard output means OUT was written.
    json = "{\"kind\":" + std::to_string(font->Kind) + ",\"basefont\":" + qmtool::JsonBytes(font->BaseFontName) +
           ",\"face\":" + qmtool::JsonBytes(font->FaceName) + ",\"embedded\":" + (embedded ? "true" : "false") +
           ",\"glyphs\":" + std::to_string(glyphs) + ",\"dropped\":" + std::to_string(text.size() - shown.size()) + "}";
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, "'" + family + "': " + e.what());
  }
  // Here 0 is success, unlike StartDocumentCommand and RequireLoaded in the other commands, where
  // a negative value means go on.
  if (int code = qmtool::SaveDocumentFile(doc, rest[2]); code != 0) return code;
  std::printf("%s\n", json.c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(fontpdf, "fontpdf", "[--embed 0|1|2] [--kerning] [--type0] [--size S] FAMILY TEXT OUT", RunFontPdf);
