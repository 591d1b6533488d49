// Four independent lines at a time. Each lane operation is the IEEE double
// operation of the scalar code (no fusion, no reordering, lanes never mix),
// so a kernel written once over Lanes4 gives the bits of the plain loop,
// whether the compiler emits two SSE2 or one AVX instruction for it.
#pragma once

#include <cstring>

#if defined(__GNUC__) && !defined(__clang__)
// The lanes live in registers within inlined kernels; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__GNUC__) || defined(__clang__)

#define EDGESMOOTH_HAVE_VECTOR_LANES 1
#define EDGESMOOTH_INLINE inline __attribute__((always_inline))

// Per-function forms for wider x86-64 instruction sets (the baseline is the
// build's own). GCC for 64-bit Windows cannot realign the stack for 32-byte
// spills, so there only the baseline is built.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(_WIN32)
#define EDGESMOOTH_X86_VARIANTS 1
#define EDGESMOOTH_TARGET_AVX2 __attribute__((target("avx2")))
#define EDGESMOOTH_TARGET_AVX512 __attribute__((target("avx512f")))
inline bool cpuHasAvx2()
{
    return __builtin_cpu_supports("avx2");
}
inline bool cpuHasAvx512f()
{
    return __builtin_cpu_supports("avx512f");
}
#else
#define EDGESMOOTH_X86_VARIANTS 0
#endif

// Aligned to 16 bytes only: GCC for 64-bit Windows cannot realign the stack
// to 32, so a spilled 32-byte-aligned vector could fault there.
typedef double Lanes4 __attribute__((vector_size(32), aligned(16)));

inline Lanes4 loadLanes(const double* p)
{
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeLanes(double* p, Lanes4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Lanes4 splatLanes(double x)
{
    return Lanes4{x, x, x, x};
}

#else

#define EDGESMOOTH_HAVE_VECTOR_LANES 0
#define EDGESMOOTH_INLINE inline
#define EDGESMOOTH_X86_VARIANTS 0

// Portable stand-in with the same operations, lane by lane.
struct Lanes4 {
    double v[4];
};

inline Lanes4 loadLanes(const double* p)
{
    Lanes4 r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}

inline void storeLanes(double* p, Lanes4 x)
{
    std::memcpy(p, x.v, sizeof x.v);
}

inline Lanes4 splatLanes(double x)
{
    return Lanes4{{x, x, x, x}};
}

#define EDGESMOOTH_LANE_OP(op)                                      \
    inline Lanes4 operator op(Lanes4 a, Lanes4 b)                   \
    {                                                               \
        return Lanes4{{a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3]}}; \
    }
EDGESMOOTH_LANE_OP(+)
EDGESMOOTH_LANE_OP(-)
EDGESMOOTH_LANE_OP(*)
EDGESMOOTH_LANE_OP(/)
#undef EDGESMOOTH_LANE_OP

#endif
