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
// The image is cut into 8 x 8 blocks as for estimateNoise (a line, fewer
// than 8 rows or columns, gets estimateNoise's {0, sigma^2}). Each block
// gives its mean, a variance estimate and its texture T: a complete block
// the kernel's energies (its nine highest DCT frequencies over 9, and T);
// one with missing pixels the second differences of its present triples,
// and a T uncorrelated with them under white noise.
//
// - JPEG: where the luminance's 8 x 8 grid (the channel, or 0.299 R +
//   0.587 G + 0.114 B of three) holds coefficients clustered at multiples
//   of a step, and the grid shifted by 4 does not, the model is {0, s^2},
//   s the deviation the quantisation left: the noise that the shares of
//   coefficients zeroed imply, rounded by the steps of the standard's table
//   scaled to the steps found.
// - Clipping: blocks with more than 2 pixels at the image's own extremes
//   (an integer class's ends where it was clipped there; whatever the
//   class, so that a class and its unit doubles come out alike) are left
//   out. Where they outnumber the rest, every flat area sits at a
//   limit: b is the median of their variances read from the tail not cut
//   off (a normal law clipped in the share counted), and a the difference
//   between the high limit's and the low one's where it exceeds their
//   errors.
// - The fit: a quarter of the blocks left, the flattest by T over a model
//   of T at their mean (first T's median in their bin, then the fit), is
//   binned by mean into 16 bins; a, b >= 0 by weighted least squares, bins
//   above 1.3 times the fit dropped. The slope is kept where it lowers the
//   weighted residual beyond a 3-sigma test in the first two rounds.
// - Else {0, sigma^2}, sigma estimateNoise's over the blocks left: with
//   nothing clipped or missing, estimateNoise's bits.
NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks = nullptr,
                              std::uint8_t missing = 0);

// Doubles of scratch the model of an M x N channel takes.
Index noiseModelScratchCount(std::int32_t rows, std::int32_t cols);

// The JPEG grid test: the steps found for the first five AC frequencies of
// the luminance's 8 x 8 blocks (0-255 units; 0 where none was found or the
// test was decided before that frequency), whether the picture went
// through JPEG, the scale of the standard's table that fits the steps and
// the deviation (unit values) the quantisation left.
struct JpegGrid {
    bool tested;  // the test was made (a grid shared by channels)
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

// The same, with the trace (or null) and, for an image of three channels,
// whose JPEG test reads their luminance and so holds for each of them, the
// grid its channels share (or null): tested by the first, read by the rest.
NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks,
                              std::uint8_t missing, NoiseModelTrace* trace, JpegGrid* luminanceGrid = nullptr);

// The models of every channel of the image, into models[0..channels) (and
// their traces, or null), each the bits estimateNoiseModel gives it, an
// image of three channels testing its luminance's grid once: the channels
// read one after another on the team, then fitted side by side, a channel
// a member. `scratch` holds noiseModelsScratchCount doubles.
void estimateNoiseModels(const PixelImage& image, Isa isa, WorkerTeam& team, int workers, double* scratch,
                         double* tiles, Index tileStride, const std::uint8_t* marks, std::uint8_t missing,
                         NoiseModel* models, NoiseModelTrace* traces = nullptr);

// Doubles of scratch the models of `channels` M x N channels take.
Index noiseModelsScratchCount(std::int32_t rows, std::int32_t cols, std::int32_t channels);

}  // namespace edgesmooth
