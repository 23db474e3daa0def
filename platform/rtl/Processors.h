// How many processors this process may run on.
#pragma once

namespace platform {

// The processors of the process's affinity mask (taskset, a container's cpuset), at least 1:
// std::thread::hardware_concurrency counts every processor of the machine, so a pool sized by it on
// a process held to 4 of 8 processors runs twice as many threads as can run at once.
unsigned UsableProcessors();

}  // namespace platform
