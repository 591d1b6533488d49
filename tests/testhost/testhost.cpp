#include "testhost.h"

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Data lives in buffers of exactly stored * element-size bytes, allocated on
// their own, so a module that reads past the end of an array, or through a
// pointer it kept after destroying the array, is caught by AddressSanitizer.
// The header of an array the module destroys stays allocated (marked) until
// run() ends: handles stay unique within a call, which is what makes a second
// destroy of the same array recognisable.
struct mxArray_tag {
    mxClassID classId = mxDOUBLE_CLASS;
    std::vector<std::size_t> dims;
    bool complex = false;
    bool sparse = false;
    bool destroyed = false;
    std::size_t stored = 0;          // elements held: numel, or 1 for a sparse array
    double* real = nullptr;          // double class
    unsigned char* bytes = nullptr;  // every other class
    unsigned char* imag = nullptr;   // imaginary part of a complex array
    std::vector<std::pair<std::string, mxArray*>> fields;  // of a 1 x 1 structure, owned by it
};

namespace {

// Deliberately not a std::exception: a module that catches std::exception
// around its own code must still let the host's error through.
struct HostError {
    std::string message;
    std::string identifier;  // empty for an error raised without one
};

std::size_t elementSize(mxClassID c)
{
    switch (c) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
        return 2;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
    case mxFUNCTION_CLASS:
        return sizeof(void*);
    default:  // logical, char (one byte, as in Octave), unknown, void
        return 1;
    }
}

const char* className(mxClassID c)
{
    static const char* const names[] = {"unknown", "cell",   "struct", "logical", "char",   "void",
                                        "double",  "single", "int8",   "uint8",   "int16",  "uint16",
                                        "int32",   "uint32", "int64",  "uint64",  "function"};
    const int i = static_cast<int>(c);
    return i >= 0 && i <= static_cast<int>(mxFUNCTION_CLASS) ? names[i] : "unknown";
}

// As the host reports shapes: at least two dimensions, no trailing singleton
// dimensions beyond the second.
std::vector<std::size_t> normalisedDims(std::vector<std::size_t> dims)
{
    while (dims.size() < 2) {
        dims.push_back(1);
    }
    while (dims.size() > 2 && dims.back() == 1) {
        dims.pop_back();
    }
    return dims;
}

std::size_t countElements(const std::vector<std::size_t>& dims)
{
    std::size_t total = 1;
    for (std::size_t d : dims) {
        if (d != 0 && total > SIZE_MAX / d) {
            throw std::bad_alloc();
        }
        total *= d;
    }
    return total;
}

// Far more elements than any test creates, far fewer than a size-only image
// describes: a module that lets such an image through meets the host's
// out-of-memory error here rather than the machine's.
constexpr std::size_t kMostCreatedElements = std::size_t{1} << 27;

// Zero-filled unless `cleared` is false: then the data is left as the heap
// gives it.
mxArray* newArray(mxClassID classId, std::vector<std::size_t> dims, bool complex, bool sparse,
                  bool cleared = true)
{
    mxArray* a = new mxArray_tag;
    a->classId = classId;
    a->dims = normalisedDims(std::move(dims));
    a->complex = complex;
    a->sparse = sparse;
    a->stored = sparse ? 1 : countElements(a->dims);
    const std::size_t size = elementSize(classId);
    if (a->stored > SIZE_MAX / size) {
        delete a;
        throw std::bad_alloc();
    }
    if (classId == mxDOUBLE_CLASS) {
        a->real = cleared ? new double[a->stored]() : new double[a->stored];
    } else {
        a->bytes = cleared ? new unsigned char[a->stored * size]() : new unsigned char[a->stored * size];
    }
    if (complex) {
        a->imag = cleared ? new unsigned char[a->stored * size]() : new unsigned char[a->stored * size];
    }
    return a;
}

void freeData(mxArray* a)
{
    delete[] a->real;
    delete[] a->bytes;
    delete[] a->imag;
    a->real = nullptr;
    a->bytes = nullptr;
    a->imag = nullptr;
}

void deleteArray(mxArray* a)
{
    if (a != nullptr) {
        for (auto& field : a->fields) {
            deleteArray(field.second);
        }
        freeData(a);
        delete a;
    }
}

const unsigned char* dataBytes(const mxArray* a)
{
    return a->real != nullptr ? reinterpret_cast<const unsigned char*>(a->real) : a->bytes;
}

std::size_t dataSize(const mxArray* a)
{
    return a->stored * elementSize(a->classId);
}

bool isRealFullDouble(const mxArray* a)
{
    return a->classId == mxDOUBLE_CLASS && !a->complex && !a->sparse;
}

std::string text(const mxArray* a)
{
    return std::string(reinterpret_cast<const char*>(dataBytes(a)), dataSize(a));
}

std::string lower(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Everything an input consists of, to tell whether the module wrote to it.
std::string snapshot(const mxArray* a)
{
    if (a == nullptr) {
        return "null";
    }
    std::string s;
    s += std::to_string(static_cast<int>(a->classId)) + (a->complex ? "c" : "r") + (a->sparse ? "s" : "f");
    for (std::size_t d : a->dims) {
        s += " " + std::to_string(d);
    }
    s += ":";
    s.append(reinterpret_cast<const char*>(dataBytes(a)), dataSize(a));
    if (a->imag != nullptr) {
        s.append(reinterpret_cast<const char*>(a->imag), dataSize(a));
    }
    for (const auto& field : a->fields) {
        s += " " + field.first + "=" + snapshot(field.second);
    }
    return s;
}

[[noreturn]] void fatal(const char* operation, const char* what)
{
    std::fprintf(stderr, "testhost: %s on %s\n", operation, what);
    std::abort();
}

const mxArray* readable(const mxArray* a, const char* operation)
{
    if (a == nullptr) {
        fatal(operation, "a null array");
    }
    if (a->destroyed) {
        fatal(operation, "an array the call already destroyed");
    }
    return a;
}

struct Owned {
    mxArray* array;
    int id;
};

struct PendingFailure {
    std::string function;
    int occurrence;
    testhost::Misshape misshape;  // kRaise: the host raises; else the result is misshapen
};

// The host's view of the call in progress.
struct RunState {
    bool active = false;
    testhost::Call* call = nullptr;
    std::vector<const mxArray*> inputs;
    std::vector<Owned> owned;  // in hand-over order
    int nextId = 1;
    int fspecialCalls = 0;
    int imfilterCalls = 0;
};

RunState gRun;

// What the module registered through mexAtExit.
void (*gAtExit)(void) = nullptr;

std::vector<PendingFailure> gPendingFailures;
std::vector<std::string> gHidden;  // functions the next run()'s host does not have
bool gModuleCalled = false;  // run() is inside its call of the module
int gHostDepth = 0;          // host operations under way
void (*gHostCallHook)() = nullptr;
bool gIdentityImfilter = false;
bool gCheckInputs = true;
bool gMarkUnset = true;

// Marks a host operation that can hand over an array or end the call, for
// the module-heap watch of testhost::moduleIsRunning().
struct HostOperation {
    HostOperation()
    {
        if (gModuleCalled && gHostDepth++ == 0 && gHostCallHook != nullptr) {
            gHostCallHook();
        }
    }
    ~HostOperation()
    {
        if (gModuleCalled) {
            --gHostDepth;
        }
    }
    HostOperation(const HostOperation&) = delete;
    HostOperation& operator=(const HostOperation&) = delete;
};

const Owned* findOwned(const mxArray* a)
{
    for (const Owned& o : gRun.owned) {
        if (o.array == a) {
            return &o;
        }
    }
    return nullptr;
}

std::string nameOf(const mxArray* a)
{
    if (a == nullptr) {
        return "null";
    }
    for (std::size_t i = 0; i < gRun.inputs.size(); ++i) {
        if (gRun.inputs[i] == a) {
            return "in" + std::to_string(i + 1);
        }
    }
    if (const Owned* o = findOwned(a)) {
        return "#" + std::to_string(o->id);
    }
    return "?";
}

void logLine(const std::string& line)
{
    if (gRun.active) {
        gRun.call->log.push_back(line);
    }
}

// Registers an array the host gives to the module; returns " #<id>" for the log.
std::string handOver(mxArray* a)
{
    if (!gRun.active) {
        return "";
    }
    const int id = gRun.nextId++;
    gRun.owned.push_back(Owned{a, id});
    return " #" + std::to_string(id);
}

// How this call of `function` is to fail (kNone: not at all); counts the call.
testhost::Misshape takePendingFailure(const std::string& function)
{
    using testhost::Misshape;
    if (!gRun.active) {
        return Misshape::kNone;
    }
    int calls = 0;
    if (function == "fspecial") {
        calls = ++gRun.fspecialCalls;
    } else if (function == "imfilter") {
        calls = ++gRun.imfilterCalls;
    } else {
        return Misshape::kNone;
    }
    for (auto it = gPendingFailures.begin(); it != gPendingFailures.end(); ++it) {
        if (it->function == function && it->occurrence == calls) {
            const Misshape how = it->misshape;
            gPendingFailures.erase(it);
            return how;
        }
    }
    return Misshape::kNone;
}

[[noreturn]] void raise(const std::string& message, const std::string& identifier = "")
{
    throw HostError{message, identifier};
}

// Octave squares sigma with the C library's pow at run time; with a literal
// exponent the compiler would substitute sigma * sigma.
double square(double x)
{
    volatile double two = 2.0;
    return std::pow(x, two);
}

// fspecial('gaussian', [m n], sigma) in the order of operations of Octave's
// image package: squared offsets from the centre summed row offset first, the
// exponential of minus that over 2 sigma^2, then each element divided by the
// column-major running sum of all of them.
mxArray* gaussianKernel(std::size_t m, std::size_t n, double sigma)
{
    mxArray* kernel = newArray(mxDOUBLE_CLASS, {m, n}, false, false);
    double* f = kernel->real;
    const double rowHalf = (static_cast<double>(m) - 1.0) / 2.0;
    const double colHalf = (static_cast<double>(n) - 1.0) / 2.0;
    const double denominator = 2.0 * square(sigma);
    for (std::size_t j = 0; j < n; ++j) {
        const double y = -colHalf + static_cast<double>(j);
        for (std::size_t i = 0; i < m; ++i) {
            const double x = -rowHalf + static_cast<double>(i);
            const double dist = (0.0 + x * x) + y * y;
            f[i + j * m] = std::exp(-dist / denominator);
        }
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < m * n; ++k) {
        sum += f[k];
    }
    for (std::size_t k = 0; k < m * n; ++k) {
        f[k] = f[k] / sum;
    }
    return kernel;
}

// imfilter(map, kernel, 'replicate') for a 2-D double map: correlation, the
// map extended by repeating its border, result of the map's size. Octave pads
// with floor(size/2) on both sides and drops the first padded line of an even
// kernel size, so the kernel's anchor sits at (size - 1) / 2. Each output
// element accumulates from zero over kernel columns from last to first and,
// within one, kernel rows from last to first, the order of Octave's inner 2-D
// convolution with the kernel turned by 180 degrees.
mxArray* correlateReplicate(const mxArray* map, const mxArray* kernel)
{
    const std::ptrdiff_t rows = static_cast<std::ptrdiff_t>(map->dims[0]);
    const std::ptrdiff_t cols = static_cast<std::ptrdiff_t>(map->dims[1]);
    const std::ptrdiff_t kRows = static_cast<std::ptrdiff_t>(kernel->dims[0]);
    const std::ptrdiff_t kCols = static_cast<std::ptrdiff_t>(kernel->dims[1]);
    const std::ptrdiff_t top = (kRows - 1) / 2;
    const std::ptrdiff_t left = (kCols - 1) / 2;
    const double* in = map->real;
    const double* f = kernel->real;
    mxArray* result = newArray(mxDOUBLE_CLASS, {map->dims[0], map->dims[1]}, false, false);
    double* out = result->real;
    for (std::ptrdiff_t c = 0; c < cols; ++c) {
        for (std::ptrdiff_t r = 0; r < rows; ++r) {
            double acc = 0.0;
            for (std::ptrdiff_t q = kCols - 1; q >= 0; --q) {
                const std::ptrdiff_t col = std::min(std::max(c + q - left, std::ptrdiff_t{0}), cols - 1);
                for (std::ptrdiff_t p = kRows - 1; p >= 0; --p) {
                    const std::ptrdiff_t row = std::min(std::max(r + p - top, std::ptrdiff_t{0}), rows - 1);
                    acc = acc + f[p + q * kRows] * in[row + col * rows];
                }
            }
            out[r + c * rows] = acc;
        }
    }
    return result;
}

const char* const kFspecialShape =
    "testhost: fspecial takes (\"gaussian\", 1x2 double [m n], 1x1 double sigma) and gives one result";
const char* const kImfilterShape =
    "testhost: imfilter takes (M x N double map, 2-D double kernel, \"replicate\") and gives one result";

mxArray* hostFspecial(int nlhs, int nrhs, mxArray* prhs[], testhost::Misshape failing)
{
    if (gRun.active) {
        testhost::Call& call = *gRun.call;
        if (nrhs >= 2 && prhs[1]->classId == mxDOUBLE_CLASS) {
            call.fspecialSize.assign(prhs[1]->real, prhs[1]->real + prhs[1]->stored);
        }
        if (nrhs >= 3 && prhs[2]->classId == mxDOUBLE_CLASS && prhs[2]->stored > 0) {
            call.fspecialSigma = prhs[2]->real[0];
        }
    }
    if (failing != testhost::Misshape::kNone) {
        raise("testhost: fspecial failed");
    }
    const std::vector<std::size_t> row{1, 2};
    const std::vector<std::size_t> one{1, 1};
    if (nlhs != 1 || nrhs != 3 || prhs[0]->classId != mxCHAR_CLASS || lower(text(prhs[0])) != "gaussian" ||
        !isRealFullDouble(prhs[1]) || prhs[1]->dims != row || !isRealFullDouble(prhs[2]) ||
        prhs[2]->dims != one) {
        raise(kFspecialShape);
    }
    // Octave checks every length for "> 0" before any for being whole.
    const double* lengths = prhs[1]->real;
    for (int d = 0; d < 2; ++d) {
        if (!(lengths[d] > 0.0)) {
            raise("fspecial (\"gaussian\"): LENGTHS must be greater than 0.000000");
        }
    }
    for (int d = 0; d < 2; ++d) {
        if (std::isfinite(lengths[d]) && lengths[d] != std::floor(lengths[d])) {
            raise("fspecial (\"gaussian\"): LENGTHS must be integer");
        }
        if (!(lengths[d] <= 16777216.0)) {
            raise("testhost: fspecial size too large");
        }
    }
    const double sigma = prhs[2]->real[0];
    if (!(sigma > 0.0)) {  // NaN too; +Inf passes and gives a flat kernel, as in Octave
        raise("fspecial (\"gaussian\"): SIGMA must be greater than 0.000000");
    }
    const std::size_t m = static_cast<std::size_t>(lengths[0]);
    const std::size_t n = static_cast<std::size_t>(lengths[1]);
    if (m * n > 16777216u) {
        raise("testhost: fspecial size too large");
    }
    return gaussianKernel(m, n, sigma);
}

// The result of a shadowing imfilter that returns the wrong thing: the
// correct result cut by a row or a column, or of another class or complexity.
mxArray* misshapen(mxArray* result, testhost::Misshape how)
{
    using testhost::Misshape;
    std::vector<std::size_t> dims = result->dims;
    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    switch (how) {
    case Misshape::kFewerRows: dims[0] -= dims[0] > 0 ? 1 : 0; break;
    case Misshape::kFewerColumns: dims[1] -= dims[1] > 0 ? 1 : 0; break;
    case Misshape::kSingle: classId = mxSINGLE_CLASS; break;
    case Misshape::kComplex: complex = true; break;
    default: return result;
    }
    mxArray* other = newArray(classId, dims, complex, false);
    deleteArray(result);
    return other;
}

mxArray* hostImfilter(int nlhs, int nrhs, mxArray* prhs[], testhost::Misshape failing)
{
    using testhost::Misshape;
    if (gRun.active && nrhs >= 3 && prhs[2]->classId == mxCHAR_CLASS) {
        gRun.call->imfilterOptions.push_back(text(prhs[2]));
    }
    if (failing == Misshape::kRaise) {
        raise("testhost: imfilter failed");
    }
    if (nlhs != 1 || nrhs != 3 || prhs[0]->classId != mxDOUBLE_CLASS || prhs[0]->dims.size() != 2 ||
        !isRealFullDouble(prhs[1]) || prhs[1]->dims.size() != 2 || prhs[1]->stored == 0 ||
        prhs[2]->classId != mxCHAR_CLASS || lower(text(prhs[2])) != "replicate") {
        raise(kImfilterShape);
    }
    if (prhs[0]->complex || prhs[0]->sparse || prhs[0]->stored == 0) {
        raise("imfilter: IM must be an image");
    }
    if (gIdentityImfilter) {
        mxArray* copy = newArray(mxDOUBLE_CLASS, {prhs[0]->dims[0], prhs[0]->dims[1]}, false, false);
        std::copy(prhs[0]->real, prhs[0]->real + prhs[0]->stored, copy->real);
        return copy;
    }
    return misshapen(correlateReplicate(prhs[0], prhs[1]), failing);
}

bool hidden(const std::string& function)
{
    return gRun.active && std::find(gHidden.begin(), gHidden.end(), function) != gHidden.end();
}

// exist(name) for one char argument: 2 (a file on the path) for fspecial and
// imfilter unless hidden, else 0.
mxArray* hostExist(int nlhs, int nrhs, mxArray* prhs[])
{
    if (nlhs != 1 || nrhs != 1 || prhs[0]->classId != mxCHAR_CLASS) {
        raise("testhost: exist takes one name and gives one result");
    }
    const std::string name = text(prhs[0]);
    mxArray* result = newArray(mxDOUBLE_CLASS, {1, 1}, false, false);
    result->real[0] = (name == "fspecial" || name == "imfilter") && !hidden(name) ? 2.0 : 0.0;
    return result;
}

mxArray* callHostFunction(const std::string& function, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[])
{
    const testhost::Misshape failing = takePendingFailure(function);
    if (function == "exist" && plhs != nullptr && nrhs >= 0 && (nrhs == 0 || prhs != nullptr) &&
        std::all_of(prhs, prhs + nrhs, [](const mxArray* a) { return a != nullptr && !a->destroyed; })) {
        return hostExist(nlhs, nrhs, prhs);
    }
    if ((function != "fspecial" && function != "imfilter") || hidden(function)) {
        raise("testhost: no host function \"" + function + "\" here");
    }
    if (plhs == nullptr || nrhs < 0 || (nrhs > 0 && prhs == nullptr)) {
        raise(function == "fspecial" ? kFspecialShape : kImfilterShape);
    }
    for (int i = 0; i < nrhs; ++i) {
        if (prhs[i] == nullptr) {
            raise("testhost: argument " + std::to_string(i + 1) + " of " + function + " is null");
        }
        if (prhs[i]->destroyed) {
            raise("testhost: argument " + std::to_string(i + 1) + " of " + function + " was already destroyed");
        }
    }
    return function == "fspecial" ? hostFspecial(nlhs, nrhs, prhs, failing)
                                  : hostImfilter(nlhs, nrhs, prhs, failing);
}

// Every element of a new uninitialised array holds a signalling NaN (and
// every byte of one of another class 0xA5): an element the module leaves
// unwritten stands out in any bitwise comparison, and arithmetic on it
// gives NaN.
constexpr std::uint64_t kUnsetBits = 0x7ff4dead0badf00du;

// Unmarked, a new uninitialised array is left as a host leaves it: the
// module's first write touches its pages.
void markUnset(mxArray* a, mxClassID classId)
{
    if (!gMarkUnset) {
        return;
    }
    if (a->real != nullptr) {
        for (std::size_t i = 0; i < a->stored; ++i) {
            std::memcpy(&a->real[i], &kUnsetBits, sizeof(double));
        }
    } else {
        std::memset(a->bytes, 0xA5, a->stored * elementSize(classId));
    }
    if (a->imag != nullptr) {
        std::memset(a->imag, 0xA5, a->stored * elementSize(classId));
    }
}

// The log line of a created array: its sizes, then the class unless double.
std::string creationLine(const char* operation, const std::string& size, mxClassID classId,
                         mxComplexity complexity, const std::string& id)
{
    std::string line = std::string(operation) + " " + size;
    if (classId != mxDOUBLE_CLASS) {
        line += std::string(" ") + className(classId);
    }
    return line + (complexity == mxCOMPLEX ? " complex" : "") + id;
}

// "AxBxC", and whether the element count is one the host can make.
std::string shapeText(const std::vector<std::size_t>& shape, bool& tooLarge)
{
    std::string size;
    std::size_t elements = 1;
    for (std::size_t d : shape) {
        size += (size.empty() ? "" : "x") + std::to_string(d);
        elements = d != 0 && elements > kMostCreatedElements / d ? kMostCreatedElements + 1 : elements * d;
    }
    tooLarge = elements > kMostCreatedElements;
    return size;
}

// A numeric array made by `operation`: the host's out-of-memory end, logged
// "<operation> AxB -> failed", for more than kMostCreatedElements; else
// zero-filled, or with every element marked unset (markUnset), handed to
// the call and logged.
mxArray* createNumeric(const char* operation, const std::vector<std::size_t>& shape, mxClassID classId,
                       mxComplexity complexity, bool unset)
{
    bool tooLarge = false;
    const std::string size = shapeText(shape, tooLarge);
    if (tooLarge) {
        logLine(std::string(operation) + " " + size + " -> failed");
        raise("testhost: out of memory for a " + size + " array");
    }
    mxArray* a = newArray(classId, shape, complexity == mxCOMPLEX, false, !unset);
    if (unset) {
        markUnset(a, classId);
    }
    const std::string id = handOver(a);
    logLine(creationLine(operation, size, classId, complexity, id));
    return a;
}

}  // namespace

extern "C" {

double* mxGetPr(const mxArray* a)
{
    readable(a, "mxGetPr");
    return a->real != nullptr ? a->real : reinterpret_cast<double*>(a->bytes);
}

size_t mxGetM(const mxArray* a)
{
    return readable(a, "mxGetM")->dims[0];
}

size_t mxGetN(const mxArray* a)
{
    readable(a, "mxGetN");
    std::size_t n = 1;
    for (std::size_t d = 1; d < a->dims.size(); ++d) {
        n *= a->dims[d];
    }
    return n;
}

double mxGetScalar(const mxArray* a)
{
    readable(a, "mxGetScalar");
    // The host defines no value for these; MATLAB's own mxGetScalar is
    // undefined on them, so a module that asks is stopped here.
    switch (a->classId) {
    case mxCELL_CLASS: fatal("mxGetScalar", "a cell array");
    case mxSTRUCT_CLASS: fatal("mxGetScalar", "a structure array");
    case mxFUNCTION_CLASS: fatal("mxGetScalar", "a function handle");
    case mxUNKNOWN_CLASS:
    case mxVOID_CLASS: fatal("mxGetScalar", "an array of no numeric class");
    default: break;
    }
    if (countElements(a->dims) == 0) {
        fatal("mxGetScalar", "an empty array");
    }
    const unsigned char* p = dataBytes(a);
    auto first = [p](auto value) {
        std::memcpy(&value, p, sizeof value);
        return static_cast<double>(value);
    };
    switch (a->classId) {
    case mxDOUBLE_CLASS: return a->real[0];
    case mxSINGLE_CLASS: return first(float{});
    case mxINT8_CLASS: return first(std::int8_t{});
    case mxUINT8_CLASS: return first(std::uint8_t{});
    case mxINT16_CLASS: return first(std::int16_t{});
    case mxUINT16_CLASS: return first(std::uint16_t{});
    case mxINT32_CLASS: return first(std::int32_t{});
    case mxUINT32_CLASS: return first(std::uint32_t{});
    case mxINT64_CLASS: return first(std::int64_t{});
    case mxUINT64_CLASS: return first(std::uint64_t{});
    case mxLOGICAL_CLASS:
    case mxCHAR_CLASS: return first(std::uint8_t{});
    default: fatal("mxGetScalar", "an array of no numeric class");
    }
}

bool mxIsNumeric(const mxArray* a)
{
    const mxClassID c = readable(a, "mxIsNumeric")->classId;
    return c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS;
}

bool mxIsLogical(const mxArray* a)
{
    return readable(a, "mxIsLogical")->classId == mxLOGICAL_CLASS;
}

bool mxIsDouble(const mxArray* a)
{
    return readable(a, "mxIsDouble")->classId == mxDOUBLE_CLASS;
}

bool mxIsComplex(const mxArray* a)
{
    return readable(a, "mxIsComplex")->complex;
}

bool mxIsSparse(const mxArray* a)
{
    return readable(a, "mxIsSparse")->sparse;
}

mwSize mxGetNumberOfDimensions(const mxArray* a)
{
    return readable(a, "mxGetNumberOfDimensions")->dims.size();
}

size_t mxGetNumberOfElements(const mxArray* a)
{
    return countElements(readable(a, "mxGetNumberOfElements")->dims);
}

const mwSize* mxGetDimensions(const mxArray* a)
{
    return readable(a, "mxGetDimensions")->dims.data();
}

mxClassID mxGetClassID(const mxArray* a)
{
    return readable(a, "mxGetClassID")->classId;
}

void* mxGetData(const mxArray* a)
{
    readable(a, "mxGetData");
    return a->real != nullptr ? static_cast<void*>(a->real) : static_cast<void*>(a->bytes);
}

mxArray* mxGetField(const mxArray* a, mwIndex index, const char* name)
{
    readable(a, "mxGetField");
    if (a->classId != mxSTRUCT_CLASS || index != 0 || name == nullptr) {
        return nullptr;
    }
    for (const auto& field : a->fields) {
        if (field.first == name) {
            return field.second;
        }
    }
    return nullptr;
}

int mxGetString(const mxArray* a, char* text, mwSize length)
{
    readable(a, "mxGetString");
    if (length == 0) {
        return 1;
    }
    text[0] = '\0';
    if (a->classId != mxCHAR_CLASS) {
        return 1;
    }
    const std::size_t n = std::min<std::size_t>(a->stored, length - 1);
    std::memcpy(text, a->bytes, n);
    text[n] = '\0';
    return n == a->stored ? 0 : 1;
}

mxArray* mxCreateLogicalArray(mwSize ndim, const mwSize* dims)
{
    const HostOperation operation;
    return createNumeric("mxCreateLogicalArray", std::vector<std::size_t>(dims, dims + ndim), mxLOGICAL_CLASS, mxREAL,
                         false);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity)
{
    const HostOperation operation;
    return createNumeric("mxCreateDoubleMatrix", {m, n}, mxDOUBLE_CLASS, complexity, false);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity)
{
    const HostOperation operation;
    return createNumeric("mxCreateNumericMatrix", {m, n}, classId, complexity, false);
}

mxArray* mxCreateUninitNumericMatrix(size_t m, size_t n, mxClassID classId, mxComplexity complexity)
{
    const HostOperation operation;
    return createNumeric("mxCreateUninitNumericMatrix", {m, n}, classId, complexity, true);
}

mxArray* mxCreateUninitNumericArray(size_t ndim, size_t* dims, mxClassID classId, mxComplexity complexity)
{
    const HostOperation operation;
    return createNumeric("mxCreateUninitNumericArray", std::vector<std::size_t>(dims, dims + ndim), classId,
                         complexity, true);
}

mxArray* mxCreateString(const char* str)
{
    const HostOperation operation;
    const std::string s = str != nullptr ? str : "";
    mxArray* a = newArray(mxCHAR_CLASS, {1, s.size()}, false, false);
    std::memcpy(a->bytes, s.data(), s.size());
    const std::string id = handOver(a);
    logLine("mxCreateString " + s + id);
    return a;
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity)
{
    const HostOperation operation;
    return createNumeric("mxCreateNumericArray", std::vector<std::size_t>(dims, dims + ndim), classId,
                         complexity, false);
}

void mxDestroyArray(mxArray* a)
{
    const HostOperation operation;
    if (!gRun.active) {
        deleteArray(a);
        return;
    }
    if (a == nullptr) {
        logLine("mxDestroyArray null");
        return;
    }
    const Owned* o = findOwned(a);
    if (o != nullptr && !a->destroyed) {
        logLine("mxDestroyArray #" + std::to_string(o->id));
        freeData(a);
        a->destroyed = true;
        return;
    }
    logLine("mxDestroyArray " + nameOf(a) + " -> bad");
    ++gRun.call->badDestroys;
}

void mexErrMsgTxt(const char* message)
{
    const HostOperation operation;
    const std::string m = message != nullptr ? message : "";
    logLine("mexErrMsgTxt " + m);
    raise(m);
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    const HostOperation operation;
    char text[4096] = "";
    if (format != nullptr) {
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    const std::string id = identifier != nullptr ? identifier : "";
    logLine("mexErrMsgIdAndTxt " + id + " " + text);
    raise(text, id);
}

int mexAtExit(void (*function)(void))
{
    gAtExit = function;
    return 0;
}

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    const HostOperation operation;
    const std::string function = name != nullptr ? name : "";
    std::string line = "mexCallMATLAB " + function;
    for (int i = 0; i < nrhs && prhs != nullptr; ++i) {
        line += " " + nameOf(prhs[i]);
    }
    mxArray* result = nullptr;
    try {
        result = callHostFunction(function, nlhs, plhs, nrhs, prhs);
    } catch (const HostError&) {
        logLine(line + " -> failed");
        throw;
    }
    plhs[0] = result;
    logLine(line + " ->" + handOver(result));
    return 0;
}

}  // extern "C"

namespace testhost {

mxArray* doubleMatrix(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor)
{
    if (columnMajor.size() != countElements({rows, cols})) {
        throw std::invalid_argument("testhost::doubleMatrix: need rows * cols values");
    }
    mxArray* a = newArray(mxDOUBLE_CLASS, {rows, cols}, false, false);
    std::copy(columnMajor.begin(), columnMajor.end(), a->real);
    return a;
}

mxArray* scalar(double value)
{
    return doubleMatrix(1, 1, {value});
}

mxArray* array(mxClassID classId, const std::vector<std::size_t>& dims, bool complex, bool sparse)
{
    return newArray(classId, dims, complex, sparse);
}

mxArray* sizeOnly(const std::vector<std::size_t>& dims)
{
    mxArray* a = new mxArray_tag;
    a->dims = normalisedDims(dims);
    a->real = new double[0];
    return a;
}

mxArray* text(const std::string& text)
{
    mxArray* a = newArray(mxCHAR_CLASS, {1, text.size()}, false, false);
    std::memcpy(a->bytes, text.data(), text.size());
    return a;
}

mxArray* structure(const std::vector<std::pair<std::string, mxArray*>>& fields)
{
    mxArray* a = newArray(mxSTRUCT_CLASS, {1, 1}, false, false);
    a->fields = fields;
    return a;
}

void release(mxArray* a)
{
    deleteArray(a);
}

std::vector<double> values(const mxArray* a)
{
    if (a == nullptr || a->destroyed || !isRealFullDouble(a)) {
        throw std::invalid_argument("testhost::values: not a live, full, real double array");
    }
    return std::vector<double>(a->real, a->real + a->stored);
}

void failNext(const std::string& functionName, int occurrence)
{
    gPendingFailures.push_back(PendingFailure{functionName, occurrence, Misshape::kRaise});
}

void hideNext(const std::string& functionName)
{
    gHidden.push_back(functionName);
}

void misshapeNextImfilter(Misshape how, int occurrence)
{
    gPendingFailures.push_back(PendingFailure{"imfilter", occurrence, how});
}

Call::Call(Call&& other) noexcept
{
    *this = std::move(other);
}

Call& Call::operator=(Call&& other) noexcept
{
    if (this != &other) {
        deleteArray(output);
        raised = other.raised;
        message = std::move(other.message);
        identifier = std::move(other.identifier);
        log = std::move(other.log);
        fspecialSize = std::move(other.fspecialSize);
        fspecialSigma = other.fspecialSigma;
        imfilterOptions = std::move(other.imfilterOptions);
        output = std::exchange(other.output, nullptr);
        outputsSet = other.outputsSet;
        laterOutputs = std::move(other.laterOutputs);
        leaked = other.leaked;
        reclaimed = other.reclaimed;
        badDestroys = other.badDestroys;
        inputsChanged = other.inputsChanged;
    }
    return *this;
}

Call::~Call()
{
    deleteArray(output);
}

Call run(MexFunction f, int nlhs, const std::vector<const mxArray*>& inputs)
{
    Call call;
    gRun = RunState{};
    gRun.active = true;
    gRun.call = &call;
    gRun.inputs = inputs;

    std::vector<std::string> before;
    for (const mxArray* in : inputs) {
        before.push_back(gCheckInputs ? snapshot(in) : std::string());
    }
    std::vector<const mxArray*> prhs(inputs);
    std::vector<mxArray*> plhs(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);

    std::exception_ptr escaped;
    gModuleCalled = true;
    gHostDepth = 0;
    try {
        f(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
        gModuleCalled = false;
    } catch (const HostError& e) {
        gModuleCalled = false;
        call.raised = true;
        call.message = e.message;
        call.identifier = e.identifier;
    } catch (...) {
        gModuleCalled = false;
        escaped = std::current_exception();
    }

    call.outputsSet = static_cast<int>(std::count_if(plhs.begin(), plhs.end(), [](mxArray* a) { return a != nullptr; }));
    const bool returned = !call.raised && !escaped;
    if (returned && plhs[0] != nullptr && plhs[0]->destroyed && findOwned(plhs[0]) != nullptr) {
        ++call.badDestroys;  // the module destroyed its own output
    }
    if (returned) {
        for (std::size_t k = 1; k < plhs.size(); ++k) {
            mxArray* a = plhs[k];
            const bool fromCall = a != nullptr && !a->destroyed && findOwned(a) != nullptr;
            call.laterOutputs.push_back(fromCall && isRealFullDouble(a)
                                            ? std::vector<double>(a->real, a->real + a->stored)
                                            : std::vector<double>());
        }
    }
    for (const Owned& o : gRun.owned) {
        mxArray* a = o.array;
        if (!a->destroyed) {
            if (!returned) {
                ++call.reclaimed;
            } else if (a == plhs[0]) {
                call.output = a;
                continue;
            } else if (std::find(plhs.begin(), plhs.end(), a) == plhs.end()) {
                ++call.leaked;
            }
        }
        deleteArray(a);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (gCheckInputs && snapshot(inputs[i]) != before[i]) {
            ++call.inputsChanged;
        }
    }

    gRun = RunState{};
    gPendingFailures.clear();
    gHidden.clear();
    if (escaped) {
        std::rethrow_exception(escaped);
    }
    return call;
}

bool moduleIsRunning()
{
    return gModuleCalled && gHostDepth == 0;
}

void setMarkUnset(bool on)
{
    gMarkUnset = on;
}

void setIdentityImfilter(bool on)
{
    gIdentityImfilter = on;
}

void setCheckInputs(bool on)
{
    gCheckInputs = on;
}

bool clearModule()
{
    void (*function)(void) = gAtExit;
    gAtExit = nullptr;
    if (function != nullptr) {
        function();
    }
    return function != nullptr;
}

void setHostCallHook(void (*hook)())
{
    gHostCallHook = hook;
}

}  // namespace testhost
