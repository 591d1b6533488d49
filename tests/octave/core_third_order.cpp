// Test-only module: the third-order filter on guide maps the caller supplies,
//   out = core_third_order(noisy, H1, V1, H2, V2, H3, V3, sigma_s, sigma_r, threshold, iterations, a)
// so that a test in the real host can compare the module against the core
// run on maps smoothed by the host's own fspecial/imfilter.
#include "host/mex_interface.h"
#include "triple/smooth_third_order.h"

#include <vector>

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    using namespace edgesmooth;
    (void)nlhs;
    checkArgumentCount(nrhs, 12, 12, "core_third_order takes 12 inputs.");
    const PixelImage noisy = readImage(prhs[0], 1, "noisy image");
    const double* maps[6];
    for (int m = 0; m < 6; ++m) {
        const PixelImage map = readImage(prhs[m + 1], m + 2, "guide map");
        if (map.rows != noisy.rows || map.cols != noisy.cols) {
            raiseError(errorid::kSizeMismatch, "core_third_order: the maps must have the image's size.");
        }
        maps[m] = doublesOf(map);
    }
    const double sigma_s = mxGetScalar(prhs[7]);
    const double sigma_r = mxGetScalar(prhs[8]);
    const double threshold = mxGetScalar(prhs[9]);
    const std::int32_t iterations = truncateToInt32(mxGetScalar(prhs[10]));
    const double* a = readCoefficients(12, prhs, 12, nullptr);
    plhs[0] = createPlane(noisy);
    double* output = mxGetPr(plhs[0]);
    const std::size_t count = static_cast<std::size_t>(noisy.rows) * noisy.cols;
    if (!runFilter([&] {
            // The filter overwrites its maps: it gets copies of the host's.
            std::vector<double> m[6];
            for (int k = 0; k < 6; ++k) {
                m[k].assign(maps[k], maps[k] + count);
            }
            smoothThirdOrder(output, doublesOf(noisy), m[0].data(), m[1].data(), m[2].data(), m[3].data(),
                             m[4].data(), m[5].data(), sigma_s, sigma_r, threshold, iterations, a,
                             noisy.rows, noisy.cols);
        })) {
        raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
    }
}
