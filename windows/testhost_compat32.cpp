// The test host's entry points for modules built against the 32-bit
// array-dims interface, as libmx.dll exports them: int sizes, widened to the
// host's size_t on the way in. A negative size becomes a huge one, which the
// host refuses with its out-of-memory error, so a module that passes one is
// noticed.
#include "mex.h"

extern "C" {

mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity)
{
    return mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), complexity);
}

mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID classId, mxComplexity complexity)
{
    return mxCreateNumericMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), classId, complexity);
}

int mxGetNumberOfDimensions_700(const mxArray* a)
{
    return static_cast<int>(mxGetNumberOfDimensions(a));
}

}  // extern "C"
