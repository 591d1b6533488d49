// What each instruction set's units provide: exp over an array and one pass
// of either recursive filter, behind one table per set.
#pragma once

#include "common/isa.h"

#include <cstddef>
#include <cstdint>

using Index = std::ptrdiff_t;

// The working image: column-major, element (i, j) at i + j*stride.
struct WorkImage {
    double* data;
    Index stride;
    std::int32_t rows;
    std::int32_t cols;
};

enum class PassDirection { alongRows, alongColumns };

// Band scratch of a pass. A pass takes its lines `bandLines` at a time and
// each line `chunkLength` positions at a time; every buffer is position-major
// (position t of the band's lines is a run of bandLines doubles).
struct BandScratch {
    Index bandLines;
    Index chunkLength;
    double* weights;      // the ones-plane recursion, chunkLength positions
    double* taps[3];      // tap coefficients, chunkLength + 1 positions each
    double* values;       // a band of columns gathered from the working image
    double* checkpoints;  // the weights recursion's state at each chunk's start
};

// One pass: the line filter over every row (along rows) or every column of
// the working image. Tap k's coefficient at position t of a line is
// coefficient[k] * exp(L * d), d = (max(|G| - threshold, +0) * ratio) + (k + 1)
// from the guide map G of tap k (column-major, rows x cols); the first-order
// filter (taps == 1) has coefficient -1 and adds its weighted neighbour.
struct PassSpec {
    WorkImage image;
    PassDirection direction;
    int taps;
    const double* maps[3];
    double coefficients[3];
    double threshold;
    double ratio;
    double L;
    BandScratch scratch;
};

struct IsaKernels {
    Isa isa;
    // Lines per band of the first-order and of the third-order pass.
    Index firstOrderBand;
    Index thirdOrderBand;
    void (*expArray)(double* out, const double* in, std::size_t n);
    void (*runPass)(const PassSpec& pass);
};

// Defined by the unit of each set; null where the set is not compiled.
const IsaKernels* scalarKernels();
const IsaKernels* sse2Kernels();
const IsaKernels* avx2Kernels();
const IsaKernels* avx512Kernels();
const IsaKernels* neonKernels();

const IsaKernels& kernelsFor(Isa isa);

// Number of chunks of a line of `length` positions.
inline Index chunkCount(Index length, Index chunkLength)
{
    return length <= 0 ? 0 : (length + chunkLength - 1) / chunkLength;
}

// The scalar form's exp, the one every set's lanes reproduce.
double expScalar(double x);
