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
// instruction set's kernels carry the same exp in their lanes; expArray runs
// one set's over an array and returns bit for bit what exp returns.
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

#include "common/isa.h"

#include <cstddef>

namespace edgesmooth {

double exp(double x);
double log(double x);

// out[i] = exp(in[i]) for i < n in the lanes of the given instruction set
// (the scalar form where that set cannot run here); out may equal in.
void expArray(Isa isa, double* out, const double* in, std::size_t n);

namespace detail {

// log's multi-precision evaluation, started at `bits` bits of working
// precision (a multiple of 32, at least 64) and doubled until the rounding is
// certain, for finite x > 0; exposed for tests.
double logWide(double x, int bits);

}  // namespace detail

}  // namespace edgesmooth
