// SSE2, the x86-64 baseline: no flags needed.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_X86_64

namespace edgesmooth::sse2 {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::sse2

#include "common/lanes/sse2.h"

namespace edgesmooth::sse2 {
#include "frontend/kernels/front_end_kernels_body.h"
}  // namespace edgesmooth::sse2

#else

namespace edgesmooth::sse2 {
const FrontEndKernels* const kFrontEndKernels = nullptr;
}  // namespace edgesmooth::sse2

#endif
