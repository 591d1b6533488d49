#include "common/plane_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace edgesmooth {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

PlaneBuffer newPlane(std::ptrdiff_t count)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    const std::size_t alignment = bytes >= 2 * kHugePage ? kHugePage : 64;
    void* p = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment));
    if (alignment == kHugePage) {
        adviseHugePages(p, bytes);
    }
    return PlaneBuffer(static_cast<double*>(p), PlaneDeleter{alignment});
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
