// opencv_dtfilter: OpenCV's domain-transform filter (cv::ximgproc::dtFilter,
// DTF_RF) in Octave, for the benchmarks' comparison of whole calls.
//
//   [out, seconds] = opencv_dtfilter(img, sigma_spatial, sigma_color, iterations, threads)
//
// img is an M x N or M x N x 3 uint8 or double array; the image guides
// itself and the result has its class, as a user of OpenCV calls it. A
// double image is filtered as float32, the class OpenCV's dtFilter takes
// beside uint8 for its guide. `seconds` is the time of the dtFilter call
// alone: the copies between Octave's planes and OpenCV's interleaved rows
// (and the conversions to and from float32) happen outside it, so OpenCV's
// figure is what its own users wait for.
#include "mex.h"

#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>

#include <chrono>
#include <cstdint>

namespace {

// Octave's column-major planes into OpenCV's interleaved rows, and back.
template <typename Host, typename Cv>
void toRows(const Host* in, cv::Mat& image, int M, int N, int C)
{
    for (int i = 0; i < M; ++i) {
        Cv* row = image.ptr<Cv>(i);
        for (int j = 0; j < N; ++j) {
            for (int c = 0; c < C; ++c) {
                row[j * C + c] = static_cast<Cv>(in[i + static_cast<std::size_t>(j) * M + static_cast<std::size_t>(c) * M * N]);
            }
        }
    }
}

template <typename Cv, typename Host>
void fromRows(const cv::Mat& image, Host* out, int M, int N, int C)
{
    for (int i = 0; i < M; ++i) {
        const Cv* row = image.ptr<Cv>(i);
        for (int j = 0; j < N; ++j) {
            for (int c = 0; c < C; ++c) {
                out[i + static_cast<std::size_t>(j) * M + static_cast<std::size_t>(c) * M * N] = static_cast<Host>(row[j * C + c]);
            }
        }
    }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const bool isUint8 = nrhs == 5 && mxGetClassID(prhs[0]) == mxUINT8_CLASS;
    const bool isDouble = nrhs == 5 && mxGetClassID(prhs[0]) == mxDOUBLE_CLASS && !mxIsComplex(prhs[0]);
    if (!isUint8 && !isDouble) {
        mexErrMsgIdAndTxt("opencv_dtfilter:arguments",
                          "opencv_dtfilter(uint8 or double img, sigma_spatial, sigma_color, iterations, threads)");
    }
    const mwSize* dims = mxGetDimensions(prhs[0]);
    const int M = static_cast<int>(dims[0]);
    const int N = static_cast<int>(dims[1]);
    const int C = mxGetNumberOfDimensions(prhs[0]) == 3 ? static_cast<int>(dims[2]) : 1;
    cv::setNumThreads(static_cast<int>(mxGetScalar(prhs[4])));
    cv::Mat image(M, N, isUint8 ? CV_8UC(C) : CV_32FC(C));
    if (isUint8) {
        toRows<std::uint8_t, std::uint8_t>(static_cast<const std::uint8_t*>(mxGetData(prhs[0])), image, M, N, C);
    } else {
        toRows<double, float>(mxGetPr(prhs[0]), image, M, N, C);
    }
    cv::Mat result;
    const auto start = std::chrono::steady_clock::now();
    cv::ximgproc::dtFilter(image, image, result, mxGetScalar(prhs[1]), mxGetScalar(prhs[2]), cv::ximgproc::DTF_RF,
                           static_cast<int>(mxGetScalar(prhs[3])));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plhs[0] = mxCreateNumericArray(mxGetNumberOfDimensions(prhs[0]), dims, mxGetClassID(prhs[0]), mxREAL);
    if (isUint8) {
        fromRows<std::uint8_t>(result, static_cast<std::uint8_t*>(mxGetData(plhs[0])), M, N, C);
    } else {
        fromRows<float>(result, mxGetPr(plhs[0]), M, N, C);
    }
    if (nlhs > 1) {
        plhs[1] = mxCreateDoubleMatrix(1, 1, mxREAL);
        *mxGetPr(plhs[1]) = seconds;
    }
}
