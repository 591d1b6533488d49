#include "common/plane_memory.h"

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace edgesmooth {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A call holds a handful of large planes at once; a plane freed when every
// place is taken is given back.
constexpr int kMostKept = 32;

struct KeptPlane {
    double* p;
    PlaneDeleter how;
    bool freedSinceTrim;
};

// The module's kept planes. The lock is held for a scan of the places only,
// never while memory is obtained or given back, so it spins (MinGW's win32
// thread model has no std::mutex).
struct KeptPlanes {
    std::atomic<bool> locked{false};
    std::atomic<std::size_t> most{0};
    KeptPlane planes[kMostKept] = {};
    int count = 0;
    std::size_t bytes = 0;

    // What a program that never released them still keeps, given back as
    // it ends, so that no leak check counts it.
    ~KeptPlanes() { keepFreedPlanes(0); }
};
KeptPlanes gKept;

class Hold {
public:
    Hold() noexcept
    {
        while (gKept.locked.exchange(true, std::memory_order_acquire)) {
        }
    }
    ~Hold() { gKept.locked.store(false, std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// Kept plane k, taken out of its place (the last one moves into it).
KeptPlane takeOut(int k) noexcept
{
    const KeptPlane plane = gKept.planes[k];
    gKept.planes[k] = gKept.planes[--gKept.count];
    gKept.bytes -= plane.how.bytes;
    return plane;
}

void giveBack(double* p, const PlaneDeleter& how) noexcept
{
#if defined(_WIN32)
    if (how.largePages) {
        VirtualFree(p, 0, MEM_RELEASE);
        return;
    }
#endif
    ::operator delete(p, std::align_val_t(how.alignment));
}

void giveBack(const KeptPlane* planes, int count) noexcept
{
    for (int k = 0; k < count; ++k) {
        giveBack(planes[k].p, planes[k].how);
    }
}

// The smallest kept plane of at least `bytes`, or null.
double* takeKept(std::size_t bytes, PlaneDeleter& how) noexcept
{
    if (gKept.most.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    const Hold hold;
    int best = -1;
    for (int k = 0; k < gKept.count; ++k) {
        const std::size_t size = gKept.planes[k].how.bytes;
        if (size >= bytes && (best < 0 || size < gKept.planes[best].how.bytes)) {
            best = k;
        }
    }
    if (best < 0) {
        return nullptr;
    }
    const KeptPlane plane = takeOut(best);
    how = plane.how;
    return plane.p;
}

// Whether the freed plane is kept.
bool keep(double* p, const PlaneDeleter& how) noexcept
{
    const std::size_t most = gKept.most.load(std::memory_order_relaxed);
    if (most == 0) {
        return false;
    }
    const Hold hold;
    if (gKept.count == kMostKept || gKept.bytes + how.bytes > most) {
        return false;
    }
    gKept.planes[gKept.count++] = KeptPlane{p, how, true};
    gKept.bytes += how.bytes;
    return true;
}

// Takes out the kept planes `drop` selects into `out`; returns their count.
template <class Drop>
int takeOutWhere(Drop drop, KeptPlane* out) noexcept
{
    const Hold hold;
    int n = 0;
    for (int k = gKept.count - 1; k >= 0; --k) {
        if (drop(gKept.planes[k])) {
            out[n++] = takeOut(k);
        }
    }
    return n;
}

PlaneBuffer freshPlane(std::size_t bytes, std::size_t alignment)
{
#if defined(_WIN32)
    // Large pages need the privilege to lock memory, which few users' tokens
    // hold: without it the allocation is refused and ordinary pages serve.
    if (alignment == kHugePage) {
        const SIZE_T large = GetLargePageMinimum();
        if (large != 0) {
            const std::size_t rounded = (bytes + large - 1) / large * large;
            void* p = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
            if (p != nullptr) {
                return PlaneBuffer(static_cast<double*>(p), PlaneDeleter{alignment, rounded, true});
            }
        }
    }
#endif
    void* p = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment));
    if (alignment == kHugePage) {
        adviseHugePages(p, bytes);
    }
    return PlaneBuffer(static_cast<double*>(p), PlaneDeleter{alignment, bytes, false});
}

}  // namespace

void PlaneDeleter::operator()(double* p) const noexcept
{
    if (p != nullptr && !(alignment == kHugePage && keep(p, *this))) {
        giveBack(p, *this);
    }
}

PlaneBuffer newPlane(std::ptrdiff_t count)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    const std::size_t alignment = bytes >= 2 * kHugePage ? kHugePage : 64;
    if (alignment == kHugePage) {
        PlaneDeleter how{alignment};
        if (double* p = takeKept(bytes, how)) {
            return PlaneBuffer(p, how);
        }
    }
    try {
        return freshPlane(bytes, alignment);
    } catch (const std::bad_alloc&) {
        // The kept planes may be what stands in the way: once given back,
        // one more try.
        if (keptPlaneBytes() == 0) {
            throw;
        }
    }
    releaseKeptPlanes();
    return freshPlane(bytes, alignment);
}

void keepFreedPlanes(std::size_t most) noexcept
{
    gKept.most.store(most, std::memory_order_relaxed);
    // Past the bound go the planes last found.
    KeptPlane dropped[kMostKept];
    std::size_t kept = 0;
    const int n = takeOutWhere(
        [&](const KeptPlane& plane) {
            if (plane.how.bytes > most - kept) {
                return true;
            }
            kept += plane.how.bytes;
            return false;
        },
        dropped);
    giveBack(dropped, n);
}

void releaseUnusedPlanes() noexcept
{
    KeptPlane dropped[kMostKept];
    const int n = takeOutWhere(
        [](KeptPlane& plane) {
            const bool unused = !plane.freedSinceTrim;
            plane.freedSinceTrim = false;
            return unused;
        },
        dropped);
    giveBack(dropped, n);
}

void releaseKeptPlanes() noexcept
{
    KeptPlane dropped[kMostKept];
    const int n = takeOutWhere([](const KeptPlane&) { return true; }, dropped);
    giveBack(dropped, n);
}

std::size_t keptPlaneBytes() noexcept
{
    const Hold hold;
    return gKept.bytes;
}

std::size_t keptPlaneBound() noexcept
{
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<std::size_t>(status.ullTotalPhys / 4) : 0;
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageSize) : 0;
#else
    return 0;
#endif
}

void adviseHugePages(void* p, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A call that writes no output has no array: from address 0 the range
    // would be whole pages of nothing.
    if (p == nullptr) {
        return;
    }
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / kHugePage * kHugePage;
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace edgesmooth
