// exp and log for the filters. Every feedback weight is exp(L * d) with
// L = log(exp(-q)), so the output bits depend on these two functions; keeping
// them behind one seam lets every filter and the reference share one
// implementation.
//
// Both are correctly rounded: the result is the double nearest to the exact
// value (ties to even), subnormal results included. That pins every bit of
// the result to the mathematics alone, so any build on any IEEE platform
// agrees with any other and with a correctly rounded reference such as MPFR,
// whatever the C runtime's own exp and log do. They are computed from IEEE
// double and integer operations only; the surrounding build must keep
// contraction into fused multiply-add off, as it does for the filters.
//
// exp takes about twice as long as glibc's, less through expArray; its rare
// undecided cases and its subnormal results take longer. log is evaluated in
// multi-precision every time, some microseconds, which suits the few
// logarithms per filter call.
//
// Special values follow the C library: exp(NaN) and log(NaN) are NaN (the
// operand, quieted), exp(+inf) = +inf, exp(-inf) = +0, log(+-0) = -inf,
// log(+inf) = +inf, log(1) = +0, and log of a negative number is the quiet
// NaN 0x7ff8000000000000.
#pragma once

#include <cstddef>

namespace repro {

double exp(double x);
double log(double x);

// out[i] = exp(in[i]) for i < n, bit for bit the scalar exp; out may equal in.
void expArray(double* out, const double* in, std::size_t n);

namespace detail {

// The multi-precision evaluations behind exp and log, exposed for tests. They
// start with `bits` bits of working precision (a multiple of 32, at least 64)
// and double it until the rounding is certain. exp takes any finite x, log any
// finite x > 0.
double expWide(double x, int bits);
double logWide(double x, int bits);

}  // namespace detail

}  // namespace repro
