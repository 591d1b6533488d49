// Built with -mavx512f (MSVC /arch:AVX512); runs only where the CPU has AVX-512F.
#include "common/fp_strict.h"

#include "common/kernels/kernels.h"

#if EDGESMOOTH_X86_64 && !EDGESMOOTH_SCALAR_ONLY

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace avx512 {
#include "common/lanes/one_lane.h"
}  // namespace avx512

#include "common/lanes/avx512.h"

namespace avx512 {
constexpr Isa kIsa = Isa::avx512;
#include "common/kernels/kernels_body.h"
}  // namespace avx512

const IsaKernels* avx512Kernels()
{
    return &avx512::kKernels;
}

#else

const IsaKernels* avx512Kernels()
{
    return nullptr;
}

#endif
