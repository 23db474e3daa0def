// The event loop's watch over the links between processes: a socket notifier per link descriptor,
// made again whenever the links change, hands readable links to the platform's link code.
#pragma once

namespace platform::ui {

void InstallLinkWatcher();
void RemoveLinkWatcher();

}  // namespace platform::ui
