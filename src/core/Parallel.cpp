/*
 * Counts the cores this process may use and runs one job on several threads. run wraps the work so
 * each worker's exception is caught, keeping only the first under a mutex. It then starts workers
 * 1 and up as threads, runs worker 0 on the caller, joins every started thread and rethrows.
 */
#include "Parallel.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace quillfen::Parallel {

int cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    // hardware_concurrency may report 0, hence the floor of 1.
    const unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? int(reported) : 1;
}

void run(int workers, const std::function<void(int worker)>& work) {
    std::mutex lock;
    std::exception_ptr first;
    const auto guarded = [&](int worker) {
        try {
            work(worker);
        } catch (...) {
            const std::lock_guard guard(lock);
            if (!first)
                first = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(size_t(workers > 1 ? workers - 1 : 0));
    for (int worker = 1; worker < workers; ++worker) {
        try {
            threads.emplace_back(guarded, worker);
        } catch (const std::system_error&) {
            // A failed thread start ends the loop; workers already started still run.
            break;
        }
    }
    guarded(0);
    for (std::thread& thread : threads)
        thread.join();
    if (first)
        std::rethrow_exception(first);
}

} // namespace quillfen::Parallel
