// The recording stand-in of the native renderer library (tests/support/NPLRDouble.cc), held loaded
// for a test's length so that its log outlives the devices that load and free it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace qmtest::paths {
extern const char* const kNPLRDouble;
}  // namespace qmtest::paths

namespace qmtest {

struct TNativeLog {
  TNativeLog() : Library(dlopen(paths::kNPLRDouble, RTLD_NOW)) {
    if (auto reset = reinterpret_cast<void (*)()>(Library ? dlsym(Library, "NPLR_test_reset") : nullptr)) reset();
  }
  ~TNativeLog() {
    if (Library) dlclose(Library);
  }
  TNativeLog(const TNativeLog&) = delete;
  TNativeLog& operator=(const TNativeLog&) = delete;
  // Every call since the log was made, one line each.
  std::string Text() const {
    auto log = reinterpret_cast<const char* (*)()>(Library ? dlsym(Library, "NPLR_test_log") : nullptr);
    return log ? log() : "";
  }
  void* Library;
};

}  // namespace qmtest
