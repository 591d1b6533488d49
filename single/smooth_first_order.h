// First-order edge-aware recursive filter.
#pragma once

#include <cstdint>

namespace edgesmooth {

// Smooths `noisy` (column-major M x N) with `iterations` iterations of a
// horizontal and a vertical pass of a normalised first-order recursion whose
// link weights are exp(L * d), d = (max(|G| - threshold, 0) * (sigma_s / sigma_r)) + 1
// from the horizontal and vertical guide maps G. Reads `noisy` only, writes
// every element of `output`, and overwrites the maps, which belong to the
// call and serve as the filter's planes. Throws std::bad_alloc before
// touching `output` or the maps when scratch cannot be had.
void smoothFirstOrder(double* output, const double* noisy, double* horizontal, double* vertical,
                      double sigma_s, double sigma_r, double threshold, std::int32_t iterations,
                      std::int32_t M, std::int32_t N);

}  // namespace edgesmooth
