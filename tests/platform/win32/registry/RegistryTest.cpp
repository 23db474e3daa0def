/*
 * Drives a settings store kept in text files behind the Windows registry calls: the parser on
 * strings, the Reg functions with their error codes, and TRegistry with its exceptions. The
 * fixture maps the two root keys to files, so a test can plant a file first and compare its bytes
 * afterwards. The user's file is written, the machine's is only read. An unreadable file is moved
 * to a free name before a write replaces it, and the reason waits in a notice that can be taken
 * once. Where the move is impossible, the key does not open and the file stays.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/win32/registry/Registry.h"
#include "platform/win32/registry/RegistryObject.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestSupport.h"

using namespace platform::win32;

namespace {

// A file that is missing or cannot be opened reads as an empty string, which some of the
// comparisons below count on.
std::string ReadAll(const std::filesystem::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Points both root keys at files of a fresh folder for the test's length.
class RegistryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders of this path do not exist yet; the store has to create them with its first
    // write.
    SetRegistryFile(HKEY_CURRENT_USER, (dir / "user/quillmark/registry.ini").string());
    SetRegistryFile(HKEY_LOCAL_MACHINE, (dir / "machine.ini").string());
  }
  void TearDown() override {
    SetRegistryFile(HKEY_CURRENT_USER, "");
    SetRegistryFile(HKEY_LOCAL_MACHINE, "");
  }
  qmtest::TempDir dir;
};

}  // namespace

TEST(RegistryFile, ParsesSectionsValuesAndSkipsBadLines) {
  TRegistryFileContent C;
  // Nine hex digits are too many for a dword, and "\q" is no known escape. The line with an empty
  // name is dropped, or it would win over "@", which comes later and sets the default value.
  C.Parse(
      "; comment\nstray=1\n[\\Software\\Q\\5.5\\]\nLanguage=FR\nLanguage=EN\nQuota=dword:0000abcd\n"
      "Bad=dword:xyz\nTooLong=dword:123456789\nnoequals\n=empty name\n@=default\nEsc=a\\\\b\\nc\n"
      "Broken=a\\q\n[unclosed\nLost=1\n[Other]\r\nX=y\r\n");
  TRegistryValue V;
  // Key and value names are matched without regard to case, and the slashes around the section's
  // name do not count.
  ASSERT_TRUE(C.Find("software\\q\\5.5", "language", V));
  EXPECT_EQ(V.Type, REG_SZ);
  EXPECT_EQ(V.Text, "FR");  // the first line of a name wins
  ASSERT_TRUE(C.Find("Software\\Q\\5.5", "Quota", V));
  EXPECT_EQ(V.Type, REG_DWORD);
  EXPECT_EQ(V.Number, 0xabcdu);
  EXPECT_FALSE(C.Find("Software\\Q\\5.5", "Bad", V));
  EXPECT_FALSE(C.Find("Software\\Q\\5.5", "TooLong", V));
  EXPECT_FALSE(C.Find("Software\\Q\\5.5", "Broken", V));
  // An unclosed header still ends the key before it, so the line after it does not land there.
  EXPECT_FALSE(C.Find("Software\\Q\\5.5", "Lost", V));
  // The empty name asks for the default value.
  ASSERT_TRUE(C.Find("Software\\Q\\5.5", "", V));
  EXPECT_EQ(V.Text, "default");
  ASSERT_TRUE(C.Find("Software\\Q\\5.5", "Esc", V));
  EXPECT_EQ(V.Text, "a\\b\nc");
  ASSERT_TRUE(C.Find("Other", "X", V));
  EXPECT_EQ(V.Text, "y");
  EXPECT_TRUE(C.HasKey("Software"));  // a parent of a section exists
  // A parent is made of whole path parts; the beginning of a part is no key.
  EXPECT_FALSE(C.HasKey("Softwar"));

  TRegistryFileContent Again;
  // The store's own output must read back without loss, escapes and the default value included.
  Again.Parse(C.Serialise());
  EXPECT_EQ(Again.Serialise(), C.Serialise());
}

TEST(RegistryFile, OverOneMebibyteReadsEmpty) {
  TRegistryFileContent C;
  // The filler is a comment as long as the limit, so the eight bytes before it take the file over.
  // Without the size check, K would be found.
  C.Parse("[K]\nA=1\n" + std::string(size_t(kRegistryFileLimit), ';'));
  EXPECT_EQ(C.KeyCount(), 0u);
}

TEST_F(RegistryFiles, SettingsRoundTripThroughThePrivateFile) {
  {
    TRegistry R(0xF);
    ASSERT_TRUE(R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true));
    // A missing string reads as empty, while a missing integer throws, as checked further down.
    EXPECT_EQ(R.ReadString("Language"), "");
    R.WriteString("Language", "FR");
    R.WriteInteger("Count", -2);
  }
  const auto File = dir / "user/quillmark/registry.ini";
  struct stat St;
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  // Values stay in the order they were written. The -2 is stored as its 32-bit two's complement,
  // fffffffe, and ReadInteger turns it back.
  EXPECT_EQ(ReadAll(File), "[Software\\QuillmarkDesk\\5.5]\nLanguage=FR\nCount=dword:fffffffe\n");
  TRegistry R(KEY_READ);
  ASSERT_TRUE(R.OpenKey("Software\\QuillmarkDesk\\5.5", false));
  EXPECT_EQ(R.ReadString("language"), "FR");
  EXPECT_EQ(R.ReadInteger("Count"), -2);
  // Reading a value as the wrong type throws instead of converting it.
  EXPECT_THROW(R.ReadString("Count"), ERegistryException);
  EXPECT_THROW(R.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(R.WriteString("Language", "EN"), ERegistryException);  // opened without KEY_SET_VALUE
  EXPECT_FALSE(R.OpenKey("\\Software\\Missing", false));
}

TEST_F(RegistryFiles, MachineRootIsNeverWritten) {
  // The stream is a temporary, closed at the end of the statement, so the file is complete when it
  // is read below.
  std::ofstream(dir / "machine.ini") << "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows]\n"
                                        "GDIProcessHandleQuota=dword:00002710\n";
  const std::string Before = ReadAll(dir / "machine.ini");
  HKEY K = 0;
  // Asking for the right to write is refused when the key is opened, not first at the write.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, &K),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &K, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0, KEY_READ, &K),
      ERROR_SUCCESS);
  // Size goes in as the room in the buffer and comes out as the bytes of the value.
  DWORD Type = 0, Value = 0, Size = 4;
  ASSERT_EQ(RegQueryValueExW(K, u"GDIProcessHandleQuota", nullptr, &Type, reinterpret_cast<uint8_t*>(&Value), &Size),
            ERROR_SUCCESS);
  EXPECT_EQ(Type, REG_DWORD);
  // 0x2710 in the file is 10,000.
  EXPECT_EQ(Value, 10000u);
  const uint32_t New = 5;
  EXPECT_EQ(RegSetValueExW(K, u"GDIProcessHandleQuota", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&New), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(K, u"GDIProcessHandleQuota"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(K), ERROR_SUCCESS);
  EXPECT_EQ(ReadAll(dir / "machine.ini"), Before);
  TRegistry R(0xF);
  R.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(R.OpenKey("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", true));
}

TEST_F(RegistryFiles, QueryGivesSizesAndMoreData) {
  TRegistry R;
  ASSERT_TRUE(R.OpenKey("K", true));
  R.WriteString("S", "abc");
  DWORD Type = 0, Size = 0;
  // With no buffer, the call succeeds and only tells the size.
  ASSERT_EQ(RegQueryValueExW(R.CurrentKey(), u"S", nullptr, &Type, nullptr, &Size), ERROR_SUCCESS);
  EXPECT_EQ(Size, 8u);  // three characters and the NUL, in UTF-16
  uint8_t Small[4];
  Size = 4;
  // A short buffer fails, but Size still comes back as the 8 bytes needed, so the caller can try
  // again.
  EXPECT_EQ(RegQueryValueExW(R.CurrentKey(), u"S", nullptr, &Type, Small, &Size), ERROR_MORE_DATA);
  EXPECT_EQ(Size, 8u);
  // An equals sign would end the name early when the line "name=text" is read back.
  EXPECT_EQ(RegSetValueExW(R.CurrentKey(), u"a=b", 0, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
  // Deletes through the handle TRegistry has open; both sides must see the same store.
  EXPECT_EQ(RegDeleteValueW(R.CurrentKey(), u"S"), ERROR_SUCCESS);
  EXPECT_FALSE(R.ValueExists("S"));
  EXPECT_EQ(RegCloseKey(12345), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryFiles, UnwritableStoreFailsWithoutHarm) {
  // Under /proc no folder can be created, not even by root, so the test holds for any user.
  SetRegistryFile(HKEY_CURRENT_USER, "/proc/quillmark/registry.ini");
  TRegistry R(0xF);
  EXPECT_FALSE(R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true));
  // With no key open, a read still gives an empty string and does not throw.
  EXPECT_EQ(R.ReadString("Language"), "");
}

namespace {

// Widens ASCII by hand: a zero byte goes before each character in big-endian order and after it in
// little-endian order, so 'F' is 00 46 or 46 00.
std::string Utf16Of(const std::string& Ascii, bool BigEndian) {
  std::string Out;
  for (char C : Ascii) {
    Out += BigEndian ? '\0' : C;
    Out += BigEndian ? C : '\0';
  }
  return Out;
}

}  // namespace

TEST(RegistryFile, ReadsUtf16ByItsMarkOrItsContent) {
  const std::string Text = "[Software\\QuillmarkDesk\\5.5]\r\nLanguage=FR\r\n";
  const struct {
    const char* Name;
    std::string Bytes;
  } Cases[] = {
      {"UTF-8", Text},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + Text},
      {"UTF-16LE with its mark", "\xFF\xFE" + Utf16Of(Text, false)},
      {"UTF-16BE with its mark", "\xFE\xFF" + Utf16Of(Text, true)},
      {"UTF-16LE without a mark", Utf16Of(Text, false)},
      {"UTF-16BE without a mark", Utf16Of(Text, true)},
  };
  for (const auto& C : Cases) {
    TRegistryFileContent Content;
    Content.Parse(C.Bytes);
    TRegistryValue V;
    ASSERT_TRUE(Content.Find("Software\\QuillmarkDesk\\5.5", "Language", V)) << C.Name;
    EXPECT_EQ(V.Text, "FR") << C.Name;
    // An empty problem means that the file was read whole.
    EXPECT_EQ(Content.Problem(), "") << C.Name;
  }
}

TEST(RegistryFile, SaysWhyAFileDoesNotReadWhole) {
  std::string Garbage;
  // Repeatable noise: the first byte is 13, a carriage return and so still text. The second is
  // (7919 + 13) & 0xFF = 0xFC, which cannot occur in UTF-8, hence offset 1 below.
  for (int i = 0; i < 4096; ++i) Garbage += char((i * 7919 + 13) & 0xFF);
  // Lines count from 1 and offsets from 0. In the last case "[K]", the line break and "A=" make
  // six bytes, so the 0xC3 at offset 6 is the culprit: it opens a two-byte character that never
  // ends. A file that is empty or holds comments is no problem.
  const struct {
    std::string Bytes;
    std::string Problem;
  } Cases[] = {
      {"", ""},
      {"; nothing yet\n\n[K]\nA=1\n", ""},
      {Garbage, "it holds bytes that are not text (at offset 1)"},
      {"[K]\nA=" + std::string(10000000, 'x') + "\n", "it is larger than 1048576 bytes"},
      {"[K]\nA=1\nB\n", "line 3 is neither a key nor a value"},
      {"A=1\n[K]\n", "line 1 lies outside any key"},
      {"[K]\nA=dword:zz\n", "line 2 holds a malformed number"},
      {"[K]\nA=\xC3\n", "it holds bytes that are not text (at offset 6)"},
  };
  for (const auto& C : Cases) {
    TRegistryFileContent Content;
    Content.Parse(C.Bytes);
    // Only the start of the bytes is printed, since one case is ten million bytes long.
    EXPECT_EQ(Content.Problem(), C.Problem) << C.Bytes.substr(0, 40);
  }
}

TEST_F(RegistryFiles, AnUnreadableFileIsKeptAsideBeforeAWriteAndSaidOnce) {
  const auto File = dir / "user/quillmark/registry.ini";
  std::filesystem::create_directories(File.parent_path());
  // The length 11 takes in the literal's closing NUL, so the garbage holds a zero byte too. The
  // readable setting at its end must not be rescued from it.
  const std::string Garbage = std::string("\x01\x02garbage\xFF", 11) + "Language=FR";
  const std::string Long = "[Software\\QuillmarkDesk\\5.5]\nLanguage=FR\nX=" + std::string(10000000, 'x') + "\n";
  std::ofstream(File, std::ios::binary) << Garbage;
  // No notice is waiting before the store has met the file.
  EXPECT_EQ(TakeRegistryNotice(), TRegistryNotice());
  {
    TRegistry R(0xF);
    ASSERT_TRUE(R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true));
    R.WriteString("Language", "EN");
  }
  EXPECT_EQ(ReadAll(File.string() + ".unreadable"), Garbage);
  // The new file starts empty and holds what was written since.
  EXPECT_EQ(ReadAll(File), "[Software\\QuillmarkDesk\\5.5]\nLanguage=EN\n");
  EXPECT_EQ(TakeRegistryNotice(),
            (TRegistryNotice{"it holds bytes that are not text (at offset 0)", File.string() + ".unreadable"}));
  EXPECT_EQ(TakeRegistryNotice(), TRegistryNotice());  // once
  // A second unreadable file never replaces the first one kept.
  std::ofstream(File, std::ios::binary) << Long;
  {
    TRegistry R(0xF);
    ASSERT_TRUE(R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true));
    R.WriteString("Language", "DE");
  }
  EXPECT_EQ(ReadAll(File.string() + ".unreadable"), Garbage);
  // The second file takes the next free name, with numbers starting at 2.
  EXPECT_EQ(ReadAll(File.string() + ".unreadable.2"), Long);
  EXPECT_EQ(TakeRegistryNotice().KeptAs, File.string() + ".unreadable.2");
  // Each bad file is kept once, although the store is opened and then written to.
  EXPECT_FALSE(std::filesystem::exists(File.string() + ".unreadable.3"));
}

namespace {

// The user who reads the settings in the tests of files that user may not read. Root reads every
// file whatever its mode, so a root run reads as "nobody" in a child process; any other user reads
// as itself.
uid_t Reader() { return qmtest::CanActAsOtherUsers() ? qmtest::PlanterUid() : geteuid(); }

// Body's answer, run in a child process as Reader().
std::string AsReader(const std::function<std::string()>& Body) { return qmtest::AnswerAsUser(Reader(), Body).Answer; }

}  // namespace

TEST_F(RegistryFiles, AFileTheUserMayNotOpenIsKeptAsideBeforeAWriteAndSaidOnce) {
  // The reader must reach the settings: the fixture's folder may lie where only we may enter.
  const qmtest::TReachableFolder Reachable;
  SetRegistryFile(HKEY_CURRENT_USER, (Reachable / "user/quillmark/registry.ini").string());
  const std::string Settings = "[Software\\QuillmarkDesk\\5.5]\nLanguage=FR\n";
  const auto Folder = Reachable / "user/quillmark";
  const auto File = Folder / "registry.ini";
  const auto Theirs = Reachable / "theirs";  // another user's folder, which the reader may not enter
  const struct {
    const char* Name;
    bool Link;
  } Cases[] = {{"a file of mode 000", false}, {"a link to another user's file", true}};
  for (const auto& C : Cases) {
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    std::filesystem::create_directories(Theirs);
    ASSERT_EQ(chmod(Theirs.c_str(), 0700), 0);
    if (C.Link) {
      std::ofstream(Theirs / "registry.ini", std::ios::binary) << Settings;
      std::filesystem::create_symlink(Theirs / "registry.ini", File);
      // Without access to its folder, the link can be seen but not followed.
      ASSERT_EQ(chmod(Theirs.c_str(), 0), 0);
    } else {
      std::ofstream(File, std::ios::binary) << Settings;
      // Mode 000 keeps even the owner from opening the file, unless the owner is root.
      ASSERT_EQ(chmod(File.c_str(), 0), 0);
    }
    // lchown changes a link itself and not its target. The reader has to own the folder to rename
    // in it, while the other user's folder stays out of its hands.
    for (const auto& Mine : {Reachable / "user", Folder, File})
      ASSERT_EQ(lchown(Mine.c_str(), Reader(), Reader()), 0) << Mine;

    // Both writes run in one child. The first meets the closed file and moves it aside; the second
    // finds the file the first one wrote and has nothing to tell, which gives the bare ";|" at the
    // end of the answer.
    const std::string Answer = AsReader([] {
      std::string Notices;
      for (const char* Language : {"EN", "DE"}) {
        TRegistry R(0xF);
        if (!R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true)) return std::string("not opened");
        R.WriteString("Language", Language);
        const TRegistryNotice Notice = TakeRegistryNotice();
        Notices += Notice.Problem + ";" + Notice.KeptAs + "|";
      }
      return Notices;
    });
    EXPECT_EQ(Answer, "it cannot be opened: Permission denied;" + File.string() + ".unreadable|;|") << C.Name;
    // Opened again, so that the kept link can be followed and the target read.
    ASSERT_EQ(chmod(Theirs.c_str(), 0700), 0);
    const auto Aside = File.string() + ".unreadable";
    // The entry itself is renamed. A link stays a link, and its target is neither copied nor
    // moved.
    EXPECT_EQ(std::filesystem::is_symlink(Aside), C.Link) << C.Name;
    if (!C.Link) {  // the very file, its mode kept; opened here to read what it holds
      struct stat St;
      ASSERT_EQ(stat(Aside.c_str(), &St), 0);
      EXPECT_EQ(St.st_mode & 0777, 0u) << C.Name;
      ASSERT_EQ(chmod(Aside.c_str(), 0600), 0);
    }
    EXPECT_EQ(ReadAll(Aside), Settings) << C.Name;
    EXPECT_EQ(ReadAll(File), "[Software\\QuillmarkDesk\\5.5]\nLanguage=DE\n") << C.Name;
    // The new settings must not be written through the link. In the first case this file does not
    // exist and reads as empty.
    EXPECT_EQ(ReadAll(Theirs / "registry.ini"), C.Link ? Settings : "") << C.Name;
  }
}

TEST_F(RegistryFiles, AFileThatCannotBeKeptAsideIsLeftAsItIsAndSaid) {
  const auto File = dir / "user/quillmark/registry.ini";
  std::filesystem::create_directories(File.parent_path());
  // Here the length 15 is the text without its closing NUL.
  const std::string Garbage("\x01\x02 not settings", 15);
  std::ofstream(File, std::ios::binary) << Garbage;
  // Every name a file may be kept under is taken.
  std::ofstream(File.string() + ".unreadable") << "";
  // With ".unreadable" itself, the names up to number 1000 are taken. The store has to give up
  // there, and giving up means not opening the key, since writing would destroy the only copy.
  for (int Number = 2; Number <= 1000; ++Number)
    std::ofstream(File.string() + ".unreadable." + std::to_string(Number)) << "";
  TRegistry R(0xF);
  EXPECT_FALSE(R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true));
  EXPECT_EQ(ReadAll(File), Garbage);
  // The empty second field says that nothing was kept aside.
  EXPECT_EQ(TakeRegistryNotice(), (TRegistryNotice{"it holds bytes that are not text (at offset 0)", ""}));
  EXPECT_EQ(TakeRegistryNotice(), TRegistryNotice());
}

// A folder, a socket or a device where the settings file belongs (or where a link there leads) holds
// no settings and is not the store's to move: it is left as it is, nothing is written, and the notice
// says why, with nothing kept aside.
TEST_F(RegistryFiles, AFolderOrDeviceInThePlaceOfTheFileIsLeftAsItIsAndSaid) {
  const auto Folder = dir / "user/quillmark";
  const auto File = Folder / "registry.ini";
  // Make puts the obstacle in place, and Kind is what the entry itself must still be afterwards: a
  // link counts as a link, whatever it leads to.
  const struct {
    const char* Name;
    std::function<void()> Make;
    std::filesystem::file_type Kind;
    std::string Problem;
  } Cases[] = {
      {"a folder",
       [&] {
         std::filesystem::create_directories(File);
         // A file inside shows later that the folder was not emptied or replaced.
         std::ofstream(File / "kept") << "mine";
       },
       std::filesystem::file_type::directory, "it is a folder"},
      {"a link to a folder",
       [&] {
         std::filesystem::create_directories(dir / "elsewhere");
         std::filesystem::create_symlink(dir / "elsewhere", File);
       },
       std::filesystem::file_type::symlink, "it is a folder"},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", File); },
       std::filesystem::file_type::symlink, "it is not a regular file"},
      {"a socket",
       [&] {
         const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(Fd, 0);
         sockaddr_un Address{};
         Address.sun_family = AF_UNIX;
         // strcpy knows no bound, so the length is checked before it.
         ASSERT_LT(File.string().size(), sizeof Address.sun_path);
         std::strcpy(Address.sun_path, File.c_str());
         ASSERT_EQ(bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
         // Closing the socket leaves its name in the folder. Opening such a name as a file fails
         // with "No such device or address".
         close(Fd);
       },
       std::filesystem::file_type::socket, "it cannot be opened: No such device or address"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    C.Make();
    // Discards a notice left from earlier, so that the one taken below belongs to this case.
    TakeRegistryNotice();
    {
      TRegistry R(0xF);
      EXPECT_FALSE(R.OpenKey("\\Software\\QuillmarkDesk\\5.5\\", true));
      EXPECT_EQ(R.ReadString("Language"), "");
    }
    EXPECT_EQ(TakeRegistryNotice(), (TRegistryNotice{C.Problem, ""}));
    EXPECT_EQ(TakeRegistryNotice(), TRegistryNotice());
    // symlink_status looks at the entry itself, where status would follow the link.
    EXPECT_EQ(std::filesystem::symlink_status(File).type(), C.Kind);
    // Asked this way, even a link leading nowhere would be noticed under the kept name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(File.string() + ".unreadable")));
    if (C.Kind == std::filesystem::file_type::directory) EXPECT_EQ(ReadAll(File / "kept"), "mine");
    // Only the file itself was ever in the folder.
    size_t Entries = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Folder)) ++Entries;
    // A temporary file left by an abandoned write would be counted here as well.
    EXPECT_EQ(Entries, 1u);
  }
}
