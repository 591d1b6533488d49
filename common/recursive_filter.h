// Pieces shared by the first- and third-order edge-aware recursive filters:
// sizes, scratch and the iteration schedule. Images are column-major
// (element (i, j) of an M x N image at i + j*M).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using Index = std::ptrdiff_t;

// Number of elements of an M x N image; zero when either side is not positive.
Index planeSize(std::int32_t M, std::int32_t N);

// Uninitialised scratch; every element is written before it is read. Large
// planes are aligned to 2 MiB and, on Linux, asked to be backed by huge pages:
// a call's scratch is fresh memory, and faulting it in 4 KiB pages costs as
// much as an iteration of the filter. Throws std::bad_alloc.
struct PlaneDeleter {
    std::size_t alignment;
    void operator()(double* p) const noexcept;
};
using PlaneBuffer = std::unique_ptr<double[], PlaneDeleter>;
PlaneBuffer newPlane(Index count);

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
