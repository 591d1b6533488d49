// Work split across threads started and joined within one call. Nothing
// survives the call: no pool, no thread-local state.
#pragma once

namespace edgesmooth {

// Threads one call runs at most.
constexpr int kMostWorkers = 256;

// Runs work(context, w) for every w in [0, workers), workers at most
// kMostWorkers: w = 0 on the calling
// thread, the others each on a thread of its own, and returns when all have
// returned. A share whose thread cannot be started runs on the calling
// thread after its own, so the work is always done. `work` must not throw.
void runWorkers(int workers, void (*work)(void* context, int worker), void* context) noexcept;

}  // namespace edgesmooth
