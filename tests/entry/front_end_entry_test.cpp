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
// The options by name, each value a fresh array the structure will own.
using Fields = std::vector<std::pair<std::string, mxArray*>>;

struct FrontEndEntry : EntryTest {
    // Every stage splits its work from the first element on, so that the
    // small images here start threads.
    void SetUp() override
    {
        EntryTest::SetUp();
        setElementsPerWorkerForTesting(1);
    }
    void TearDown() override { setElementsPerWorkerForTesting(0); }

    // An M x N x C array (C = 1 gives M x N) holding `values`, owned by the caller.
    static mxArray* newVolume(std::size_t M, std::size_t N, std::size_t C, const Planes& values)
    {
        mxArray* a = testhost::array(mxDOUBLE_CLASS, {M, N, C});
        std::copy(values.begin(), values.end(), mxGetPr(a));
        return a;
    }
    const mxArray* volume(std::size_t M, std::size_t N, std::size_t C, const Planes& values)
    {
        return in.add(newVolume(M, N, C, values));
    }
    // The settings of these tests: the spatial scale 4, the range scale
    // sigma_r (0: 'auto'), the threshold 0.01, the taps of the third order.
    static Fields settings(double order, int threads, const char* smoothing = "internal", double sigma_r = 0.3)
    {
        Fields f = {{"Order", testhost::scalar(order)},        {"SpatialSigma", testhost::scalar(4)},
                    {"Threshold", testhost::scalar(0.01)},     {"GuideSigma", testhost::scalar(0.5)},
                    {"Iterations", testhost::scalar(3)},       {"Threads", testhost::scalar(threads)},
                    {"GuideSmoothing", testhost::text(smoothing)}};
        if (sigma_r > 0) {
            f.push_back({"RangeSigma", testhost::scalar(sigma_r)});
        }
        if (order == 3) {
            f.push_back({"Taps", testhost::doubleMatrix(1, 3, kTaps)});
        }
        return f;
    }
    // edgesmooth_mex's two inputs: the image and the options by name.
    std::vector<const mxArray*> inputs(const mxArray* image, const Fields& fields)
    {
        return {image, in.add(testhost::structure(fields))};
    }
    // The same with one field added, or replaced.
    std::vector<const mxArray*> inputs(const mxArray* image, Fields fields, const std::string& name, mxArray* value)
    {
        for (auto& field : fields) {
            if (field.first == name) {
                testhost::release(field.second);
                field.second = value;
                return inputs(image, fields);
            }
        }
        fields.push_back({name, value});
        return inputs(image, fields);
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
};

TEST_F(FrontEndEntry, OneChannelIsThePublicModuleForEveryThreadCount)
{
    // Tall and wide enough for several bands in both passes and a partial last one.
    const std::size_t M = 45, N = 70;
    const Planes guide = randomPlane(M * N, 0, 1, 22);
    const mxArray* image = in.matrix(M, N, randomPlane(M * N, 0, 1, 21));
    const mxArray* reference = in.matrix(M, N, guide);
    for (double order : {1.0, 3.0}) {
        const Planes want = publicModule(order, image, reference);
        for (int threads : kThreadCounts) {
            const long started = threadsStarted();
            const auto host = call(inputs(image, settings(order, threads, "host"), "Reference",
                                          testhost::doubleMatrix(M, N, guide)));
            ASSERT_NE(host.output, nullptr) << host.message;
            EXPECT_EQ(firstDifference(testhost::values(host.output), want), -1)
                << "order " << order << ", " << threads << " threads";
            EXPECT_EQ(threadsStarted() > started, threads > 1) << threads << " threads";
            const auto own = call(inputs(image, settings(order, threads), "Reference", testhost::doubleMatrix(M, N, guide)));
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
    const auto c = call(inputs(rgb, settings(3, 2)), 6);
    ASSERT_FALSE(c.raised) << c.message;
    // The outputs and the groups' spans first; the warnings after the core.
    const std::vector<std::string> log = {"mxCreateUninitNumericArray 4x5x3 #1", "mxCreateDoubleMatrix 1x1 #2",
                                          "mxCreateDoubleMatrix 1x1 #3",         "mxCreateDoubleMatrix 1x0 #4",
                                          "mxCreateDoubleMatrix 1x8 #5",         "mxCreateDoubleMatrix 1x1 #6",
                                          "mxDestroyArray #6",                   "mxCreateString  #7"};
    EXPECT_EQ(c.log, log);
    expectLeftAsFound(c);
    EXPECT_EQ(c.outputsSet, 6);
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
}

TEST_F(FrontEndEntry, TheStabilisedCallCallsNoHostFunctionAndGivesTheModelBack)
{
    // A model with a > 0: the module's own planes of the stabilised image
    // come and go between the outputs and the warnings, and the fourth
    // output is the model of each channel, the deviations destroyed.
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 43));
    const Planes model = {0.01, 1e-4};
    const auto c = call(inputs(rgb, settings(1, 2), "NoiseSigma", testhost::doubleMatrix(1, 2, model)), 6);
    ASSERT_FALSE(c.raised) << c.message;
    const std::vector<std::string> log = {"mxCreateUninitNumericArray 4x5x3 #1", "mxCreateDoubleMatrix 1x1 #2",
                                          "mxCreateDoubleMatrix 1x1 #3",         "mxCreateDoubleMatrix 1x3 #4",
                                          "mxCreateDoubleMatrix 3x2 #5",         "mxCreateDoubleMatrix 1x8 #6",
                                          "mxCreateDoubleMatrix 1x1 #7",         "mxDestroyArray #7",
                                          "mxDestroyArray #4",                   "mxCreateString  #8"};
    EXPECT_EQ(c.log, log);
    expectLeftAsFound(c);
    ASSERT_GE(c.laterOutputs.size(), 4u);
    EXPECT_EQ(c.laterOutputs[3], (Planes{0.01, 0.01, 0.01, 1e-4, 1e-4, 1e-4}));
}

TEST_F(FrontEndEntry, TheHostsSmoothingMakesEachMapInTurnForAllChannels)
{
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 42));
    const auto c = call(inputs(rgb, settings(3, 2, "host")));
    ASSERT_FALSE(c.raised) << c.message;
    // The host is asked for fspecial and imfilter before anything is made;
    // then the outputs; then the six maps are made in turn in one plane
    // (#21), each smoothed by imfilter as soon as it is made, and destroyed
    // after the filter.
    std::vector<std::string> log = {"mxCreateString fspecial #1",          "mexCallMATLAB exist #1 -> #2",
                                    "mxDestroyArray #1",                   "mxDestroyArray #2",
                                    "mxCreateString imfilter #3",          "mexCallMATLAB exist #3 -> #4",
                                    "mxDestroyArray #3",                   "mxDestroyArray #4",
                                    "mxCreateUninitNumericArray 4x5x3 #5", "mxCreateDoubleMatrix 1x1 #6",
                                    "mxCreateDoubleMatrix 1x1 #7",         "mxCreateDoubleMatrix 1x0 #8",
                                    "mxCreateDoubleMatrix 1x8 #9",         "mxCreateDoubleMatrix 1x1 #10",
                                    "mxCreateString fspecial #11",         "mexCallMATLAB exist #11 -> #12",
                                    "mxDestroyArray #11",                  "mxDestroyArray #12",
                                    "mxCreateString imfilter #13",         "mexCallMATLAB exist #13 -> #14",
                                    "mxDestroyArray #13",                  "mxDestroyArray #14",
                                    "mxCreateString gaussian #15",         "mxCreateNumericMatrix 1x2 #16",
                                    "mxCreateNumericMatrix 1x1 #17",       "mexCallMATLAB fspecial #15 #16 #17 -> #18",
                                    "mxDestroyArray #17",                  "mxDestroyArray #16",
                                    "mxDestroyArray #15",                  "mxCreateString replicate #19",
                                    "mxCreateUninitNumericMatrix 4x5 #20"};
    for (int m = 1; m <= 6; ++m) {
        log.push_back("mexCallMATLAB imfilter #20 #18 #19 -> #" + std::to_string(20 + m));
    }
    log.insert(log.end(), {"mxDestroyArray #20", "mxDestroyArray #19", "mxDestroyArray #18"});
    for (int m = 26; m >= 21; --m) {
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    // The spans, then the outputs not asked for.
    log.insert(log.end(), {"mxDestroyArray #10", "mxCreateString  #27", "mxDestroyArray #27"});
    for (int m = 6; m <= 9; ++m) {
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(c.fspecialSize, (std::vector<double>{5, 5}));
    expectLeftAsFound(c);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
}

TEST_F(FrontEndEntry, OnePositionLinesWriteEveryChannel)
{
    // A 1 x N or M x 1 image runs a pass whose lines have one position,
    // which also writes every channel.
    const struct {
        std::size_t M, N;
    } cases[] = {{1, 50}, {50, 1}};
    for (const auto& s : cases) {
        const Planes x = randomPlane(s.M * s.N * 3, 0, 1, 43);
        const auto c = call(inputs(volume(s.M, s.N, 3, x), settings(1, 2)));
        ASSERT_NE(c.output, nullptr) << c.message;
        const Planes got = testhost::values(c.output);
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_FALSE(std::isnan(got[i])) << s.M << "x" << s.N << ": element " << i << " left unset";
            ASSERT_NEAR(got[i], x[i], 1.0) << s.M << "x" << s.N;
        }
    }
}

TEST_F(FrontEndEntry, WithoutAnIterationTheScalesAreFoundOnlyWhereAskedFor)
{
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 44));
    const auto none = [&] { return inputs(rgb, settings(1, 2), "Iterations", testhost::scalar(0)); };
    const auto alone = call(none(), 2);
    ASSERT_FALSE(alone.raised) << alone.message;
    EXPECT_EQ(mxGetNumberOfElements(alone.output), 0u);
    EXPECT_EQ(ModuleHeap::allocations(), 0);
    const auto scales = call(none(), 4);
    ASSERT_FALSE(scales.raised) << scales.message;
    EXPECT_EQ(mxGetNumberOfElements(scales.output), 0u);
    ASSERT_EQ(scales.laterOutputs.size(), 3u);
    EXPECT_EQ(scales.laterOutputs[1], Planes{0.3});
    EXPECT_EQ(scales.laterOutputs[2], Planes{4});
    EXPECT_GT(ModuleHeap::allocations(), 0);
}

TEST_F(FrontEndEntry, CheckFailuresCreateNothing)
{
    const std::string image = "edgesmooth: IMG must be a real, full M x N, M x N x C or M x N x C x F (F frames) "
                              "array of a numeric class or logical; it is ";
    const std::string reference = "edgesmooth: 'Reference' must be a real, full M x N, M x N x C or M x N x C x F "
                                  "(F frames) array of a numeric class or logical; it is ";
    const auto array = [&](mxClassID classId, std::vector<std::size_t> dims, bool complex = false, bool sparse = false) {
        return testhost::array(classId, dims, complex, sparse);
    };
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 51));
    const auto with = [&](const std::string& name, mxArray* value) { return inputs(rgb, settings(3, 1), name, value); };
    const auto imageOf = [&](mxArray* a) { return inputs(in.add(a), settings(3, 1)); };
    auto each = with("Reference", newVolume(kM, kN, 2, randomPlane(kM * kN * 2, 0, 1, 52)));
    each[1] = in.add(testhost::structure({{"ColourGuide", testhost::text("Each")},
                                          {"Reference", newVolume(kM, kN, 2, randomPlane(kM * kN * 2, 0, 1, 52))}}));
    const auto byName = [&](const char* name, mxArray* value) { return inputs(rgb, Fields{{name, value}}); };
    const std::string mask = "edgesmooth: 'Mask' must be a real 4 x 5 or 4 x 5 x 3 array (a pixel missing in any "
                             "channel is missing), logical or numeric, nonzero where a pixel of IMG is missing, or [] "
                             "for none; it is ";
    const struct {
        const char* name;
        std::vector<const mxArray*> args;
        const char* identifier;
        std::string message;
    } cases[] = {
        {"one input", {rgb}, "edgesmooth:badArgumentCount", "Number of ARGS must be 2."},
        {"options by position", {rgb, in.scalar(3)}, "edgesmooth:invalidInput",
         "Input 2 (options) must be a scalar structure of the options by name."},
        {"char image", imageOf(array(mxCHAR_CLASS, {kM, kN})), "edgesmooth:invalidImage", image + "a 4x5 char array."},
        {"cell image", imageOf(array(mxCELL_CLASS, {1, 1})), "edgesmooth:invalidImage", image + "a 1x1 cell array."},
        {"complex image", imageOf(array(mxUINT8_CLASS, {kM, kN, 3}, true)), "edgesmooth:invalidImage",
         image + "a complex uint8 array."},
        {"sparse image", imageOf(array(mxDOUBLE_CLASS, {kM, kN}, false, true)), "edgesmooth:invalidImage",
         image + "a sparse double array."},
        {"five-dimensional image", imageOf(array(mxDOUBLE_CLASS, {kM, kN, 3, 2, 2})), "edgesmooth:invalidImage",
         image + "a 4x5x3x2x2 double array."},
        {"2^31 elements", imageOf(testhost::sizeOnly({1024, 1024, 2048})), "edgesmooth:invalidImage",
         "edgesmooth: IMG is too large: at most 2^31 - 1 elements are supported; it is a 1024x1024x2048 double "
         "array."},
        {"a reference of 2^31 elements", with("Reference", testhost::sizeOnly({kM, kN, 107374183})),
         "edgesmooth:invalidOption",
         "edgesmooth: 'Reference' is too large: at most 2^31 - 1 elements are supported; it is a 4x5x107374183 double "
         "array."},
        {"struct reference", with("Reference", array(mxSTRUCT_CLASS, {1, 1})), "edgesmooth:invalidOption",
         reference + "a 1x1 struct array."},
        {"empty char reference", with("Reference", testhost::text("")), "edgesmooth:invalidOption",
         "edgesmooth: 'Reference' must be an image with the rows and columns of IMG, or [] for none; it is a 1x0 char "
         "array."},
        {"transposed reference", with("Reference", testhost::doubleMatrix(kN, kM, noisy)), "edgesmooth:invalidOption",
         "edgesmooth: 'Reference' must have the rows and columns of IMG (4 x 5)."},
        {"each with two reference channels for three", each, "edgesmooth:invalidOption",
         "edgesmooth: 'ColourGuide' 'each' pairs the channels of IMG (3) with those of 'Reference' (2): the reference "
         "must have one channel or as many as IMG."},
        {"order 2", with("Order", testhost::scalar(2)), "edgesmooth:invalidOption", "edgesmooth: 'Order' must be 1 or 3."},
        {"order NaN", with("Order", testhost::scalar(std::nan(""))), "edgesmooth:invalidOption",
         "edgesmooth: 'Order' must be 1 or 3."},
        {"order a cell", with("Order", array(mxCELL_CLASS, {1, 1})), "edgesmooth:invalidOption",
         "edgesmooth: 'Order' must be 1 or 3."},
        {"taps 1x2", with("Taps", testhost::doubleMatrix(1, 2, {-1, 0})), "edgesmooth:invalidOption",
         "edgesmooth: 'Taps' must be three finite real numbers [a1 a2 a3]."},
        {"taps int32 of 1, 0, 0", with("Taps", firstElementArray(mxINT32_CLASS, {1, 3}, 1)), "edgesmooth:invalidOption",
         "edgesmooth: 'Taps' must be three numbers of 0 or less with a1 + a2 + a3 at least -1 (so that the result "
         "stays a weighted average)."},
        {"taps of the first order", with("Order", testhost::scalar(1)), "edgesmooth:invalidOption",
         "edgesmooth: 'Taps' applies to the third-order filter only: give 'Order', 3."},
        {"spatial scale a cell", with("SpatialSigma", array(mxCELL_CLASS, {1, 1})), "edgesmooth:invalidOption",
         "edgesmooth: 'SpatialSigma' must be 'auto' or a finite real scalar, 0 or more."},
        {"spatial scale true", with("SpatialSigma", array(mxLOGICAL_CLASS, {1, 1})), "edgesmooth:invalidOption",
         "edgesmooth: 'SpatialSigma' must be 'auto' or a finite real scalar, 0 or more."},
        {"range scale 'automatic'", with("RangeSigma", testhost::text("automatic")), "edgesmooth:invalidOption",
         "edgesmooth: 'RangeSigma' must be 'auto' or finite real numbers, more than 0 (one, or one per channel)."},
        {"range scales of two for one group", with("RangeSigma", testhost::doubleMatrix(1, 2, {0.1, 0.2})),
         "edgesmooth:invalidOption",
         "edgesmooth: 'RangeSigma' holds 2 values; give one, or with 'ColourGuide' 'each' and a reference of several "
         "channels one per channel (1 here)."},
        {"threshold a struct", with("Threshold", array(mxSTRUCT_CLASS, {1, 1})), "edgesmooth:invalidOption",
         "edgesmooth: 'Threshold' must be a finite real scalar, 0 or more."},
        {"guide sigma 1e-163", with("GuideSigma", testhost::scalar(1e-163)), "edgesmooth:invalidOption",
         "edgesmooth: 'GuideSigma' must be at least 1.5e-162 (below, 2*GuideSigma^2 is 0 and the Gaussian kernel has "
         "no value)."},
        {"iterations 512", with("Iterations", testhost::scalar(512)), "edgesmooth:invalidOption",
         "edgesmooth: 'Iterations' must be a whole number from 0 to 511."},
        {"threads 2.5", with("Threads", testhost::scalar(2.5)), "edgesmooth:invalidOption",
         "edgesmooth: 'Threads' must be a whole number from 1 to 2^31 - 1."},
        {"threads 2^31", with("Threads", testhost::scalar(2147483648.0)), "edgesmooth:invalidOption",
         "edgesmooth: 'Threads' must be a whole number from 1 to 2^31 - 1."},
        {"colour guide 'x'", byName("ColourGuide", testhost::text("x")), "edgesmooth:invalidOption",
         "edgesmooth: 'ColourGuide' must be 'joint', 'luminance' or 'each'."},
        {"guide smoothing 1", byName("GuideSmoothing", testhost::scalar(1)), "edgesmooth:invalidOption",
         "edgesmooth: 'GuideSmoothing' must be 'internal' or 'host'."},
        {"missing ''", byName("Missing", testhost::text("")), "edgesmooth:invalidOption",
         "edgesmooth: 'Missing' must be 'fill', 'propagate' or 'inpaint'."},
        {"strength 0", byName("Strength", testhost::scalar(0)), "edgesmooth:invalidOption",
         "edgesmooth: 'Strength' must be a finite real scalar, more than 0."},
        // The M-file passes full(MASK): a sparse one here is a caller's mistake, never read as a plane.
        {"sparse mask", byName("Mask", array(mxLOGICAL_CLASS, {kM, kN}, false, true)), "edgesmooth:invalidOption",
         "edgesmooth: 'Mask' must be a full array (full(MASK)); it is a sparse logical array."},
        {"mask 1x1", byName("Mask", testhost::scalar(1)), "edgesmooth:invalidOption", mask + "a 1x1 double array."},
        {"mask of two layers for three channels", byName("Mask", array(mxUINT8_CLASS, {kM, kN, 2})),
         "edgesmooth:invalidOption", mask + "a 4x5x2 uint8 array."},
        {"complex mask", byName("Mask", array(mxDOUBLE_CLASS, {kM, kN}, true)), "edgesmooth:invalidOption",
         mask + "a complex double array."},
        {"char mask", byName("Mask", array(mxCHAR_CLASS, {kM, kN})), "edgesmooth:invalidOption",
         mask + "a 4x5 char array."},
    };
    for (const auto& c : cases) {
        const auto r = call(c.args);
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.identifier, c.identifier) << c.name;
        EXPECT_EQ(r.log, std::vector<std::string>{"mexErrMsgIdAndTxt " + std::string(c.identifier) + " " + c.message})
            << c.name;
        EXPECT_EQ(ModuleHeap::allocations(), 0) << c.name;
    }
}

TEST_F(FrontEndEntry, TheHostsSmoothingRefusesMissingPixelsAndMissingFunctionsFirst)
{
    const mxArray* nan = in.matrix(kM, kN, Planes(kM * kN, std::nan("")));
    mxArray* mask = testhost::array(mxLOGICAL_CLASS, {kM, kN});
    static_cast<unsigned char*>(mxGetData(mask))[3] = 1;
    const std::string missing = "edgesmooth: 'GuideSmoothing' 'host' does not fill missing pixels (NaN, Inf or "
                                "'Mask'): use 'GuideSmoothing' 'internal', or 'Missing' 'propagate' to let them spread.";
    for (const auto& args : {inputs(nan, settings(1, 1, "host")), inputs(image, settings(1, 1, "host"), "Mask", mask)}) {
        const auto c = call(args);
        EXPECT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "edgesmooth:invalidOption");
        EXPECT_EQ(c.message, missing);
        EXPECT_EQ(ModuleHeap::allocations(), 0);
    }
    // An empty mask, or the missing pixels left to spread, pass.
    EXPECT_FALSE(call(inputs(image, settings(1, 1, "host"), "Mask", testhost::array(mxLOGICAL_CLASS, {kM, kN}))).raised);
    EXPECT_FALSE(call(inputs(nan, settings(1, 1, "host"), "Missing", testhost::text("prop"))).raised);
    testhost::hideNext("imfilter");
    const auto hidden = call(inputs(nan, settings(1, 1, "host")));
    EXPECT_EQ(hidden.identifier, "edgesmooth:missingImageFunctions");
    EXPECT_EQ(hidden.message, "edgesmooth: imfilter not found; they come with the Image Processing Toolbox.");
}

TEST_F(FrontEndEntry, RefusedScalesAreRaisedAfterTheCoreHasFreedEverything)
{
    // Three channels of 0 and 1: a joint guide's values span 3.
    Planes steps(kM * kN * 3, 0.0);
    for (std::size_t i = 0; i < steps.size(); i += 2) {
        steps[i] = 1.0;
    }
    const mxArray* rgb = volume(kM, kN, 3, steps);
    const struct {
        double sigma_s, sigma_r;
        std::string message;
    } cases[] = {
        {1e10, 1e-320,
         "edgesmooth: 'SpatialSigma' / 'RangeSigma' (1e+10 / 9.99989e-321) must be finite (at most 1.79769e+308); "
         "raise 'RangeSigma' or lower 'SpatialSigma'."},
        {1e300, 1e-8,
         "edgesmooth: 'SpatialSigma' / 'RangeSigma' (1e+308) times the reference's range of values (3, summed over "
         "its channels) must be finite (at most 1.79769e+308)."},
        {1e308, 10, "edgesmooth: 'SpatialSigma' 1e+308 is too large for 3 iterations: the first iteration's scale "
                   "2^2 * sqrt(3) * SpatialSigma must be finite (at most 1.79769e+308)."},
    };
    for (const auto& r : cases) {
        Fields f = settings(1, 2, "internal", r.sigma_r);
        testhost::release(f[1].second);
        f[1].second = testhost::scalar(r.sigma_s);
        const auto c = call(inputs(rgb, f), 3);
        EXPECT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "edgesmooth:invalidOption");
        EXPECT_EQ(c.message, r.message);
        EXPECT_GT(ModuleHeap::allocations(), 0);
        EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
        EXPECT_EQ(c.badDestroys, 0);
    }
}

TEST_F(FrontEndEntry, WarningsComeBackWorded)
{
    // One line "identifier message" a warning: a logical image; a range
    // scale no step of the guide reaches; an image of five channels.
    const Planes step = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    mxArray* logical = testhost::array(mxLOGICAL_CLASS, {kM, kN});
    const struct {
        const char* name;
        std::vector<const mxArray*> args;
        std::string warnings;
    } cases[] = {
        {"plain", inputs(image, settings(1, 1)), ""},
        {"logical", inputs(in.add(logical), settings(1, 1)),
         "edgesmooth:logicalImage edgesmooth: IMG is logical: the smoothed result is thresholded back to logical at "
         "0.5, so few pixels change; pass double(IMG) to keep the smoothed values."},
        {"range scale 1e4 over a step of 1", inputs(in.matrix(kM, kN, step), settings(1, 1, "internal", 1e4)),
         "edgesmooth:rangeSigmaUnits edgesmooth: 'RangeSigma' 10000 is in units of IMG scaled to [0, 1], where it "
         "keeps no edge: a value for 0-255 data is divided by 255 (e.g. 39.2157 for 10000)."},
        {"range scale 'auto', strength 1e6", inputs(in.matrix(kM, kN, step), settings(1, 1, "internal", 0), "Strength",
                                                   testhost::scalar(1e9)),
         "edgesmooth:rangeSigmaKeepsNoEdge"},
        {"five channels", inputs(volume(kM, kN, 5, randomPlane(kM * kN * 5, 0, 1, 53)), settings(1, 1)),
         "edgesmooth:framesAsChannels edgesmooth: IMG is 4 x 5 x 5, taken as one image of 5 channels under one guide; "
         "a stack of 5 grey frames is given as reshape(IMG, 4, 5, 1, 5)."},
    };
    for (const auto& c : cases) {
        const auto r = call(c.args, 2);
        ASSERT_FALSE(r.raised) << c.name << ": " << r.message;
        // The text of the last string the module made, "mxCreateString <text> #<id>" in the log.
        std::string warnings;
        for (const std::string& line : r.log) {
            if (line.rfind("mxCreateString ", 0) == 0) {
                warnings = line.substr(15, line.rfind(" #") - 15);
            }
        }
        EXPECT_EQ(warnings.substr(0, c.warnings.size()), c.warnings) << c.name << ": " << warnings;
        EXPECT_EQ(warnings.empty(), c.warnings.empty()) << c.name;
    }
}

TEST_F(FrontEndEntry, EmptyImagesReturnAnEmptyArrayWithoutHostFunctions)
{
    const std::vector<std::size_t> shapes[] = {{0, 5, 3}, {4, 0}, {4, 5, 0}};
    for (const auto& s : shapes) {
        for (const char* smoothing : {"internal", "host"}) {
            const mxArray* none = in.add(testhost::array(mxUINT8_CLASS, s));
            const auto c = call(inputs(none, settings(1, 4, smoothing)));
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
    const Planes x = randomPlane(kM * kN * 3, 0, 1, 61);
    const mxArray* rgb = volume(kM, kN, 3, x);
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
        const auto c = call(inputs(rgb, settings(3, 3, "host"), "Reference", newVolume(kM, kN, 3, x)));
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
    // The module's guide smoothing, the host's, and the module's on a
    // stabilised image (a noise model with a > 0 given).
    for (const char* smoothing : {"internal", "host", "stabilised"}) {
        for (int threads : {1, 3}) {
            const bool stabilised = std::string(smoothing) == "stabilised";
            const auto inputsOf = [&] {
                const Fields fields = settings(1, threads, stabilised ? "internal" : smoothing, 0);
                return stabilised ? inputs(rgb, fields, "NoiseSigma", testhost::doubleMatrix(1, 2, {0.01, 1e-4}))
                                  : inputs(rgb, fields);
            };
            ModuleHeap::reset();
            const auto whole = call(inputsOf());
            ASSERT_NE(whole.output, nullptr) << whole.message;
            const long blocks = ModuleHeap::allocations();
            ASSERT_GT(blocks, 0);
            for (long n = 1; n <= blocks; ++n) {
                ModuleHeap::reset();
                ModuleHeap::failAllocation(n);
                const auto c = call(inputsOf());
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

// The module keeps its large planes for its next call, which gives the same
// bits, and the host's clearing of the module gives them back; the public
// modules keep none and register nothing.
TEST_F(FrontEndEntry, KeepsItsLargePlanesForTheNextCallUntilTheHostClearsIt)
{
    constexpr std::size_t M = 1024, N = 640;  // planes of 5 MiB
    const mxArray* large = volume(M, N, 1, randomPlane(M * N, 0, 1, 81));
    const auto first = call(inputs(large, settings(1, 2)));
    ASSERT_NE(first.output, nullptr) << first.message;
    const std::size_t kept = keptPlaneBytes();
    EXPECT_GE(kept, M * N * sizeof(double));
    const auto again = call(inputs(large, settings(1, 2)));
    ASSERT_NE(again.output, nullptr) << again.message;
    EXPECT_EQ(firstDifference(testhost::values(again.output), testhost::values(first.output)), -1);
    EXPECT_EQ(keptPlaneBytes(), kept);
    EXPECT_TRUE(testhost::clearModule());
    EXPECT_EQ(keptPlaneBytes(), 0u);

    publicModule(1, large, large);
    publicModule(3, large, large);
    EXPECT_EQ(keptPlaneBytes(), 0u);
    EXPECT_FALSE(testhost::clearModule());
}

TEST_F(FrontEndEntry, AssignsTheOutputWhenNoResultIsRequested)
{
    const auto c = call(inputs(image, settings(1, 1)), 0);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_NE(c.output, nullptr);
}

}  // namespace

}  // namespace edgesmooth
