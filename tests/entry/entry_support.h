// Helpers for the entry tests: inputs, the expected result computed from the
// core with this host's own smoothing, and a watch on the module's heap.
#pragma once

#include "testhost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Owns test-side arrays for the length of a test.
class Inputs {
public:
    const mxArray* add(mxArray* a)
    {
        owned_.emplace_back(a);
        return a;
    }
    const mxArray* matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values)
    {
        return add(testhost::doubleMatrix(rows, cols, values));
    }
    const mxArray* scalar(double v) { return add(testhost::scalar(v)); }

private:
    struct Release {
        void operator()(mxArray* a) const { testhost::release(a); }
    };
    std::vector<std::unique_ptr<mxArray, Release>> owned_;
};

// The maps smoothed as the modules have the host do it, through host calls
// made outside any module call.
std::vector<std::vector<double>> hostSmoothed(const std::vector<std::vector<double>>& maps,
                                              std::size_t rows, std::size_t cols, double guide_sigma);

// Heap blocks the module obtained during testhost::run() outside host
// operations, and the most of them alive when it called the host.
struct ModuleHeap {
    static void reset();
    static long liveAtHostCall();     // the most seen alive at any host call
    static long allocations();        // blocks obtained since reset()
    static void failAllocation(long n);  // the n-th block from now throws std::bad_alloc (0: none)
};
