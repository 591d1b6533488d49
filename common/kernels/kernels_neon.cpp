// NEON, part of every AArch64 CPU.
#include "common/fp_strict.h"

#include "common/exp/exp_tables.h"
#include "common/kernels/kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_ARM64

namespace edgesmooth::neon {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::neon

#include "common/lanes/neon.h"

namespace edgesmooth::neon {
#include "common/kernels/kernels_body.h"
}  // namespace edgesmooth::neon

#else

namespace edgesmooth::neon {
const IsaKernels* const kKernels = nullptr;
}  // namespace edgesmooth::neon

#endif
