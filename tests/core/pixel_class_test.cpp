// The classes' reading as unit doubles and writing back, against the plain
// formulas.
#include "core/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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

}  // namespace
}  // namespace edgesmooth
