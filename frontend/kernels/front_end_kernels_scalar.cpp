// The plain scalar form: one lane, every platform.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace edgesmooth::scalar {
#include "common/lanes/one_lane.h"
using Vec = One;
using Ints = OneInts;
using Table16 = OneTable;
#include "frontend/kernels/front_end_kernels_body.h"
}  // namespace edgesmooth::scalar
