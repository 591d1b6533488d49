// NEON, part of every AArch64 CPU.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_ARM64

namespace edgesmooth::neon {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::neon

#include "common/lanes/neon.h"

namespace edgesmooth::neon {
#include "frontend/kernels/front_end_kernels_body.h"
}  // namespace edgesmooth::neon

#else

namespace edgesmooth::neon {
const FrontEndKernels* const kFrontEndKernels = nullptr;
}  // namespace edgesmooth::neon

#endif
