// The instruction sets the filters and exp are compiled for, and the one
// choice among them made on the running CPU. Every form performs the same
// IEEE operations in the same order on independent lines, so all of them
// return the same bits; they differ only in how many lanes one instruction
// covers.
#pragma once

#include <cstddef>

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(_M_ARM64EC)
#define EDGESMOOTH_X86_64 1
#else
#define EDGESMOOTH_X86_64 0
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
#define EDGESMOOTH_ARM64 1
#else
#define EDGESMOOTH_ARM64 0
#endif
// Defined to 1 by a build that keeps to the plain scalar form.
#ifndef EDGESMOOTH_SCALAR_ONLY
#define EDGESMOOTH_SCALAR_ONLY 0
#endif

enum class Isa { avx512, avx2, sse2, neon, scalar };

// Every form compiled into this build, widest first; scalar is always last.
struct IsaList {
    const Isa* begin() const;
    const Isa* end() const;
};
IsaList compiledIsas();

const char* isaName(Isa isa);

// Compiled into this build and runnable on this CPU.
bool isaSupported(Isa isa);

// Compiled as an emulation of the set on narrower instructions (AVX-512F on
// AVX2 through SIMDe, EDGESMOOTH_AVX512_EMULATION): the same operations on
// the same lanes, runnable without the set itself.
bool isaEmulated(Isa isa);

// The widest supported form, chosen once.
Isa bestIsa();
