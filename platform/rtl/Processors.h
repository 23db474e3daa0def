// How many processors this process may run on.
#pragma once

namespace platform {

// The processors of the process's affinity mask (taskset, a container's cpuset), at least 1:
// std::thread::hardware_concurrency counts every processor of the machine, so a pool sized by it on
// a process held to 4 of 8 processors runs twice as many threads as can run at once.
unsigned UsableProcessors();

// Asks the scheduler to run the calling thread soon after it wakes, in short turns: a thread that
// waits on the user and the screen and works a little at a time (the GUI thread) should not wait
// behind the turns of every busy thread on its processors. Threads it starts later get the ordinary
// turns. Only a thread of the ordinary policy is changed, its nice value kept. False where the
// kernel keeps no turn length of a thread's own (before Linux 6.12) or refuses.
bool AskForShortTurns();

// Marks the calling thread as batch work: it keeps its share of the processors but does not preempt
// the GUI thread when that wakes, so the window answers while every core works.
void RunAsBatchWork();

}  // namespace platform
