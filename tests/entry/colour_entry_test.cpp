// edgesmooth_mex's entry in the test host: its checks, the host call
// sequence, ownership and failures, and its results against the two public
// modules, which it must match bit for bit whatever the thread count.
#include "entry/entry_support.h"

#include "common/recursive_filter.h"
#include "host/mex_interface.h"
#include "triple/guide_gradients_multilag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Each test builds a list of host arrays with the fixture's inputs(), passes it through call(),
// and judges the record that comes back: output, message, host log and ownership counters.
// Expected values come from outside the entry, either from the two functions declared here, run
// one plane at a time, or from the gradient, smoothing and filter routines called directly. The
// input holder and the module heap counters are shared within a test, so tests that measure
// allocations or force a failure reset the counters before each run. The later tests compare exact
// host logs, so a changed order of array creation or release shows up there even when the numbers
// still agree.
extern "C" void edgesmoothSingleEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
extern "C" void edgesmoothTripleEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace edgesmooth {

namespace {

using Planes = std::vector<double>;
// Passed as a 1 x 3 matrix to the entry and to the public module alike, and by pointer to the
// filter, so every third-order comparison uses the same taps.
const Planes kTaps = {-0.6, -0.25, -0.1};
// Thread counts: one, a few, a count that divides nothing, and far more than any pass has bands.
const int kThreadCounts[] = {1, 2, 3, 7, 1000};

// Builds argument lists for the entry and reference results for it. The arrays are registered with
// the inherited holder in, so the raw pointers in a list stay usable for the rest of the test and
// the tests never destroy them.
struct ColourEntry : EntryTest {
    // An M x N x C array (C = 1 gives M x N) holding `values`.
    const mxArray* volume(std::size_t M, std::size_t N, std::size_t C, const Planes& values)
    {
        mxArray* a = testhost::array(mxDOUBLE_CLASS, {M, N, C});
        // The copy checks no bounds: values must hold no more than M * N * C elements, in
        // column-major order with one whole channel after another.
        std::copy(values.begin(), values.end(), mxGetPr(a));
        return in.add(a);
    }
    // edgesmooth_mex's ten inputs; `taps` null gives an empty array.
    std::vector<const mxArray*> inputs(const mxArray* image, const mxArray* reference, double order,
                                       const mxArray* taps, int threads, double sigma_s = 4,
                                       double sigma_r = 0.3, double threshold = 0.01,
                                       double guide_sigma = 0.5, double iterations = 3)
    {
        // An argument list always needs ten entries, so missing taps become a 0 x 0 array instead
        // of shortening the list and shifting every later position.
        if (taps == nullptr) {
            taps = in.add(testhost::array(mxDOUBLE_CLASS, {0, 0}));
        }
        // The order here is the entry's positional order and differs from the parameter order
        // above: threads is the fifth parameter but the tenth input, so that the tests can vary it
        // and leave the other settings at their defaults.
        return {image, reference, in.scalar(order), taps, in.scalar(sigma_s), in.scalar(sigma_r),
                in.scalar(threshold), in.scalar(guide_sigma), in.scalar(iterations),
                in.scalar(threads)};
    }
    // The public module of the order on one plane, with the same settings.
    Planes publicModule(double order, const mxArray* plane, const mxArray* reference)
    {
        // These numbers repeat the defaults of inputs(): 4, 0.3, 0.01, 0.5 and 3. A default
        // changed in one place only would make the entry and the public module run with different
        // settings, and the exact comparisons would fail.
        std::vector<const mxArray*> a = {plane,          in.scalar(4),   in.scalar(0.3),
                                         in.scalar(0.01), in.scalar(0.5), in.scalar(3), reference};
        // The third-order module takes the taps as an eighth argument after the reference, while
        // the first-order one gets seven. Callers must pass 1 or 3, since any other order would
        // reach the triple entry without taps.
        if (order == 3) {
            a.push_back(in.matrix(1, 3, kTaps));
        }
        const auto c = testhost::run(order == 1 ? edgesmoothSingleEntry : edgesmoothTripleEntry, 1, a);
        // A fatal assertion needs a function that returns void, so this one records the failure
        // and the next line returns an empty plane instead of reading a null output.
        EXPECT_NE(c.output, nullptr) << c.message;
        return c.output != nullptr ? testhost::values(c.output) : Planes{};
    }
    // Null for the first order, which inputs() turns into an empty array.
    const mxArray* taps(double order) { return order == 3 ? in.matrix(1, 3, kTaps) : nullptr; }
};

Planes channel(const Planes& planes, std::size_t plane, std::size_t c)
{
    // Channels lie one after another, so channel c covers elements c * plane up to but not
    // including (c + 1) * plane. With 23 x 31 planes, plane is 713 and channel 1 covers 713 to
    // 1425.
    return Planes(planes.begin() + static_cast<long>(c * plane), planes.begin() + static_cast<long>((c + 1) * plane));
}

TEST_F(ColourEntry, OneChannelIsThePublicModuleForEveryThreadCount)
{
    // Tall and wide enough for several bands in both passes and a partial last one.
    const std::size_t M = 45, N = 70;
    const Planes x = randomPlane(M * N, 0, 1, 21);
    // The reference gets a seed of its own, so its values differ from the image's and a run guided
    // by the image instead would not match.
    const Planes r = randomPlane(M * N, 0, 1, 22);
    const mxArray* image = in.matrix(M, N, x);
    const mxArray* reference = in.matrix(M, N, r);
    for (double order : {1.0, 3.0}) {
        // Computed once per order, outside the thread loop, so all thread counts are held to the
        // same values and therefore also agree with each other.
        const Planes want = publicModule(order, image, reference);
        for (int threads : kThreadCounts) {
            const auto c = call(inputs(image, reference, order, taps(order), threads));
            ASSERT_NE(c.output, nullptr) << c.message;
            // A single channel has to come back as a plain matrix, without a third dimension of 1.
            EXPECT_EQ(mxGetNumberOfDimensions(c.output), 2u);
            // A result of -1 means that no element differs; there is no tolerance.
            EXPECT_EQ(firstDifference(testhost::values(c.output), want), -1)
                << "order " << order << ", " << threads << " threads";
        }
    }
}

TEST_F(ColourEntry, ColourWithOneReferenceIsThePublicModuleOnEachChannel)
{
    const std::size_t M = 23, N = 31, C = 3;
    const Planes x = randomPlane(M * N * C, 0, 1, 31);
    const Planes r = randomPlane(M * N, 0, 1, 32);
    const mxArray* image = volume(M, N, C, x);
    const mxArray* reference = in.matrix(M, N, r);
    for (double order : {1.0, 3.0}) {
        Planes want;
        for (std::size_t c = 0; c < C; ++c) {
            // Each channel is filtered alone but with the full reference. That equals the colour
            // run because the guide comes from the reference only, so no channel influences
            // another.
            const Planes one = publicModule(order, in.matrix(M, N, channel(x, M * N, c)), reference);
            // Appending in channel order reproduces the layout of an M x N x C array, so the whole
            // output can be compared in one pass.
            want.insert(want.end(), one.begin(), one.end());
        }
        for (int threads : kThreadCounts) {
            const auto c = call(inputs(image, reference, order, taps(order), threads));
            ASSERT_NE(c.output, nullptr) << c.message;
            EXPECT_EQ(mxGetNumberOfDimensions(c.output), 3u);
            EXPECT_EQ(mxGetDimensions(c.output)[2], C);
            EXPECT_EQ(firstDifference(testhost::values(c.output), want), -1)
                << "order " << order << ", " << threads << " threads";
        }
    }
}

TEST_F(ColourEntry, AJointGuideKeepsAnEdgeOfEqualLuminance)
{
    // Red on the left, on the right a green of the same luminance
    // (0.299 R + 0.587 G + 0.114 B): the luminance has no edge to keep.
    const std::size_t M = 8, N = 16, C = 3, P = M * N;
    const double red[3] = {0.85, 0.19, 0.19};
    // Solves for the green component that gives both colours the same luminance; the blue terms
    // are equal and cancel. Here it is (0.25415 + 0.11153 - 0.05681) / 0.587, about 0.526, and
    // both sides come to about 0.387.
    const double green[3] = {0.19, (0.299 * 0.85 + 0.587 * 0.19 - 0.299 * 0.19) / 0.587, 0.19};
    Planes x(P * C), luminance(P);
    for (std::size_t j = 0; j < N; ++j) {
        const double* colour = j < N / 2 ? red : green;
        for (std::size_t i = 0; i < M; ++i) {
            for (std::size_t c = 0; c < C; ++c) {
                // Column-major index: c * P skips whole channels, j * M whole columns, and i is
                // the row.
                x[c * P + j * M + i] = colour[c];
            }
            luminance[j * M + i] = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2];
        }
    }
    const mxArray* image = volume(M, N, C, x);
    for (double order : {1.0, 3.0}) {
        // The image serves as its own three-channel reference, so the red and green differences
        // reach the guide. The call below differs only in its reference, a single plane of
        // luminance.
        const auto joint = call(inputs(image, image, order, taps(order), 2));
        const auto luma = call(inputs(image, in.matrix(M, N, luminance), order, taps(order), 2));
        ASSERT_NE(joint.output, nullptr) << joint.message;
        ASSERT_NE(luma.output, nullptr) << luma.message;
        const Planes j = testhost::values(joint.output);
        const Planes l = testhost::values(luma.output);
        // Red next to the edge, in row 3: kept by the joint guide, mixed with green by the other.
        const std::size_t left = (N / 2 - 1) * M + 3;
        // With M = 8 and N = 16, left is 7 * 8 + 3 = 59, in the last red column, and right is 67,
        // the same row of the first green column. Both are below P = 128, so they read the first
        // channel, which is 0.85 on the red side and 0.19 on the green.
        const std::size_t right = left + M;
        EXPECT_NEAR(j[left], 0.85, 0.02) << order;
        EXPECT_NEAR(j[right], 0.19, 0.02) << order;
        // The flat guide must let each side move by more than 0.1 towards the other, against at
        // most 0.02 under the joint guide. The wide gap between the two bounds keeps the test from
        // passing when both guides behave alike.
        EXPECT_LT(l[left], 0.75) << order;
        EXPECT_GT(l[right], 0.29) << order;
    }
}

TEST_F(ColourEntry, RunsTheHostSequenceOnceForAllChannels)
{
    const std::size_t C = 3;
    const Planes x = randomPlane(kM * kN * C, 0, 1, 41);
    const mxArray* image = volume(kM, kN, C, x);
    // The same array is passed as image and reference, which selects the joint guide over three
    // channels; order 3 then needs six maps.
    const auto c = call(inputs(image, image, 3, in.matrix(1, 3, kTaps), 2));
    ASSERT_FALSE(c.raised) << c.message;
    // The host is asked for fspecial and imfilter first; then the six maps
    // are made in turn in one plane (#10), each smoothed by imfilter as soon
    // as it is made.
    std::vector<std::string> log = {"mxCreateString fspecial #1", "mexCallMATLAB exist #1 -> #2",
                                    "mxDestroyArray #1",          "mxDestroyArray #2",
                                    "mxCreateString imfilter #3", "mexCallMATLAB exist #3 -> #4",
                                    "mxDestroyArray #3",          "mxDestroyArray #4"};
    // Arrays are numbered as they are created, so one extra or missing creation shifts every later
    // number. The fspecial arguments #5 to #7 are released in reverse order as soon as the kernel
    // #8 exists, while #8 and the padding option #9 must last through all six imfilter calls.
    log.insert(log.end(), {"mxCreateString gaussian #5", "mxCreateNumericMatrix 1x2 #6",
                           "mxCreateNumericMatrix 1x1 #7", "mexCallMATLAB fspecial #5 #6 #7 -> #8",
                           "mxDestroyArray #7", "mxDestroyArray #6", "mxDestroyArray #5",
                           "mxCreateString replicate #9", "mxCreateUninitNumericMatrix 4x5 #10"});
    // The smoothed maps become #11 to #16. All six calls read the same plane #10, so each map must
    // be smoothed before the next one overwrites it.
    for (int m = 1; m <= 6; ++m) {
        log.push_back("mexCallMATLAB imfilter #10 #8 #9 -> #" + std::to_string(10 + m));
    }
    // The plane, option and kernel go before the output #17 is created. The maps are released only
    // after it, because the filter reads them while it writes the output.
    log.insert(log.end(), {"mxDestroyArray #10", "mxDestroyArray #9", "mxDestroyArray #8",
                           "mxCreateUninitNumericArray 4x5x3 #17"});
    for (int m = 16; m >= 11; --m) {
        log.push_back("mxDestroyArray #" + std::to_string(m));
    }
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(c.fspecialSize, (std::vector<double>{5, 5}));
    EXPECT_EQ(c.leaked, 0);
    EXPECT_EQ(c.badDestroys, 0);
    EXPECT_EQ(c.inputsChanged, 0);
    EXPECT_EQ(c.outputsSet, 1);
    // A host call that raises does not return to the module, so a heap block held at that moment
    // would never be freed. The count must therefore be zero at every host call.
    EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0);

    // The result: the joint maps, smoothed by the host, through the filter with all three channels.
    const std::size_t P = kM * kN;
    std::vector<Planes> maps(6, Planes(P));
    guideGradientsMultiLagJoint(maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data(),
                                maps[4].data(), maps[5].data(), x.data(), C, kM, kN, 1);
    auto s = hostSmoothed(maps, kM, kN, 0.5);
    Planes want(P * C);
    // The maps come out interleaved: 0, 2 and 4 form the first group of three and 1, 3 and 5 the
    // second. The trailing numbers repeat the settings given to the entry, with one thread here
    // against two in the call, which must not change the result.
    const SmoothingProblem problem{want.data(), x.data(), Order::third,
                                   {{s[0].data(), s[2].data(), s[4].data()}, {s[1].data(), s[3].data(), s[5].data()}},
                                   kTaps.data(), 4, 0.3, 0.01, 3, kM, kN, 3, 1};
    smoothRecursive(problem, bestIsa());
    ASSERT_NE(c.output, nullptr);
    EXPECT_EQ(firstDifference(testhost::values(c.output), want), -1);
}

TEST_F(ColourEntry, CheckFailuresCreateNothing)
{
    const std::string count = "Number of ARGS must be 10.";
    const std::string type1 = "Input 1 (image) must be a real, full double array of two or three dimensions.";
    const std::string type2 = "Input 2 (reference) must be a real, full double array of two or three dimensions.";
    const std::string plane2 = "Input 2 (reference) must have the image's rows and columns.";
    const std::string channels2 = "Input 2 (reference) must have one channel or as many as the image.";
    const std::string large = "Input 1 (image) is too large: at most 2^31 - 1 elements are supported.";
    const std::string order = "Input 3 (order) must be 1 or 3.";
    const std::string taps = "Input 4 (taps) must be a real, full double array of three elements.";
    const std::string threads = "Input 10 (threads) must be a whole number from 1 to 2^31 - 1.";
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 51));
    // Starts from a valid list and replaces one input, counted from 1 as in the messages. Only
    // that input can then be the cause of the failure, and order 3 makes sure that the taps are
    // checked too.
    const auto with = [&](int position, const mxArray* a, double order = 3) {
        auto given = inputs(rgb, image, order, in.matrix(1, 3, kTaps), 1);
        given[position - 1] = a;
        return given;
    };
    const auto array = [&](mxClassID classId, std::vector<std::size_t> dims, bool complex = false, bool sparse = false) {
        return in.add(testhost::array(classId, dims, complex, sparse));
    };
    // Replacing input 1 with the same rgb leaves the list valid, so these two lists are wrong in
    // their length alone.
    auto nine = with(1, rgb);
    nine.pop_back();
    auto eleven = with(1, rgb);
    eleven.push_back(image);
    // Several rows sit right at a limit: 1024 * 1024 * 2048 is 2^31, one more than the largest
    // supported count, and the transposed reference has the image's element count but not its
    // shape. The grey-image row is written out in full because with() always starts from the
    // colour image.
    const struct {
        const char* name;
        std::vector<const mxArray*> args;
        std::string message;
    } cases[] = {
        {"nine inputs", nine, count},
        {"eleven inputs", eleven, count},
        {"uint8 image", with(1, array(mxUINT8_CLASS, {kM, kN, 3})), type1},
        {"complex image", with(1, array(mxDOUBLE_CLASS, {kM, kN, 3}, true)), type1},
        {"sparse image", with(1, array(mxDOUBLE_CLASS, {kM, kN}, false, true)), type1},
        {"four-dimensional image", with(1, array(mxDOUBLE_CLASS, {kM, kN, 3, 2})), type1},
        {"2^31 elements", with(1, in.add(testhost::sizeOnly({1024, 1024, 2048}))), large},
        {"single reference", with(2, array(mxSINGLE_CLASS, {kM, kN})), type2},
        {"transposed reference", with(2, in.matrix(kN, kM, noisy)), plane2},
        {"reference with a row fewer", with(2, array(mxDOUBLE_CLASS, {kM - 1, kN, 3})), plane2},
        {"reference of two channels", with(2, array(mxDOUBLE_CLASS, {kM, kN, 2})), channels2},
        {"colour reference, grey image", {image, rgb, in.scalar(1), image, in.scalar(4), in.scalar(0.3),
                                          in.scalar(0), in.scalar(0.5), in.scalar(3), in.scalar(1)}, channels2},
        {"order 2", with(3, in.scalar(2)), order},
        {"order NaN", with(3, in.scalar(std::nan(""))), order},
        {"order a cell", with(3, array(mxCELL_CLASS, {1, 1})), "Input 3 (order) must be a numeric scalar."},
        {"taps 1x2", with(4, in.matrix(1, 2, {-1, 0})), taps},
        {"taps 2x2", with(4, in.matrix(2, 2, {-1, 0, 0, 0})), taps},
        {"taps int32", with(4, array(mxINT32_CLASS, {1, 3})), taps},
        {"taps complex", with(4, array(mxDOUBLE_CLASS, {1, 3}, true)), taps},
        {"sigma_s empty", with(5, array(mxDOUBLE_CLASS, {0, 0})), "Input 5 (sigma_s) must be a numeric scalar."},
        {"sigma_r char", with(6, array(mxCHAR_CLASS, {1, 2})), "Input 6 (sigma_r) must be a numeric scalar."},
        {"threshold a struct", with(7, array(mxSTRUCT_CLASS, {1, 1})), "Input 7 (threshold) must be a numeric scalar."},
        {"guide_sigma empty", with(8, array(mxINT8_CLASS, {1, 0})), "Input 8 (guide_sigma) must be a numeric scalar."},
        {"iterations a cell", with(9, array(mxCELL_CLASS, {1, 1})), "Input 9 (iterations) must be a numeric scalar."},
        {"threads 0", with(10, in.scalar(0)), threads},
        {"threads 2.5", with(10, in.scalar(2.5)), threads},
        {"threads NaN", with(10, in.scalar(std::nan(""))), threads},
        {"threads 2^31", with(10, in.scalar(2147483648.0)), threads},
        {"threads empty", with(10, array(mxDOUBLE_CLASS, {0, 1})), "Input 10 (threads) must be a numeric scalar."},
    };
    for (const auto& c : cases) {
        const auto r = call(c.args);
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        // Only a wrong number of arguments has its own identifier; every other rejected input
        // shares the second one.
        const char* id = c.message == count ? "edgesmooth:badArgumentCount" : "edgesmooth:invalidInput";
        // The log must consist of the error alone. An array created or a host function looked up
        // before the checks had finished would add an entry and fail the comparison.
        EXPECT_EQ(r.log, std::vector<std::string>{"mexErrMsgIdAndTxt " + std::string(id) + " " + c.message})
            << c.name;
        EXPECT_EQ(ModuleHeap::allocations(), 0) << c.name;
    }
}

TEST_F(ColourEntry, TheFirstOrderReadsNoTaps)
{
    const auto plain = call(inputs(image, image, 1, nullptr, 1));
    // A cell array would be rejected as taps for order 3. Here it must be accepted and give the
    // same result as the empty array.
    const auto cell = call(inputs(image, image, 1, in.add(testhost::array(mxCELL_CLASS, {1, 1})), 1));
    ASSERT_NE(plain.output, nullptr) << plain.message;
    ASSERT_NE(cell.output, nullptr) << cell.message;
    EXPECT_EQ(firstDifference(testhost::values(plain.output), testhost::values(cell.output)), -1);
}

TEST_F(ColourEntry, EmptyImagesReturnAnEmptyArrayWithoutHostFunctions)
{
    // One shape for each dimension that can be zero: rows, columns and channels. The references
    // keep the image's rows and columns and have one channel, so they pass the shape checks.
    const struct {
        std::vector<std::size_t> image;
        std::vector<std::size_t> reference;
    } shapes[] = {{{0, 5, 3}, {0, 5}}, {{4, 0}, {4, 0}}, {{4, 5, 0}, {4, 5}}};
    for (const auto& s : shapes) {
        const mxArray* empty = in.add(testhost::array(mxDOUBLE_CLASS, s.image));
        const mxArray* reference = in.add(testhost::array(mxDOUBLE_CLASS, s.reference));
        const auto c = call(inputs(empty, reference, 1, nullptr, 4));
        ASSERT_NE(c.output, nullptr) << c.message;
        const std::size_t channels = s.image.size() == 3 ? s.image[2] : 1;
        EXPECT_EQ(mxGetNumberOfElements(c.output), 0u);
        EXPECT_EQ(mxGetDimensions(c.output)[0], s.image[0]);
        EXPECT_EQ(mxGetDimensions(c.output)[1], s.image[1]);
        // The third size is read only if the output has three dimensions, because the dimension
        // array has no third entry for a matrix; such an output counts as one channel.
        EXPECT_EQ(mxGetNumberOfDimensions(c.output) == 3 ? mxGetDimensions(c.output)[2] : 1, channels);
        // The single entry leaves room for creating the output and nothing else, so not even the
        // search for fspecial and imfilter may run.
        EXPECT_EQ(c.log.size(), 1u);
        EXPECT_EQ(c.leaked, 0);
    }
}

TEST_F(ColourEntry, HostFailuresEndTheCallWithNothingOfTheModuleLeft)
{
    using testhost::Misshape;
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 61));
    // The occurrence picks the call that fails. Order 3 with a colour guide makes six imfilter
    // calls, so 4 fails with three maps already smoothed and 6 spoils the last one, after five
    // good results.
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
        // Clears the counts of the previous case, so the allocation check at the end of the loop
        // covers this call alone.
        ModuleHeap::reset();
        if (f.how == Misshape::kRaise) {
            testhost::failNext(f.function, f.occurrence);
        } else {
            testhost::misshapeNextImfilter(f.how, f.occurrence);
        }
        const auto c = call(inputs(rgb, rgb, 3, in.matrix(1, 3, kTaps), 3));
        EXPECT_TRUE(c.raised) << f.function << f.occurrence;
        EXPECT_EQ(c.message, f.message) << f.function << f.occurrence;
        // When a call raises, the host frees the arrays that the module had created and not yet
        // destroyed. A count above zero shows that the failure came while such arrays existed.
        EXPECT_GT(c.reclaimed, 0) << f.function << f.occurrence;
        EXPECT_EQ(c.badDestroys, 0) << f.function << f.occurrence;
        EXPECT_EQ(ModuleHeap::allocations(), 0) << "the module allocates only inside the filter";
    }
}

TEST_F(ColourEntry, AllocationFailureReleasesTheMapsAndRaises)
{
    const mxArray* rgb = volume(kM, kN, 3, randomPlane(kM * kN * 3, 0, 1, 71));
    for (int threads : {1, 3}) {
        ModuleHeap::reset();
        // A run without a forced failure, made only to count the allocations. Measuring them for
        // each thread count keeps the test free of a fixed number.
        call(inputs(rgb, rgb, 1, nullptr, threads));
        const long blocks = ModuleHeap::allocations();  // the filter's scratch
        ASSERT_GT(blocks, 0);
        // Allocations are counted from 1 and the middle one is rounded up: 5 blocks give 1, 3 and
        // 5. Later failures matter because blocks obtained earlier must then be released.
        for (long n : {1L, (blocks + 1) / 2, blocks}) {  // the first, a middle and the last
            ModuleHeap::reset();
            ModuleHeap::failAllocation(n);
            const auto c = call(inputs(rgb, rgb, 1, nullptr, threads));
            EXPECT_TRUE(c.raised) << n;
            EXPECT_EQ(c.message, kFilterFailedMessage) << n;
            // The two smoothed maps are destroyed, then the message raised.
            const std::vector<std::string> tail = {
                "mxDestroyArray #12", "mxDestroyArray #11",
                std::string("mexErrMsgIdAndTxt edgesmooth:outOfMemory ") + kFilterFailedMessage};
            // Guards the iterator arithmetic below, since end() - 3 is invalid on a shorter log.
            ASSERT_GE(c.log.size(), 3u);
            // Order 1 needs two maps, which are #11 and #12 because the steps before them are the
            // same as in the six-map sequence. They must be destroyed before the error is raised,
            // as control does not come back afterwards.
            EXPECT_EQ(std::vector<std::string>(c.log.end() - 3, c.log.end()), tail) << n;
            // The filter must have freed its scratch before the first of these host calls, even
            // when the failure came at the last block.
            EXPECT_EQ(ModuleHeap::liveAtHostCall(), 0) << n;
        }
    }
}

TEST_F(ColourEntry, AssignsTheOutputWhenNoResultIsRequested)
{
    // The second argument asks for no outputs. The host still accepts a first output in that case
    // and shows it as ans, so the entry must set it all the same.
    const auto c = call(inputs(image, image, 1, nullptr, 1), 0);
    EXPECT_EQ(c.outputsSet, 1);
    EXPECT_NE(c.output, nullptr);
}

}  // namespace

}  // namespace edgesmooth
