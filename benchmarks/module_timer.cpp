// Times the three modules as a host loads them, for the Windows / Linux
// ratio: built for Windows (LoadLibrary, the cross build's .mexw64 beside
// the test host's libmx.dll and libmex.dll, run under Wine) and for Linux
// (dlopen, the same entries built as shared objects against the test host
// this program exports) from this one source.
//
//   module_timer <edgesmooth_single module> <edgesmooth_triple module> <edgesmooth_mex module> [calls]
//
// Each module runs `calls` times (default 7) on a fixed 2048 x 2048 image,
// one thread; the test host's imfilter returns its map unchanged, so a
// public module's time is its own work. Prints a line per call,
// "<name>\t<median ms>\t<fastest ms>", which scripts/run.sh bench pairs.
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
#include <string>
#include <utility>
#include <vector>

namespace {

testhost::MexFunction loadEntry(const char* path)
{
    void* entry = nullptr;
#ifdef _WIN32
    if (HMODULE module = LoadLibraryA(path)) {
        FARPROC procedure = GetProcAddress(module, "mexFunction");
        std::memcpy(&entry, &procedure, sizeof entry);
    }
#else
    if (void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        entry = dlsym(module, "mexFunction");
    }
#endif
    testhost::MexFunction f = nullptr;
    static_assert(sizeof entry == sizeof f, "pointers of one size");
    std::memcpy(&f, &entry, sizeof f);
    if (f == nullptr) {
        std::fprintf(stderr, "module_timer: cannot load mexFunction from %s\n", path);
    }
    return f;
}

// A ramp along the rows with a step halfway, plus noise of up to 1/8 from a
// 64-bit LCG: the same values on every platform.
std::vector<double> picture(std::size_t rows, std::size_t cols)
{
    std::vector<double> v(rows * cols);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t i = 0; i < rows; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            v[i + j * rows] = static_cast<double>(j) / static_cast<double>(cols) + (2 * j >= cols ? 0.5 : 0.0) +
                              static_cast<double>(state >> 47) / 1048576.0;
        }
    }
    return v;
}

// The median and the fastest of `calls` calls of f, in ms; false if one raised.
bool timeCalls(const char* name, testhost::MexFunction f, int nlhs, const std::vector<mxArray*>& inputs, int calls)
{
    const std::vector<const mxArray*> in(inputs.begin(), inputs.end());
    std::vector<double> ms;
    for (int k = 0; k < calls; ++k) {
        const auto start = std::chrono::steady_clock::now();
        testhost::Call call = testhost::run(f, nlhs, in);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (call.raised) {
            std::fprintf(stderr, "module_timer: %s raised \"%s\"\n", name, call.message.c_str());
            return false;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s\t%.2f\t%.2f\n", name, ms[ms.size() / 2], ms[0]);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int calls = argc == 5 ? std::atoi(argv[4]) : 7;
    if ((argc != 4 && argc != 5) || calls < 1) {
        std::fprintf(stderr, "usage: module_timer <edgesmooth_single module> <edgesmooth_triple module> "
                             "<edgesmooth_mex module> [calls]\n");
        return 2;
    }
    const testhost::MexFunction single = loadEntry(argv[1]);
    const testhost::MexFunction triple = loadEntry(argv[2]);
    const testhost::MexFunction frontEnd = loadEntry(argv[3]);
    if (single == nullptr || triple == nullptr || frontEnd == nullptr) {
        return 2;
    }
    testhost::setIdentityImfilter(true);
    testhost::setMarkUnset(false);
    testhost::setCheckInputs(false);
    const std::size_t n = 2048;
    mxArray* image = testhost::doubleMatrix(n, n, picture(n, n));
    mxArray* spatial = testhost::scalar(8.0);
    mxArray* range = testhost::scalar(0.3);
    // The front end's module with both scales given, on one thread.
    mxArray* options = testhost::structure({{"SpatialSigma", testhost::scalar(8.0)},
                                            {"RangeSigma", testhost::scalar(0.3)},
                                            {"Threads", testhost::scalar(1.0)}});
    bool ok = timeCalls("edgesmooth_single 2048x2048 double", single, 1, {image, spatial, range}, calls);
    ok = timeCalls("edgesmooth_triple 2048x2048 double", triple, 1, {image, spatial, range}, calls) && ok;
    ok = timeCalls("edgesmooth_mex 2048x2048 double, T=1", frontEnd, 2, {image, options}, calls) && ok;
    for (mxArray* a : {image, spatial, range, options}) {
        testhost::release(a);
    }
    return ok ? 0 : 1;
}
