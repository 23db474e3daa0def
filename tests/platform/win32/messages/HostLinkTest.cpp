// The link between processes on its Unix-domain sockets, both ends in this process (the connection
// still goes through the socket and its credentials), and the frame reader on hand-made bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/win32/messages/HostLink.h"
#include "tests/support/TestSupport.h"

using namespace platform::win32;

namespace {

// Points XDG_RUNTIME_DIR at a temporary folder for the length of a test and keeps a list of the
// windows to take down. The destructor runs after TearDown, so the windows go when the variable is
// already restored. The folder still exists then, because members are destroyed after the
// destructor's body.
class HostLinkSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied before setenv, which may invalidate the pointer getenv gave.
    const char* Old = std::getenv("XDG_RUNTIME_DIR");
    if (Old) oldRuntime_ = Old;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset and one that was empty both leave oldRuntime_ empty, and both end
    // up unset.
    if (oldRuntime_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
  }
  // A link window answering every message with its number plus one; copy data with the byte count.
  HWND MakeWindow(const std::string& Class, std::string* Seen = nullptr) {
    // Seen is captured as a bare pointer, so the string has to outlive the last copy-data message
    // sent to the window.
    const HWND W = RegisterMessageReceiver([Seen](UINT Msg, WPARAM WParam, LPARAM LParam) -> LRESULT {
      if (Msg == WM_COPYDATA) {
        const auto* Copy = reinterpret_cast<const COPYDATASTRUCT*>(LParam);
        // Copy data carries a byte count and need not end in a NUL, so the string is built from
        // the count.
        if (Seen) *Seen = std::string(static_cast<const char*>(Copy->lpData), Copy->cbData);
        // The extra 1000 shows in the answer whether a sender's handle came along: six bytes give
        // 1006 with a sender and 6 without.
        return LRESULT(Copy->cbData) + LRESULT(WParam != 0 ? 1000 : 0);
      }
      return LRESULT(Msg) + 1;
    });
    RegisterLinkWindow(W, Class);
    windows_.push_back(W);
    return W;
  }
  ~HostLinkSockets() override {
    // The link registration is undone first, while the handle still names a receiver.
    for (HWND W : windows_) {
      UnregisterLinkWindow(W);
      UnregisterMessageReceiver(W);
    }
  }
  qmtest::TempDir dir;
  std::vector<HWND> windows_;
  std::string oldRuntime_;
};

// A raw client on a socket of the folder, to send bytes the link code would never write.
int RawConnect(const std::string& Path) {
  // The zeroed structure keeps the path terminated, since strncpy copies at most one byte less
  // than the array holds.
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::strncpy(A.sun_path, Path.c_str(), sizeof(A.sun_path) - 1);
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}

}  // namespace

TEST_F(HostLinkSockets, FolderAndSocketsArePrivate) {
  const HWND Host = MakeWindow("TKQExchCommFrm");
  ASSERT_TRUE(ListenForLinkPeer(Host));
  const std::string Folder = LinkSocketFolder();
  struct stat St;
  ASSERT_EQ(stat(Folder.c_str(), &St), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  // The socket is named after the listening process. The number is appended directly, so the
  // folder's name has to end in a slash.
  ASSERT_EQ(stat((Folder + std::to_string(getpid()) + ".sock").c_str(), &St), 0);
  EXPECT_TRUE(S_ISSOCK(St.st_mode));
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_GE(LinkPublicHandle(Host), 0x40000000);
}

TEST_F(HostLinkSockets, MessagesTravelBothWaysWithTheSenderNamedByItsLink) {
  std::string HostSaw, ProgramSaw;
  const HWND Host = MakeWindow("TKQExchCommFrm", &HostSaw);
  ASSERT_TRUE(ListenForLinkPeer(Host));
  const HWND Program = MakeWindow("TKQExchCommFrm", &ProgramSaw);
  // The process number stands in the place of the window title, and the class is matched without
  // regard to case. The lookup connects to this process's own socket, so Peer stands for the far
  // end of that link and not for a local window.
  const HWND Peer = FindWindowA("tkqexchcommfrm", std::to_string(getpid()).c_str());
  ASSERT_NE(Peer, 0);
  DWORD Pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(Peer, &Pid), 0u);
  EXPECT_EQ(Pid, DWORD(getpid()));
  char Class[256];
  // The result counts the characters without the NUL: "TKQExchCommFrm" has 14.
  EXPECT_EQ(GetClassNameA(Peer, Class, sizeof Class), 14);
  EXPECT_STREQ(Class, "TKQExchCommFrm");
  uintptr_t Answer = 0;
  ASSERT_NE(SendMessageTimeoutA(Peer, WM_USER + 0x100, 5, 0, SMTO_NORMAL, UINT(qmtest::Patience(2000)), &Answer), 0);
  EXPECT_EQ(Answer, uintptr_t(WM_USER + 0x101));
  const std::string Text = "a text";
  COPYDATASTRUCT Copy{2, DWORD(Text.size()), Text.data()};
  // WPARAM names the sending window. The far end has to turn it into a handle of its own, which
  // the receiver's answer reveals.
  ASSERT_NE(SendMessageTimeoutA(Peer, WM_COPYDATA, WPARAM(Program), reinterpret_cast<LPARAM>(&Copy), SMTO_NORMAL,
                                UINT(qmtest::Patience(2000)), &Answer),
            0);
  EXPECT_EQ(Answer, 1006u);  // the sender arrived as a handle, not 0
  EXPECT_EQ(HostSaw, "a text");
  // A copy too big for a frame is refused before it is sent.
  std::string Big(kMaxLinkFrame, 'x');
  COPYDATASTRUCT BigCopy{2, DWORD(Big.size()), Big.data()};
  EXPECT_EQ(SendMessageTimeoutA(Peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&BigCopy), SMTO_NORMAL, 2000, &Answer),
            0);
}

TEST_F(HostLinkSockets, ClassAndProcessMustMatch) {
  const HWND Host = MakeWindow("TOtherFrm");
  ASSERT_TRUE(ListenForLinkPeer(Host));
  // This window has the wanted class but does not listen. The lookup below must judge by the
  // window behind the socket, TOtherFrm, and not by any window of the process.
  MakeWindow("TKQExchCommFrm");
  EXPECT_EQ(FindWindowA("TKQExchCommFrm", std::to_string(getpid()).c_str()), 0);
  // A caption counts only as a plain decimal process number. Refused are the empty text, zero, a
  // leading zero, a sign, a trailing letter and numbers out of range; 2147483648 is one more than
  // a signed 32-bit number holds.
  for (const char* Caption : {"", "0", "012", "-5", "12a", "99999999999", "2147483648"})
    EXPECT_EQ(FindWindowA("TOtherFrm", Caption), 0) << Caption;
  // A socket named after another process but served by this one is refused.
  const std::string Other = std::to_string(getppid());
  const std::string Path = LinkSocketFolder() + Other + ".sock";
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::strncpy(A.sun_path, Path.c_str(), sizeof(A.sun_path) - 1);
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
  // Listening is enough for a connect to succeed without an accept. The refusal therefore has to
  // come from comparing the number in the name with the process that the socket's credentials
  // give.
  ASSERT_EQ(listen(Fd, 1), 0);
  EXPECT_EQ(FindWindowA("TOtherFrm", Other.c_str()), 0);
  close(Fd);
  unlink(Path.c_str());
}

TEST_F(HostLinkSockets, ListenerKeepsOnePeer) {
  const HWND Host = MakeWindow("TKQExchCommFrm");
  ASSERT_TRUE(ListenForLinkPeer(Host));
  MakeWindow("TKQExchCommFrm");
  // The lookup takes the listener's one place and keeps it.
  const HWND Peer = FindWindowA("TKQExchCommFrm", std::to_string(getpid()).c_str());
  ASSERT_NE(Peer, 0);
  const std::string Path = LinkSocketFolder() + std::to_string(getpid()) + ".sock";
  // A second client is closed at once.
  const int Second = RawConnect(Path);
  ASSERT_GE(Second, 0);
  // The second client's connect succeeded in the kernel's queue; it is closed when the listener
  // gets its turn here.
  ServeLinks(100);
  char Byte;
  // A result of 0 is an orderly end of the stream, where an error would give -1.
  EXPECT_EQ(recv(Second, &Byte, 1, 0), 0);
  close(Second);
  // The first peer still works.
  uintptr_t Answer = 0;
  EXPECT_NE(SendMessageTimeoutA(Peer, WM_USER, 0, 0, SMTO_NORMAL, UINT(qmtest::Patience(2000)), &Answer), 0);
  // A descriptor kept for the refused client would show up as a fifth.
  EXPECT_EQ(LinkDescriptors().size(), 4u);  // two listeners, two ends
}

TEST_F(HostLinkSockets, AFrameOverTheCapOrMalformedDropsTheConnection) {
  const HWND Host = MakeWindow("TKQExchCommFrm");
  ASSERT_TRUE(ListenForLinkPeer(Host));
  const std::string Path = LinkSocketFolder() + std::to_string(getpid()) + ".sock";
  // The length leads the frame, low byte first: ff ff 01 00 is 0x1ffff, or 131,071. The explicit
  // sizes keep the zero bytes, at which a plain C string would end.
  const std::vector<std::string> Bad = {
      std::string("\xff\xff\x01\x00", 4),                  // 65,535 + 65,536 bytes announced
      std::string("\x08\x00\x00\x00\x01\x00\x00\x00", 8),  // shorter than a header
  };
  for (const std::string& Bytes : Bad) {
    // A bad frame costs its sender the connection, so each one needs a new client.
    const int Fd = RawConnect(Path);
    ASSERT_GE(Fd, 0);
    ServeLinks(50);  // accepted
    // MSG_NOSIGNAL turns a write to a closed socket into an error; otherwise SIGPIPE would end the
    // test run.
    ASSERT_EQ(send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL), ssize_t(Bytes.size()));
    for (int I = 0; I < 5; ++I) ServeLinks(20);
    char Byte;
    EXPECT_EQ(recv(Fd, &Byte, 1, 0), 0);
    close(Fd);
    ServeLinks(20);
  }
}

TEST(HostLinkFrames, ReaderTakesWholeFramesAndRefusesTheRest) {
  TLinkFrame F;
  F.Kind = kLinkFrameMessage;
  F.Flags = kLinkCopyData;
  F.Sequence = 9;
  F.Msg = WM_COPYDATA;
  F.LParam = 0x12360000;
  F.ClassName = "TKQExchCommFrm";
  F.Data = "abcd";
  const std::string Bytes = EncodeLinkFrame(F);
  TLinkFrame G;
  size_t Used = 0;
  // One missing byte means waiting for more, not a broken frame, as a stream may deliver a frame
  // in pieces.
  EXPECT_EQ(ParseLinkFrame(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size() - 1, G, Used),
            TLinkParse::NeedMore);
  ASSERT_EQ(ParseLinkFrame(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), G, Used), TLinkParse::Frame);
  // Used tells the caller how many bytes to take off its buffer before the next frame.
  EXPECT_EQ(Used, Bytes.size());
  EXPECT_EQ(G.Data, "abcd");
  EXPECT_EQ(G.ClassName, "TKQExchCommFrm");
  EXPECT_EQ(G.LParam, 0x12360000u);
  struct TCase {
    const char* Why;
    std::function<void(std::string&)> Spoil;
  };
  // Each case spoils one field of a good frame: the length at byte 0, the kind at 4, the flags at
  // 5, the class length at 6 and the message at 12. Changing the message leaves the copy-data flag
  // set, so the two contradict each other.
  const TCase Cases[] = {
      {"unknown kind", [](std::string& B) { B[4] = 9; }},
      {"unknown flag", [](std::string& B) { B[5] = char(0x80); }},
      {"copy data without WM_COPYDATA", [](std::string& B) { B[12] = 1; }},
      {"class past the frame", [](std::string& B) { B[6] = char(200); }},
      {"length under the header", [](std::string& B) { B[0] = 10, B[1] = 0; }},
  };
  for (const TCase& C : Cases) {
    // A fresh copy per case, so that one spoiled field cannot hide behind another.
    std::string B = Bytes;
    C.Spoil(B);
    EXPECT_EQ(ParseLinkFrame(reinterpret_cast<const uint8_t*>(B.data()), B.size(), G, Used), TLinkParse::Malformed)
        << C.Why;
  }
  TLinkFrame Huge;
  Huge.Kind = kLinkFrameMessage;
  Huge.Flags = kLinkCopyData;
  Huge.Msg = WM_COPYDATA;
  Huge.Data.assign(kMaxLinkFrame, 'x');
  // An empty string is how the encoder refuses a frame over the cap.
  EXPECT_TRUE(EncodeLinkFrame(Huge).empty());
}

TEST_F(HostLinkSockets, AClientThatNeverSaysWhoItIsLosesThePlace) {
  const HWND Host = MakeWindow("TKQExchCommFrm");
  ASSERT_TRUE(ListenForLinkPeer(Host));
  MakeWindow("TKQExchCommFrm");
  // This client takes the listener's one place without sending a byte, which shuts out the lookup
  // below.
  const int Silent = RawConnect(LinkSocketFolder() + std::to_string(getpid()) + ".sock");
  ASSERT_GE(Silent, 0);
  ServeLinks(50);  // accepted, and silent from then on
  EXPECT_EQ(FindWindowA("TKQExchCommFrm", std::to_string(getpid()).c_str()), 0);
  // Long enough for the silent client's time to run out. The test serves no links while it sleeps,
  // so the lookup that follows must still find the place free.
  sleep(6);
  EXPECT_NE(FindWindowA("TKQExchCommFrm", std::to_string(getpid()).c_str()), 0);
  char Byte;
  EXPECT_EQ(recv(Silent, &Byte, 1, 0), 0);
  close(Silent);
}

TEST_F(HostLinkSockets, OnlyTheLinksOwnThreadUsesThem) {
  const HWND Host = MakeWindow("TKQExchCommFrm");
  ASSERT_TRUE(ListenForLinkPeer(Host));
  MakeWindow("TKQExchCommFrm");
  const HWND Peer = FindWindowA("TKQExchCommFrm", std::to_string(getpid()).c_str());
  ASSERT_NE(Peer, 0);
  // Sent and Found start at values the worker's refused calls must overwrite with 0.
  LRESULT Sent = 1;
  HWND Found = 1;
  DWORD Error = 0;
  std::thread Worker([&] {
    uintptr_t Answer = 0;
    Sent = SendMessageTimeoutA(Peer, WM_USER, 0, 0, SMTO_NORMAL, 1000, &Answer);
    // The last error belongs to the calling thread, so it is read inside the worker and before the
    // next call can change it.
    Error = GetLastError();
    Found = FindWindowA("TKQExchCommFrm", std::to_string(getpid()).c_str());
  });
  // The worker writes the locals by reference; they may be read only after the join.
  Worker.join();
  EXPECT_EQ(Sent, 0);
  EXPECT_EQ(Error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Found, 0);
}
