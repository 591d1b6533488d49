// The passes' staging conversions (IsaKernels::readUnits, writeUnits) of
// every set this CPU runs beside the scalar readUnit and writeUnit, per
// element, in runs of kStagePositions as the staging makes them.
#include "bench_common.h"

#include "common/kernels/kernels.h"

#include <random>
#include <string>

namespace edgesmooth::bench {

namespace {

// Elements per call: input and output stay in the first-level cache.
constexpr Index kConversionCount = 2048;

using ReadUnits = void (*)(const void*, PixelClass, Index, Index, double*);
using WriteUnits = void (*)(const double*, Index, void*, PixelClass, Index);

// Gives the scalar readUnit the ReadUnits signature, so that it runs through the same function
// pointer and loop as the sets' kernels.
void plainRead(const void* data, PixelClass cls, Index at, Index n, double* to)
{
    readUnit(data, cls, at, n, to);
}

void plainWrite(const double* from, Index n, void* data, PixelClass cls, Index at)
{
    writeUnit(from, n, data, cls, at);
}

// Times one direction, chosen by `in`; both functions are needed even for reads, since `write`
// makes the stored input.
void conversionBenchmark(benchmark::State& state, PixelClass cls, bool in, ReadUnits read, WriteUnits write)
{
    std::vector<double> units(kConversionCount);
    std::vector<unsigned char> stored(kConversionCount * elementBytes(cls));
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    for (double& x : units) {
        x = value(gen);
    }
    // Fills `stored` from the random units before the clock starts, so reads convert real values
    // and this call is not counted.
    write(units.data(), kConversionCount, stored.data(), cls, 0);
    const PerItem clock;
    for (auto _ : state) {
        // Every run is a full kStagePositions with no shorter tail, so kConversionCount must stay
        // a multiple of it; otherwise the last run would pass the end of both buffers.
        for (Index s = 0; s < kConversionCount; s += kStagePositions) {
            if (in) {
                // The stored side takes its base and an element index, as its element size depends
                // on the class; the doubles are offset directly.
                read(stored.data(), cls, s, kStagePositions, units.data() + s);
            } else {
                write(units.data() + s, kStagePositions, stored.data(), cls, s);
            }
        }
        benchmark::DoNotOptimize(units.data());
        benchmark::DoNotOptimize(stored.data());
        benchmark::ClobberMemory();
    }
    clock.report(state, "ns/elem", static_cast<double>(kConversionCount));
}

}  // namespace

void registerConversions()
{
    const std::pair<PixelClass, const char*> classes[] = {{PixelClass::uint8, "uint8"},
                                                          {PixelClass::uint16, "uint16"},
                                                          {PixelClass::int16, "int16"}};
    for (const auto& [cls, className] : classes) {
        for (bool in : {true, false}) {
            const std::string prefix = std::string("staging/") + (in ? "read/" : "write/") + className + "/";
            for (Isa isa : supportedIsas()) {
                const IsaKernels& k = kernelsFor(isa);
                // The lambda runs after this function has returned, so `cls` and `in` are copied;
                // `k` stays a reference, and its table must outlive the run.
                benchmark::RegisterBenchmark((prefix + isaName(isa)).c_str(), [=, &k](benchmark::State& s) {
                    conversionBenchmark(s, cls, in, k.readUnits, k.writeUnits);
                });
            }
            benchmark::RegisterBenchmark((prefix + "readUnit, writeUnit").c_str(), [=](benchmark::State& s) {
                conversionBenchmark(s, cls, in, plainRead, plainWrite);
            });
        }
    }
}

}  // namespace edgesmooth::bench
