// Work split across threads started and joined within one call. Nothing
// survives the call: no pool, no thread-local state.
#pragma once

#include <atomic>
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

// runWorkers over the items [0, count): each worker claims the next item
// nobody has claimed until none is left, so a worker slowed by a busy core
// (or running on a slower one) takes fewer items and the call ends when the
// last item does, not when the slowest fixed share would. f(worker, item)
// runs once per item; what an item computes must not depend on which worker
// runs it. f must not throw.
template <class F>
void runClaimed(int workers, std::ptrdiff_t count, const F& f) noexcept
{
    struct Claims {
        const F* f;
        std::ptrdiff_t count;
        std::atomic<std::ptrdiff_t> next;
    };
    Claims claims{&f, count, {0}};
    runWorkers(
        workers,
        [](void* context, int w) {
            Claims& c = *static_cast<Claims*>(context);
            for (std::ptrdiff_t item = c.next++; item < c.count; item = c.next++) {
                (*c.f)(w, item);
            }
        },
        &claims);
}

// runClaimed over [0, count) in blocks of `block`: f(begin, end) once per
// block.
template <class F>
void runClaimedBlocks(int workers, std::ptrdiff_t count, std::ptrdiff_t block, const F& f) noexcept
{
    runClaimed(workers, (count + block - 1) / block, [&](int, std::ptrdiff_t b) {
        const std::ptrdiff_t begin = b * block;
        f(begin, count - begin < block ? count : begin + block);
    });
}

}  // namespace edgesmooth
