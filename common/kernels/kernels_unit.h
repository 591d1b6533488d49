// The body a set's unit (common/kernels/kernels_<set>.cpp) compiles inside
// the set's namespace, and the empty table it leaves where the set cannot
// be compiled here: the filters' kernels, unless the including unit named
// another body and table first (EDGESMOOTH_KERNELS_BODY, EDGESMOOTH_NO_KERNELS),
// as the front end's units do. Each set's frame (the one-lane type, its
// lanes, the architecture it compiles on) is so written once for every
// table of kernels.
#ifndef EDGESMOOTH_KERNELS_BODY
#include "common/exp/exp_tables.h"
#include "common/kernels/kernels.h"
#define EDGESMOOTH_KERNELS_BODY "common/kernels/kernels_body.h"
#define EDGESMOOTH_NO_KERNELS const IsaKernels* const kKernels = nullptr;
#endif
