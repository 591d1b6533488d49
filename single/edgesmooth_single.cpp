// edgesmooth_single: edge-aware smoothing with a first-order recursive filter.
//
//   out = edgesmooth_single(noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference)
//
// Every check runs before anything is created; the filter is the only code
// that allocates, and it frees its scratch before the host is called again.
#include "host/mex_interface.h"
#include "single/guide_gradients.h"
#include "single/smooth_first_order.h"

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    (void)nlhs;  // output 1 is assigned even when no result is asked for
    checkArgumentCount(nrhs, 3, 7, "Number of ARGS must be between 3 and 7.");
    const ImageArg noisy = readImage(prhs[0], 1, "noisy image");
    const double sigma_s = mxGetScalar(prhs[1]);
    const double sigma_r = mxGetScalar(prhs[2]);
    const double threshold = readOptionalScalar(nrhs, prhs, 4, 0.0);
    const double guide_sigma = readOptionalScalar(nrhs, prhs, 5, 0.5);
    const std::int32_t iterations = readOptionalCount(nrhs, prhs, 6, 3);
    const double* reference = readReference(nrhs, prhs, 7, noisy);
    if (isEmpty(noisy)) {
        plhs[0] = createPlane(noisy);
        return;
    }

    mxArray* maps[2] = {createPlane(noisy), createPlane(noisy)};  // horizontal, vertical
    guideGradients(mxGetPr(maps[0]), mxGetPr(maps[1]), reference, noisy.rows, noisy.cols);
    smoothGuideMap(guide_sigma, maps, 2, noisy);

    plhs[0] = createPlane(noisy);
    double* output = mxGetPr(plhs[0]);
    const double* horizontal = mxGetPr(maps[0]);
    const double* vertical = mxGetPr(maps[1]);
    const bool done = runFilter([&] {
        smoothFirstOrder(output, noisy.data, horizontal, vertical, sigma_s, sigma_r, threshold,
                         iterations, noisy.rows, noisy.cols);
    });
    destroyArrays(maps, 2);
    if (!done) {
        raiseError(kFilterFailedMessage);
    }
}
