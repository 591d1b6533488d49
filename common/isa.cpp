#include "common/fp_strict.h"

#include "common/isa.h"
#include "common/kernels/kernels.h"

#if EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace {

#if EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY

// CPUID leaf 7 and XGETBV: the instruction set and the operating system's
// saving of the wider registers, as GCC's and MSVC's own checks do.
void cpuid(unsigned leaf, unsigned sub, unsigned r[4])
{
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(sub));
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<unsigned>(regs[i]);
    }
#else
    __asm__ volatile("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(sub));
#endif
}

unsigned long long xgetbv0()
{
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
}

struct X86Features {
    bool avx2;
    bool avx512f;
};

X86Features queryX86()
{
    X86Features f{false, false};
    unsigned r[4];
    cpuid(0, 0, r);
    if (r[0] < 7) {
        return f;
    }
    cpuid(1, 0, r);
    const bool osxsave = (r[2] >> 27) & 1u;
    const bool avx = (r[2] >> 28) & 1u;
    if (!osxsave || !avx) {
        return f;
    }
    const unsigned long long xcr0 = xgetbv0();
    const bool ymmSaved = (xcr0 & 0x6) == 0x6;
    const bool zmmSaved = (xcr0 & 0xe6) == 0xe6;
    cpuid(7, 0, r);
    f.avx2 = ymmSaved && ((r[1] >> 5) & 1u);
    f.avx512f = zmmSaved && f.avx2 && ((r[1] >> 16) & 1u);
    return f;
}

const X86Features& x86Features()
{
    static const X86Features f = queryX86();
    return f;
}

#endif

const IsaKernels* compiledKernels(Isa isa)
{
    switch (isa) {
        case Isa::avx512: return avx512Kernels();
        case Isa::avx2: return avx2Kernels();
        case Isa::sse2: return sse2Kernels();
        case Isa::neon: return neonKernels();
        case Isa::scalar: return scalarKernels();
    }
    return nullptr;
}

constexpr Isa kAllIsas[] = {Isa::avx512, Isa::avx2, Isa::sse2, Isa::neon, Isa::scalar};

struct CompiledList {
    Isa isas[5];
    int count;
};

const CompiledList& compiledList()
{
    static const CompiledList list = [] {
        CompiledList l{{}, 0};
        for (Isa isa : kAllIsas) {
            if (compiledKernels(isa) != nullptr) {
                l.isas[l.count++] = isa;
            }
        }
        return l;
    }();
    return list;
}

}  // namespace

const Isa* IsaList::begin() const
{
    return compiledList().isas;
}

const Isa* IsaList::end() const
{
    return compiledList().isas + compiledList().count;
}

IsaList compiledIsas()
{
    return IsaList{};
}

const char* isaName(Isa isa)
{
    switch (isa) {
        case Isa::avx512: return "avx512f";
        case Isa::avx2: return "avx2";
        case Isa::sse2: return "sse2";
        case Isa::neon: return "neon";
        case Isa::scalar: return "scalar";
    }
    return "?";
}

bool isaSupported(Isa isa)
{
    if (compiledKernels(isa) == nullptr) {
        return false;
    }
#if EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY
    if (isa == Isa::avx2) {
        return x86Features().avx2;
    }
    if (isa == Isa::avx512) {
        return isaEmulated(isa) ? x86Features().avx2 : x86Features().avx512f;
    }
#endif
    return true;
}

bool isaEmulated(Isa isa)
{
#if defined(EDGESMOOTH_AVX512_EMULATION)
    return isa == Isa::avx512 && compiledKernels(isa) != nullptr;
#else
    (void)isa;
    return false;
#endif
}

Isa bestIsa()
{
    static const Isa best = [] {
        for (Isa isa : compiledIsas()) {
            if (isaSupported(isa)) {
                return isa;
            }
        }
        return Isa::scalar;
    }();
    return best;
}

const IsaKernels& kernelsFor(Isa isa)
{
    const IsaKernels* k = isaSupported(isa) ? compiledKernels(isa) : nullptr;
    return k != nullptr ? *k : *scalarKernels();
}
