// Work split across threads started and joined within one call. Nothing
// survives the call: no pool, no thread-local state.
#pragma once

#include <cstddef>

namespace edgesmooth {

// Threads one call runs at most.
constexpr int kMostWorkers = 256;

// A thread is worth starting for this many elements (pixels of every
// channel) or more: starting and joining one costs some tens of
// microseconds.
constexpr std::ptrdiff_t kElementsPerWorker = std::ptrdiff_t{1} << 16;

// Workers for `elements` of work made of `parts` independent parts, on at
// most `threads` threads: one unless every worker has kElementsPerWorker.
int workersFor(int threads, std::ptrdiff_t elements, std::ptrdiff_t parts);

// Runs work(context, w) for every w in [0, workers), workers at most
// kMostWorkers: w = 0 on the calling
// thread, the others each on a thread of its own, and returns when all have
// returned. A share whose thread cannot be started runs on the calling
// thread after its own, so the work is always done. `work` must not throw.
void runWorkers(int workers, void (*work)(void* context, int worker), void* context) noexcept;

// runWorkers over [0, count) in `workers` contiguous shares: f(begin, end)
// once per share. f must not throw.
template <class F>
void runShares(int workers, std::ptrdiff_t count, const F& f) noexcept
{
    struct Split {
        const F* f;
        std::ptrdiff_t count;
        int workers;
    };
    Split split{&f, count, workers};
    runWorkers(
        workers,
        [](void* context, int w) {
            const Split& s = *static_cast<const Split*>(context);
            (*s.f)(s.count * w / s.workers, s.count * (w + 1) / s.workers);
        },
        &split);
}

}  // namespace edgesmooth
