/*
 * Turns the host's arrays into plain pointers, 32-bit sizes and doubles for the modules, and
 * creates the arrays they hand back. A reader tests class and form first, then takes the data
 * pointer, then the sizes, and any refusal goes through raiseError, which does not return, so code
 * after a check may rely on it. The pointers handed out still belong to the host's arrays. Guide
 * maps are smoothed by calls of the host's own functions: one kernel is made for all maps, and
 * each result is checked for class and size before a filter may read it.
 */
#include "host/mex_interface.h"

#include "common/kernel_radius.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace edgesmooth {

namespace {

// Equal to INT32_MAX, so a side that passes this limit keeps its value in the casts to
// std::int32_t further down.
constexpr std::size_t kMaxSide = 2147483647u;      // 2^31 - 1
constexpr std::size_t kMaxElements = 2147483647u;  // M*N below 2^31

// The data and size of a real, full, two-dimensional double matrix; `valid`
// is false for any other array. The data is read before the dimensions:
// Octave turns a range, diagonal or permutation matrix into a full one when
// its data is asked for, and loses the dimensions it made for the earlier form.
struct Matrix {
    // To be tested before the other fields: an array of three dimensions leaves here with `data`
    // set but `valid` false and both sizes 0.
    bool valid;
    const double* data;
    std::size_t rows;
    std::size_t cols;
};

Matrix readMatrix(const mxArray* a)
{
    Matrix m{false, nullptr, 0, 0};
    // The class is settled before mxGetPr, since the pointer is later read as one real double per
    // element with no gaps.
    if (a == nullptr || !mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) {
        return m;
    }
    m.data = mxGetPr(a);
    // mxGetN multiplies every dimension after the first, so without this test a 4x5x3 array would
    // pass as a 4x15 matrix.
    if (mxGetNumberOfDimensions(a) != 2) {
        return m;
    }
    m.rows = mxGetM(a);
    m.cols = mxGetN(a);
    m.valid = true;
    return m;
}

// The text lives on the stack: no heap memory may be held when the host's
// error call ends the call.
[[noreturn]] void raiseInputError(int position, const char* name, const char* what)
{
    char text[256];
    // snprintf cuts a message that is too long and still terminates it, so a long name or reason
    // cannot overrun the buffer.
    std::snprintf(text, sizeof text, "Input %d (%s) %s", position, name, what);
    raiseError(errorid::kInvalidInput, text);
}

// Input `position` (1-based) read with mxGetScalar: its first element, the
// real part of a complex one, 1 for true. The host defines mxGetScalar only
// for an array with an element to read, and not for cells or structures; of
// the rest, numeric and logical arrays are taken (a char array is text).
double readScalar(const mxArray* prhs[], int position, const char* name)
{
    const mxArray* input = prhs[position - 1];
    // The order matters: null is ruled out before the host is asked about the array, and the
    // element count is tested before mxGetScalar reads the first element.
    if (input == nullptr || !(mxIsNumeric(input) || mxIsLogical(input)) ||
        mxGetNumberOfElements(input) == 0) {
        raiseInputError(position, name, "must be a numeric scalar.");
    }
    return mxGetScalar(input);
}

double readOptionalScalar(int nrhs, const mxArray* prhs[], int position, const char* name,
                          double absent)
{
    // The default stands in only for an argument left off the end of the call. An empty array
    // passed in its place counts as given, and readScalar refuses it.
    return nrhs >= position ? readScalar(prhs, position, name) : absent;
}

// Without a reference the result is the noisy image's own pointer, so the two may be the same
// memory and neither may be written through.
const double* readReference(int nrhs, const mxArray* prhs[], int position, const PixelImage& noisy)
{
    if (nrhs < position) {
        return doublesOf(noisy);
    }
    const Matrix reference = readMatrix(prhs[position - 1]);
    if (!reference.valid) {
        raiseInputError(position, "reference",
                        "must be a real, full, two-dimensional double matrix.");
    }
    // Rows and columns are compared separately, so a transposed reference, 3x4 against 4x3, is
    // refused although the element counts agree.
    if (reference.rows != static_cast<std::size_t>(noisy.rows) ||
        reference.cols != static_cast<std::size_t>(noisy.cols)) {
        raiseError(errorid::kSizeMismatch, "Noisy image size must match reference image size.");
    }
    return reference.data;
}

}  // namespace

bool hostHasFunction(const char* name)
{
    mxArray* text = mxCreateString(name);
    mxArray* found = nullptr;
    mexCallMATLAB(1, &found, 1, &text, "exist");
    mxDestroyArray(text);
    // Any answer without a numeric or logical element to read counts as 0, that is, as not found.
    // The value is taken out before the array holding it is destroyed.
    const double kind = found != nullptr && (mxIsNumeric(found) || mxIsLogical(found)) &&
                                mxGetNumberOfElements(found) > 0
                            ? mxGetScalar(found)
                            : 0.0;
    mxDestroyArray(found);
    return kind == 2 || kind == 3 || kind == 5 || kind == 6;
}

namespace {

// Asks for both functions before judging either, so that one message can name everything that is
// absent.
void requireImageFunctions()
{
    const bool fspecial = hostHasFunction("fspecial");
    const bool imfilter = hostHasFunction("imfilter");
    if (fspecial && imfilter) {
        return;
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s not found: the guide maps are smoothed with fspecial and imfilter, which come "
                  "with the Image Processing Toolbox in MATLAB and with the image package in "
                  "Octave (pkg install -forge image, then pkg load image).",
                  !fspecial && !imfilter ? "fspecial and imfilter" : !fspecial ? "fspecial" : "imfilter");
    raiseError(errorid::kMissingImageFunctions, text);
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be visible in this source file only.
const char* const kFilterFailedMessage =
    "Out of memory: the filter's scratch planes could not be allocated.";

void raiseError(const char* identifier, const char* message)
{
    // The message goes in as an argument, never as the format: it may hold a '%'.
    mexErrMsgIdAndTxt(identifier, "%s", message);
    // Returning from a [[noreturn]] function is undefined behaviour, and the compiler cannot tell
    // from the host's declaration that the call above does not return; abort closes that path.
    std::abort();  // the host's error call does not return
}

void checkArgumentCount(int nrhs, int lowest, int highest, const char* message)
{
    if (nrhs < lowest || nrhs > highest) {
        raiseError(errorid::kBadArgumentCount, message);
    }
}

PixelImage readImage(const mxArray* input, int position, const char* name)
{
    const Matrix image = readMatrix(input);
    if (!image.valid) {
        raiseInputError(position, name, "must be a real, full, two-dimensional double matrix.");
    }
    const std::size_t rows = image.rows;
    const std::size_t cols = image.cols;
    // Dividing instead of multiplying keeps the test itself from overflowing, and the test for 0
    // rows guards the division. With 50000 rows the quotient is 42949: that many columns pass,
    // 42950 are refused.
    if (rows > kMaxSide || cols > kMaxSide || (rows != 0 && cols > kMaxElements / rows)) {
        raiseInputError(position, name, "is too large: at most 2^31 - 1 elements are supported.");
    }
    return PixelImage{image.data, PixelClass::double_, static_cast<std::int32_t>(rows),
                      static_cast<std::int32_t>(cols), 1};
}

std::int32_t truncateToInt32(double value)
{
    // The cast is defined only if the truncated value fits, so both bounds are open and the lower
    // lies one below INT32_MIN: -2147483648.9 truncates to -2147483648 and is accepted. NaN fails
    // both comparisons and falls through, as do the infinities.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<std::int32_t>(value);
    }
    return INT32_MIN;
}

const double* readCoefficients(int nrhs, const mxArray* prhs[], int position, const double* absent)
{
    if (nrhs < position) {
        return absent;
    }
    const mxArray* input = prhs[position - 1];
    if (input == nullptr || !mxIsDouble(input) || mxIsComplex(input) || mxIsSparse(input)) {
        raiseInputError(position, "a", "must be a real, full double array.");
    }
    const double* a = mxGetPr(input);  // before the size, as in readMatrix
    // A 0x3 array passes the column count but holds nothing to read.
    if (mxGetN(input) != 3 || mxGetNumberOfElements(input) < 3) {
        raiseError(errorid::kInvalidInput, "a array length must be 3.");
    }
    // Elements are stored column by column, so the caller gets the coefficients in order only from
    // a 1x3 row; a 2x3 array yields (1,1), (2,1), (1,2).
    return a;
}

// Inputs 1 to 3 are read without a look at nrhs, so the caller must have run checkArgumentCount
// with a lower limit of at least 3. The noisy image comes first because the reference is compared
// with it or replaced by it.
SmoothingInputs readSmoothingInputs(int nrhs, const mxArray* prhs[])
{
    SmoothingInputs in{};
    in.noisy = readImage(prhs[0], 1, "noisy image");
    in.sigma_s = readScalar(prhs, 2, "sigma_s");
    in.sigma_r = readScalar(prhs, 3, "sigma_r");
    in.threshold = readOptionalScalar(nrhs, prhs, 4, "threshold", 0.0);
    in.guide_sigma = readOptionalScalar(nrhs, prhs, 5, "guide_sigma", 0.5);
    // The default goes through the same truncation as a given value: 2.9 gives 2, and NaN gives
    // INT32_MIN.
    in.iterations = truncateToInt32(readOptionalScalar(nrhs, prhs, 6, "iterations", 3.0));
    in.reference = readReference(nrhs, prhs, 7, in.noisy);
    return in;
}

bool isEmpty(const PixelImage& image)
{
    return image.rows == 0 || image.cols == 0 || image.channels == 0 || image.frames == 0;
}

// The elements start at zero, which suits a plane that may not be written in full.
mxArray* createPlane(const PixelImage& image)
{
    return mxCreateDoubleMatrix(static_cast<mwSize>(image.rows), static_cast<mwSize>(image.cols),
                                mxREAL);
}

mxArray* createPlaneToFill(const PixelImage& image)
{
    // The sizes are cast to size_t here but to mwSize in createPlane, because this host function
    // takes size_t even where mwSize is a 32-bit int.
    return mxCreateUninitNumericMatrix(static_cast<std::size_t>(image.rows),
                                       static_cast<std::size_t>(image.cols), mxDOUBLE_CLASS, mxREAL);
}

namespace {

// fspecial('gaussian', [k k], guide_sigma), after the check that the host has
// the image functions.
mxArray* guideKernel(double guide_sigma)
{
    // Runs before any array is created, so a refusal has nothing to clean up.
    requireImageFunctions();
    const double k = guideKernelWidth(guide_sigma);
    mxArray* shape = mxCreateString("gaussian");
    // Two elements, the kernel's height and width, both set to k for a square kernel.
    mxArray* width = mxCreateNumericMatrix(1, 2, mxDOUBLE_CLASS, mxREAL);
    mxArray* sigma = mxCreateNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
    mxGetPr(width)[0] = k;
    mxGetPr(width)[1] = k;
    mxGetPr(sigma)[0] = guide_sigma;
    // fspecial takes its arguments by position: type, size, sigma. The three arrays remain this
    // function's to destroy after the call, while the kernel passes to the caller.
    mxArray* kernelArgs[3] = {shape, width, sigma};
    mxArray* kernel = nullptr;
    mexCallMATLAB(1, &kernel, 3, kernelArgs, "fspecial");
    mxDestroyArray(sigma);
    mxDestroyArray(width);
    mxDestroyArray(shape);
    return kernel;
}

// Destroys none of its arguments; the callers reuse the kernel and boundary for the next map and
// destroy them after the last.
mxArray* smoothedByHost(mxArray* map, mxArray* kernel, mxArray* boundary)
{
    mxArray* filterArgs[3] = {map, kernel, boundary};
    mxArray* smoothed = nullptr;
    mexCallMATLAB(1, &smoothed, 3, filterArgs, "imfilter");
    return smoothed;
}

// The filter reads a smoothed map as rows x cols doubles: a shadowing
// imfilter that returns anything else must not be read past its end.
void requireImageSized(const mxArray* smoothed, const PixelImage& size)
{
    const Matrix result = readMatrix(smoothed);
    if (!result.valid || result.rows != static_cast<std::size_t>(size.rows) ||
        result.cols != static_cast<std::size_t>(size.cols)) {
        raiseError(errorid::kHostFunctionFailed,
                   "imfilter did not return a real double matrix of the image's size.");
    }
}

}  // namespace

void smoothGuideMap(double guide_sigma, mxArray* maps[], int count, const PixelImage& size)
{
    mxArray* kernel = guideKernel(guide_sigma);
    mxArray* boundary = mxCreateString("replicate");
    // The kernel and boundary text serve every map, so fspecial runs once however many maps there
    // are.
    for (int m = 0; m < count; ++m) {
        mxArray* smoothed = smoothedByHost(maps[m], kernel, boundary);
        // Freeing each source before the next smoothing keeps the peak at count + 1 planes: three
        // for two maps, not four.
        mxDestroyArray(maps[m]);
        // Stored before the check, so that maps[m] no longer points at the destroyed array if the
        // check raises an error.
        maps[m] = smoothed;
        requireImageSized(smoothed, size);
    }
    mxDestroyArray(boundary);
    mxDestroyArray(kernel);
}

void smoothGuideMapsInTurn(double guide_sigma, FillMap fill, void* context, mxArray* maps[], int count,
                           const PixelImage& size)
{
    mxArray* kernel = guideKernel(guide_sigma);
    mxArray* boundary = mxCreateString("replicate");
    // Its elements start unset and later hold the previous map, so `fill` has to write every one
    // of them each time.
    mxArray* plane = createPlaneToFill(size);
    for (int m = 0; m < count; ++m) {
        // Failure must come back as false: nothing here catches an exception, so a `fill` that may
        // throw has to wrap its work, as runFilter does.
        if (!fill(context, m, mxGetPr(plane))) {
            mxDestroyArray(plane);
            mxDestroyArray(boundary);
            mxDestroyArray(kernel);
            // Only maps[0] to maps[m-1] hold arrays at this point, so m is the count: a failure at
            // map 2 destroys maps[1], then maps[0]. The cleanup has to precede raiseError, after
            // which nothing here runs.
            destroyArrays(maps, m);
            raiseError(errorid::kOutOfMemory, kFilterFailedMessage);
        }
        maps[m] = smoothedByHost(plane, kernel, boundary);
        requireImageSized(maps[m], size);
    }
    mxDestroyArray(plane);
    mxDestroyArray(boundary);
    mxDestroyArray(kernel);
}

// size_ is declared before planes_ and so is initialised first, as newPlane's argument needs. Its
// type keeps the total from overflowing 32 bits: two planes of 30000x40000 hold 2.4e9 doubles
// together, though each alone is below 2^31.
OwnCopies::OwnCopies(mxArray* const maps[], int count, const PixelImage& size)
    : size_(static_cast<std::ptrdiff_t>(size.rows) * size.cols), planes_(newPlane(size_ * count))
{
    for (int m = 0; m < count; ++m) {
        const double* from = mxGetPr(maps[m]);
        // Map m starts m * size_ doubles into the one buffer, the offset plane(m) computes. Each
        // source must hold size_ doubles, which requireImageSized has established for maps from
        // the smoothing functions above.
        std::copy(from, from + size_, planes_.get() + m * size_);
    }
}

void destroyArrays(mxArray* maps[], int count)
{
    for (int m = count - 1; m >= 0; --m) {
        mxDestroyArray(maps[m]);
    }
}

// Gives other source files the message format of raiseInputError, which is local to this one.
void refuseInput(int position, const char* name, const char* what)
{
    raiseInputError(position, name, what);
}

double readNumericScalar(const mxArray* prhs[], int position, const char* name)
{
    return readScalar(prhs, position, name);
}

double readWholeNumber(const mxArray* prhs[], int position, const char* name, double lowest, double highest,
                       const char* what)
{
    const double v = readScalar(prhs, position, name);
    // Written as a negated range test so that NaN, which fails every comparison, is refused. The
    // floor test then rejects fractions such as 2.5; an infinity equals its own floor, so only
    // finite limits keep it out.
    if (!(v >= lowest && v <= highest) || v != std::floor(v)) {
        raiseInputError(position, name, what);
    }
    return v;
}

const double* readDoubles(const mxArray* prhs[], int position, const char* name, std::size_t count, const char* what)
{
    const mxArray* input = prhs[position - 1];
    if (input == nullptr || !mxIsDouble(input) || mxIsComplex(input) || mxIsSparse(input)) {
        raiseInputError(position, name, what);
    }
    const double* values = mxGetPr(input);  // before the size, as in readMatrix
    // Only the number of elements counts, not the shape: for a count of 6, arrays of 1x6, 6x1 and
    // 2x3 all pass and are read in storage order.
    if (mxGetNumberOfElements(input) != count) {
        raiseInputError(position, name, what);
    }
    return values;
}

namespace {

// MATLAB declares the sizes of mxCreateUninitNumericArray size_t even under
// its 32-bit array-dims interface, Octave its own mwSize: the host's
// declaration decides.
template <class Count, class Size>
mxArray* createUninitArray(mxArray* (*create)(Count, Size*, mxClassID, mxComplexity), int ndim,
                           const std::int32_t* sizes, mxClassID classId)
{
    using Dim = typename std::remove_const<Size>::type;
    // A writable local copy, because the host's function may take a pointer to non-const sizes;
    // remove_const covers a declaration with const ones. There is room for four dimensions, so
    // ndim must not exceed 4.
    Dim dims[4] = {};
    for (int d = 0; d < ndim; ++d) {
        dims[d] = static_cast<Dim>(sizes[d]);
    }
    return create(static_cast<Count>(ndim), dims, classId, mxREAL);
}


// Leaves `cls` untouched when it returns false, which happens for classes that hold no pixels,
// such as char, cell and structure.
bool pixelClassOf(mxClassID id, PixelClass& cls)
{
    switch (id) {
    case mxDOUBLE_CLASS: cls = PixelClass::double_; return true;
    case mxSINGLE_CLASS: cls = PixelClass::single; return true;
    case mxLOGICAL_CLASS: cls = PixelClass::logical; return true;
    case mxINT8_CLASS: cls = PixelClass::int8; return true;
    case mxUINT8_CLASS: cls = PixelClass::uint8; return true;
    case mxINT16_CLASS: cls = PixelClass::int16; return true;
    case mxUINT16_CLASS: cls = PixelClass::uint16; return true;
    case mxINT32_CLASS: cls = PixelClass::int32; return true;
    case mxUINT32_CLASS: cls = PixelClass::uint32; return true;
    case mxINT64_CLASS: cls = PixelClass::int64; return true;
    case mxUINT64_CLASS: cls = PixelClass::uint64; return true;
    default: return false;
    }
}

// The inverse of pixelClassOf. Double leaves the switch by its break and takes the final return,
// which also gives the function a value on every path.
mxClassID classIdOf(PixelClass cls)
{
    switch (cls) {
    case PixelClass::single: return mxSINGLE_CLASS;
    case PixelClass::logical: return mxLOGICAL_CLASS;
    case PixelClass::int8: return mxINT8_CLASS;
    case PixelClass::uint8: return mxUINT8_CLASS;
    case PixelClass::int16: return mxINT16_CLASS;
    case PixelClass::uint16: return mxUINT16_CLASS;
    case PixelClass::int32: return mxINT32_CLASS;
    case PixelClass::uint32: return mxUINT32_CLASS;
    case PixelClass::int64: return mxINT64_CLASS;
    case PixelClass::uint64: return mxUINT64_CLASS;
    case PixelClass::double_: break;
    }
    return mxDOUBLE_CLASS;
}

}  // namespace

bool fitsSizeModel(const mxArray* a)
{
    const mwSize* dims = mxGetDimensions(a);
    std::size_t elements = 1;
    for (mwSize k = 0; k < mxGetNumberOfDimensions(a); ++k) {
        const std::size_t side = static_cast<std::size_t>(dims[k]);
        // Tested before the multiplication, so the product cannot overflow. Once a side of 0 has
        // made the product 0, later sides are held to kMaxSide alone.
        if (side > kMaxSide || (side != 0 && elements > kMaxElements / side)) {
            return false;
        }
        elements *= side;
    }
    return true;
}

// The data is read before the dimensions, for the reason readMatrix gives.
PixelImage readPixelImage(const mxArray* input, int position, const char* name)
{
    const char* what = "must be a real, full numeric or logical array of two to four dimensions.";
    PixelClass cls = PixelClass::double_;
    // pixelClassOf comes last because it also sets `cls`, which is then the image's class whenever
    // this test lets the input through.
    if (input == nullptr || !(mxIsNumeric(input) || mxIsLogical(input)) || mxIsComplex(input) ||
        mxIsSparse(input) || !pixelClassOf(mxGetClassID(input), cls)) {
        raiseInputError(position, name, what);
    }
    const void* data = mxGetData(input);
    const mwSize ndim = mxGetNumberOfDimensions(input);
    if (ndim < 2 || ndim > 4) {
        raiseInputError(position, name, what);
    }
    // Has to come before the casts to 32 bits below, which keep their values only within this
    // limit.
    if (!fitsSizeModel(input)) {
        raiseInputError(position, name, "is too large: at most 2^31 - 1 elements are supported.");
    }
    const mwSize* dims = mxGetDimensions(input);
    const std::size_t rows = static_cast<std::size_t>(dims[0]);
    const std::size_t cols = static_cast<std::size_t>(dims[1]);
    // The host lists only ndim sizes, so dims[2] and dims[3] are read only where they exist, and
    // an absent dimension counts as 1: 480x640x3 is three channels of one frame.
    const std::size_t channels = ndim >= 3 ? static_cast<std::size_t>(dims[2]) : 1;
    const std::size_t frames = ndim == 4 ? static_cast<std::size_t>(dims[3]) : 1;
    return PixelImage{data, cls, static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols),
                      static_cast<std::int32_t>(channels), static_cast<std::int32_t>(frames)};
}

mxArray* createPixelImageToFill(const PixelImage& image)
{
    // Trailing dimensions of 1 are dropped, but a channel count of 1 stays when there are several
    // frames, so 480x640x1x5 keeps its four dimensions and the frames do not turn into channels.
    const int ndim = image.frames != 1 ? 4 : image.channels != 1 ? 3 : 2;
    if (image.cls == PixelClass::logical) {
        const mwSize dims[4] = {static_cast<mwSize>(image.rows), static_cast<mwSize>(image.cols),
                                static_cast<mwSize>(image.channels), static_cast<mwSize>(image.frames)};
        return mxCreateLogicalArray(static_cast<mwSize>(ndim), dims);
    }
    const std::int32_t sizes[4] = {image.rows, image.cols, image.channels, image.frames};
    // Passing the host's function itself lets the template take the size types from its
    // declaration, so the same line compiles against either host.
    return createUninitArray(mxCreateUninitNumericArray, ndim, sizes, classIdOf(image.cls));
}

// Copies the values, so the caller's array need not outlive the call; n = 0 gives a 1x0 row.
mxArray* createRow(const double* values, int n)
{
    mxArray* row = mxCreateDoubleMatrix(1, static_cast<mwSize>(n), mxREAL);
    double* to = mxGetPr(row);
    for (int i = 0; i < n; ++i) {
        to[i] = values[i];
    }
    return row;
}

}  // namespace edgesmooth
