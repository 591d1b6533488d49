// edgesmooth_mex: the front end's own module, the whole of a call of
// edgesmooth in one call of the module.
//
//   [out, rangeSigma, spatialSigma, noise, span, imageRange, stages, unfilled] = edgesmooth_mex(image,
//       reference, order, taps, sigma_s, sigma_r, threshold, guide_sigma, iterations, threads,
//       colourGuide, smoothing, strength, what, missing, mask)
//
// image is M x N x C, or a stack of F such frames M x N x C x F, of any
// class edgesmooth takes, reference [] (the image guides itself) or
// M x N x K (guiding every frame) or M x N x K x F of any such class;
// missing is 1 (missing pixels filled) or 2 (left to spread), mask [] or
// a logical M x N array, true where a pixel of every frame is missing;
// colourGuide is 1 (joint),
// 2 (luminance) or 3 (each), smoothing 1 (the module smooths the guide maps
// itself) or 2 (the host's fspecial and imfilter); sigma_s is [] for 'auto'
// or the spatial scale, sigma_r [] for 'auto', one range scale, or one for
// each group of channels that share a guide; strength multiplies a range
// scale 'auto' chooses; what is 1 (smooth) or 2 (the scales alone: out is
// []). The result has the image's class and size. Beside it: the range
// scale of each group and the spatial scale, the noise estimate of each
// channel (where a scale is 'auto'), the summed range of each group's guide
// values, the finite range of a floating image's values, and [workers,
// seconds of the measures, the choice of the scales, the maps, the passes,
// the whole, candidates the choice evaluated, 1 where it found none better
// than the noisy image], and the count of missing pixels no present pixel
// reaches. Where a group's settings leave no image (the front end says
// why), nothing is smoothed and out is [].
//
// Every check runs before anything is created; the outputs are created
// before the module obtains memory of its own, and the core frees all of
// it, its threads joined, before the host is called again, so a host call
// that ends the call loses nothing.
#include "common/recursive_filter.h"
#include "frontend/stage_times.h"
#include "frontend/whole_call.h"
#include "host/mex_interface.h"

#include <chrono>
#include <cmath>

namespace {

using namespace edgesmooth;

enum class GuideSmoothing { module = 1, host = 2 };

struct Settings {
    Order order;
    const double* taps;  // null for the first order, which has no weighted taps
    const mxArray* sigma_s;  // null for 'auto'
    const mxArray* sigma_r;  // null for 'auto'
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    int threads;
    ColourGuide colourGuide;
    GuideSmoothing smoothing;
    double strength;
    bool smooth;  // or the scales alone
    bool fillMissing;
    const std::uint8_t* mask;  // null: none
};

Settings readSettings(const mxArray* prhs[])
{
    Settings s{};
    const double order = readNumericScalar(prhs, 3, "order");
    if (order != 1.0 && order != 3.0) {
        refuseInput(3, "order", "must be 1 or 3.");
    }
    s.order = order == 1.0 ? Order::first : Order::third;
    // The first order's recursion has no taps to weight: the input is not read.
    s.taps = s.order == Order::third
                 ? readDoubles(prhs, 4, "taps", 3, "must be a real, full double array of three elements.")
                 : nullptr;
    s.sigma_s = nullptr;
    if (prhs[4] == nullptr || mxGetNumberOfElements(prhs[4]) != 0) {
        readNumericScalar(prhs, 5, "sigma_s");
        s.sigma_s = prhs[4];
    }
    const mxArray* r = prhs[5];
    if (r == nullptr || !mxIsDouble(r) || mxIsComplex(r) || mxIsSparse(r)) {
        refuseInput(6, "sigma_r", "must be [] or a real double array of range scales.");
    }
    s.sigma_r = mxGetNumberOfElements(r) == 0 ? nullptr : r;
    s.threshold = readNumericScalar(prhs, 7, "threshold");
    s.guide_sigma = readNumericScalar(prhs, 8, "guide_sigma");
    s.iterations = truncateToInt32(readNumericScalar(prhs, 9, "iterations"));
    s.threads = static_cast<int>(
        readWholeNumber(prhs, 10, "threads", 1, 2147483647.0, "must be a whole number from 1 to 2^31 - 1."));
    s.colourGuide = static_cast<ColourGuide>(
        static_cast<int>(readWholeNumber(prhs, 11, "colourGuide", 1, 3, "must be 1 (joint), 2 (luminance) or 3 (each).")) -
        1);
    s.smoothing = static_cast<GuideSmoothing>(
        static_cast<int>(readWholeNumber(prhs, 12, "smoothing", 1, 2, "must be 1 (the module's) or 2 (the host's).")));
    s.strength = readNumericScalar(prhs, 13, "strength");
    if (!(s.strength > 0.0) || !std::isfinite(s.strength)) {
        refuseInput(13, "strength", "must be a finite number above 0.");
    }
    s.smooth = readWholeNumber(prhs, 14, "what", 1, 2, "must be 1 (smooth) or 2 (the scales alone).") == 1.0;
    s.fillMissing =
        readWholeNumber(prhs, 15, "missing", 1, 2, "must be 1 (missing pixels filled) or 2 (left to spread).") == 1.0;
    s.mask = nullptr;
    return s;
}

// Map m of a group, made in turn in one plane for the host to smooth, by
// host-free core code run as the filter is: nothing it might throw reaches
// the host.
struct MapSource {
    const ImageJob* job;
    int group;
};

bool makeMap(void* context, int m, double* plane)
{
    const MapSource& source = *static_cast<const MapSource*>(context);
    return runFilter([&] { makeGroupMap(*source.job, source.group, m, plane); });
}

}  // namespace

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                  const mxArray* prhs[])
{
    checkArgumentCount(nrhs, 16, 16, "Number of ARGS must be 16.");
    const auto start = std::chrono::steady_clock::now();
    const PixelImage image = readPixelImage(prhs[0], 1, "image");
    PixelImage reference = image;
    const bool ownGuide = !(prhs[1] == nullptr || mxGetNumberOfElements(prhs[1]) != 0);
    if (!ownGuide) {
        reference = readPixelImage(prhs[1], 2, "reference");
        if (reference.rows != image.rows || reference.cols != image.cols) {
            refuseInput(2, "reference", "must have the image's rows and columns.");
        }
        if (reference.frames != 1 && reference.frames != image.frames) {
            refuseInput(2, "reference", "must have one frame or as many as the image.");
        }
    }
    Settings s = readSettings(prhs);
    const mxArray* mask = prhs[15];
    if (mask == nullptr || mxGetNumberOfElements(mask) != 0) {
        if (mask == nullptr || !mxIsLogical(mask) || mxGetNumberOfDimensions(mask) != 2 ||
            mxGetM(mask) != static_cast<std::size_t>(image.rows) || mxGetN(mask) != static_cast<std::size_t>(image.cols)) {
            refuseInput(16, "mask", "must be [] or a logical array of the image's rows and columns.");
        }
        s.mask = static_cast<const std::uint8_t*>(mxGetData(mask));  // the host's logicals are bytes
    }

    ImageJob job{};
    job.image = image;
    job.reference = reference;
    job.ownGuide = ownGuide;
    job.colourGuide = s.colourGuide;
    if (job.colourGuide == ColourGuide::each && reference.channels != 1 && reference.channels != image.channels) {
        refuseInput(2, "reference", "must have one channel or as many as the image to guide each channel.");
    }
    job.order = s.order;
    job.taps = s.taps;
    job.strength = s.strength;
    job.threshold = s.threshold;
    job.guide_sigma = s.guide_sigma;
    job.iterations = s.iterations;
    job.threads = s.threads;
    job.fillMissing = s.fillMissing;
    job.mask = s.mask;
    const int groups = groupCount(job);
    if (s.sigma_r != nullptr) {
        const std::size_t given = mxGetNumberOfElements(s.sigma_r);
        if (given != 1 && given != static_cast<std::size_t>(groups)) {
            refuseInput(6, "sigma_r", "must hold one range scale or one for each group of channels.");
        }
    }

    // The outputs, created before any memory of the module's own.
    const bool empty = isEmpty(image);
    plhs[0] = s.smooth ? createPixelImageToFill(image) : mxCreateDoubleMatrix(0, 0, mxREAL);
    const bool automatic = s.sigma_s == nullptr || s.sigma_r == nullptr;
    mxArray* rangeSigma = mxCreateDoubleMatrix(1, static_cast<mwSize>(empty ? 0 : groups), mxREAL);
    mxArray* spatialSigma = mxCreateDoubleMatrix(1, empty ? 0 : 1, mxREAL);
    mxArray* noise = mxCreateDoubleMatrix(1, static_cast<mwSize>(automatic && !empty ? image.channels : 0), mxREAL);
    mxArray* span = mxCreateDoubleMatrix(1, static_cast<mwSize>(empty ? 0 : groups), mxREAL);
    mxArray* imageRange = mxCreateDoubleMatrix(1, 2, mxREAL);
    mxArray* stages = mxCreateDoubleMatrix(1, 3 + kStageCount, mxREAL);
    mxArray* unfilled = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxArray* extras[7] = {rangeSigma, spatialSigma, noise, span, imageRange, stages, unfilled};
    mxGetPr(imageRange)[0] = mxGetPr(imageRange)[1] = NAN;

    if (!empty) {
        job.output = s.smooth ? mxGetData(plhs[0]) : nullptr;
        double givenSpatial = 0.0;
        if (s.sigma_s != nullptr) {
            givenSpatial = mxGetScalar(s.sigma_s);
            job.sigma_s = &givenSpatial;
        }
        if (s.sigma_r != nullptr) {
            // One scale for every group, or one each: the report's own row holds them.
            const double* given = mxGetPr(s.sigma_r);
            for (int g = 0; g < groups; ++g) {
                mxGetPr(rangeSigma)[g] = given[mxGetNumberOfElements(s.sigma_r) == 1 ? 0 : g];
            }
            job.sigma_r = mxGetPr(rangeSigma);
        }
        JobReport report{};
        report.rangeSigma = mxGetPr(rangeSigma);
        report.noise = mxGetPr(noise);
        report.span = mxGetPr(span);
        bool done = true;
        if (s.smoothing == GuideSmoothing::module || !s.smooth) {
            done = runFilter([&] { runImageJob(job, report, bestIsa(), s.smooth); });
        } else {
            done = runFilter([&] { measureImageJob(job, report, bestIsa()); });
            ImageJob stack = job;
            stack.sigma_s = &report.sigma_s;
            for (std::int32_t f = 0; done && report.refusedGroup < 0 && f < image.frames; ++f) {
                const ImageJob settled = frameJob(stack, f);
                for (int g = 0; done && g < groups; ++g) {
                    const auto mapping = std::chrono::steady_clock::now();
                    const int count = 2 * describe(job.order).lags;
                    mxArray* maps[2 * kMostLags] = {};
                    MapSource source{&settled, g};
                    smoothGuideMapsInTurn(job.guide_sigma, makeMap, &source, maps, count, settled.image);
                    report.seconds[static_cast<int>(Stage::maps)] += secondsSince(mapping);
                    const auto passing = std::chrono::steady_clock::now();
                    done = runFilter([&] {
                        const OwnCopies copies(maps, count, settled.image);
                        double* planes[2 * kMostLags];
                        for (int m = 0; m < count; ++m) {
                            planes[m] = copies.plane(m);
                        }
                        smoothGroupWithMaps(settled, report, g, planes, bestIsa());
                    });
                    destroyArrays(maps, count);
                    report.seconds[static_cast<int>(Stage::passes)] += secondsSince(passing);
                }
            }
            report.seconds[static_cast<int>(Stage::whole)] = secondsSince(start);
        }
        if (!done) {
            raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
        }
        mxGetPr(spatialSigma)[0] = report.sigma_s;
        mxGetPr(imageRange)[0] = report.imageLow;
        mxGetPr(imageRange)[1] = report.imageHigh;
        double* stage = mxGetPr(stages);
        stage[0] = report.workers;
        for (int i = 0; i < kStageCount; ++i) {
            stage[1 + i] = report.seconds[i];
        }
        stage[1 + kStageCount] = report.evaluations;
        stage[2 + kStageCount] = report.mildest ? 1.0 : 0.0;
        mxGetPr(unfilled)[0] = static_cast<double>(report.unfilled);
        if (report.refusedGroup >= 0 && s.smooth) {
            // Nothing was smoothed: the unset result must not reach the caller.
            mxDestroyArray(plhs[0]);
            plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
        }
    }
    for (int k = 0; k < 7; ++k) {
        if (nlhs > k + 1) {
            plhs[k + 1] = extras[k];
        } else {
            mxDestroyArray(extras[k]);
        }
    }
}
