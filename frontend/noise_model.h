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
// alone, with the scratch and tile buffers estimateNoise takes
// (frontend/noise_estimate.h); pixels whose mark has a bit of `missing`
// are left out. Nothing found gives {0, 0}.
NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks = nullptr,
                              std::uint8_t missing = 0);

}  // namespace edgesmooth
