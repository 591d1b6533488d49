// edgesmooth_mex: the front end's own module, the whole of a call of
// edgesmooth in one call of the module.
//
//   [out, warnings, rangeSigma, spatialSigma, noise, stages] = edgesmooth_mex(image, options)
//
// image is the IMG edgesmooth was given; options a scalar structure whose
// fields are the options given, under their full names (SpatialSigma,
// RangeSigma, Strength, NoiseSigma, Order, Taps, Threshold, GuideSigma, Iterations,
// Reference, ColourGuide, GuideSmoothing, Missing, Mask, Threads), their
// values as given (text as char); an option not there takes its default
// (Threads 1). The module makes every check and refusal of the call, with
// edgesmooth's identifiers and messages. out is the result in the image's
// class and size, or [] where no iteration runs (the image is its own
// result); warnings holds one line "identifier message" for each warning
// the call draws, for the M-file to issue. Beside them: the range scale of
// each group of channels that share a guide and the spatial scale, the
// noise of each channel (where a scale is 'auto' or 'NoiseSigma' given it:
// a row of deviations where its model's a is 0 in every channel, else the
// C x 2 models [a b]), and [workers,
// seconds of the measures, the choice of the scales, the maps, the passes,
// the whole, candidates the choice evaluated, 1 where it found none better
// than the noisy image]. Without an iteration the scales are found only
// where they are asked for.
//
// Every check runs before anything is created; the outputs are created
// before the module obtains memory of its own, and the core frees all of
// it, its threads joined, before the host is called again (a refusal the
// core reports is raised after it returned), so a host call that ends the
// call loses nothing. Its large planes are kept for the next call, the
// module's and not the call's, until the host clears the module.
#include "common/plane_memory.h"
#include "common/recursive_filter.h"
#include "frontend/noise_model.h"
#include "frontend/stage_times.h"
#include "frontend/whole_call.h"
#include "host/mex_interface.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace edgesmooth;

constexpr const char* kInvalidImage = "edgesmooth:invalidImage";
constexpr const char* kInvalidOption = "edgesmooth:invalidOption";

// The messages are formatted on the stack: no heap memory may be held when
// the host's error call ends the call.
[[noreturn]] void refuse(const char* identifier, const char* format, ...)
{
    char text[1024];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    raiseError(identifier, text);
}

const char* classNameOf(const mxArray* a)
{
    switch (mxGetClassID(a)) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    default: return "unknown";
    }
}

// "a 1x4 char array", "a complex double array", "a sparse double array".
struct Description {
    char text[200];
};

Description describe(const mxArray* a)
{
    Description d{};
    if (mxIsSparse(a)) {
        std::snprintf(d.text, sizeof d.text, "a sparse %s array", classNameOf(a));
    } else if ((mxIsNumeric(a) || mxIsLogical(a)) && mxIsComplex(a)) {
        std::snprintf(d.text, sizeof d.text, "a complex %s array", classNameOf(a));
    } else {
        char dims[160] = "";
        const mwSize* size = mxGetDimensions(a);
        std::size_t used = 0;
        for (mwSize k = 0; k < mxGetNumberOfDimensions(a) && used < sizeof dims; ++k) {
            used += std::snprintf(dims + used, sizeof dims - used, k == 0 ? "%llu" : "x%llu",
                                  static_cast<unsigned long long>(size[k]));
        }
        std::snprintf(d.text, sizeof d.text, "a %s %s array", dims, classNameOf(a));
    }
    return d;
}

bool isEmptyDouble(const mxArray* a)
{
    return mxIsDouble(a) && !mxIsSparse(a) && mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == 0 && mxGetN(a) == 0;
}

// An image or reference of a class and shape the front end takes: real,
// full, numeric or logical, at most four dimensions.
bool isPixelArray(const mxArray* a)
{
    return (mxIsNumeric(a) || mxIsLogical(a)) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfDimensions(a) <= 4;
}

[[noreturn]] void refusePixelArray(const char* identifier, const char* what, const mxArray* a)
{
    refuse(identifier,
           "edgesmooth: %s must be a real, full M x N, M x N x C or M x N x C x F (F frames) array of a numeric class "
           "or logical; it is %s.",
           what, describe(a).text);
}

// An image or reference as the front end takes it, refused in its words
// before the host layer's own check could word it as the public modules'.
PixelImage readPixelArray(const mxArray* a, const char* identifier, const char* what, int position, const char* name)
{
    if (!isPixelArray(a)) {
        refusePixelArray(identifier, what, a);
    }
    if (!fitsSizeModel(a)) {
        refuse(identifier, "edgesmooth: %s is too large: at most 2^31 - 1 elements are supported; it is %s.", what,
               describe(a).text);
    }
    return readPixelImage(a, position, name);
}

// Element k of a numeric array as a double.
double numberAt(const mxArray* a, std::size_t k)
{
    const void* data = mxGetData(a);
    const auto at = [&](auto value) {
        std::memcpy(&value, static_cast<const char*>(data) + k * sizeof value, sizeof value);
        return static_cast<double>(value);
    };
    switch (mxGetClassID(a)) {
    case mxSINGLE_CLASS: return at(float{});
    case mxINT8_CLASS: return at(std::int8_t{});
    case mxUINT8_CLASS: return at(std::uint8_t{});
    case mxINT16_CLASS: return at(std::int16_t{});
    case mxUINT16_CLASS: return at(std::uint16_t{});
    case mxINT32_CLASS: return at(std::int32_t{});
    case mxUINT32_CLASS: return at(std::uint32_t{});
    case mxINT64_CLASS: return at(std::int64_t{});
    case mxUINT64_CLASS: return at(std::uint64_t{});
    default: return at(double{});
    }
}

// A real numeric scalar (not logical, not text), its value finite.
bool finiteScalar(const mxArray* a, double& value)
{
    if (a == nullptr || !mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1) {
        return false;
    }
    value = mxGetScalar(a);
    return std::isfinite(value);
}

// A real numeric vector (1 x n or n x 1), every element finite.
bool finiteVector(const mxArray* a)
{
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfDimensions(a) != 2 ||
        (mxGetM(a) != 1 && mxGetN(a) != 1)) {
        return false;
    }
    for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k) {
        if (!std::isfinite(numberAt(a, k))) {
            return false;
        }
    }
    return true;
}

// Text: a char row, its characters lower-cased; `fits` false for anything
// else, and for a row longer than any word an option takes.
struct Text {
    bool fits = false;
    char lower[24] = "";
};

Text textOf(const mxArray* a)
{
    Text t;
    if (a != nullptr && mxGetClassID(a) == mxCHAR_CLASS && mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == 1) {
        t.fits = mxGetString(a, t.lower, sizeof t.lower) == 0;
        for (char& c : t.lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return t;
}

bool isAuto(const mxArray* a)
{
    const Text t = textOf(a);
    return t.fits && std::strcmp(t.lower, "auto") == 0;
}

[[noreturn]] void refuseOption(const char* name, const char* requirement)
{
    refuse(kInvalidOption, "edgesmooth: '%s' must be %s.", name, requirement);
}

// One of the words, or a unique start of one, in any case; refused with the
// list (as "'a', 'b' or 'c'") otherwise. Returns its index.
int choiceOf(const mxArray* a, const char* name, const char* const* words, int count, const char* listed)
{
    const Text t = textOf(a);
    int found = -1;
    int matches = 0;
    const std::size_t n = std::strlen(t.lower);
    for (int k = 0; t.fits && n > 0 && k < count; ++k) {
        if (std::strncmp(t.lower, words[k], n) == 0) {
            found = k;
            ++matches;
        }
    }
    if (matches != 1) {
        refuseOption(name, listed);
    }
    return found;
}

// A scalar option: its default where not given, else a finite real scalar
// for which `accept` holds.
template <class Accept>
double scalarOption(const mxArray* options, const char* name, double absent, const char* requirement, Accept accept)
{
    const mxArray* a = mxGetField(options, 0, name);
    if (a == nullptr) {
        return absent;
    }
    double value = 0.0;
    if (!finiteScalar(a, value) || !accept(value)) {
        refuseOption(name, requirement);
    }
    return value;
}

bool isWhole(double v)
{
    return v == std::floor(v);
}

enum class GuideSmoothing { module, host };

// The call as the options settle it, before anything is allocated.
struct FrontEndCall {
    ImageJob job{};
    GuideSmoothing smoothing = GuideSmoothing::module;
    bool smooth = false;               // an iteration runs
    const mxArray* rangeGiven = nullptr;  // the range scales given, or null for 'auto'
    const mxArray* noiseGiven = nullptr;  // 'NoiseSigma' given, or null for 'auto'
    double spatialGiven = 0.0;
    double taps[3] = {-0.6, -0.25, -0.1};
    int groups = 1;
    Index masked = 0;  // pixels the mask names
};

// Whether a floating image holds a value that is not finite.
bool anyNotFinite(const PixelImage& image)
{
    if (!isFloating(image.cls)) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(image.rows) * image.cols * image.channels * image.frames;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = image.cls == PixelClass::single ? static_cast<const float*>(image.data)[i]
                                                          : static_cast<const double*>(image.data)[i];
        if (!std::isfinite(v)) {
            return true;
        }
    }
    return false;
}

// How 'NoiseSigma' gives the noise of C channels: one deviation for all,
// one per channel, the model [a b] for all, or a row [a b] per channel. A
// 1 x 2 row of a 2-channel image is one deviation per channel.
enum class NoiseShape { oneDeviation, deviations, oneModel, models, none };

NoiseShape noiseShapeOf(const mxArray* a, std::int32_t C)
{
    const std::size_t rows = mxGetM(a);
    const std::size_t cols = mxGetN(a);
    const std::size_t n = mxGetNumberOfElements(a);
    if (mxGetNumberOfDimensions(a) != 2) {
        return NoiseShape::none;
    }
    return n == 1                                                      ? NoiseShape::oneDeviation
           : (rows == 1 || cols == 1) && n == static_cast<std::size_t>(C) ? NoiseShape::deviations
           : rows == 1 && cols == 2                                     ? NoiseShape::oneModel
           : rows == static_cast<std::size_t>(C) && cols == 2           ? NoiseShape::models
                                                                        : NoiseShape::none;
}

// Channel c's model as 'NoiseSigma' gives it (a deviation d is {0, d^2}).
NoiseModel givenNoise(const mxArray* a, std::int32_t C, std::int32_t c)
{
    switch (noiseShapeOf(a, C)) {
    case NoiseShape::oneDeviation: return NoiseModel{0.0, numberAt(a, 0) * numberAt(a, 0)};
    case NoiseShape::deviations: return NoiseModel{0.0, numberAt(a, c) * numberAt(a, c)};
    case NoiseShape::oneModel: return NoiseModel{numberAt(a, 0), numberAt(a, 1)};
    default: return NoiseModel{numberAt(a, c), numberAt(a, C + c)};
    }
}

// 'NoiseSigma': 'auto', or numbers of 0 or more, finite, in one of the
// shapes above.
void readNoise(const mxArray* options, FrontEndCall& call)
{
    const mxArray* noise = mxGetField(options, 0, "NoiseSigma");
    if (noise == nullptr || isAuto(noise)) {
        return;
    }
    const std::int32_t C = call.job.image.channels;
    bool fits = mxIsNumeric(noise) && !mxIsComplex(noise) && !mxIsSparse(noise) && mxGetNumberOfElements(noise) > 0;
    for (std::size_t k = 0; fits && k < mxGetNumberOfElements(noise); ++k) {
        fits = numberAt(noise, k) >= 0.0 && std::isfinite(numberAt(noise, k));
    }
    if (!fits) {
        refuseOption("NoiseSigma",
                     "'auto' or finite real numbers, 0 or more: a deviation, one per channel, the model [a b] of the "
                     "noise's variance a*x + b, or one such row per channel");
    }
    if (noiseShapeOf(noise, C) == NoiseShape::none) {
        refuse(kInvalidOption,
               "edgesmooth: 'NoiseSigma' is %s; give one deviation, one per channel (%d), the model [a b], or a %d x 2 "
               "matrix of one model [a b] per channel.",
               describe(noise).text, static_cast<int>(C), static_cast<int>(C));
    }
    call.noiseGiven = noise;
}

// 'SpatialSigma', 'RangeSigma', 'Strength' and 'NoiseSigma'.
void readScales(const mxArray* options, FrontEndCall& call)
{
    ImageJob& job = call.job;
    const mxArray* spatial = mxGetField(options, 0, "SpatialSigma");
    if (spatial != nullptr && !isAuto(spatial)) {
        if (!finiteScalar(spatial, call.spatialGiven) || !(call.spatialGiven >= 0.0)) {
            refuseOption("SpatialSigma", "'auto' or a finite real scalar, 0 or more");
        }
        job.sigma_s = &call.spatialGiven;
    }
    const mxArray* range = mxGetField(options, 0, "RangeSigma");
    if (range != nullptr && !isAuto(range)) {
        bool positive = finiteVector(range);
        for (std::size_t k = 0; positive && k < mxGetNumberOfElements(range); ++k) {
            positive = numberAt(range, k) > 0.0;
        }
        if (!positive) {
            refuseOption("RangeSigma", "'auto' or finite real numbers, more than 0 (one, or one per channel)");
        }
        call.rangeGiven = range;
    }
    job.strength = scalarOption(options, "Strength", 1.0, "a finite real scalar, more than 0",
                                [](double v) { return v > 0.0; });
    readNoise(options, call);
}

// 'Order', 'Taps', 'Threshold', 'GuideSigma' and 'Iterations'.
void readFilter(const mxArray* options, FrontEndCall& call)
{
    ImageJob& job = call.job;
    const double order = scalarOption(options, "Order", 1.0, "1 or 3", [](double v) { return v == 1.0 || v == 3.0; });
    job.order = order == 3.0 ? Order::third : Order::first;
    const mxArray* taps = mxGetField(options, 0, "Taps");
    if (taps != nullptr) {
        if (!finiteVector(taps) || mxGetNumberOfElements(taps) != 3) {
            refuseOption("Taps", "three finite real numbers [a1 a2 a3]");
        }
        for (int k = 0; k < 3; ++k) {
            call.taps[k] = numberAt(taps, k);
        }
        // Taps of one sign keep every weight positive, and a total gain of
        // at most 1 keeps the weights from growing along a line until they
        // overflow: the result is then a weighted average of the image.
        if (!(call.taps[0] <= 0.0 && call.taps[1] <= 0.0 && call.taps[2] <= 0.0) ||
            !(call.taps[0] + call.taps[1] + call.taps[2] >= -1.0)) {
            refuseOption("Taps",
                         "three numbers of 0 or less with a1 + a2 + a3 at least -1 (so that the result stays a "
                         "weighted average)");
        }
    }
    job.taps = job.order == Order::third ? call.taps : nullptr;
    job.threshold =
        scalarOption(options, "Threshold", 0.0, "a finite real scalar, 0 or more", [](double v) { return v >= 0.0; });
    job.guide_sigma = scalarOption(options, "GuideSigma", 0.5, "a finite real scalar, more than 0",
                                   [](double v) { return v > 0.0; });
    // fspecial divides by 2*sigma^2: once that underflows to 0 the kernel is
    // NaN and the edges are lost.
    if (!(2.0 * (job.guide_sigma * job.guide_sigma) > 0.0)) {
        refuseOption("GuideSigma", "at least 1.5e-162 (below, 2*GuideSigma^2 is 0 and the Gaussian kernel has no value)");
    }
    // The iteration schedule divides by sqrt(4^iterations - 1): from 512
    // iterations on, 4^iterations overflows and the result is the input
    // unchanged or NaN everywhere.
    job.iterations = static_cast<std::int32_t>(scalarOption(options, "Iterations", 3.0, "a whole number from 0 to 511",
                                                            [](double v) { return isWhole(v) && v >= 0 && v <= 511; }));
    call.smooth = job.iterations > 0;
}

// 'ColourGuide', 'GuideSmoothing', 'Missing' and 'Threads'.
void readChoices(const mxArray* options, FrontEndCall& call)
{
    ImageJob& job = call.job;
    static const char* const colours[] = {"joint", "luminance", "each"};
    const mxArray* colour = mxGetField(options, 0, "ColourGuide");
    job.colourGuide = colour == nullptr ? ColourGuide::joint
                                        : static_cast<ColourGuide>(choiceOf(colour, "ColourGuide", colours, 3,
                                                                            "'joint', 'luminance' or 'each'"));
    static const char* const smoothings[] = {"internal", "host"};
    const mxArray* smoothing = mxGetField(options, 0, "GuideSmoothing");
    call.smoothing = smoothing != nullptr && choiceOf(smoothing, "GuideSmoothing", smoothings, 2,
                                                      "'internal' or 'host'") == 1
                         ? GuideSmoothing::host
                         : GuideSmoothing::module;
    static const char* const missings[] = {"fill", "propagate", "inpaint"};
    const mxArray* missing = mxGetField(options, 0, "Missing");
    const int filling =
        missing == nullptr ? 0 : choiceOf(missing, "Missing", missings, 3, "'fill', 'propagate' or 'inpaint'");
    job.fillMissing = filling != 1;
    job.keepKnown = filling == 2;
    job.threads = static_cast<int>(scalarOption(options, "Threads", 1.0, "a whole number from 1 to 2^31 - 1",
                                                [](double v) { return isWhole(v) && v >= 1 && v <= 2147483647.0; }));
}

// 'Reference', against the image and the colour guide. Only [] means "no
// reference": any other empty value is taken as a mistake.
void readReference(const mxArray* options, FrontEndCall& call)
{
    ImageJob& job = call.job;
    const PixelImage& img = job.image;
    const mxArray* reference = mxGetField(options, 0, "Reference");
    if (reference != nullptr && !isEmptyDouble(reference)) {
        if (mxGetNumberOfElements(reference) == 0) {
            refuse(kInvalidOption,
                   "edgesmooth: 'Reference' must be an image with the rows and columns of IMG, or [] for none; it is %s.",
                   describe(reference).text);
        }
        job.reference = readPixelArray(reference, kInvalidOption, "'Reference'", 2, "reference");
        job.ownGuide = false;
        if (job.reference.rows != img.rows || job.reference.cols != img.cols) {
            refuse(kInvalidOption, "edgesmooth: 'Reference' must have the rows and columns of IMG (%d x %d).", img.rows,
                   img.cols);
        }
        if (job.reference.frames != 1 && job.reference.frames != img.frames) {
            refuse(kInvalidOption,
                   "edgesmooth: 'Reference' must have one frame, guiding every frame of IMG, or as many as IMG (%d); "
                   "it has %d.",
                   img.frames, job.reference.frames);
        }
        if (job.colourGuide == ColourGuide::each && job.reference.channels != 1 &&
            job.reference.channels != img.channels) {
            refuse(kInvalidOption,
                   "edgesmooth: 'ColourGuide' 'each' pairs the channels of IMG (%d) with those of 'Reference' (%d): "
                   "the reference must have one channel or as many as IMG.",
                   img.channels, job.reference.channels);
        }
    }
}

// 'Mask': the image's rows and columns.
void readMask(const mxArray* options, FrontEndCall& call)
{
    ImageJob& job = call.job;
    const PixelImage& img = job.image;
    const mxArray* mask = mxGetField(options, 0, "Mask");
    if (mask != nullptr && !isEmptyDouble(mask)) {
        // A sparse array stores its nonzeros alone, not a plane to index.
        if (mxIsSparse(mask)) {
            refuse(kInvalidOption, "edgesmooth: 'Mask' must be a full array (full(MASK)); it is %s.",
                   describe(mask).text);
        }
        const mwSize* size = mxGetDimensions(mask);
        const mwSize dims = mxGetNumberOfDimensions(mask);
        const std::size_t layers = dims == 3 ? static_cast<std::size_t>(size[2]) : 1;
        if (!isPixelArray(mask) || dims > 3 || static_cast<std::size_t>(size[0]) != static_cast<std::size_t>(img.rows) ||
            static_cast<std::size_t>(size[1]) != static_cast<std::size_t>(img.cols) ||
            (layers != 1 && layers != static_cast<std::size_t>(img.channels))) {
            char shapes[64] = "";
            if (img.channels > 1) {
                std::snprintf(shapes, sizeof shapes, " or %d x %d x %d", img.rows, img.cols, img.channels);
            }
            refuse(kInvalidOption,
                   "edgesmooth: 'Mask' must be a real %d x %d%s array (a pixel missing in any channel is missing), "
                   "logical or numeric, nonzero where a pixel of IMG is missing, or [] for none; it is %s.",
                   img.rows, img.cols, shapes, describe(mask).text);
        }
        job.mask = readPixelImage(mask, 2, "mask");
        call.masked = maskedPixels(job);
    }
}

// The count of range scales given: several are one per group of channels
// that share a guide ('each' with a reference of several channels).
void checkRangeCount(FrontEndCall& call)
{
    call.groups = groupCount(call.job);
    if (call.rangeGiven != nullptr && mxGetNumberOfElements(call.rangeGiven) != 1 &&
        mxGetNumberOfElements(call.rangeGiven) != static_cast<std::size_t>(call.groups)) {
        refuse(kInvalidOption,
               "edgesmooth: 'RangeSigma' holds %d values; give one, or with 'ColourGuide' 'each' and a reference of "
               "several channels one per channel (%d here).",
               static_cast<int>(mxGetNumberOfElements(call.rangeGiven)), call.groups);
    }
}

// The host's guide smoothing needs its image functions, said before any
// work is done with where they come from; and it takes the public
// modules' steps, which know no missing pixel.
void checkHostSmoothing(const FrontEndCall& call)
{
    const ImageJob& job = call.job;
    const PixelImage& img = job.image;
    if (isEmpty(img) || !call.smooth || call.smoothing != GuideSmoothing::host) {
        return;
    }
    // A noise that grows with the intensity is smoothed stabilised, in
    // planes of the module's own, which it cannot hold across the host's
    // smoothing.
    for (std::int32_t c = 0; call.noiseGiven != nullptr && c < img.channels; ++c) {
        if (givenNoise(call.noiseGiven, img.channels, c).a > 0.0) {
            refuse(kInvalidOption,
                   "edgesmooth: 'NoiseSigma' with a > 0 in its model [a b] needs 'GuideSmoothing' 'internal'.");
        }
    }
    const bool fspecial = hostHasFunction("fspecial");
    const bool imfilter = hostHasFunction("imfilter");
    if (!fspecial || !imfilter) {
        refuse("edgesmooth:missingImageFunctions", "edgesmooth: %s not found; they come with %s.",
               !fspecial && !imfilter ? "fspecial and imfilter" : !fspecial ? "fspecial" : "imfilter",
               hostHasFunction("OCTAVE_VERSION")
                   ? "the image package of Octave Forge: pkg install -forge image, then pkg load image"
                   : "the Image Processing Toolbox");
    }
    if (job.fillMissing && (call.masked > 0 || anyNotFinite(img) || (!job.ownGuide && anyNotFinite(job.reference)))) {
        refuse(kInvalidOption,
               "edgesmooth: 'GuideSmoothing' 'host' does not fill missing pixels (NaN, Inf or 'Mask'): use "
               "'GuideSmoothing' 'internal', or 'Missing' 'propagate' to let them spread.");
    }
}

// Every check of the call, in the order the options are described, then
// those between them and the image; the job filled as they are read.
void readCall(const mxArray* image, const mxArray* options, FrontEndCall& call)
{
    ImageJob& job = call.job;
    job.image = readPixelArray(image, kInvalidImage, "IMG", 1, "image");
    job.reference = job.image;
    job.ownGuide = true;
    if (options == nullptr || mxGetClassID(options) != mxSTRUCT_CLASS || mxGetNumberOfElements(options) != 1) {
        refuseInput(2, "options", "must be a scalar structure of the options by name.");
    }
    readScales(options, call);
    readFilter(options, call);
    readChoices(options, call);
    if (mxGetField(options, 0, "Taps") != nullptr && job.order != Order::third) {
        refuse(kInvalidOption, "edgesmooth: 'Taps' applies to the third-order filter only: give 'Order', 3.");
    }
    readReference(options, call);
    readMask(options, call);
    checkRangeCount(call);
    checkHostSmoothing(call);
}

// A step of the core with the noise 'NoiseSigma' gives, its models made in
// memory of the step's own (run inside runFilter, which frees it on the way
// out).
template <class Step>
void withGivenNoise(const FrontEndCall& call, ImageJob& job, const Step& step)
{
    std::unique_ptr<NoiseModel[]> given;
    if (call.noiseGiven != nullptr) {
        const std::int32_t C = job.image.channels;
        given.reset(new NoiseModel[static_cast<std::size_t>(C)]);
        for (std::int32_t c = 0; c < C; ++c) {
            given[c] = givenNoise(call.noiseGiven, C, c);
        }
    }
    job.noise = given.get();
    step();
    job.noise = nullptr;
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

// The host's guide smoothing between the core's steps: the measures and
// the scales, then for each frame and group the maps made in turn, smoothed
// by the host, and filtered. False where memory could not be had.
bool runWithHostSmoothing(const FrontEndCall& call, const ImageJob& job, JobReport& report, int groups,
                          StageClock::time_point start)
{
    bool done = runFilter([&] {
        ImageJob measured = job;
        withGivenNoise(call, measured, [&] { measureImageJob(measured, report, bestIsa()); });
    });
    ImageJob stack = job;
    stack.sigma_s = &report.sigma_s;
    for (std::int32_t f = 0; done && report.refusedGroup < 0 && f < job.image.frames; ++f) {
        const ImageJob frame = frameJob(stack, f);
        for (int g = 0; done && g < groups; ++g) {
            const auto mapping = StageClock::now();
            const int count = 2 * describe(job.order).lags;
            mxArray* maps[2 * kMostLags] = {};
            MapSource source{&frame, g};
            smoothGuideMapsInTurn(job.guide_sigma, makeMap, &source, maps, count, frame.image);
            report.seconds[static_cast<int>(Stage::maps)] += secondsSince(mapping);
            const auto passing = StageClock::now();
            done = runFilter([&] {
                const OwnCopies copies(maps, count, frame.image);
                double* planes[2 * kMostLags];
                for (int m = 0; m < count; ++m) {
                    planes[m] = copies.plane(m);
                }
                smoothGroupWithMaps(frame, report, g, planes, bestIsa());
            });
            destroyArrays(maps, count);
            report.seconds[static_cast<int>(Stage::passes)] += secondsSince(passing);
        }
    }
    report.seconds[static_cast<int>(Stage::whole)] = secondsSince(start);
    return done;
}

// The module keeps its large planes between calls (common/plane_memory.h)
// under keptPlaneBound(), given back when the host clears the module or
// exits; each call's end gives back what it did not use.
void releasePlanesAtExit()
{
    keepFreedPlanes(0);
}

void keepPlanesBetweenCalls()
{
    mexAtExit(releasePlanesAtExit);
    keepFreedPlanes(keptPlaneBound());
}

// A refusal the core reported, worded for the user.
[[noreturn]] void refuseScales(const FrontEndCall& call, const JobReport& report, const double* span)
{
    if (report.unmeasurable) {
        // 'auto' sums squares of the values and their differences, which
        // overflow from 2^500 on.
        refuse(kInvalidImage,
               "edgesmooth: IMG holds values up to %g, beyond 2^500 (about 3.3e150), where 'auto' cannot measure its "
               "noise and scales (their squares overflow); scale IMG (e.g. img / max(abs(img(:)))), or give both "
               "'SpatialSigma' and 'RangeSigma'.",
               std::fmax(std::fabs(report.imageLow), std::fabs(report.imageHigh)));
    }
    const int g = report.refusedGroup;
    const double sigma_s = report.sigma_s;
    const double sigma_r = report.rangeSigma[g];
    const std::int32_t iterations = call.job.iterations;
    switch (brokenScaleLimit(sigma_s, sigma_r, span[g], iterations)) {
    case ScaleLimit::ratio:
        refuse(kInvalidOption,
               "edgesmooth: 'SpatialSigma' / 'RangeSigma' (%g / %g) must be finite (at most %g); raise 'RangeSigma' "
               "or lower 'SpatialSigma'.",
               sigma_s, sigma_r, DBL_MAX);
    case ScaleLimit::ratioTimesSpan:
        refuse(kInvalidOption,
               "edgesmooth: 'SpatialSigma' / 'RangeSigma' (%g) times the reference's range of values (%g%s) must be "
               "finite (at most %g).",
               sigma_s / sigma_r, span[g], groupOf(call.job, g).guides > 1 ? ", summed over its channels" : "",
               DBL_MAX);
    default:
        refuse(kInvalidOption,
               "edgesmooth: 'SpatialSigma' %g is too large for %d iterations: the first iteration's scale 2^%d * "
               "sqrt(3) * SpatialSigma must be finite (at most %g).",
               sigma_s, iterations, iterations - 1, DBL_MAX);
    }
}

// The lines "identifier message" of the warnings a call draws.
struct Warnings {
    char text[2048] = "";
    std::size_t used = 0;
    void add(const char* identifier, const char* format, ...)
    {
        if (used >= sizeof text) {
            return;
        }
        used += std::snprintf(text + used, sizeof text - used, "%s%s ", used > 0 ? "\n" : "", identifier);
        if (used >= sizeof text) {
            return;
        }
        std::va_list args;
        va_start(args, format);
        used += std::vsnprintf(text + used, sizeof text - used, format, args);
        va_end(args);
    }
};

// Whether a group's range scale keeps no edge at all. Across a link whose
// guide values differ by G the distance is 1 + (sigma_s / sigma_r) G, and a
// pass of spatial scale sigma_H weights it exp(-sqrt(2) d / sigma_H): the
// step takes away exp(-sqrt(2) (sigma_s / sigma_H) G / sigma_r) of the
// weight a flat link passes. Over the iterations' scales sigma_H,i =
// sigma_s sqrt(3) 2^(N-i) / sqrt(4^N - 1) the exponents add up to
// E = sqrt(2) (G / sigma_r) sqrt((4^N - 1) / 3) (2 - 2^(1-N)), whatever
// sigma_s is. Where even the guide's whole span gives E below 0.01, no step
// takes 1% of the weight across it. A guide whose values all lie within
// one level of an 8-bit picture (its span below 1/256) has no edge to keep.
constexpr double kLeastEdgeSpan = 1.0 / 256;

bool keepsNoEdge(double span, double sigma_r, std::int32_t iterations)
{
    const double N = iterations;
    const double E = std::sqrt(2.0) * (span / sigma_r) * std::sqrt((std::pow(4.0, N) - 1.0) / 3.0) *
                     (2.0 - std::pow(2.0, 1.0 - N));
    return E < 0.01;
}

void warnAbout(const FrontEndCall& call, const JobReport& report, const double* span, Warnings& w)
{
    const ImageJob& job = call.job;
    const PixelImage& img = job.image;
    // A mask of the pixels to keep, given where the missing ones are due,
    // names most of the image.
    const Index pixels = planeSize(img.rows, img.cols);
    if (job.fillMissing && call.masked > pixels / 2) {
        w.add("edgesmooth:maskMostlyMissing",
              "edgesmooth: 'Mask' names %lld of the %lld pixels (%.0f%%) as missing (nonzero is missing); if it marks "
              "the pixels to keep, pass ~MASK.",
              static_cast<long long>(call.masked), static_cast<long long>(pixels), 100.0 * call.masked / pixels);
    }
    if (job.ownGuide && img.frames == 1 && img.channels > 4 && job.colourGuide != ColourGuide::each) {
        w.add("edgesmooth:framesAsChannels",
              "edgesmooth: IMG is %d x %d x %d, taken as one image of %d channels under one guide; a stack of %d grey "
              "frames is given as reshape(IMG, %d, %d, 1, %d).",
              img.rows, img.cols, img.channels, img.channels, img.channels, img.rows, img.cols, img.channels);
    }
    // 'RangeSigma', 'Threshold' and the 'auto' estimate read differences in
    // units of [0, 1]: data on another scale is smoothed as if it had no
    // edges or as if it were all edges, without complaint from the filters.
    int guides = 0;
    double mostGiven = 0.0;
    for (int g = 0; g < call.groups; ++g) {
        guides = std::max(guides, groupOf(job, g).guides);
    }
    for (std::size_t k = 0; call.rangeGiven != nullptr && k < mxGetNumberOfElements(call.rangeGiven); ++k) {
        mostGiven = std::fmax(mostGiven, numberAt(call.rangeGiven, k));
    }
    int spanning = -1;  // the first group with values to keep an edge between
    bool noEdge = call.smooth && report.sigma_s > 0.0;
    for (int g = 0; g < call.groups; ++g) {
        if (span[g] >= kLeastEdgeSpan) {
            spanning = spanning < 0 ? g : spanning;
            noEdge = noEdge && keepsNoEdge(span[g], report.rangeSigma[g], job.iterations);
        }
    }
    if (img.cls == PixelClass::logical) {
        w.add("edgesmooth:logicalImage",
              "edgesmooth: IMG is logical: the smoothed result is thresholded back to logical at 0.5, so few pixels "
              "change; pass double(IMG) to keep the smoothed values.");
    } else if (isFloating(img.cls) && !std::isnan(report.imageLow) && !std::isnan(report.imageHigh) &&
               (report.imageHigh > 2.0 || report.imageLow < -1.0)) {
        w.add("edgesmooth:outOfRange",
              "edgesmooth: IMG (%s) holds values from %g to %g, far outside [0, 1], the scale of 'RangeSigma' and "
              "'Threshold'; scale it to [0, 1] (im2double for integer data, or divide by its maximum, e.g. "
              "double(img) / 255).",
              img.cls == PixelClass::single ? "single" : "double", report.imageLow, report.imageHigh);
    } else if (mostGiven > 2.0 * guides) {
        // Differences of an image in [0, 1] are at most 1 in each channel of
        // the guide (a joint guide sums them): a scale above twice that
        // treats no difference as an edge.
        w.add("edgesmooth:rangeSigmaUnits",
              "edgesmooth: 'RangeSigma' %g is in units of IMG scaled to [0, 1], where it keeps no edge: a value for "
              "0-255 data is divided by 255 (e.g. %g for %g).",
              mostGiven, mostGiven / 255.0, mostGiven);
    } else if (spanning >= 0 && noEdge) {
        w.add("edgesmooth:rangeSigmaKeepsNoEdge",
              "edgesmooth: the range scale %g keeps no edge: the guide's values span %g, and even a step that large "
              "takes less than 1%% of the weight across it; lower 'Strength' or 'RangeSigma'.",
              report.rangeSigma[spanning], span[spanning]);
    }
    // The estimate found nothing to smooth away, and no pixel is missing:
    // the call gives back its input as good as unchanged.
    bool noNoise = call.noiseGiven == nullptr && report.noiseA != nullptr && img.channels > 0;
    for (std::int32_t c = 0; noNoise && c < img.channels; ++c) {
        noNoise = report.noiseA[c] == 0.0 && report.noiseB[c] == 0.0;
    }
    noNoise = noNoise && call.masked == 0 && !anyNotFinite(img);
    if (noNoise) {
        w.add("edgesmooth:noNoiseFound",
              "edgesmooth: found no noise in IMG (its estimate is 0 in every channel, as in a clean, flat or "
              "compressed picture), so 'auto' leaves it as good as unchanged; give 'NoiseSigma' (the noise's "
              "deviation), or 'RangeSigma' and 'SpatialSigma', to smooth it.");
    }
    if (report.unfilled > 0) {
        w.add("edgesmooth:unfilled",
              "edgesmooth: %lld missing pixel(s) have no valid pixel within reach of the filter (a region cut off by "
              "edges, or no valid pixel at all): %s.",
              static_cast<long long>(report.unfilled),
              isFloating(img.cls) ? "they are NaN in the result" : "they keep their values");
    }
}

}  // namespace

extern "C" EDGESMOOTH_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                  const mxArray* prhs[])
{
    checkArgumentCount(nrhs, 2, 2, "Number of ARGS must be 2.");
    const auto start = StageClock::now();
    FrontEndCall call;
    readCall(prhs[0], prhs[1], call);
    keepPlanesBetweenCalls();
    ImageJob& job = call.job;
    const PixelImage& image = job.image;
    const int groups = call.groups;

    // The outputs, created before any memory of the module's own. Without an
    // iteration the image is its own result, and with no scale asked for
    // nothing is done.
    const bool empty = isEmpty(image);
    const bool run = !empty && (call.smooth || nlhs > 2);
    plhs[0] = call.smooth ? createPixelImageToFill(image) : mxCreateDoubleMatrix(0, 0, mxREAL);
    const bool automatic = job.sigma_s == nullptr || call.rangeGiven == nullptr;
    mxArray* rangeSigma = mxCreateDoubleMatrix(1, static_cast<mwSize>(empty ? 0 : groups), mxREAL);
    mxArray* spatialSigma = mxCreateDoubleMatrix(1, empty ? 0 : 1, mxREAL);
    // The noise of each channel, where it is estimated or given: its model
    // [a b] (a column of a, one of b), and the deviation a = 0 gives.
    const bool noiseKnown = !empty && (automatic || call.noiseGiven != nullptr);
    const mwSize C = static_cast<mwSize>(noiseKnown ? image.channels : 0);
    mxArray* noise = mxCreateDoubleMatrix(1, C, mxREAL);
    mxArray* model = noiseKnown ? mxCreateDoubleMatrix(C, 2, mxREAL) : nullptr;
    mxArray* stages = mxCreateDoubleMatrix(1, 3 + kStageCount, mxREAL);
    mxArray* span = mxCreateDoubleMatrix(1, static_cast<mwSize>(run ? groups : 0), mxREAL);
    Warnings warnings;

    if (run) {
        job.output = call.smooth ? mxGetData(plhs[0]) : nullptr;
        if (call.rangeGiven != nullptr) {
            // One scale for every group, or one each: the report's own row holds them.
            const bool forEveryGroup = mxGetNumberOfElements(call.rangeGiven) == 1;
            for (int g = 0; g < groups; ++g) {
                mxGetPr(rangeSigma)[g] = numberAt(call.rangeGiven, forEveryGroup ? 0 : static_cast<std::size_t>(g));
            }
            job.sigma_r = mxGetPr(rangeSigma);
        }
        JobReport report{};
        report.rangeSigma = mxGetPr(rangeSigma);
        report.noise = mxGetPr(noise);
        report.noiseA = noiseKnown ? mxGetPr(model) : nullptr;
        report.noiseB = noiseKnown ? mxGetPr(model) + C : nullptr;
        report.span = mxGetPr(span);
        const bool done =
            call.smoothing == GuideSmoothing::module || !call.smooth
                ? runFilter([&] { withGivenNoise(call, job, [&] { runImageJob(job, report, bestIsa(), call.smooth); }); })
                : runWithHostSmoothing(call, job, report, groups, start);
        releaseUnusedPlanes();
        if (!done) {
            releaseKeptPlanes();  // short of memory: none kept for the next call
            raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
        }
        if (report.refusedGroup >= 0) {
            refuseScales(call, report, mxGetPr(span));
        }
        if (call.smooth) {
            keepUnchangedChannels(job, report.sigma_s);
        }
        mxGetPr(spatialSigma)[0] = report.sigma_s;
        double* stage = mxGetPr(stages);
        stage[0] = report.workers;
        for (int i = 0; i < kStageCount; ++i) {
            stage[1 + i] = report.seconds[i];
        }
        stage[1 + kStageCount] = report.evaluations;
        stage[2 + kStageCount] = report.mildest ? 1.0 : 0.0;
        warnAbout(call, report, mxGetPr(span), warnings);
    }
    mxDestroyArray(span);
    // The noise as 'NoiseSigma' takes it back: the deviations where every
    // channel's a is 0, else the models, one row [a b] per channel.
    bool sloped = false;
    for (mwSize c = 0; c < C; ++c) {
        sloped = sloped || mxGetPr(model)[c] > 0.0;
    }
    if (model != nullptr) {
        mxDestroyArray(sloped ? noise : model);
    }
    mxArray* extras[5] = {mxCreateString(warnings.text), rangeSigma, spatialSigma, sloped ? model : noise, stages};
    for (int k = 0; k < 5; ++k) {
        if (nlhs > k + 1) {
            plhs[k + 1] = extras[k];
        } else {
            mxDestroyArray(extras[k]);
        }
    }
}
