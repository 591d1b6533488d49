// edgesmooth_single: edge-aware smoothing with a first-order recursive filter.
//
//   out = edgesmooth_single(noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference)
//
// Every check runs before anything is created; the filter is the only code
// that allocates, and it frees its scratch before the host is called again.
#include "host/mex_interface.h"
#include "single/guide_gradients.h"
#include "single/smooth_first_order.h"

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                  const mxArray* prhs[])
{
    using namespace edgesmooth;
    (void)nlhs;  // output 1 is assigned even when no result is asked for
    checkArgumentCount(nrhs, 3, 7, "Number of ARGS must be between 3 and 7.");
    const SmoothingInputs in = readSmoothingInputs(nrhs, prhs);
    if (isEmpty(in.noisy)) {
        plhs[0] = createPlane(in.noisy);
        return;
    }

    // The gradients write every element of both maps, and the filter every
    // element of the output, before the host sees them.
    mxArray* maps[2] = {createPlaneToFill(in.noisy), createPlaneToFill(in.noisy)};  // horizontal, vertical
    guideGradients(mxGetPr(maps[0]), mxGetPr(maps[1]), in.reference, in.noisy.rows, in.noisy.cols);
    smoothGuideMap(in.guide_sigma, maps, 2, in.noisy);

    plhs[0] = createPlaneToFill(in.noisy);
    double* output = mxGetPr(plhs[0]);
    const bool done = runFilter([&] {
        // The filter works in its maps: copies, since what the host returned
        // may share its storage with a variable of the caller's.
        OwnCopies copies(maps, 2, in.noisy);
        smoothFirstOrder(output, doublesOf(in.noisy), copies.plane(0), copies.plane(1), in.sigma_s, in.sigma_r,
                         in.threshold, in.iterations, in.noisy.rows, in.noisy.cols);
    });
    destroyArrays(maps, 2);
    if (!done) {
        raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
    }
}
