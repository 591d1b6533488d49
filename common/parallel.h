// Work split across threads started and joined within one call. Nothing
// survives the call: no pool outlives it, no thread-local state.
#pragma once

#include <atomic>
#include <cstddef>

namespace edgesmooth {

// Threads one call runs at most.
constexpr int kMostWorkers = 256;

// A thread is worth waking for this many elements (pixels of every
// channel) or more: a stage's start and end cost a few microseconds.
constexpr std::ptrdiff_t kElementsPerWorker = std::ptrdiff_t{1} << 16;

// Workers for `elements` of work made of `parts` independent parts, on at
// most `threads` threads: one unless every worker has the elements a worker
// is worth (kElementsPerWorker, or what a test set).
int workersFor(int threads, std::ptrdiff_t elements, std::ptrdiff_t parts);

// The threads of one call. The calling thread is member 0; the others are
// started when a stage first asks for them and then wait between stages,
// until the team is destroyed, which joins them. A member whose thread
// cannot be started leaves its share to the others, so every stage's work
// is always done. No member calls anything of the host.
class WorkerTeam {
public:
    explicit WorkerTeam(int threads) noexcept;
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    // Members the team may have: the thread count it was made with, at most
    // kMostWorkers.
    int capacity() const { return capacity_; }

    // Runs work(context, member, item) for every item in [0, count) on at
    // most `workers` members (the caller among them), each member claiming
    // the next item nobody has claimed until none is left, and returns when
    // every item is done. What an item computes must not depend on which
    // member runs it. `work` must not throw.
    using Work = void (*)(void* context, int member, std::ptrdiff_t item);
    void run(int workers, std::ptrdiff_t count, Work work, void* context) noexcept;

    template <class F>
    void forEach(int workers, std::ptrdiff_t count, const F& f) noexcept
    {
        run(workers, count,
            [](void* context, int member, std::ptrdiff_t item) { (*static_cast<const F*>(context))(member, item); },
            const_cast<F*>(&f));
    }

    // forEach over [0, count) in blocks of `block`: f(member, begin, end) once per block.
    template <class F>
    void forEachBlock(int workers, std::ptrdiff_t count, std::ptrdiff_t block, const F& f) noexcept
    {
        forEach(workers, (count + block - 1) / block, [&](int member, std::ptrdiff_t b) {
            const std::ptrdiff_t begin = b * block;
            f(member, begin, count - begin < block ? count : begin + block);
        });
    }

    struct State;

private:
    void startMembers(int workers) noexcept;

    int capacity_;
    int started_ = 1;  // member 0 is the caller
    State* state_;
};

// Threads started by any team of this process so far; lets a test see that
// a "thread count" really started threads.
long threadsStarted();

// For tests: the elements a worker is worth (0 restores kElementsPerWorker),
// so that small images start threads too.
void setElementsPerWorkerForTesting(std::ptrdiff_t elements);

}  // namespace edgesmooth
