// SSE2, the x86-64 baseline: no flags needed.
#include "common/fp_strict.h"

#include "common/kernels/kernels_unit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_X86_64

namespace edgesmooth::sse2 {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::sse2

#include "common/lanes/sse2.h"

namespace edgesmooth::sse2 {
#include EDGESMOOTH_KERNELS_BODY
}  // namespace edgesmooth::sse2

#else

namespace edgesmooth::sse2 {
EDGESMOOTH_NO_KERNELS
}  // namespace edgesmooth::sse2

#endif
