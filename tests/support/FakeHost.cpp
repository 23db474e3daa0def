// A host program for the link tests: it takes the host's role on the same link code as the program,
// answers data ids with scripted texts, sends scripted texts once the program has asked for its
// settings, and logs what it receives, one line each, to a file the test reads.
//
//   fake_host --ready FILE --log FILE [--answer ID=TEXT]... [--send CODE:TEXT]... [--busy N]
//             [--stall ID] [--detach] [--lifetime SECONDS] [--no-listen]
//
// --busy N answers id 10 with "1" N times, then "0" (-1: busy for ever); --stall ID answers that id only
// after three seconds; --detach detaches after the scripted texts; --no-listen only runs --attach-to.
// --attach-to PID tries to attach to another process's link as a host would and logs the outcome.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/host/HostLink.h"

namespace {

std::string gLogName;

void Log(const std::string& Line) {
  std::ofstream Out(gLogName, std::ios::app);
  Out << Line << "\n";
}

class TFakeHost : public app::TExchCommFrm {
 public:
  std::map<uint16_t, std::string> Answers;
  int32_t BusyAnswers = 0;
  int32_t StallId = -1;
  bool SettingsAsked = false;

  void OnAttach(app::HWND, uint32_t Pid) override { Log("attach " + std::to_string(Pid)); }
  void OnDetach(app::HWND, uint32_t) override { Log("detach"); }
  int32_t OnData(uint16_t Code, app::HWND, const std::string& Text) override {
    Log("text " + std::to_string(Code) + " " + Text);
    return 7;
  }
  bool GetData(uint16_t Id, app::HWND, std::string& Text) override {
    Log("request " + std::to_string(Id));
    if (Id == StallId) std::this_thread::sleep_for(std::chrono::seconds(3));
    if (Id == 1003) SettingsAsked = true;
    if (Id == 10) {
      Text = BusyAnswers == 0 ? "0" : "1";
      if (BusyAnswers > 0) --BusyAnswers;
      return true;
    }
    auto It = Answers.find(Id);
    if (It == Answers.end()) return false;
    Text = It->second;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string Ready;
  std::vector<std::pair<uint16_t, std::string>> Sends;
  bool Detach = false, Listen = true;
  int32_t Lifetime = 120, AttachTo = -1;
  auto Host = std::make_unique<TFakeHost>();
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Key = argv[I], Value = argv[I + 1];
    if (Key == "--ready")
      Ready = Value;
    else if (Key == "--log")
      gLogName = Value;
    else if (Key == "--answer")
      Host->Answers[uint16_t(std::atoi(Value.c_str()))] = Value.substr(Value.find('=') + 1);
    else if (Key == "--send")
      Sends.emplace_back(uint16_t(std::atoi(Value.c_str())), Value.substr(Value.find(':') + 1));
    else if (Key == "--busy")
      Host->BusyAnswers = std::atoi(Value.c_str());
    else if (Key == "--stall")
      Host->StallId = std::atoi(Value.c_str());
    else if (Key == "--detach")
      Detach = Value == "1";
    else if (Key == "--lifetime")
      Lifetime = std::atoi(Value.c_str());
    else if (Key == "--no-listen")
      Listen = Value != "1";
    else if (Key == "--attach-to")
      AttachTo = std::atoi(Value.c_str());
  }
  if (AttachTo != -1) {
    // A second process of the user trying to reach a program that listens on nothing.
    const bool Found = Host->FindPeerByPid(AttachTo) || Host->FindPeerByHandle(platform::win32::HWND(AttachTo));
    Log(Found ? "reached" : "unreachable");
    if (Found) Log("attach-result " + std::to_string(Host->SendPid(app::kLinkAttach, uint32_t(getpid()))));
  }
  if (Listen && !Host->ListenAsHost()) return 2;
  if (!Ready.empty()) {
    std::ofstream Out(Ready + ".part");
    Out << getpid() << " " << platform::win32::LinkPublicHandle(Host->Handle()) << "\n";
    Out.close();
    std::rename((Ready + ".part").c_str(), Ready.c_str());
  }
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Lifetime);
  bool Sent = false;
  while (std::chrono::steady_clock::now() < End) {
    platform::win32::ServeLinks(50);
    platform::win32::ProcessMessages();
    if (!Sent && Host->SettingsAsked && !Host->Busy) {
      Sent = true;
      for (const auto& [Code, Text] : Sends)
        Log("sent " + std::to_string(Code) + " " + std::to_string(Host->SendText(Code, Text)));
      if (Detach) {
        Host->SendPid(app::kLinkDetach, uint32_t(getpid()));
        Host->PeerWindow = app::kNoPeerWindow;
        Host->PeerProcessId = app::kNoPeerProcess;
        Log("detached");
      }
    }
  }
  return 0;
}
