/*
 * Works out which font a PDF's text is drawn with and how its character codes become glyph names,
 * Unicode, CIDs and widths. For simple fonts BaseEncodingNames resets a 256-entry name table, so
 * ApplyDifferences must come after it; GlyphNamesToUnicode likewise writes all 256 entries, so
 * ApplyToUnicodeRanges has to follow it. For composite fonts TPDFFontCollection keeps CMaps in a
 * list addressed by index, splits strings into codes, maps those to CIDs and reads widths and
 * vertical metrics. Font names are matched against the installed families, whose lists are cached
 * per charset under one lock.
 */
#include "engine/render/fonts/FontRasterizer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/fonts/BuiltInData.h"
#include "platform/gdi/fonts/FontFamilies.h"

namespace engine {

// ============================================================================== standard fonts

const char* const StandardFontNames[15] = {"",
                                           "Courier",
                                           "Courier-Bold",
                                           "Courier-BoldOblique",
                                           "Courier-Oblique",
                                           "Helvetica",
                                           "Helvetica-Bold",
                                           "Helvetica-BoldOblique",
                                           "Helvetica-Oblique",
                                           "Times-Roman",
                                           "Times-Bold",
                                           "Times-Italic",
                                           "Times-BoldItalic",
                                           "Symbol",
                                           "ZapfDingbats"};

// Row i belongs to StandardFontNames[i], and the name lists and substitutes below share the same
// numbering, so the tables must stay in step. Row 0 is all zeros because index 0 means "not a
// standard font".
const TStandardFontMetrics StandardFontMetrics[15] = {{{0, 0, 0, 0}, 0, 0},
                                                      {{-28, -250, 628, 805}, 629, -157},
                                                      {{-113, -250, 749, 801}, 626, -142},
                                                      {{-56, -250, 868, 801}, 626, -142},
                                                      {{-28, -250, 742, 805}, 629, -157},
                                                      {{-166, -225, 1000, 931}, 718, -207},
                                                      {{-170, -228, 1003, 962}, 718, -207},
                                                      {{-174, -228, 1114, 962}, 718, -207},
                                                      {{-170, -225, 1116, 931}, 718, -207},
                                                      {{-168, -218, 1000, 898}, 683, -217},
                                                      {{-168, -218, 1000, 935}, 676, -205},
                                                      {{-169, -217, 1010, 883}, 683, -205},
                                                      {{-200, -218, 996, 921}, 699, -205},
                                                      {{-180, -293, 1090, 1010}, 699, -205},
                                                      {{-180, -293, 1090, 1010}, 699, -205}};

namespace {

// Accepted spellings of standard font i, with a "*" after each one, including the last.
// StandardFontIndex searches for the name plus "*", so an alias added without its closing "*"
// would not be found.
const char* const StandardNameLists[15] = {
    "",
    "Courier*CourierNew*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*"
    "CourierNewPS-Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*CourierNewPS-BoldItalic*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-Italic*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
    "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-Bold*HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS,Bold*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*",
    "Symbol*",
    "ZapfDingbats*"};

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again and the loop ends.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // An empty search text is found at any position, so without this return the loop would never
  // finish.
  if (from.empty()) return s;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Folds ASCII letters only and ignores the locale. The bytes of UTF-8 names such as the Japanese
// face names pass through unchanged, so those compare exactly.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

// Written as "Family,Style" without spaces because SubstituteInstalledFont puts these into its
// working name and then cuts the style off the end. The family part is later compared with
// installed names that have had their spaces removed.
const char* const StandardFontSubstitutes[15] = {"",
                                                 "CourierNew",
                                                 "CourierNew,Bold",
                                                 "CourierNew,BoldItalic",
                                                 "CourierNew,Italic",
                                                 "Arial",
                                                 "Arial,Bold",
                                                 "Arial,BoldItalic",
                                                 "Arial,Italic",
                                                 "TimesNewRoman",
                                                 "TimesNewRoman,Bold",
                                                 "TimesNewRoman,Italic",
                                                 "TimesNewRoman,BoldItalic",
                                                 "Symbol",
                                                 "ZapfDingbats"};

// Returns 1 to 14, or 0 for an empty or unknown name. "Arial" becomes "Arial*", which stands after
// a "*" in list 5, so the result is 5, the Helvetica entry.
int32_t StandardFontIndex(const std::string& Name) {
  if (Name.empty()) return 0;
  const std::string key = Name + "*";
  int32_t found = 0;
  for (int32_t i = 1; i <= 14; ++i) {
    // A list entry matches only whole: at the list's start or after a "*".
    std::string_view list = StandardNameLists[i];
    // A hit can lie inside a longer name, so the search goes on from the next character until one
    // begins at an entry boundary or the list is exhausted.
    for (size_t at = list.find(key); at != std::string_view::npos; at = list.find(key, at + 1))
      if (at == 0 || list[at - 1] == '*') {
        // The break leaves only the inner loop, so if a name stood in two lists, the later list
        // would win.
        found = i;
        break;
      }
  }
  return found;
}

// ============================================================================== glyph list

uint16_t GlyphNameToUnicode(const std::string& Name) {
  // A listed value of 0 counts as not listed, so the result 0 stands for "no Unicode known"
  // throughout.
  if (const uint16_t listed = pdfbase::GlyphListUnicode(Name)) return listed;
  if (Name.size() >= 2 && Name[0] == 'C' &&
      std::all_of(Name.begin() + 1, Name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Names made of "C" and decimal digits give the number itself, reduced to 16 bits at each
    // digit so that long names cannot overflow. "C65" gives 65, and "C65601" also gives 65, since
    // 65601 - 65536 = 65.
    uint32_t v = 0;
    for (size_t i = 1; i < Name.size(); ++i) v = (v * 10 + uint32_t(Name[i] - '0')) & 0xFFFF;
    return static_cast<uint16_t>(v);
  }
  return 0;
}

// Returns a position counted from 1, with 0 for an unknown name. Callers must subtract 1 before
// indexing the Latin tables, as StandardWidthsByName does.
int32_t LatinGlyphIndex(const std::string& Name) {
  const auto* begin = fontdata::LatinNames;
  const auto* end = begin + 229;
  // The binary search relies on LatinNames being sorted by byte value; an entry added out of order
  // would make some names impossible to find.
  const auto* it =
      std::lower_bound(begin, end, Name, [](const char* a, const std::string& n) { return n.compare(a) > 0; });
  if (it == end || Name != *it) return 0;
  return static_cast<int32_t>(it - begin) + 1;
}

// Looks through the Latin table before the Symbol table, so a character in both gets its Latin
// name. Name is left as it was when neither table has the character, so the caller has to set a
// default first.
void GlyphNameOfUnicode(uint16_t Unicode, std::string& Name) {
  for (int i = 0; i < 229; ++i)
    if (fontdata::LatinUnicode[i] == Unicode) {
      Name = fontdata::LatinNames[i];
      return;
    }
  for (int i = 0; i < 189; ++i)
    if (fontdata::SymbolUnicode[i] == Unicode) {
      Name = fontdata::SymbolNames[i];
      return;
    }
}

// Rewrites the whole table. Codes without a glyph, and all codes of an encoding number outside 0
// to 5, end up as ".notdef".
void BaseEncodingNames(int32_t Encoding, TGlyphNames& Names) {
  // Holds the table position of the glyph that claims each code, or -1. Gathering the claims first
  // lets the second pass tell unclaimed codes apart, since only those get the substitute names.
  // When two glyphs list the same code, the later one in the table wins.
  std::array<int32_t, 256> claim;
  claim.fill(-1);
  Names.fill(".notdef");
  if (Encoding >= 0 && Encoding <= 3) {
    for (int i = 0; i < 229; ++i) {
      const int code = fontdata::LatinCodes[Encoding][i];
      if (code >= 0 && code <= 255) claim[size_t(code)] = i;
    }
    for (int c = 0; c < 256; ++c) {
      if (claim[size_t(c)] >= 0) {
        Names[size_t(c)] = fontdata::LatinNames[claim[size_t(c)]];
      } else if (Encoding == 2) {
        // Encoding 2 leaves no unclaimed code above 32 without a name: 173 becomes "hyphen", 160
        // "space" and the rest "bullet". Unclaimed codes up to 32 stay ".notdef".
        Names[size_t(c)] = c == 173 ? "hyphen" : c == 160 ? "space" : c > 32 ? "bullet" : ".notdef";
      } else if (Encoding == 1 && c == 202) {
        Names[size_t(c)] = "space";
      }
    }
  } else if (Encoding == 4) {
    for (int i = 0; i < 165; ++i) Names[fontdata::MacExpertCodes[i]] = fontdata::MacExpertNames[i];
  } else if (Encoding == 5) {
    for (int i = 0; i < 189; ++i) {
      const int code = fontdata::SymbolCodes[i];
      if (code >= 0 && code <= 255) Names[size_t(code)] = fontdata::SymbolNames[i];
    }
  }
}

// Gives "U+XXXX" keys instead of glyph names, and only for encoding 5; for other encodings every
// entry is emptied. A character value of 0x3B1 is written as "U+03B1".
void SymbolUnicodeNames(int32_t Encoding, TGlyphNames& Names) {
  Names.fill(std::string());
  if (Encoding != 5) return;
  for (int i = 0; i < 189; ++i) {
    const int code = fontdata::SymbolCodes[i];
    // Table codes outside 0 to 255 have no place in the 256-entry array and would index past it.
    if (code < 0 || code > 255) continue;
    char key[8];
    snprintf(key, sizeof key, "U+%04X", unsigned(fontdata::SymbolUnicode[i]));
    Names[size_t(code)] = key;
  }
}

void GlyphNamesToUnicode(const TGlyphNames& Names, std::array<std::u16string, 256>& Unicode) {
  // A name without a known character gives a string holding one U+0000, not an empty string, so
  // code that tests for missing text must look at the character rather than the length.
  for (size_t i = 0; i < 256; ++i) Unicode[i] = std::u16string(1, char16_t(GlyphNameToUnicode(Names[i])));
}

// A number in the array sets the current code, and each name after it takes that code and moves on
// by one. [65 /X /Y 97 /Z] names code 65 X, 66 Y and 97 Z. Codes not mentioned keep their base
// encoding names.
void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences) {
  if (!Differences) return;
  int64_t code = 0;
  for (int32_t i = 0; i < Differences->GetCount(); ++i) {
    const TPDFObject* item = Differences->GetItem(i);
    if (!item) continue;
    if (item->Kind == 'n') {
      const double v = static_cast<const TPDFNumeric*>(item)->Value;
      // Clamping before the cast keeps huge numbers within what int64_t can hold and leaves room
      // for the increments that follow.
      code = std::isfinite(v) ? static_cast<int64_t>(std::clamp(std::nearbyint(v), -1e9, 1e9)) : -1;
    } else if (item->Kind == 'N') {
      // A name whose code falls outside the table is dropped but still advances the code, so the
      // names after it keep their places.
      if (code >= 0 && code <= 255) Names[size_t(code)] = static_cast<const TPDFName*>(item)->Text;
      ++code;
    }
  }
}

// Standard fonts 1 to 12 and 13 look widths up by glyph name, so the names must be final,
// differences included, before this runs. Any other number except 14 leaves Widths untouched.
void StandardWidthsByName(int32_t StandardFont, const TGlyphNames& Names, TGlyphWidths& Widths) {
  if (StandardFont >= 1 && StandardFont <= 12) {
    for (size_t c = 0; c < 256; ++c) {
      const int32_t i = LatinGlyphIndex(Names[c]);
      // The width table is indexed from 0 in both directions, while font numbers and glyph
      // positions start at 1. Names missing from the Latin table get 750.
      Widths[c] = i > 0 ? fontdata::LatinWidths[StandardFont - 1][i - 1] : 750;
    }
  } else if (StandardFont == 13) {
    for (size_t c = 0; c < 256; ++c) {
      Widths[c] = 750;
      for (int i = 0; i < 189; ++i)
        if (Names[c] == fontdata::SymbolNames[i]) {
          Widths[c] = fontdata::SymbolWidths[i];
          break;
        }
    }
  } else if (StandardFont == 14) {
    // Font 14 goes by character code and ignores Names. Codes below 32 and code 255 keep whatever
    // the caller had in Widths.
    for (size_t c = 32; c <= 254; ++c) Widths[c] = fontdata::DingbatsWidths[c - 32];
  }
}

std::string GetDingbatsFontData() { return ReadBuiltInResource(DingbatsFontResource); }

// Returns null for a code page other than the four listed. A table is read once and then kept for
// the life of the process, so the pointer stays valid and must not be deleted by the caller.
const TVPLWordPairList* LoadCIDToUnicodeTable(int32_t CodePage) {
  if (CodePage != 932 && CodePage != 936 && CodePage != 949 && CodePage != 950) return nullptr;
  static std::mutex lock;
  static std::map<int32_t, std::unique_ptr<TVPLWordPairList>> cache;
  // Held during loading too, so two threads asking for the same code page cannot both build its
  // table or see a half-filled one.
  std::lock_guard<std::mutex> hold(lock);
  auto& slot = cache[CodePage];
  if (!slot) {
    const std::string data = ReadBuiltInResource(11000 + CodePage);
    auto table = std::make_unique<TVPLWordPairList>();
    // The resource is a plain run of 16-bit values, low byte first, where the position is the CID.
    // Bytes 0x42 0x30 at offsets 4 and 5 give CID 2 the value 0x3042. The limit on i / 2 keeps the
    // position within 16 bits, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < data.size() && i / 2 <= 0xFFFF; i += 2)
      table->Add(static_cast<uint16_t>(i / 2),
                 static_cast<uint16_t>(uint8_t(data[i]) | uint16_t(uint8_t(data[i + 1])) << 8));
    table->Sort();
    slot = std::move(table);
  }
  return slot.get();
}

// ============================================================================== installed families

namespace {

// Lock guards both the enumerator and the lists made with it, because replacing one has to drop
// the other in the same step.
struct TFamilyCache {
  std::mutex Lock;
  TFontFamilyEnumerator Enumerator;
  std::map<uint8_t, std::unique_ptr<TBriskPDFStringList>> Lists;
};

TFamilyCache& Families() {
  static TFamilyCache cache;
  return cache;
}

// Takes the lock itself, so it must not be called while the cache's lock is held; std::mutex is
// not recursive.
bool FamilyEnumeratorSet() {
  auto& f = Families();
  std::lock_guard<std::mutex> hold(f.Lock);
  return static_cast<bool>(f.Enumerator);
}

}  // namespace

// Replaces the source of family names; an empty function goes back to the platform's own
// enumeration.
void SetFontFamilyEnumerator(TFontFamilyEnumerator Enumerator) {
  auto& f = Families();
  std::lock_guard<std::mutex> hold(f.Lock);
  f.Enumerator = std::move(Enumerator);
  // Lists from the previous source would be stale. Clearing also destroys the lists that
  // InstalledFontFamilies has handed out by reference, so the enumerator has to be set while none
  // of those references is in use.
  f.Lists.clear();
}

// Builds the list for a charset on first use and returns the cached one afterwards, so fonts
// installed later do not show up until the enumerator is set again. Adding other charsets does not
// move a list, since the map holds it by pointer.
const TBriskPDFStringList& InstalledFontFamilies(uint8_t Charset) {
  auto& f = Families();
  std::lock_guard<std::mutex> hold(f.Lock);
  auto& slot = f.Lists[Charset];
  if (!slot) {
    auto list = std::make_unique<TBriskPDFStringList>();
    std::vector<std::string> faces;
    if (f.Enumerator) {
      // Runs with the lock held, so an enumerator must not call back into InstalledFontFamilies or
      // SetFontFamilyEnumerator.
      faces = f.Enumerator(Charset);
    } else {
      platform::gdi::LOGFONTA font;
      font.lfCharSet = Charset;
      platform::gdi::EnumFontFamiliesExA(
          0, &font,
          [](const platform::gdi::LOGFONTA* Font, const platform::gdi::NEWTEXTMETRICEXA*, platform::gdi::DWORD,
             platform::gdi::LPARAM Param) {
            // The callback captures nothing, as a plain function pointer requires, and so receives
            // the vector through Param. Returning 1 asks the enumeration to continue.
            reinterpret_cast<std::vector<std::string>*>(Param)->emplace_back(Font->lfFaceName);
            return 1;
          },
          reinterpret_cast<platform::gdi::LPARAM>(&faces), 0);
    }
    std::string last;
    for (const std::string& face : faces) {
      // Skips empty names, the "@" names that GDI uses for vertical variants, and repeats of the
      // last face added. The comparison comes before sorting, so it removes only repeats that the
      // source delivers next to each other.
      if (face.empty() || face[0] == '@' || Lower(face) == Lower(last)) continue;
      list->Add(face);
      last = face;
    }
    list->Sort();
    slot = std::move(list);
  }
  return *slot;
}

namespace {

bool FamilyInstalled(const TBriskPDFStringList& list, const std::string& Face) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (Lower(list.GetString(i)) == Lower(Face)) return true;
  return false;
}

std::string PanoseFace(const std::string& Panose) {
  // Bytes past the end read as 0xFF, which none of the tests below accepts, so a short string
  // falls through to the final "MS Mincho" instead of reading out of bounds.
  auto at = [&](size_t i) { return i < Panose.size() ? uint8_t(Panose[i]) : 0xFF; };
  if (at(0) == 2 && at(1) == 11 && at(3) == 9) return "MS PGothic";
  if (at(0) == 2 && at(1) == 11 && at(3) == 0) return "MS Gothic";
  if (at(0) == 2 && at(1) == 2 && at(3) == 9) return "MS PMincho";
  if (at(0) == 2 && at(1) == 2 && at(3) == 0) return "MS Mincho";
  return "MS Mincho";
}

}  // namespace

// Picks a face in order of evidence: a known name prefix first, then Panose, then the descriptor
// flags. The first row whose prefix fits decides, and some face is always returned.
std::string CIDFaceTableA(const std::string& F, const std::string& Panose, int32_t Flags) {
  static const std::pair<const char*, const char*> rows[] = {
      {"HeiseiKakuGo-W5", "MS Gothic"},      {"HYGoThic", "Dotum"},
      {"STSongStd-Light-Acro", "MS Mincho"}, {"AdobeSongStd-Light", "MS PMincho"},
      {"AdobeMingStd-Light", "MS Mincho"},   {"KozMinPr6N", "MS PMincho"},
      {"KozGoPr6N", "MS PGothic"},           {"GothicBBB", "MS PGothic"},
      {"Ryumin-Light", "MS Mincho"},         {"RodinPlus-DB", "MS PGothic"},
      {"MatissePlus-DB", "MS PMincho"},      {"MatissePlus-M", "MS PMincho"},
      {"MatissePlus-B", "MS Mincho"}};
  for (auto& [prefix, face] : rows)
    if (TextStartsWith(F, prefix)) return face;
  // PanoseFace has an answer for any string, so once Panose is not empty the flags are never
  // looked at.
  if (!Panose.empty()) return PanoseFace(Panose);
  if (Flags & pfFixedPitch) {
    if (Flags & pfSerif) return "MS PMincho";
    if (Flags & pfSymbolic) return "MS PGothic";
    if (Flags & pfScript) return "MS PMincho";
    return "MS Mincho";
  }
  if (Flags & pfSerif) return "MS Mincho";
  if (Flags & pfSymbolic) return "MS Gothic";
  return "MS Mincho";
}

// Works in the same order as CIDFaceTableA but knows more names, and can hand back F itself when
// neither name, Panose nor flags settle the matter. Charset128 is always written, so the caller
// need not set it first.
std::string CIDFaceTableB(const std::string& F, const std::string& Panose, int32_t Flags, bool& Charset128) {
  Charset128 = false;
  auto starts = [&](const char* p) { return TextStartsWith(F, p); };
  // True only when all three bits are set at once; comparing the masked value with the full mask
  // is what tells this from having just one of them.
  const bool all3 = (Flags & (pfSerif | pfSymbolic | pfScript)) == (pfSerif | pfSymbolic | pfScript);
  if (starts("HGPGothicE")) return "MS PGothic";
  if (starts("HGPSoeiKakugothicUB") || starts("HGSSoeiKakugothicUB")) return all3 ? "MS PMincho" : "MS PGothic";
  if (starts("HGSSoeiKakupoptai")) return "MS PGothic";
  if (starts("SimSun") || starts("HYSMyeongJo")) return "SimSun";
  if (starts("HGPSoeiKakupoptai")) return "MS PMincho";
  if (starts("YentiEGP-Medium-SJIS")) return "MS PGothic";
  if (starts("HGPSoeiPresenceEB")) return "MS PMincho";
  // This is the only branch that sets Charset128.
  if (starts("MS-Mincho")) {
    Charset128 = true;
    return "MS Mincho";
  }
  if (starts("MS-PGothic")) return "MS PGothic";
  if (starts("MS-Gothic")) return "MS Gothic";
  if (starts("Century")) return "MS Gothic";
  static const std::pair<const char*, const char*> native[] = {
      {"ＭＳＰ明朝", "MS PMincho"},      {"ＭＳ明朝", "MS Mincho"},     {"ＭＳＰゴシック", "MS PGothic"},
      {"ＭＳゴシック", "MS Gothic"},     {"ＭＳＰ 明朝", "MS PMincho"}, {"ＭＳ 明朝", "MS Mincho"},
      {"ＭＳＰ ゴシック", "MS PGothic"}, {"ＭＳ ゴシック", "MS Gothic"}};
  for (auto& [prefix, face] : native)
    if (starts(prefix)) return face;
  if (starts("Meiryo")) return "MS PGothic";
  if (starts("細明體")) return "MingLiu";
  if (starts("新細明體")) return "PMingLiu";
  if (starts("標楷體")) return "DFKai-SB";
  if (starts("宋體")) return "SimSun";
  if (starts("新宋體")) return "NSimSun";
  if (starts("RodinPlus-DB") || starts("MatissePlus-DB") || starts("MatissePlus-M") || starts("MatissePlus-B"))
    return "MS PGothic";
  if (starts("HGMaruGothicMPRO")) return "MS PMincho";
  if (starts("DFKaiShu-SB-Estd-BF")) return "DFKai-SB";
  if (starts("PMingLiU")) return "PMingLiU";
  if (!Panose.empty()) return PanoseFace(Panose);
  if (Flags & pfFixedPitch) {
    if (Flags & pfSerif) return "MS Mincho";
    if (Flags & pfSymbolic) return "MS Gothic";
    return "MS Mincho";
  }
  if (all3) return "MS PMincho";
  if (Flags & pfSerif) return "MS PMincho";
  if (Flags & pfSymbolic) return "MS PGothic";
  if (Flags & pfScript) return "MS PMincho";
  return F.empty() ? "MS Mincho" : F;
}

// Normalizes the PDF's font name to "Family,Style", splits off the style and looks for an
// installed family. "ABCDEF+Arial-BoldMT" loses "MT" and the tag, is found as standard font 6,
// becomes "Arial,Bold" and ends as name "Arial" with Bold set. The steps depend on each other's
// results, so their order matters.
TSubstituteFont SubstituteInstalledFont(const std::string& FaceName, int32_t Flags) {
  std::string name = FaceName;
  if (TextEndsWith(name, "MT")) name.resize(name.size() - 2);
  if (size_t at = name.find("MT-"); at != std::string::npos) name.erase(at, 3);
  // Removes a subset tag of six capital letters and "+". This has to happen before the later cut
  // at "+", which would otherwise keep the tag and throw the font name away. The size test makes
  // sure a name remains.
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  if (const int32_t index = StandardFontIndex(name)) name = StandardFontSubstitutes[index];
  if (size_t at = name.find('+'); at != std::string::npos) name.resize(at);
  static const std::pair<const char*, const char*> endings[] = {
      {"-Bold", ",Bold"},      {"-Medium", ",Bold"},           {"-Italic", ",Italic"},         {"-It", ",Italic"},
      {"-Oblique", ",Italic"}, {"-BoldItalic", ",BoldItalic"}, {"-BoldOblique", ",BoldItalic"}};
  // Hyphenated style endings are turned into the comma form that the tests below look for.
  // "-Medium" counts as bold and "-It" as italic.
  for (auto& [from, to] : endings)
    if (TextEndsWith(name, from)) name = ReplaceAll(name, from, to);
  // A name that already had a comma style can now carry it twice: "X,Bold-Bold" has become
  // "X,Bold,Bold" and is reduced to "X,Bold", so that one cut removes the style.
  name = ReplaceAll(name, ",Bold,Bold", ",Bold");
  // Hyphens left at this point are part of the family name. They go because installed names are
  // compared with their hyphens removed too.
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  TSubstituteFont font;
  // The tests run one after another on the shortened name, so "X,Italic,Bold" sets both flags.
  // ",BoldItalic" is not caught by the ",Italic" test because there is no comma before "Italic".
  if (TextEndsWith(name, ",Bold")) {
    font.Bold = true;
    name.resize(name.size() - 5);
  }
  if (TextEndsWith(name, ",Italic")) {
    font.Italic = true;
    name.resize(name.size() - 7);
  }
  if (TextEndsWith(name, ",BoldItalic")) {
    font.Bold = font.Italic = true;
    name.resize(name.size() - 11);
  }

  auto cleaned = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '-'; }), s.end());
    return s;
  };
  // The standard fonts' substitutes are aliased Windows faces, which the family list holds exactly when
  // their target is installed; a target whose file is known settles that, for the face and for the
  // target itself, without listing every family (which starts fontconfig). The list would give the same
  // face unless it held a family named like "Arial Bold", which no font package does.
  if (!FamilyEnumeratorSet())
    for (const std::string& alias : platform::gdi::AliasedFaces())
      for (const std::string& face : {alias, platform::gdi::AliasTarget(alias)})
        if (face == name || cleaned(face) == name) {
          if (platform::gdi::TInstalledFont known; platform::gdi::FindKnownFont(face, false, false, known)) {
            font.Name = face;
            return font;
          }
        }

  // Installed families are scanned in list order; only those that start like the name are looked at.
  const TBriskPDFStringList& families = InstalledFontFamilies(1);
  // Returns the first family equal to the wanted name, spaces and hyphens aside. With italicCase,
  // a family "Foo" also serves the name "FooItalic" and sets Italic. out is changed only on
  // success.
  auto match = [&](const std::string& want, bool italicCase, TSubstituteFont& out) {
    for (int32_t i = 0; i < families.GetCount(); ++i) {
      const std::string family = families.GetString(i);
      if (want.empty() || family.empty() || family[0] != want[0]) continue;
      if (family == want || cleaned(family) == want) {
        out.Name = family;
        return true;
      }
      if (italicCase && family + "Italic" == want) {
        out.Name = family;
        out.Italic = true;
        return true;
      }
    }
    return false;
  };
  // A family that has the style in its own name is preferred to the plain one: for "Arial" with
  // Bold, "Arial Bold" is taken before "Arial". The style flags stay set in the result.
  if (font.Bold || font.Italic) {
    for (int32_t i = 0; i < families.GetCount(); ++i) {
      const std::string family = families.GetString(i);
      if (name.empty() || family.empty() || family[0] != name[0]) continue;
      const std::string c = cleaned(family);
      if ((font.Bold && c == name + "Bold") || (font.Italic && c == name + "Italic")) {
        font.Name = family;
        return font;
      }
    }
  }
  if (match(name, true, font)) return font;
  // "FooRegular" gets a second try as "Foo". The italic case is switched off for it.
  if (TextEndsWith(name, "Regular") && match(name.substr(0, name.size() - 7), false, font)) return font;

  TSubstituteFont fallback;
  // With no family found, the flags alone choose the face. Serif is tested before fixed pitch, so
  // a font with both flags gets Times New Roman.
  fallback.Name = (Flags & pfSerif) ? "Times New Roman" : (Flags & pfFixedPitch) ? "Courier New" : "Arial";
  fallback.Italic = (Flags & pfItalic) != 0;
  return fallback;
}

// Tries Face under its Latin name, then under its native spellings, and only then falls back to a
// general substitute. The returned Charset is the requested one on every path.
TSubstituteFont SelectCIDFace(const std::string& FaceName, int32_t Flags, uint8_t Charset, const std::string& Face) {
  TSubstituteFont font;
  font.Charset = Charset;
  // Exactly one of these endings can match, because each begins with its comma. A name without
  // such an ending leaves the flags at their defaults.
  if (TextEndsWith(FaceName, ",Bold")) font.Bold = true, font.Italic = false;
  if (TextEndsWith(FaceName, ",Italic")) font.Bold = false, font.Italic = true;
  if (TextEndsWith(FaceName, ",BoldItalic")) font.Bold = true, font.Italic = true;
  const TBriskPDFStringList& families = InstalledFontFamilies(Charset);
  if (FamilyInstalled(families, Face)) {
    font.Name = Face;
    return font;
  }
  // Fonts may be listed under their native names instead of the Latin ones. The second table
  // covers spellings with a space and is tried only after this one has failed.
  static const std::pair<const char*, const char*> native[] = {
      {"MS Mincho", "ＭＳ明朝"},        {"MS PMincho", "ＭＳＰ明朝"}, {"MS Gothic", "ＭＳゴシック"},
      {"MS PGothic", "ＭＳＰゴシック"}, {"MingLiu", "細明體"},        {"PMingLiu", "新細明體"},
      {"DFKai-SB", "標楷體"},           {"SimSun", "宋體"},           {"NSimSun", "新宋體"}};
  static const std::pair<const char*, const char*> second[] = {{"MS Mincho", "ＭＳ 明朝"},
                                                               {"MS PMincho", "ＭＳ Ｐ明朝"},
                                                               {"MS Gothic", "ＭＳ ゴシック"},
                                                               {"MS PGothic", "ＭＳ Ｐゴシック"}};
  for (auto& [face, spelling] : native)
    if (TextStartsWith(Face, face) && FamilyInstalled(families, spelling)) {
      font.Name = spelling;
      return font;
    }
  for (auto& [face, spelling] : second)
    if (TextStartsWith(Face, face) && FamilyInstalled(families, spelling)) {
      font.Name = spelling;
      return font;
    }
  // The general substitute makes sense only if the charset has any family at all. With an empty
  // list the wanted face is passed on by name, although it was not found.
  if (families.GetCount() > 0) {
    TSubstituteFont general = SubstituteInstalledFont(FaceName, Flags);
    general.Charset = Charset;
    return general;
  }
  font.Name = Face;
  return font;
}

// ============================================================================== font collection

int32_t TPDFFontCollection::AddCMapFromText(const std::string& Name, const std::string& Text) {
  // A named CMap is added once: a second text with the same name is ignored and the first one's
  // index returned. Unnamed CMaps cannot be told apart, so each is added anew.
  if (!Name.empty())
    for (int32_t i = 0; i < CMapCount; ++i)
      if (CMaps[size_t(i)]->Name == Name) return i;
  auto cmap = ParseCMapText(Name, Text);
  cmap->Name = Name;
  CMaps.push_back(std::move(cmap));
  CMapCount = static_cast<int32_t>(CMaps.size());
  return CMapCount - 1;
}

// Returns the index of a CMap already in the list, embedded ones included, or loads the predefined
// one together with its chain of parents. The result is -1 for an unknown name.
int32_t TPDFFontCollection::LoadPredefinedCMap(const std::string& Name) {
  for (int32_t i = CMapCount - 1; i >= 0; --i)
    if (CMaps[size_t(i)]->Name == Name) return i;
  std::unique_ptr<TVarnettePDFLibraryCMap> cmap = PredefinedCMap(Name);
  if (!cmap) return -1;
  cmap->Name = Name;
  cmap->Predefined = true;
  CMaps.push_back(std::move(cmap));
  CMapCount = static_cast<int32_t>(CMaps.size());
  const int32_t index = CMapCount - 1;
  // The recursive call below can grow the list, so the entry is addressed by its index again
  // instead of through a reference into the vector.
  const std::string parent = CMaps[size_t(index)]->UseCMapName;
  // The CMap is in the list before its parent is looked up, so a program naming itself finds itself.
  if (!parent.empty() && parent != Name) CMaps[size_t(index)]->ParentIndex = LoadPredefinedCMap(parent);
  return index;
}

// Looks the code up in the CMap and then in its parents, and returns -1 when none maps it or the
// index is out of range.
int32_t TPDFFontCollection::MapCodeToCID(int32_t CMapIndex, int32_t Code) const {
  // Parent chains are short; the bound stops a chain that loops through embedded names.
  for (int depth = 0; depth < 16; ++depth) {
    if (CMapIndex < 0 || CMapIndex >= CMapCount) return -1;
    const TVarnettePDFLibraryCMap& cmap = *CMaps[size_t(CMapIndex)];
    std::array<uint16_t, 4> values;
    const int32_t r = cmap.MapRange(static_cast<uint32_t>(Code), values);
    // An identity CMap answers at once with MapRange's own result; its parents are not asked.
    if (cmap.IsIdentity) return r;
    if (r > 0) return values[0];
    if (cmap.ParentIndex == CMapIndex) return -1;
    CMapIndex = cmap.ParentIndex;
  }
  return -1;
}

// Returns false only for index -1 or empty text. True does not promise codes: a single byte read
// as two-byte text gives an empty list.
bool TPDFFontCollection::SplitCodesByCMap(int32_t CMapIndex, const std::string& Text,
                                          std::vector<uint16_t>& Codes) const {
  Codes.clear();
  if (CMapIndex == -1 || Text.empty()) return false;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(Text[i]); };
  if (CMapIndex >= 0 && CMapIndex < CMapCount && CMaps[size_t(CMapIndex)]->HasOneByteCodes) {
    for (size_t i = 0; i < Text.size();) {
      const uint16_t one = byte(i);
      // A byte with a mapping of its own is a one-byte code; otherwise it is joined with the next
      // byte. If 0x82 is unmapped and 0x41 is mapped, the bytes 82 A0 41 give the codes 0x82A0 and
      // 0x41. An unmapped last byte has no partner and stays alone.
      if (MapCodeToCID(CMapIndex, one) == -1 && i + 1 < Text.size()) {
        Codes.push_back(static_cast<uint16_t>(one << 8 | byte(i + 1)));
        i += 2;
      } else {
        Codes.push_back(one);
        i += 1;
      }
    }
  }
  // Reached with an empty list only for CMaps without one-byte codes, since the loop above adds at
  // least one code for any text. Pairs are read high byte first, and an odd last byte is dropped.
  if (Codes.empty())
    for (size_t i = 0; i + 1 < Text.size(); i += 2) Codes.push_back(static_cast<uint16_t>(byte(i) << 8 | byte(i + 1)));
  return true;
}

// Derives the charset from the CMap's name and, for the Identity CMaps, from the character
// collection instead. "Identity-H" with "Adobe-GB1-4" gives code page 936 and charset 134. The
// result is 0 when nothing fits, and CodeMap then keeps its old value, so the caller must
// initialize it.
int32_t TPDFFontCollection::CharsetForCMap(const std::string& CMapName, const std::string& CIDSystemInfo,
                                           int32_t& CMapIndex, const TVPLWordPairList*& CodeMap) {
  CMapIndex = LoadPredefinedCMap(CMapName);
  auto has = [&](const char* s) { return CMapName.find(s) != std::string::npos; };
  // Names as short as "H" and "V" would be found inside many others, so these are matched whole
  // between stars and not as parts of the name.
  const std::string japanese =
      "*H*V*78-H*78-V*EUC-H*EUC-V*78-EUC-H*78-EUC-V*Ext-H*Ext-V*NWP-H*NWP-V*Add-H*Add-V*"
      "Hankaku*Hiragana*Katakana*Roman*WP-Symbol*";
  int32_t page = 0, charset = 0;
  if (has("JIS") || has("RKSJ") || japanese.find("*" + CMapName + "*") != std::string::npos) {
    page = 932, charset = 128;
  } else if (has("GB")) {
    page = 936, charset = 134;
  } else if (has("KSC") || has("UniKS")) {
    page = 949, charset = 129;
  } else if (has("B5") || has("CNS")) {
    page = 950, charset = 136;
  } else if (TextStartsWith(CMapName, "Identity-")) {
    if (TextStartsWith(CIDSystemInfo, "Adobe-Japan1-"))
      page = 932, charset = 128;
    else if (TextStartsWith(CIDSystemInfo, "Adobe-GB1-"))
      page = 936, charset = 134;
    else if (TextStartsWith(CIDSystemInfo, "Adobe-Korea1-"))
      page = 949, charset = 129;
    else if (TextStartsWith(CIDSystemInfo, "Adobe-CNS1-"))
      page = 950, charset = 136;
  }
  if (page != 0) CodeMap = LoadCIDToUnicodeTable(page);
  return charset;
}

// Returns the first entry with the key, or -1 without falling back to "Default"; the caller has to
// ask for that key itself. The width is the number stored in the object slot, not something
// pointed to.
int32_t CIDWidthOf(const TBriskPDFStringList& CIDWidths, const std::string& Key) {
  for (int32_t i = 0; i < CIDWidths.GetCount(); ++i)
    if (CIDWidths.GetString(i) == Key) return static_cast<int32_t>(reinterpret_cast<intptr_t>(CIDWidths.GetObject(i)));
  return -1;
}

namespace {

const TPDFObject* Resolved(const TPDFObject* o, const TPDFRefResolver& Resolve) {
  return DereferenceChain(const_cast<TPDFObject*>(o), Resolve, kFontReferenceChain);
}

// Besides other kinds of object, this rejects infinities and NaN, so Rounded never receives a NaN,
// which its clamp could not handle.
bool NumberOf(const TPDFObject* o, double& v) {
  if (!o || o->Kind != 'n') return false;
  v = static_cast<const TPDFNumeric*>(o)->Value;
  return std::isfinite(v);
}

// Values beyond the int32_t range are held at its limits, where a bare cast would be undefined.
// Halves go to the even neighbour under the default rounding mode: 2.5 becomes 2.
int32_t Rounded(double v) { return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0)); }

// Stores a number in the string list's object slot. It must never be dereferenced or freed;
// CIDWidthOf turns it back, and going through intptr_t keeps negative values intact.
void* AsObject(int32_t v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

}  // namespace

// Reads both forms of the W array, "first last width" and "first [w w ...]". [10 12 500 11 [600]]
// gives CIDs 10 to 12 the width 500, and the later 600 for CID 11 is ignored. A malformed entry
// ends the reading, with the earlier ones kept.
void TPDFFontCollection::ParseWidthArray(const TPDFObject* W, int32_t DW, TBriskPDFStringList& CIDWidths,
                                         const TPDFRefResolver& Resolve) {
  CIDWidths.Clear();
  CIDWidths.AddObject("Default", AsObject(DW));
  const TPDFObject* w = Resolved(W, Resolve);
  if (!w || w->Kind != 'A') return;
  const auto* array = static_cast<const TPDFArray*>(w);
  const int32_t count = array->GetCount();
  // A CID is 16 bits: later entries for a CID already listed would never be found, so each CID is
  // entered once and the list stays within 65,537 entries whatever ranges the array claims.
  // unseen[cid] leads to the first CID from cid on not yet entered (65536: none), so that a range
  // costs the CIDs it adds, not its length: a million ranges over every CID stay cheap.
  std::vector<int32_t> unseen(65537);
  for (int32_t k = 0; k <= 65536; ++k) unseen[size_t(k)] = k;
  auto firstUnseen = [&](int64_t cid) {
    // The walk shortens the path as it goes, by pointing each visited slot two steps ahead, so
    // repeated searches over a filled stretch get faster. Slot 65536 always leads to itself, which
    // ends the walk.
    int32_t at = static_cast<int32_t>(std::clamp<int64_t>(cid, 0, 65536));
    while (unseen[size_t(at)] != at) at = unseen[size_t(at)] = unseen[size_t(unseen[size_t(at)])];
    return at;
  };
  auto add = [&](int64_t cid, int32_t width) {
    if (cid < 0 || cid > 65535 || unseen[size_t(cid)] != cid) return;
    // Marks the CID as entered by linking it to its successor. CID 65535 links to 65536, which is
    // why the table has one slot more than there are CIDs.
    unseen[size_t(cid)] = static_cast<int32_t>(cid) + 1;
    CIDWidths.AddObject("CID:" + std::to_string(cid), AsObject(width));
  };
  int32_t i = 0;
  while (i < count - 1) {
    double first = 0;
    if (!NumberOf(Resolved(array->GetItem(i), Resolve), first) || Rounded(first) < 0) return;
    const int64_t c = Rounded(first);
    const TPDFObject* next = Resolved(array->GetItem(i + 1), Resolve);
    double last = 0;
    if (NumberOf(next, last)) {
      double width = 0;
      if (i + 2 >= count || !NumberOf(array->GetItem(i + 2), width)) return;
      // Cutting the range at 65535 also ends the loop below, because firstUnseen returns 65536
      // when no CID is left.
      const int64_t hi = std::min<int64_t>(Rounded(last), 65535);
      for (int64_t cid = firstUnseen(c); cid <= hi; cid = firstUnseen(cid + 1)) add(cid, Rounded(width));
      i += 3;
    } else if (next && next->Kind == 'A') {
      const auto* widths = static_cast<const TPDFArray*>(next);
      for (int32_t k = 0; k < widths->GetCount() && c + k <= 65535; ++k) {
        double width = 0;
        // An entry that is not a number is passed over but still uses up its CID, so the widths
        // after it stay with the right ones.
        if (NumberOf(widths->GetItem(k), width)) add(c + k, Rounded(width));
      }
      i += 2;
    } else {
      return;
    }
  }
}

void TPDFFontCollection::LoadBuiltInWidths(int32_t DW, TBriskPDFStringList& CIDWidths) {
  CIDWidths.Clear();
  const std::string data =
      pdfbase::FlateDecompress(std::string(reinterpret_cast<const char*>(fontdata::HeiseiKakuGoWidthsData),
                                           size_t(fontdata::HeiseiKakuGoWidthsSize)),
                               EngineLimits().MaxDecodedStreamSize);
  // The data is a run of 513-byte records: one high byte of the CID, then 256 widths of two bytes,
  // high byte first. In a record starting with 0x01, the width at position 2 belongs to CID 258.
  // An incomplete last record is ignored.
  for (size_t r = 0; r + 513 <= data.size(); r += 513) {
    const uint32_t high = uint8_t(data[r]);
    for (uint32_t low = 0; low < 256; ++low) {
      const int32_t w = uint8_t(data[r + 1 + low * 2]) << 8 | uint8_t(data[r + 2 + low * 2]);
      // Zero widths are left out, so CIDWidthOf reports these CIDs as missing rather than as zero
      // wide.
      if (w != 0) CIDWidths.AddObject("CID:" + std::to_string(high * 256 + low), AsObject(w));
    }
  }
  // Placed first, as in ParseWidthArray, so that both ways of filling the list have the same
  // layout.
  CIDWidths.InsertObject(0, "Default", AsObject(DW));
}

// Fills Metrics from W2 in the order read and takes the defaults from DW2. A malformed W2 entry
// stops the reading, and the metrics before it are kept.
void TPDFFontCollection::ReadVerticalMetrics(const TPDFObject* DW2, const TPDFObject* W2, int32_t& DW2Position,
                                             int32_t& DW2Advance, std::vector<TPDFVerticalMetric>& Metrics,
                                             const TPDFRefResolver& Resolve) {
  Metrics.clear();
  const TPDFObject* dw2 = Resolved(DW2, Resolve);
  if (dw2 && dw2->Kind == 'A') {
    const auto* a = static_cast<const TPDFArray*>(dw2);
    double p = 0, adv = 0;
    // Both defaults are replaced together or not at all. Unless DW2 holds exactly two numbers, the
    // caller's values stay in force.
    if (a->GetCount() == 2 && NumberOf(a->GetItem(0), p) && NumberOf(a->GetItem(1), adv)) {
      DW2Position = Rounded(p);
      DW2Advance = Rounded(adv);
    }
  }
  const TPDFObject* w2 = Resolved(W2, Resolve);
  if (!w2 || w2->Kind != 'A') return;
  const auto* a = static_cast<const TPDFArray*>(w2);
  const int32_t count = a->GetCount();
  if (count < 2) return;
  int32_t i = 0;
  while (i < count - 1) {
    double c = 0;
    if (!NumberOf(Resolved(a->GetItem(i), Resolve), c)) return;
    const TPDFObject* next = Resolved(a->GetItem(i + 1), Resolve);
    double last = 0;
    if (NumberOf(next, last)) {
      double v[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        if (i + 2 + k >= count || !NumberOf(Resolved(a->GetItem(i + 2 + k), Resolve), v[k])) return;
      // The form "first last" with three numbers becomes one entry for the whole range, which uses
      // up five array items.
      Metrics.push_back({Rounded(c), Rounded(last), Rounded(v[0]), Rounded(v[1]), Rounded(v[2])});
      i += 5;
    } else if (next && next->Kind == 'A') {
      const auto* t = static_cast<const TPDFArray*>(next);
      // The inner array is read in threes, one CID per triple: "7 [a b c d e f]" gives CID 7 a, b,
      // c and CID 8 d, e, f. Numbers left over at the end are ignored, and a bad triple is skipped
      // without shifting the CIDs after it.
      for (int32_t k = 0; (k + 1) * 3 <= t->GetCount(); ++k) {
        double v[3];
        bool ok = true;
        for (int j = 0; j < 3; ++j) ok = ok && NumberOf(t->GetItem(k * 3 + j), v[j]);
        if (!ok) continue;
        const int32_t cid = Rounded(c) + k;
        Metrics.push_back({cid, cid, Rounded(v[0]), Rounded(v[1]), Rounded(v[2])});
      }
      i += 2;
    } else {
      return;
    }
  }
}

namespace {

// The text search over a ToUnicode program: tokens are cut off the front of the remaining text.
struct TToUnicodeScan {
  // A view into the caller's text, which must outlive the scan.
  std::string_view Text;

  // A hex token's digits; -2 for the array marker "[" (when it comes before the next "<"); -1 when no
  // complete token is left (the text is then emptied).
  int NextToken(std::string_view& Digits) {
    const size_t lt = Text.find('<');
    const size_t bracket = Text.find('[');
    // Whichever of "[" and "<" comes first decides the kind of token; this is how ParseToUnicode
    // tells a list of destinations from a single one.
    if (bracket != std::string_view::npos && (lt == std::string_view::npos || bracket < lt)) {
      Text.remove_prefix(bracket + 1);
      return -2;
    }
    const size_t gt = lt == std::string_view::npos ? lt : Text.find('>', lt + 1);
    if (gt == std::string_view::npos) {
      Text = {};
      return -1;
    }
    Digits = Text.substr(lt + 1, gt - lt - 1);
    if (Digits.size() == 5 && Digits[4] == '\r') Digits = Digits.substr(0, 4);
    Text.remove_prefix(gt + 1);
    return 0;
  }
};

// At most eight digits are accepted, so the result never exceeds 0xFFFFFFFF. Empty text or any
// other character, spaces included, makes it fail, and v may then hold a partial value.
bool HexValue(std::string_view digits, int64_t& v) {
  v = 0;
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v * 16 + d;
  }
  return true;
}

// Up to four digits make one value, more are cut into groups of four: "41" gives 0x41, and
// "00660069" gives 0x66 and 0x69. Digits that do not fill a last group are dropped. On success at
// least one value is present, so callers may read values[0].
bool DestinationValues(std::string_view digits, std::vector<int32_t>& values) {
  values.clear();
  if (digits.size() > 4) {
    for (size_t k = 0; k + 4 <= digits.size(); k += 4) {
      int64_t v = 0;
      if (!HexValue(digits.substr(k, 4), v)) return false;
      values.push_back(static_cast<int32_t>(v));
    }
    return !values.empty();
  }
  int64_t v = 0;
  if (!HexValue(digits, v)) return false;
  values.push_back(static_cast<int32_t>(v));
  return true;
}

}  // namespace

// Reads the codespace range and then one mapping section after another in text order. Without a
// complete codespace range the result is empty; a section that breaks off later leaves the ranges
// collected up to there.
TPDFToUnicodeRanges TPDFFontCollection::ParseToUnicode(const std::string& Text, bool& OneByte) {
  OneByte = false;
  TPDFToUnicodeRanges ranges;
  std::string_view text(Text);
  const size_t csBegin = text.find("begincodespacerange");
  if (csBegin == std::string_view::npos) return ranges;
  const size_t csEnd = text.find("endcodespacerange", csBegin);
  if (csEnd == std::string_view::npos) return ranges;
  TToUnicodeScan cs{text.substr(csBegin + 19, csEnd - csBegin - 19)};
  std::string_view lowDigits, highDigits;
  if (cs.NextToken(lowDigits) != 0 || cs.NextToken(highDigits) != 0) return ranges;
  // Only the first codespace range counts, and its two-digit lower bound, as in <00>, is taken to
  // mean one-byte codes.
  OneByte = lowDigits.size() == 2;
  int64_t spaceHigh = 0;
  // An unreadable upper bound is treated as too large for 16 bits, which then affects the
  // single-character entries below.
  if (!HexValue(highDigits, spaceHigh)) spaceHigh = INT64_MAX;

  std::string_view rest = text.substr(csEnd + 17);
  bool rangeRead = false;
  std::vector<int32_t> dest;
  for (;;) {
    size_t bfr = rest.find("beginbfrange"), bfc = rest.find("beginbfchar");
    std::string_view rangeBegin = "beginbfrange", charBegin = "beginbfchar";
    std::string_view rangeEnd = "endbfrange", charEnd = "endbfchar";
    // The cid sections are considered only when no bf section is left in the remaining text. All
    // four keywords are switched together, so a section is closed by the keyword matching its
    // start.
    if (bfr == std::string_view::npos && bfc == std::string_view::npos) {
      bfr = rest.find("begincidrange"), bfc = rest.find("begincidchar");
      rangeBegin = "begincidrange", charBegin = "begincidchar", rangeEnd = "endcidrange", charEnd = "endcidchar";
    }
    if (bfr == std::string_view::npos && bfc == std::string_view::npos) break;
    // find gives npos, the largest value, for a section type that is absent, so this comparison
    // picks the earlier section and also works when only one type is left.
    const bool isChar = bfc < bfr;
    const size_t start = isChar ? bfc + charBegin.size() : bfr + rangeBegin.size();
    size_t end = rest.find(isChar ? charEnd : rangeEnd, start);
    size_t endLength = isChar ? charEnd.size() : rangeEnd.size();
    // A character section without its closing keyword is read up to "endcmap". A range section
    // gets no such leniency and ends the parsing.
    if (end == std::string_view::npos && isChar) {
      end = rest.find("endcmap", start);
      endLength = 7;
    }
    if (end == std::string_view::npos) break;
    TToUnicodeScan body{rest.substr(start, end - start)};
    if (isChar) {
      for (;;) {
        std::string_view src, dst;
        if (body.NextToken(src) != 0 || body.NextToken(dst) != 0) break;
        int64_t code = 0;
        if (!HexValue(src, code) || !DestinationValues(dst, dest)) continue;
        // Single characters count when the codespace fits 16 bits or when a range section has
        // already been read; otherwise they are dropped.
        if (code <= 65535 && dest[0] >= 0 && (rangeRead || spaceHigh < 65536))
          ranges.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), dest});
      }
    } else {
      for (;;) {
        std::string_view lowTok, highTok, dstTok;
        if (body.NextToken(lowTok) != 0 || body.NextToken(highTok) != 0) break;
        int64_t low = 0, high = 0;
        // Bad bounds do not stop the loop here: the destination still has to be consumed, or the
        // next entry would start in the middle of this one.
        const bool valid = HexValue(lowTok, low) && HexValue(highTok, high);
        const int kind = body.NextToken(dstTok);
        if (kind == -1) break;
        if (kind == -2) {
          // One destination per code, for as many as the array holds and never past 16-bit codes.
          std::string_view item;
          int64_t code = low;
          // <0010> <0012> [<0041> <0042> <0043>] gives the codes 16, 17 and 18 the values 0x41,
          // 0x42 and 0x43. Items beyond the upper bound are read but not stored, so the scan ends
          // up behind the "]".
          for (;;) {
            const size_t close = body.Text.find(']');
            const size_t lt = body.Text.find('<');
            // NextToken knows nothing of "]", so the end of the array is checked before each item;
            // otherwise the next entry's bounds would be taken for destinations.
            if (lt == std::string_view::npos || (close != std::string_view::npos && close < lt)) {
              body.Text.remove_prefix(close == std::string_view::npos ? body.Text.size() : close + 1);
              break;
            }
            if (body.NextToken(item) != 0) break;
            if (valid && code <= high && code <= 65535 && DestinationValues(item, dest) && dest[0] < 65535)
              ranges.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), dest});
            ++code;
          }
        } else if (valid && DestinationValues(dstTok, dest) && low <= 65535 && high <= 65535) {
          ranges.push_back({static_cast<uint16_t>(low), static_cast<uint16_t>(high), dest});
        }
      }
      rangeRead = true;
    }
    rest = rest.substr(end + endLength);
  }
  return ranges;
}

// Overwrites only the codes that some range covers; the others keep the text derived from their
// glyph names. When ranges overlap, the last one wins because the search does not stop at the
// first hit.
void TPDFFontCollection::ApplyToUnicodeRanges(const TPDFToUnicodeRanges& Ranges,
                                              std::array<std::u16string, 256>& Unicode) {
  if (Ranges.empty()) return;
  for (int code = 0; code < 256; ++code)
    for (const auto& r : Ranges) {
      if (code < r.Low || code > r.High) continue;
      std::u16string text;
      // The distance from the start of the range is added to the value: a range from 0x20 with
      // value 0x41 gives code 0x22 the character 0x43. The mask keeps the sum within 16 bits.
      for (int32_t v : r.Values) text += static_cast<char16_t>((v + (code - r.Low)) & 0xFFFF);
      Unicode[size_t(code)] = text;
    }
}

// Collects the font programs that the document's font dictionaries reach through their
// descriptors, ordered by object number. The stream pointers lead to the document's own objects
// and are usable only while those exist.
std::vector<TEmbeddedFontProgram> FindEmbeddedFontPrograms(TPDFDocument& Doc) {
  auto nameOf = [](TPDFDictionary* d, const char* key) {
    const TPDFObject* o = Resolved(d->GetValue(key), nullptr);
    return o && o->Kind == 'N' ? static_cast<const TPDFName*>(o)->Text : std::string();
  };
  std::map<int32_t, TEmbeddedFontProgram> found;
  for (const auto& ind : Doc.IndObjs) {
    TPDFObject* o = ind ? ind->GetObject() : nullptr;
    if (!o || o->Kind != 'D') continue;
    auto* font = static_cast<TPDFDictionary*>(o);
    if (nameOf(font, "Type") != "Font") continue;
    const TPDFObject* desc = Resolved(font->GetValue("FontDescriptor"), nullptr);
    if (!desc || desc->Kind != 'D') continue;
    for (const char* entry : {"FontFile", "FontFile2", "FontFile3"}) {
      TPDFObject* ref = static_cast<const TPDFDictionary*>(desc)->GetValue(entry);
      // The program must be given as a reference, because its object number is the key under which
      // it is recorded.
      if (!ref || ref->Kind != 'I') continue;
      const TPDFObject* stream = Resolved(ref, nullptr);
      const int32_t number = static_cast<TPDFIndRef*>(ref)->RefNumber;
      // Several fonts can share one program. It is listed once, with the Subtype and BaseFont of
      // the first font that leads to it.
      if (!stream || stream->Kind != 'S' || found.count(number)) continue;
      found[number] = {number, entry, nameOf(font, "Subtype"), nameOf(font, "BaseFont"),
                       const_cast<TPDFStream*>(static_cast<const TPDFStream*>(stream))};
    }
  }
  std::vector<TEmbeddedFontProgram> list;
  for (auto& [number, program] : found) list.push_back(program);
  return list;
}

}  // namespace engine
