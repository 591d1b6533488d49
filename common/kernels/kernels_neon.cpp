// NEON, part of every AArch64 CPU.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

#if EDGESMOOTH_ARM64 && !EDGESMOOTH_SCALAR_ONLY

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace neon {
#include "common/lanes/one_lane.h"
}  // namespace neon

#include "common/lanes/neon.h"

namespace neon {
constexpr Isa kIsa = Isa::neon;
#include "common/kernels/kernels_body.h"
}  // namespace neon

const IsaKernels* neonKernels()
{
    return &neon::kKernels;
}

#else

const IsaKernels* neonKernels()
{
    return nullptr;
}

#endif
