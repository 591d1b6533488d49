#include "common/fp_strict.h"

#include "common/exp_log.h"
#include "common/kernels/kernels.h"

namespace repro {

double exp(double x)
{
    return expScalar(x);
}

void expArray(double* out, const double* in, std::size_t n)
{
    kernelsFor(bestIsa()).expArray(out, in, n);
}

namespace detail {

void expArrayWith(Isa isa, double* out, const double* in, std::size_t n)
{
    kernelsFor(isa).expArray(out, in, n);
}

}  // namespace detail

}  // namespace repro
