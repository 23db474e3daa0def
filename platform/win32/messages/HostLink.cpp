/*
 * Carries window messages between two processes of one user as length-prefixed frames on a
 * Unix-domain stream socket. A window is registered first; it then either listens for a peer or is
 * the side from which FindWindowA or GetWindowThreadProcessId connects. A hello exchange gives
 * both ends the other's class name and makes the connection ready for messages. A send writes a
 * frame and polls the links until the answer with the same sequence number is stored, while frames
 * arriving meanwhile are served, so reading, serving and sending can nest. The shared state is one
 * static record used without a lock, on one thread.
 */
#include "platform/win32/messages/HostLink.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileApi.h"
#include "platform/win32/files/PrivateFolder.h"

namespace platform::win32 {

namespace {

using TLinkClock = std::chrono::steady_clock;

// Length field 4, then kind, flags, class length and a zero byte, then five 32-bit numbers: 4 + 4
// + 20 = 28. The class name and the data follow.
constexpr size_t kLinkFrameHeader = 28;
// The three bits make 7, so a frame with flag value 8 is rejected by ParseLinkFrame.
constexpr uint8_t kLinkKnownFlags = kLinkWParamIsSender | kLinkLParamIsSender | kLinkCopyData;
// Handles of peers: public handles of listeners lie at and above kPublicBase, connections this side
// opened or accepted from kConnectionBase; local receivers count up from 0x10000.
constexpr HWND kPublicBase = 0x40000000;
constexpr HWND kConnectionBase = 0x20000000;
// Bounds the hello exchange, the writing of an answer, and how long an accepted client may stay
// silent before a newcomer can displace it.
constexpr int kHelloTimeoutMs = 5000;

// Held by shared pointers because a handler may close the link while callers further up the stack
// still use it; they find Closed set instead of a destroyed record.
struct TConnection {
  int Fd = -1;
  HWND Local = 0;
  HWND Remote = 0;
  DWORD PeerPid = 0;
  std::string PeerClass;
  // Decides which half of the hello exchange is legal here: the accepting side takes a hello, the
  // connecting side takes its answer.
  bool Accepted = false;
  TLinkClock::time_point Since = TLinkClock::now();
  bool Ready = false;
  bool Closed = false;
  // Bytes received but not yet parsed; a partial frame waits here for its rest.
  std::string In;
  // Sequence numbers that AwaitAnswer calls are waiting for. Nested sends can have several open at
  // once, and an answer outside this set is not stored.
  std::set<uint32_t> Awaited;
  std::map<uint32_t, TLinkFrame> Answers;
};
using TConnectionPtr = std::shared_ptr<TConnection>;

struct TLinkWindow {
  std::string ClassName;
  // Numbers start at 1, so the 0 that ConnectingWindow begins with is below that of a registered
  // window. Registering a window again makes it the newest.
  uint64_t Order = 0;
  int ListenFd = -1, HandleListenFd = -1;
  std::string SocketPath, HandleSocketPath;
  HWND Public = 0;
};

// Everything here runs on the GUI thread, as window messages between processes do.
struct TLinkState {
  std::map<HWND, TLinkWindow> Windows;
  std::map<HWND, TConnectionPtr> Connections;
  std::function<void()> WatchHook;
  // One counter serves all connections, so nested sends to different peers also wait for different
  // numbers.
  uint32_t NextSequence = 1;
  HWND NextRemote = kConnectionBase;
  uint64_t NextOrder = 1;
  // The thread of the first link window; the links are used from it alone.
  std::atomic<std::thread::id> Owner{std::thread::id()};
};

TLinkState& Links() {
  static TLinkState S;
  return S;
}

// Another thread may not touch the links: its call fails as a send to another thread's window would.
bool OnLinkThread() {
  // A default-constructed id means that no link window has been registered yet; calls from any
  // thread pass until then.
  const std::thread::id Owner = Links().Owner.load();
  if (Owner == std::thread::id() || Owner == std::this_thread::get_id()) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

void NotifyLinksChanged() {
  if (Links().WatchHook) Links().WatchHook();
}

// Little-endian whatever the machine: 0x0102 goes out as 02 01 00 00.
void PutLinkU32(std::string& Out, uint32_t V) {
  for (int I = 0; I < 4; ++I) Out.push_back(char(uint8_t(V >> (8 * I))));
}

// The reverse of PutLinkU32; the caller makes sure that four bytes are there.
uint32_t GetLinkU32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// The kernel supplies these credentials, so the peer cannot state them itself. The length check
// makes sure the whole record was filled.
bool PeerCredentials(int Fd, ucred& Cred) {
  socklen_t Len = sizeof(Cred);
  return getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Cred, &Len) == 0 && Len == sizeof(Cred);
}

// Safe to repeat, as Closed is tested first. It erases from the Connections map, so loops over
// that map collect their victims first and drop them afterwards. Callers hand in a pointer of
// their own rather than the map's, which keeps C valid after the erase.
void DropLink(const TConnectionPtr& C) {
  if (C->Closed) return;
  C->Closed = true;
  close(C->Fd);
  C->Fd = -1;
  Links().Connections.erase(C->Remote);
  NotifyLinksChanged();
}

// Writes the whole frame within the time left; a peer that does not take it loses the link.
bool WriteLinkFrameTo(const TConnectionPtr& C, const TLinkFrame& Frame, int TimeoutMs) {
  if (C->Closed) return false;
  const std::string Bytes = EncodeLinkFrame(Frame);
  // A frame over the size limit encodes to nothing. No byte has gone out, so the link stays
  // usable.
  if (Bytes.empty()) return false;
  const auto Deadline = TLinkClock::now() + std::chrono::milliseconds(TimeoutMs);
  size_t Done = 0;
  while (Done < Bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t N = send(C->Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
    if (N > 0) {
      Done += size_t(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    // The socket buffer is full: wait for room for as long as the deadline allows, then go on from
    // Done.
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TLinkClock::now()).count();
      pollfd P{C->Fd, POLLOUT, 0};
      if (Left > 0 && poll(&P, 1, int(Left)) > 0) continue;
    }
    // Part of the frame may already be in the stream, and the peer would take the next frame for
    // its rest, so the link cannot be kept.
    DropLink(C);
    return false;
  }
  return true;
}

// Declared ahead because reading and serving lead to each other: a handler that sends a message
// polls the links, which reads again.
void ServeLinkFrame(const TConnectionPtr& C, TLinkFrame& Frame);

// Reads what the connection holds and acts on every whole frame in it.
void ReadConnection(const TConnectionPtr& C) {
  char Buffer[16384];
  for (;;) {
    if (C->Closed) return;
    const ssize_t N = recv(C->Fd, Buffer, sizeof(Buffer), 0);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Zero means the peer closed its end; a negative value here is a real error.
    if (N <= 0) {
      DropLink(C);
      return;
    }
    C->In.append(Buffer, size_t(N));
    // One frame of the largest size is enough to go on with. What is left stays in the socket, and
    // the next poll reports it.
    if (C->In.size() >= kMaxLinkFrame) break;
  }
  for (;;) {
    // Tested in each round because serving the previous frame may have closed the link.
    if (C->Closed) return;
    TLinkFrame Frame;
    size_t Used = 0;
    const TLinkParse R = ParseLinkFrame(reinterpret_cast<const uint8_t*>(C->In.data()), C->In.size(), Frame, Used);
    if (R == TLinkParse::Malformed) {
      DropLink(C);
      return;
    }
    if (R == TLinkParse::NeedMore) return;
    // Removed before it is served: a handler that sends can re-enter this function for the same
    // connection and must not find this frame again.
    C->In.erase(0, Used);
    ServeLinkFrame(C, Frame);
  }
}

void AcceptLinkPeer(HWND Window, int ListenFd) {
  // The listener is non-blocking, so a client that has gone by now gives an error here rather than
  // a wait. The accepted socket must be non-blocking for the EAGAIN tests in the read and write
  // loops.
  const int Fd = accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (Fd < 0) return;
  ucred Cred{};
  bool Taken = false;
  // Gathered first because DropLink erases from the map this loop walks.
  std::vector<TConnectionPtr> Silent;
  for (const auto& [H, C] : Links().Connections) {
    if (C->Local != Window || C->Closed) continue;
    // A client that never said who it is does not keep the one place for long.
    if (!C->Ready && TLinkClock::now() - C->Since > std::chrono::milliseconds(kHelloTimeoutMs))
      Silent.push_back(C);
    else
      Taken = true;
  }
  for (const TConnectionPtr& C : Silent) DropLink(C);
  // Another user, or a second peer while one is attached: refused before a byte is read.
  if (Taken || !PeerCredentials(Fd, Cred) || Cred.uid != geteuid()) {
    close(Fd);
    return;
  }
  auto C = std::make_shared<TConnection>();
  C->Fd = Fd;
  C->Local = Window;
  C->Remote = Links().NextRemote++;
  C->PeerPid = DWORD(Cred.pid);
  // The link is not ready yet: the peer's first frame has to be a hello.
  C->Accepted = true;
  Links().Connections[C->Remote] = C;
  NotifyLinksChanged();
}

// One round: waits up to TimeoutMs for any link to be readable and serves what arrived.
void PollLinksOnce(int TimeoutMs) {
  // A snapshot, because serving one descriptor can open or close others and change both maps.
  std::vector<pollfd> Fds;
  for (const auto& [H, W] : Links().Windows) {
    if (W.ListenFd >= 0) Fds.push_back({W.ListenFd, POLLIN, 0});
    if (W.HandleListenFd >= 0) Fds.push_back({W.HandleListenFd, POLLIN, 0});
  }
  for (const auto& [H, C] : Links().Connections) Fds.push_back({C->Fd, POLLIN, 0});
  // With nothing to watch, a wait of 1000 ms sleeps 10 ms and returns, so the caller soon looks at
  // its own state again.
  if (Fds.empty()) {
    if (TimeoutMs > 0) usleep(useconds_t(std::min(TimeoutMs, 10)) * 1000);
    return;
  }
  if (poll(Fds.data(), Fds.size(), TimeoutMs) <= 0) return;
  // Hang-ups and errors set revents too; they reach recv, which then drops the link.
  // ServeLinkDescriptor looks each number up anew, since serving an earlier one may have closed
  // it.
  for (const pollfd& P : Fds)
    if (P.revents) ServeLinkDescriptor(P.fd);
}

TConnectionPtr FindConnection(HWND Remote) {
  auto It = Links().Connections.find(Remote);
  return It == Links().Connections.end() ? nullptr : It->second;
}

// Waits for the answer of Sequence on C; false when the link closes or the time runs out.
bool AwaitAnswer(const TConnectionPtr& C, uint32_t Sequence, int TimeoutMs, TLinkFrame& Answer) {
  const auto Deadline = TLinkClock::now() + std::chrono::milliseconds(TimeoutMs);
  // Inserting after the frame was written loses nothing, as WriteLinkFrameTo waits for room
  // without reading from the socket.
  C->Awaited.insert(Sequence);
  // Forgets the number on every way out, so an answer that comes after a time-out is discarded by
  // ServeLinkFrame instead of piling up in Answers.
  struct TForget {
    const TConnectionPtr& C;
    uint32_t S;
    ~TForget() {
      C->Awaited.erase(S);
      C->Answers.erase(S);
    }
  } Forget{C, Sequence};
  for (;;) {
    // Looked up before the other two tests: an answer already stored counts even if the link has
    // closed or the time has run out since.
    auto It = C->Answers.find(Sequence);
    if (It != C->Answers.end()) {
      Answer = std::move(It->second);
      return true;
    }
    if (C->Closed) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TLinkClock::now()).count();
    if (Left <= 0) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    // Serves whatever arrives on the links, including messages whose handlers run to their end;
    // the time left is worked out again only after that.
    PollLinksOnce(int(std::min<int64_t>(Left, 1000)));
  }
}

// The newest link window that is not listening: the one a connection it opens belongs to.
HWND ConnectingWindow() {
  // With windows of order 1, 2 and 3 of which the third is listening, the second is chosen.
  // IsWindow skips a window whose receiver has been unregistered.
  HWND Best = 0;
  uint64_t Order = 0;
  for (const auto& [H, W] : Links().Windows)
    if (W.ListenFd < 0 && W.Order > Order && IsWindow(H)) {
      Best = H;
      Order = W.Order;
    }
  return Best;
}

// Connects to a socket of the folder; ExpectedPid 0 takes the listener's process, whatever it is.
TConnectionPtr ConnectLink(const std::string& Name, DWORD ExpectedPid, HWND Remote) {
  const HWND Local = ConnectingWindow();
  const std::string Folder = LinkSocketFolder();
  if (!Local || Folder.empty()) return nullptr;
  const std::string Path = Folder + Name;
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero: with Linux's 108 bytes, 107 characters fit and
  // 108 are refused.
  if (Path.size() >= sizeof(Addr.sun_path)) return nullptr;
  std::memcpy(Addr.sun_path, Path.c_str(), Path.size() + 1);
  // Blocking while it connects; it turns non-blocking afterwards because the read and write loops
  // rely on EAGAIN.
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return nullptr;
  ucred Cred{};
  if (connect(Fd, reinterpret_cast<const sockaddr*>(&Addr), sizeof(Addr)) != 0 || !PeerCredentials(Fd, Cred) ||
      Cred.uid != geteuid() || (ExpectedPid != 0 && DWORD(Cred.pid) != ExpectedPid) || Cred.pid <= 0) {
    close(Fd);
    return nullptr;
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
  auto C = std::make_shared<TConnection>();
  C->Fd = Fd;
  C->Local = Local;
  // A link reached through a public handle keeps that handle as its key, so later calls with the
  // same number find this connection.
  C->Remote = Remote ? Remote : Links().NextRemote++;
  C->PeerPid = DWORD(Cred.pid);
  // The old link must go before the new one is stored: DropLink erases by handle and would
  // otherwise remove the new entry.
  if (auto Old = FindConnection(C->Remote)) DropLink(Old);
  // Stored before the hello is sent, because PollLinksOnce watches just the connections in the map
  // and the answer would not be read otherwise.
  Links().Connections[C->Remote] = C;
  NotifyLinksChanged();
  TLinkFrame Hello;
  Hello.Kind = kLinkFrameHello;
  Hello.Sequence = Links().NextSequence++;
  Hello.ClassName = Links().Windows[Local].ClassName;
  TLinkFrame Answer;
  // A peer that accepts but does not answer holds the caller for about the 5000 ms of the wait;
  // other links are served meanwhile.
  if (!WriteLinkFrameTo(C, Hello, kHelloTimeoutMs) || !AwaitAnswer(C, Hello.Sequence, kHelloTimeoutMs, Answer) ||
      Answer.Kind != kLinkFrameHelloAnswer) {
    DropLink(C);
    return nullptr;
  }
  return C;
}

void ServeLinkFrame(const TConnectionPtr& C, TLinkFrame& Frame) {
  switch (Frame.Kind) {
    case kLinkFrameHello: {
      // A hello is taken once, and only from the side that connected.
      if (C->Ready || !C->Accepted) return DropLink(C);
      C->PeerClass = Frame.ClassName;
      C->Ready = true;
      TLinkFrame Answer;
      Answer.Kind = kLinkFrameHelloAnswer;
      Answer.Sequence = Frame.Sequence;
      auto W = Links().Windows.find(C->Local);
      if (W != Links().Windows.end()) Answer.ClassName = W->second.ClassName;
      // The result can be ignored: a failed write has already dropped the link.
      WriteLinkFrameTo(C, Answer, kHelloTimeoutMs);
      return;
    }
    case kLinkFrameHelloAnswer:
      // Legal once, on the connecting side, and only for the hello it is waiting on.
      if (C->Ready || C->Accepted || !C->Awaited.count(Frame.Sequence)) return DropLink(C);
      C->PeerClass = Frame.ClassName;
      C->Ready = true;
      // Stored for AwaitAnswer, which is polling further up the stack and finds it in its next
      // round.
      C->Answers[Frame.Sequence] = std::move(Frame);
      return;
    case kLinkFrameAnswer:
    case kLinkFrameFailed:
      // A late answer of a send that timed out is dropped.
      if (C->Awaited.count(Frame.Sequence)) C->Answers[Frame.Sequence] = std::move(Frame);
      return;
    case kLinkFrameMessage:
      break;
    default:
      return DropLink(C);
  }
  if (!C->Ready) return DropLink(C);
  TLinkFrame Answer;
  // Failure is the default, so a sender whose target window is gone is told at once instead of
  // waiting for its time-out.
  Answer.Kind = kLinkFrameFailed;
  Answer.Sequence = Frame.Sequence;
  if (IsWindow(C->Local)) {
    // A peer names windows of this side only as itself: a value that is a local window arrives as 0.
    auto Param = [&C](bool IsSender, uint32_t Value) {
      // The sender flag puts in the handle this side knows the peer by, such as 0x20000000, which
      // the handler can use to send back.
      return IsSender ? uintptr_t(C->Remote) : IsWindow(HWND(Value)) ? 0 : uintptr_t(Value);
    };
    const WPARAM W = Param(Frame.Flags & kLinkWParamIsSender, Frame.WParam);
    LPARAM L = LPARAM(Param(Frame.Flags & kLinkLParamIsSender, Frame.LParam));
    COPYDATASTRUCT Copy;
    // The structure and its bytes live in this call and in Frame, so the handler must copy what it
    // wants to keep. The field that holds lParam in other messages carries dwData here.
    if (Frame.Flags & kLinkCopyData) {
      Copy.dwData = Frame.LParam;
      Copy.cbData = DWORD(Frame.Data.size());
      Copy.lpData = Frame.Data.empty() ? nullptr : Frame.Data.data();
      L = reinterpret_cast<LPARAM>(&Copy);
    }
    const TConnectionPtr Keep = C;  // the handler may close the link
    const LRESULT R = SendMessageW(C->Local, Frame.Msg, W, L);
    Answer.Kind = kLinkFrameAnswer;
    // Travels as 32 bits and is widened with its sign by the sender: -1 arrives as -1.
    Answer.Result = int32_t(R);
  }
  // Does nothing if the handler closed the link, since WriteLinkFrameTo tests Closed first.
  WriteLinkFrameTo(C, Answer, kHelloTimeoutMs);
}

int ListenOnLinkSocket(const std::string& Path) {
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  if (Path.size() >= sizeof(Addr.sun_path)) return -1;
  std::memcpy(Addr.sun_path, Path.c_str(), Path.size() + 1);
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Fd < 0) return -1;
  // The name carries this process's id: whatever lies there is left over from a process gone.
  unlink(Path.c_str());
  // The mode is narrowed before listen: until then the socket refuses connections, so there is no
  // moment at which another user could connect.
  if (bind(Fd, reinterpret_cast<const sockaddr*>(&Addr), sizeof(Addr)) != 0 || chmod(Path.c_str(), 0600) != 0 ||
      listen(Fd, 4) != 0) {
    close(Fd);
    unlink(Path.c_str());
    return -1;
  }
  return Fd;
}

// Leaves the window as if it had never listened. It can be called on a window without listeners
// and also undoes a start in which one of the two sockets failed.
void CloseListeners(TLinkWindow& W) {
  for (auto [Fd, Path] : {std::pair<int*, std::string*>{&W.ListenFd, &W.SocketPath},
                          std::pair<int*, std::string*>{&W.HandleListenFd, &W.HandleSocketPath}}) {
    // A socket that could not be set up has already had its name removed by ListenOnLinkSocket.
    if (*Fd >= 0) {
      close(*Fd);
      unlink(Path->c_str());
    }
    *Fd = -1;
    Path->clear();
  }
  W.Public = 0;
}

// Takes just the one plain spelling of a number, since the text also becomes a file name.
// "2147483647" passes; "2147483648", "0", "007" and "+5" do not. Ten digits cannot overflow the
// 64-bit sum.
bool LinkDecimalNumber(const char* Text, uint32_t& Value) {
  if (!Text || !*Text || std::strlen(Text) > 10 || (Text[0] == '0')) return false;
  uint64_t V = 0;
  for (const char* P = Text; *P; ++P) {
    if (*P < '0' || *P > '9') return false;
    V = V * 10 + uint64_t(*P - '0');
  }
  if (V > 0x7FFFFFFF) return false;
  Value = uint32_t(V);
  return true;
}

}  // namespace

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

// A relative XDG_RUNTIME_DIR is ignored. The result ends in a slash, so callers append the socket
// name directly; an empty result means that no socket may be made or opened.
std::string LinkSocketFolder() {
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string Folder;
  if (Runtime && Runtime[0] == '/')
    Folder = std::string(Runtime) + "/quillmark";
  else
    Folder = Utf16ToUtf8(GetTempPathText()) + "quillmark-" + std::to_string(geteuid());
  return TakePrivateFolder(Folder) ? Folder + "/" : std::string();
}

void RegisterLinkWindow(HWND Window, const std::string& ClassName) {
  std::thread::id None;
  // Succeeds for the first registration alone; later calls leave the owner as it is, and
  // OnLinkThread then turns other threads away. The owner stays set even after the last window is
  // unregistered.
  Links().Owner.compare_exchange_strong(None, std::this_thread::get_id());
  if (!OnLinkThread()) return;
  // Registering a known window again changes its name and order but keeps its listeners.
  TLinkWindow& W = Links().Windows[Window];
  // The class length travels in a single byte.
  W.ClassName = ClassName.substr(0, 255);
  W.Order = Links().NextOrder++;
}

void UnregisterLinkWindow(HWND Window) {
  if (!OnLinkThread()) return;
  auto It = Links().Windows.find(Window);
  if (It == Links().Windows.end()) return;
  CloseListeners(It->second);
  Links().Windows.erase(It);
  // Copies of the pointers, because DropLink erases from the map being walked.
  std::vector<TConnectionPtr> Gone;
  for (const auto& [H, C] : Links().Connections)
    if (C->Local == Window) Gone.push_back(C);
  for (const TConnectionPtr& C : Gone) DropLink(C);
  NotifyLinksChanged();
}

bool ListenForLinkPeer(HWND Window) {
  if (!OnLinkThread()) return false;
  auto It = Links().Windows.find(Window);
  if (It == Links().Windows.end()) return false;
  TLinkWindow& W = It->second;
  // Listening again starts afresh; a peer already connected keeps its link.
  CloseListeners(W);
  const std::string Folder = LinkSocketFolder();
  if (Folder.empty()) return false;
  const DWORD Pid = GetCurrentProcessId();
  // Process 4321 (0x10E1) gets 0x40010E10, whose socket is window-1073810960.sock. The mask keeps
  // the result at or below 0x43FFFFF0, within the range GetWindowThreadProcessId accepts as a
  // public handle.
  W.Public = kPublicBase | HWND((Pid & 0x3FFFFF) << 4);
  W.SocketPath = Folder + std::to_string(Pid) + ".sock";
  W.HandleSocketPath = Folder + "window-" + std::to_string(W.Public) + ".sock";
  W.ListenFd = ListenOnLinkSocket(W.SocketPath);
  W.HandleListenFd = ListenOnLinkSocket(W.HandleSocketPath);
  // Both sockets or neither: a window reachable by only one of its two names counts as a failure.
  const bool Ok = W.ListenFd >= 0 && W.HandleListenFd >= 0;
  if (!Ok) CloseListeners(W);
  NotifyLinksChanged();
  return Ok;
}

HWND LinkPublicHandle(HWND Window) {
  auto It = Links().Windows.find(Window);
  return It == Links().Windows.end() ? 0 : It->second.Public;
}

HWND FindWindowA(const char* ClassName, const char* Caption) {
  uint32_t Pid = 0;
  if (!OnLinkThread() || !ClassName || !LinkDecimalNumber(Caption, Pid)) return 0;
  // Caption "4321" opens 4321.sock and demands that process 4321 serves it.
  TConnectionPtr C = ConnectLink(std::string(Caption) + ".sock", Pid, 0);
  if (!C) return 0;
  // The class is known only after the hello exchange, so the link is made first and given up if
  // the name differs.
  if (strcasecmp(C->PeerClass.c_str(), ClassName) != 0) {
    DropLink(C);
    return 0;
  }
  return C->Remote;
}

DWORD GetWindowThreadProcessId(HWND Window, DWORD* ProcessId) {
  DWORD Pid = 0;
  if (!OnLinkThread()) {
  } else if (Links().Windows.count(Window) && IsWindow(Window)) {
    Pid = GetCurrentProcessId();
  } else if (TConnectionPtr C = FindConnection(Window)) {
    Pid = C->PeerPid;
  } else if (Window >= kPublicBase && Window <= 0x7FFFFFFF) {
    // Asking about a public handle opens a link as a side effect. It is stored under Window, so
    // the same number then works for sending and for GetClassNameA.
    if (TConnectionPtr New = ConnectLink("window-" + std::to_string(Window) + ".sock", 0, Window)) Pid = New->PeerPid;
  }
  if (ProcessId) *ProcessId = Pid;
  // Not a thread id: 1 merely says that the process was found.
  return Pid ? 1 : 0;
}

int32_t GetClassNameA(HWND Window, char* Buffer, int32_t Size) {
  if (!OnLinkThread()) return 0;
  std::string Name;
  auto W = Links().Windows.find(Window);
  if (W != Links().Windows.end() && IsWindow(Window))
    Name = W->second.ClassName;
  else if (TConnectionPtr C = FindConnection(Window))
    Name = C->PeerClass;
  if (Name.empty() || !Buffer || Size <= 0) return 0;
  // Cuts the name to leave room for the zero: "Editor" with Size 4 gives "Edi" and returns 3.
  const size_t N = std::min(Name.size(), size_t(Size - 1));
  std::memcpy(Buffer, Name.data(), N);
  Buffer[N] = 0;
  return int32_t(N);
}

LRESULT SendMessageTimeoutA(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam, UINT, UINT TimeoutMs,
                            uintptr_t* Result) {
  // Cleared first, so the failure returns below leave 0 behind.
  if (Result) *Result = 0;
  if (!OnLinkThread()) return 0;
  TConnectionPtr C = FindConnection(Window);
  if (!C) {
    if (!IsWindow(Window)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // A local receiver runs right here, so the time limit has no part in it.
    const LRESULT R = SendMessageW(Window, Msg, WParam, LParam);
    if (Result) *Result = uintptr_t(R);
    return 1;
  }
  // The handle exists during the hello exchange, but the peer would drop the link on a message
  // that came before it.
  if (!C->Ready) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  TLinkFrame Frame;
  Frame.Kind = kLinkFrameMessage;
  Frame.Sequence = Links().NextSequence++;
  Frame.Msg = Msg;
  // The sender's own handle means nothing in the other process, so a flag goes in its place and
  // the value stays 0.
  if (WParam != 0 && HWND(WParam) == C->Local)
    Frame.Flags |= kLinkWParamIsSender;
  else if (WParam > 0xFFFFFFFFu)
    return SetLastError(ERROR_INVALID_PARAMETER), 0;
  else
    Frame.WParam = uint32_t(WParam);
  if (Msg == WM_COPYDATA) {
    const auto* Copy = reinterpret_cast<const COPYDATASTRUCT*>(LParam);
    // Room is kept for the longest class name: 65536 - 28 - 255 = 65253 bytes at most. An empty
    // block may come with a null pointer.
    if (!Copy || Copy->cbData > kMaxLinkFrame - kLinkFrameHeader - 255 || (Copy->cbData && !Copy->lpData))
      return SetLastError(ERROR_INVALID_PARAMETER), 0;
    Frame.Flags |= kLinkCopyData;
    Frame.LParam = uint32_t(Copy->dwData);
    Frame.Data.assign(static_cast<const char*>(Copy->lpData), Copy->cbData);
  } else if (LParam != 0 && HWND(LParam) == C->Local) {
    Frame.Flags |= kLinkLParamIsSender;
  } else if (LParam < 0 || uintptr_t(LParam) > 0xFFFFFFFFu) {
    // The frame has 32 bits for the value, so a wider one is refused rather than cut.
    return SetLastError(ERROR_INVALID_PARAMETER), 0;
  } else {
    Frame.LParam = uint32_t(LParam);
  }
  // Poll takes a signed int; the largest UINT becomes 0x7FFFFFFF, about 24 days.
  const int Timeout = int(std::min<UINT>(TimeoutMs, 0x7FFFFFFF));
  TLinkFrame Answer;
  if (!WriteLinkFrameTo(C, Frame, Timeout) || !AwaitAnswer(C, Frame.Sequence, Timeout, Answer)) return 0;
  // The peer reports failure when its window no longer exists.
  if (Answer.Kind != kLinkFrameAnswer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Widened through the signed LRESULT first, so that a negative answer keeps its sign.
  if (Result) *Result = uintptr_t(LRESULT(Answer.Result));
  return 1;
}

// A snapshot that goes stale with the next change; the watch hook tells when to ask again.
std::vector<int> LinkDescriptors() {
  if (!OnLinkThread()) return {};
  std::vector<int> Fds;
  for (const auto& [H, W] : Links().Windows) {
    if (W.ListenFd >= 0) Fds.push_back(W.ListenFd);
    if (W.HandleListenFd >= 0) Fds.push_back(W.HandleListenFd);
  }
  for (const auto& [H, C] : Links().Connections) Fds.push_back(C->Fd);
  return Fds;
}

void ServeLinkDescriptor(int Descriptor) {
  if (!OnLinkThread()) return;
  for (const auto& [H, W] : Links().Windows)
    if (W.ListenFd == Descriptor || W.HandleListenFd == Descriptor) return AcceptLinkPeer(H, Descriptor);
  // The pointer is copied out and the loop ended before reading, because ReadConnection may erase
  // entries from the map. An unknown descriptor is ignored.
  TConnectionPtr Found;
  for (const auto& [H, C] : Links().Connections)
    if (C->Fd == Descriptor) Found = C;
  if (Found) ReadConnection(Found);
}

// Setting the hook does not call it; descriptors that already exist have to be asked for through
// LinkDescriptors.
void SetLinkWatchHook(std::function<void()> Hook) { Links().WatchHook = std::move(Hook); }

void ServeLinks(int TimeoutMs) {
  if (OnLinkThread()) PollLinksOnce(TimeoutMs);
}

std::string EncodeLinkFrame(const TLinkFrame& Frame) {
  const size_t ClassLen = std::min<size_t>(Frame.ClassName.size(), 255);
  const size_t Size = kLinkFrameHeader + ClassLen + Frame.Data.size();
  // Empty stands for failure without ambiguity, as a real frame has at least 28 bytes.
  if (Size > kMaxLinkFrame) return std::string();
  std::string Out;
  Out.reserve(Size);
  PutLinkU32(Out, uint32_t(Size));
  Out.push_back(char(Frame.Kind));
  Out.push_back(char(Frame.Flags));
  Out.push_back(char(uint8_t(ClassLen)));
  Out.push_back(0);
  // The order fixes the offsets 8, 12, 16, 20 and 24 that ParseLinkFrame reads.
  for (uint32_t V : {Frame.Sequence, Frame.Msg, Frame.WParam, Frame.LParam, uint32_t(Frame.Result)}) PutLinkU32(Out, V);
  Out.append(Frame.ClassName, 0, ClassLen);
  Out += Frame.Data;
  return Out;
}

TLinkParse ParseLinkFrame(const uint8_t* Bytes, size_t Size, TLinkFrame& Frame, size_t& Used) {
  Used = 0;
  if (Size < 4) return TLinkParse::NeedMore;
  const uint32_t Length = GetLinkU32(Bytes);
  // Judged from the first four bytes, so a reader does not wait for or store a frame that is too
  // long.
  if (Length < kLinkFrameHeader || Length > kMaxLinkFrame) return TLinkParse::Malformed;
  if (Size < Length) return TLinkParse::NeedMore;
  // From here on the whole frame is present and at least 28 bytes long, so the fixed offsets lie
  // inside it.
  const uint8_t Kind = Bytes[4], Flags = Bytes[5], ClassLen = Bytes[6];
  if (Kind < kLinkFrameHello || Kind > kLinkFrameFailed || (Flags & ~kLinkKnownFlags) || Bytes[7] != 0 ||
      kLinkFrameHeader + ClassLen > Length)
    return TLinkParse::Malformed;
  Frame.Kind = Kind;
  Frame.Flags = Flags;
  Frame.Sequence = GetLinkU32(Bytes + 8);
  Frame.Msg = GetLinkU32(Bytes + 12);
  Frame.WParam = GetLinkU32(Bytes + 16);
  Frame.LParam = GetLinkU32(Bytes + 20);
  Frame.Result = int32_t(GetLinkU32(Bytes + 24));
  Frame.ClassName.assign(reinterpret_cast<const char*>(Bytes + kLinkFrameHeader), ClassLen);
  // The data has no length of its own; it is what remains. A length of 40 with a 5-byte class name
  // leaves 7 bytes.
  Frame.Data.assign(reinterpret_cast<const char*>(Bytes + kLinkFrameHeader + ClassLen),
                    Length - kLinkFrameHeader - ClassLen);
  // Copy data travels only with WM_COPYDATA messages; other frames carry no bytes.
  const bool Copy = Flags & kLinkCopyData;
  // Frame is already filled when these last tests fail, so its contents count only if the result
  // is TLinkParse::Frame.
  if (Flags && Kind != kLinkFrameMessage) return TLinkParse::Malformed;
  if (Copy != (Kind == kLinkFrameMessage && Frame.Msg == WM_COPYDATA)) return TLinkParse::Malformed;
  if (!Copy && !Frame.Data.empty()) return TLinkParse::Malformed;
  Used = Length;
  return TLinkParse::Frame;
}

}  // namespace platform::win32
