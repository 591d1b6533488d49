// The front end's kernels of one instruction set: the guide maps' smoothing,
// the noise estimate's blocks and the stabilising transform. Included by
// each set's unit inside that set's namespace, after the one-lane type and
// the set's lanes header, as the filters' kernels are
// (common/kernels/kernels_body.h, whose rules hold here: lanes never mix,
// no standard-library template).

#include "common/kernels/index_bounds.h"
#include "frontend/kernels/region_smoothing.h"
#include "frontend/kernels/noise_blocks.h"
#include "frontend/kernels/stabilising.h"

constexpr FrontEndKernels kFrontEndTable = {
    smoothRegion,
    noiseBlocks,
    noiseTails,
    stabiliseArray,
    unstabiliseArray,
};
const FrontEndKernels* const kFrontEndKernels = &kFrontEndTable;
