#include "entry/entry_support.h"

#include "common/kernel_radius.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace edgesmooth {

mxArray* firstElementArray(mxClassID classId, const std::vector<std::size_t>& dims, double first,
                           bool complex)
{
    mxArray* a = testhost::array(classId, dims, complex);
    void* data = mxGetPr(a);
    auto store = [data](auto value) { std::memcpy(data, &value, sizeof value); };
    switch (classId) {
    case mxDOUBLE_CLASS: store(first); break;
    case mxSINGLE_CLASS: store(static_cast<float>(first)); break;
    case mxINT8_CLASS: store(static_cast<std::int8_t>(first)); break;
    case mxUINT8_CLASS: store(static_cast<std::uint8_t>(first)); break;
    case mxINT16_CLASS: store(static_cast<std::int16_t>(first)); break;
    case mxUINT16_CLASS: store(static_cast<std::uint16_t>(first)); break;
    case mxINT32_CLASS: store(static_cast<std::int32_t>(first)); break;
    case mxUINT32_CLASS: store(static_cast<std::uint32_t>(first)); break;
    case mxINT64_CLASS: store(static_cast<std::int64_t>(first)); break;
    case mxUINT64_CLASS: store(static_cast<std::uint64_t>(first)); break;
    case mxLOGICAL_CLASS:
    case mxCHAR_CLASS: store(static_cast<std::uint8_t>(first)); break;
    default: throw std::invalid_argument("firstElementArray: not a class with values");
    }
    return a;
}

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

// Sits just below the block handed out.
struct alignas(16) Header {
    void* raw;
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

void* allocate(std::size_t n, std::size_t alignment)
{
    const bool module = testhost::moduleIsRunning();
    if (module) {
        ++gAllocations;
        if (gFailIn > 0 && --gFailIn == 0) {
            throw std::bad_alloc();
        }
    }
    alignment = std::max(alignment, alignof(Header));
    void* raw = std::malloc(n + sizeof(Header) + alignment);
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(Header);
    const std::uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    Header* h = reinterpret_cast<Header*>(aligned) - 1;
    h->raw = raw;
    h->module = module;
    gLive += module ? 1 : 0;
    return reinterpret_cast<void*>(aligned);
}

void deallocate(void* p) noexcept
{
    if (p == nullptr) {
        return;
    }
    Header* h = static_cast<Header*>(p) - 1;
    gLive -= h->module ? 1 : 0;
    std::free(h->raw);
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

}  // namespace edgesmooth

// The replaceable allocation functions live in the global namespace.
using edgesmooth::allocate;
using edgesmooth::deallocate;

// The nothrow forms go through the same watch (a sanitizer's own would
// hand out blocks without the header the others free).
namespace {
void* allocateOrNull(std::size_t n, std::size_t alignment) noexcept
{
    try {
        return allocate(n, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n, 16); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, 16); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, 16); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void* operator new[](std::size_t n) { return allocate(n, 16); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { deallocate(p); }
void operator delete[](void* p) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }
