#include <cstddef>
#include <iostream>
#include <new>

#include "platform/rtl/HugePages.h"
#include "platform/rtl/Prefault.h"
#include "platform/rtl/ReplacingFile.h"
#include "tools/qmtool/Command.h"

static void PrintUsage() {
  std::cerr << "usage: qmtool <command> [arguments]\n";
  for (const auto* c : qmtool::Commands()) std::cerr << "  qmtool " << c->name << " " << c->usage << "\n";
}

// The program's writable data (.data and .bss), from the C library's start file and the linker.
extern "C" char __data_start[], _end[];

namespace {

// Runs before the static initialisers. A run writes its static data a page here and a page there,
// each first touch a fault of its own (tens of microseconds on a virtual machine, the cost of
// bringing in a few dozen pages at once): they are brought in by one call. Then the heap is set up
// before its first allocation (see main).
void StartUp(int, char**, char**) {
  platform::PrefaultForWrite(__data_start, size_t(_end - __data_start));
  platform::KeepProcessMemory();
}

}  // namespace

// The sanitizers' runtimes start from here too, and keep their own heap: there main sets up alone.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((section(".preinit_array"), used)) static void (*const kStartUp)(int, char**, char**) = StartUp;
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  // A command runs once and ends: memory it frees is kept for its own later allocations rather than
  // handed back to the system, so that a buffer freed after loading (a big file's index rows) serves
  // the page drawn next instead of fresh pages, each of which costs the process a fault; the heap
  // grows in huge pages. Done before the static initialisers already (StartUp) where the program
  // has its own heap; a second call changes nothing.
  platform::KeepProcessMemory();
  // An interrupted command leaves no temporary file beside its output.
  platform::InstallTemporaryFileCleanup();
  std::string name = argv[1];
  qmtool::Args args(argv + 2, argv + argc);
  for (const auto* c : qmtool::Commands())
    if (name == c->name) {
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
