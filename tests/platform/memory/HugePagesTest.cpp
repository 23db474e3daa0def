// A process that keeps its memory grows its heap into memory asked for huge pages, and goes on
// allocating as before. Run in a child process: the policy is the whole process's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory/HugePages.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif
#else
constexpr bool kSanitizedHeap = false;
#endif

// Whether the process's heap holds a mapping that may take huge pages.
bool HeapTakesHugePages() {
  std::ifstream Maps("/proc/self/smaps");
  bool InHeap = false;
  for (std::string Line; std::getline(Maps, Line);) {
    if (!Line.empty() && std::isxdigit(static_cast<unsigned char>(Line[0])) && Line.find('-') != std::string::npos)
      InHeap = Line.find("[heap]") != std::string::npos;
    else if (InHeap && Line.rfind("THPeligible:", 0) == 0 && Line.find('1') != std::string::npos)
      return true;
  }
  return false;
}

bool SystemGivesAdvisedHugePages() {
  std::ifstream Setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string Text;
  std::getline(Setting, Text);
  return Text.find("[always]") != std::string::npos || Text.find("[madvise]") != std::string::npos;
}

}  // namespace

TEST(HugePages, AProcessThatKeepsItsMemoryGrowsItsHeapInHugePages) {
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    platform::KeepProcessMemory(size_t(8) << 20);
    // Allocations of every size still work, and hold what is written.
    std::vector<void*> Blocks;
    for (size_t Size : {size_t(16), size_t(4096), size_t(300) << 10, size_t(3) << 20, size_t(20) << 20}) {
      void* P = std::malloc(Size);
      if (P == nullptr) _exit(2);
      std::memset(P, 0x5A, Size);
      if (static_cast<unsigned char*>(P)[Size - 1] != 0x5A) _exit(3);
      Blocks.push_back(P);
    }
    for (void* P : Blocks) std::free(P);
    // A sanitizer's heap is its own: it is left as it is.
    const bool Advised = HeapTakesHugePages();
    if (!kSanitizedHeap && SystemGivesAdvisedHugePages() && !Advised) _exit(4);
    _exit(0);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}
