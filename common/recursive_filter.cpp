#include "common/recursive_filter.h"

#include "common/exp_log.h"

#include <cmath>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

Index planeSize(std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return 0;
    }
    return static_cast<Index>(M) * static_cast<Index>(N);
}

void PlaneDeleter::operator()(double* p) const noexcept
{
    ::operator delete(p, std::align_val_t(alignment));
}

PlaneBuffer newPlane(Index count)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    const std::size_t alignment = bytes >= 2 * kHugePage ? kHugePage : 64;
    void* p = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment == kHugePage) {
        madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // whole pages of our own only
    }
#endif
    return PlaneBuffer(static_cast<double*>(p), PlaneDeleter{alignment});
}

IterationSchedule::IterationSchedule(double sigma_s, std::int32_t iterations)
    : s2_(std::sqrt(2.0)),
      k_(std::sqrt(3.0) * sigma_s),
      d_(std::sqrt(std::pow(4.0, static_cast<double>(iterations)) - 1.0)),
      iterations_(iterations)
{
}

double IterationSchedule::logBase(std::int32_t j) const
{
    const std::int32_t e = iterations_ - j - 1;
    const double sigmaH = (std::pow(2.0, static_cast<double>(e)) * k_) / d_;
    const double P = repro::exp(-(s2_ / sigmaH));
    return repro::log(P);
}
