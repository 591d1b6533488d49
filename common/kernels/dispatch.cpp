// The one dispatch table: from an instruction set to its unit's kernels.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

namespace edgesmooth {

const IsaKernels& kernelsFor(Isa isa)
{
#define EDGESMOOTH_TABLE(id, name, arch, feature) id::kKernels,
    static const IsaKernels* const kBySet[] = {EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_TABLE)};
#undef EDGESMOOTH_TABLE
    return tableOfSet(isa, kBySet);
}

void expArray(Isa isa, double* out, const double* in, std::size_t n)
{
    kernelsFor(isa).expArray(out, in, n);
}

}  // namespace edgesmooth
