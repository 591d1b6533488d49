// The C library's exp and log behind the filters' exp/log seam, for the
// benchmark's copy of the core that measures what the system's own exp buys.
#include "common/exp_log.h"

#include <cmath>

namespace repro {

double exp(double x) { return std::exp(x); }
double log(double x) { return std::log(x); }

void expArray(double* out, const double* in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::exp(in[i]);
    }
}

}  // namespace repro
