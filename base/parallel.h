// Many small tasks spread over the machine's cores, for the readers, the
// scene building and the drawing and selection passes. The tasks are taken
// in index order from a shared counter, so early parts of a file are done
// first and their memory can be released. The threads are kept between
// calls and sleep while there is nothing to do rather than spin: on a
// machine shared with other work (or with a software renderer's own
// threads) spinning holds the cores that descheduled workers need, and a
// pass then takes many times as long.
#pragma once

#include <functional>

namespace ptxtext {

// Number of threads the machine offers this process (at least 1).
int machine_threads();

// Calls work(task, worker) for every task in [0, tasks) on at most
// min(threads, tasks) threads, the calling thread included as worker 0;
// the others have the ids 1, 2, ... so that per-worker buffers can be
// indexed by worker, and one worker runs one task at a time. Returns when
// all are done; the first exception a task throws is thrown here once the
// running tasks have finished (the tasks not yet started are dropped).
// A call made from inside a task runs its tasks on the calling thread. Calls
// from several threads proceed side by side: the one made first is served
// first, and a later one starts at once on its own thread, the workers
// joining it as they come free.
void run_tasks(int tasks, int threads, const std::function<void(int task, int worker)>& work);

}  // namespace ptxtext
