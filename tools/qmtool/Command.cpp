#include "tools/qmtool/Command.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace qmtool {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

int Fail(int code, const std::string& message) {
  std::cerr << "qmtool: " << message << "\n";
  return code;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace qmtool
