// Messages that several rooms of the program give, each said in one place in the language in force.
#pragma once

#include <exception>
#include <string>

namespace app {

// The system's reason for the errno value Error on the file Name.
std::string SystemFailureText(int Error, const std::string& Name);
// A file that was not written, for the reason Why (which names the file).
std::string FileNotWrittenText(const std::string& Why);
// A picture file that does not read.
std::string UnreadablePictureText(const std::string& File);
// A picture file of a kind not known, or whose header does not read as its kind says (a JPEG cut
// short): no page nor mark is made of it.
std::string UnhandledImageFormatText(const std::string& File);
// No work file could be made in Folder: the system's reason for errno value Error, or, for 0, every
// name tried was taken.
std::string WorkFileFailureText(const std::string& Folder, int Error);
// What a failure says: a work file that could not be made in the words above, anything else in its
// own message.
std::string ExceptionMessage(const std::exception& E);

}  // namespace app
