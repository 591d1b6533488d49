// The one interface between the modules and the host (MATLAB or Octave).
//
// Everything the entries do with host arrays goes through here: reading and
// checking inputs, creating planes, the host's Gaussian smoothing of the guide
// maps, and running a filter so that none of its C++ exceptions reaches the
// host. The host may end the call inside any host function (an error, a
// refused argument), without returning and without running destructors, so
// nothing here holds memory of its own across a host call.
#pragma once

#include "mex.h"

#include "common/pixel_class.h"
#include "common/plane_memory.h"

#include <cstdint>

// The entry point is a module's one export. GNU toolchains for Windows export
// only what is marked, and elsewhere the modules are built with every other
// symbol hidden, so mexFunction is marked; MSVC's link step exports it by
// name.
#if defined(_WIN32) && defined(__GNUC__)
#define EDGESMOOTH_MEX_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define EDGESMOOTH_MEX_EXPORT __attribute__((visibility("default")))
#else
#define EDGESMOOTH_MEX_EXPORT
#endif

namespace edgesmooth {

// The doubles of an image of class double.
inline const double* doublesOf(const PixelImage& image)
{
    return static_cast<const double*>(image.data);
}

// The identifiers of the modules' errors, one per kind of fault, so that a
// caller's try/catch can tell them apart; the messages say the details.
namespace errorid {
constexpr const char* kBadArgumentCount = "edgesmooth:badArgumentCount";
constexpr const char* kSizeMismatch = "edgesmooth:sizeMismatch";
constexpr const char* kInvalidInput = "edgesmooth:invalidInput";
constexpr const char* kOutOfMemory = "edgesmooth:outOfMemory";
constexpr const char* kHostFunctionFailed = "edgesmooth:hostFunctionFailed";
constexpr const char* kMissingImageFunctions = "edgesmooth:missingImageFunctions";
}  // namespace errorid

// Raises `message` through the host under `identifier`; never returns.
[[noreturn]] void raiseError(const char* identifier, const char* message);

// Ends the call with `message` (edgesmooth:badArgumentCount) unless
// lowest <= nrhs <= highest.
void checkArgumentCount(int nrhs, int lowest, int highest, const char* message);

// Input `position` (1-based) as a one-channel double image; refuses
// anything but a real, full, two-dimensional double matrix within the
// 32-bit size model, naming the input.
PixelImage readImage(const mxArray* input, int position, const char* name);

// A double truncated toward zero; NaN and values outside the 32-bit range give INT32_MIN.
std::int32_t truncateToInt32(double value);

// Input `position` as the coefficient vector a1, a2, a3 (its first three
// stored elements) when given, else `absent`. Refuses anything but a real,
// full double array with three columns and at least three elements.
const double* readCoefficients(int nrhs, const mxArray* prhs[], int position, const double* absent);

// Inputs 1 to 7, shared by both modules: the noisy image, sigma_s, sigma_r,
// then threshold (0), guide_sigma (0.5), iterations (3, truncated toward
// zero) and the reference image where given. Inputs 2 to 6 must be numeric
// or logical arrays with at least one element, of which the first (its real
// part) is taken. The reference must have the noisy image's size; without it
// the noisy image's own data serves, since the reference is only read and
// needs no copy.
struct SmoothingInputs {
    PixelImage noisy;
    double sigma_s;
    double sigma_r;
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    const double* reference;
};
SmoothingInputs readSmoothingInputs(int nrhs, const mxArray* prhs[]);

bool isEmpty(const PixelImage& image);

// A new real double matrix of the image's size.
mxArray* createPlane(const PixelImage& image);

// The same with its elements left unset (no pass clearing the pages), for a
// plane the module writes completely before the host can read it.
mxArray* createPlaneToFill(const PixelImage& image);

// Whether the host has a function `name`: exist(name) is 2 (a file), 3 (a
// compiled module), 5 (a built-in) or 6 (a P-code file); 1 is a variable.
bool hostHasFunction(const char* name);

// Replaces each of the `count` maps by the host's Gaussian smoothing of it.
// First asks the host whether fspecial and imfilter exist (exist(name) is 2,
// 3, 5 or 6 for a function): without them the host's own error names only
// the function, not what to install or load. Then
// one fspecial('gaussian', [k k], guide_sigma) kernel, then
// imfilter(map, kernel, 'replicate') map by map, each unsmoothed map destroyed
// right after its own smoothing. The maps must be real double rows x cols.
void smoothGuideMap(double guide_sigma, mxArray* maps[], int count, const PixelImage& size);

// As smoothGuideMap, but the maps are made one at a time in one plane, each
// smoothed as soon as it is made, so that one unsmoothed plane exists at a
// time rather than `count`: fill(context, m, plane) writes map m over the
// plane's elements and returns false if it could not (the out-of-memory
// error is then raised, every array made so far destroyed). maps[m]
// receives the host's smoothing of map m.
using FillMap = bool (*)(void* context, int map, double* plane);
void smoothGuideMapsInTurn(double guide_sigma, FillMap fill, void* context, mxArray* maps[], int count,
                           const PixelImage& size);

// Copies of the host's smoothed maps (real double planes of the image's
// size) in the module's own memory, for a filter that writes over its maps:
// an array the host returns may share its storage with a variable of the
// caller's (Octave hands back a function's kept result as it is), which
// the module must not change. Made inside runFilter (the allocation may
// throw) and freed there, before the host is called again.
class OwnCopies {
public:
    OwnCopies(mxArray* const maps[], int count, const PixelImage& size);
    double* plane(int m) const { return planes_.get() + static_cast<std::ptrdiff_t>(m) * size_; }

private:
    std::ptrdiff_t size_;
    PlaneBuffer planes_;
};

// Destroys maps[count-1] down to maps[0].
void destroyArrays(mxArray* maps[], int count);

// Runs `filter` (host-free code: no host call inside) and reports whether it
// completed; an exception from it (an allocation failure) is caught here.
template <class Filter>
bool runFilter(Filter&& filter) noexcept
{
    try {
        filter();
        return true;
    } catch (...) {
        return false;
    }
}

// The message for a filter that could not complete.
extern const char* const kFilterFailedMessage;

// Ends the call with "Input <position> (<name>) <what>".
[[noreturn]] void refuseInput(int position, const char* name, const char* what);

// Input `position` (1-based) as the first element (its real part) of a
// numeric or logical array, refused unless it has one, as inputs 2 to 6 of
// SmoothingInputs are read.
double readNumericScalar(const mxArray* prhs[], int position, const char* name);

// Input `position` as a whole number from `lowest` to `highest`, read as
// readNumericScalar reads; refused with `what` otherwise.
double readWholeNumber(const mxArray* prhs[], int position, const char* name, double lowest, double highest,
                       const char* what);

// Input `position` as a real, full double array of exactly `count`
// elements, refused with `what` otherwise.
const double* readDoubles(const mxArray* prhs[], int position, const char* name, std::size_t count, const char* what);

// Whether every side of an array and its count of elements are below 2^31,
// as the modules' 32-bit sizes hold them.
bool fitsSizeModel(const mxArray* a);

// Input `position` as an image of any class the front end takes (double,
// single, logical, an integer class): real, full, of two to four
// dimensions (M x N x C x F: F frames) and fewer than 2^31 elements; anything else is refused,
// naming the input.
PixelImage readPixelImage(const mxArray* input, int position, const char* name);

// A new array of the image's class and size (M x N, M x N x C or
// M x N x C x F), for a
// module to fill: its elements left unset, but a logical one's, which the
// host has no unset form for.
mxArray* createPixelImageToFill(const PixelImage& image);

// A new 1 x n double row holding `values`.
mxArray* createRow(const double* values, int n);

}  // namespace edgesmooth
