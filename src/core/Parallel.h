#pragma once

#include <functional>

namespace quillfen {

// CPU-bound work on the cores of the machine, from the core library itself: plain threads of our own,
// started for one piece of work and joined before it returns, so nothing here shares a pool with the
// application.
namespace Parallel {

// The cores this process may run on (at least 1).
int cores();

// Runs work(worker) on `workers` threads at once, worker 0 on the calling thread, and returns when all
// have returned. The work takes its items from a shared counter, so a thread that cannot be started
// only leaves its share to the others. The first exception any worker throws is rethrown here, after
// every worker has finished.
void run(int workers, const std::function<void(int worker)>& work);

} // namespace Parallel
} // namespace quillfen
