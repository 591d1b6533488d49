// The noise model of a picture (every channel, as the front end's measures
// estimate it) against its floor: a plain sum over the same bytes on the
// same threads, both reading the picture cold (the caches flushed by other
// data before each timing, as a call reads the host's array). Prints the
// medians and their ratio, and the models.
//
//   noise_model_floor PICTURE.raw ROWS COLS CHANNELS THREADS [REPEATS]
//
// PICTURE.raw holds the uint8 planes column-major, as Octave writes them:
//   octave-cli --eval "fwrite(fopen('p.raw','w'), imread('astronaut.png'), 'uint8')"
// Pin it to the cores it may use (taskset -c ...).
#include "common/parallel.h"
#include "frontend/noise_estimate.h"
#include "frontend/noise_model.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace edgesmooth;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The floor's loop: 32-bit sums of bytes, which compilers vectorise; in
// AVX2's lanes where GCC or clang can build them and the CPU runs them (a
// baseline build's SSE2 sum reads some 16 GB/s here, AVX2's nearly 30).
std::uint64_t byteSumBaseline(const std::uint8_t* p, Index n)
{
    std::uint32_t s = 0;
    for (Index i = 0; i < n; ++i) {
        s += p[i];
    }
    return s;
}

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(_M_X64))
__attribute__((target("avx2"))) std::uint64_t byteSumAvx2(const std::uint8_t* p, Index n)
{
    std::uint32_t s = 0;
    for (Index i = 0; i < n; ++i) {
        s += p[i];
    }
    return s;
}

std::uint64_t byteSum(const std::uint8_t* p, Index n)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? byteSumAvx2(p, n) : byteSumBaseline(p, n);
}
#else
std::uint64_t byteSum(const std::uint8_t* p, Index n)
{
    return byteSumBaseline(p, n);
}
#endif

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s PICTURE.raw ROWS COLS CHANNELS THREADS [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::int32_t M = std::atoi(argv[2]);
    const std::int32_t N = std::atoi(argv[3]);
    const std::int32_t C = std::atoi(argv[4]);
    const int threads = std::atoi(argv[5]);
    const int repeats = argc > 6 ? std::atoi(argv[6]) : 21;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(M) * N * C);
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr || std::fread(picture.data(), 1, picture.size(), f) != picture.size()) {
        std::fprintf(stderr, "cannot read %zu bytes from %s\n", picture.size(), argv[1]);
        return 1;
    }
    std::fclose(f);
    const PixelImage image{picture.data(), PixelClass::uint8, M, N, C};
    WorkerTeam team(threads);
    std::vector<double> scratch(static_cast<std::size_t>(noiseModelsScratchCount(M, N, C)));
    const Index stride = noiseTileCount(M, N);
    std::vector<double> tiles(static_cast<std::size_t>(threads * stride));
    std::vector<NoiseModel> models(static_cast<std::size_t>(C));
    std::vector<std::uint8_t> other(std::size_t{64} << 20, 1);
    std::uint64_t sink = 0;
    const auto flush = [&]() {
        for (std::size_t i = 0; i < other.size(); i += 64) {
            other[i] = static_cast<std::uint8_t>(other[i] + 1);
            sink += other[i];
        }
    };
    std::vector<double> model, floor;
    const Index bytes = static_cast<Index>(picture.size());
    for (int r = 0; r < repeats; ++r) {
        flush();
        Clock::time_point t = Clock::now();
        estimateNoiseModels(image, bestIsa(), team, threads, scratch.data(), tiles.data(), stride, nullptr, 0,
                            models.data());
        model.push_back(millisecondsSince(t));
        flush();
        t = Clock::now();
        std::uint64_t sums[kMostWorkers] = {};
        team.forEachBlock(threads, bytes, Index{1} << 16, [&](int w, Index begin, Index end) {
            sums[w] += byteSum(picture.data() + begin, end - begin);
        });
        floor.push_back(millisecondsSince(t));
        sink += sums[0];
    }
    const double m = median(model), s = median(floor);
    std::printf("%d x %d x %d, %d threads: noise model %.3f ms, floor (sum over %.1f MB) %.3f ms (%.1f GB/s), "
                "model = %.1f x floor\n",
                M, N, C, threads, m, bytes / 1e6, s, bytes / s / 1e6, m / s);
    for (std::int32_t c = 0; c < C; ++c) {
        std::printf("  channel %d: a %.17g, b %.17g\n", c, models[c].a, models[c].b);
    }
    return sink == 7 ? 1 : 0;
}
