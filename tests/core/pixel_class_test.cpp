// The classes' reading as unit doubles and writing back, against the plain
// formulas.
#include "core/test_support.h"

#include "common/kernels/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace edgesmooth {
namespace {

TEST(PixelClasses, ReadAndWriteAsThePlainFormulas)
{
    // The ends of every class, their neighbours, halves and NaN.
    const double units[] = {0.0, 1.0, 0.5, -0.0, 1e-300, 0.25, 1.0 / 255, 2.5 / 255, 0.999999, 1.5, -0.5,
                            NAN, INFINITY, -INFINITY, 0.49999999999999994};
    for (PixelClass cls : {PixelClass::int8, PixelClass::uint8, PixelClass::int16, PixelClass::uint16,
                           PixelClass::int32, PixelClass::uint32, PixelClass::int64, PixelClass::uint64,
                           PixelClass::single}) {
        withClass(cls, [&](auto t) {
            using T = decltype(t);
            for (double x : units) {
                T got;
                writeUnit(&x, 1, &got, cls, 0);
                const T want = plainBack<T>(x);
                EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0) << static_cast<int>(cls) << " " << x;
                double back;
                readUnit(&want, cls, 0, 1, &back);
                EXPECT_EQ(bitsOf(back), bitsOf(plainUnit(want))) << static_cast<int>(cls) << " " << x;
            }
            return 0;
        });
    }
    // Every byte of the 8-bit classes, read through their tables.
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t u = static_cast<std::uint8_t>(b);
        const std::int8_t s = static_cast<std::int8_t>(u);
        double got;
        readUnit(&u, PixelClass::uint8, 0, 1, &got);
        EXPECT_EQ(bitsOf(got), bitsOf(plainUnit(u))) << b;
        readUnit(&s, PixelClass::int8, 0, 1, &got);
        EXPECT_EQ(bitsOf(got), bitsOf(plainUnit(s))) << b;
    }
    // int64 keeps its small values apart: read centred on 0.
    const std::int64_t small[] = {0, 1, -1, 255, -1024};
    for (std::int64_t v : small) {
        double x;
        readUnit(&v, PixelClass::int64, 0, 1, &x);
        std::int64_t back;
        writeUnit(&x, 1, &back, PixelClass::int64, 0);
        EXPECT_EQ(back, v);
    }
}

// The passes' staging converts in each set's lanes: the bits of readUnit
// and writeUnit for every value of the 8- and 16-bit classes, for units
// at and around each class's rounding halves, beyond its limits and NaN,
// in runs that start and end off the vectors' bounds; the other classes
// pass through.
class StagedConversions : public EveryIsa {};

TEST_P(StagedConversions, GiveTheBitsOfTheScalarConversions)
{
    const IsaKernels& kernels = kernelsFor(isa());
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> near(-0.1, 1.1);
    std::vector<double> units = {0.0, -0.0, 1.0, 0.5, 1e-300, 1.5, -0.5, NAN, -NAN, INFINITY, -INFINITY,
                                 0.49999999999999994, 1e300, -1e300};
    for (int k = 0; k <= 256; ++k) {
        for (double range : {255.0, 65535.0}) {
            const double half = (k + 0.5) / range;
            units.insert(units.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 2.0), k / range,
                                       0.5 + (k - 128.5) / range});
        }
    }
    for (int i = 0; i < 5000; ++i) {
        units.push_back(near(gen));
    }
    for (PixelClass cls : {PixelClass::uint8, PixelClass::int8, PixelClass::uint16, PixelClass::int16,
                           PixelClass::single, PixelClass::int32, PixelClass::logical}) {
        const std::size_t bytes = elementBytes(cls);
        // Every stored value of the class (65536 for 16 bits), at an odd offset.
        const std::size_t count = bytes <= 2 ? (std::size_t{1} << (8 * bytes)) + 3 : 1003;
        std::vector<unsigned char> stored(count * bytes);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t v = cls == PixelClass::logical ? i % 2 : (bytes <= 2 ? i : i * 2654435761u);
            std::memcpy(&stored[i * bytes], &v, bytes);
        }
        for (std::ptrdiff_t at : {0, 1, 3}) {
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count) - at - 1;
            std::vector<double> got(static_cast<std::size_t>(n)), want(static_cast<std::size_t>(n));
            kernels.readUnits(stored.data(), cls, at, n, got.data());
            readUnit(stored.data(), cls, at, n, want.data());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
                << isaName(isa()) << " class " << static_cast<int>(cls) << " at " << at;

            const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(units.size()) - at;
            std::vector<unsigned char> written((units.size() + 3) * bytes, 0xa5), plain = written;
            kernels.writeUnits(units.data() + at, m, written.data(), cls, at);
            writeUnit(units.data() + at, m, plain.data(), cls, at);
            EXPECT_EQ(written, plain) << isaName(isa()) << " class " << static_cast<int>(cls) << " at " << at;
        }
    }
}

EDGESMOOTH_EVERY_ISA(StagedConversions);

}  // namespace
}  // namespace edgesmooth
