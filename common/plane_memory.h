// Plane-sized scratch: uninitialised (every element is written before it is
// read), and for large planes aligned to 2 MiB and, on Linux, asked to be
// backed by huge pages, since fresh memory faulted in 4 KiB pages costs as
// much as an iteration.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace edgesmooth {

struct PlaneDeleter {
    std::size_t alignment;
    void operator()(double* p) const noexcept { ::operator delete(p, std::align_val_t(alignment)); }
};
using PlaneBuffer = std::unique_ptr<double[], PlaneDeleter>;

// `count` doubles; throws std::bad_alloc when they cannot be had.
PlaneBuffer newPlane(std::ptrdiff_t count);

// Asks for huge pages behind the whole 2 MiB pages of [p, p + bytes) that
// the caller will write (a host's array, say); only advice, and nothing on
// other systems; nothing for a null p.
void adviseHugePages(void* p, std::size_t bytes) noexcept;

}  // namespace edgesmooth
