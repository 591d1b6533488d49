#include "common/fp_strict.h"

#include "frontend/noise_model.h"

#include "frontend/noise_estimate.h"

namespace edgesmooth {

NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks,
                              std::uint8_t missing)
{
    const double sigma = estimateNoise(image, channel, isa, team, workers, scratch, tiles, tileStride, marks, missing);
    return NoiseModel{0.0, sigma * sigma};
}

}  // namespace edgesmooth
