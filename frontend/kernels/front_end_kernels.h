// The front end's kernels of every instruction set: the guide maps'
// smoothing over a region, the noise estimate's 8 x 8 blocks and the
// stabilising transform, behind one table per set. Only the front end's
// module links them; the filters' kernels, which every module links, are
// common/kernels/kernels.h.
#pragma once

#include "common/guide_maps.h"
#include "common/isa.h"
#include "common/kernels/kernels.h"
#include "frontend/guide_smoothing.h"
#include "frontend/stabilise.h"

namespace edgesmooth {

// A guide map smoothed over a region (frontend/guide_smoothing.h): the map's
// values over `from` (column-major, columns `mapStride` apart), which holds
// the region grown by the kernel's radius within the rows x cols image, into
// `out` over the region (columns `outStride` apart); `columnPass` holds
// region.rows() * from.cols() doubles, the map smoothed along columns.
struct RegionSmoothing {
    double* out;
    Index outStride;
    Region region;
    const double* map;
    Index mapStride;
    Region from;
    const GuideKernel* kernel;
    Index rows;
    Index cols;
    double* columnPass;
};

// The noise estimate's 8 x 8 blocks down a column of blocks: block k's
// sample (m, n) at column[n * stride + 8 k + m], k < count. T[k] gets the
// block's squared deviation from its mean less H[k], H[k] the energy of its
// nine highest-frequency DCT coefficients; dct[i] is row 5 + i of the
// orthonormal 8-point DCT-II (frontend/noise_estimate.h). Unless `mean` is
// null, mean[k], low[k] and high[k] get the block's mean (its samples
// summed one by one, column after column, over 64) and its least and
// greatest sample, as the noise model's statistics of a block take them.
struct NoiseBlocks {
    const double* column;
    Index stride;
    Index count;
    const double (*dct)[8];
    double* T;
    double* H;
    double* mean;
    double* low;
    double* high;
};

// The noise model's tails of blocks laid out as for NoiseBlocks: lowTail[k]
// the sum of (x - low[k])^2 and highTail[k] that of (high[k] - x)^2 over
// block k's samples in the order of its mean (frontend/noise_model.cpp).
struct NoiseTails {
    const double* column;
    Index stride;
    Index count;
    const double* low;
    const double* high;
    double* lowTail;
    double* highTail;
};

struct FrontEndKernels {
    void (*smoothRegion)(const RegionSmoothing& smoothing);
    void (*noiseBlocks)(const NoiseBlocks& blocks);
    void (*noiseTails)(const NoiseTails& tails);
    // stabilised and unstabilised of values[0..n), in place, a > 0.
    void (*stabilise)(const Stabiliser& s, double* values, Index n);
    void (*unstabilise)(const Stabiliser& s, double* values, Index n);
};

// Each set's table, defined by its unit; null where the unit compiles to
// nothing (another architecture, or a scalar-only build).
#define EDGESMOOTH_DECLARE(id, name, arch, feature) namespace id { extern const FrontEndKernels* const kFrontEndKernels; }
EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_DECLARE)
#undef EDGESMOOTH_DECLARE

// The front end's kernels of a set, or of the scalar form where that set
// cannot run here.
inline const FrontEndKernels& frontEndKernelsFor(Isa isa)
{
#define EDGESMOOTH_TABLE(id, name, arch, feature) id::kFrontEndKernels,
    static const FrontEndKernels* const kBySet[] = {EDGESMOOTH_INSTRUCTION_SETS(EDGESMOOTH_TABLE)};
#undef EDGESMOOTH_TABLE
    return tableOfSet(isa, kBySet);
}

}  // namespace edgesmooth
