/*
 * Holds the list of subcommands and the helpers they share for reporting to standard error and
 * reading a file whole.
 */
#include "tools/qmtool/Command.h"

#include <fstream>
#include <iostream>

#include "platform/files/KeptVersions.h"

namespace qmtool {

// A local static is built on the first call, so registrars in other files can add to it during
// static initialization, whatever order they run in.
std::vector<const Command*>& Commands() {
  static std::vector<const Command*> commands;
  return commands;
}

int Fail(int code, const std::string& message) {
  std::cerr << "qmtool: " << message << "\n";
  return code;
}

void Warn(const std::string& message) {
  if (!message.empty()) std::cerr << "qmtool: warning: " << message << "\n";
}

void WarnKeptVersions(int fd, const std::string& file) { Warn(platform::KeptVersionsNotice(fd, file)); }

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.clear();
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<size_t>(in.gcount()));
  return !in.bad();
}

}  // namespace qmtool
