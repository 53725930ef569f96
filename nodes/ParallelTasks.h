// Work spread over the machine's cores for one call: task(t) runs for every
// t in [0, tasks), each thread taking the next task when it is done, and the
// call returns when all are done. The threads are kept between calls and
// sleep while there is nothing to do, rather than spin: on a machine shared
// with other work (or with a software renderer's own threads) spinning holds
// the cores that descheduled workers need, and a pass then takes many times
// as long.
#pragma once

#include <functional>

namespace parallel {

// One thread per core.
int workers();

// At most maxThreads threads, the caller's included, share the tasks. A
// call made from inside a task runs its tasks on the calling thread; calls
// from several threads take turns.
void runTasks(int tasks, const std::function<void(int)>& task, int maxThreads = workers());

}  // namespace parallel
