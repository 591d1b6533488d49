// Included first by every unit of the numerical core. The results are fixed
// operation by operation, so no compiler may fuse a product into the
// following sum, whatever flags a user's build passes; the pragmas back up
// -ffp-contract=off and /fp:strict.
#pragma once

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>  // _mm_prefetch, __prefetch (common/prefetch.h)
#endif

#if defined(__FAST_MATH__)
#error "the numerical core needs IEEE semantics: do not build it with -ffast-math"
#endif

// Helpers that take or return vectors are always inlined: an out-of-line copy
// would pass its vectors by a calling convention that depends on the flags
// of the unit that emitted it.
#if defined(_MSC_VER) && !defined(__clang__)
#define EDGESMOOTH_INLINE __forceinline
#else
#define EDGESMOOTH_INLINE inline __attribute__((always_inline))
#endif

// Steps that run a loop nest of their own over many registers are kept out
// of line: inlined into a caller that keeps values of its own live across
// them, their loops would share the registers with it and spill.
#if defined(_MSC_VER) && !defined(__clang__)
#define EDGESMOOTH_NOINLINE __declspec(noinline)
#else
#define EDGESMOOTH_NOINLINE __attribute__((noinline))
#endif
