// edgesmooth_mex: the front end's own module, every channel of an image in one call.
//
//   out = edgesmooth_mex(image, reference, order, taps, sigma_s, sigma_r, threshold,
//                        guide_sigma, iterations, threads)
//
// image is M x N x C, reference M x N x K with K = 1 (one guide for every
// channel) or K = C (the channels' summed differences as the guide). The
// guide maps are built once from the reference and smoothed once by the
// host; the filter then forms each link's weight once for all C channels.
// Every check runs before anything is created; the taps are the caller's
// own array, and the filter frees its scratch, threads included, before the
// host is called again, so a host call that ends the call loses nothing.
#include "common/recursive_filter.h"
#include "host/mex_interface.h"
#include "triple/guide_gradients_multilag.h"

#include <cmath>

namespace {

using namespace edgesmooth;

// The inputs that are not images, read and checked in input order.
struct Settings {
    Order order;
    const double* taps;  // null for the first order, which has no weighted taps
    double sigma_s;
    double sigma_r;
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    int threads;
};

const double* readTaps(const mxArray* input)
{
    if (input == nullptr || !mxIsDouble(input) || mxIsComplex(input) || mxIsSparse(input)) {
        refuseInput(4, "taps", "must be a real, full double array of three elements.");
    }
    const double* taps = mxGetPr(input);  // before the size, as for the images
    if (mxGetNumberOfElements(input) != 3) {
        refuseInput(4, "taps", "must be a real, full double array of three elements.");
    }
    return taps;
}

Settings readSettings(const mxArray* prhs[])
{
    Settings s{};
    const double order = readNumericScalar(prhs, 3, "order");
    if (order != 1.0 && order != 3.0) {
        refuseInput(3, "order", "must be 1 or 3.");
    }
    s.order = order == 1.0 ? Order::first : Order::third;
    // The first order's recursion has no taps to weight: the input is not read.
    s.taps = s.order == Order::third ? readTaps(prhs[3]) : nullptr;
    s.sigma_s = readNumericScalar(prhs, 5, "sigma_s");
    s.sigma_r = readNumericScalar(prhs, 6, "sigma_r");
    s.threshold = readNumericScalar(prhs, 7, "threshold");
    s.guide_sigma = readNumericScalar(prhs, 8, "guide_sigma");
    s.iterations = truncateToInt32(readNumericScalar(prhs, 9, "iterations"));
    const double threads = readNumericScalar(prhs, 10, "threads");
    if (!(threads >= 1.0 && threads <= 2147483647.0) || threads != std::floor(threads)) {
        refuseInput(10, "threads", "must be a whole number from 1 to 2^31 - 1.");
    }
    s.threads = static_cast<int>(threads);
    return s;
}

// Map m of the joint guide (H1, V1, H2, V2, H3, V3 in turn), made by
// host-free core code run as the filter is: nothing it might throw reaches
// the host.
struct MapSource {
    VolumeArg reference;
    int threads;
};

bool makeMap(void* context, int m, double* plane)
{
    const MapSource& source = *static_cast<const MapSource*>(context);
    const VolumeArg& r = source.reference;
    const GuideMap which{m % 2 == 0, m / 2 + 1};
    return runFilter([&] { guideMapJoint(plane, which, r.data, r.channels, r.rows, r.cols, source.threads); });
}

}  // namespace

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                  const mxArray* prhs[])
{
    (void)nlhs;  // output 1 is assigned even when no result is asked for
    checkArgumentCount(nrhs, 10, 10, "Number of ARGS must be 10.");
    const VolumeArg image = readVolume(prhs[0], 1, "image");
    const VolumeArg reference = readVolume(prhs[1], 2, "reference");
    if (reference.rows != image.rows || reference.cols != image.cols) {
        refuseInput(2, "reference", "must have the image's rows and columns.");
    }
    if (reference.channels != 1 && reference.channels != image.channels) {
        refuseInput(2, "reference", "must have one channel or as many as the image.");
    }
    const Settings s = readSettings(prhs);
    if (isEmpty(image)) {
        plhs[0] = createVolume(image);
        return;
    }

    // H1, V1 for the first order; H1, V1, H2, V2, H3, V3 for the third, each
    // made in turn in one plane and smoothed by the host.
    const ImageArg plane = planeOf(image);
    const int count = 2 * describe(s.order).lags;
    MapSource source{reference, s.threads};
    mxArray* maps[2 * kMostLags] = {};
    smoothGuideMapsInTurn(s.guide_sigma, makeMap, &source, maps, count, plane);

    plhs[0] = createVolumeToFill(image);
    SmoothingProblem problem{};
    problem.output = mxGetPr(plhs[0]);
    problem.noisy = image.data;
    problem.order = s.order;
    for (int k = 0; k < count / 2; ++k) {
        problem.maps.rows[k] = mxGetPr(maps[2 * k]);
        problem.maps.columns[k] = mxGetPr(maps[2 * k + 1]);
    }
    problem.a = s.taps;
    problem.sigma_s = s.sigma_s;
    problem.sigma_r = s.sigma_r;
    problem.threshold = s.threshold;
    problem.iterations = s.iterations;
    problem.M = image.rows;
    problem.N = image.cols;
    problem.channels = image.channels;
    problem.threads = s.threads;
    const bool done = runFilter([&] { smoothRecursive(problem, bestIsa()); });
    destroyArrays(maps, count);
    if (!done) {
        raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
    }
}
