// Software prefetch of a short run of bytes. Reads of a short run from each
// column of a plane, a column apart (a row band's, a tile's), go where the
// hardware prefetchers do not follow.
#pragma once

#include "common/fp_strict.h"
#include "common/isa.h"

#include <cstddef>

namespace edgesmooth {

// Columns ahead of its reads that a reader of a short run from each column
// of a plane asks for.
constexpr std::ptrdiff_t kColumnsAhead = 8;

// Asks for the cache lines of `bytes` bytes from p.
EDGESMOOTH_INLINE void prefetchBytes(const void* p, std::ptrdiff_t bytes)
{
    const char* from = static_cast<const char*>(p);
    for (std::ptrdiff_t b = 0; b < bytes; b += 64) {
#if defined(_MSC_VER) && !defined(__clang__)
#if EDGESMOOTH_X86_64
        _mm_prefetch(from + b, _MM_HINT_T0);
#else
        __prefetch(from + b);
#endif
#else
        __builtin_prefetch(from + b);
#endif
    }
}

}  // namespace edgesmooth
