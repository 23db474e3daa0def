#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>

#include "platform/files/WorkFiles.h"
#include "platform/graphics/Graphics.h"
#include "platform/memory/HugePages.h"
#include "tools/qmtool/Command.h"

static void PrintUsage() {
  std::cerr << "usage: qmtool <command> [arguments]\n";
  for (const auto* c : qmtool::Commands()) std::cerr << "  qmtool " << c->name << " " << c->usage << "\n";
}

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  // A command runs once and ends: memory it frees is kept for its own later allocations rather than
  // handed back to the system, so that a buffer freed after loading (a big file's index rows) serves
  // the page drawn next instead of fresh pages, each of which costs the process a fault; the heap
  // grows in huge pages.
  platform::KeepProcessMemory();
  // An interrupted command leaves no temporary file beside its output, and one stopped by a
  // file-size limit says so.
  platform::InstallTemporaryFileCleanup();
  platform::LetWritesPastTheSizeLimitFail();
  // The image budget lowered, so that its roads are reached with small pictures (tests, scripts).
  if (const char* Budget = std::getenv("QM_IMAGE_BUDGET_MB")) {
    char* End = nullptr;
    const long long MB = std::strtoll(Budget, &End, 10);
    if (End == Budget || *End != '\0' || MB < 1 || MB > (int64_t(1) << 20)) {
      std::cerr << "qmtool: QM_IMAGE_BUDGET_MB needs a whole number of megabytes\n";
      return 2;
    }
    platform::GraphicLimits().MaxBytes = std::min(platform::GraphicLimits().MaxBytes, int64_t(MB) << 20);
  }
  std::string name = argv[1];
  qmtool::Args args(argv + 2, argv + argc);
  for (const auto* c : qmtool::Commands())
    if (name == c->name) {
      // Asked for its usage, a command says it rather than take "--help" for a file name.
      if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: qmtool " << c->name << " " << c->usage << "\n";
        return 0;
      }
      try {
        return c->run(args);
      } catch (const std::bad_alloc&) {
        return qmtool::Fail(1, "out of memory");
      } catch (const std::exception& e) {
        return qmtool::Fail(1, e.what());
      }
    }
  std::cerr << "qmtool: unknown command '" << name << "'\n";
  PrintUsage();
  return 2;
}
