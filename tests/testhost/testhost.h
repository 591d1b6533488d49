// An in-process stand-in for the MATLAB/Octave host, behind our own mex.h.
//
// The test builds inputs with the constructors below (not host calls: not
// logged, not owned by the module), runs a module's mexFunction through run(),
// and inspects what the module did: every host call in order, which arrays it
// left alive, and what it raised. mexErrMsgTxt and a failing host function
// end the call the way a host does, by unwinding out of mexFunction; the host
// then reclaims every array the call created, as MATLAB does.
#pragma once

#include "mex.h"

#include <cstddef>
#include <string>
#include <vector>

namespace testhost {

using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Test-side constructors. The caller owns the result and frees it with release().
mxArray* doubleMatrix(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor);
mxArray* scalar(double value);
// Zero-filled array of any class and shape, complex and/or sparse on request.
mxArray* array(mxClassID classId, const std::vector<std::size_t>& dims, bool complex = false,
               bool sparse = false);
void release(mxArray* a);

// Contents of a real double array, column-major.
std::vector<double> values(const mxArray* a);

// Makes the next mexCallMATLAB of `functionName` ("fspecial" or "imfilter")
// fail: the host raises "testhost: <name> failed" and the call ends.
void failNext(const std::string& functionName);

struct Call {
    bool raised = false;        // the call ended through an error, not a return
    std::string message;        // that error's message
    // Every host call the module made, in order, one line each:
    //   "mxCreateDoubleMatrix 3x4 #1"           (result id)
    //   "mxCreateNumericMatrix 1x2 #2"
    //   "mxCreateString gaussian #3"
    //   "mexCallMATLAB fspecial #3 #2 #1 -> #4" (argument ids, then result id)
    //   "mxDestroyArray #1"
    //   "mexErrMsgTxt <message>"
    // Arrays are numbered #1, #2, ... in the order the host hands them to the
    // module (created by it or returned by mexCallMATLAB); inputs are in1, in2, ...
    // Reads (mxGetPr, mxGetM, mxGetScalar, mxIs*, ...) are not logged.
    std::vector<std::string> log;
    // Host functions called through mexCallMATLAB, with their arguments as the
    // host saw them: for fspecial the size [k k] and sigma, for imfilter the option.
    std::vector<double> fspecialSize;  // [k, k] of the last fspecial call
    double fspecialSigma = 0.0;
    std::vector<std::string> imfilterOptions;
    // plhs[0] after the call (null if unset); owned by this Call.
    mxArray* output = nullptr;
    int outputsSet = 0;  // how many plhs slots the module set
    // Arrays the module owned and had not destroyed when it returned, the output
    // excepted (0 on every correct return).
    int leaked = 0;
    // mxDestroyArray on an array the module did not own, an input, the output
    // or an array already destroyed.
    int badDestroys = 0;
    // Inputs whose contents differ after the call.
    int inputsChanged = 0;

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call(Call&& other) noexcept;
    Call& operator=(Call&& other) noexcept;
    ~Call();
};

// Runs f with nlhs result slots and the given inputs (still owned by the caller).
Call run(MexFunction f, int nlhs, const std::vector<const mxArray*>& inputs);

}  // namespace testhost
