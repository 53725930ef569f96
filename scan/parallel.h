// Running many small tasks on a few threads, for the readers and the scene
// building: the tasks are taken in index order from a shared counter, so
// early parts of a file are done first and their memory can be released.
#pragma once

#include <functional>

namespace ptxtext {

// Number of threads the machine offers this process (at least 1).
int machine_threads();

// Calls work(task, worker) for every task in [0, tasks), on min(threads,
// tasks) threads (the calling thread is worker 0). Returns when all are done.
void run_tasks(int tasks, int threads, const std::function<void(int task, int worker)>& work);

}  // namespace ptxtext
