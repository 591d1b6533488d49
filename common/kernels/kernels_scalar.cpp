// The plain scalar form: one lane, every platform.
#include "common/fp_strict.h"

#include "common/kernels/kernels_unit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace edgesmooth::scalar {
#include "common/lanes/one_lane.h"
using Vec = One;
using Ints = OneInts;
using Table16 = OneTable;
#include EDGESMOOTH_KERNELS_BODY
}  // namespace edgesmooth::scalar
