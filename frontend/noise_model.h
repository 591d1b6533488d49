// The noise of one channel of an image as a function of its intensity:
// variance(mu) = a * mu + b in the units the filter works in (integer
// classes scaled to [0, 1]), a = 0 for white Gaussian noise of deviation
// sqrt(b), a > 0 for photon (Poisson) noise with a Gaussian floor.
#pragma once

#include "common/image_geometry.h"
#include "common/isa.h"
#include "common/parallel.h"
#include "common/pixel_class.h"

namespace edgesmooth {

struct NoiseModel {
    double a;
    double b;
};

// The model of channel `channel` of the image, estimated from the image
// alone, with the tile buffers estimateNoise takes (frontend/noise_estimate.h)
// and noiseScratchCount doubles of scratch; pixels whose mark has a bit of
// `missing`, and those not finite, are left out. Nothing found gives {0, 0}.
//
// The image is cut into 8 x 8 blocks as for estimateNoise. Each block gives
// its mean, a variance estimate (a complete block the energy of its nine
// highest DCT frequencies over 9; one with missing pixels the second
// differences of its present triples) and its texture T. Blocks with more
// than 2 pixels at the class's limits (0 or 1 for an integer class, the
// image's own extremes for a floating one) are clipped and left out; where
// such blocks outnumber the rest, every flat area sits at a limit and b is
// the noise seen in their tails. Of the rest, the flattest tenth by T over
// the model at their mean (at first a constant) is binned by mean into 16
// bins, a and b fitted by weighted least squares (a, b >= 0, bins above 1.3
// times the fit dropped) in three rounds. Where the slope does not pass a
// 4-sigma test of the residual with and without it, the model is {0,
// sigma^2} with sigma estimateNoise's over the blocks left: with nothing
// clipped or missing, the bits of estimateNoise's. An image that went
// through JPEG (its 8 x 8 grid's coefficients clustered at multiples of a
// step, and not on the grid shifted by 4) gets {0, s^2}, s the deviation the
// quantisation left, inferred from its steps and the share they zeroed.
NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks = nullptr,
                              std::uint8_t missing = 0);

// Doubles of scratch the model of an M x N channel takes.
Index noiseModelScratchCount(std::int32_t rows, std::int32_t cols);

// The JPEG grid test: the steps found for the first five AC frequencies of
// the luminance's 8 x 8 blocks (0-255 units; 0 where none was found or the
// test was decided before that frequency), whether the
// picture went through JPEG, the scale of the standard's table that fits
// the steps and the deviation (unit values) the quantisation left.
struct JpegGrid {
    bool found;
    int steps[5];
    double scale;
    double deviation;
};

// How the model came about, for tests and benchmarks.
struct NoiseModelTrace {
    enum class Kind { none, today, fitted, tail, jpeg } kind;
    Index usableBlocks;
    Index tailBlocks;
    int bins;
    JpegGrid jpeg;
};

NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks,
                              std::uint8_t missing, NoiseModelTrace* trace);

// The JPEG grid test alone, its sampled coefficients in `onGrid` and
// `offGrid` (64 and 5 doubles for each of up to 2048 blocks).
JpegGrid findJpegGrid(const PixelImage& image, std::int32_t channel, WorkerTeam& team, int workers, double* onGrid,
                      double* offGrid);

}  // namespace edgesmooth
