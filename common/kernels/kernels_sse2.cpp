// SSE2, the x86-64 baseline: no flags needed.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

#if EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sse2 {
#include "common/lanes/one_lane.h"
}  // namespace sse2

#include "common/lanes/sse2.h"

namespace sse2 {
constexpr Isa kIsa = Isa::sse2;
#include "common/kernels/kernels_body.h"
}  // namespace sse2

const IsaKernels* sse2Kernels()
{
    return &sse2::kKernels;
}

#else

const IsaKernels* sse2Kernels()
{
    return nullptr;
}

#endif
