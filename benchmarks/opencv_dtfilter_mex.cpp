// opencv_dtfilter: OpenCV's domain-transform filter (cv::ximgproc::dtFilter,
// DTF_RF) in Octave, for the benchmarks' comparison of whole calls.
//
//   [out, seconds] = opencv_dtfilter(img, sigma_spatial, sigma_color, iterations, threads)
//
// img is an M x N or M x N x 3 uint8 array; the image guides itself and the
// result is uint8, as a user of OpenCV calls it. `seconds` is the time of
// the dtFilter call alone: the copies between Octave's planes and OpenCV's
// interleaved rows happen outside it, so OpenCV's figure is what its own
// users wait for.
#include "mex.h"

#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>

#include <chrono>
#include <cstdint>

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != 5 || mxGetClassID(prhs[0]) != mxUINT8_CLASS) {
        mexErrMsgIdAndTxt("opencv_dtfilter:arguments",
                          "opencv_dtfilter(uint8 img, sigma_spatial, sigma_color, iterations, threads)");
    }
    const mwSize* dims = mxGetDimensions(prhs[0]);
    const int M = static_cast<int>(dims[0]);
    const int N = static_cast<int>(dims[1]);
    const int C = mxGetNumberOfDimensions(prhs[0]) == 3 ? static_cast<int>(dims[2]) : 1;
    const std::uint8_t* in = static_cast<const std::uint8_t*>(mxGetData(prhs[0]));
    cv::setNumThreads(static_cast<int>(mxGetScalar(prhs[4])));
    cv::Mat image(M, N, CV_8UC(C));
    for (int i = 0; i < M; ++i) {
        std::uint8_t* row = image.ptr<std::uint8_t>(i);
        for (int j = 0; j < N; ++j) {
            for (int c = 0; c < C; ++c) {
                row[j * C + c] = in[i + static_cast<std::size_t>(j) * M + static_cast<std::size_t>(c) * M * N];
            }
        }
    }
    cv::Mat result;
    const auto start = std::chrono::steady_clock::now();
    cv::ximgproc::dtFilter(image, image, result, mxGetScalar(prhs[1]), mxGetScalar(prhs[2]), cv::ximgproc::DTF_RF,
                           static_cast<int>(mxGetScalar(prhs[3])));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plhs[0] = mxCreateNumericArray(mxGetNumberOfDimensions(prhs[0]), dims, mxUINT8_CLASS, mxREAL);
    std::uint8_t* out = static_cast<std::uint8_t*>(mxGetData(plhs[0]));
    for (int i = 0; i < M; ++i) {
        const std::uint8_t* row = result.ptr<std::uint8_t>(i);
        for (int j = 0; j < N; ++j) {
            for (int c = 0; c < C; ++c) {
                out[i + static_cast<std::size_t>(j) * M + static_cast<std::size_t>(c) * M * N] = row[j * C + c];
            }
        }
    }
    if (nlhs > 1) {
        plhs[1] = mxCreateDoubleMatrix(1, 1, mxREAL);
        *mxGetPr(plhs[1]) = seconds;
    }
}
