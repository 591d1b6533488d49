// Test-only module: the first-order filter on guide maps the caller supplies,
//   out = core_first_order(noisy, horizontal, vertical, sigma_s, sigma_r, threshold, iterations)
// so that a test in the real host can smooth the maps with the host's own
// fspecial/imfilter and compare the module against the core bit for bit.
#include "host/mex_interface.h"
#include "single/smooth_first_order.h"

#include <vector>

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    using namespace edgesmooth;
    (void)nlhs;
    checkArgumentCount(nrhs, 7, 7, "core_first_order takes 7 inputs.");
    const PixelImage noisy = readImage(prhs[0], 1, "noisy image");
    const PixelImage horizontal = readImage(prhs[1], 2, "horizontal map");
    const PixelImage vertical = readImage(prhs[2], 3, "vertical map");
    if (horizontal.rows != noisy.rows || horizontal.cols != noisy.cols ||
        vertical.rows != noisy.rows || vertical.cols != noisy.cols) {
        raiseError(errorid::kSizeMismatch, "core_first_order: the maps must have the image's size.");
    }
    plhs[0] = createPlane(noisy);
    double* output = mxGetPr(plhs[0]);
    const double sigma_s = mxGetScalar(prhs[3]);
    const double sigma_r = mxGetScalar(prhs[4]);
    const double threshold = mxGetScalar(prhs[5]);
    const std::int32_t iterations = truncateToInt32(mxGetScalar(prhs[6]));
    const std::size_t count = static_cast<std::size_t>(noisy.rows) * noisy.cols;
    if (!runFilter([&] {
            // The filter overwrites its maps: it gets copies of the host's.
            std::vector<double> h(doublesOf(horizontal), doublesOf(horizontal) + count);
            std::vector<double> v(doublesOf(vertical), doublesOf(vertical) + count);
            smoothFirstOrder(output, doublesOf(noisy), h.data(), v.data(), sigma_s, sigma_r, threshold,
                             iterations, noisy.rows, noisy.cols);
        })) {
        raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
    }
}
