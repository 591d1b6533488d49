#include "entry/entry_support.h"

#include "host/kernel_radius.h"

#include <algorithm>
#include <cstdlib>
#include <new>

std::vector<std::vector<double>> hostSmoothed(const std::vector<std::vector<double>>& maps,
                                              std::size_t rows, std::size_t cols, double guide_sigma)
{
    const double k = guideKernelWidth(guide_sigma);
    mxArray* kernelArgs[3] = {mxCreateString("gaussian"), testhost::doubleMatrix(1, 2, {k, k}),
                              testhost::scalar(guide_sigma)};
    mxArray* kernel = nullptr;
    mexCallMATLAB(1, &kernel, 3, kernelArgs, "fspecial");
    mxArray* boundary = mxCreateString("replicate");
    std::vector<std::vector<double>> smoothed;
    for (const auto& map : maps) {
        mxArray* filterArgs[3] = {testhost::doubleMatrix(rows, cols, map), kernel, boundary};
        mxArray* result = nullptr;
        mexCallMATLAB(1, &result, 3, filterArgs, "imfilter");
        smoothed.push_back(testhost::values(result));
        mxDestroyArray(result);
        mxDestroyArray(filterArgs[0]);
    }
    for (mxArray* a : {kernelArgs[0], kernelArgs[1], kernelArgs[2], kernel, boundary}) {
        mxDestroyArray(a);
    }
    return smoothed;
}

// Every heap block of this test program carries a header that says whether
// the module obtained it, so the watch can count the module's live blocks at
// each host call.
namespace {

struct alignas(16) Header {
    bool module;
};

long gLive = 0;
long gMaxAtHostCall = 0;
long gAllocations = 0;
long gFailIn = 0;

void atHostCall()
{
    gMaxAtHostCall = std::max(gMaxAtHostCall, gLive);
}

void* allocate(std::size_t n)
{
    const bool module = testhost::moduleIsRunning();
    if (module) {
        ++gAllocations;
        if (gFailIn > 0 && --gFailIn == 0) {
            throw std::bad_alloc();
        }
    }
    void* p = std::malloc(n + sizeof(Header));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    Header* h = static_cast<Header*>(p);
    h->module = module;
    gLive += module ? 1 : 0;
    return h + 1;
}

void deallocate(void* p) noexcept
{
    if (p == nullptr) {
        return;
    }
    Header* h = static_cast<Header*>(p) - 1;
    gLive -= h->module ? 1 : 0;
    std::free(h);
}

}  // namespace

void ModuleHeap::reset()
{
    testhost::setHostCallHook(atHostCall);
    gMaxAtHostCall = 0;
    gAllocations = 0;
    gFailIn = 0;
}

long ModuleHeap::liveAtHostCall() { return gMaxAtHostCall; }
long ModuleHeap::allocations() { return gAllocations; }
void ModuleHeap::failAllocation(long n) { gFailIn = n; }

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { deallocate(p); }
void operator delete[](void* p) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { deallocate(p); }
