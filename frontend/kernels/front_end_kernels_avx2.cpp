// The front end's AVX2 kernels: the frame of the filters' AVX2 unit around
// the front end's body.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"
#define EDGESMOOTH_KERNELS_BODY "frontend/kernels/front_end_kernels_body.h"
#define EDGESMOOTH_NO_KERNELS const FrontEndKernels* const kFrontEndKernels = nullptr;
#include "common/kernels/kernels_avx2.cpp"
