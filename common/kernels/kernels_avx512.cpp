// Built with -mavx512f (MSVC /arch:AVX512); runs only where the CPU has AVX-512F,
// or, built against SIMDe with -mavx2 (EDGESMOOTH_AVX512_EMULATION), on AVX2.
#include "common/fp_strict.h"

#include "common/kernels/kernels_unit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_X86_64

namespace edgesmooth::avx512 {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::avx512

#include "common/lanes/avx512.h"

namespace edgesmooth::avx512 {
#include EDGESMOOTH_KERNELS_BODY
}  // namespace edgesmooth::avx512

#else

namespace edgesmooth::avx512 {
EDGESMOOTH_NO_KERNELS
}  // namespace edgesmooth::avx512

#endif
