// Where qmtool's writers put their output: a FIFO or a character device gets it in place as a
// stream, whole, from every writer (the row save's last step included); nothing is renamed over
// them, and a failure says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/api/FacadeFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A 2 x 2 24-bit BMP.
std::string TinyBmp() {
  std::string B = "BM";
  const auto U32 = [&B](uint32_t V) {
    for (int I = 0; I < 4; ++I) B.push_back(char((V >> (8 * I)) & 0xff));
  };
  const auto U16 = [&B](uint16_t V) {
    B.push_back(char(V & 0xff));
    B.push_back(char(V >> 8));
  };
  U32(54 + 16);
  U32(0);
  U32(54);
  U32(40);
  U32(2);
  U32(2);
  U16(1);
  U16(24);
  U32(0);
  U32(16);
  U32(2835);
  U32(2835);
  U32(0);
  U32(0);
  for (int Row = 0; Row < 2; ++Row) B += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);
  return B;
}

// What qmtool with Args writes into the FIFO it names, read as it comes, and its run.
std::pair<qmtest::RunResult, std::string> ThroughFifo(const fs::path& Fifo, const std::vector<std::string>& Args) {
  const int Fd = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string Got;
  std::atomic<bool> Ended{false};
  std::thread Reader([&] {
    char Buffer[1 << 16];
    for (;;) {
      const bool Last = Ended.load();
      const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
      if (N > 0) {
        Got.append(Buffer, size_t(N));
        continue;
      }
      if (Last) break;  // the writer is gone and the pipe is empty
      ::usleep(2000);
    }
  });
  const qmtest::RunResult R = qmtest::Qm(Args);
  Ended = true;
  Reader.join();
  ::close(Fd);
  return {R, Got};
}

TEST(QmtoolWriteTargets, EveryWriterStreamsIntoAFifoWholeAndNeverReplacesIt) {
  qmtest::TempDir Dir;
  const fs::path Page = Dir / "page.pdf", Image = Dir / "dot.bmp", Fifo = Dir / "out.pdf", Link = Dir / "link.pdf";
  qmtest::WriteFile(Page, qmtest::FacadePdf(1));
  qmtest::WriteFile(Image, TinyBmp());
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  fs::create_symlink(Fifo, Link);
  const std::string P = Page.string();
  const std::vector<std::vector<std::string>> Commands = {
      {"cossave", P, Fifo.string()},
      {"modelsave", P, Fifo.string()},
      {"imagepage", Fifo.string(), Image.string()},
      {"saverow", "--temp", Dir.path().string(), Fifo.string(), P, P, P},
      {"saverow", "--temp", Dir.path().string(), Link.string(), P, P},
  };
  for (const auto& Command : Commands) {
    const auto [R, Got] = ThroughFifo(Fifo, Command);
    EXPECT_EQ(R.exitCode, 0) << Command[0] << ": " << R.err;
    ASSERT_EQ(Got.rfind("%PDF-", 0), 0u) << Command[0];
    const fs::path Copy = Dir / ("got-" + Command[0] + ".pdf");
    qmtest::WriteFile(Copy, Got);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Copy), "") << Command[0];
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Fifo))) << Command[0];
  }
  EXPECT_TRUE(fs::is_symlink(Link));
  for (const auto& E : fs::directory_iterator(Dir.path()))
    EXPECT_EQ(E.path().filename().string().find("tmp"), std::string::npos) << E.path() << " left behind";

  // Without a reader nothing is written and the row save says so, its work files gone.
  const auto R = qmtest::Qm({"saverow", "--temp", Dir.path().string(), Fifo.string(), P, P});
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("no process reads it"), std::string::npos) << R.err;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Fifo)));

  // A full device refuses the bytes: every writer fails saying why, none reports success.
  if (fs::is_character_file("/dev/full")) {
    const fs::path Full = Dir / "full.pdf";
    fs::create_symlink("/dev/full", Full);
    for (auto Command : Commands) {
      for (auto& A : Command)
        if (A == Fifo.string() || A == Link.string()) A = Full.string();
      const auto F = qmtest::Qm(Command);
      EXPECT_EQ(F.exitCode, 1) << Command[0];
      EXPECT_NE(F.err.find("No space left on device"), std::string::npos) << Command[0] << ": " << F.err;
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

// A row save that cannot write its work file names the cause.
TEST(QmtoolWriteTargets, ARowSaveThatCannotWriteSaysWhy) {
  qmtest::TempDir Dir;
  const fs::path Page = Dir / "page.pdf";
  qmtest::WriteFile(Page, qmtest::FacadePdf(1));
  const auto R =
      qmtest::Qm({"saverow", (Dir / "no" / "such" / "out.pdf").string(), Page.string(), Page.string(), Page.string()});
  EXPECT_EQ(R.exitCode, 1);
  EXPECT_NE(R.err.find("cannot write"), std::string::npos) << R.err;
  EXPECT_NE(R.err.find("No such file or directory"), std::string::npos) << R.err;
}

}  // namespace
