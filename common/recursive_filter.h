// Pieces shared by the first- and third-order edge-aware recursive filters.
//
// Layouts: a Plane is column-major (element (i, j) of an M x N image at
// i + j*M); "row-major" is its transpose (i*N + j). A pass filters a set of
// equally long lines that are stored position-major: position t of every line
// is one contiguous run of `lines` doubles at t*lines. Column-major data is the
// position-major form of the rows, row-major data that of the columns, so one
// sweep routine serves both passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using Index = std::ptrdiff_t;

// Number of elements of an M x N image; zero when either side is not positive.
Index planeSize(std::int32_t M, std::int32_t N);

// Uninitialised scratch plane; every element is written before it is read.
std::unique_ptr<double[]> newPlane(Index count);

// Feedback log-base L = log(exp(-(sqrt(2) / sigmaH))) of iteration j, with
// sigmaH = (2^(iterations-j-1) * sqrt(3) * sigma_s) / sqrt(4^iterations - 1),
// the domain-transform recursive filter's schedule. L is the logarithm of the
// rounded base, not -(sqrt(2) / sigmaH): the weights depend on those bits.
class IterationSchedule {
public:
    IterationSchedule(double sigma_s, std::int32_t iterations);
    double logBase(std::int32_t j) const;

private:
    double s2_;
    double k_;
    double d_;
    std::int32_t iterations_;
};

// dist = (max(|G| - threshold, +0) * ratio) + base, the clip sending NaN to +0.
// Keeps the layout of `map`, or transposes column-major to row-major.
void fillDistances(double* dist, const double* map, double threshold, double ratio, double base,
                   std::int32_t M, std::int32_t N, bool transpose);

// dst (N x M row-major view of the same image) = transpose of src (column-major M x N).
// Swap M and N for the way back.
void transposePlane(double* dst, const double* src, std::int32_t M, std::int32_t N);

// out = x / y, transposing like transposePlane when `transpose` is set.
void dividePlanes(double* out, const double* x, const double* y, std::int32_t M, std::int32_t N,
                  bool transpose);

// c = -(exp(L * d)), elementwise over count values.
void fillNegatedWeights(double* c, const double* d, double L, Index count);
