// The noise level of a guide channel, from its finest diagonal Haar
// coefficients: for every 2 x 2 block of rows 2i, 2i+1 and columns 2j, 2j+1,
// d = (((x11 - x21) - x12) + x22) / 2; for white Gaussian noise they have
// the noise's own deviation, and edges touch so few of them that the median
// of their finite magnitudes, divided by 0.6745 (the median of |N(0, 1)|),
// is hardly moved. The median of an even count is the mean of the middle
// two, (a + b) / 2; no finite coefficient gives 0.
#pragma once

#include "common/guide_maps.h"
#include "common/parallel.h"

namespace edgesmooth {

// Blocks of an M x N image: floor(M / 2) x floor(N / 2).
Index haarBlocks(std::int32_t rows, std::int32_t cols);

// |d| of the blocks whose top left sample lies in `region` (its rows and
// columns start even), from the guide's values there (column-major, columns
// `stride` apart), at out[i + j * floor(M / 2)] for block (i, j); a
// coefficient that is not finite is stored as +Inf, which no median counts.
void haarMagnitudes(double* out, const double* values, Index stride, const Region& region, std::int32_t rows);

// Doubles of scratch per worker for noiseFromMagnitudes.
constexpr Index kSelectionScratchPerWorker = Index{1} << 15;

// The noise estimate from `count` magnitudes as haarMagnitudes stores them,
// on at most `workers` members of the team; `scratch` holds
// kSelectionScratchPerWorker doubles per worker, `spare` `count` doubles.
double noiseFromMagnitudes(const double* magnitudes, Index count, WorkerTeam& team, int workers, double* scratch,
                           double* spare);

}  // namespace edgesmooth
