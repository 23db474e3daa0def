// Two processes on one file: a document that one qmtool holds open while another saves into its
// file in place, as two users of a shared file (or two windows of one user) do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/QmtoolTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// qmtool started with Args, its standard input a pipe the test writes to once the tool waits on it,
// its standard output and error kept in files of Dir.
class TWaitingTool {
 public:
  TWaitingTool(const fs::path& Dir, const std::vector<std::string>& Args) : out_(Dir / "a.out"), err_(Dir / "a.err") {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> Argv = {qmtest::QmTool()};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Pointers;
    for (std::string& A : Argv) Pointers.push_back(A.data());
    Pointers.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
    posix_spawn_file_actions_addopen(&Actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, Argv[0].c_str(), &Actions, nullptr, Pointers.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[0]);
    in_ = Pipe[1];
  }
  ~TWaitingTool() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Whether the tool came to read its standard input (it reads it only once its file is loaded),
  // waiting for it as long as it works. The system names the call a process waits in.
  bool WaitsForItsInput() const {
    const std::string Reading = std::to_string(SYS_read) + " 0x0 ";
    for (int Waited = 0; pid_ > 0 && Waited < qmtest::Patience(300000); Waited += 20) {
      std::ifstream Call("/proc/" + std::to_string(pid_) + "/syscall");
      std::string Line;
      std::getline(Call, Line);
      if (Line.rfind(Reading, 0) == 0) return true;
      int Status = 0;
      if (::waitpid(pid_, &Status, WNOHANG) == pid_) return false;  // it ended without waiting
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Gives the tool Lines as its input and waits for its end: its exit code, output and error.
  qmtest::RunResult Finish(const std::string& Lines) {
    qmtest::RunResult R;
    for (size_t Done = 0; Done < Lines.size();) {
      const ssize_t N = ::write(in_, Lines.data() + Done, Lines.size() - Done);
      if (N <= 0) break;
      Done += size_t(N);
    }
    ::close(in_);
    in_ = -1;
    int Status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &Status, 0) == pid_) R.exitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    pid_ = -1;
    R.out = qmtest::ReadFile(out_);
    R.err = qmtest::ReadFile(err_);
    return R;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  int in_ = -1;
};

// Process A (qmtool call, or modelcall, which drive the two libraries) loads a file that has a
// second name and waits for its calls; process B (qmtool save, or modelsave) saves into the file,
// in place. Then A draws and saves into the file: its calls fail with the reason, which names the
// file, and its save writes nothing; the file stays B's save, whole. Without B, A saves as asked.
TEST(QmtoolOpenDocuments, ASaveFromAFileAnotherProcessSavedIntoInPlaceWritesNothing) {
  if (!std::ifstream("/proc/self/syscall")) GTEST_SKIP() << "the system does not say what a process waits in";
  const struct {
    const char* Library;
    std::vector<std::string> A, B;
    std::string Calls;
  } Roads[] = {
      {"the engine",
       {"call", "{doc}"},
       {"save", "{doc}", "{doc}"},
       "SelectPage 100\nDrawBox 10 10 100 100 1\nSelectPage 150\nDrawText 50 50 \"text\"\nSaveToFile \"{doc}\"\n"},
      {"the object layer",
       {"modelcall", "{doc}", "{doc}"},
       {"modelsave", "{doc}", "{doc}"},
       "page 100\nbegin overlay\nrect 10 10 100 100\nfill\npage 150\n"},
  };
  for (const auto& Road : Roads) {
    for (const bool Saved : {true, false}) {
      SCOPED_TRACE(std::string(Road.Library) + (Saved ? ", saved by another process" : ", alone"));
      qmtest::TempDir Dir;
      const fs::path Doc = Dir / "doc.pdf";
      qmtest::WriteFile(Doc, qmtest::TextPagesPdf(200, 8000));
      fs::create_hard_link(Doc, Dir / "doc-too.pdf");
      const std::string Text = qmtest::TextOfEveryPage(Doc);
      const auto Named = [&](std::string S) {
        for (size_t At; (At = S.find("{doc}")) != std::string::npos;) S.replace(At, 5, Doc.string());
        return S;
      };
      std::vector<std::string> A, B;
      for (const std::string& W : Road.A) A.push_back(Named(W));
      for (const std::string& W : Road.B) B.push_back(Named(W));

      TWaitingTool First(Dir.path(), A);
      ASSERT_TRUE(First.WaitsForItsInput()) << qmtest::ReadFile(Dir / "a.err");
      std::string Theirs;
      if (Saved) {
        const qmtest::RunResult Second = qmtest::Qm(B);
        ASSERT_EQ(Second.exitCode, 0) << Second.err;
        Theirs = qmtest::ReadFile(Doc);
      }
      const qmtest::RunResult R = First.Finish(Named(Road.Calls));
      const std::string Changed = "\\\"" + Doc.string() + "\\\" was changed by another program since it was opened";
      if (Road.A[0] == "call") {
        EXPECT_EQ(R.exitCode, 0) << R.err;
        const std::string Save =
            "{\"call\":\"SaveToFile\",\"result\":" + std::string(Saved ? "0" : "1") + ",\"last_error\":" +
            (Saved ? "409,\"message\":\"" + Changed + "; nothing was written\"}" : std::string("0}"));
        EXPECT_NE(R.out.find(Save), std::string::npos) << R.out;
        if (Saved)
          EXPECT_NE(R.out.find("{\"call\":\"DrawBox\",\"result\":0,\"last_error\":409,\"message\":\"" + Changed +
                               "; nothing is drawn\"}"),
                    std::string::npos)
              << R.out;
      } else if (Saved) {
        EXPECT_EQ(R.exitCode, 1);
        EXPECT_EQ(R.err, "qmtool: page: \"" + Doc.string() + "\" was changed by another program since it was opened\n");
      } else {
        EXPECT_EQ(R.exitCode, 0) << R.err;
      }
      if (Saved) EXPECT_TRUE(qmtest::ReadFile(Doc) == Theirs) << "the file was written";
      EXPECT_EQ(qmtest::QpdfFileComplaint(Doc), "");
      EXPECT_TRUE(qmtest::TextOfEveryPage(Doc) == Text || !Saved) << "the pages' text changed";
      EXPECT_TRUE(qmtest::ReadFile(Dir / "doc-too.pdf") == qmtest::ReadFile(Doc));
    }
  }
}

}  // namespace
