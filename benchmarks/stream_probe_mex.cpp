// stream_probe: the memory's stream rates in Octave, the floors the
// front-end bench holds each stage's time against.
//
//   [readRate, writeRate] = stream_probe(threads, megabytes)
//
// Reads (sums) and, apart, writes a buffer of `megabytes` (default 256,
// beyond any cache) split into `threads` bands, one thread each, and returns
// the rates of the fastest of five rounds in bytes per second. A stage's
// floor is then the bytes it must read over the one rate plus the bytes it
// must write over the other.
#include "mex.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Four sums, so that the loads are not chained on one add.
std::uint64_t sumBand(const std::uint64_t* p, std::size_t n)
{
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += p[i];
        s1 += p[i + 1];
        s2 += p[i + 2];
        s3 += p[i + 3];
    }
    for (; i < n; ++i) {
        s0 += p[i];
    }
    return s0 + s1 + s2 + s3;
}

// The seconds of one round of `work(band, its start, its length)` over every band.
template <typename Work>
double round(std::size_t n, int threads, Work work)
{
    std::vector<std::thread> pool;
    const std::size_t band = (n + threads - 1) / threads;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        const std::size_t from = std::min(n, t * band);
        pool.emplace_back(work, t, from, std::min(n, from + band) - from);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs < 1 || nrhs > 2 || mxGetScalar(prhs[0]) < 1 || (nrhs == 2 && mxGetScalar(prhs[1]) < 1)) {
        mexErrMsgIdAndTxt("stream_probe:arguments", "[readRate, writeRate] = stream_probe(threads, megabytes)");
    }
    const int threads = static_cast<int>(mxGetScalar(prhs[0]));
    const double megabytes = nrhs == 2 ? mxGetScalar(prhs[1]) : 256;
    const std::size_t n = static_cast<std::size_t>(megabytes * 1048576 / sizeof(std::uint64_t));
    std::vector<std::uint64_t> buffer(n, 1);  // touched: no page faults in the rounds
    std::vector<std::uint64_t> sums(threads);
    double reading = 1e300, writing = 1e300;
    for (int r = 0; r < 5; ++r) {
        reading = std::min(reading, round(n, threads, [&](int t, std::size_t from, std::size_t count) {
            sums[t] += sumBand(buffer.data() + from, count);
        }));
        writing = std::min(writing, round(n, threads, [&](int, std::size_t from, std::size_t count) {
            std::fill(buffer.data() + from, buffer.data() + from + count, sums[0] + r);
        }));
    }
    const double bytes = static_cast<double>(n * sizeof(std::uint64_t));
    plhs[0] = mxCreateDoubleScalar(bytes / reading);
    if (nlhs > 1) {
        plhs[1] = mxCreateDoubleScalar(bytes / writing);
    }
}
