/*
 * Feeds the links' traffic into Qt's event loop: when a descriptor becomes readable, its
 * notifier's signal passes it to ServeLinkDescriptor. The one gWatcher lives from
 * InstallLinkWatcher to RemoveLinkWatcher, and the link hook makes it rebuild its notifiers from
 * LinkDescriptors.
 */
#include "platform/ui/LinkWatcher.h"

#include <QObject>
#include <QSocketNotifier>
#include <vector>

#include "platform/win32/messages/HostLink.h"

namespace platform::ui {

namespace {

namespace win32 = platform::win32;

class TLinkWatcher : public QObject {
 public:
  void Rebuild() {
    for (QSocketNotifier* N : notifiers_) {
      N->setEnabled(false);
      N->deleteLater();  // it may be the one whose signal runs now
    }
    notifiers_.clear();
    for (int Fd : win32::LinkDescriptors()) {
      auto* N = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
      connect(N, &QSocketNotifier::activated, this, [Fd] { win32::ServeLinkDescriptor(Fd); });
      notifiers_.push_back(N);
    }
  }

 private:
  std::vector<QSocketNotifier*> notifiers_;
};

TLinkWatcher* gWatcher = nullptr;

}  // namespace

void InstallLinkWatcher() {
  if (gWatcher) return;
  gWatcher = new TLinkWatcher();
  win32::SetLinkWatchHook([] {
    if (gWatcher) gWatcher->Rebuild();
  });
  gWatcher->Rebuild();
}

void RemoveLinkWatcher() {
  // The hook goes first, so that a link change during the delete asks for no rebuild.
  win32::SetLinkWatchHook(nullptr);
  delete gWatcher;
  gWatcher = nullptr;
}

}  // namespace platform::ui
