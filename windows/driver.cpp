// Loads the two modules as a host does and runs each over one table of calls
// through the test host, writing what every call did: whether it raised and
// with which message, the host calls it made, what it left behind, and the
// bits of its output. Built for Windows (LoadLibrary) and Linux (dlopen) from
// this one source, so the two result files must agree byte for byte.
//
//   driver <edgesmooth_single module> <edgesmooth_triple module> <result file>
//   driver --time <edgesmooth_single module> <edgesmooth_triple module> [calls]
//
// The second form times edgesmooth_single on a 1024 x 1024 image and
// edgesmooth_triple on a 768 x 768 one, with imfilter returning its map
// unchanged so that the time is the module's own, and prints the median
// and the fastest of `calls` calls (default 11) in milliseconds.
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
#include <chrono>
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

// Median and fastest time of `calls` calls of f on one input list, in ms.
void timeCalls(const char* label, testhost::MexFunction f, const std::vector<mxArray*>& owned, int calls)
{
    const std::vector<const mxArray*> inputs(owned.begin(), owned.end());
    std::vector<double> ms;
    for (int k = 0; k < calls; ++k) {
        const auto start = std::chrono::steady_clock::now();
        testhost::Call call = testhost::run(f, 1, inputs);
        const auto stop = std::chrono::steady_clock::now();
        if (call.raised || call.output == nullptr) {
            std::fprintf(stderr, "driver: %s raised \"%s\"\n", label, call.message.c_str());
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %8.2f ms  fastest %8.2f ms  (%d calls)\n", label, ms[ms.size() / 2], ms[0], calls);
    for (mxArray* a : owned) {
        testhost::release(a);
    }
}

int timeModules(testhost::MexFunction single, testhost::MexFunction triple, int calls)
{
    testhost::setIdentityImfilter(true);
    timeCalls("edgesmooth_single 1024x1024", single, {image(1024, 1024, 5), num(4.0), num(0.3)}, calls);
    timeCalls("edgesmooth_triple 768x768", triple, {image(768, 768, 6), num(4.0), num(0.3)}, calls);
    testhost::setIdentityImfilter(false);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], "--time") == 0) {
        const testhost::MexFunction single = loadEntry(argv[2]);
        const testhost::MexFunction triple = loadEntry(argv[3]);
        const int calls = argc == 5 ? std::atoi(argv[4]) : 11;
        if (single == nullptr || triple == nullptr || calls < 1) {
            return 2;
        }
        return timeModules(single, triple, calls);
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: driver <edgesmooth_single module> <edgesmooth_triple module> <result file>\n"
                             "       driver --time <edgesmooth_single module> <edgesmooth_triple module> [calls]\n");
        return 2;
    }
    const testhost::MexFunction entries[2] = {loadEntry(argv[1]), loadEntry(argv[2])};
    if (entries[0] == nullptr || entries[1] == nullptr) {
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
    std::ofstream file(argv[3], std::ios::binary);  // "\n" line ends on every platform
    file << out.str();
    if (!file.flush()) {
        std::fprintf(stderr, "driver: cannot write %s\n", argv[3]);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
