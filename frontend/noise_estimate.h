// The standard deviation of white Gaussian noise in one channel of an image,
// from its flattest blocks.
//
// The image is cut into 8 x 8 blocks from its top left corner (the last
// M mod 8 rows and N mod 8 columns unused). Of each block's orthonormal
// DCT-II the 9 coefficients of the highest frequencies (u, v >= 5) give H,
// the sum of their squares; the other 54 but the DC give T, the block's
// AC energy sum((x - mean)^2) less H. Under white Gaussian noise an
// orthonormal transform's coefficients are independent, so choosing the
// blocks whose T is smallest (the least textured) does not bias their H:
// of the nB blocks the K = max(ceil(nB / 200), min(48, ceil(nB / 4)))
// smallest by (T, block index) give sigma^2 = (the sum of their H, in that
// order) / (9 K). Texture raises H as well as T, so the flattest blocks
// hold the least of it; on a fine texture with no flat part left the
// estimate still reads some texture as noise.
//
// A line (fewer than 8 rows or columns) goes the same way along its longer
// side with blocks of 16 samples, a 16-point DCT, H from the 6 coefficients
// u >= 10 and T from u = 1..9 (sigma^2 = sum(H) / (6 K)); one shorter than
// 16 samples takes half the mean squared difference of neighbours.
// Blocks (or differences) that are not finite are left out; none left gives
// 0. The DCT's cosines are a fixed table and every sum runs in a fixed
// order (a block's by rows side by side, then a fixed tree of eight), so
// the estimate is the same on every platform and thread count.
#pragma once

#include "common/image_geometry.h"
#include "common/isa.h"
#include "common/parallel.h"
#include "common/pixel_class.h"

namespace edgesmooth {

// Doubles of scratch the estimate of an M x N channel takes (beside the
// tile buffers of its members).
Index noiseScratchCount(std::int32_t rows, std::int32_t cols);

// Doubles of each member's tile buffer.
Index noiseTileCount(std::int32_t rows, std::int32_t cols);

// The estimate for channel `channel` of the image, on at most `workers`
// members; member w's tile buffer at tiles + w * tileStride. Blocks (and
// differences) with a pixel whose mark (rows x cols bytes, or null) has a
// bit of `missing` are left out, as those that are not finite.
double estimateNoise(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                     double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks = nullptr,
                     std::uint8_t missing = 0);

}  // namespace edgesmooth
