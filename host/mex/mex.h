// The host's MEX interface as the test host provides it: the array
// operations, the error call and calls of host functions by name, under their
// usual names and signatures, so the same module source builds against this
// header in the tests and against the real host's own header in the modules.
// Only compiled as C++.
#pragma once

#include <stddef.h>

extern "C" {

typedef struct mxArray_tag mxArray;
#ifdef EDGESMOOTH_MEX_COMPAT_32
// MATLAB's 32-bit array-dims interface, which the Windows modules are built
// against: sizes are int, and the operations here that take or return one are
// imported from libmx.dll under their _700 names.
typedef int mwSize;
typedef int mwIndex;
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateNumericMatrix mxCreateNumericMatrix_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
#define mxGetDimensions mxGetDimensions_700
#define mxCreateNumericArray mxCreateNumericArray_700
#define mxCreateLogicalArray mxCreateLogicalArray_700
#define mxGetField mxGetField_700
#define mxGetString mxGetString_700
#else
typedef size_t mwSize;
typedef size_t mwIndex;
#endif

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The module's entry point, which the host calls once per call of the module.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Reads.
double* mxGetPr(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);  // product of every dimension after the first
// First element as a double (the real part of a complex one, 1 for true).
// Defined only for numeric, logical and char arrays with at least one element:
// never call it on an empty, cell or structure array.
double mxGetScalar(const mxArray* a);
bool mxIsNumeric(const mxArray* a);  // double, single or an integer class
bool mxIsLogical(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
// The mxGetNumberOfDimensions sizes, valid while the array lives.
const mwSize* mxGetDimensions(const mxArray* a);
mxClassID mxGetClassID(const mxArray* a);
// The real data of a numeric or logical array, of its class's elements.
void* mxGetData(const mxArray* a);
// Field `name` of element `index` of a structure array; null for any other
// array, an index past its end or a field it does not have.
mxArray* mxGetField(const mxArray* a, mwIndex index, const char* name);
// The characters of a char array, column by column, into `text` with a
// terminating NUL, at most length - 1 of them; 0 when they all fit, 1 when
// they do not or the array holds no text.
int mxGetString(const mxArray* a, char* text, mwSize length);

// Creation and destruction; created arrays are zero-filled and owned by the caller.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);
// As mxCreateNumericMatrix, but the elements are left unset, for an array
// whose every element is written before the host reads it. Younger than the
// 32-bit array-dims interface, it has one form, with size_t sizes, in both.
mxArray* mxCreateUninitNumericMatrix(size_t m, size_t n, mxClassID classId, mxComplexity complexity);
// The same for an array of ndim dimensions.
mxArray* mxCreateUninitNumericArray(size_t ndim, size_t* dims, mxClassID classId, mxComplexity complexity);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity);
// A logical array of the dimensions, every element false.
mxArray* mxCreateLogicalArray(mwSize ndim, const mwSize* dims);
void mxDestroyArray(mxArray* a);

// Raise an error with the message; neither returns. The second also gives
// the error an identifier ("component:mnemonic") that callers' try/catch can
// test, and formats its message as printf does.
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

// Registers `function` to be called when the host clears the module or
// exits, before it unloads the module; a later registration replaces it.
// Returns 0.
int mexAtExit(void (*function)(void));

// Calls the host function `name`; on failure the host raises an error and
// the call does not return.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

}  // extern "C"
