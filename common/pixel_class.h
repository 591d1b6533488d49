// The classes of the images a caller hands in, and their values in the
// filters' unit doubles.
//
// double, single and logical values are taken as they are; an integer class
// maps its lowest value to 0 and its highest to 1: (v - lo) / (hi - lo),
// lo and hi its limits as doubles, which for uint8, uint16 and int16 is the
// image package's im2double, and back (x * (hi - lo)) + lo rounded to the
// nearest integer (halves away from zero), saturated at the class's limits,
// NaN as 0. int64 is the exception: the doubles near 0.5 lie 2^-53 apart,
// 2048 of its units, so its small values would all meet in one; it is read
// centred on 0 instead, v / 2^64, and written back as x * 2^64. The filters'
// results are weighted averages and their guides differences, so a shift of
// every value changes nothing but the rounding. single rounds to the
// nearest float; logical is x > 0.5.
#pragma once

#include <cstddef>
#include <cstdint>

namespace edgesmooth {

enum class PixelClass { double_, single, logical, int8, uint8, int16, uint16, int32, uint32, int64, uint64 };

// Bytes of one element.
std::size_t elementBytes(PixelClass cls);

bool isFloating(PixelClass cls);

// Elements [at, at + n) of a column-major array of `cls` as unit doubles.
void readUnit(const void* data, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n, double* to);

// Unit doubles written as elements [at, at + n) of an array of `cls`.
void writeUnit(const double* from, std::ptrdiff_t n, void* data, PixelClass cls, std::ptrdiff_t at);

// One element of each, for code that goes element by element.
double unitValue(const void* data, PixelClass cls, std::ptrdiff_t at);

// The least and greatest finite unit values of elements [at, at + n),
// merged into low and high (which start as +Inf and -Inf).
void finiteExtent(const void* data, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n, double& low, double& high);

// The same of n unit doubles.
void finiteExtentOfUnits(const double* values, std::ptrdiff_t n, double& low, double& high);

// Elements [at, at + n) of `from` copied into `to`, both of `cls`.
void copyElements(const void* from, void* to, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n);

// marks[i] |= bit for each element [at, at + n) of `cls` that is not 0
// (NaN among them): a mask's missing pixels.
void markNonzero(const void* data, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n, std::uint8_t bit,
                 std::uint8_t* marks);

// An image as it came from the caller: `channels` column-major planes of
// rows x cols elements of `cls`, one after another; a stack holds `frames`
// such images one after another.
struct PixelImage {
    const void* data;
    PixelClass cls;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t channels;
    std::int32_t frames = 1;
};

}  // namespace edgesmooth
