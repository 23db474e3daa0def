#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/rtl/SharedLibrary.h"

using namespace platform;

namespace {

// zlib's shared library, opened at run time: the programs take zlib from its archive, so these entries
// come from the file the table names, not from the program.
#define QM_TEST_ZLIB(X) \
  X(zlibVersion)        \
  X(crc32)

struct TZlib {
  QM_TEST_ZLIB(QM_LIBRARY_MEMBER)
};

}  // namespace

TEST(SharedLibrary, BindsEveryEntryOfAnInstalledLibrary) {
  const TZlib* Z =
      LoadLibraryTable<TZlib>("libz.so.1", [](TZlib& T, TLibraryEntries& E) { QM_TEST_ZLIB(QM_LIBRARY_BIND) });
  ASSERT_NE(Z, nullptr);
  EXPECT_EQ(std::string(Z->zlibVersion()).substr(0, 2), std::string(ZLIB_VERSION).substr(0, 2));
  const char Text[] = "123456789";
  EXPECT_EQ(Z->crc32(0, reinterpret_cast<const Bytef*>(Text), uInt(std::strlen(Text))),
            0xCBF43926u);  // CRC-32 check value
}

TEST(SharedLibrary, MissingLibraryOrEntryGivesNoTable) {
  struct TOne {
    void* Entry = nullptr;
  };
  const struct {
    const char* File;
    const char* Entry;
  } Cases[] = {
      {"libquillmark-no-such-library.so.1", "zlibVersion"},
      {"libz.so.1", "quillmark_no_such_entry"},
  };
  for (const auto& C : Cases) {
    bool Called = false;
    const bool Bound = BindLibrary(C.File, [&](TLibraryEntries& E) {
      Called = true;
      TOne T;
      T.Entry = E.Find(C.Entry);
    });
    EXPECT_FALSE(Bound) << C.File << " " << C.Entry;
    EXPECT_EQ(Called, std::strcmp(C.File, "libz.so.1") == 0) << C.File;
  }
}
