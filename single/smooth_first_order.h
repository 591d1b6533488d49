// First-order edge-aware recursive filter.
#pragma once

#include "common/band_pass.h"

#include <cstdint>

// Smooths `noisy` (column-major M x N) with `iterations` iterations of a
// horizontal and a vertical pass of a normalised first-order recursion whose
// link weights are exp(L * d), d = (max(|G| - threshold, 0) * (sigma_s / sigma_r)) + 1
// from the horizontal and vertical guide maps G. Writes every element of
// `output` once, at the end; reads the inputs only. Throws std::bad_alloc
// before touching `output` when scratch cannot be had.
void smoothFirstOrder(double* output, const double* noisy, const double* horizontal,
                      const double* vertical, double sigma_s, double sigma_r, double threshold,
                      std::int32_t iterations, std::int32_t M, std::int32_t N);

// The same in the given instruction set (for tests and benchmarks, which run
// every set the CPU supports); the result is the same bit for bit.
void smoothFirstOrderWith(PassIsa isa, double* output, const double* noisy,
                          const double* horizontal, const double* vertical, double sigma_s,
                          double sigma_r, double threshold, std::int32_t iterations, std::int32_t M,
                          std::int32_t N);
