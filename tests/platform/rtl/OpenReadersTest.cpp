// The registry of descriptors a process reads files through: a writer finds exactly those open on
// the file it is about to overwrite, and a stream opened for reading is among them while it lives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/OpenReaders.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<int> ReadersOf(const std::filesystem::path& File) {
  struct stat St {};
  EXPECT_EQ(::stat(File.c_str(), &St), 0);
  std::vector<int> Found;
  platform::ForEachReaderOf(St.st_dev, St.st_ino, [&](int Fd) {
    Found.push_back(Fd);
    return 0;
  });
  return Found;
}

TEST(OpenReaders, AReaderIsFoundByItsFileWhileItIsRegistered) {
  qmtest::TempDir Dir;
  const auto A = Dir / "a.pdf", B = Dir / "b.pdf";
  qmtest::WriteFile(A, "a");
  qmtest::WriteFile(B, "b");
  auto Stream = std::make_unique<platform::TFileStream>(A.string(), platform::fmOpenRead);
  EXPECT_EQ(ReadersOf(A), std::vector<int>{Stream->Handle()});
  EXPECT_TRUE(ReadersOf(B).empty());
  // Written streams are not readers; a stream gone is none either.
  platform::TFileStream Writer(B.string(), platform::fmOpenReadWrite);
  EXPECT_TRUE(ReadersOf(B).empty());
  Stream.reset();
  EXPECT_TRUE(ReadersOf(A).empty());
  // A descriptor registered by hand goes with its unregistering; the first answer that is not 0 ends
  // the walk.
  const int Fd = ::open(A.c_str(), O_RDONLY | O_CLOEXEC);
  platform::RegisterReader(Fd);
  struct stat St {};
  ASSERT_EQ(::fstat(Fd, &St), 0);
  EXPECT_EQ(platform::ForEachReaderOf(St.st_dev, St.st_ino, [](int) { return 7; }), 7);
  platform::UnregisterReader(Fd);
  ::close(Fd);
  EXPECT_TRUE(ReadersOf(A).empty());
}

}  // namespace
