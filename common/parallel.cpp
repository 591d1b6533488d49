#include "common/parallel.h"

#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace edgesmooth {
namespace {

std::atomic<long> gThreadsStarted{0};
std::atomic<std::ptrdiff_t> gElementsPerWorker{kElementsPerWorker};

// The platform's own threads and locks: on Windows they need nothing beyond
// KERNEL32, and the C++ library's threads are not in every Windows
// toolchain's runtime.
#if defined(_WIN32)
struct Lock {
    SRWLOCK lock;
    Lock() { InitializeSRWLock(&lock); }
    void acquire() { AcquireSRWLockExclusive(&lock); }
    void release() { ReleaseSRWLockExclusive(&lock); }
};
struct Condition {
    CONDITION_VARIABLE condition;
    Condition() { InitializeConditionVariable(&condition); }
    void wait(Lock& l) { SleepConditionVariableSRW(&condition, &l.lock, INFINITE, 0); }
    void wakeAll() { WakeAllConditionVariable(&condition); }
};
using Thread = HANDLE;
#else
struct Lock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    ~Lock() { pthread_mutex_destroy(&mutex); }
    void acquire() { pthread_mutex_lock(&mutex); }
    void release() { pthread_mutex_unlock(&mutex); }
};
struct Condition {
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    ~Condition() { pthread_cond_destroy(&condition); }
    void wait(Lock& l) { pthread_cond_wait(&condition, &l.mutex); }
    void wakeAll() { pthread_cond_broadcast(&condition); }
};
using Thread = pthread_t;
#endif

struct Member {
    WorkerTeam::State* state;
    int index;
    long seen;  // the last stage this member has looked at
    Thread thread;
};

}  // namespace

struct WorkerTeam::State {
    Lock lock;
    Condition wake;      // a stage is published, or the team stops
    Condition finished;  // the last member of a stage is done
    long stage = 0;
    bool stopping = false;
    int workers = 1;  // members taking part in the current stage
    int busy = 0;     // of them, those not yet done (the caller not counted)
    Work work = nullptr;
    void* context = nullptr;
    std::ptrdiff_t count = 0;
    std::atomic<std::ptrdiff_t> next{0};
    Member members[kMostWorkers];
};

namespace {

void claimItems(WorkerTeam::State& s, int member)
{
    for (std::ptrdiff_t item = s.next++; item < s.count; item = s.next++) {
        s.work(s.context, member, item);
    }
}

void serve(Member& m)
{
    WorkerTeam::State& s = *m.state;
    s.lock.acquire();
    for (;;) {
        while (s.stage == m.seen && !s.stopping) {
            s.wake.wait(s.lock);
        }
        if (s.stopping) {
            break;
        }
        m.seen = s.stage;
        if (m.index < s.workers) {
            s.lock.release();
            claimItems(s, m.index);
            s.lock.acquire();
            if (--s.busy == 0) {
                s.finished.wakeAll();
            }
        }
    }
    s.lock.release();
}

#if defined(_WIN32)
DWORD WINAPI runMember(LPVOID p)
{
    serve(*static_cast<Member*>(p));
    return 0;
}
bool startThread(Member& m)
{
    m.thread = CreateThread(nullptr, 0, runMember, &m, 0, nullptr);
    return m.thread != nullptr;
}
void joinThread(Member& m)
{
    WaitForSingleObject(m.thread, INFINITE);
    CloseHandle(m.thread);
}
#else
void* runMember(void* p)
{
    serve(*static_cast<Member*>(p));
    return nullptr;
}
bool startThread(Member& m)
{
    return pthread_create(&m.thread, nullptr, runMember, &m) == 0;
}
void joinThread(Member& m)
{
    pthread_join(m.thread, nullptr);
}
#endif

}  // namespace

int workersFor(int threads, std::ptrdiff_t elements, std::ptrdiff_t parts)
{
    std::ptrdiff_t workers = threads < kMostWorkers ? threads : kMostWorkers;
    const std::ptrdiff_t byElements = elements / gElementsPerWorker.load();
    workers = workers < byElements ? workers : byElements;
    workers = workers < parts ? workers : parts;
    return workers > 1 ? static_cast<int>(workers) : 1;
}

WorkerTeam::WorkerTeam(int threads) noexcept
    : capacity_(threads < 1 ? 1 : (threads > kMostWorkers ? kMostWorkers : threads)),
      state_(capacity_ > 1 ? new (std::nothrow) State : nullptr)
{
    if (state_ == nullptr) {
        capacity_ = 1;  // without its state the team is the caller alone
    }
}

WorkerTeam::~WorkerTeam()
{
    if (state_ == nullptr) {
        return;
    }
    state_->lock.acquire();
    state_->stopping = true;
    state_->wake.wakeAll();
    state_->lock.release();
    for (int m = 1; m < started_; ++m) {
        joinThread(state_->members[m]);
    }
    delete state_;
}

void WorkerTeam::startMembers(int workers) noexcept
{
    State& s = *state_;
    while (started_ < workers) {
        Member& m = s.members[started_];
        m.state = &s;
        m.index = started_;
        m.seen = s.stage;  // only stages published from now on concern it
        if (!startThread(m)) {
            return;  // the members started so far share the work
        }
        ++gThreadsStarted;
        ++started_;
    }
}

void WorkerTeam::run(int workers, std::ptrdiff_t count, Work work, void* context) noexcept
{
    if (workers > capacity_) {
        workers = capacity_;
    }
    if (workers <= 1 || count <= 1) {
        for (std::ptrdiff_t item = 0; item < count; ++item) {
            work(context, 0, item);
        }
        return;
    }
    startMembers(workers);
    State& s = *state_;
    s.lock.acquire();
    s.work = work;
    s.context = context;
    s.count = count;
    s.next = 0;
    s.workers = workers < started_ ? workers : started_;
    s.busy = s.workers - 1;
    ++s.stage;
    s.wake.wakeAll();
    s.lock.release();
    claimItems(s, 0);
    s.lock.acquire();
    while (s.busy > 0) {
        s.finished.wait(s.lock);
    }
    s.lock.release();
}

long threadsStarted()
{
    return gThreadsStarted.load();
}

void setElementsPerWorkerForTesting(std::ptrdiff_t elements)
{
    gElementsPerWorker = elements > 0 ? elements : kElementsPerWorker;
}

}  // namespace edgesmooth
