// Subcommands register themselves, so each lives in its own file and none edits a shared table.
#pragma once

#include <string>
#include <vector>

namespace qmtool {

using Args = std::vector<std::string>;
// Returns the process exit code: 0 success, 1 the operation failed, 2 bad usage or unreadable input.
using CommandFn = int (*)(const Args&);

// A command's record is made by the compiler, not at start-up, and holds its name itself: finding
// the command reads the records (side by side in the program's data) and no text spread over the
// program, which every start would otherwise bring into memory for one short run.
struct Command {
  char name[16];
  const char* usage;
  CommandFn run;
};

std::vector<const Command*>& Commands();

struct Registrar {
  explicit Registrar(const Command& command) { Commands().push_back(&command); }
};

// Prints "qmtool: <message>" to standard error and returns `code`.
int Fail(int code, const std::string& message);
// Prints "qmtool: warning: <message>" to standard error, unless the message is empty.
void Warn(const std::string& message);
// Warns of the whole versions that saves into `file` (open as `fd`) which did not end kept, by the
// look-up every load makes (platform/files/KeptVersions.h), for commands that read the file
// through the object layer, which prints no diagnostics.
void WarnKeptVersions(int fd, const std::string& file);

// Whole file into a byte string; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace qmtool

#define QMTOOL_COMMAND(ident, name, usage, fn)                                \
  static constinit ::qmtool::Command qmtool_command_##ident{name, usage, fn}; \
  static ::qmtool::Registrar qmtool_registrar_##ident(qmtool_command_##ident)
