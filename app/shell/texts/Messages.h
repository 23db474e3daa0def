// Messages that several rooms of the program give, each said in one place in the language in force.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/files/KeptVersions.h"

namespace app {

// The system's reason for the errno value Error on the file Name.
std::string SystemFailureText(int Error, const std::string& Name);
// A file that was not written, for the reason Why (which names the file).
std::string FileNotWrittenText(const std::string& Why);
// What a load says of the whole versions that saves into File which did not end kept
// (platform/files/KeptVersions.h, found from the descriptor the load opened); empty when there are
// none.
std::string KeptVersionsText(const std::vector<platform::TKeptVersion>& Kept, const std::string& File);
// A picture file that does not read.
std::string UnreadablePictureText(const std::string& File);
// A picture file of a kind not known, or whose header does not read as its kind says (a JPEG cut
// short): no page nor mark is made of it.
std::string UnhandledImageFormatText(const std::string& File);
// No work file could be made in Folder: the system's reason for errno value Error, or, for 0, every
// name tried was taken.
std::string WorkFileFailureText(const std::string& Folder, int Error);
// Pages of File (numbered as File numbers them) whose pictures leave out part of the page because a
// limit stopped its drawing, and the first such reason.
struct TLimitOmission {
  std::string File;
  std::vector<int32_t> Pages;
  std::string Why;
};
// Adds Page of File, drawn without what Why says, to its file's entry of Omissions.
void NoteLimitOmission(std::vector<TLimitOmission>& Omissions, const std::string& File, int32_t Page,
                       const std::string& Why);
// What the user is told of them: a paragraph a file, its first pages named.
std::string LimitOmissionsText(const std::vector<TLimitOmission>& Omissions);
// A loaded file whose page tree names LeftOut page objects it does not hold (Objects: the first
// numbers named): the row holds its Shown other pages without them.
std::string LeftOutPagesText(const std::string& File, int32_t LeftOut, const std::vector<int32_t>& Objects,
                             int32_t Shown);
// The failed-files box: adds to Failures (a paragraph a file) that the file Name was not taken for
// the reason Why, followed by its name when Why does not name it.
void NoteFileFailure(std::string& Failures, const std::string& Name, const std::string& Why);
// What a failure says: a work file that could not be made in the words above, a target the user may
// not write in the program's words, anything else in its own message.
std::string ExceptionMessage(const std::exception& E);

}  // namespace app
