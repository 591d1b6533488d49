// The plain scalar form: one lane, every platform.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

#include "common/lanes/scalar.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scalar {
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

