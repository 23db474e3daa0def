#include "platform/gdi/fonts/FontFamilies.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace platform::gdi {

namespace {

struct TAlias {
  const char* Face;
  const char* Target;
  BYTE Charset;  // the character set the face is listed under besides DEFAULT_CHARSET
};

// Metric-compatible stand-ins for the Windows faces documents name.
const TAlias kAliases[] = {
    {"Arial", "Liberation Sans", ANSI_CHARSET},
    {"Times New Roman", "Liberation Serif", ANSI_CHARSET},
    {"Courier New", "Liberation Mono", ANSI_CHARSET},
    {"Symbol", "Standard Symbols PS", ANSI_CHARSET},
    {"Calibri", "Carlito", ANSI_CHARSET},
    {"Cambria", "Caladea", ANSI_CHARSET},
    {"MS Gothic", "IPAGothic", SHIFTJIS_CHARSET},
    {"MS PGothic", "IPAPGothic", SHIFTJIS_CHARSET},
    {"MS Mincho", "IPAMincho", SHIFTJIS_CHARSET},
    {"MS PMincho", "IPAPMincho", SHIFTJIS_CHARSET},
    {"SimSun", "Noto Serif CJK SC", GB2312_CHARSET},
    {"NSimSun", "Noto Serif CJK SC", GB2312_CHARSET},
    {"MingLiu", "Noto Serif CJK TC", CHINESEBIG5_CHARSET},
    {"PMingLiu", "Noto Serif CJK TC", CHINESEBIG5_CHARSET},
    {"DFKai-SB", "Noto Serif CJK TC", CHINESEBIG5_CHARSET},
    {"Dotum", "Noto Sans CJK KR", HANGUL_CHARSET},
};

// Where the Debian font packages this program depends on put the alias targets' faces. A process
// that draws only standard fonts asks for nothing else, and fontconfig's start (its configuration and
// caches) costs more than such a page: these are opened straight from their files. The file and family
// are those fontconfig's match gives for the family in that style, on every machine that has the file
// (a face without a bold or italic file gets its regular file, as fontconfig gives it).
struct TKnownFace {
  const char* Family;
  const char* Files[4];  // regular, bold, italic, bold italic
};

const TKnownFace kKnownFaces[] = {
    {"Liberation Sans",
     {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf"}},
    {"Liberation Serif",
     {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf"}},
    {"Liberation Mono",
     {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf"}},
    {"Standard Symbols PS",
     {"/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
      "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
      "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
      "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"}},
    {"Carlito",
     {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", "/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf",
      "/usr/share/fonts/truetype/crosextra/Carlito-Italic.ttf",
      "/usr/share/fonts/truetype/crosextra/Carlito-BoldItalic.ttf"}},
    {"Caladea",
     {"/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf", "/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf",
      "/usr/share/fonts/truetype/crosextra/Caladea-Italic.ttf",
      "/usr/share/fonts/truetype/crosextra/Caladea-BoldItalic.ttf"}},
};

// A fontconfig the caller set up itself may map any family elsewhere: its answers are then the only ones.
bool FontconfigSetUpByCaller() {
  static const bool set = [] {
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
      if (const char* value = std::getenv(name); value && *value) return true;
    return false;
  }();
  return set;
}

const char* LanguageOf(BYTE Charset) {
  switch (Charset) {
    case SHIFTJIS_CHARSET:
      return "ja";
    case HANGUL_CHARSET:
      return "ko";
    case GB2312_CHARSET:
      return "zh-cn";
    case CHINESEBIG5_CHARSET:
      return "zh-tw";
    default:
      return nullptr;
  }
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// fontconfig keeps process-wide state; calls into it are serialised.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

// Loads fontconfig's configuration once and gives it back at exit, so leak checkers see it released.
bool FontconfigReady() {
  static const bool ready = [] {
    if (!FcInit()) return false;
    std::atexit([] {
      std::lock_guard<std::mutex> hold(FontconfigLock());
      FcFini();
    });
    return true;
  }();
  return ready;
}

struct TMatch {
  std::string Family, File;
  int Index = 0;
};

bool Match(const std::string& Family, bool Bold, bool Italic, TMatch& Out, BYTE Charset = DEFAULT_CHARSET) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) throw std::bad_alloc();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
  // The family outranks the language in fontconfig's match: the language only steers substitutes.
  if (const char* lang = LanguageOf(Charset))
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddInteger(pattern, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return false;
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  const bool ok = FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch &&
                  FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch;
  FcPatternGetInteger(found, FC_INDEX, 0, &index);
  if (ok) {
    Out.Family = reinterpret_cast<const char*>(family);
    Out.File = reinterpret_cast<const char*>(file);
    Out.Index = index;
  }
  FcPatternDestroy(found);
  return ok;
}

// True when fontconfig's best match for the family is the family itself (it is installed).
bool Installed(const std::string& Family) {
  TMatch m;
  if (!Match(Family, false, false, m)) return false;
  if (SameText(m.Family, Family)) return true;
  // A face may carry several family names; any of them counts.
  return false;
}

std::vector<std::string> ListFamilies(BYTE Charset) {
  std::vector<std::string> names;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) throw std::bad_alloc();
  if (const char* lang = LanguageOf(Charset))
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& a : kAliases) {
    TInstalledFont known;
    if ((Charset == DEFAULT_CHARSET || Charset == a.Charset) &&
        (FindKnownFont(a.Target, false, false, known) || Installed(a.Target)))
      names.emplace_back(a.Face);
  }
  return names;
}

}  // namespace

std::vector<std::string> FontFamilyNames(BYTE Charset) {
  std::lock_guard<std::mutex> hold(FontconfigLock());
  if (!FontconfigReady()) return {};
  return ListFamilies(Charset);
}

int EnumFontFamiliesExA(HDC, const LOGFONTA* LogFont, FONTENUMPROCA Proc, LPARAM Param, DWORD) {
  if (!LogFont || !Proc) return 0;
  std::string wanted(LogFont->lfFaceName, strnlen(LogFont->lfFaceName, LF_FACESIZE));
  int last = 1;
  for (const std::string& name : FontFamilyNames(LogFont->lfCharSet)) {
    if (!wanted.empty() && !SameText(wanted, name)) continue;
    ENUMLOGFONTEXA font;
    font.elfLogFont.lfCharSet = LogFont->lfCharSet;
    const size_t n = std::min(name.size(), size_t(LF_FACESIZE - 1));
    std::memcpy(font.elfLogFont.lfFaceName, name.data(), n);
    std::memcpy(font.elfFullName, name.data(), std::min(name.size(), sizeof font.elfFullName - 1));
    NEWTEXTMETRICEXA metric;
    metric.tmCharSet = LogFont->lfCharSet;
    metric.tmPitchAndFamily = 0x02 | 0x04;
    last = Proc(&font.elfLogFont, &metric, TRUETYPE_FONTTYPE, Param);
    if (last == 0) break;
  }
  return last;
}

std::string AliasTarget(const std::string& Face) {
  for (const auto& a : kAliases)
    if (SameText(Face, a.Face)) return a.Target;
  return {};
}

bool FindKnownFont(const std::string& Face, bool Bold, bool Italic, TInstalledFont& Font) {
  if (FontconfigSetUpByCaller()) return false;
  const std::string target = AliasTarget(Face);
  const std::string& family = target.empty() ? Face : target;
  for (const auto& known : kKnownFaces) {
    if (!SameText(family, known.Family)) continue;
    const char* file = known.Files[(Bold ? 1 : 0) + (Italic ? 2 : 0)];
    struct stat info;
    if (stat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    Font = TInstalledFont{known.Family, file, 0};
    return true;
  }
  return false;
}

bool FindFontconfigFont(const std::string& Face, bool Bold, bool Italic, TInstalledFont& Font, BYTE Charset) {
  std::lock_guard<std::mutex> hold(FontconfigLock());
  const std::string target = AliasTarget(Face);
  TMatch m;
  if (!Match(target.empty() ? Face : target, Bold, Italic, m, Charset)) return false;
  Font = TInstalledFont{m.Family, m.File, m.Index};
  return true;
}

std::vector<std::string> AliasedFaces() {
  std::vector<std::string> faces;
  for (const auto& a : kAliases) faces.emplace_back(a.Face);
  return faces;
}

bool FindInstalledFont(const std::string& Face, bool Bold, bool Italic, TInstalledFont& Font, BYTE Charset) {
  // Answers are kept: fonts are made per glyph on some roads, and a fontconfig match costs far more
  // than the glyph. Names come from documents, so the table is emptied when it grows large.
  constexpr size_t kRememberedMatches = 512;
  static std::map<std::tuple<std::string, bool, bool, const char*>, std::optional<TInstalledFont>> matches;
  static std::mutex lock;
  const char* lang = LanguageOf(Charset);
  const auto key = std::make_tuple(Face, Bold, Italic, lang);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = matches.find(key); it != matches.end()) {
      if (it->second) Font = *it->second;
      return it->second.has_value();
    }
  }
  // A language steers fontconfig's choice of substitutes, so only a match without one is known ahead.
  TInstalledFont known;
  std::optional<TInstalledFont> found;
  if (lang == nullptr && FindKnownFont(Face, Bold, Italic, known))
    found = known;
  else if (TInstalledFont matched; FindFontconfigFont(Face, Bold, Italic, matched, Charset))
    found = matched;
  std::lock_guard<std::mutex> hold(lock);
  if (matches.size() >= kRememberedMatches) matches.clear();
  matches.emplace(key, found);
  if (found) Font = *found;
  return found.has_value();
}

}  // namespace platform::gdi
