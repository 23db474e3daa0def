// The program's entry: start-up in a fixed order, the one message loop, and shutdown in reverse.
#pragma once

namespace app {

int ProgramMain(int argc, char** argv);

}  // namespace app
