// Built with -mavx2 (MSVC /arch:AVX2); runs only where the CPU has AVX2.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if EDGESMOOTH_COMPILES_X86_64

namespace edgesmooth::avx2 {
#include "common/lanes/one_lane.h"
}  // namespace edgesmooth::avx2

#include "common/lanes/avx2.h"

namespace edgesmooth::avx2 {
#include "frontend/kernels/front_end_kernels_body.h"
}  // namespace edgesmooth::avx2

#else

namespace edgesmooth::avx2 {
const FrontEndKernels* const kFrontEndKernels = nullptr;
}  // namespace edgesmooth::avx2

#endif
