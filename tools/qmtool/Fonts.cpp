// Font subcommands:
//   qmtool fontfiles FILE [OBJNUM OUT]   the embedded font programs of a document; with OBJNUM, that
//                                        program decoded into OUT (exit 1 when it is no stream)
//   qmtool ttf FONTFILE                  what the TrueType parser reads from an sfnt file
//   qmtool cmap NAME|FILE [HEXCODE...]   a predefined or file CMap and the CIDs or units of codes
//   qmtool fontsub BASEFONT [--flags N]  the installed face a font without program is drawn with
//   qmtool fonts FILE PAGE               the font records a page's text loads:
//     {"fonts": [{"key", "subtype", "basefont", "face", "embedded", "rasterizer", "family", "file",
//                 "cmap", "composite"}]}
//   qmtool glyphs FILE PAGE              every glyph the page's visible text places, in content order,
//     with its origin in default user space and its advance, in points:
//     {"glyphs": [{"font", "key", "x", "y", "advance"}]}
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/Renderer.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/RasterizerFactory.h"
#include "engine/render/fonts/TrueTypeParser.h"
#include "platform/gdi/fonts/FontFamilies.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/Json.h"

namespace {

// A JSON string of bytes: ASCII as it is, other bytes as the Latin-1 character of their value.
std::string JsonBytes(const std::string& s) {
  // The loop variable is unsigned so that byte E9 becomes U+00E9; a signed char would be widened
  // to FFE9.
  std::u16string w;
  for (unsigned char c : s) w += char16_t(c);
  return qmtool::JsonWide(w);
}

// UTF-8 text as a JSON string.
std::string JsonUtf8(const std::string& s) {
  // The lead byte tells how many bytes make up the character, and each following byte gives its
  // low six bits: E2 82 AC is 2 << 12 | 2 << 6 | 2C hex, which is U+20AC, the euro sign. The tests
  // against the size keep the reads inside the string.
  std::u16string w;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size())
      cp = (c & 7u) << 18 | (s[i + 1] & 63u) << 12 | (s[i + 2] & 63u) << 6 | (s[i + 3] & 63u), n = 4;
    else if (c >= 0xE0 && i + 2 < s.size())
      cp = (c & 15u) << 12 | (s[i + 1] & 63u) << 6 | (s[i + 2] & 63u), n = 3;
    else if (c >= 0xC0 && i + 1 < s.size())
      cp = (c & 31u) << 6 | (s[i + 1] & 63u), n = 2;
    // JsonWide takes UTF-16, so a character above U+FFFF needs two units. For U+1F600 the rest
    // after taking off 10000 hex is F600; its upper bits give D83D and its lower ten bits DE00.
    if (cp >= 0x10000) {
      w += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      w += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      w += char16_t(cp);
    }
    i += n;
  }
  return qmtool::JsonWide(w);
}

// Numbers as a JSON array, "[]" for an empty vector. std::to_string writes small integer types as
// numbers too, where a stream could print them as characters.
template <class T>
std::string JsonList(const std::vector<T>& v) {
  std::string r = "[";
  for (size_t i = 0; i < v.size(); ++i) r += (i ? "," : "") + std::to_string(v[i]);
  return r + "]";
}

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Reads the whole file first, since the parser works on bytes in memory, then prints the advance
// widths and each encoding record in full. The output of a large font is accordingly long.
int RunTtf(const qmtool::Args& a) {
  if (a.size() != 1) return qmtool::Fail(2, "usage: ttf FONTFILE");
  std::string bytes;
  if (!qmtool::ReadWholeFile(a[0], bytes)) return qmtool::Fail(2, a[0] + ": cannot be read");
  engine::TPDFTrueTypeParser font;
  font.LoadFromString(bytes);
  engine::TPDFTTheadTable head;
  font.GetHead(head);
  char version[32];
  // "%g" leaves out trailing zeros: a version of 1.0 is printed as 1, where std::to_string would
  // give 1.000000.
  std::snprintf(version, sizeof version, "%g", font.Version);
  std::string out = "{\"version\": " + JsonBytes(version) + ", \"unitsPerEm\": " + std::to_string(head.UnitsPerEm) +
                    ", \"glyphs\": " + std::to_string(font.GetGlyphCount()) +
                    ", \"cff\": " + std::to_string(font.GetCFFOffset()) +
                    ", \"advances\": " + JsonList(font.Hmtx.AdvanceWidths) + ", \"cmaps\": [";
  for (size_t i = 0; i < font.Cmap.EncodingRecords.size(); ++i) {
    const auto& r = font.Cmap.EncodingRecords[i];
    out += std::string(i ? ", " : "") + "{\"platform\": " + std::to_string(r.PlatformID) +
           ", \"encoding\": " + std::to_string(r.EncodingID) + ", \"format\": " + std::to_string(r.Format) +
           ", \"codes\": " + JsonList(r.Codes) + ", \"glyphs\": " + JsonList(r.Glyphs) + "}";
  }
  Print(out + "]}");
  return 0;
}

// Loads one CMap into a collection of its own, by name or from a file, and then looks up each code
// given. Without codes it prints only the map's properties and an empty "map".
int RunCMap(const qmtool::Args& a) {
  if (a.empty()) return qmtool::Fail(2, "usage: cmap NAME|FILE [HEXCODE...]");
  engine::TPDFFontCollection fonts;
  int32_t index = -1;
  // The predefined names are tried first, so a file that has such a name must be given with a
  // path, as in "./NAME".
  if (engine::PredefinedCMapNumber(a[0]) > 0) {
    index = fonts.LoadPredefinedCMap(a[0]);
  } else {
    std::string text;
    if (!qmtool::ReadWholeFile(a[0], text)) return qmtool::Fail(2, a[0] + ": neither a predefined CMap nor a file");
    // The map is registered under the bare file name, so "maps/Test-H" becomes "Test-H".
    index = fonts.AddCMapFromText(std::filesystem::path(a[0]).filename().string(), text);
    // A file may build on another CMap that it names. That one is loaded into the same collection
    // and linked by its index, so that the lookup below can go on to it. The name is copied first,
    // which keeps it independent of what loading does to the collection.
    const std::string parent = fonts.CMaps[size_t(index)]->UseCMapName;
    if (!parent.empty()) fonts.CMaps[size_t(index)]->ParentIndex = fonts.LoadPredefinedCMap(parent);
  }
  if (index < 0) return qmtool::Fail(1, a[0] + ": the CMap cannot be loaded");
  const engine::TVarnettePDFLibraryCMap& cmap = *fonts.CMaps[size_t(index)];
  std::string out = "{\"name\": " + JsonBytes(cmap.Name) + ", \"kind\": " + std::to_string(cmap.CMapKind) +
                    ", \"oneByte\": " + (cmap.HasOneByteCodes ? "true" : "false") +
                    ", \"parent\": " + JsonBytes(cmap.UseCMapName) + ", \"map\": {";
  for (size_t i = 1; i < a.size(); ++i) {
    uint32_t code = 0;
    // The parser expects a token as it stands in a CMap file, so the argument 8140 is passed as
    // "<8140>".
    if (!engine::ParseTokenValue("<" + a[i] + ">", code)) return qmtool::Fail(2, a[i] + ": not a hexadecimal code");
    std::vector<int32_t> values;
    // These maps lead from a code to a single CID. A negative answer means there is none and
    // leaves the list empty, so the code is still printed, with "[]".
    if (cmap.CMapKind == 2 || cmap.IsIdentity) {
      const int32_t cid = fonts.MapCodeToCID(index, static_cast<int32_t>(code));
      if (cid >= 0) values.push_back(cid);
    } else {
      // A Unicode map answers its UTF-16 units; a parent is asked when the map itself has none.
      for (int32_t at = index, depth = 0; at >= 0 && depth < 16 && values.empty(); ++depth) {
        std::array<uint16_t, 4> v;
        // n is the number of units filled in, at most the four that v holds; one code may stand
        // for several characters, or for one that takes two units.
        const int32_t n = fonts.CMaps[size_t(at)]->MapRange(code, v);
        for (int32_t k = 0; k < n; ++k) values.push_back(v[size_t(k)]);
        // A map that is its own parent ends the walk here. Longer circles are ended by the limit
        // of 16 steps, and a map without a parent by its negative index.
        if (fonts.CMaps[size_t(at)]->ParentIndex == at) break;
        at = fonts.CMaps[size_t(at)]->ParentIndex;
      }
    }
    out += std::string(i > 1 ? ", " : "") + JsonBytes(a[i]) + ": " + JsonList(values);
  }
  Print(out + "}}");
  return 0;
}

// Works in two steps: the engine picks a face name and style for the font name and flags, then the
// platform finds the installed file for that face. The second step can fail although the first
// gave an answer, which ends with exit code 1.
int RunFontSub(const qmtool::Args& a) {
  const char* usage = "usage: fontsub BASEFONT [--flags N]";
  if (a.size() != 1 && a.size() != 3) return qmtool::Fail(2, usage);
  int32_t flags = 0;
  if (a.size() == 3) {
    // Only digits, and at most nine of them, are let through, so std::stoi can neither throw nor
    // overflow: 999999999 still fits in 32 bits. A minus sign is refused as well.
    if (a[1] != "--flags" || a[2].empty() || a[2].find_first_not_of("0123456789") != std::string::npos ||
        a[2].size() > 9)
      return qmtool::Fail(2, usage);
    flags = std::stoi(a[2]);
  }
  const engine::TSubstituteFont face = engine::SubstituteInstalledFont(a[0], flags);
  platform::gdi::TInstalledFont installed;
  if (!platform::gdi::FindInstalledFont(face.Name, face.Bold, face.Italic, installed))
    return qmtool::Fail(1, face.Name + ": no installed font");
  // Names and paths from the system are UTF-8 and go through JsonUtf8; JsonBytes would turn each
  // byte of a non-ASCII letter into a character of its own.
  Print("{\"face\": " + JsonUtf8(face.Name) + ", \"bold\": " + (face.Bold ? "true" : "false") +
        ", \"italic\": " + (face.Italic ? "true" : "false") + ", \"family\": " + JsonUtf8(installed.Family) +
        ", \"file\": " + JsonUtf8(installed.File) + ", \"index\": " + std::to_string(installed.Index) + "}");
  return 0;
}

// The document is opened with an empty password. With one argument the font programs are listed;
// with three, one stream is decoded into OUT, and that may be any stream object, since nothing
// here asks whether it is a font.
int RunFontFiles(const qmtool::Args& a) {
  const char* usage = "usage: fontfiles FILE [OBJNUM OUT]";
  if (a.size() != 1 && a.size() != 3) return qmtool::Fail(2, usage);
  engine::TPDFDocument doc;
  int32_t result = 0;
  std::string message;
  if (!qmtool::LoadDocumentFile(a[0], u"", doc, result, message)) return qmtool::Fail(2, message);
  if (int code = qmtool::RequireLoaded(a[0], doc, result); code >= 0) return code;
  if (a.size() == 3) {
    if (a[1].empty() || a[1].find_first_not_of("0123456789") != std::string::npos || a[1].size() > 9)
      return qmtool::Fail(2, usage);
    engine::TPDFIndObj* obj = doc.FindIndObj(std::stoi(a[1]));
    engine::TPDFObject* value = obj ? obj->GetObject() : nullptr;
    // The kind has to be checked before the cast below, which does no check itself.
    if (!value || value->Kind != 'S') return qmtool::Fail(1, a[0] + ": object " + a[1] + " is no stream");
    std::string data;
    static_cast<engine::TPDFStream*>(value)->DecodeWith(data);
    // Opened only once the object is found and decoded, so a wrong object number leaves an
    // existing OUT as it was.
    FILE* out = std::fopen(a[2].c_str(), "wb");
    if (!out) return qmtool::Fail(1, a[2] + ": cannot be written");
    const bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    // The file is closed even after a short write. The result of closing counts too, because
    // buffered bytes may reach the disk only then and a full disk would show up here.
    if (std::fclose(out) != 0 || !ok) return qmtool::Fail(1, a[2] + ": cannot be written");
    return 0;
  }
  std::string out = "{\"fontfiles\": [";
  bool first = true;
  for (const auto& p : engine::FindEmbeddedFontPrograms(doc)) {
    // Each program is decoded just to measure it: "length" is the size after decoding, not the
    // stream's own Length entry.
    std::string data;
    p.Stream->DecodeWith(data);
    out += std::string(first ? "" : ", ") + "{\"object\": " + std::to_string(p.Object) +
           ", \"entry\": " + JsonBytes(p.Entry) + ", \"subtype\": " + JsonBytes(p.Subtype) +
           ", \"basefont\": " + JsonBytes(p.BaseFont) + ", \"length\": " + std::to_string(data.size()) + "}";
    first = false;
  }
  Print(out + "]}");
  return 0;
}

}  // namespace

// Interprets page PAGE of the document in the arguments at 72 dpi on a device that draws nothing, with
// Fonts as its collection. Returns -1 when the page was interpreted, else the exit code (reported).
int InterpretPage(const qmtool::Args& a, const char* usage, engine::TPDFDocument& Doc,
                  engine::TPDFFontCollection& Fonts, const std::function<void(const engine::TPDFPlacedGlyph&)>& OnGlyph,
                  engine::TPDFMatrix& PageMatrix) {
  // Doc and Fonts belong to the caller because what it prints afterwards, the font records and the
  // glyphs' font pointers, must outlive this function. The renderer itself is gone on return.
  qmtool::DocumentArgs args;
  engine::TPDFDocument* doc = &Doc;
  int32_t result = 2;
  if (int code = qmtool::StartDocumentCommand(a, 2, usage, *doc, args, result); code >= 0) return code;
  if (int code = qmtool::RequireLoaded(args.files[0], *doc, result); code >= 0) return code;
  char* end = nullptr;
  const long page = std::strtol(args.files[1].c_str(), &end, 10);
  // An empty argument reads as 0 and is refused with the other numbers below 1. The upper bound is
  // the largest 32-bit value, so the cast below keeps the number.
  if (end == nullptr || *end != '\0' || page < 1 || page > 2147483647)
    return qmtool::Fail(2, std::string("usage: ") + usage);
  engine::TPDFDictionary* dict = doc->PageTree->FindPage(static_cast<int32_t>(page));
  if (dict == nullptr) return qmtool::Fail(1, "'" + args.files[0] + "': no page " + std::to_string(page));
  engine::TPDFRenderer renderer(&Fonts);
  renderer.Page = dict;
  renderer.PageTree = doc->PageTree.get();
  // At 72 dpi one device unit is one point, so lengths on the device can be read as points.
  renderer.Resolution = 72;
  renderer.OutputKind = 0;
  // The view states of the optional content groups decide which content is shown, so they must be
  // in place before Render.
  doc->GetOCGViewStates(renderer.OCGStates);
  renderer.DeviceFactory = [] { return std::make_unique<engine::TPDFVantrel>(); };
  renderer.OnGlyph = OnGlyph;
  renderer.Render();
  // Taken after Render, from a renderer about to go out of scope; RunGlyphs needs it to turn
  // device positions back.
  PageMatrix = renderer.PageMatrix;
  return -1;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// Lists the collection as the interpretation of the page leaves it, so a font that is only named
// in the page's resources does not appear unless something on the page made the renderer load it.
int RunPageFonts(const qmtool::Args& a) {
  engine::TPDFDocument doc;
  engine::TPDFFontCollection fonts;
  // Set before the page is interpreted, since the "rasterizer" value printed below is told from
  // the rasterizer each record holds by then.
  fonts.CreateRasterizers = true;
  engine::TPDFMatrix m;
  // No glyph callback is needed here; the null pointer becomes an empty std::function.
  if (int code = InterpretPage(a, "fonts FILE PAGE", doc, fonts, nullptr, m); code >= 0) return code;
  std::string out = "{\"fonts\": [";
  for (size_t i = 0; i < fonts.Fonts.size(); ++i) {
    const engine::TPDFFontCollectionData& f = *fonts.Fonts[i];
    out += std::string(i ? ",\n  " : "\n  ") + "{\"key\": " + std::to_string(f.Key) +
           ", \"subtype\": " + JsonBytes(f.Subtype) + ", \"basefont\": " + JsonBytes(f.BaseFont) +
           ", \"face\": " + JsonBytes(f.FaceName) + ", \"embedded\": " + Bool(f.Embedded) + ", \"rasterizer\": \"" +
           engine::RasterizerKind(f.Rasterizer.get()) + "\"" + ", \"family\": " + JsonBytes(f.InstalledFamily) +
           ", \"file\": " + JsonUtf8(f.InstalledFile) + ", \"cmap\": " + JsonBytes(f.CMapName) +
           ", \"composite\": " + Bool(f.IsComposite) + "}";
  }
  Print(out + (fonts.Fonts.empty() ? "]}" : "\n]}"));
  return 0;
}

// The glyphs are first collected and only then printed, because the matrix that leads back to user
// space is known when InterpretPage returns.
int RunGlyphs(const qmtool::Args& a) {
  engine::TPDFDocument doc;
  engine::TPDFFontCollection fonts;
  fonts.CreateRasterizers = true;
  std::string out = "{\"glyphs\": [";
  size_t count = 0;
  engine::TPDFMatrix page{1, 0, 0, 1, 0, 0};
  std::vector<engine::TPDFPlacedGlyph> placed;
  auto collect = [&placed](const engine::TPDFPlacedGlyph& g) { placed.push_back(g); };
  if (int code = InterpretPage(a, "glyphs FILE PAGE", doc, fonts, collect, page); code >= 0) return code;
  // Device points back to default user space through the page's matrix at 72 dpi.
  const double det = page.a * page.d - page.b * page.c;
  for (const engine::TPDFPlacedGlyph& g : placed) {
    // Undoes X = a*x + c*y + e and Y = b*x + d*y + f. With the matrix 1 0 0 -1 0 792, the device
    // point (72, 72) gives dx 72, dy -720 and det -1, hence x 72 and y 720. A matrix that cannot
    // be inverted gives 0 for both, not a division by zero.
    const double dx = g.X - page.e, dy = g.Y - page.f;
    const double x = det != 0 ? (page.d * dx - page.c * dy) / det : 0;
    const double y = det != 0 ? (page.a * dy - page.b * dx) / det : 0;
    const engine::TPDFFontCollectionData* f = g.Font;
    // The name falls back from BaseFont to FaceName, and to an empty string for a glyph without a
    // font record, so the entry is printed in any case.
    const std::string font = f == nullptr ? std::string() : f->BaseFont.empty() ? f->FaceName : f->BaseFont;
    // count is 0 only for the first glyph, which takes no comma, and still 0 after the loop when
    // the page placed none; the closing bracket then follows without a line break.
    out += std::string(count++ ? ",\n  " : "\n  ") + "{\"font\": " + JsonBytes(font) +
           ", \"key\": " + JsonBytes(g.Key) + ", \"x\": " + qmtool::JsonNumber(x) +
           ", \"y\": " + qmtool::JsonNumber(y) + ", \"advance\": " + qmtool::JsonNumber(g.Advance) + "}";
  }
  Print(out + (count == 0 ? "]}" : "\n]}"));
  return 0;
}

// ttf, cmap and fontsub work without a PDF document, fontfiles loads one but interprets no page,
// and fonts and glyphs share InterpretPage.
QMTOOL_COMMAND(ttf, "ttf", "FONTFILE", RunTtf);
QMTOOL_COMMAND(cmap, "cmap", "NAME|FILE [HEXCODE...]", RunCMap);
QMTOOL_COMMAND(fontsub, "fontsub", "BASEFONT [--flags N]", RunFontSub);
QMTOOL_COMMAND(fontfiles, "fontfiles", "FILE [OBJNUM OUT]", RunFontFiles);
QMTOOL_COMMAND(fonts, "fonts", "FILE PAGE", RunPageFonts);
QMTOOL_COMMAND(glyphs, "glyphs", "FILE PAGE", RunGlyphs);
