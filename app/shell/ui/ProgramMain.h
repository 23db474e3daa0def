// The program's entry: start-up in a fixed order, the one message loop, and shutdown in reverse.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace app {

class TMainFrm;

int ProgramMain(int argc, char** argv);
// Start-up from the main window's creation to its showing (Params: the command line after the
// program's name): the hand-shake with a host named by the first parameter, whose skin the window
// then takes, or else the standalone run's language.
std::unique_ptr<TMainFrm> CreateMainWindow(const std::vector<std::string>& Params);

}  // namespace app
