// Built with -mavx512f (MSVC /arch:AVX512); runs only where the CPU has AVX-512F,
// or, built against SIMDe with -mavx2 (EDGESMOOTH_AVX512_EMULATION), on AVX2.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_X86_64

namespace edgesmooth::avx512 {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::avx512

#include "common/lanes/avx512.h"

namespace edgesmooth::avx512 {
#include "frontend/kernels/front_end_kernels_body.h"
}  // namespace edgesmooth::avx512

#else

namespace edgesmooth::avx512 {
const FrontEndKernels* const kFrontEndKernels = nullptr;
}  // namespace edgesmooth::avx512

#endif
