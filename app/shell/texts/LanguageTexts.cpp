/*
 * Holds the table of user texts in force and answers look-ups by id. A load goes from language
 * code to file name, to bytes, to parsed entries, and swaps the finished table in under
 * gTableLock; only then are CurrentLanguage set and the registered controls re-texted. Look-ups
 * take a shared pointer and search without the lock. The other globals, such as the control and
 * language lists, have no lock and must not be used from two threads at once.
 */
#include "app/shell/texts/LanguageTexts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "app/shell/core/FindFile.h"
#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/AnyStringList.h"
#include "app/shell/texts/TextConversions.h"
#include "platform/rtl/StrUtils.h"

namespace app {

std::string CurrentLanguage;
std::vector<ILanguageControl*> LanguageControls;
std::vector<std::string> LanguageList;
std::u16string FontCharsetSuffix;

namespace {

// Guards the pointer gTable only; the tables themselves are const and need no lock.
std::mutex gTableLock;
// Empty until the first load: constant-initialised, so a look-up during any start-up finds it.
std::shared_ptr<const TLanguageTable> gTable;

// Codes become parts of paths, so this check also keeps slashes and dots out of the file names
// built from them.
bool IsLanguageCode(const std::string& Code) {
  return Code.size() == 2 &&
         std::all_of(Code.begin(), Code.end(), [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); });
}

bool IsRegularFile(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// Goes on after the inserted text, so a replacement is not searched again. From must not be empty,
// or the search would never run out.
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
  for (size_t P = 0; (P = S.find(From, P)) != std::string::npos; P += To.size()) S.replace(P, From.size(), To);
  return S;
}

}  // namespace

std::shared_ptr<const TLanguageTable> LanguageTexts() {
  std::lock_guard Hold(gTableLock);
  return gTable;
}

void SetLanguageTexts(TLanguageTable Texts) {
  // Built before the lock is taken, so readers wait only for a pointer swap.
  std::shared_ptr<const TLanguageTable> Table = std::make_shared<const TLanguageTable>(std::move(Texts));
  {
    std::lock_guard Hold(gTableLock);
    gTable.swap(Table);
  }
  // The table given up goes here, outside the lock, unless a reader still holds it.
}

// A linear search in which the first entry of an id wins. An entry with an empty text still counts
// as found and does not give the default.
void GetLanguageText(int32_t Id, const std::string& Default, std::string& Text) {
  // This copy keeps the table alive through the loop even if another thread swaps in a new one.
  const std::shared_ptr<const TLanguageTable> Table = LanguageTexts();
  if (Table)
    for (const TNLSEntry& E : *Table)
      if (E.Id == Id) {
        Text = E.Text;
        return;
      }
  Text = Default;
}

std::string LanguageText(int32_t Id, const std::string& Default) {
  std::string T;
  GetLanguageText(Id, Default, T);
  return T;
}

std::string LanguageFormat(int32_t Id, const std::string& Default, std::initializer_list<std::string> Args) {
  const std::string Text = LanguageText(Id, Default);
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // A character below '0' wraps to a huge number and fails the range test, so "%%" or "% " stays
    // as written. Only one digit is read: "%12" is argument 1 followed by "2".
    const size_t Number = I + 1 < Text.size() && Text[I] == '%' ? size_t(Text[I + 1] - '0') : 0;
    if (Number >= 1 && Number <= 9 && Number <= Args.size()) {
      // Arguments go straight to the output and are not scanned, so a file name holding "%2" comes
      // out unchanged.
      Out += *(Args.begin() + (Number - 1));
      ++I;
    } else {
      Out += Text[I];
    }
  }
  return Out;
}

std::vector<TNLSEntry> ParseLanguageText(const std::string& Bytes) {
  TAnyStringList Lines;
  platform::TMemoryStream Stream;
  Stream.WriteString(Bytes);
  // Writing leaves the position at the end, and the list reads from the current position on.
  Stream.SetPosition(0);
  Lines.LoadFromStream(Stream);
  std::vector<TNLSEntry> Out;
  for (const std::string& Raw : Lines.Strings) {
    // Trimming takes away spaces at the end of a text, so one that must end in a space writes it
    // as \s: "5=Name:\s" gives "Name: ".
    const std::string Line = Trim(Raw);
    if (Line.empty() || Line[0] == ';' || Line[0] == '[') continue;
    const size_t Eq = Line.find('=');
    TNLSEntry E;
    if (Eq == std::string::npos) {
      E.Text = Line.substr(1);
    } else {
      // Only the first '=' divides, so "12=a=b" gives id 12 and the text "a=b". An id that is not
      // an integer becomes -1.
      E.Id = StrToIntDef(Line.substr(0, Eq), -1);
      E.Text = Line.substr(Eq + 1);
    }
    // Marked texts are UTF-8 already, the system code page here.
    E.Text = ReplaceAll(ReplaceAll(E.Text, "\\r", "\r\n"), "\\s", " ");
    Out.push_back(std::move(E));
  }
  return Out;
}

// On false the table in force is untouched. A readable file without entries still succeeds and
// puts an empty table in place, so look-ups then give their defaults.
bool ParseLanguageFile(const std::string& FileName) {
  struct stat St;
  if (stat(FileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_size > kLanguageFileLimit) return false;
  std::string Bytes;
  try {
    platform::TFileStream F(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (F.Size() > kLanguageFileLimit) return false;
    Bytes = F.ReadRemaining();
  } catch (const platform::Exception&) {
    return false;
  }
  SetLanguageTexts(ParseLanguageText(Bytes));
  return true;
}

std::string LanguageFileName(const std::string& Code) { return NLSFolder + Code + "/" + Code + "_Quillmark.nls"; }

bool LoadLanguage(const std::string& Code) {
  if (!IsLanguageCode(Code)) return false;
  if (!ParseLanguageFile(LanguageFileName(Code))) return false;
  CurrentLanguage = Code;
  // A copy, so that UpdateTexts may register or unregister controls without upsetting the loop. A
  // control must not be destroyed during it, as the copy would still call it.
  const std::vector<ILanguageControl*> Controls = LanguageControls;
  for (ILanguageControl* C : Controls) C->UpdateTexts();
  return true;
}

bool LanguageFileExists(const std::string& Code) {
  return IsLanguageCode(Code) && IsRegularFile(LanguageFileName(Code));
}

void ListLanguages() {
  LanguageList.clear();
  TRVKFindFile Finder;
  Finder.Attributes = 0;
  Finder.Recurse = true;
  Finder.Directory = NLSFolder;
  Finder.Mask = "??_Quillmark.nls";
  Finder.Execute();
  for (const std::string& F : Finder.Files) {
    const std::string Name = F.substr(F.rfind('/') + 1);
    const std::string Code = platform::AsciiUpperCase(Name.substr(0, 2));
    // The search is recursive, but a find counts only if the upper-case path exists too:
    // "fr_Quillmark.nls" lists FR only when "FR/FR_Quillmark.nls" is in NLSFolder.
    if (LanguageFileExists(Code)) LanguageList.push_back(Code);
  }
}

// Look-ups give their defaults afterwards; CurrentLanguage stays and no control is re-texted.
void ClearLanguageTexts() { SetLanguageTexts({}); }

// The list does not own the control, which must unregister before it is destroyed. Registered
// twice, it is re-texted twice per load; unregistering removes every occurrence.
void RegisterLanguageControl(ILanguageControl* Control) { LanguageControls.push_back(Control); }

void UnregisterLanguageControl(ILanguageControl* Control) {
  LanguageControls.erase(std::remove(LanguageControls.begin(), LanguageControls.end(), Control),
                         LanguageControls.end());
}

void DefaultLanguage(std::string& Code) {
  FontCharsetSuffix.clear();
  const char* Locale = nullptr;
  for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* V = getenv(Name);
    // A variable set to an empty text counts as not set, and the next one is tried.
    if (V && V[0]) {
      Locale = V;
      break;
    }
  }
  Code = "EN";
  if (!Locale) return;
  const std::string L = Locale;
  // The third character must not be a letter: "fr_FR" passes at '_', while "POSIX" fails at 'S'
  // and leaves "EN".
  if (L.size() >= 2 && IsLanguageCode(L.substr(0, 2)) && (L.size() == 2 || !std::isalpha(uint8_t(L[2]))))
    Code = platform::AsciiUpperCase(L.substr(0, 2));
}

// The sort id fills the upper 16 bits: 0x0409 with sort id 1 gives 0x00010409.
uint32_t MakeLCID(uint16_t LanguageId, uint16_t SortId) { return uint32_t(SortId) << 16 | LanguageId; }

std::string HelpFileName(const std::string& Code) {
  return NLSFolder + Code + "/Help/" + Code + (RunMode == 2 ? "_Quillmark.html" : "_QuillmarkDesk.html");
}

bool GetHelpFileName(const std::string& Code) { return IsLanguageCode(Code) && IsRegularFile(HelpFileName(Code)); }

}  // namespace app
