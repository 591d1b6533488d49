// The one dispatch table: from an instruction set to its unit's kernels.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

namespace edgesmooth {

const IsaKernels& kernelsFor(Isa isa)
{
    const IsaKernels* kernels = nullptr;
    if (isaSupported(isa)) {
        switch (isa) {
#define EDGESMOOTH_DISPATCH(id, name, arch, feature) \
    case Isa::id: kernels = id::kKernels; break;
            EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_DISPATCH)
#undef EDGESMOOTH_DISPATCH
        }
    }
    return kernels != nullptr ? *kernels : *scalar::kKernels;
}

void expArray(Isa isa, double* out, const double* in, std::size_t n)
{
    kernelsFor(isa).expArray(out, in, n);
}

}  // namespace edgesmooth
