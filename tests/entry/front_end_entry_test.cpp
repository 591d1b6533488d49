// edgesmooth_mex's entry in the test host: its checks, the host calls of
// both guide smoothings, ownership and failures, and its results: with the
// host's smoothing, one double channel is the public module's result bit
// for bit whatever the thread count; with its own, within a few units in
// the last place of it.
#include "entry/entry_support.h"

#include "common/parallel.h"
#include "host/mex_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

extern "C" void edgesmoothSingleEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
extern "C" void edgesmoothTripleEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace edgesmooth {

namespace {

using Planes = std::vector<double>;
const Planes kTaps = {-0.6, -0.25, -0.1};
// Thread counts: one, a few, a count that divides nothing, and far more than any pass has bands.
const int kThreadCounts[] = {1, 2, 3, 7, 1000};
constexpr double kInternal = 1, kHost = 2;
constexpr double kJoint = 1;

struct FrontEndEntry : EntryTest {
    // Every stage splits its work from the first element on, so that the
    // small images here start threads.
    void SetUp() override
    {
        EntryTest::SetUp();
        setElementsPerWorkerForTesting(1);
    }
    void TearDown() override { setElementsPerWorkerForTesting(0); }

    // An M x N x C array (C = 1 gives M x N) holding `values`.
    const mxArray* volume(std::size_t M, std::size_t N, std::size_t C, const Planes& values)
    {
        mxArray* a = testhost::array(mxDOUBLE_CLASS, {M, N, C});
        std::copy(values.begin(), values.end(), mxGetPr(a));
        return in.add(a);
    }
    const mxArray* empty() { return in.add(testhost::array(mxDOUBLE_CLASS, {0, 0})); }
    // edgesmooth_mex's sixteen inputs; `taps` null gives an empty array,
    // sigma_r 0 an empty one ('auto').
    std::vector<const mxArray*> inputs(const mxArray* image, const mxArray* reference, double order,
                                       const mxArray* taps, int threads, double smoothing = kInternal,
                                       double sigma_r = 0.3, double colour = kJoint)
    {
        return {image,           reference != nullptr ? reference : empty(),
                in.scalar(order), taps != nullptr ? taps : empty(),
                in.scalar(4),    sigma_r > 0 ? in.scalar(sigma_r) : empty(),
                in.scalar(0.01), in.scalar(0.5),
                in.scalar(3),    in.scalar(threads),
                in.scalar(colour), in.scalar(smoothing),
                in.scalar(1),    in.scalar(1),
                in.scalar(1),    empty()};
    }
    // The public module of the order on one plane, with the same settings.
    Planes publicModule(double order, const mxArray* plane, const mxArray* reference)
    {
        std::vector<const mxArray*> a = {plane,          in.scalar(4),   in.scalar(0.3),
                                         in.scalar(0.01), in.scalar(0.5), in.scalar(3), reference};
        if (order == 3) {
            a.push_back(in.matrix(1, 3, kTaps));
        }
        const auto c = testhost::run(order == 1 ? edgesmoothSingleEntry : edgesmoothTripleEntry, 1, a);
        EXPECT_NE(c.output, nullptr) << c.message;
        return c.output != nullptr ? testhost::values(c.output) : Planes{};
    }
    const mxArray* taps(double order) { return order == 3 ? in.matrix(1, 3, kTaps) : nullptr; }
};

TEST_F(FrontEndEntry, OneChannelIsThePublicModuleForEveryThreadCount)
{
    // Tall and wide enough for several bands in both passes and a partial last one.
    const std::size_t M = 45, N = 70;
    const mxArray* image = in.matrix(M, N, randomPlane(M * N, 0, 1, 21));
    const mxArray* reference = in.matrix(M, N, randomPlane(M * N, 0, 1, 22));
    for (double order : {1.0, 3.0}) {
        const Planes want = publicModule(order, image, reference);
        for (int threads : kThreadCounts) {
            const long started = threadsStarted();
            const auto host = call(inputs(image, reference, order, taps(order), threads, kHost));
            ASSERT_NE(host.output, nullptr) << host.message;
            EXPECT_EQ(firstDifference(testhost::values(host.output), want), -1)
                << "order " << order << ", " << threads << " threads";
            EXPECT_EQ(threadsStarted() > started, threads > 1) << threads << " threads";
            const auto own = call(inputs(image, reference, order, taps(order), threads, kInternal));
            ASSERT_NE(own.output, nullptr) << own.message;
            const Planes got = testhost::values(own.output);
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_NEAR(got[i], want[i], 1e-12) << "order " << order << ", " << threads << " threads, " << i;
            }
        }
    }
}

TEST_F(FrontEndEntry, TheModulesOwnSmoothingCallsNoHostFunction)
{
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 41));
    const auto c = call(inputs(rgb, nullptr, 3, in.matrix(1, 3, kTaps), 2), 8);
    ASSERT_FALSE(c.raised) << c.message;
    const std::vector<std::string> log = {"mxCreateUninitNumericArray 4x5x3 #1", "mxCreateDoubleMatrix 1x1 #2",
                                          "mxCreateDoubleMatrix 1x1 #3",         "mxCreateDoubleMatrix 1x0 #4",
                                          "mxCreateDoubleMatrix 1x1 #5",         "mxCreateDoubleMatrix 1x2 #6",
                                          "mxCreateDoubleMatrix 1x8 #7",         "mxCreateDoubleMatrix 1x1 #8"};
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(c.leaked, 0);
    EXPECT_EQ(c.badDestroys, 0);
    EXPECT_EQ(c.inputsChanged, 0);
    EXPECT_EQ(c.outputsSet, 8);
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
}

TEST_F(FrontEndEntry, TheHostsSmoothingMakesEachMapInTurnForAllChannels)
{
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 42));
    const auto c = call(inputs(rgb, nullptr, 3, in.matrix(1, 3, kTaps), 2, kHost));
    ASSERT_FALSE(c.raised) << c.message;
    // The outputs first; then the host is asked for fspecial and imfilter;
    // then the six maps are made in turn in one plane (#17), each smoothed
    // by imfilter as soon as it is made, and destroyed after the filter.
    std::vector<std::string> log = {"mxCreateUninitNumericArray 4x5x3 #1", "mxCreateDoubleMatrix 1x1 #2",
                                    "mxCreateDoubleMatrix 1x1 #3",         "mxCreateDoubleMatrix 1x0 #4",
                                    "mxCreateDoubleMatrix 1x1 #5",         "mxCreateDoubleMatrix 1x2 #6",
                                    "mxCreateDoubleMatrix 1x8 #7",         "mxCreateDoubleMatrix 1x1 #8",
                                    "mxCreateString fspecial #9",          "mexCallMATLAB exist #9 -> #10",
                                    "mxDestroyArray #9",                   "mxDestroyArray #10",
                                    "mxCreateString imfilter #11",         "mexCallMATLAB exist #11 -> #12",
                                    "mxDestroyArray #11",                  "mxDestroyArray #12",
                                    "mxCreateString gaussian #13",         "mxCreateNumericMatrix 1x2 #14",
                                    "mxCreateNumericMatrix 1x1 #15",       "mexCallMATLAB fspecial #13 #14 #15 -> #16",
                                    "mxDestroyArray #15",                  "mxDestroyArray #14",
                                    "mxDestroyArray #13",                  "mxCreateString replicate #17",
                                    "mxCreateUninitNumericMatrix 4x5 #18"};
    for (int m = 1; m <= 6; ++m) {
        log.push_back("mexCallMATLAB imfilter #18 #16 #17 -> #" + std::to_string(18 + m));
    }
    log.insert(log.end(), {"mxDestroyArray #18", "mxDestroyArray #17", "mxDestroyArray #16"});
    for (int m = 24; m >= 19; --m) {
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    // The outputs not asked for.
    for (int m = 2; m <= 8; ++m) {
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(c.fspecialSize, (std::vector<double>{5, 5}));
    EXPECT_EQ(c.leaked, 0);
    EXPECT_EQ(c.badDestroys, 0);
    EXPECT_EQ(c.inputsChanged, 0);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
}

TEST_F(FrontEndEntry, ZeroIterationsAndOnePositionLinesWriteEveryChannel)
{
    // 0 iterations copy every channel; a 1 x N or M x 1 image runs a pass
    // whose lines have one position, which also writes every channel.
    const struct {
        std::size_t M, N;
        double iterations;
    } cases[] = {{4, 5, 0}, {1, 50, 3}, {50, 1, 3}};
    for (const auto& s : cases) {
        const Planes x = randomPlane(s.M * s.N * 3, 0, 1, 43);
        auto args = inputs(volume(s.M, s.N, 3, x), nullptr, 1, nullptr, 2);
        args[8] = in.scalar(s.iterations);
        const auto c = call(args);
        ASSERT_NE(c.output, nullptr) << c.message;
        const Planes got = testhost::values(c.output);
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_FALSE(std::isnan(got[i])) << s.M << "x" << s.N << ": element " << i << " left unset";
            ASSERT_NEAR(got[i], x[i], s.iterations == 0 ? 0.0 : 1.0) << s.M << "x" << s.N;
        }
    }
}

TEST_F(FrontEndEntry, CheckFailuresCreateNothing)
{
    const std::string count = "Number of ARGS must be 16.";
    const std::string type1 = "Input 1 (image) must be a real, full numeric or logical array of two to four dimensions.";
    const std::string type2 = "Input 2 (reference) must be a real, full numeric or logical array of two to four dimensions.";
    const std::string plane2 = "Input 2 (reference) must have the image's rows and columns.";
    const std::string each2 = "Input 2 (reference) must have one channel or as many as the image to guide each channel.";
    const std::string large = "Input 1 (image) is too large: at most 2^31 - 1 elements are supported.";
    const std::string order = "Input 3 (order) must be 1 or 3.";
    const std::string taps = "Input 4 (taps) must be a real, full double array of three elements.";
    const std::string scales = "Input 6 (sigma_r) must hold one range scale or one for each group of channels.";
    const std::string threads = "Input 10 (threads) must be a whole number from 1 to 2^31 - 1.";
    const std::string colour = "Input 11 (colourGuide) must be 1 (joint), 2 (luminance) or 3 (each).";
    const std::string smoothing = "Input 12 (smoothing) must be 1 (the module's) or 2 (the host's).";
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 51));
    const auto with = [&](int position, const mxArray* a) {
        auto given = inputs(rgb, image, 3, in.matrix(1, 3, kTaps), 1);
        given[position - 1] = a;
        return given;
    };
    const auto array = [&](mxClassID classId, std::vector<std::size_t> dims, bool complex = false, bool sparse = false) {
        return in.add(testhost::array(classId, dims, complex, sparse));
    };
    auto thirteen = with(1, rgb);
    thirteen.pop_back();
    auto fifteen = with(1, rgb);
    fifteen.push_back(image);
    auto each = with(2, volume(kM, kN, 2, randomPlane(kM * kN * 2, 0, 1, 52)));
    each[10] = in.scalar(3);
    const struct {
        const char* name;
        std::vector<const mxArray*> args;
        std::string message;
    } cases[] = {
        {"thirteen inputs", thirteen, count},
        {"fifteen inputs", fifteen, count},
        {"char image", with(1, array(mxCHAR_CLASS, {kM, kN})), type1},
        {"cell image", with(1, array(mxCELL_CLASS, {1, 1})), type1},
        {"complex image", with(1, array(mxUINT8_CLASS, {kM, kN, 3}, true)), type1},
        {"sparse image", with(1, array(mxDOUBLE_CLASS, {kM, kN}, false, true)), type1},
        {"five-dimensional image", with(1, array(mxDOUBLE_CLASS, {kM, kN, 3, 2, 2})), type1},
        {"2^31 elements", with(1, in.add(testhost::sizeOnly({1024, 1024, 2048}))), large},
        {"struct reference", with(2, array(mxSTRUCT_CLASS, {1, 1})), type2},
        {"transposed reference", with(2, in.matrix(kN, kM, noisy)), plane2},
        {"reference with a row fewer", with(2, array(mxDOUBLE_CLASS, {kM - 1, kN, 3})), plane2},
        {"each with two reference channels for three", each, each2},
        {"order 2", with(3, in.scalar(2)), order},
        {"order NaN", with(3, in.scalar(std::nan(""))), order},
        {"order a cell", with(3, array(mxCELL_CLASS, {1, 1})), "Input 3 (order) must be a numeric scalar."},
        {"taps 1x2", with(4, in.matrix(1, 2, {-1, 0})), taps},
        {"taps int32", with(4, array(mxINT32_CLASS, {1, 3})), taps},
        {"sigma_s a cell", with(5, array(mxCELL_CLASS, {1, 1})), "Input 5 (sigma_s) must be a numeric scalar."},
        {"sigma_r char", with(6, array(mxCHAR_CLASS, {1, 2})), "Input 6 (sigma_r) must be [] or a real double array of range scales."},
        {"sigma_r of two for one group", with(6, in.matrix(1, 2, {0.1, 0.2})), scales},
        {"threshold a struct", with(7, array(mxSTRUCT_CLASS, {1, 1})), "Input 7 (threshold) must be a numeric scalar."},
        {"iterations a cell", with(9, array(mxCELL_CLASS, {1, 1})), "Input 9 (iterations) must be a numeric scalar."},
        {"threads 0", with(10, in.scalar(0)), threads},
        {"threads 2.5", with(10, in.scalar(2.5)), threads},
        {"threads 2^31", with(10, in.scalar(2147483648.0)), threads},
        {"colour guide 4", with(11, in.scalar(4)), colour},
        {"smoothing 0", with(12, in.scalar(0)), smoothing},
        {"strength 0", with(13, in.scalar(0)), "Input 13 (strength) must be a finite number above 0."},
        {"strength NaN", with(13, in.scalar(std::nan(""))), "Input 13 (strength) must be a finite number above 0."},
        {"what 3", with(14, in.scalar(3)), "Input 14 (what) must be 1 (smooth) or 2 (the scales alone)."},
        {"missing 0", with(15, in.scalar(0)), "Input 15 (missing) must be 1 (missing pixels filled) or 2 (left to spread)."},
        {"mask double", with(16, in.matrix(1, 1, {1})), "Input 16 (mask) must be [] or a logical array of the image's rows and columns."},
    };
    for (const auto& c : cases) {
        const auto r = call(c.args);
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        const char* id = c.message == count ? "edgesmooth:badArgumentCount" : "edgesmooth:invalidInput";
        EXPECT_EQ(r.log, std::vector<std::string>{"mexErrMsgIdAndTxt " + std::string(id) + " " + c.message})
            << c.name;
        EXPECT_EQ(ModuleHeap::allocations(), 0) << c.name;
    }
}

TEST_F(FrontEndEntry, SettingsThatLeaveNoImageReturnAnEmptyResult)
{
    auto args = inputs(image, nullptr, 1, nullptr, 2, kInternal, 1e-320);
    args[4] = in.scalar(1e10);
    const auto c = call(args, 5);
    ASSERT_FALSE(c.raised) << c.message;
    ASSERT_NE(c.output, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(c.output), 0u);
    EXPECT_EQ(c.leaked, 0);
    EXPECT_EQ(c.badDestroys, 0);
}

TEST_F(FrontEndEntry, EmptyImagesReturnAnEmptyArrayWithoutHostFunctions)
{
    const std::vector<std::size_t> shapes[] = {{0, 5, 3}, {4, 0}, {4, 5, 0}};
    for (const auto& s : shapes) {
        for (double smoothing : {kInternal, kHost}) {
            const mxArray* none = in.add(testhost::array(mxUINT8_CLASS, s));
            const auto c = call(inputs(none, nullptr, 1, nullptr, 4, smoothing));
            ASSERT_NE(c.output, nullptr) << c.message;
            EXPECT_EQ(mxGetNumberOfElements(c.output), 0u);
            EXPECT_EQ(mxGetClassID(c.output), mxUINT8_CLASS);
            EXPECT_EQ(mxGetDimensions(c.output)[0], s[0]);
            EXPECT_EQ(mxGetDimensions(c.output)[1], s[1]);
            for (const std::string& line : c.log) {
                EXPECT_EQ(line.find("mexCallMATLAB"), std::string::npos) << line;
            }
            EXPECT_EQ(c.leaked, 0);
        }
    }
}

TEST_F(FrontEndEntry, HostFailuresEndTheCallWithNothingOfTheModuleLeft)
{
    using testhost::Misshape;
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 61));
    const struct {
        const char* function;
        int occurrence;
        Misshape how;
        std::string message;
    } failures[] = {
        {"fspecial", 1, Misshape::kRaise, "testhost: fspecial failed"},
        {"imfilter", 1, Misshape::kRaise, "testhost: imfilter failed"},
        {"imfilter", 4, Misshape::kRaise, "testhost: imfilter failed"},
        {"imfilter", 6, Misshape::kFewerColumns, "imfilter did not return a real double matrix of the image's size."},
    };
    for (const auto& f : failures) {
        ModuleHeap::reset();
        if (f.how == Misshape::kRaise) {
            testhost::failNext(f.function, f.occurrence);
        } else {
            testhost::misshapeNextImfilter(f.how, f.occurrence);
        }
        const auto c = call(inputs(rgb, rgb, 3, in.matrix(1, 3, kTaps), 3, kHost));
        EXPECT_TRUE(c.raised) << f.function << f.occurrence;
        EXPECT_EQ(c.message, f.message) << f.function << f.occurrence;
        EXPECT_GT(c.reclaimed, 0) << f.function << f.occurrence;
        EXPECT_EQ(c.badDestroys, 0) << f.function << f.occurrence;
        EXPECT_EQ(c.inputsChanged, 0) << f.function << f.occurrence;
        EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0) << f.function << f.occurrence;
    }
}

TEST_F(FrontEndEntry, AllocationFailureAtEveryStageRaisesWithNothingLeft)
{
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 71));
    for (double smoothing : {kInternal, kHost}) {
        for (int threads : {1, 3}) {
            ModuleHeap::reset();
            const auto whole = call(inputs(rgb, nullptr, 1, nullptr, threads, smoothing, 0));
            ASSERT_NE(whole.output, nullptr) << whole.message;
            const long blocks = ModuleHeap::allocations();
            ASSERT_GT(blocks, 0);
            for (long n = 1; n <= blocks; ++n) {
                ModuleHeap::reset();
                ModuleHeap::failAllocation(n);
                const auto c = call(inputs(rgb, nullptr, 1, nullptr, threads, smoothing, 0));
                if (c.raised) {
                    EXPECT_EQ(c.message, kFilterFailedMessage) << n;
                    EXPECT_EQ(c.identifier, "edgesmooth:outOfMemory") << n;
                } else {
                    // A team whose state could not be had runs on the calling thread alone.
                    ASSERT_NE(c.output, nullptr) << n;
                    EXPECT_EQ(firstDifference(testhost::values(c.output), testhost::values(whole.output)), -1) << n;
                }
                EXPECT_EQ(c.badDestroys, 0) << n;
                EXPECT_EQ(c.inputsChanged, 0) << n;
                EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0) << n;
            }
        }
    }
}

TEST_F(FrontEndEntry, AssignsTheOutputWhenNoResultIsRequested)
{
    const auto c = call(inputs(image, nullptr, 1, nullptr, 1), 0);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_NE(c.output, nullptr);
}

}  // namespace

}  // namespace edgesmooth
