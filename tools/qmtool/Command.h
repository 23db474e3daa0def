// Subcommands register themselves, so each lives in its own file and none edits a shared table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qmtool {

using Args = std::vector<std::string>;
// Returns the process exit code: 0 success, 1 the operation failed, 2 bad usage or unreadable input.
using CommandFn = std::function<int(const Args&)>;

struct Command {
  std::string name;
  std::string usage;
  CommandFn run;
};

std::vector<Command>& Commands();

struct Registrar {
  Registrar(std::string name, std::string usage, CommandFn fn) {
    Commands().push_back({std::move(name), std::move(usage), std::move(fn)});
  }
};

// Prints "qmtool: <message>" to standard error and returns `code`.
int Fail(int code, const std::string& message);

// Whole file into a byte string; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace qmtool

#define QMTOOL_COMMAND(ident, name, usage, fn) static ::qmtool::Registrar qmtool_registrar_##ident(name, usage, fn)
