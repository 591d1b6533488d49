// The plain scalar form: one lane, every platform.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scalar {
#include "common/lanes/one_lane.h"
using Vec = One;
using Ints = OneInts;
using Table16 = OneTable;
constexpr Isa kIsa = Isa::scalar;
#include "common/kernels/kernels_body.h"
}  // namespace scalar

const IsaKernels* scalarKernels()
{
    return &scalar::kKernels;
}

double expScalar(double x)
{
    return scalar::expOne(x);
}
