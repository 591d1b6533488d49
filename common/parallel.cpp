#include "common/parallel.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace edgesmooth {
namespace {

struct Share {
    void (*work)(void*, int);
    void* context;
    int worker;
    bool started;
#if defined(_WIN32)
    HANDLE thread;
#else
    pthread_t thread;
#endif
};

#if defined(_WIN32)
DWORD WINAPI runShare(LPVOID p)
{
    Share* share = static_cast<Share*>(p);
    share->work(share->context, share->worker);
    return 0;
}
#else
void* runShare(void* p)
{
    Share* share = static_cast<Share*>(p);
    share->work(share->context, share->worker);
    return nullptr;
}
#endif

// The platform's own threads: on Windows they need nothing beyond KERNEL32,
// and the C++ library's threads are not in every Windows toolchain's runtime.
bool start(Share& share)
{
#if defined(_WIN32)
    share.thread = CreateThread(nullptr, 0, runShare, &share, 0, nullptr);
    return share.thread != nullptr;
#else
    return pthread_create(&share.thread, nullptr, runShare, &share) == 0;
#endif
}

void join(Share& share)
{
#if defined(_WIN32)
    WaitForSingleObject(share.thread, INFINITE);
    CloseHandle(share.thread);
#else
    pthread_join(share.thread, nullptr);
#endif
}

}  // namespace

int workersFor(int threads, std::ptrdiff_t elements, std::ptrdiff_t parts)
{
    std::ptrdiff_t workers = threads < kMostWorkers ? threads : kMostWorkers;
    const std::ptrdiff_t byElements = elements / kElementsPerWorker;
    workers = workers < byElements ? workers : byElements;
    workers = workers < parts ? workers : parts;
    return workers > 1 ? static_cast<int>(workers) : 1;
}

void runWorkers(int workers, void (*work)(void* context, int worker), void* context) noexcept
{
    Share shares[kMostWorkers];
    for (int w = 1; w < workers; ++w) {
        shares[w] = Share{work, context, w, false, {}};
        shares[w].started = start(shares[w]);
    }
    work(context, 0);
    for (int w = 1; w < workers; ++w) {
        if (shares[w].started) {
            join(shares[w]);
        } else {
            work(context, w);
        }
    }
}

}  // namespace edgesmooth
