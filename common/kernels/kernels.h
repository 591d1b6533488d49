// The interface of every instruction set's kernels: exp over an array and
// one pass of a recursive filter of any order, behind one table per set.
#pragma once

#include "common/filter_order.h"
#include "common/isa.h"

#include <cstddef>
#include <cstdint>

namespace edgesmooth {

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
    double* weights;                  // the ones-plane recursion, chunkLength positions
    double* coefficients[kMostLags];  // each tap's coefficients, chunkLength + 1 positions
    double* values;                   // a band of columns gathered from the working image
    double* checkpoints;              // the weights recursion's state at each chunk's start
};

// One pass: the line filter over every row (along rows) or every column of
// the working image. Tap k's coefficient at position t of a line is
// a[k] * exp(L * d), d = (max(|G| - threshold, +0) * ratio) + (k + 1), from
// the pass's guide map G of lag k + 1 (column-major, rows x cols); an order
// without weighted taps takes exp(L * d) alone.
struct PassSpec {
    WorkImage image;
    PassDirection direction;
    Order order;
    const double* maps[kMostLags];
    double a[kMostLags];
    double threshold;
    double ratio;
    double L;
    BandScratch scratch;
};

struct IsaKernels {
    int lanes;  // doubles per vector; a band of an order is lanes * sweepVectors lines
    void (*expArray)(double* out, const double* in, std::size_t n);
    void (*runPass)(const PassSpec& pass);
};

// Each set's table, defined by its unit; null where the unit compiles to
// nothing (another architecture, or a scalar-only build).
#define EDGESMOOTH_DECLARE_KERNELS(id, name, arch, feature) \
    namespace id {                                          \
    extern const IsaKernels* const kKernels;                \
    }
EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_DECLARE_KERNELS)
#undef EDGESMOOTH_DECLARE_KERNELS

// The kernels of a set, or of the scalar form where that set cannot run here.
const IsaKernels& kernelsFor(Isa isa);

// Number of chunks of a line of `length` positions.
inline Index chunkCount(Index length, Index chunkLength)
{
    return length <= 0 ? 0 : (length + chunkLength - 1) / chunkLength;
}

}  // namespace edgesmooth
