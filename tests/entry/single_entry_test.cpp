// edgesmooth_single's entry in the test host: argument handling, the host
// call sequence, ownership, refused inputs and failures.
#include "entry/entry_support.h"

#include "host/mex_interface.h"
#include "single/guide_gradients.h"
#include "single/smooth_first_order.h"

#include <gtest/gtest.h>

#include <limits>

namespace edgesmooth {

namespace {

constexpr std::size_t kM = EntryTest::kM;
constexpr std::size_t kN = EntryTest::kN;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected result: the core on maps of `reference` smoothed by the host.
std::vector<double> expected(const std::vector<double>& noisy, const std::vector<double>& reference,
                             double sigma_s, double sigma_r, double threshold, double guide_sigma,
                             std::int32_t iterations, std::size_t M = kM, std::size_t N = kN)
{
    std::vector<double> h(noisy.size()), v(noisy.size()), out(noisy.size());
    guideGradients(h.data(), v.data(), reference.data(), static_cast<int>(M), static_cast<int>(N));
    auto maps = hostSmoothed({h, v}, M, N, guide_sigma);
    smoothFirstOrder(out.data(), noisy.data(), maps[0].data(), maps[1].data(), sigma_s, sigma_r,
                     threshold, iterations, static_cast<int>(M), static_cast<int>(N));
    return out;
}

using SingleEntry = EntryTest;

TEST_F(SingleEntry, RunsTheHostSequenceAndReleasesEverything)
{
    const auto c = call(args({4, 0.3}));
    ASSERT_FALSE(c.raised) << c.message;
    const std::vector<std::string> log = {
        "mxCreateUninitNumericMatrix 4x5 #1",      "mxCreateUninitNumericMatrix 4x5 #2",
        "mxCreateString fspecial #3",              "mexCallMATLAB exist #3 -> #4",
        "mxDestroyArray #3",                       "mxDestroyArray #4",
        "mxCreateString imfilter #5",              "mexCallMATLAB exist #5 -> #6",
        "mxDestroyArray #5",                       "mxDestroyArray #6",
        "mxCreateString gaussian #7",              "mxCreateNumericMatrix 1x2 #8",
        "mxCreateNumericMatrix 1x1 #9",            "mexCallMATLAB fspecial #7 #8 #9 -> #10",
        "mxDestroyArray #9",                       "mxDestroyArray #8",
        "mxDestroyArray #7",                       "mxCreateString replicate #11",
        "mexCallMATLAB imfilter #1 #10 #11 -> #12", "mxDestroyArray #1",
        "mexCallMATLAB imfilter #2 #10 #11 -> #13", "mxDestroyArray #2",
        "mxDestroyArray #11",                      "mxDestroyArray #10",
        "mxCreateUninitNumericMatrix 4x5 #14",     "mxDestroyArray #13",
        "mxDestroyArray #12",
    };
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(c.fspecialSize, (std::vector<double>{5, 5}));
    EXPECT_EQ(c.fspecialSigma, 0.5);
    expectLeftAsFound(c);
    EXPECT_EQ(c.outputsSet, 1);
    // The filter's scratch is the only heap memory, gone before the next host call.
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);
    EXPECT_GT(ModuleHeap::allocations(), 0);
    ASSERT_NE(c.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(c.output), expected(noisy, noisy, 4, 0.3, 0, 0.5, 3)), -1);
}

TEST_F(SingleEntry, DefaultsEqualExplicitInputs)
{
    const auto three = call(args({4, 0.3}));
    const auto seven = call(args({4, 0.3, 0, 0.5, 3}, {image}));
    ASSERT_NE(three.output, nullptr);
    ASSERT_NE(seven.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(three.output), testhost::values(seven.output)), -1);
}

TEST_F(SingleEntry, GuidesComeFromTheReferenceAndTheNoisyImageIsSmoothed)
{
    const auto c = call(args({3, 0.2, 0.01, 1.0, 2}, {in.matrix(kM, kN, other)}));
    ASSERT_NE(c.output, nullptr);
    EXPECT_EQ(c.fspecialSize, (std::vector<double>{9, 9}));
    EXPECT_EQ(firstDifference(testhost::values(c.output), expected(noisy, other, 3, 0.2, 0.01, 1.0, 2)), -1);
}

// The maps and the output are created unset (the test host fills them with
// signalling NaNs): any element that the gradients or the filter skip shows.
TEST_F(SingleEntry, EverySizeFromOnePixelUp)
{
    const std::size_t shapes[][2] = {{1, 1}, {1, 2}, {2, 2}, {1, 5}, {5, 1}, {2, 7}, {3, 3}};
    for (const auto& shape : shapes) {
        const auto values = randomPlane(shape[0] * shape[1], 0, 1, shape[0] * 10 + shape[1]);
        const auto c = call({in.matrix(shape[0], shape[1], values), in.scalar(4), in.scalar(0.3)});
        ASSERT_NE(c.output, nullptr) << c.message;
        EXPECT_EQ(firstDifference(testhost::values(c.output),
                                  expected(values, values, 4, 0.3, 0, 0.5, 3, shape[0], shape[1])),
                  -1)
            << shape[0] << "x" << shape[1];
    }
}

TEST_F(SingleEntry, IterationsAreTruncatedTowardZero)
{
    EXPECT_EQ(truncateToInt32(2.7), 2);
    EXPECT_EQ(truncateToInt32(-2.7), -2);
    EXPECT_EQ(truncateToInt32(-1.5), -1);
    EXPECT_EQ(truncateToInt32(2147483647.9), 2147483647);
    EXPECT_EQ(truncateToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(truncateToInt32(2147483648.0), INT32_MIN);
    EXPECT_EQ(truncateToInt32(1e12), INT32_MIN);
    EXPECT_EQ(truncateToInt32(kNaN), INT32_MIN);
    EXPECT_EQ(truncateToInt32(-std::numeric_limits<double>::infinity()), INT32_MIN);

    const auto two = call(args({4, 0.3, 0, 0.5, 2.7}));
    ASSERT_NE(two.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(two.output), expected(noisy, noisy, 4, 0.3, 0, 0.5, 2)), -1);
    for (double none : {-1.5, kNaN, 1e12}) {
        const auto c = call(args({4, 0.3, 0, 0.5, none}));
        ASSERT_NE(c.output, nullptr);
        EXPECT_EQ(firstDifference(testhost::values(c.output), noisy), -1) << none;
    }
}

TEST_F(SingleEntry, CheckFailuresCreateNothing)
{
    const std::string count = "Number of ARGS must be between 3 and 7.";
    const std::string size = "Noisy image size must match reference image size.";
    const std::string image1 = "Input 1 (noisy image) must be a real, full, two-dimensional double matrix.";
    const std::string image7 = "Input 7 (reference) must be a real, full, two-dimensional double matrix.";
    const std::string large = "Input 1 (noisy image) is too large: at most 2^31 - 1 elements are supported.";
    const mxArray* s = in.scalar(1);
    const std::string countId = "edgesmooth:badArgumentCount";
    const std::string sizeId = "edgesmooth:sizeMismatch";
    const std::string inputId = "edgesmooth:invalidInput";
    const struct {
        const char* name;
        std::vector<const mxArray*> args;
        std::string message;
        std::string identifier;
    } cases[] = {
        {"two inputs", {image, s}, count, countId},
        {"eight inputs", {image, s, s, s, s, s, image, s}, count, countId},
        {"transposed reference", {image, s, s, s, s, s, in.matrix(kN, kM, noisy)}, size, sizeId},
        {"reference with a column fewer", {image, s, s, s, s, s, in.matrix(kM, kN - 1, std::vector<double>(kM * (kN - 1)))}, size, sizeId},
        {"reference with a row fewer", {image, s, s, s, s, s, in.matrix(kM - 1, kN, std::vector<double>((kM - 1) * kN))}, size, sizeId},
        {"uint8", {in.add(testhost::array(mxUINT8_CLASS, {kM, kN})), s, s}, image1, inputId},
        {"single", {in.add(testhost::array(mxSINGLE_CLASS, {kM, kN})), s, s}, image1, inputId},
        {"logical", {in.add(testhost::array(mxLOGICAL_CLASS, {kM, kN})), s, s}, image1, inputId},
        {"char", {in.add(testhost::array(mxCHAR_CLASS, {kM, kN})), s, s}, image1, inputId},
        {"complex", {in.add(testhost::array(mxDOUBLE_CLASS, {kM, kN}, true)), s, s}, image1, inputId},
        {"sparse", {in.add(testhost::array(mxDOUBLE_CLASS, {kM, kN}, false, true)), s, s}, image1, inputId},
        {"colour", {in.add(testhost::array(mxDOUBLE_CLASS, {kM, kN, 3})), s, s}, image1, inputId},
        {"too many rows", {in.add(testhost::array(mxDOUBLE_CLASS, {std::size_t{1} << 31, 0})), s, s}, large, inputId},
        {"too many columns", {in.add(testhost::sizeOnly({0, std::size_t{1} << 31})), s, s}, large, inputId},
        {"2^31 elements", {in.add(testhost::sizeOnly({65536, 32768})), s, s}, large, inputId},
        {"46341 x 46341", {in.add(testhost::sizeOnly({46341, 46341})), s, s}, large, inputId},
        {"uint8 reference", {image, s, s, s, s, s, in.add(testhost::array(mxUINT8_CLASS, {kM, kN}))}, image7, inputId},
    };
    for (const auto& c : cases) {
        const auto r = call(c.args);
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.identifier, c.identifier) << c.name;
        EXPECT_EQ(r.log, std::vector<std::string>{"mexErrMsgIdAndTxt " + c.identifier + " " + c.message}) << c.name;
        EXPECT_EQ(ModuleHeap::allocations(), 0) << c.name;
    }
}

TEST_F(SingleEntry, ImagesOfUpTo2To31Minus1ElementsPassTheSizeCheck)
{
    // Past the check the module's first act is to create a guide map, which
    // this host refuses for want of memory.
    for (const auto& shape : {std::vector<std::size_t>{2147483647, 1}, std::vector<std::size_t>{46341, 46340}}) {
        const auto c = call({in.add(testhost::sizeOnly(shape)), in.scalar(4), in.scalar(0.3)});
        const std::string size = std::to_string(shape[0]) + "x" + std::to_string(shape[1]);
        EXPECT_EQ(c.message, "testhost: out of memory for a " + size + " array");
        EXPECT_EQ(c.log, std::vector<std::string>{"mxCreateUninitNumericMatrix " + size + " -> failed"});
        EXPECT_EQ(ModuleHeap::allocations(), 0);
    }
}

TEST_F(SingleEntry, ScalarInputsMustHoldANumberToRead)
{
    const char* const names[] = {"sigma_s", "sigma_r", "threshold", "guide_sigma", "iterations"};
    const struct {
        const char* name;
        mxClassID classId;
        std::vector<std::size_t> dims;
    } refused[] = {
        {"cell", mxCELL_CLASS, {1, 1}},          {"struct", mxSTRUCT_CLASS, {1, 1}},
        {"function handle", mxFUNCTION_CLASS, {1, 1}}, {"object", mxUNKNOWN_CLASS, {1, 1}},
        {"char", mxCHAR_CLASS, {1, 3}},          {"empty double", mxDOUBLE_CLASS, {0, 0}},
        {"empty logical", mxLOGICAL_CLASS, {0, 1}}, {"empty int8", mxINT8_CLASS, {1, 0}},
        {"empty cell", mxCELL_CLASS, {0, 0}},
    };
    for (int position = 2; position <= 6; ++position) {
        const std::string message = "Input " + std::to_string(position) + " (" + names[position - 2] +
                                    ") must be a numeric scalar.";
        for (const auto& r : refused) {
            auto a = args({4, 0.3, 0, 0.5, 3});
            a[position - 1] = in.add(testhost::array(r.classId, r.dims));
            const auto c = call(a);
            EXPECT_EQ(c.message, message) << r.name;
            EXPECT_EQ(c.identifier, "edgesmooth:invalidInput") << r.name;
            EXPECT_EQ(c.log, std::vector<std::string>{"mexErrMsgIdAndTxt edgesmooth:invalidInput " + message}) << r.name;
            EXPECT_EQ(ModuleHeap::allocations(), 0) << r.name;
        }
    }

    // What mxGetScalar gives is taken: the first element, the real part, 1 for true.
    const struct {
        int position;
        const char* name;
        const mxArray* array;
        double value;
    } accepted[] = {
        {2, "1x3 double", in.add(firstElementArray(mxDOUBLE_CLASS, {1, 3}, 3)), 3},
        {2, "int8", in.add(firstElementArray(mxINT8_CLASS, {1, 1}, 5)), 5},
        {3, "single", in.add(firstElementArray(mxSINGLE_CLASS, {1, 1}, 0.3)), static_cast<float>(0.3)},
        {3, "complex", in.add(firstElementArray(mxDOUBLE_CLASS, {1, 1}, 0.25, true)), 0.25},
        {4, "logical", in.add(firstElementArray(mxLOGICAL_CLASS, {1, 1}, 1)), 1},
        {4, "sparse", in.add(testhost::array(mxDOUBLE_CLASS, {4, 4}, false, true)), 0},
        {5, "uint16 2x2", in.add(firstElementArray(mxUINT16_CLASS, {2, 2}, 1)), 1},
        {6, "true", in.add(firstElementArray(mxLOGICAL_CLASS, {1, 1}, 1)), 1},
        {6, "int64", in.add(firstElementArray(mxINT64_CLASS, {1, 1}, 2)), 2},
        {6, "3-D double", in.add(firstElementArray(mxDOUBLE_CLASS, {1, 2, 2}, 2.5)), 2.5},
    };
    for (const auto& a : accepted) {
        std::vector<double> scalars = {4, 0.3, 0, 0.5, 3};
        auto given = args(scalars);
        given[a.position - 1] = a.array;
        scalars[a.position - 2] = a.value;
        const auto c = call(given);
        const auto plain = call(args(scalars));
        ASSERT_NE(c.output, nullptr) << a.name << ": " << c.message;
        ASSERT_NE(plain.output, nullptr) << a.name;
        EXPECT_EQ(firstDifference(testhost::values(c.output), testhost::values(plain.output)), -1) << a.name;
    }
}

TEST_F(SingleEntry, AnImfilterResultOfAnotherShapeOrClassEndsTheCall)
{
    using testhost::Misshape;
    const std::string message = "imfilter did not return a real double matrix of the image's size.";
    for (Misshape how : {Misshape::kFewerRows, Misshape::kFewerColumns, Misshape::kSingle, Misshape::kComplex}) {
        for (int occurrence : {1, 2}) {
            ModuleHeap::reset();
            testhost::misshapeNextImfilter(how, occurrence);
            const auto c = call(args({4, 0.3}));
            const int kind = static_cast<int>(how);
            EXPECT_EQ(c.message, message) << kind << " " << occurrence;
            EXPECT_EQ(c.identifier, "edgesmooth:hostFunctionFailed") << kind << " " << occurrence;
            EXPECT_EQ(c.log.back(), "mexErrMsgIdAndTxt edgesmooth:hostFunctionFailed " + message) << kind << " " << occurrence;
            EXPECT_EQ(c.badDestroys, 0) << kind << " " << occurrence;
            EXPECT_EQ(ModuleHeap::allocations(), 0) << kind << " " << occurrence;
        }
    }
}

TEST_F(SingleEntry, EmptyImageReturnsAnEmptyMatrixWithoutHostFunctions)
{
    for (const auto& shape : {std::vector<std::size_t>{0, 5}, std::vector<std::size_t>{3, 0}}) {
        const mxArray* empty = in.add(testhost::array(mxDOUBLE_CLASS, shape));
        const auto c = call({empty, in.scalar(4), in.scalar(0.3)});
        ASSERT_NE(c.output, nullptr);
        EXPECT_EQ(mxGetM(c.output), shape[0]);
        EXPECT_EQ(mxGetN(c.output), shape[1]);
        EXPECT_EQ(c.log.size(), 1u);
        EXPECT_EQ(c.leaked, 0);
    }
}

TEST_F(SingleEntry, HostFailuresEndTheCallWithNothingOfTheModuleLeft)
{
    const struct {
        const char* function;
        int occurrence;
        std::string message;
    } failures[] = {{"fspecial", 1, "testhost: fspecial failed"},
                    {"imfilter", 1, "testhost: imfilter failed"},
                    {"imfilter", 2, "testhost: imfilter failed"}};
    for (const auto& f : failures) {
        ModuleHeap::reset();
        testhost::failNext(f.function, f.occurrence);
        const auto c = call(args({4, 0.3}));
        EXPECT_TRUE(c.raised);
        EXPECT_EQ(c.message, f.message);
        EXPECT_EQ(c.badDestroys, 0);
        EXPECT_EQ(ModuleHeap::allocations(), 0) << "the module allocates only inside the filter";
    }
    // The host's fspecial refuses a non-positive sigma: the call ends there.
    const auto refused = call(args({4, 0.3, 0, 0}));
    EXPECT_TRUE(refused.raised);
    EXPECT_NE(refused.message.find("SIGMA"), std::string::npos) << refused.message;
}

TEST_F(SingleEntry, AHostWithoutTheImageFunctionsGetsToldWhatToLoad)
{
    const std::string loads = " not found: the guide maps are smoothed with fspecial and imfilter, which come "
                              "with the Image Processing Toolbox in MATLAB and with the image package in "
                              "Octave (pkg install -forge image, then pkg load image).";
    const struct {
        std::vector<std::string> hidden;
        std::string missing;
    } cases[] = {{{"fspecial"}, "fspecial"}, {{"imfilter"}, "imfilter"}, {{"fspecial", "imfilter"}, "fspecial and imfilter"}};
    for (const auto& h : cases) {
        for (const auto& name : h.hidden) {
            testhost::hideNext(name);
        }
        const auto c = call(args({4, 0.3}));
        EXPECT_TRUE(c.raised) << h.missing;
        EXPECT_EQ(c.identifier, "edgesmooth:missingImageFunctions") << h.missing;
        EXPECT_EQ(c.message, h.missing + loads);
        EXPECT_EQ(c.badDestroys, 0) << h.missing;
        EXPECT_EQ(c.log.back(), "mexErrMsgIdAndTxt edgesmooth:missingImageFunctions " + h.missing + loads);
        // Neither host function was called: the check comes first.
        EXPECT_TRUE(c.fspecialSize.empty()) << h.missing;
        EXPECT_TRUE(c.imfilterOptions.empty()) << h.missing;
    }
    // Hidden for one run only.
    EXPECT_FALSE(call(args({4, 0.3})).raised);
}

TEST_F(SingleEntry, AllocationFailureReleasesTheMapsAndRaises)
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
        const std::vector<std::string> tail = {"mxDestroyArray #13", "mxDestroyArray #12",
                                               std::string("mexErrMsgIdAndTxt edgesmooth:outOfMemory ") + kFilterFailedMessage};
        ASSERT_GE(c.log.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(c.log.end() - 3, c.log.end()), tail) << n;
        EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0) << n;
    }
}

TEST_F(SingleEntry, AssignsTheOutputWhenNoResultIsRequested)
{
    const auto c = call(args({4, 0.3}), 0);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_NE(c.output, nullptr);
}

}  // namespace

}  // namespace edgesmooth
