// A run with a host program: the hand-shake at start-up (language, skin and favorites folder asked
// from the host, each checked before use), and the end of the link at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Creates the link window and, when the first parameter names a host that answers, attaches to it and
// takes the run kind, language, skin and favorites folder; RunMode stays 0 without a host.
void StartHostLink(const std::vector<std::string>& Params);
// Tells the host that the run ended early when start-up never completed, and detaches.
void EndHostLink();
// A command-line parameter as a 32-bit integer, -1 when it is no number.
int32_t ParamAsInteger(const std::string& Param);
// Loads a skin file a host names: an absolute path to a regular file, else nothing changes.
bool LoadHostSkinFile(const std::string& FileName);

// How long the close waits at most for a host that stays busy.
extern int32_t HostIdleLimitMs;

}  // namespace app
