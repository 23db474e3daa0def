/*
 * Words the messages about failed saves, damaged files and omitted content. The texts come from
 * the language table by id with an English default, and take names, reasons and counts as numbered
 * arguments. Some functions word one event; others gather several first, as NoteLimitOmission
 * fills the list that LimitOmissionsText later turns into one message. Translations refer to
 * arguments by number, so the order of the arguments at a call must not change without the
 * language files.
 */
#include "app/shell/texts/Messages.h"

#include <cstring>

#include "app/shell/texts/LanguageTexts.h"
#include "platform/files/FilePermissions.h"
#include "platform/files/WorkFiles.h"

namespace app {

// Error is an errno value, which the caller must save before another call can change errno.
std::string SystemFailureText(int Error, const std::string& Name) {
  return LanguageFormat(3100, "%1 for \"%2\"", {std::strerror(Error), Name});
}

std::string FileNotWrittenText(const std::string& Why) {
  return LanguageFormat(3101, "The file was not saved: %1", {Why});
}

// Unfinished copies share one message, which comes first; each copy in another state gets its own
// line after it. Without anything to say the result is empty.
std::string KeptVersionsText(const std::vector<platform::TKeptVersion>& Kept, const std::string& File) {
  using S = platform::TKeptVersion::TState;
  const std::string Unfinished = platform::UnfinishedCopiesList(Kept);
  std::string Others;
  for (const platform::TKeptVersion& K : Kept) {
    const std::string Copy = "\"" + K.Path + "\"", Date = platform::KeptVersionDate(K.Written);
    std::string Said;
    switch (K.State) {
      // Left out here because the list in Unfinished already names these copies.
      case S::Unfinished:
        break;
      case S::Untouched:
        Said = LanguageFormat(3194,
                              "A save into \"%1\" did not end before it wrote into the file, which is as it was. The "
                              "whole version the save was writing is kept in %2.",
                              {File, Copy});
        break;
      case S::Gone:
        Said = LanguageFormat(3193,
                              "A save into \"%1\" did not end, and the file may be part written. The whole version the "
                              "save was writing was kept in %2, which is no longer there.",
                              {File, Copy});
        break;
      case S::Older:
        // For this state and Unknown the date is %2 and the copy %3, while Untouched and Gone have
        // the copy as %2 and use no date.
        Said =
            LanguageFormat(3191,
                           "An earlier save into \"%1\" did not end. The whole version it was writing on %2 is kept in "
                           "%3; the file was saved whole after it, so that copy is an older version.",
                           {File, Date, Copy});
        break;
      case S::Unknown:
        Said = LanguageFormat(3192,
                              "A save into \"%1\" that did not end kept the whole version it was writing on %2 in %3. "
                              "Unless the file was saved whole since then, it may be part written.",
                              {File, Date, Copy});
        break;
    }
    // The parentheses matter: without them Said would be joined to "\r\n" only, and the first
    // message would be lost.
    if (!Said.empty()) Others += (Others.empty() ? "" : "\r\n") + Said;
  }
  if (Unfinished.empty()) return Others;
  return LanguageFormat(3190,
                        "A save into \"%1\" did not end, and the file may be part written. The whole version the save "
                        "was writing is kept in %2.",
                        {File, Unfinished}) +
         (Others.empty() ? "" : "\r\n" + Others);
}

std::string UnreadablePictureText(const std::string& File) {
  return LanguageFormat(3037, "Can not read the picture \"%1\".", {File});
}

std::string UnhandledImageFormatText(const std::string& File) {
  return LanguageFormat(3150, "Can not handle \"%1\" image format.", {File});
}

std::string WorkFileFailureText(const std::string& Folder, int Error) {
  // Zero stands for no system error: the names tried were all in use, so strerror would have
  // nothing useful to add.
  if (Error == 0)
    return LanguageFormat(3121, "Could not create a work file in \"%1\": every name tried is taken", {Folder});
  return LanguageFormat(3120, "Could not create a work file in \"%1\": %2", {Folder, std::strerror(Error)});
}

// Keeps one entry per file, with its first reason: page 3 for "x" and then page 7 for "y" in the
// same file give pages 3 and 7 with reason "x".
void NoteLimitOmission(std::vector<TLimitOmission>& Omissions, const std::string& File, int32_t Page,
                       const std::string& Why) {
  for (TLimitOmission& O : Omissions)
    if (O.File == File) {
      O.Pages.push_back(Page);
      return;
    }
  Omissions.push_back({File, {Page}, Why});
}

std::string LimitOmissionsText(const std::vector<TLimitOmission>& Omissions) {
  // A long list says no more than its first pages do.
  constexpr size_t kPagesNamed = 10;
  std::string Text;
  for (const TLimitOmission& O : Omissions) {
    if (O.Pages.empty()) continue;
    std::string Pages;
    for (size_t I = 0; I < O.Pages.size() && I < kPagesNamed; ++I)
      Pages += (I > 0 ? ", " : "") + std::to_string(O.Pages[I]);
    // Twelve pages show the first ten noted and then ", ...", while the message still gives the
    // full count of 12.
    if (O.Pages.size() > kPagesNamed) Pages += ", ...";
    if (!Text.empty()) Text += "\r\n\r\n";
    // The reason is %3 in the one-page text but %4 in the other, where %3 is the page count.
    Text += O.Pages.size() == 1
                ? LanguageFormat(3126, "Page %1 of \"%2\" is shown without part of it, stopped at a limit: %3",
                                 {Pages, O.File, O.Why})
                : LanguageFormat(3127,
                                 "Pages %1 of \"%2\" are shown without part of them, stopped at a limit (%3 pages); "
                                 "the first: %4",
                                 {Pages, O.File, std::to_string(O.Pages.size()), O.Why});
  }
  return Text;
}

void NoteFileFailure(std::string& Failures, const std::string& Name, const std::string& Why) {
  if (!Failures.empty()) Failures += "\r\n\r\n";
  Failures += Why;
  const size_t Slash = Name.find_last_of('/');
  // The full name is added only when the reason does not mention the bare file name. For
  // "/tmp/a.pdf", a reason containing "a.pdf" stands alone; another gets the path on a line below.
  // It is a plain substring search, so "data.pdf" counts as a mention too.
  if (Why.find(Slash == std::string::npos ? Name : Name.substr(Slash + 1)) == std::string::npos)
    Failures += "\r\n" + Name;
}

std::string LeftOutPagesText(const std::string& File, int32_t LeftOut, const std::vector<int32_t>& Objects,
                             int32_t Shown) {
  if (LeftOut <= 0) return {};
  std::string Numbers;
  for (int32_t N : Objects) Numbers += (Numbers.empty() ? "" : ", ") + std::to_string(N);
  // Objects may hold fewer numbers than LeftOut counts: 12 and 14 with LeftOut 5 read "12, 14,
  // ...".
  if (static_cast<int32_t>(Objects.size()) < LeftOut) Numbers += ", ...";
  // Here %2 is the object number; in the plural text %2 is the count and the numbers move to %3.
  if (LeftOut == 1)
    return LanguageFormat(3129,
                          "\"%1\" is damaged: its page tree names a page the file does not hold (object %2). That page "
                          "was left out; the row holds the file's other %3 pages.",
                          {File, Numbers, std::to_string(Shown)});
  return LanguageFormat(3130,
                        "\"%1\" is damaged: its page tree names %2 pages the file does not hold (objects %3). Those "
                        "pages were left out; the row holds the file's other %4 pages.",
                        {File, std::to_string(LeftOut), Numbers, std::to_string(Shown)});
}

// Two exception types carry data from which a translatable message is built; others give their own
// text. E must arrive by reference, as a copy made as std::exception would lose the type that
// dynamic_cast looks for.
std::string ExceptionMessage(const std::exception& E) {
  if (const auto* Work = dynamic_cast<const platform::EWorkFileError*>(&E))
    return WorkFileFailureText(Work->Folder(), Work->Reason());
  if (const auto* ReadOnly = dynamic_cast<const platform::EReadOnlyTarget*>(&E))
    return LanguageFormat(3128, "\"%1\" is read-only; nothing was written", {ReadOnly->File()});
  return E.what();
}

}  // namespace app
