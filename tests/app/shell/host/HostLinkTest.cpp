// The host link's protocol: both ends in this process over the real sockets (a host on TExchCommFrm in
// the host's role, the program's TKQExchCommFrm through the procedural interface), and the fake host
// as another process where a second process is the point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/core/ProgramState.h"
#include "app/shell/host/ExchComm.h"
#include "app/shell/host/HostLink.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/FakeHostProcess.h"
#include "tests/support/TestSupport.h"

namespace win32 = platform::win32;

namespace {

class TScriptedHost : public app::TExchCommFrm {
 public:
  std::map<uint16_t, std::string> Answers;
  std::vector<std::string> Seen;
  void OnAttach(app::HWND, uint32_t Pid) override { Seen.push_back("attach " + std::to_string(Pid)); }
  void OnDetach(app::HWND, uint32_t) override { Seen.push_back("detach"); }
  int32_t OnData(uint16_t Code, app::HWND, const std::string& Text) override {
    Seen.push_back(std::to_string(Code) + ":" + Text);
    return 5;
  }
  bool GetData(uint16_t Id, app::HWND, std::string& Text) override {
    auto It = Answers.find(Id);
    if (It == Answers.end()) return false;
    Text = It->second;
    return true;
  }
};

class HostLinkProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = Old;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    app::RunMode = 0;
    app::HostFileList.clear();
    app::HostFileSink = [this](const std::string& F) { Posted.push_back(F); };
  }
  void TearDown() override {
    app::HostLink.reset();
    Host.reset();
    app::HostFileSink = nullptr;
    app::HostFileList.clear();
    app::RunMode = 0;
    if (oldRuntime_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
  }
  // A host listening in this process and the program's link attached to it.
  void Attach() {
    Host = std::make_unique<TScriptedHost>();
    ASSERT_TRUE(Host->ListenAsHost());
    app::CreateHostLink([] { return std::make_unique<app::TKQExchCommFrm>(); });
    ASSERT_TRUE(app::HostConnect(int32_t(getpid()), 20));
  }
  // Sends a WM_COPYDATA from the host with exactly these bytes.
  int32_t HostSendsRaw(uint32_t Kind, const std::string& Bytes) {
    win32::COPYDATASTRUCT Copy{Kind, win32::DWORD(Bytes.size()), Bytes.data()};
    uintptr_t Answer = 0;
    if (!win32::SendMessageTimeoutA(Host->PeerWindow, win32::WM_COPYDATA, win32::WPARAM(Host->Handle()),
                                    reinterpret_cast<win32::LPARAM>(&Copy), 0, win32::UINT(qmtest::Patience(2000)),
                                    &Answer))
      return -2;
    return int32_t(Answer);
  }
  static std::string Le(uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; }

  qmtest::TempDir dir;
  std::unique_ptr<TScriptedHost> Host;
  std::vector<std::string> Posted;
  std::string oldRuntime_;
};

}  // namespace

TEST_F(HostLinkProtocol, HandShakeAttachesBothSidesWithOneTimeOut) {
  Attach();
  EXPECT_EQ(Host->PeerProcessId, uint32_t(getpid()));
  EXPECT_EQ(Host->TimeoutSeconds, 20);
  EXPECT_EQ(Host->Seen, std::vector<std::string>{"attach " + std::to_string(getpid())});
  EXPECT_EQ(app::HostLink->PeerProcessId, uint32_t(getpid()));
}

TEST_F(HostLinkProtocol, HandleFormAttachesThroughTheListenersProcess) {
  Host = std::make_unique<TScriptedHost>();
  ASSERT_TRUE(Host->ListenAsHost());
  app::CreateHostLink([] { return std::make_unique<app::TKQExchCommFrm>(); });
  const app::HWND Public = win32::LinkPublicHandle(Host->Handle());
  ASSERT_TRUE(app::HostConnect(int32_t(Public), 20));
  EXPECT_EQ(app::HostLink->PeerWindow, Public);
  EXPECT_EQ(app::HostLink->PeerProcessId, uint32_t(getpid()));
}

TEST_F(HostLinkProtocol, NoHostNoHandShake) {
  app::CreateHostLink([] { return std::make_unique<app::TKQExchCommFrm>(); });
  EXPECT_FALSE(app::HostConnect(int32_t(getppid()), 1));  // nothing listens there
  EXPECT_FALSE(app::HostConnect(0x40000010, 1));          // no such public handle
  EXPECT_THROW(app::HostConnect(-1, 1), platform::Exception);
  std::string Text = "x";
  EXPECT_EQ(app::HostRequest(1000, Text), -1);
  EXPECT_EQ(Text, "");
  app::HostLink.reset();
  EXPECT_EQ(app::HostSendText(1, "0"), -1);
  EXPECT_EQ(app::HostRequest(1000, Text), -1);
}

TEST_F(HostLinkProtocol, CodeTwoFilesAreQueuedAndKeptOnlyInAnEditingRun) {
  Attach();
  struct TCase {
    uint8_t RunMode;
    std::string Text;
    std::vector<std::string> Posted, Kept;
  };
  const std::vector<TCase> Cases = {
      {2, "Doc A=/h/a.pdf", {"/h/a.pdf"}, {"/h/a.pdf=Doc A"}},
      {2, "/h/b.pdf", {"/h/b.pdf"}, {"/h/b.pdf="}},
      {0, "Doc C=/h/c.pdf", {"/h/c.pdf"}, {}},
      // What a host may not name: nothing is kept and nothing opened.
      {2, "X=../x.pdf", {}, {}},
      {2, "X=/h/../etc/x.pdf", {}, {}},
      {2, "X=/h//x.pdf", {}, {}},
      {2, "X=/h/x=y.pdf", {}, {}},
      {2, "X\x01=/h/x.pdf", {}, {}},
      {2, "X=/h/x\n.pdf", {}, {}},
      {2, "", {}, {}},
  };
  for (const TCase& C : Cases) {
    app::RunMode = C.RunMode;
    Posted.clear();
    app::HostFileList.clear();
    EXPECT_EQ(Host->SendText(2, C.Text), 0) << C.Text;
    EXPECT_EQ(Posted, C.Posted) << C.Text;
    EXPECT_EQ(app::HostFileList, C.Kept) << C.Text;
  }
  EXPECT_EQ(Host->SendText(7, "other"), 1);
  EXPECT_EQ(Host->SendText(65535, ""), 1);
}

TEST_F(HostLinkProtocol, RepliesTextsAndRequestsOfEveryShape) {
  Attach();
  Host->Answers = {{1000, "FR"}, {1001, ""}};
  std::string Text;
  EXPECT_EQ(app::HostRequest(1000, Text), 1);
  EXPECT_EQ(Text, "FR");
  EXPECT_EQ(app::HostRequest(1001, Text), 0);  // an empty reply is not acknowledged
  EXPECT_EQ(Text, "");
  EXPECT_EQ(app::HostRequest(1003, Text), 0);  // no data for the id
  EXPECT_EQ(app::HostSendText(9, ""), 5);
  EXPECT_EQ(Host->Seen.back(), "9:");
  // The program serves no ids.
  EXPECT_EQ(Host->RequestData(1000, Text), 0);
  // A sender that is busy handling a message sends nothing.
  app::HostLink->Busy = 1;
  EXPECT_EQ(app::HostSendText(3, "x"), -1);
  EXPECT_EQ(app::HostRequest(1000, Text), -1);
  app::HostLink->Busy = 0;
  // Data goes to the attached peer only.
  EXPECT_EQ(Host->WMExchange(app::kLinkDataReply + 1000, win32::LPARAM(Host->Handle())), 0);
  EXPECT_EQ(Host->WMExchange(app::kLinkPing, 0), win32::LRESULT(app::kLinkPingReply));
  EXPECT_EQ(Host->WMExchange(app::kLinkPing, 1), 0);
}

TEST_F(HostLinkProtocol, ShortPayloadsWrongIdsAndTimeOutsAreHeldToTheirKind) {
  Attach();
  for (uint32_t Kind : {app::kLinkAttach, app::kLinkDetach, app::kLinkTimeout})
    EXPECT_EQ(HostSendsRaw(Kind, "abc"), 0) << std::hex << Kind;
  EXPECT_EQ(HostSendsRaw(app::kLinkAttach, Le(getpid() + 1)), 0);  // not the process it came from
  EXPECT_EQ(HostSendsRaw(app::kLinkDetach, Le(getpid() + 1)), 0);
  EXPECT_EQ(app::HostLink->PeerProcessId, uint32_t(getpid()));
  struct TCase {
    uint32_t Asked;
    int32_t Kept;
  };
  for (const TCase& C : {TCase{0, 1}, TCase{1000000, 60}, TCase{0xFFFFFFFFu, 1}, TCase{30, 30}}) {
    EXPECT_EQ(uint32_t(HostSendsRaw(app::kLinkTimeout, Le(C.Asked))), app::kLinkTimeoutAck);
    EXPECT_EQ(app::HostLink->TimeoutSeconds, C.Kept) << C.Asked;
  }
  // A data reply nobody asked for is kept only until the next request takes or replaces it.
  EXPECT_EQ(uint32_t(HostSendsRaw(app::kLinkDataReply + 1, std::string(60000, 'r'))), app::kLinkDataAck);
}

TEST_F(HostLinkProtocol, HostsDetachLeavesTheProgramWithoutPeer) {
  Attach();
  EXPECT_EQ(uint32_t(Host->SendPid(app::kLinkDetach, uint32_t(getpid()))), app::kLinkDetachAck);
  EXPECT_EQ(app::HostLink->PeerProcessId, app::kNoPeerProcess);
  EXPECT_EQ(app::HostSendText(3, "x"), -1);
  const size_t Before = Host->Seen.size();
  app::HostDisconnect(10);
  win32::ServeLinks(50);
  EXPECT_EQ(Host->Seen.size(), Before);  // no detach at exit
}

TEST_F(HostLinkProtocol, ProgramsDetachAndAHostThatIsGone) {
  Attach();
  app::HostDisconnect(10);
  EXPECT_EQ(Host->Seen.back(), "detach");
  EXPECT_EQ(Host->PeerProcessId, app::kNoPeerProcess);
  Attach();
  Host.reset();
  EXPECT_EQ(app::HostSendText(3, "x"), -1);  // no answer to the ping
}

TEST_F(HostLinkProtocol, AHostThatStopsAnsweringAfterThePingGivesMinusTwo) {
  qmtest::FakeHostProcess Fake(dir.path(), {"--stall", "77", "--answer", "78=ok"});
  ASSERT_TRUE(Fake.WaitListening());
  app::CreateHostLink([] { return std::make_unique<app::TKQExchCommFrm>(); });
  ASSERT_TRUE(app::HostConnect(int32_t(Fake.HostPid()), 1));
  std::string Text;
  EXPECT_EQ(app::HostRequest(77, Text), -2);
  EXPECT_EQ(Text, "");
  // The late reply and answer of the stalled request, once the host sends them, are not taken for the
  // next request.
  for (int I = 0; I < 60; ++I) win32::ServeLinks(50);
  EXPECT_EQ(app::HostRequest(78, Text), 1);
  EXPECT_EQ(Text, "ok");
}

TEST_F(HostLinkProtocol, ASecondProcessCannotReachTheProgramNorReplaceItsHost) {
  qmtest::FakeHostProcess Fake(dir.path(), {"--lifetime", "30"});
  ASSERT_TRUE(Fake.WaitListening());
  app::CreateHostLink([] { return std::make_unique<app::TKQExchCommFrm>(); });
  ASSERT_TRUE(app::HostConnect(int32_t(Fake.HostPid()), 5));
  // The program listens on nothing: another process of the user finds no way in.
  qmtest::FakeHostProcess Intruder(dir.path(),
                                   {"--attach-to", std::to_string(getpid()), "--no-listen", "1", "--lifetime", "0"});
  Intruder.WaitExit(20);
  EXPECT_EQ(Intruder.LogText(), "unreachable\n");
  // Nor can it take the program's place at the host, which keeps its one peer.
  qmtest::FakeHostProcess Second(
      dir.path(), {"--attach-to", std::to_string(Fake.HostPid()), "--no-listen", "1", "--lifetime", "0"});
  Second.WaitExit(20);
  EXPECT_EQ(Second.LogText(), "unreachable\n");
  EXPECT_EQ(app::HostSendText(2, "still here"), 7);
  Fake.Stop();
  EXPECT_NE(Fake.LogText().find("text 2 still here"), std::string::npos) << Fake.LogText();
}
