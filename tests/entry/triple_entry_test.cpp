// edgesmooth_triple's entry in the test host: the coefficient vector, the six
// maps, the host call sequence, ownership and failures.
#include "entry/entry_support.h"

#include "host/mex_interface.h"
#include "triple/guide_gradients_multilag.h"
#include "triple/smooth_third_order.h"

#include <gtest/gtest.h>

namespace edgesmooth {

namespace {

std::vector<double> expected(const std::vector<double>& noisy, const std::vector<double>& reference,
                             std::size_t M, std::size_t N, const std::vector<double>& a,
                             double guide_sigma = 0.5)
{
    std::vector<std::vector<double>> maps(6, std::vector<double>(noisy.size()));
    guideGradientsMultiLag(maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data(),
                           maps[4].data(), maps[5].data(), reference.data(), static_cast<int>(M),
                           static_cast<int>(N));
    auto s = hostSmoothed(maps, M, N, guide_sigma);
    std::vector<double> out(noisy.size());
    smoothThirdOrder(out.data(), noisy.data(), s[0].data(), s[1].data(), s[2].data(), s[3].data(),
                     s[4].data(), s[5].data(), 4, 0.3, 0, 3, a.data(), static_cast<int>(M),
                     static_cast<int>(N));
    return out;
}

using TripleEntry = EntryTest;

TEST_F(TripleEntry, RunsTheHostSequenceForSixMaps)
{
    const std::vector<double> a = {-0.5, -0.3, -0.1};
    const auto c = call(args({4, 0.3, 0, 0.5, 3}, {image, in.matrix(1, 3, a)}));
    ASSERT_FALSE(c.raised) << c.message;
    std::vector<std::string> log;
    for (int m = 1; m <= 6; ++m) {
        log.push_back("mxCreateUninitNumericMatrix 4x5 #" + std::to_string(m));
    }
    log.insert(log.end(), {"mxCreateString fspecial #7", "mexCallMATLAB exist #7 -> #8", "mxDestroyArray #7",
                           "mxDestroyArray #8", "mxCreateString imfilter #9", "mexCallMATLAB exist #9 -> #10",
                           "mxDestroyArray #9", "mxDestroyArray #10"});
    log.insert(log.end(), {"mxCreateString gaussian #11", "mxCreateNumericMatrix 1x2 #12",
                           "mxCreateNumericMatrix 1x1 #13", "mexCallMATLAB fspecial #11 #12 #13 -> #14",
                           "mxDestroyArray #13", "mxDestroyArray #12", "mxDestroyArray #11",
                           "mxCreateString replicate #15"});
    for (int m = 1; m <= 6; ++m) {
        log.push_back("mexCallMATLAB imfilter #" + std::to_string(m) + " #14 #15 -> #" + std::to_string(15 + m));
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    log.insert(log.end(), {"mxDestroyArray #15", "mxDestroyArray #14", "mxCreateUninitNumericMatrix 4x5 #22"});
    for (int m = 21; m >= 16; --m) {
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    EXPECT_EQ(c.log, log);
    expectLeftAsFound(c);
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
    ASSERT_NE(c.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(c.output), expected(noisy, noisy, kM, kN, a)), -1);
}

TEST_F(TripleEntry, DefaultCoefficientsAndTheirShapes)
{
    const auto three = call(args({4, 0.3}));
    const auto eight = call(args({4, 0.3, 0, 0.5, 3}, {image, in.matrix(1, 3, {-1, 0, 0})}));
    ASSERT_NE(three.output, nullptr);
    ASSERT_NE(eight.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(three.output), testhost::values(eight.output)), -1);
    EXPECT_EQ(firstDifference(testhost::values(three.output), expected(noisy, noisy, kM, kN, {-1, 0, 0})), -1);

    // A 2x3 array supplies its first three stored elements: (1,1), (2,1), (1,2).
    const auto tall = call(args({4, 0.3, 0, 0.5, 3}, {image, in.matrix(2, 3, {-0.5, -0.3, -0.1, 5, 6, 7})}));
    ASSERT_NE(tall.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(tall.output), expected(noisy, noisy, kM, kN, {-0.5, -0.3, -0.1})), -1);
}

TEST_F(TripleEntry, CheckFailuresCreateNothing)
{
    const std::string count = "Number of ARGS must be between 3 and 8.";
    const std::string length = "a array length must be 3.";
    const std::string type = "Input 8 (a) must be a real, full double array.";
    const std::string size = "Noisy image size must match reference image size.";
    const mxArray* s = in.scalar(1);
    const auto withA = [&](const mxArray* a) { return args({4, 0.3, 0, 0.5, 3}, {image, a}); };
    const struct {
        const char* name;
        std::vector<const mxArray*> args;
        std::string message;
    } cases[] = {
        {"two inputs", {image, s}, count},
        {"nine inputs", {image, s, s, s, s, s, image, s, s}, count},
        {"a 3x1", withA(in.matrix(3, 1, {-1, 0, 0})), length},
        {"a 1x4", withA(in.matrix(1, 4, {-1, 0, 0, 0})), length},
        {"a 0x3", withA(in.add(testhost::array(mxDOUBLE_CLASS, {0, 3}))), length},
        {"a int32", withA(in.add(testhost::array(mxINT32_CLASS, {1, 3}))), type},
        {"a complex", withA(in.add(testhost::array(mxDOUBLE_CLASS, {1, 3}, true))), type},
        {"reference before a", args({4, 0.3, 0, 0.5, 3}, {in.matrix(kN, kM, noisy), in.matrix(1, 4, {1, 2, 3, 4})}), size},
        {"reference with a column fewer", args({4, 0.3, 0, 0.5, 3}, {in.matrix(kM, kN - 1, std::vector<double>(kM * (kN - 1)))}), size},
        {"iterations a cell", {image, s, s, s, s, in.add(testhost::array(mxCELL_CLASS, {1, 1}))},
         "Input 6 (iterations) must be a numeric scalar."},
        {"sigma_s empty", {image, in.add(testhost::array(mxDOUBLE_CLASS, {0, 0})), s},
         "Input 2 (sigma_s) must be a numeric scalar."},
        {"2^31 elements", {in.add(testhost::sizeOnly({65536, 32768})), s, s},
         "Input 1 (noisy image) is too large: at most 2^31 - 1 elements are supported."},
        {"uint8 image", {in.add(testhost::array(mxUINT8_CLASS, {kM, kN})), s, s},
         "Input 1 (noisy image) must be a real, full, two-dimensional double matrix."},
    };
    for (const auto& c : cases) {
        const auto r = call(c.args);
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        // The count and the sizes have identifiers of their own; every other refusal is an input's.
        const std::string id = c.message == count ? "edgesmooth:badArgumentCount"
                               : c.message == size ? "edgesmooth:sizeMismatch"
                                                   : "edgesmooth:invalidInput";
        EXPECT_EQ(r.identifier, id) << c.name;
        EXPECT_EQ(r.log, std::vector<std::string>{"mexErrMsgIdAndTxt " + id + " " + c.message}) << c.name;
        EXPECT_EQ(ModuleHeap::allocations(), 0) << c.name;
    }
}

TEST_F(TripleEntry, EverySizeFromOnePixelUp)
{
    const std::vector<double> a = {-0.5, -0.3, -0.1};
    const std::size_t shapes[][2] = {{1, 1}, {1, 2}, {2, 2}, {1, 5}, {5, 1}, {2, 7}, {3, 3}};
    for (const auto& shape : shapes) {
        const auto values = randomPlane(shape[0] * shape[1], 0, 1, shape[0] * 10 + shape[1]);
        const mxArray* img = in.matrix(shape[0], shape[1], values);
        const auto c = call({img, in.scalar(4), in.scalar(0.3), in.scalar(0), in.scalar(0.5),
                             in.scalar(3), img, in.matrix(1, 3, a)});
        ASSERT_NE(c.output, nullptr) << c.message;
        EXPECT_EQ(firstDifference(testhost::values(c.output), expected(values, values, shape[0], shape[1], a)), -1)
            << shape[0] << "x" << shape[1];
    }
    const auto empty = call({in.add(testhost::array(mxDOUBLE_CLASS, {0, 4})), in.scalar(4), in.scalar(0.3)});
    ASSERT_NE(empty.output, nullptr);
    EXPECT_EQ(mxGetN(empty.output), 4u);
    EXPECT_EQ(empty.log.size(), 1u);
}

TEST_F(TripleEntry, FailuresReleaseTheCallsMemory)
{
    call(args({4, 0.3}));
    const long blocks = ModuleHeap::allocations();  // the filter's scratch
    ASSERT_GT(blocks, 0);
    for (long n : {1L, (blocks + 1) / 2, blocks}) {  // the first, a middle and the last
        ModuleHeap::reset();
        ModuleHeap::failAllocation(n);
        const auto c = call(args({4, 0.3}));
        EXPECT_TRUE(c.raised) << n;
        EXPECT_EQ(c.message, kFilterFailedMessage) << n;
        EXPECT_EQ(c.identifier, "edgesmooth:outOfMemory") << n;
        ASSERT_GE(c.log.size(), 7u);
        EXPECT_EQ(c.log[c.log.size() - 2], "mxDestroyArray #16") << n;
        EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0) << n;
    }
    ModuleHeap::reset();
    testhost::failNext("imfilter", 4);
    const auto c = call(args({4, 0.3}));
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.message, "testhost: imfilter failed");
    EXPECT_EQ(ModuleHeap::allocations(), 0);

    testhost::misshapeNextImfilter(testhost::Misshape::kFewerColumns, 6);
    const auto misshapen = call(args({4, 0.3}));
    EXPECT_EQ(misshapen.message, "imfilter did not return a real double matrix of the image's size.");
    EXPECT_EQ(misshapen.identifier, "edgesmooth:hostFunctionFailed");
    EXPECT_EQ(misshapen.badDestroys, 0);
    EXPECT_EQ(ModuleHeap::allocations(), 0);
}

TEST_F(TripleEntry, AssignsTheOutputWhenNoResultIsRequested)
{
    const auto c = call(args({4, 0.3}), 0);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_NE(c.output, nullptr);
}

}  // namespace

}  // namespace edgesmooth
