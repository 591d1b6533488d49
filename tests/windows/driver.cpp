// Loads the three modules as a host does and runs each over one table of
// calls through the test host, writing what every call did: whether it
// raised and with which message, the host calls it made, what it left
// behind, and the bits of its output; for the front end's module also the
// workers its stages ran on, so its threads are seen to start, join and
// give the same bits on both systems. Built for Windows (LoadLibrary) and
// Linux (dlopen) from this one source, so the two result files must agree
// byte for byte.
//
//   driver <edgesmooth_single module> <edgesmooth_triple module> <edgesmooth_mex module> <result file>
//
// Exits 1 when a call does not do what its case expects (a fixed message, or
// an output of the input's size, and in every case no leak, no bad destroy
// and unchanged inputs); the result file is complete either way.
#include "testhost.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

testhost::MexFunction loadEntry(const char* path)
{
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        std::fprintf(stderr, "driver: cannot load %s (error %lu)\n", path, GetLastError());
        return nullptr;
    }
    FARPROC entry = GetProcAddress(module, "mexFunction");
    testhost::MexFunction f = nullptr;
    static_assert(sizeof entry == sizeof f, "function pointers of one size");
    std::memcpy(&f, &entry, sizeof f);
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "driver: cannot load %s (%s)\n", path, dlerror());
        return nullptr;
    }
    void* entry = dlsym(module, "mexFunction");
    testhost::MexFunction f = nullptr;
    std::memcpy(&f, &entry, sizeof f);
#endif
    if (f == nullptr) {
        std::fprintf(stderr, "driver: %s has no mexFunction\n", path);
    }
    return f;
}

// A noisy image, the same on every platform: a ramp along the rows with a
// step halfway, plus noise from a 64-bit LCG of up to 1/8. Every value is a
// whole number of 2^-20, exact in a double.
mxArray* image(std::size_t rows, std::size_t cols, std::uint64_t seed)
{
    std::vector<double> v(rows * cols);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t i = 0; i < rows; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = static_cast<double>(state >> 47) / 1048576.0;
            v[i + j * rows] = static_cast<double>(j) / 32.0 + (2 * j >= cols ? 0.5 : 0.0) + noise;
        }
    }
    return testhost::doubleMatrix(rows, cols, v);
}

mxArray* num(double value) { return testhost::scalar(value); }

mxArray* matrix(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor)
{
    return testhost::doubleMatrix(rows, cols, columnMajor);
}

mxArray* other(mxClassID classId, const std::vector<std::size_t>& dims, bool complex = false,
               bool sparse = false)
{
    return testhost::array(classId, dims, complex, sparse);
}

enum Module { kSingle, kTriple };

struct Case {
    const char* name;
    Module module;
    std::function<std::vector<mxArray*>()> inputs;
    // The message the call must raise (its beginning for the messages that
    // name an input); null when it must return an output.
    const char* raises;
    const char* failFunction = nullptr;  // a host function made to fail, and which call of it
    int failOccurrence = 1;
};

const char* const kArgs7 = "Number of ARGS must be between 3 and 7.";
const char* const kArgs8 = "Number of ARGS must be between 3 and 8.";
const char* const kSize = "Noisy image size must match reference image size.";
const char* const kLength = "a array length must be 3.";

// The noisy image, its reference and the coefficients of the typical calls.
mxArray* noisy() { return image(7, 9, 1); }
mxArray* reference() { return image(7, 9, 2); }
mxArray* coefficients() { return matrix(1, 3, {-0.6, -0.25, -0.1}); }

// All seven inputs at values other than the defaults, and `a` as input 8 when given.
std::vector<mxArray*> fullCall(mxArray* a = nullptr)
{
    std::vector<mxArray*> in{noisy(), num(6.0), num(0.2), num(0.05), num(1.0), num(2.7), reference()};
    if (a != nullptr) {
        in.push_back(a);
    }
    return in;
}

// The test host builds its Gaussian kernel with the C library's exp; for
// guide_sigma 0.5 and 1, the only values used here, glibc and MinGW-w64 give
// the same kernel bits.
std::vector<Case> cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"single defaults", kSingle, [] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3)}; }, nullptr},
        {"single every input", kSingle, [] { return fullCall(); }, nullptr},
        {"single NaN iterations", kSingle,
         [nan] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3), num(0.0), num(0.5), num(nan)}; }, nullptr},
        // Large enough that the filters' thousands of exp calls would show a
        // C library whose exp differs in the last bit from another's.
        {"single 48x40", kSingle, [] { return std::vector<mxArray*>{image(48, 40, 4), num(8.0), num(0.4)}; }, nullptr},
        {"single one row", kSingle, [] { return std::vector<mxArray*>{image(1, 6, 3), num(3.0), num(0.5)}; }, nullptr},
        {"single empty", kSingle, [] { return std::vector<mxArray*>{matrix(0, 3, {}), num(3.0), num(0.5)}; }, nullptr},
        {"single two inputs", kSingle, [] { return std::vector<mxArray*>{noisy(), num(4.0)}; }, kArgs7},
        {"single eight inputs", kSingle, [] { return fullCall(coefficients()); }, kArgs7},
        {"single transposed reference", kSingle,
         [] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3), num(0.0), num(0.5), num(3.0), image(9, 7, 2)}; },
         kSize},
        {"single uint8 image", kSingle,
         [] { return std::vector<mxArray*>{other(mxUINT8_CLASS, {7, 9}), num(4.0), num(0.3)}; }, "Input 1 "},
        {"single complex image", kSingle,
         [] { return std::vector<mxArray*>{other(mxDOUBLE_CLASS, {7, 9}, true), num(4.0), num(0.3)}; }, "Input 1 "},
        {"single 3-D image", kSingle,
         [] { return std::vector<mxArray*>{other(mxDOUBLE_CLASS, {7, 9, 2}), num(4.0), num(0.3)}; }, "Input 1 "},
        {"single sparse reference", kSingle,
         [] {
             return std::vector<mxArray*>{noisy(), num(4.0), num(0.3), num(0.0), num(0.5), num(3.0),
                                          other(mxDOUBLE_CLASS, {7, 9}, false, true)};
         },
         "Input 7 "},
        {"single fspecial fails", kSingle, [] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3)}; },
         "testhost: fspecial failed", "fspecial"},
        {"single second imfilter fails", kSingle, [] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3)}; },
         "testhost: imfilter failed", "imfilter", 2},

        {"triple defaults", kTriple, [] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3)}; }, nullptr},
        {"triple every input", kTriple, [] { return fullCall(coefficients()); }, nullptr},
        {"triple a from a 2x3", kTriple, [] { return fullCall(matrix(2, 3, {-0.6, -0.25, -0.1, 9.0, 9.0, 9.0})); },
         nullptr},
        {"triple 48x40", kTriple,
         [] {
             return std::vector<mxArray*>{image(48, 40, 4), num(8.0), num(0.4), num(0.0), num(0.5), num(3.0),
                                          image(48, 40, 4), coefficients()};
         },
         nullptr},
        {"triple two inputs", kTriple, [] { return std::vector<mxArray*>{noisy(), num(4.0)}; }, kArgs8},
        {"triple nine inputs", kTriple,
         [] {
             std::vector<mxArray*> in = fullCall(coefficients());
             in.push_back(num(1.0));
             return in;
         },
         kArgs8},
        {"triple transposed reference", kTriple,
         [] {
             return std::vector<mxArray*>{noisy(), num(4.0), num(0.3), num(0.0), num(0.5), num(3.0), image(9, 7, 2),
                                          matrix(3, 1, {-1.0, 0.0, 0.0})};
         },
         kSize},
        {"triple a 3x1", kTriple, [] { return fullCall(matrix(3, 1, {-1.0, 0.0, 0.0})); }, kLength},
        {"triple a 1x4", kTriple, [] { return fullCall(matrix(1, 4, {-1.0, 0.0, 0.0, 0.0})); }, kLength},
        {"triple a 0x3", kTriple, [] { return fullCall(matrix(0, 3, {})); }, kLength},
        {"triple a uint8", kTriple, [] { return fullCall(other(mxUINT8_CLASS, {1, 3})); }, "Input 8 "},
        {"triple a complex", kTriple, [] { return fullCall(other(mxDOUBLE_CLASS, {1, 3}, true)); }, "Input 8 "},
        {"triple 3-D image", kTriple,
         [] { return std::vector<mxArray*>{other(mxDOUBLE_CLASS, {7, 9, 2}), num(4.0), num(0.3)}; }, "Input 1 "},
        {"triple fourth imfilter fails", kTriple, [] { return std::vector<mxArray*>{noisy(), num(4.0), num(0.3)}; },
         "testhost: imfilter failed", "imfilter", 4},
    };
}

std::string hex(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, bits >>= 4) {
        s[static_cast<std::size_t>(i)] = digits[bits & 15u];
    }
    return s;
}

// Outputs up to this size are written element by element, larger ones as a
// hash of their bits.
constexpr std::size_t kListedElements = 64;

// FNV-1a over the 64-bit patterns, as 16 hex digits.
std::string bitsHash(const std::vector<double>& values)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 8; ++b, bits >>= 8) {
            h = (h ^ (bits & 0xffu)) * 0x100000001b3ull;
        }
    }
    double asDouble;
    std::memcpy(&asDouble, &h, sizeof asDouble);
    return hex(asDouble);
}

// Runs one case, appends its record to `out` and returns what it got wrong.
std::string runCase(const Case& c, testhost::MexFunction f, std::ostream& out)
{
    const std::vector<mxArray*> owned = c.inputs();
    const std::vector<const mxArray*> inputs(owned.begin(), owned.end());
    if (c.failFunction != nullptr) {
        testhost::failNext(c.failFunction, c.failOccurrence);
    }
    testhost::Call call = testhost::run(f, 1, inputs);

    out << "case " << c.name << "\n";
    out << "raised " << call.raised << " " << call.message << "\n";
    for (const std::string& line : call.log) {
        out << "  " << line << "\n";
    }
    out << "outputs " << call.outputsSet << " leaked " << call.leaked << " reclaimed " << call.reclaimed
        << " bad destroys " << call.badDestroys << " inputs changed " << call.inputsChanged << "\n";
    std::string wrong;
    if (call.output != nullptr) {
        out << "output " << mxGetM(call.output) << "x" << mxGetN(call.output) << "\n";
        const std::vector<double> values = testhost::values(call.output);
        if (values.size() <= kListedElements) {
            for (std::size_t k = 0; k < values.size(); ++k) {
                out << (k % 8 == 0 ? "  " : " ") << hex(values[k]) << (k % 8 == 7 || k + 1 == values.size() ? "\n" : "");
            }
        } else {
            out << "  bits hash " << bitsHash(values) << "\n";
        }
        if (mxGetM(call.output) != mxGetM(inputs[0]) || mxGetN(call.output) != mxGetN(inputs[0])) {
            wrong += " output size differs from the image's;";
        }
    }

    if (c.raises == nullptr) {
        if (call.raised || call.output == nullptr) {
            wrong += " no output (raised \"" + call.message + "\");";
        }
    } else if (!call.raised || call.message.compare(0, std::strlen(c.raises), c.raises) != 0) {
        wrong += std::string(" expected \"") + c.raises + "\", got " +
                 (call.raised ? "\"" + call.message + "\"" : "a return") + ";";
    }
    if (call.leaked != 0 || call.badDestroys != 0 || call.inputsChanged != 0) {
        wrong += " leaked, destroyed badly or changed inputs;";
    }
    for (mxArray* a : owned) {
        testhost::release(a);
    }
    return wrong;
}

// FNV-1a over an array's bytes, as 16 hex digits.
std::string bytesHash(const mxArray* a)
{
    const std::size_t elements = mxGetNumberOfElements(a);
    std::size_t bytes = 8;
    switch (mxGetClassID(a)) {
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS: bytes = 4; break;
    case mxINT16_CLASS:
    case mxUINT16_CLASS: bytes = 2; break;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: bytes = 1; break;
    default: break;
    }
    const unsigned char* p = static_cast<const unsigned char*>(mxGetData(a));
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < elements * bytes; ++i) {
        h = (h ^ p[i]) * 0x100000001b3ull;
    }
    double asDouble;
    std::memcpy(&asDouble, &h, sizeof asDouble);
    return hex(asDouble);
}

// ---- The front end's module: the image and its options by name, on images large enough
// that every thread count here starts that many workers, or as many as the
// work has parts; both guide smoothings. ----

// An M x N x C uint8 image of the same ramp, step and noise.
mxArray* uint8Image(std::size_t rows, std::size_t cols, std::size_t channels)
{
    mxArray* a = testhost::array(mxUINT8_CLASS, {rows, cols, channels});
    unsigned char* p = static_cast<unsigned char*>(mxGetData(a));
    std::uint64_t state = 7;
    for (std::size_t i = 0; i < rows * cols * channels; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t col = (i / rows) % cols;
        p[i] = static_cast<unsigned char>((col * 96 / cols + (2 * col >= cols ? 96 : 0) + (state >> 58)) & 0xff);
    }
    return a;
}

int runFrontEndCases(testhost::MexFunction f, std::ostream& out)
{
    int failures = 0;
    const struct {
        const char* name;
        bool rgb;
        double order;
    } images[] = {{"uint8 RGB 600x640", true, 1}, {"double grey 300x440, third order", false, 3}};
    for (const auto& im : images) {
        for (double smoothing : {1.0, 2.0}) {
            for (double threads : {1.0, 3.0, 15.0}) {
                // Both scales 'auto', so the choice of the scales runs too.
                std::vector<std::pair<std::string, mxArray*>> options = {
                    {"Order", num(im.order)},    {"Threshold", num(0.0)}, {"GuideSigma", num(0.5)},
                    {"Iterations", num(3.0)},    {"Threads", num(threads)},
                    {"GuideSmoothing", testhost::text(smoothing == 1.0 ? "internal" : "host")}};
                if (im.order == 3) {
                    options.push_back({"Taps", coefficients()});
                }
                std::vector<mxArray*> in = {im.rgb ? uint8Image(600, 640, 3) : image(300, 440, 3),
                                            testhost::structure(options)};
                const testhost::Call call = testhost::run(f, 6, std::vector<const mxArray*>(in.begin(), in.end()));
                out << "front end " << im.name << ", smoothing " << smoothing << ", " << threads << " threads\n";
                out << "raised " << call.raised << " " << call.message << "\n";
                out << "outputs " << call.outputsSet << " leaked " << call.leaked << " reclaimed " << call.reclaimed
                    << " bad destroys " << call.badDestroys << " inputs changed " << call.inputsChanged << "\n";
                bool ok = !call.raised && call.output != nullptr && call.leaked == 0 && call.badDestroys == 0 &&
                          call.inputsChanged == 0;
                if (call.output != nullptr) {
                    out << "  class " << static_cast<int>(mxGetClassID(call.output)) << " bits hash "
                        << bytesHash(call.output) << "\n";
                }
                // [workers, seconds...]: the workers only, the same on both systems.
                const double workers = call.laterOutputs.size() == 5 && !call.laterOutputs[4].empty()
                                           ? call.laterOutputs[4][0]
                                           : 0.0;
                out << "  workers " << workers << "\n";
                // The range scale, the spatial scale and the noise estimate.
                for (int k = 1; k < 4 && k < static_cast<int>(call.laterOutputs.size()); ++k) {
                    out << "  output " << k + 2 << ":";
                    for (double v : call.laterOutputs[k]) {
                        out << " " << hex(v);
                    }
                    out << "\n";
                }
                ok = ok && (threads > 1) == (workers > 1);
                failures += ok ? 0 : 1;
                if (!ok) {
                    std::fprintf(stderr, "FAIL front end %s, %g threads: %s\n", im.name, threads, call.message.c_str());
                }
                for (mxArray* a : in) {
                    testhost::release(a);
                }
            }
        }
    }
    return failures;
}

// ---- The fuzz: every input position of both modules given an array of
// every class and shape the test host makes. ----

struct FuzzValue {
    std::string label;
    mxClassID classId;
    std::vector<std::size_t> dims;
    bool complex;
    bool sparse;
};

std::vector<FuzzValue> fuzzValues()
{
    const std::vector<std::vector<std::size_t>> shapes = {
        {0, 0}, {0, 3}, {3, 0}, {1, 1}, {1, 3}, {3, 1}, {2, 3}, {7, 9}, {9, 7}, {7, 8}, {1, 1, 3}, {7, 9, 2}};
    const struct {
        const char* name;
        mxClassID classId;
        bool complex;
        bool sparse;
    } kinds[] = {
        {"double", mxDOUBLE_CLASS, false, false},   {"single", mxSINGLE_CLASS, false, false},
        {"int8", mxINT8_CLASS, false, false},       {"uint8", mxUINT8_CLASS, false, false},
        {"int16", mxINT16_CLASS, false, false},     {"uint16", mxUINT16_CLASS, false, false},
        {"int32", mxINT32_CLASS, false, false},     {"uint32", mxUINT32_CLASS, false, false},
        {"int64", mxINT64_CLASS, false, false},     {"uint64", mxUINT64_CLASS, false, false},
        {"logical", mxLOGICAL_CLASS, false, false}, {"char", mxCHAR_CLASS, false, false},
        {"cell", mxCELL_CLASS, false, false},       {"struct", mxSTRUCT_CLASS, false, false},
        {"function", mxFUNCTION_CLASS, false, false}, {"object", mxUNKNOWN_CLASS, false, false},
        {"complex double", mxDOUBLE_CLASS, true, false}, {"complex single", mxSINGLE_CLASS, true, false},
        {"complex int16", mxINT16_CLASS, true, false}, {"sparse double", mxDOUBLE_CLASS, false, true},
        {"sparse logical", mxLOGICAL_CLASS, false, true},
    };
    std::vector<FuzzValue> values;
    for (const auto& k : kinds) {
        for (const auto& shape : shapes) {
            if (k.sparse && shape.size() != 2) {
                continue;  // sparse arrays are two-dimensional only
            }
            std::string label = k.name;
            for (std::size_t d = 0; d < shape.size(); ++d) {
                label += (d == 0 ? " " : "x") + std::to_string(shape[d]);
            }
            values.push_back(FuzzValue{label, k.classId, shape, k.complex, k.sparse});
        }
    }
    return values;
}

// The array, its stored elements counting 1, 2, 3, 1, ... in its class
// (true for logical, the digits for char), so that its first element is 1;
// cells, structures, function handles and objects hold zero bytes.
mxArray* fuzzArray(const FuzzValue& v)
{
    mxArray* a = testhost::array(v.classId, v.dims, v.complex, v.sparse);
    const std::size_t stored = v.sparse ? 1 : mxGetNumberOfElements(a);
    unsigned char* data = reinterpret_cast<unsigned char*>(mxGetPr(a));
    for (std::size_t k = 0; k < stored; ++k) {
        const int count = 1 + static_cast<int>(k % 3);
        auto store = [&](auto value) { std::memcpy(data + k * sizeof value, &value, sizeof value); };
        switch (v.classId) {
        case mxDOUBLE_CLASS: store(static_cast<double>(count)); break;
        case mxSINGLE_CLASS: store(static_cast<float>(count)); break;
        case mxINT8_CLASS: store(static_cast<std::int8_t>(count)); break;
        case mxUINT8_CLASS: store(static_cast<std::uint8_t>(count)); break;
        case mxINT16_CLASS: store(static_cast<std::int16_t>(count)); break;
        case mxUINT16_CLASS: store(static_cast<std::uint16_t>(count)); break;
        case mxINT32_CLASS: store(static_cast<std::int32_t>(count)); break;
        case mxUINT32_CLASS: store(static_cast<std::uint32_t>(count)); break;
        case mxINT64_CLASS: store(static_cast<std::int64_t>(count)); break;
        case mxUINT64_CLASS: store(static_cast<std::uint64_t>(count)); break;
        case mxLOGICAL_CLASS: store(std::uint8_t{1}); break;
        case mxCHAR_CLASS: store(static_cast<char>('0' + count)); break;
        default: break;
        }
    }
    return a;
}

const char* const kInputNames[] = {"noisy image", "sigma_s", "sigma_r", "threshold", "guide_sigma",
                                   "iterations", "reference", "a"};

// The message a call with `v` as input `position` must raise (null: it must
// return), from the modules' documented rules.
std::string fuzzExpectation(int position, const FuzzValue& v)
{
    const bool plain = v.classId == mxDOUBLE_CLASS && !v.complex && !v.sparse;
    std::size_t columns = 1;  // as mxGetN: the product of every dimension after the first
    for (std::size_t d = 1; d < v.dims.size(); ++d) {
        columns *= v.dims[d];
    }
    const std::size_t elements = v.dims[0] * columns;
    const std::string input = "Input " + std::to_string(position) + " (" + kInputNames[position - 1] + ") ";
    if (position == 1 || position == 7) {
        if (!plain || v.dims.size() != 2) {
            return input + "must be a real, full, two-dimensional double matrix.";
        }
        if (position == 7 && v.dims != std::vector<std::size_t>{7, 9}) {
            return kSize;
        }
        return "";
    }
    if (position <= 6) {
        const bool numeric = v.classId >= mxDOUBLE_CLASS && v.classId <= mxUINT64_CLASS;
        if (!(numeric || v.classId == mxLOGICAL_CLASS) || elements == 0) {
            return input + "must be a numeric scalar.";
        }
        return "";
    }
    if (!plain) {
        return input + "must be a real, full double array.";
    }
    return columns != 3 || elements < 3 ? kLength : "";
}

// A valid call of up to `count` inputs: the typical image and reference,
// scalars other than the defaults, and `a`.
std::vector<mxArray*> validInputs(int count)
{
    std::vector<mxArray*> in = fullCall(coefficients());
    for (std::size_t k = static_cast<std::size_t>(count); k < in.size(); ++k) {
        testhost::release(in[k]);
    }
    in.resize(static_cast<std::size_t>(count));
    return in;
}

// Runs the fuzz of one module, appends a line per call to `out` and returns
// the number of calls that went wrong.
int runFuzz(Module module, testhost::MexFunction f, std::ostream& out, int& calls)
{
    const std::vector<FuzzValue> values = fuzzValues();
    const int positions = module == kSingle ? 7 : 8;
    const char* const name = module == kSingle ? "single" : "triple";
    int failures = 0;
    for (int p = 1; p <= positions; ++p) {
        // Input p is the last given; the image goes with the required scalars only.
        const int count = std::max(p, 3);
        // Every accepted scalar and `a` here reads as 1, or as (1, 2, 3).
        std::string plainHash;
        if (p >= 2) {
            std::vector<mxArray*> in = validInputs(count);
            testhost::release(in[p - 1]);
            in[p - 1] = p == 8 ? matrix(1, 3, {1.0, 2.0, 3.0}) : num(1.0);
            testhost::Call plain = testhost::run(f, 1, std::vector<const mxArray*>(in.begin(), in.end()));
            plainHash = plain.output != nullptr ? bitsHash(testhost::values(plain.output)) : "none";
            for (mxArray* a : in) {
                testhost::release(a);
            }
        }
        for (const FuzzValue& v : values) {
            std::vector<mxArray*> in = validInputs(count);
            testhost::release(in[p - 1]);
            in[p - 1] = fuzzArray(v);
            const testhost::Call call = testhost::run(f, 1, std::vector<const mxArray*>(in.begin(), in.end()));
            ++calls;
            const std::string want = fuzzExpectation(p, v);
            std::string result;
            bool ok = call.leaked == 0 && call.badDestroys == 0 && call.inputsChanged == 0;
            if (call.raised) {
                result = "raised " + call.message;
                // A refused input ends the call before anything is created.
                ok = ok && call.message == want && call.reclaimed == 0 && call.log.size() == 1;
            } else if (call.output != nullptr) {
                const std::vector<double> bits = testhost::values(call.output);
                const std::string hash = bitsHash(bits);
                result = "output " + std::to_string(mxGetM(call.output)) + "x" + std::to_string(mxGetN(call.output)) +
                         " " + hash;
                ok = ok && want.empty() && (p == 1 ? mxGetM(call.output) == v.dims[0] && mxGetN(call.output) == v.dims[1]
                                                   : p == 7 || hash == plainHash);
            } else {
                result = "no output";
                ok = false;
            }
            out << "fuzz " << name << " in" << p << " " << v.label << ": " << result << "; " << call.log.size()
                << " host calls, reclaimed " << call.reclaimed << "\n";
            if (!ok) {
                std::fprintf(stderr, "FAIL fuzz %s input %d %s: expected \"%s\", got %s\n", name, p, v.label.c_str(),
                             want.c_str(), result.c_str());
                ++failures;
            }
            for (mxArray* a : in) {
                testhost::release(a);
            }
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: driver <edgesmooth_single module> <edgesmooth_triple module> "
                             "<edgesmooth_mex module> <result file>\n");
        return 2;
    }
    const testhost::MexFunction entries[3] = {loadEntry(argv[1]), loadEntry(argv[2]), loadEntry(argv[3])};
    if (entries[0] == nullptr || entries[1] == nullptr || entries[2] == nullptr) {
        return 2;
    }
    std::ostringstream out;
    int failures = 0;
    for (const Case& c : cases()) {
        const std::string wrong = runCase(c, entries[c.module], out);
        if (!wrong.empty()) {
            std::fprintf(stderr, "FAIL %s:%s\n", c.name, wrong.c_str());
            ++failures;
        }
    }
    int fuzzCalls = 0;
    failures += runFuzz(kSingle, entries[0], out, fuzzCalls);
    failures += runFuzz(kTriple, entries[1], out, fuzzCalls);
    std::printf("driver: %d fuzz calls\n", fuzzCalls);
    failures += runFrontEndCases(entries[2], out);
    std::ofstream file(argv[4], std::ios::binary);  // "\n" line ends on every platform
    file << out.str();
    if (!file.flush()) {
        std::fprintf(stderr, "driver: cannot write %s\n", argv[4]);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
