// The test host's entry points for modules built against the 32-bit
// array-dims interface, as libmx.dll exports them: int sizes, widened to the
// host's size_t on the way in. A negative size becomes a huge one, which the
// host refuses with its out-of-memory error, so a module that passes one is
// noticed.
#include "mex.h"

#include <map>
#include <vector>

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

// The host's sizes as int, kept per array: the pointer must stay valid while
// the array lives, and each call refreshes its array's copy.
const int* mxGetDimensions_700(const mxArray* a)
{
    static std::map<const mxArray*, std::vector<int>> narrowed;
    const mwSize* dims = mxGetDimensions(a);
    std::vector<int>& copy = narrowed[a];
    copy.assign(dims, dims + mxGetNumberOfDimensions(a));
    return copy.data();
}

mxArray* mxGetField_700(const mxArray* a, int index, const char* name)
{
    return index < 0 ? nullptr : mxGetField(a, static_cast<mwIndex>(index), name);
}

int mxGetString_700(const mxArray* a, char* text, int length)
{
    return length <= 0 ? 1 : mxGetString(a, text, static_cast<mwSize>(length));
}

mxArray* mxCreateLogicalArray_700(int ndim, const int* dims)
{
    const std::vector<mwSize> widened(dims, dims + (ndim > 0 ? ndim : 0));
    return mxCreateLogicalArray(widened.size(), widened.data());
}

}  // extern "C"
