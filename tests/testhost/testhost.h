// An in-process stand-in for the MATLAB/Octave host, behind our own mex.h.
//
// The test builds inputs with the constructors below (not host calls: not
// logged, not owned by the module), runs a module's mexFunction through run(),
// and inspects what the module did: every host call in order, which arrays it
// left alive, and what it raised. mexErrMsgTxt, mexErrMsgIdAndTxt and a
// failing host function end the call the way a host does, by unwinding out of
// mexFunction; the host then reclaims every array the call created, as MATLAB
// does. The host functions are fspecial, imfilter and exist (2 for those two
// names, 0 for any other).
#pragma once

#include "mex.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testhost {

using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Test-side constructors. The caller owns the result and frees it with release().
mxArray* doubleMatrix(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor);
mxArray* scalar(double value);
// Zero-filled array of any class and shape, complex and/or sparse on request.
// Data buffers have exactly the size of the class's elements (chars one byte
// each), so reading, say, a uint8 array as doubles runs off its end. A sparse
// array holds a single stored zero, as a host's all-zero sparse matrix does.
mxArray* array(mxClassID classId, const std::vector<std::size_t>& dims, bool complex = false,
               bool sparse = false);
// A real double array that reports `dims` but holds no elements: mxGetPr
// gives a pointer to an empty buffer, so reading any element is out of
// bounds (AddressSanitizer reports it). Describes images far too large to
// allocate, for the checks of their size.
mxArray* sizeOnly(const std::vector<std::size_t>& dims);
// A 1 x N char array holding `text`.
mxArray* text(const std::string& text);
// A 1 x 1 structure array whose fields hold the values given, in order; it
// owns them, and release() frees them with it.
mxArray* structure(const std::vector<std::pair<std::string, mxArray*>>& fields);
void release(mxArray* a);

// Contents of a full real double array, column-major; std::invalid_argument
// for anything else.
std::vector<double> values(const mxArray* a);

// Makes the next mexCallMATLAB of `functionName` ("fspecial" or "imfilter")
// fail, or its `occurrence`-th call within the next run(): the host raises
// "testhost: <name> failed" and the call ends. Pending failures apply to the
// next run() only and are dropped when it ends.
void failNext(const std::string& functionName, int occurrence = 1);

// Makes the next run()'s host lack `functionName` ("fspecial" or
// "imfilter"), as a host without the image functions does: exist(name) gives
// 0 and a call of it raises. Dropped when that run() ends.
void hideNext(const std::string& functionName);

// The ways a shadowing imfilter can return the wrong thing: the correct
// result with one row or one column fewer, or a single or complex array of
// the map's size. kNone and kRaise are for the host's own use.
enum class Misshape { kNone, kRaise, kFewerRows, kFewerColumns, kSingle, kComplex };

// Makes the `occurrence`-th imfilter call within the next run() return a
// misshapen result instead of the smoothed map, as pending like failNext.
void misshapeNextImfilter(Misshape how, int occurrence = 1);

struct Call {
    bool raised = false;        // the call ended through an error, not a return
    std::string message;        // that error's message
    std::string identifier;     // and its identifier (empty from mexErrMsgTxt or a host failure)
    // Every host call the module made, in order, one line each:
    //   "mxCreateDoubleMatrix 3x4 #1"           (result id)
    //   "mxCreateNumericMatrix 1x2 #2"
    //   "mxCreateNumericArray 3x4x3 #2"       (sizes as the module gave them)
    //   "mxCreateUninitNumericMatrix 3x4 #2"    (every element a signalling
    //                                           NaN, 0x7ff4dead0badf00d, until
    //                                           written; same variants)
    //   "mxCreateString gaussian #3"
    //   "mexCallMATLAB fspecial #3 #2 #1 -> #4" (argument ids, then result id)
    //   "mxDestroyArray #1"
    //   "mexErrMsgTxt <message>"
    //   "mexErrMsgIdAndTxt <identifier> <message>"
    // Arrays are numbered #1, #2, ... in the order the host hands them to the
    // module (created by it or returned by mexCallMATLAB); inputs are in1, in2, ...
    // An array the host does not know is "?", a null handle "null". Variants:
    //   "mxCreateDoubleMatrix 3x4 complex #1"   (complexity 1)
    //   "mxCreateNumericMatrix 1x2 uint8 #2"    (class named when not double;
    //                                           " complex" follows when asked)
    //   "mexCallMATLAB imfilter #1 #4 #5 -> failed"
    //                         (the host raised instead of returning: a failNext,
    //                          refused arguments or an unknown function name;
    //                          `message` holds the error)
    //   "mxCreateDoubleMatrix 46341x46341 -> failed"
    //                         (more than 2^27 elements: the host raised its
    //                          out-of-memory error)
    //   "mxDestroyArray #1 -> bad"   (an input, "?", or an array already destroyed;
    //                                 nothing is freed)
    //   "mxDestroyArray null"        (ignored, as the host does)
    // Destroying the array the module then leaves in plhs[0] is logged as a
    // plain destroy and counted in badDestroys when the call returns.
    // Reads (mxGetPr, mxGetM, mxGetScalar, mxIs*, ...) are not logged; a read of
    // an array the call already destroyed, and mxGetScalar on an empty, cell,
    // structure or function-handle array, abort the test with a message.
    std::vector<std::string> log;
    // Host functions called through mexCallMATLAB, with their arguments as the
    // host saw them: for fspecial the size [k k] and sigma, for imfilter the option.
    std::vector<double> fspecialSize;  // [k, k] of the last fspecial call
    double fspecialSigma = 0.0;
    std::vector<std::string> imfilterOptions;
    // plhs[0] after a normal return, owned by this Call; null if unset, if the
    // call raised, or if plhs[0] is not an array the call created and left alive
    // (an input, or an array it destroyed).
    mxArray* output = nullptr;
    int outputsSet = 0;  // how many plhs slots the module set
    // The values of plhs[1], plhs[2], ... after a normal return, each a real
    // double array the call created (empty for any other).
    std::vector<std::vector<double>> laterOutputs;
    // Arrays the module owned and had not destroyed when it returned, the
    // outputs it set excepted (0 on every correct return).
    int leaked = 0;
    // Arrays the host took back because the call ended through an error: every
    // array the call created or received and had not destroyed, outputs included.
    int reclaimed = 0;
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

// Runs f with nlhs result slots (at least one, as the host always provides
// plhs[0]) and the given inputs (still owned by the caller). A C++ exception
// escaping f is not a host error: the host takes back the call's arrays and
// the exception propagates to the test. Host calls made outside run() work
// untracked: nothing is logged and created arrays belong to the caller.
Call run(MexFunction f, int nlhs, const std::vector<const mxArray*>& inputs);

// Whether the module's own code is running: run() is inside its call of the
// module and no host operation is under way. Lets a test tell the module's
// heap use from the host's.
bool moduleIsRunning();

// Calls the function a module last registered through mexAtExit (which is
// not logged: it neither hands over an array nor ends the call), as a host
// does when it clears the module, and forgets it; false if there was none.
bool clearModule();

// `hook` is called at the start of every host operation that can hand over an
// array or end the call (mxCreate*, mxDestroyArray, mexCallMATLAB,
// mexErrMsgTxt, mexErrMsgIdAndTxt) made during run(); null removes it.
void setHostCallHook(void (*hook)());

// On (the default), every element of an array made by
// mxCreateUninitNumericMatrix starts as the signalling NaN above; off, the
// data is left as the heap gives it, as a host leaves it, for timing.
void setMarkUnset(bool on);

// While on, imfilter returns its map unchanged (whatever the kernel), so
// that a timed module call costs the module's own work only.
void setIdentityImfilter(bool on);

// On (the default), run() compares every input before and after the call
// (Call::inputsChanged); off, it leaves that copy and comparison out, for
// timing, and inputsChanged stays 0.
void setCheckInputs(bool on);

}  // namespace testhost
