// Third-order edge-aware recursive filter.
#pragma once

#include <cstdint>

namespace edgesmooth {

// Smooths `noisy` (column-major M x N) with `iterations` iterations of a
// horizontal and a vertical pass of a normalised recursion with three feedback
// taps. Tap k reaches k positions back; its weight at position t of a line is
// w_k(t) = exp(L * d_k(t)), with d_k = (max(|G_k| - threshold, 0) * (sigma_s / sigma_r)) + k
// from the guide map G_k of the pass (H1, H2, H3 along rows, V1, V2, V3 along
// columns), and its feedback is (a[k-1] * w_k) * neighbour, subtracted. The
// backward sweep into t takes all three weights of position t + 1. Reads the
// inputs and `a` only and writes every element of `output`. Throws
// std::bad_alloc before touching `output` when scratch cannot be had.
void smoothThirdOrder(double* output, const double* noisy, const double* H1, const double* V1,
                      const double* H2, const double* V2, const double* H3, const double* V3,
                      double sigma_s, double sigma_r, double threshold, std::int32_t iterations,
                      const double* a, std::int32_t M, std::int32_t N);

}  // namespace edgesmooth
