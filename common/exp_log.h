// exp and log for the filters. Every feedback weight is exp(L * d) with
// L = log(exp(-q)), so the output bits depend on these two functions; keeping
// them behind one seam lets every filter and the reference share one
// implementation.
#pragma once

#include <cstddef>

namespace repro {

double exp(double x);
double log(double x);

// out[i] = exp(in[i]) for i < n, bit for bit the scalar exp; out may equal in.
void expArray(double* out, const double* in, std::size_t n);

}  // namespace repro
