// The test host itself, driven by toy modules that use it the way a module does.
#include "testhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testhost::Call;
using testhost::doubleMatrix;
using testhost::release;
using testhost::run;
using testhost::scalar;
using testhost::values;
using Log = std::vector<std::string>;

mxArray* doubleRow(std::initializer_list<double> v)
{
    mxArray* a = mxCreateNumericMatrix(1, v.size(), mxDOUBLE_CLASS, mxREAL);
    std::copy(v.begin(), v.end(), mxGetPr(a));
    return a;
}

// fspecial('gaussian', [k k], sigma) with k = input 1 and sigma = input 2.
void kernelToy(int, mxArray* plhs[], int, const mxArray* prhs[])
{
    const double k = mxGetScalar(prhs[0]);
    mxArray* args[3] = {mxCreateString("gaussian"), doubleRow({k, k}), doubleRow({mxGetScalar(prhs[1])})};
    mexCallMATLAB(1, &plhs[0], 3, args, "fspecial");
    for (int i = 2; i >= 0; --i) {
        mxDestroyArray(args[i]);
    }
}

// imfilter(input 1, input 2, 'replicate'), applied `input 3` times (default once).
void filterToy(int, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const int passes = nrhs > 2 ? static_cast<int>(mxGetScalar(prhs[2])) : 1;
    mxArray* option = mxCreateString("replicate");
    mxArray* current = const_cast<mxArray*>(prhs[0]);
    for (int p = 0; p < passes; ++p) {
        mxArray* args[3] = {current, const_cast<mxArray*>(prhs[1]), option};
        mxArray* result = nullptr;
        mexCallMATLAB(1, &result, 3, args, "imfilter");
        if (current != prhs[0]) {
            mxDestroyArray(current);
        }
        current = result;
    }
    mxDestroyArray(option);
    plhs[0] = current;
}

// The guide-smoothing sequence of a module for one map: a copy of input 1
// smoothed with a k x k Gaussian (k = input 2) of standard deviation input 3.
void smoothingToy(int, mxArray* plhs[], int, const mxArray* prhs[])
{
    const mwSize m = mxGetM(prhs[0]);
    const mwSize n = mxGetN(prhs[0]);
    mxArray* map = mxCreateDoubleMatrix(m, n, mxREAL);
    std::memcpy(mxGetPr(map), mxGetPr(prhs[0]), m * n * sizeof(double));
    mxArray* shape = mxCreateString("gaussian");
    mxArray* size = mxCreateNumericMatrix(1, 2, mxDOUBLE_CLASS, mxREAL);
    mxArray* sigma = mxCreateNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
    mxGetPr(size)[0] = mxGetScalar(prhs[1]);
    mxGetPr(size)[1] = mxGetScalar(prhs[1]);
    mxGetPr(sigma)[0] = mxGetScalar(prhs[2]);
    mxArray* kernelArgs[3] = {shape, size, sigma};
    mxArray* kernel = nullptr;
    mexCallMATLAB(1, &kernel, 3, kernelArgs, "fspecial");
    mxDestroyArray(sigma);
    mxDestroyArray(size);
    mxDestroyArray(shape);
    mxArray* option = mxCreateString("replicate");
    mxArray* filterArgs[3] = {map, kernel, option};
    mexCallMATLAB(1, &plhs[0], 3, filterArgs, "imfilter");
    mxDestroyArray(map);
    mxDestroyArray(option);
    mxDestroyArray(kernel);
}

const Log kSmoothingLog = {
    "mxCreateDoubleMatrix 2x3 #1",          "mxCreateString gaussian #2",
    "mxCreateNumericMatrix 1x2 #3",         "mxCreateNumericMatrix 1x1 #4",
    "mexCallMATLAB fspecial #2 #3 #4 -> #5", "mxDestroyArray #4",
    "mxDestroyArray #3",                    "mxDestroyArray #2",
    "mxCreateString replicate #6",          "mexCallMATLAB imfilter #1 #5 #6 -> #7",
    "mxDestroyArray #1",                    "mxDestroyArray #6",
    "mxDestroyArray #5"};

Log prefix(const Log& log, std::size_t lines)
{
    return Log(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(lines));
}

enum Misdeed { kLeak, kDestroyTwice, kDestroyInput, kDestroyOutput, kWriteInput, kRaise, kRaiseInsideStdCatch,
               kUnknownFunction };

// Creates a temporary (#1) and its output (#2), commits misdeed input 1, then
// destroys the temporary.
void misbehavingToy(int, mxArray* plhs[], int, const mxArray* prhs[])
{
    const int misdeed = static_cast<int>(mxGetScalar(prhs[0]));
    mxArray* temp = mxCreateDoubleMatrix(1, 1, mxREAL);
    plhs[0] = mxCreateDoubleMatrix(2, 2, mxREAL);
    switch (misdeed) {
    case kLeak: return;
    case kDestroyTwice: mxDestroyArray(temp); break;
    case kDestroyInput: mxDestroyArray(const_cast<mxArray*>(prhs[0])); break;
    case kDestroyOutput: mxDestroyArray(plhs[0]); break;
    case kWriteInput: mxGetPr(prhs[0])[0] = -1.0; break;
    case kRaise: mexErrMsgTxt("toy failure"); break;
    case kRaiseInsideStdCatch:
        try {
            mexErrMsgTxt("toy failure");
        } catch (const std::exception&) {
        }
        break;
    case kUnknownFunction: {
        mxArray* result = nullptr;
        mexCallMATLAB(1, &result, 1, &temp, "conv2");
        break;
    }
    }
    mxDestroyArray(temp);
}

TEST(TestHost, LogsTheGuideSmoothingSequenceAndHandsOverTheResult)
{
    mxArray* map = doubleMatrix(2, 3, {7, 7, 7, 7, 7, 7});
    mxArray* k = scalar(5);
    mxArray* sigma = scalar(0.5);
    Call call = run(smoothingToy, 1, {map, k, sigma});
    EXPECT_FALSE(call.raised);
    EXPECT_EQ(call.log, kSmoothingLog);
    EXPECT_EQ(call.fspecialSize, (std::vector<double>{5, 5}));
    EXPECT_EQ(call.fspecialSigma, 0.5);
    EXPECT_EQ(call.imfilterOptions, (std::vector<std::string>{"replicate"}));
    EXPECT_EQ(call.outputsSet, 1);
    EXPECT_EQ(call.leaked, 0);
    EXPECT_EQ(call.reclaimed, 0);
    EXPECT_EQ(call.badDestroys, 0);
    EXPECT_EQ(call.inputsChanged, 0);
    ASSERT_NE(call.output, nullptr);
    EXPECT_EQ(mxGetM(call.output), 2u);
    EXPECT_EQ(mxGetN(call.output), 3u);
    for (double v : values(call.output)) {
        EXPECT_NEAR(v, 7.0, 1e-14);  // a normalised kernel keeps a constant map
    }
    release(map);
    release(k);
    release(sigma);
}

TEST(TestHost, DetectsLeaksBadDestroysWritesAndErrors)
{
    struct Case {
        Misdeed misdeed;
        Log tail;  // the log after the two creations
        int leaked, badDestroys, inputsChanged, reclaimed;
        const char* message;  // null: a normal return, with output #2
    };
    const Case cases[] = {
        {kLeak, {}, 1, 0, 0, 0, nullptr},
        {kDestroyTwice, {"mxDestroyArray #1", "mxDestroyArray #1 -> bad"}, 0, 1, 0, 0, nullptr},
        {kDestroyInput, {"mxDestroyArray in1 -> bad", "mxDestroyArray #1"}, 0, 1, 0, 0, nullptr},
        {kDestroyOutput, {"mxDestroyArray #2", "mxDestroyArray #1"}, 0, 1, 0, 0, nullptr},
        {kWriteInput, {"mxDestroyArray #1"}, 0, 0, 1, 0, nullptr},
        {kRaise, {"mexErrMsgTxt toy failure"}, 0, 0, 0, 2, "toy failure"},
        {kRaiseInsideStdCatch, {"mexErrMsgTxt toy failure"}, 0, 0, 0, 2, "toy failure"},
        {kUnknownFunction, {"mexCallMATLAB conv2 #1 -> failed"}, 0, 0, 0, 2,
         "testhost: no host function \"conv2\" here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misdeed);
        mxArray* misdeed = scalar(c.misdeed);
        Call call = run(misbehavingToy, 1, {misdeed});
        Log expected = {"mxCreateDoubleMatrix 1x1 #1", "mxCreateDoubleMatrix 2x2 #2"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(call.log, expected);
        EXPECT_EQ(call.leaked, c.leaked);
        EXPECT_EQ(call.badDestroys, c.badDestroys);
        EXPECT_EQ(call.inputsChanged, c.inputsChanged);
        EXPECT_EQ(call.reclaimed, c.reclaimed);
        EXPECT_EQ(call.raised, c.message != nullptr);
        EXPECT_EQ(call.message, c.message != nullptr ? c.message : "");
        const bool outputLives = c.message == nullptr && c.misdeed != kDestroyOutput;
        EXPECT_EQ(call.output != nullptr, outputLives);
        release(misdeed);
    }
}

TEST(TestHost, FailNextEndsTheCallAtThatHostCallOnly)
{
    mxArray* map = doubleMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    mxArray* k = scalar(3);
    mxArray* sigma = scalar(1);
    struct Case {
        const char* function;
        std::size_t linesBefore;  // of the normal log
        int reclaimed;            // arrays alive at the failing call
    };
    for (const Case& c : {Case{"fspecial", 4, 4}, Case{"imfilter", 9, 3}}) {
        SCOPED_TRACE(c.function);
        testhost::failNext(c.function);
        Call failed = run(smoothingToy, 1, {map, k, sigma});
        Log expected = prefix(kSmoothingLog, c.linesBefore);
        expected.push_back(kSmoothingLog[c.linesBefore].substr(0, kSmoothingLog[c.linesBefore].find(" -> ")) +
                           " -> failed");
        EXPECT_EQ(failed.log, expected);
        EXPECT_TRUE(failed.raised);
        EXPECT_EQ(failed.message, std::string("testhost: ") + c.function + " failed");
        EXPECT_EQ(failed.reclaimed, c.reclaimed);
        EXPECT_EQ(failed.leaked, 0);
        EXPECT_EQ(failed.output, nullptr);
        EXPECT_EQ(run(smoothingToy, 1, {map, k, sigma}).log, kSmoothingLog);  // used up
    }

    // A later occurrence; a pending failure the run never reaches is dropped.
    mxArray* passes = scalar(2);
    testhost::failNext("imfilter", 2);
    testhost::failNext("fspecial");
    Call second = run(filterToy, 1, {map, k, passes});
    EXPECT_EQ(second.log, (Log{"mxCreateString replicate #1", "mexCallMATLAB imfilter in1 in2 #1 -> #2",
                               "mexCallMATLAB imfilter #2 in2 #1 -> failed"}));
    EXPECT_EQ(second.reclaimed, 2);
    EXPECT_FALSE(run(smoothingToy, 1, {map, k, sigma}).raised);
    release(map);
    release(k);
    release(sigma);
    release(passes);
}

TEST(TestHost, FspecialGivesTheNormalisedGaussianOfOctave)
{
    // Octave 7.3, image 2.14: fspecial("gaussian", [5 5], 0.5), distinct values
    // by squared distance from the centre (0, 1, 2, 4, 5, 8).
    const double octave[] = {0.61869350682294044,  0.083731060982535827,  0.011331766853773574,
                             0.00020754854966504427, 2.8088641754266942e-05, 6.9624781887990738e-08};
    const int byDistance[] = {0, 1, 2, -1, 3, 4, -1, -1, 5};
    mxArray* five = scalar(5);
    mxArray* half = scalar(0.5);
    Call call = run(kernelToy, 1, {five, half});
    ASSERT_FALSE(call.raised);
    const std::vector<double> f = values(call.output);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const int d = (i - 2) * (i - 2) + (j - 2) * (j - 2);
            EXPECT_EQ(f[i + 5 * j], octave[byDistance[d]]) << i << "," << j;
        }
    }

    struct Case {
        double k, sigma;
    };
    for (const Case& c : {Case{3, 0.25}, Case{9, 1}, Case{15, 2}, Case{57, 10}}) {
        SCOPED_TRACE(c.k);
        mxArray* k = scalar(c.k);
        mxArray* sigma = scalar(c.sigma);
        Call kernel = run(kernelToy, 1, {k, sigma});
        const std::vector<double> g = values(kernel.output);
        const std::size_t n = static_cast<std::size_t>(c.k);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                sum += g[i + n * j];
                EXPECT_EQ(g[i + n * j], g[j + n * i]);
                EXPECT_EQ(g[i + n * j], g[(n - 1 - i) + n * j]);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
        release(k);
        release(sigma);
    }
    release(five);
    release(half);
}

TEST(TestHost, FspecialRefusesSigmaAsOctaveDoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    mxArray* three = scalar(3);
    for (double s : {0.0, -1.0, nan, -inf, inf}) {
        SCOPED_TRACE(s);
        mxArray* sigma = scalar(s);
        Call call = run(kernelToy, 1, {three, sigma});
        EXPECT_TRUE(call.fspecialSigma == s || (std::isnan(s) && std::isnan(call.fspecialSigma)));
        if (s == inf) {  // accepted: every weight is exp(-0)
            EXPECT_EQ(values(call.output), std::vector<double>(9, 1.0 / 9.0));
        } else {
            EXPECT_TRUE(call.raised);
            EXPECT_EQ(call.message, "fspecial (\"gaussian\"): SIGMA must be greater than 0.000000");
            EXPECT_EQ(call.log.back(), "mexCallMATLAB fspecial #1 #2 #3 -> failed");
            EXPECT_EQ(call.reclaimed, 3);
        }
        release(sigma);
    }
    release(three);
}

TEST(TestHost, ClassQueriesAndScalarReadsFollowTheHostsContract)
{
    struct Case {
        mxClassID classId;
        bool numeric, logical;
    };
    for (const Case& c : {Case{mxDOUBLE_CLASS, true, false}, Case{mxSINGLE_CLASS, true, false},
                          Case{mxINT8_CLASS, true, false}, Case{mxUINT64_CLASS, true, false},
                          Case{mxLOGICAL_CLASS, false, true}, Case{mxCHAR_CLASS, false, false},
                          Case{mxCELL_CLASS, false, false}, Case{mxSTRUCT_CLASS, false, false},
                          Case{mxFUNCTION_CLASS, false, false}}) {
        mxArray* a = testhost::array(c.classId, {1, 1});
        EXPECT_EQ(mxIsNumeric(a), c.numeric) << c.classId;
        EXPECT_EQ(mxIsLogical(a), c.logical) << c.classId;
        release(a);
    }

    mxArray* complexInt = testhost::array(mxINT16_CLASS, {1, 2}, true);
    std::int16_t first = -7;
    std::memcpy(mxGetPr(complexInt), &first, sizeof first);
    EXPECT_EQ(mxGetScalar(complexInt), -7.0);  // the real part of the first element
    release(complexInt);

    // MATLAB leaves mxGetScalar undefined on these; the test host stops the program.
    const std::vector<std::pair<mxClassID, std::vector<std::size_t>>> undefined = {
        {mxDOUBLE_CLASS, {0, 0}}, {mxLOGICAL_CLASS, {1, 0}}, {mxCELL_CLASS, {1, 1}},
        {mxSTRUCT_CLASS, {1, 1}}, {mxFUNCTION_CLASS, {1, 1}}};
    for (const auto& u : undefined) {
        mxArray* a = testhost::array(u.first, u.second);
        EXPECT_DEATH(mxGetScalar(a), "testhost: mxGetScalar on ") << u.first;
        release(a);
    }
}

// Creates a rows x cols double matrix (inputs 1 and 2) as its output.
void createToy(int, mxArray* plhs[], int, const mxArray* prhs[])
{
    plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(mxGetScalar(prhs[0])),
                                   static_cast<mwSize>(mxGetScalar(prhs[1])), mxREAL);
}

// Creates an unset 2x3 double matrix as its output and an unset complex
// 1x2 int16 one, which it destroys.
void unsetToy(int, mxArray* plhs[], int, const mxArray*[])
{
    plhs[0] = mxCreateUninitNumericMatrix(2, 3, mxDOUBLE_CLASS, mxREAL);
    mxDestroyArray(mxCreateUninitNumericMatrix(1, 2, mxINT16_CLASS, mxCOMPLEX));
}

TEST(TestHost, UnsetArraysHoldSignallingNaNsAndAreOwnedAsAnyOther)
{
    Call call = run(unsetToy, 1, {});
    EXPECT_EQ(call.log, (Log{"mxCreateUninitNumericMatrix 2x3 #1", "mxCreateUninitNumericMatrix 1x2 int16 complex #2",
                             "mxDestroyArray #2"}));
    EXPECT_EQ(call.leaked, 0);
    EXPECT_EQ(call.badDestroys, 0);
    ASSERT_NE(call.output, nullptr);
    const std::vector<double> unset = values(call.output);
    ASSERT_EQ(unset.size(), 6u);
    for (double v : unset) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        EXPECT_EQ(bits, 0x7ff4dead0badf00du);  // a NaN whose quiet bit is clear
    }

    mxArray* rows = scalar(16384);
    mxArray* cols = scalar(8193);
    Call huge = run([](int, mxArray* plhs[], int, const mxArray* prhs[]) {
        plhs[0] = mxCreateUninitNumericMatrix(static_cast<std::size_t>(mxGetScalar(prhs[0])),
                                              static_cast<std::size_t>(mxGetScalar(prhs[1])), mxDOUBLE_CLASS, mxREAL);
    }, 1, {rows, cols});
    EXPECT_EQ(huge.log, (Log{"mxCreateUninitNumericMatrix 16384x8193 -> failed"}));
    release(rows);
    release(cols);
}

TEST(TestHost, SizeOnlyArraysDescribeWhatCannotBeCreated)
{
    mxArray* huge = testhost::sizeOnly({65536, 32768, 1});
    EXPECT_EQ(mxGetM(huge), 65536u);
    EXPECT_EQ(mxGetN(huge), 32768u);
    EXPECT_EQ(mxGetNumberOfDimensions(huge), 2u);
    EXPECT_EQ(mxGetNumberOfElements(huge), std::size_t{1} << 31);
    EXPECT_TRUE(mxIsDouble(huge) && !mxIsComplex(huge) && !mxIsSparse(huge));
    EXPECT_NE(mxGetPr(huge), nullptr);
    release(huge);

    // An array of more than 2^27 elements: the host's out-of-memory error.
    mxArray* rows = scalar(16384);
    mxArray* cols = scalar(8193);
    Call call = run(createToy, 1, {rows, cols});
    EXPECT_TRUE(call.raised);
    EXPECT_EQ(call.message, "testhost: out of memory for a 16384x8193 array");
    EXPECT_EQ(call.log, (Log{"mxCreateDoubleMatrix 16384x8193 -> failed"}));
    release(rows);
    release(cols);
}

TEST(TestHost, ImfilterCorrelatesWithReplicatedBorders)
{
    struct Case {
        const char* what;
        std::size_t rows, cols;
        std::vector<double> map;
        std::size_t kRows, kCols;
        std::vector<double> kernel, expected;  // expected: Octave's imfilter(map, kernel, "replicate")
    };
    std::vector<double> delta(25, 0.0);
    delta[12] = 1.0;
    const std::vector<double> turned = {0, 0, 0, 0, 0, 0, 9, 8, 7, 0, 0, 6, 5, 4, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"ramp row", 1, 3, {1, 2, 3}, 1, 3, {1, 2, 4}, {11, 17, 20}},
        {"two rows", 2, 3, {1, 10, 2, 20, 3, 30}, 1, 3, {1, 2, 4}, {11, 110, 17, 170, 20, 200}},
        {"even row kernel", 1, 3, {1, 2, 3}, 1, 2, {1, 2}, {5, 8, 9}},
        {"even column kernel", 3, 1, {1, 2, 3}, 2, 1, {1, 2}, {5, 8, 9}},
        {"corner tap", 2, 3, {1, 4, 2, 5, 3, 6}, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {5, 5, 6, 6, 6, 6}},
        {"delta", 5, 5, delta, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, turned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mxArray* map = doubleMatrix(c.rows, c.cols, c.map);
        mxArray* kernel = doubleMatrix(c.kRows, c.kCols, c.kernel);
        Call call = run(filterToy, 1, {map, kernel});
        ASSERT_FALSE(call.raised) << call.message;
        EXPECT_EQ(call.log, (Log{"mxCreateString replicate #1", "mexCallMATLAB imfilter in1 in2 #1 -> #2",
                                 "mxDestroyArray #1"}));
        EXPECT_EQ(values(call.output), c.expected);
        EXPECT_EQ(mxGetM(call.output), c.rows);
        release(map);
        release(kernel);
    }

    // Not a real double image: refused, as Octave's imfilter refuses it.
    mxArray* complexMap = testhost::array(mxDOUBLE_CLASS, {2, 2}, true);
    mxArray* bytes = testhost::array(mxUINT8_CLASS, {2, 2});
    mxArray* kernel = doubleMatrix(1, 1, {1});
    EXPECT_EQ(run(filterToy, 1, {complexMap, kernel}).message, "imfilter: IM must be an image");
    EXPECT_TRUE(run(filterToy, 1, {bytes, kernel}).raised);
    release(complexMap);
    release(bytes);
    release(kernel);
}

}  // namespace
