// Built with -mavx2 (MSVC /arch:AVX2); runs only where the CPU has AVX2.
#include "common/fp_strict.h"

#include "common/kernels/kernels_unit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_X86_64

namespace edgesmooth::avx2 {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::avx2

#include "common/lanes/avx2.h"

namespace edgesmooth::avx2 {
#include EDGESMOOTH_KERNELS_BODY
}  // namespace edgesmooth::avx2

#else

namespace edgesmooth::avx2 {
EDGESMOOTH_NO_KERNELS
}  // namespace edgesmooth::avx2

#endif
