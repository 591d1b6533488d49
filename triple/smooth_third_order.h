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
// backward sweep into t takes all three weights of position t + 1. Reads
// `noisy` and `a` only, writes every element of `output`, and overwrites the
// maps, which belong to the call and serve as the filter's planes. Throws
// std::bad_alloc before touching `output` or the maps when scratch cannot be
// had.
void smoothThirdOrder(double* output, const double* noisy, double* H1, double* V1, double* H2,
                      double* V2, double* H3, double* V3, double sigma_s, double sigma_r,
                      double threshold, std::int32_t iterations, const double* a, std::int32_t M,
                      std::int32_t N);

}  // namespace edgesmooth
