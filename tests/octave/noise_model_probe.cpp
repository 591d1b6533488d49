// Test-only module: the noise model of every channel of an image,
//   [model, today, trace] = noise_model_probe(image, threads)
// model the C x 2 rows [a b], today estimateNoise's deviation of each
// channel, trace one row a channel: [kind jpegFound steps(1:5) deviation
// usableBlocks tailBlocks bins], kind 0 none, 1 today's, 2 fitted, 3 tail,
// 4 JPEG. Pixels that are not finite are missing. For the benchmark of the
// model's accuracy (benchmarks/noise_model_accuracy.m).
#include "host/mex_interface.h"

#include "common/isa.h"
#include "common/parallel.h"
#include "frontend/noise_estimate.h"
#include "frontend/noise_model.h"

#include <vector>

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    using namespace edgesmooth;
    (void)nlhs;
    checkArgumentCount(nrhs, 2, 2, "noise_model_probe takes 2 inputs.");
    // A double or uint8 image of one or more channels, as the test reads it.
    const mxArray* in = prhs[0];
    if ((!mxIsDouble(in) && !mxIsUint8(in)) || mxIsComplex(in) || mxGetNumberOfDimensions(in) > 3) {
        raiseError(errorid::kInvalidInput, "noise_model_probe: a real double or uint8 image, M x N x C.");
    }
    const mwSize* dims = mxGetDimensions(in);
    const PixelImage image{mxGetData(in), mxIsDouble(in) ? PixelClass::double_ : PixelClass::uint8,
                           static_cast<std::int32_t>(dims[0]), static_cast<std::int32_t>(dims[1]),
                           mxGetNumberOfDimensions(in) == 3 ? static_cast<std::int32_t>(dims[2]) : 1};
    const int threads = static_cast<int>(mxGetScalar(prhs[1]));
    const std::int32_t C = image.channels;
    plhs[0] = mxCreateDoubleMatrix(C, 2, mxREAL);
    plhs[1] = mxCreateDoubleMatrix(1, C, mxREAL);
    plhs[2] = mxCreateDoubleMatrix(C, 11, mxREAL);
    double* model = mxGetPr(plhs[0]);
    double* today = mxGetPr(plhs[1]);
    double* trace = mxGetPr(plhs[2]);
    if (!runFilter([&] {
            WorkerTeam team(threads);
            std::vector<double> scratch(noiseScratchCount(image.rows, image.cols));
            const Index stride = noiseTileCount(image.rows, image.cols);
            std::vector<double> tiles(threads * stride);
            for (std::int32_t c = 0; c < C; ++c) {
                NoiseModelTrace t{};
                const NoiseModel m = estimateNoiseModel(image, c, bestIsa(), team, threads, scratch.data(),
                                                        tiles.data(), stride, nullptr, 0, &t);
                model[c] = m.a;
                model[c + C] = m.b;
                today[c] = estimateNoise(image, c, bestIsa(), team, threads, scratch.data(), tiles.data(), stride);
                const double row[11] = {static_cast<double>(t.kind), t.jpeg.found ? 1.0 : 0.0,
                                        static_cast<double>(t.jpeg.steps[0]), static_cast<double>(t.jpeg.steps[1]),
                                        static_cast<double>(t.jpeg.steps[2]), static_cast<double>(t.jpeg.steps[3]),
                                        static_cast<double>(t.jpeg.steps[4]), t.jpeg.deviation,
                                        static_cast<double>(t.usableBlocks), static_cast<double>(t.tailBlocks),
                                        static_cast<double>(t.bins)};
                for (int k = 0; k < 11; ++k) {
                    trace[c + k * C] = row[k];
                }
            }
        })) {
        raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
    }
}
