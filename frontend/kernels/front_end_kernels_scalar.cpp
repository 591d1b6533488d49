// The front end's scalar kernels: the frame of the filters' scalar unit around
// the front end's body.
#include "common/fp_strict.h"

#include "frontend/kernels/front_end_kernels.h"
#define EDGESMOOTH_KERNELS_BODY "frontend/kernels/front_end_kernels_body.h"
#define EDGESMOOTH_NO_KERNELS const FrontEndKernels* const kFrontEndKernels = nullptr;
#include "common/kernels/kernels_scalar.cpp"
