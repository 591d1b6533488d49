// Built with -mavx2 (MSVC /arch:AVX2); runs only where the CPU has AVX2.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

#if EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace avx2 {
#include "common/lanes/one_lane.h"
}  // namespace avx2

#include "common/lanes/avx2.h"

namespace avx2 {
constexpr Isa kIsa = Isa::avx2;
#include "common/kernels/kernels_body.h"
}  // namespace avx2

const IsaKernels* avx2Kernels()
{
    return &avx2::kKernels;
}

#else

const IsaKernels* avx2Kernels()
{
    return nullptr;
}

#endif
