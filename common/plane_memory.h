// Plane-sized scratch: uninitialised (every element is written before it is
// read), and for large planes aligned to 2 MiB and backed by huge pages where
// the system gives them (advised on Linux; on Windows large pages where the
// process holds the privilege to lock memory), since fresh memory faulted in
// 4 KiB pages costs as much as an iteration.
//
// A module may keep its large planes between calls (keepFreedPlanes): a
// plane freed is then kept, already faulted in, for the next plane of its
// size or smaller, instead of being given back to the system. Nothing is
// kept unless a module asks, so the public modules' calls keep nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace edgesmooth {

// How a plane was obtained, so that it is freed (or kept) the same way:
// its alignment, its length in bytes (a kept plane's may exceed what was
// asked) and whether it is Windows large-page memory.
struct PlaneDeleter {
    std::size_t alignment;
    std::size_t bytes = 0;
    bool largePages = false;
    void operator()(double* p) const noexcept;
};
using PlaneBuffer = std::unique_ptr<double[], PlaneDeleter>;

// `count` doubles; throws std::bad_alloc when they cannot be had, also
// after the kept planes were given back to make room.
PlaneBuffer newPlane(std::ptrdiff_t count);

// From now on, large planes freed are kept while the kept planes total at
// most `most` bytes; 0 (the start) keeps none and gives back every kept one.
// Planes may be obtained and freed on any thread.
void keepFreedPlanes(std::size_t most) noexcept;

// Gives back the kept planes that were not freed since the previous call
// of this: called as each module call ends, the planes kept between calls
// are at most those the last call freed.
void releaseUnusedPlanes() noexcept;

// The bound a module keeps its planes under: a quarter of the machine's
// physical memory (0 where the system does not say).
std::size_t keptPlaneBound() noexcept;

// Gives every kept plane back to the system (the module's exit, a failed
// allocation); planes still in use are freed as before.
void releaseKeptPlanes() noexcept;

// The bytes of the planes kept now.
std::size_t keptPlaneBytes() noexcept;

// Asks for huge pages behind the whole 2 MiB pages of [p, p + bytes) that
// the caller will write (a host's array, say); only advice, and nothing on
// other systems; nothing for a null p.
void adviseHugePages(void* p, std::size_t bytes) noexcept;

}  // namespace edgesmooth
