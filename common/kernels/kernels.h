// The interface of every instruction set's kernels: exp over an array and
// one pass of a recursive filter of any order, behind one table per set.
#pragma once

#include "common/filter_order.h"
#include "common/isa.h"
#include "common/pixel_class.h"
#include "common/prefetch.h"

#include <cstddef>
#include <cstdint>

namespace edgesmooth {

// Band layout. A pass takes its lines `bandLines` at a time; in a plane laid
// out for the pass, the band of lines [first, first + B) of n positions
// holds its positions one after another, each a run of its B lines: element
// (line first + l, position t) at first * n + t * B + l. Both passes then
// read their distances and the row pass its values contiguously; where a
// plane holds a single band (as many lines as the band width, or fewer), the
// layout is the column-major one.

enum class PassDirection { alongRows, alongColumns };

// Channels one sweep may carry at most; a set's kernels carry as many as
// its registers hold (IsaKernels::channelsPerSweep), and the band scratch
// has a values buffer for each.
constexpr int kMostChannelsPerSweep = 4;

// Positions of a band's lines that pass through the staging buffer at once
// on their way to or from an image of another class than double.
constexpr Index kStagePositions = 64;

// Band scratch of a pass: each line is taken `chunkLength` positions at a
// time; every buffer is position-major (position t of the band's lines is a
// run of bandLines doubles).
struct BandScratch {
    Index bandLines;
    Index chunkLength;
    double* weights;                  // the ones-plane recursion, chunkLength positions
    double* coefficients[kMostLags];  // each tap's coefficients, chunkLength + 1 positions
    double* values;                   // the column pass's band of each channel of a group,
                                      // gathered from the image, valueStride doubles apart
    Index valueStride;
    double* checkpoints;              // each channel's backward and forward sweep states, then
                                      // the weights recursion's state at each chunk's start
    double* staging;                  // bandLines * kStagePositions doubles: values on their way
                                      // between the unit doubles and another class
};

// One pass: the line filter over the lines [firstLine, endLine) (a whole
// number of bands from a band's start) of the rows (along rows) or the
// columns of the working images, one per channel, laid out for the row pass.
// Tap k's coefficient at position t of a line is a[k] * exp(L * d), d the
// distance of lag k + 1 (laid out for this pass); an order without weighted
// taps takes exp(L * d) alone. The row pass takes its values, where
// `sources` are given, from those column-major planes of `sourceClass` (the
// noisy image), as unit doubles, laying them out in the images as it goes.
// The column pass leaves its result in the images, or, where `outputs` are
// given, column-major in them (rows x cols), converted to `outputClass`.
// Runs over disjoint lines may run at once, each with its own scratch.
struct PassSpec {
    PassDirection direction;
    Order order;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t channels;
    double* const* images;
    const void* const* sources;
    PixelClass sourceClass;
    void* const* outputs;
    PixelClass outputClass;
    const double* distances[kMostLags];
    double a[kMostLags];
    double L;
    Index firstLine;
    Index endLine;
};

// The distances (max(|G| - threshold, +0) * ratio) + base of the guide map
// G of one lag of a rows x cols image, laid out for a pass in a plane `to`
// (which `from` does not overlap): the rows [firstRow, endRow) and columns
// [firstColumn, endColumn) of G, for the row pass a whole number of bands of
// rows from a band's start, for the column pass of columns. `from` holds G's
// element (firstRow, firstColumn) and on, column-major, columns `fromStride`
// apart: a whole map, or a part of one. Layouts of disjoint parts may run
// at once.
struct LayoutSpec {
    PassDirection direction;
    const double* from;
    Index fromStride;
    double* to;
    std::int32_t rows;
    std::int32_t cols;
    Index firstRow;
    Index endRow;
    Index firstColumn;
    Index endColumn;
    Index bandLines;
    double threshold;
    double ratio;
    double base;
};

struct IsaKernels {
    int lanes;  // doubles per vector
    // Channels one sweep of the order carries at once (at most
    // kMostChannelsPerSweep): the column pass gathers a values buffer each.
    int (*channelsPerSweep)(Order order);
    // Lines of a band of the order: lanes * sweepVectors, the lines of one
    // sweep, or a power-of-two multiple of them.
    int (*bandLines)(Order order);
    void (*expArray)(double* out, const double* in, std::size_t n);
    void (*layOutDistances)(const LayoutSpec& layout);
    void (*runPass)(const PassSpec& pass, const BandScratch& scratch);
    // readUnit and writeUnit (common/pixel_class.h) as the passes' staging
    // makes them, the classes of 8 and 16 bits in the set's lanes.
    void (*readUnits)(const void* data, PixelClass cls, Index at, Index n, double* to);
    void (*writeUnits)(const double* from, Index n, void* data, PixelClass cls, Index at);
    // out[i] = |later[i] - earlier[i]|, or that added to out[i]: a guide
    // map's elements along a run (common/guide_maps.h).
    void (*absDifferences)(double* out, const double* later, const double* earlier, Index n, bool add);
};

// Each set's table, defined by its unit; null where the unit compiles to
// nothing (another architecture, or a scalar-only build).
#define EDGESMOOTH_DECLARE(id, name, arch, feature) namespace id { extern const IsaKernels* const kKernels; }
EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_DECLARE)
#undef EDGESMOOTH_DECLARE

// The table of a set among every set's (bySet, in the order of the sets,
// null where a set's unit compiled to nothing), or the scalar form's where
// that set cannot run here.
template <class Table>
const Table& tableOfSet(Isa isa, const Table* const* bySet)
{
    const Table* table = isaSupported(isa) ? bySet[static_cast<int>(isa)] : nullptr;
    return table != nullptr ? *table : *bySet[static_cast<int>(Isa::scalar)];
}

// The kernels of a set, or of the scalar form where that set cannot run here.
const IsaKernels& kernelsFor(Isa isa);

// out[i] = exp(in[i]) for i < n in the lanes of the given instruction set
// (the scalar form where that set cannot run here); out may equal in.
void expArray(Isa isa, double* out, const double* in, std::size_t n);

// Number of chunks of a line of `length` positions.
inline Index chunkCount(Index length, Index chunkLength)
{
    return length <= 0 ? 0 : (length + chunkLength - 1) / chunkLength;
}

}  // namespace edgesmooth
