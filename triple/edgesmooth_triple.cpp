// edgesmooth_triple: edge-aware smoothing with a third-order recursive filter.
//
//   out = edgesmooth_triple(noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference, a)
//
// Every check runs before anything is created; the default coefficients live
// in this frame and the filter frees its scratch before the host is called
// again, so a host call that ends the call loses nothing.
#include "host/mex_interface.h"
#include "triple/guide_gradients_multilag.h"
#include "triple/smooth_third_order.h"

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    (void)nlhs;  // output 1 is assigned even when no result is asked for
    checkArgumentCount(nrhs, 3, 8, "Number of ARGS must be between 3 and 8.");
    const ImageArg noisy = readImage(prhs[0], 1, "noisy image");
    const double sigma_s = mxGetScalar(prhs[1]);
    const double sigma_r = mxGetScalar(prhs[2]);
    const double threshold = readOptionalScalar(nrhs, prhs, 4, 0.0);
    const double guide_sigma = readOptionalScalar(nrhs, prhs, 5, 0.5);
    const std::int32_t iterations = readOptionalCount(nrhs, prhs, 6, 3);
    const double* reference = readReference(nrhs, prhs, 7, noisy);
    const double firstOrder[3] = {-1.0, 0.0, 0.0};
    const double* a = readCoefficients(nrhs, prhs, 8, firstOrder);
    if (isEmpty(noisy)) {
        plhs[0] = createPlane(noisy);
        return;
    }

    mxArray* maps[6];  // H1, V1, H2, V2, H3, V3
    for (mxArray*& map : maps) {
        map = createPlane(noisy);
    }
    guideGradientsMultiLag(mxGetPr(maps[0]), mxGetPr(maps[1]), mxGetPr(maps[2]), mxGetPr(maps[3]),
                           mxGetPr(maps[4]), mxGetPr(maps[5]), reference, noisy.rows, noisy.cols);
    smoothGuideMap(guide_sigma, maps, 6, noisy);

    plhs[0] = createPlane(noisy);
    double* output = mxGetPr(plhs[0]);
    const double* smoothed[6];
    for (int m = 0; m < 6; ++m) {
        smoothed[m] = mxGetPr(maps[m]);
    }
    const bool done = runFilter([&] {
        smoothThirdOrder(output, noisy.data, smoothed[0], smoothed[1], smoothed[2], smoothed[3],
                         smoothed[4], smoothed[5], sigma_s, sigma_r, threshold, iterations, a,
                         noisy.rows, noisy.cols);
    });
    destroyArrays(maps, 6);
    if (!done) {
        raiseError(kFilterFailedMessage);
    }
}
