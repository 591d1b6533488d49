// Helpers for the entry tests: inputs, the expected result computed from the
// core with this host's own smoothing, and a watch on the module's heap.
#pragma once

#include "testhost.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace edgesmooth {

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

// An array of the class and shape (zero-filled, complex on request) whose
// first element holds `first` converted to the class, as a caller's
// int8(4), true or complex(4, 2) would.
mxArray* firstElementArray(mxClassID classId, const std::vector<std::size_t>& dims, double first,
                           bool complex = false);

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

// What a call leaves, every array it made destroyed or returned, none
// destroyed twice, and its inputs as they came.
inline void expectLeftAsFound(const testhost::Call& c)
{
    EXPECT_EQ(c.leaked, 0);
    EXPECT_EQ(c.badDestroys, 0);
    EXPECT_EQ(c.inputsChanged, 0);
}

// A 4 x 5 noisy image, a second image of its size, and the call of the
// module under test (each entry test program links one module).
struct EntryTest : ::testing::Test {
    static constexpr std::size_t kM = 4;
    static constexpr std::size_t kN = 5;
    Inputs in;
    std::vector<double> noisy = randomPlane(kM * kN, 0, 1, 5);
    std::vector<double> other = randomPlane(kM * kN, 0, 1, 6);
    const mxArray* image = in.matrix(kM, kN, noisy);

    void SetUp() override { ModuleHeap::reset(); }

    testhost::Call call(const std::vector<const mxArray*>& args, int nlhs = 1)
    {
        return testhost::run(mexFunction, nlhs, args);
    }
    // The image, then the given scalars, then the given arrays.
    std::vector<const mxArray*> args(const std::vector<double>& scalars,
                                     const std::vector<const mxArray*>& arrays = {})
    {
        std::vector<const mxArray*> a = {image};
        for (double s : scalars) {
            a.push_back(in.scalar(s));
        }
        a.insert(a.end(), arrays.begin(), arrays.end());
        return a;
    }
};

}  // namespace edgesmooth
