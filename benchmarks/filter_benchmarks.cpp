// Speed on one core, in one run:
//   both filters in every instruction set this CPU runs, square and thin
//   images, in ns per pixel per iteration, with their peak scratch per pixel;
//   the vector exp of every set beside a loop over the C library's exp;
//   the staging's class conversions of every set beside the scalar ones;
//   the plain line-at-a-time references (256x256 only: they are slow);
//   OpenCV's domain-transform recursive filter (dtFilter, DTF_RF, float32);
//   whole calls of both modules through the test host, whose guide smoothing
//   is made an identity and whose unset arrays are left unwritten, as a
//   host's are, so that only the module's own work is timed;
//   the stride check: 1024 rows against 1056, per pixel, in the chosen set;
//   the floors of every filter, measured in the same run: its compute floor
//   (the exp of its set, 2 x lags a pixel and iteration, plus two line
//   passes over a band in cache) and its streaming floor (the bytes its
//   passes read and write, streamed contiguously), with the ratio of each
//   square filter to both, checked against the ratios recorded in
//   benchmarks/recorded_ratios.txt.
// Per-item figures are process CPU time, which leaves out the time spent
// waiting for a core on a shared machine; TSC/elem is the time-stamp count of
// the median exp call. After the usual table come the ratios, read from the
// median rows when the benchmarks ran with repetitions.
//
// Each subject has a file of its own: filter_pass_benchmarks.cpp (the sets,
// the stride check, the references and dtFilter), exp_benchmarks.cpp,
// conversion_benchmarks.cpp, floor_benchmarks.cpp and floor_guard.cpp, module_benchmarks.cpp and
// threaded_benchmarks.cpp; this one runs them and prints the report in one
// order.
#include "bench_common.h"

#include "testhost.h"

#if EDGESMOOTH_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace edgesmooth::bench;

namespace {

void registerBenchmarks()
{
    registerFilterPasses();
    registerFloors();
    registerExp();
    registerConversions();
    registerReferences();
    registerModuleCalls();
    registerThreaded();
}

void printRatios(const RatioReporter& reporter)
{
    std::printf("\nRatios (%d iterations; from the median rows when repeated)\n", kIterations);
    reportAgainstOpenCv(reporter);
    reportModuleCalls(reporter);
    reportThinImages(reporter);
    reportInstructionSets(reporter);
    reportExp(reporter);
    reportReferences(reporter);
    reportColourModule(reporter);
    reportColourFilter(reporter);
    reportStrideCheck(reporter);
    reportFloors(reporter);
}

// Colour only on a terminal, unless --benchmark_color says otherwise.
bool wantsColour(int argc, char** argv)
{
    const char* flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            const std::string value = argv[i] + std::strlen(flag);
            if (value != "auto") {
                return value == "true" || value == "yes" || value == "1";
            }
        }
    }
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) != 0 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool colour = wantsColour(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#if EDGESMOOTH_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    testhost::setIdentityImfilter(true);
    testhost::setMarkUnset(false);
    testhost::setCheckInputs(false);
    registerBenchmarks();
    RatioReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
