// exp and log for the filters. Every feedback weight is exp(L * d) with
// L = log(exp(-q)), so the output bits depend on these two functions. They
// are our own, built from IEEE double and integer operations in a fixed
// order (no fused multiply-add, no library calls), so every build on every
// CPU, compiler and platform returns the same bits, which the C runtimes'
// exp and log do not (glibc alone picks an FMA or a non-FMA exp by CPU).
//
// exp (common/exp/exp_lanes.h, the scalar form in exp.cpp) is within 0.56
// ulp of the exact value in the normal range and within 1 ulp over the
// whole double range, subnormal results included (measured against MPFR;
// see the accuracy test), with no division and no fused operation. Every
// instruction set's kernels carry the same exp in their lanes
// (common/kernels/kernels.h: expArray), which return bit for bit what exp
// returns.
//
// log (common/exp/log.cpp) is correctly rounded: evaluated in
// multi-precision, some microseconds a call, which suits the few logarithms
// per filter call.
//
// Special values follow the C library: exp(NaN) and log(NaN) are NaN (the
// operand, quieted), exp(+inf) = +inf, exp(-inf) = +0, log(+-0) = -inf,
// log(+inf) = +inf, log(1) = +0, and log of a negative number is the quiet
// NaN 0x7ff8000000000000.
#pragma once

#include <cstddef>

namespace edgesmooth {

double exp(double x);
double log(double x);

namespace detail {

// log's multi-precision evaluation, started at `bits` bits of working
// precision (a multiple of 32, at least 64) and doubled until the rounding is
// certain, for finite x > 0; exposed for tests.
double logWide(double x, int bits);

}  // namespace detail

}  // namespace edgesmooth
