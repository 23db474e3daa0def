// Where qmtool's writers put their output: a FIFO or a character device gets it in place as a
// stream, whole, from every writer (the row save's last step included); nothing is renamed over
// them, and a failure says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/api/FacadeFixtures.h"
#include "tests/support/SharedFolder.h"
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

// Argv as one line of /bin/sh, each word quoted.
std::string ShellLine(const std::vector<std::string>& Argv) {
  std::string Line;
  for (const std::string& A : Argv) {
    std::string Quoted = "'";
    for (char C : A) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    Line += (Line.empty() ? "" : " ") + Quoted + "'";
  }
  return Line;
}

// The roads of qmtool that write a document over Out: a row saved, a document saved, a document
// saved after its calls, a merge.
enum TRoad { rSaveRow, rSave, rCallOut, rMerge };
constexpr TRoad kRoads[] = {rSaveRow, rSave, rCallOut, rMerge};
const char* RoadName(TRoad R) {
  static const char* const Names[] = {"saverow", "save", "call --out", "MergeFiles"};
  return Names[R];
}

// qmtool writing Out by Road from the document Page, run as Uid (the caller when it is the caller's
// own), under Prefix (the start of a command line that runs it, such as a limit).
qmtest::RunResult WriteBy(TRoad Road, const fs::path& Page, const fs::path& Out, uid_t Uid,
                          const std::string& Prefix = "") {
  const std::string Q = qmtest::QmTool(), P = Page.string(), O = Out.string();
  std::vector<std::string> Command;
  std::string Input;
  switch (Road) {
    case rSaveRow:
      Command = {Q, "saverow", "--temp", Out.parent_path().string(), O, P, P, P};
      break;
    case rSave:
      Command = {Q, "save", P, O};
      break;
    case rCallOut:
      Command = {Q, "call", "--out", O, P};
      Input = "SetPageRotation 90";
      break;
    case rMerge:
      Command = {Q, "call", "-"};
      Input = "MergeFiles \"" + P + "\" \"" + P + "\" \"" + O + "\"";
      break;
  }
  if (Uid != ::geteuid()) Command = qmtest::AsUser(Uid, Command);
  return qmtest::Run({"/bin/sh", "-c", "printf '%s\\n' " + ShellLine({Input}) + " | " + Prefix + ShellLine(Command)});
}

// Text as a JSON string holds it, without its quotes.
std::string InJson(const std::string& Text) {
  std::string Out;
  for (char C : Text) Out += C == '"' || C == '\\' ? std::string("\\") + C : std::string(1, C);
  return Out;
}

// Whether Road said it wrote its output.
bool Written(TRoad Road, const qmtest::RunResult& R) {
  if (R.exitCode != 0) return false;
  if (Road == rCallOut) return R.out.find("\"saved\":1") != std::string::npos;
  if (Road == rMerge) return R.out.find("\"result\":1") != std::string::npos;
  return true;
}

// Owner, group, mode and getfacl's entries of File, numeric.
std::string Kept(const fs::path& File) {
  struct stat St {};
  ::stat(File.c_str(), &St);
  char Mode[8];
  std::snprintf(Mode, sizeof Mode, "%04o", unsigned(St.st_mode & 07777));
  return std::to_string(St.st_uid) + ":" + std::to_string(St.st_gid) + " " + Mode + "\n" +
         qmtest::Run({"getfacl", "-cn", File.string()}).out;
}

std::vector<std::string> FilesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A document the user may not write (made read-only, or another user's in the user's folder) is
// refused by every road with the reason, and stays as it was; nothing of the save is left.
TEST(QmtoolWriteTargets, EveryRoadRefusesATargetTheUserMayNotWrite) {
  const qmtest::TReachableFolder Dir;
  const bool Root = qmtest::CanActAsOtherUsers();
  const uid_t Saver = Root ? qmtest::kSaverUid : ::geteuid();
  const fs::path Page = Dir / "page.pdf", Folder = Dir / "mine", Own = Folder / "own.pdf",
                 Theirs = Folder / "theirs.pdf";
  qmtest::WriteFile(Page, qmtest::FacadePdf(1));
  fs::create_directory(Folder);
  qmtest::WriteFile(Own, "own");
  qmtest::WriteFile(Theirs, "theirs");
  ASSERT_EQ(::chmod(Own.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(Theirs.c_str(), 0644), 0);
  if (Root) {
    ASSERT_EQ(::chown(Folder.c_str(), Saver, Saver), 0);
    ASSERT_EQ(::chown(Own.c_str(), Saver, Saver), 0);
    ASSERT_EQ(::chown(Theirs.c_str(), qmtest::PlanterUid(), qmtest::PlanterUid()), 0);
  }
  std::vector<std::pair<fs::path, std::string>> Targets = {{Own, ""}};
  if (Root) Targets.push_back({Theirs, " (it belongs to nobody)"});
  for (const auto& [Target, Whose] : Targets) {
    const std::string Refusal = "\"" + Target.string() + "\" is read-only" + Whose + "; nothing was written";
    for (const TRoad Road : kRoads) {
      const qmtest::RunResult R = WriteBy(Road, Page, Target, Saver);
      const bool Json = Road == rCallOut || Road == rMerge;
      EXPECT_NE((Json ? R.out : R.err).find(Json ? InJson(Refusal) : Refusal), std::string::npos)
          << RoadName(Road) << ": " << R.out << R.err;
      if (Road == rSaveRow || Road == rSave) EXPECT_EQ(R.exitCode, 1) << RoadName(Road);
      if (Road == rCallOut) EXPECT_NE(R.out.find("\"saved\":0,\"save_message\":"), std::string::npos) << R.out;
      if (Road == rMerge) EXPECT_NE(R.out.find("\"result\":0,\"last_error\":402,"), std::string::npos) << R.out;
    }
  }
  EXPECT_EQ(qmtest::ReadFile(Own), "own");
  EXPECT_EQ(qmtest::ReadFile(Theirs), "theirs");
  EXPECT_EQ(FilesIn(Folder), (std::vector<std::string>{"own.pdf", "theirs.pdf"}));
}

// A name is bytes: every road reads and writes the files its names name, bytes that are not UTF-8
// included, in a file's name and in its folder's, and never the twin that shows U+FFFD in their
// place (which a conversion to UTF-8 text would give, replacing the user's other file).
TEST(QmtoolWriteTargets, EveryRoadWritesTheFileANameThatIsNotUtf8Names) {
  const qmtest::TempDir Dir;
  const std::string Fffd = "\xEF\xBF\xBD";
  const fs::path Page = Dir / "page\xFF.pdf", PageTwin = Dir / ("page" + Fffd + ".pdf");
  qmtest::WriteFile(Page, qmtest::FacadePdf(1));
  qmtest::WriteFile(PageTwin, "the twin of the page");
  fs::create_directory(Dir / "d\xE9j\xE0");
  fs::create_directory(Dir / ("d" + Fffd + "j" + Fffd));
  const std::pair<fs::path, fs::path> Targets[] = {
      {Dir / "bad\xFF\xFEname.pdf", Dir / ("bad" + Fffd + Fffd + "name.pdf")},
      {Dir / "d\xE9j\xE0" / "out.pdf", Dir / ("d" + Fffd + "j" + Fffd) / "out.pdf"},
  };
  for (const auto& [Target, Twin] : Targets) {
    for (const TRoad Road : kRoads) {
      SCOPED_TRACE(std::string(RoadName(Road)) + " " + Target.string());
      qmtest::WriteFile(Twin, "the user's other file");
      fs::remove(Target);
      const qmtest::RunResult R = WriteBy(Road, Page, Target, ::geteuid());
      EXPECT_TRUE(Written(Road, R)) << R.out << R.err;
      EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "");
      EXPECT_EQ(qmtest::ReadFile(Twin), "the user's other file");
      // Saved again over itself, by the same road.
      EXPECT_TRUE(Written(Road, WriteBy(Road, Page, Target, ::geteuid())));
      EXPECT_EQ(qmtest::QpdfFileComplaint(Target), "");
    }
  }
  EXPECT_EQ(qmtest::ReadFile(PageTwin), "the twin of the page");
}

// Every command that takes file names reads and writes the files their bytes name, in a file's
// name and in its folder's, beside twins whose names show U+FFFD in place of those bytes: the twins
// stay as they were. {in}, {png}, {tif}, {bmp}, {pfx} are inputs, {out} the output (its extension the
// case's), {dir} an output folder; Input goes to the command's standard input.
TEST(QmtoolWriteTargets, EveryCommandReadsAndWritesTheFilesNamesThatAreNotUtf8Name) {
  const qmtest::TempDir Dir;
  const std::string Fffd = "\xEF\xBF\xBD", Other = "the user's other file";
  // A name with bytes that are not UTF-8, and its twin.
  const auto Pair = [&](const std::string& Stem, const std::string& Ext) {
    return std::pair<fs::path, fs::path>{Dir / (Stem + "\xFF\xFE" + Ext), Dir / (Stem + Fffd + Fffd + Ext)};
  };
  const auto [In, InTwin] = Pair("in", ".pdf");
  const auto [Png, PngTwin] = Pair("pic", ".png");
  const auto [Tif, TifTwin] = Pair("pic", ".tif");
  const auto [Bmp, BmpTwin] = Pair("pic", ".bmp");
  const auto [Pfx, PfxTwin] = Pair("id", ".pfx");
  qmtest::WriteFile(In, qmtest::FacadePdf(2));
  qmtest::WriteFile(Bmp, TinyBmp());
  ASSERT_EQ(qmtest::Qm({"imgconv", Bmp.string(), Png.string()}).exitCode, 0);
  ASSERT_EQ(qmtest::Qm({"imgconv", Bmp.string(), Tif.string()}).exitCode, 0);
  const bool Signs = qmtest::HaveTool("openssl");
  if (Signs) {
    const fs::path Key = Dir / "id.key", Pem = Dir / "id.pem";
    ASSERT_EQ(qmtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key.string(), "-out",
                           Pem.string(), "-days", "2", "-subj", "/CN=Names"},
                          300)
                  .exitCode,
              0);
    ASSERT_EQ(qmtest::Run({"openssl", "pkcs12", "-export", "-in", Pem.string(), "-inkey", Key.string(), "-out",
                           Pfx.string(), "-passout", "pass:pw"})
                  .exitCode,
              0);
  }
  for (const fs::path& Twin : {InTwin, PngTwin, TifTwin, BmpTwin, PfxTwin}) qmtest::WriteFile(Twin, Other);
  const fs::path Folder = Dir / "d\xE9j\xE0", FolderTwin = Dir / ("d" + Fffd + "j" + Fffd);
  fs::create_directory(FolderTwin);
  const struct {
    std::vector<std::string> Args;
    const char* Ext;  // of {out}; "" for a command that writes into {dir}
    std::string Input;
  } Cases[] = {
      {{"save", "{in}", "{out}"}, ".pdf", ""},
      {{"cossave", "{in}", "{out}"}, ".pdf", ""},
      {{"modelsave", "{in}", "{out}"}, ".pdf", ""},
      {{"extract", "{in}", "1", "{out}"}, ".pdf", ""},
      {{"merge", "{in}", "{in}", "{out}"}, ".pdf", ""},
      {{"edit", "{in}", "{out}", "--title", "T"}, ".pdf", ""},
      {{"stamp", "{in}", "1", "10", "10", "{out}"}, ".pdf", ""},
      {{"saverow", "{out}", "{in}"}, ".pdf", ""},
      {{"saverow", "{out}", "{in}", "{in}", "{in}"}, ".pdf", ""},
      {{"saverow", "--temp", "{dir}", "{out}", "{in}", "{in}"}, ".pdf", ""},
      {{"call", "--out", "{out}", "{in}"}, ".pdf", "SetPageRotation 90"},
      {{"call", "{in}"}, ".pdf", "SaveToFile \"{out}\""},
      {{"call", "-"}, ".pdf", "MergeFiles \"{in}\" \"{in}\" \"{out}\""},
      {{"call", "-"}, ".pdf", "ExtractFilePages \"{in}\" \"\" \"2\" \"{out}\""},
      {{"call", "{in}"}, ".pdf", "AddImageFromFile \"{png}\" 0\nDrawImage 10 10 50 50\nSaveToFile \"{out}\""},
      {{"modelcall", "{in}", "{out}"}, ".pdf", "watermark text Hello 1 10 10"},
      {{"modelcall", "{in}", "{out}"},
       ".pdf",
       "watermark image \"{bmp}\" 1 10 10 50 50\nwatermark image \"{tif}\" 2 10 10 50 50"},
      {{"imagepdf", "{png}", "{out}"}, ".pdf", ""},
      {{"imagepage", "{out}", "{png}", "{tif}"}, ".pdf", ""},
      {{"fontpdf", "Arial", "Hello", "{out}"}, ".pdf", ""},
      {{"sign", "{in}", "1", "{pfx}", "{out}"}, ".pdf", "pw"},
      {{"render", "{in}", "1", "36", "{out}"}, ".png", ""},
      {{"render", "{in}", "1", "36", "{out}"}, ".bmp", ""},
      {{"render", "{in}", "1", "36", "{out}"}, ".jpg", ""},
      {{"render", "{in}", "1", "36", "{out}"}, ".gif", ""},
      {{"render", "{in}", "1", "36", "{out}"}, ".tif", ""},
      {{"render", "{in}", "1", "36", "{out}"}, ".eps", ""},
      {{"render", "{in}", "1", "36", "{out}"}, ".html", ""},
      {{"print", "{in}", "1", "{out}"}, ".png", ""},
      {{"thumbnail", "{in}", "1", "{out}"}, ".bmp", ""},
      {{"imgconv", "{png}", "{out}"}, ".jpg", ""},
      {{"imgconv", "{tif}", "{out}"}, ".tif", ""},
      {{"tiffstream", "{tif}", "{out}"}, ".tif", ""},
      {{"split", "{in}", "{dir}"}, "", ""},
      {{"cutrow", "{in}", "{dir}"}, "", ""},
  };
  for (const auto& C : Cases) {
    if (C.Args[0] == "sign" && !Signs) continue;
    const std::string Ext = C.Ext;
    const auto [Out, OutTwin] = Pair("out", Ext.empty() ? ".pdf" : Ext);
    const std::map<std::string, std::string> Names = {
        {"{in}", In.string()},   {"{png}", Png.string()}, {"{tif}", Tif.string()},   {"{bmp}", Bmp.string()},
        {"{pfx}", Pfx.string()}, {"{out}", Out.string()}, {"{dir}", Folder.string()}};
    const auto Filled = [&](std::string Text) {
      for (const auto& [Key, Name] : Names)
        for (size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key, At + Name.size()))
          Text.replace(At, Key.size(), Name);
      return Text;
    };
    std::vector<std::string> Command = {qmtest::QmTool()};
    for (const std::string& A : C.Args) Command.push_back(Filled(A));
    SCOPED_TRACE(ShellLine(Command) + " <<< " + Filled(C.Input));
    fs::remove(Out);
    fs::remove_all(Folder);
    if (C.Args[0] == "saverow" && C.Args[1] == "--temp") fs::create_directory(Folder);
    qmtest::WriteFile(OutTwin, Other);
    const qmtest::RunResult R = qmtest::Run(
        {"/bin/sh", "-c", "printf '%s\\n' " + ShellLine({Filled(C.Input)}) + " | " + ShellLine(Command)}, 300);
    EXPECT_EQ(R.exitCode, 0) << R.err;
    for (const char* Failed : {"\"saved\":0", "\"result\":0"})
      EXPECT_EQ(R.out.find(Failed), std::string::npos) << R.out;
    EXPECT_EQ(qmtest::ReadFile(OutTwin), Other);
    if (Ext.empty()) {
      EXPECT_EQ(FilesIn(Folder), (std::vector<std::string>{"page-00001.pdf", "page-00002.pdf"}));
      EXPECT_EQ(qmtest::QpdfFileComplaint(Folder / "page-00002.pdf"), "");
      EXPECT_TRUE(fs::is_empty(FolderTwin));
    } else if (Ext == ".pdf") {
      EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    } else {
      EXPECT_TRUE(fs::exists(Out) && fs::file_size(Out) > 0);
    }
  }
  for (const fs::path& Twin : {InTwin, PngTwin, TifTwin, BmpTwin, PfxTwin})
    EXPECT_EQ(qmtest::ReadFile(Twin), Other) << Twin;
}

// A document saved over by every road keeps what it was to its users: a shared group's document
// saved by a member stays the group's, with its extra access list entries; a user's document saved
// by root stays the user's. A new document gets what touch gets in the same folder, default access
// list and all. Other programs' temporary files beside the target (.out.pdf.tmp, .out.pdf.3.tmp)
// stay as they are.
TEST(QmtoolWriteTargets, EveryRoadKeepsWhatTheFileWasToItsUsers) {
  if (!qmtest::HaveTool("getfacl") || !qmtest::HaveTool("setfacl")) GTEST_SKIP() << "no getfacl or setfacl";
  const qmtest::TReachableFolder Dir;
  const bool Root = qmtest::CanActAsOtherUsers();
  const uid_t Saver = Root ? qmtest::kSaverUid : ::geteuid();
  const fs::path Page = Dir / "page.pdf", Folder = Dir / "team";
  qmtest::WriteFile(Page, qmtest::FacadePdf(1));
  fs::create_directory(Folder);
  if (Root) ASSERT_EQ(::chown(Folder.c_str(), Saver, Saver), 0);
  ASSERT_EQ(qmtest::Run({"setfacl", "-d", "-m", "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---", Folder.string()}).exitCode,
            0);
  const fs::path Touched = Folder / "touched.pdf";
  ASSERT_EQ(qmtest::Run(qmtest::AsUser(Saver, {"touch", Touched.string()})).exitCode, 0);
  for (const TRoad Road : kRoads) {
    SCOPED_TRACE(RoadName(Road));
    const fs::path Out = Folder / "doc.pdf";
    const std::vector<std::string> Others = {qmtest::DotTmpName(Out, 0), qmtest::DotTmpName(Out, 3)};
    for (const std::string& Name : Others) qmtest::WriteFile(Folder / Name, "another program's save, mid-way");
    if (Root)
      for (const std::string& Name : Others) ASSERT_EQ(::chown((Folder / Name).c_str(), Saver, Saver), 0);
    // New.
    qmtest::RunResult R = WriteBy(Road, Page, Out, Saver);
    ASSERT_TRUE(Written(Road, R)) << R.out << R.err;
    EXPECT_EQ(Kept(Out), Kept(Touched));
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    // A shared group's, with a list of its own, saved by a member.
    if (Root) ASSERT_EQ(::chown(Out.c_str(), Saver, qmtest::kSharedGid), 0);
    ASSERT_EQ(::chmod(Out.c_str(), 0660), 0);
    ASSERT_EQ(qmtest::Run({"setfacl", "-m", "u:nobody:r--,g:nogroup:rw-", Out.string()}).exitCode, 0);
    std::string Before = Kept(Out);
    R = WriteBy(Road, Page, Out, Saver);
    ASSERT_TRUE(Written(Road, R)) << R.out << R.err;
    EXPECT_EQ(Kept(Out), Before);
    // The saver's, saved by root.
    if (Root) {
      ASSERT_EQ(qmtest::Run({"setfacl", "-b", Out.string()}).exitCode, 0);
      ASSERT_EQ(::chmod(Out.c_str(), 0640), 0);
      Before = Kept(Out);
      R = WriteBy(Road, Page, Out, ::geteuid());
      ASSERT_TRUE(Written(Road, R)) << R.out << R.err;
      EXPECT_EQ(Kept(Out), Before);
    }
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    for (const std::string& Name : Others)
      EXPECT_EQ(qmtest::ReadFile(Folder / Name), "another program's save, mid-way") << Name;
    EXPECT_EQ(FilesIn(Folder), (std::vector<std::string>{Others[1], Others[0], "doc.pdf", "touched.pdf"}));
    for (const std::string& Name : Others) fs::remove(Folder / Name);
    fs::remove(Out);
  }
}

// A write past the file-size limit (ulimit -f) ends the command with "File too large", not the
// system's signal, and leaves the target as it was and nothing beside it.
TEST(QmtoolWriteTargets, AWriteUnderAFileSizeLimitSaysFileTooLargeAndLeavesNothing) {
  if (!qmtest::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  qmtest::TempDir Dir;
  const fs::path Page = Dir / "page.pdf", Folder = Dir / "out", Out = Folder / "doc.pdf";
  qmtest::WriteFile(Page, qmtest::FacadePdf(3));
  fs::create_directory(Folder);
  for (const TRoad Road : {rSaveRow, rSave, rCallOut}) {
    qmtest::WriteFile(Out, "the old document");
    const qmtest::RunResult R = WriteBy(Road, Page, Out, ::geteuid(), "prlimit --fsize=200:200 ");
    EXPECT_EQ(R.exitCode, Road == rCallOut ? 0 : 1) << RoadName(Road) << ": " << R.stopped;
    EXPECT_NE((R.out + R.err).find(std::strerror(EFBIG)), std::string::npos)
        << RoadName(Road) << ": " << R.err << R.out;
    EXPECT_EQ(qmtest::ReadFile(Out), "the old document") << RoadName(Road);
    EXPECT_EQ(FilesIn(Folder), std::vector<std::string>{"doc.pdf"}) << RoadName(Road);
  }
}

}  // namespace
