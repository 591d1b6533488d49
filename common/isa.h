// The instruction sets the filters and exp are compiled for, and the one
// choice among them made on the running CPU. Every form performs the same
// IEEE operations in the same order on independent lines, so all of them
// return the same bits; they differ only in how many lanes one instruction
// covers.
#pragma once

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

// Whether a set's unit holds its kernels in this build: its architecture,
// and not a scalar-only build. The scalar form is always compiled.
#define EDGESMOOTH_COMPILES_X86_64 (EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY)
#define EDGESMOOTH_COMPILES_ARM64 (EDGESMOOTH_ARM64 && !EDGESMOOTH_SCALAR_ONLY)
#define EDGESMOOTH_COMPILES_ANY 1

// Built against SIMDe (EDGESMOOTH_AVX512_EMULATION), the AVX-512F form's
// code is AVX2 code.
#if defined(EDGESMOOTH_AVX512_EMULATION)
#define EDGESMOOTH_AVX512_RUNS_ON avx2
#else
#define EDGESMOOTH_AVX512_RUNS_ON avx512f
#endif

// The sets, widest first, scalar last: X(identifier, name, architecture, CPU
// feature). The architecture is the COMPILES_ suffix above; the feature is
// the field of CpuFeatures (common/isa.cpp) the set needs at run time, or
// always for a set that every CPU of its architecture runs.
#define EDGESMOOTH_INSTRUCTION_SETS(X)                      \
    X(avx512, "avx512f", X86_64, EDGESMOOTH_AVX512_RUNS_ON) \
    X(avx2, "avx2", X86_64, avx2)                           \
    X(sse2, "sse2", X86_64, always)                         \
    X(neon, "neon", ARM64, always)                          \
    X(scalar, "scalar", ANY, always)

namespace edgesmooth {

#define EDGESMOOTH_ENUMERATE(id, name, arch, feature) id,
enum class Isa { EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_ENUMERATE) };
#undef EDGESMOOTH_ENUMERATE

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

}  // namespace edgesmooth
