#include "common/fp_strict.h"

#include "common/isa.h"

#if EDGESMOOTH_X86_64 && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace edgesmooth {
namespace {

// The CPU features the sets need at run time; `always` for the sets every
// CPU of their architecture has.
struct CpuFeatures {
    bool always = true;
    bool avx2 = false;
    bool avx512f = false;
};

#if EDGESMOOTH_COMPILES_X86_64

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

CpuFeatures queryCpu()
{
    CpuFeatures f;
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

#else

CpuFeatures queryCpu()
{
    return CpuFeatures{};
}

#endif

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures f = queryCpu();
    return f;
}

struct SetInfo {
    Isa isa;
    const char* name;
    bool compiled;
    bool CpuFeatures::*feature;
};

#define EDGESMOOTH_DESCRIBE(id, name, arch, feature) \
    {Isa::id, name, EDGESMOOTH_COMPILES_##arch != 0, &CpuFeatures::feature},
constexpr SetInfo kSets[] = {EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_DESCRIBE)};
#undef EDGESMOOTH_DESCRIBE

const SetInfo& infoOf(Isa isa)
{
    return kSets[static_cast<int>(isa)];
}

constexpr int kSetCount = sizeof kSets / sizeof kSets[0];

struct CompiledList {
    Isa isas[kSetCount];
    int count;
};

constexpr CompiledList makeCompiledList()
{
    CompiledList list{{}, 0};
    for (const SetInfo& set : kSets) {
        if (set.compiled) {
            list.isas[list.count++] = set.isa;
        }
    }
    return list;
}
constexpr CompiledList kCompiled = makeCompiledList();

}  // namespace

const Isa* IsaList::begin() const
{
    return kCompiled.isas;
}

const Isa* IsaList::end() const
{
    return kCompiled.isas + kCompiled.count;
}

IsaList compiledIsas()
{
    return IsaList{};
}

const char* isaName(Isa isa)
{
    return infoOf(isa).name;
}

bool isaSupported(Isa isa)
{
    const SetInfo& set = infoOf(isa);
    return set.compiled && cpuFeatures().*set.feature;
}

bool isaEmulated(Isa isa)
{
#if defined(EDGESMOOTH_AVX512_EMULATION)
    return isa == Isa::avx512 && infoOf(isa).compiled;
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

}  // namespace edgesmooth
