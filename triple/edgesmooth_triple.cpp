// edgesmooth_triple: edge-aware smoothing with a third-order recursive filter.
//
//   out = edgesmooth_triple(noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference,
//   a)
//
// Every check runs before anything is created; the default coefficients live
// in this frame and the filter frees its scratch before the host is called
// again, so a host call that ends the call loses nothing.
#include "host/mex_interface.h"
#include "triple/guide_gradients_multilag.h"
#include "triple/smooth_third_order.h"

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                  const mxArray* prhs[])
{
    using namespace edgesmooth;
    (void)nlhs;  // output 1 is assigned even when no result is asked for
    checkArgumentCount(nrhs, 3, 8, "Number of ARGS must be between 3 and 8.");
    const SmoothingInputs in = readSmoothingInputs(nrhs, prhs);
    const double firstOrder[3] = {-1.0, 0.0, 0.0};
    const double* a = readCoefficients(nrhs, prhs, 8, firstOrder);
    if (isEmpty(in.noisy)) {
        plhs[0] = createPlane(in.noisy);
        return;
    }

    // The gradients write every element of the six maps, and the filter every
    // element of the output, before the host sees them.
    mxArray* maps[6];  // H1, V1, H2, V2, H3, V3
    for (mxArray*& map : maps) {
        map = createPlaneToFill(in.noisy);
    }
    guideGradientsMultiLag(mxGetPr(maps[0]), mxGetPr(maps[1]), mxGetPr(maps[2]), mxGetPr(maps[3]),
                           mxGetPr(maps[4]), mxGetPr(maps[5]), in.reference, in.noisy.rows,
                           in.noisy.cols);
    smoothGuideMap(in.guide_sigma, maps, 6, in.noisy);

    plhs[0] = createPlaneToFill(in.noisy);
    double* output = mxGetPr(plhs[0]);
    const bool done = runFilter([&] {
        // The filter works in its maps: copies, since what the host returned
        // may share its storage with a variable of the caller's.
        OwnCopies s(maps, 6, in.noisy);
        smoothThirdOrder(output, doublesOf(in.noisy), s.plane(0), s.plane(1), s.plane(2), s.plane(3), s.plane(4),
                         s.plane(5), in.sigma_s, in.sigma_r, in.threshold, in.iterations, a, in.noisy.rows,
                         in.noisy.cols);
    });
    destroyArrays(maps, 6);
    if (!done) {
        raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
    }
}
