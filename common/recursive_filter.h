// The driver every edge-aware recursive filter shares: scratch, the
// iteration schedule and the passes, each pass run by the kernels of one
// instruction set. Images are column-major (element (i, j) of an M x N
// image at i + j*M).
#pragma once

#include "common/filter_order.h"
#include "common/image_geometry.h"
#include "common/isa.h"
#include "common/pixel_class.h"

#include <cstdint>

namespace edgesmooth {

// The guide maps of each pass, by lag: rows[k] drives the pass along rows
// (the horizontal map of lag k + 1: H1, H2, H3), columns[k] the pass along
// columns (V1, V2, V3). An order reads the first describe(order).lags of
// each. They belong to the call: the filter uses them as its planes and
// leaves them overwritten.
struct GuideMaps {
    double* rows[kMostLags];
    double* columns[kMostLags];
};

class WorkerTeam;

// One call of a filter. `a` holds the tap weights a_1, ..., a_lags of an
// order with weighted taps and is not read otherwise. An image of several
// channels (noisy and output: `channels` planes of M x N one after another)
// is smoothed with one set of guide maps: every link's weight is formed once
// per pass and serves every channel, and each channel gets exactly the bits
// a call on it alone would. The noisy image and the output are doubles, or
// of the classes given, converted to and from unit doubles as the first row
// pass reads the image and the last column pass writes the result. The
// bands of each pass may be split across `threads` threads, started and
// joined within the call, or run on the given team's members; the bits do
// not depend on their number.
struct SmoothingProblem {
    void* output;
    const void* noisy;
    Order order;
    GuideMaps maps;
    const double* a;
    double sigma_s;
    double sigma_r;
    double threshold;
    std::int32_t iterations;
    std::int32_t M;
    std::int32_t N;
    std::int32_t channels = 1;
    int threads = 1;
    PixelClass noisyClass = PixelClass::double_;
    PixelClass outputClass = PixelClass::double_;
    WorkerTeam* team = nullptr;
};

// Runs the filter with the given instruction set's kernels (falling back to
// the scalar form where that set cannot run). Reads the noisy image and `a`
// only; writes the output and overwrites the guide maps, which serve as the
// filter's planes, so that a double output needs no plane of its own.
// Throws std::bad_alloc before touching the output or the maps when scratch
// cannot be had.
void smoothRecursive(const SmoothingProblem& problem, Isa isa);

// The same with lines swept in chunks of at most `longestChunk` positions
// (at least 1), as the driver does on its own for very long lines; the bits
// do not depend on it. For tests.
void smoothRecursive(const SmoothingProblem& problem, Isa isa, Index longestChunk);

// Scratch bytes smoothRecursive takes for a problem of this size.
Index scratchBytes(Order order, std::int32_t M, std::int32_t N, Isa isa,
                   std::int32_t channels = 1, int threads = 1, PixelClass outputClass = PixelClass::double_);

// The passes alone, over distance planes already laid out for them (kernels.h:
// distances[k] for the row pass's lag k + 1, distances[lags + k] for the
// column pass's) and `channels` working planes, the band scratch of each
// member given: for callers that make the distances themselves.
struct PassPlan {
    Order order;
    std::int32_t M;
    std::int32_t N;
    std::int32_t channels;
    const double* distances[2 * kMostLags];
    double* const* images;
    const void* const* sources;
    PixelClass sourceClass;
    void* const* outputs;
    PixelClass outputClass;
    const double* a;
    double sigma_s;
    std::int32_t iterations;
    // L of each iteration as the schedule of sigma_s gives it, for callers
    // that run many plans of one sigma_s (a log costs microseconds); null:
    // formed here.
    const double* logBases = nullptr;
};

// How the passes of a problem are cut: the lines of a band, the chunks of a
// line, and each member's band scratch.
struct FilterGeometry {
    Index bandLines;
    Index rowChunk;       // positions of a chunk of the row pass
    Index columnChunk;    // and of the column pass
    Index valueBuffers;   // a band's values buffers: one a channel its sweeps carry at once
    Index bufferCount;    // doubles of one position-major band buffer
    Index checkpointCount;
    int workers;          // members of the pass with the most bands
    Index scratchCount;   // doubles of one member's band scratch
};
FilterGeometry filterGeometry(Order order, std::int32_t M, std::int32_t N, Isa isa, std::int32_t channels,
                              int threads, Index longestChunk = 0);

// Runs the iterations (at least one) of a plan on the team, member w with
// the band scratch at scratch + w * geometry.scratchCount.
void runPasses(const PassPlan& plan, const FilterGeometry& geometry, double* scratch, WorkerTeam& team, Isa isa);

// Feedback log-base L = log(exp(-(sqrt(2) / sigmaH))) of iteration j, with
// sigmaH = (2^(iterations-j-1) * sqrt(3) * sigma_s) / sqrt(4^iterations - 1),
// the domain-transform recursive filter's schedule. L is the logarithm of the
// rounded base, not -(sqrt(2) / sigmaH): the weights depend on those bits.
class IterationSchedule {
public:
    IterationSchedule(double sigma_s, std::int32_t iterations);
    double logBase(std::int32_t j) const;

private:
    double s2_;
    double k_;
    double d_;
    std::int32_t iterations_;
};

}  // namespace edgesmooth
