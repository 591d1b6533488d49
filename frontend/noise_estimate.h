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

#include <functional>

namespace edgesmooth {

// Doubles of scratch the estimate or the noise model (frontend/noise_model.h)
// of an M x N channel takes (beside the tile buffers of its members).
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

// The parts the noise model (frontend/noise_model.h) shares.

// Where a plane's block energies go (T and H by block index: block (I, J),
// rows 8I.. and columns 8J.., at I + (M / 8) J), each member's buffer for
// what it reads, and the marks that leave a block out (T of a block with a
// missing pixel set to +Inf), and where `mean` is not null each block's
// mean, least and greatest sample (the kernel's, frontend/kernels/
// front_end_kernels.h; meaningful for a block whose samples are finite).
struct BlockEnergies {
    double* T;
    double* H;
    double* tiles;
    Index tileStride;
    const std::uint8_t* marks;
    std::uint8_t missing;
    double* mean = nullptr;
    double* low = nullptr;
    double* high = nullptr;
};

// Called by member `member` after the kernel has filled T and H of a column
// of blocks: the tile's unit values of that column of blocks (8 columns
// `height` apart), its rows [row0, row1) and its first column.
using BlockColumnVisitor = std::function<void(int member, const double* values, Index height, Index row0,
                                              Index row1, Index col0)>;

// The energies of a plane's 8 x 8 blocks (rows, cols >= 8), tile by tile
// over the rows and columns the blocks cover, a column of blocks at a time
// by the kernels; `visit` (or null) sees each column of blocks.
void planeBlockEnergies(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                        const BlockEnergies& blocks, const BlockColumnVisitor* visit);

// sigma from the blocks' energies, of `coefficients` coefficients in H: the
// K flattest of the blocks whose T and H are finite (T of a block left out
// set to +Inf); `order` holds nB doubles.
double flattestDeviation(const double* T, const double* H, Index nB, double* order, int coefficients);

// The orthonormal 8-point DCT-II, d[u][n] = a_u cos((2n + 1) u pi / 16).
void noiseDct8(double d[8][8]);

}  // namespace edgesmooth
