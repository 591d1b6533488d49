// The front end's dispatch table: from an instruction set to its unit's
// kernels.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"

namespace edgesmooth {

const FrontEndKernels& frontEndKernelsFor(Isa isa)
{
    const FrontEndKernels* kernels = nullptr;
    if (isaSupported(isa)) {
        switch (isa) {
#define EDGESMOOTH_DISPATCH(id, name, arch, feature) \
    case Isa::id: kernels = id::kFrontEndKernels; break;
            EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_DISPATCH)
#undef EDGESMOOTH_DISPATCH
        }
    }
    return kernels != nullptr ? *kernels : *scalar::kFrontEndKernels;
}

}  // namespace edgesmooth
