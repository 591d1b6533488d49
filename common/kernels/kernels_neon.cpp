// NEON, part of every AArch64 CPU.
#include "common/fp_strict.h"

#include "common/kernels/kernels_unit.h"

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
#include EDGESMOOTH_KERNELS_BODY
}  // namespace edgesmooth::neon

#else

namespace edgesmooth::neon {
EDGESMOOTH_NO_KERNELS
}  // namespace edgesmooth::neon

#endif
