// The texts the user sees, by integer id, from the language file in force; every caller passes an
// English default. Files are "NLS/LL/LL_Quillmark.nls" in the data folder (LL two ASCII letters).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace app {

struct TNLSEntry {
  int32_t Id = -1;
  std::string Text;
};

// A window part whose texts come from the language file; re-texted after every language load.
class ILanguageControl {
 public:
  virtual ~ILanguageControl() = default;
  virtual void UpdateTexts() = 0;
};

using TLanguageTable = std::vector<TNLSEntry>;

extern std::string CurrentLanguage;
extern std::vector<ILanguageControl*> LanguageControls;
extern std::vector<std::string> LanguageList;
extern std::u16string FontCharsetSuffix;

// Language files are read whole; bigger ones are refused.
constexpr int64_t kLanguageFileLimit = 1 << 20;

// The texts in force, null before the first load. Workers (saves, imports, the editor's passes) look
// texts up while the window's thread may load another language: a load puts a new table in place and
// never changes one a reader holds, so each look-up sees one language whole.
std::shared_ptr<const TLanguageTable> LanguageTexts();
void SetLanguageTexts(TLanguageTable Texts);
void GetLanguageText(int32_t Id, const std::string& Default, std::string& Text);
std::string LanguageText(int32_t Id, const std::string& Default);
// The text of Id with "%1" to "%9" replaced by Args in that order, so that a translation may place
// the file names and reasons a message carries where its language wants them; a number without its
// argument is left as written.
std::string LanguageFormat(int32_t Id, const std::string& Default, std::initializer_list<std::string> Args);
// The entries of a file's bytes, as a load would set them.
std::vector<TNLSEntry> ParseLanguageText(const std::string& Bytes);
bool ParseLanguageFile(const std::string& FileName);
// Code must be two ASCII letters; anything else changes nothing and answers false.
bool LoadLanguage(const std::string& Code);
bool LanguageFileExists(const std::string& Code);
std::string LanguageFileName(const std::string& Code);
void ListLanguages();
void ClearLanguageTexts();
void RegisterLanguageControl(ILanguageControl* Control);
void UnregisterLanguageControl(ILanguageControl* Control);
// From LC_ALL, LC_MESSAGES or LANG, the first set: "fr_FR.UTF-8" gives "FR"; "C", "POSIX" or nothing
// gives "EN".
void DefaultLanguage(std::string& Code);
uint32_t MakeLCID(uint16_t LanguageId, uint16_t SortId);
// The help page of Code for the current run mode.
std::string HelpFileName(const std::string& Code);
bool GetHelpFileName(const std::string& Code);

}  // namespace app
