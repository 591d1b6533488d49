#include "reference/reference_filters.h"

#include "common/exp_log.h"

#include <cmath>
#include <cstddef>

namespace {

double distance(double g, double threshold, double ratio, double base)
{
    double excess = std::fabs(g) - threshold;
    if (!(excess > 0.0)) {
        excess = +0.0;
    }
    return (excess * ratio) + base;
}

void firstOrderLine(std::vector<double>& v, const std::vector<double>& d, double L)
{
    const std::size_t n = v.size();
    std::vector<double> c(n);
    std::vector<double> x(v);
    std::vector<double> y(n, 1.0);
    for (std::size_t t = 0; t < n; ++t) {
        c[t] = -repro::exp(L * d[t]);
    }
    for (std::size_t t = 1; t < n; ++t) {
        x[t] = x[t] - (x[t - 1] * c[t]);
        y[t] = y[t] - (y[t - 1] * c[t]);
    }
    for (std::size_t t = n - 1; t-- > 0;) {
        x[t] = x[t] - (x[t + 1] * c[t + 1]);
        y[t] = y[t] - (y[t + 1] * c[t + 1]);
    }
    for (std::size_t t = 0; t < n; ++t) {
        v[t] = x[t] / y[t];
    }
}

std::size_t at(std::int32_t i, std::int32_t j, std::int32_t M)
{
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(M);
}

}  // namespace

double referenceLogBase(double sigma_s, std::int32_t iterations, std::int32_t j)
{
    const double s2 = std::sqrt(2.0);
    const double k = std::sqrt(3.0) * sigma_s;
    const double D = std::sqrt(std::pow(4.0, static_cast<double>(iterations)) - 1.0);
    const std::int32_t e = iterations - j - 1;
    const double sigmaH = (std::pow(2.0, static_cast<double>(e)) * k) / D;
    const double P = repro::exp(-(s2 / sigmaH));
    return repro::log(P);
}

PlaneData referenceFirstOrder(const PlaneData& noisy, const PlaneData& horizontal,
                              const PlaneData& vertical, double sigma_s, double sigma_r,
                              double threshold, std::int32_t iterations, std::int32_t M,
                              std::int32_t N)
{
    PlaneData W = noisy;
    const double ratio = sigma_s / sigma_r;
    PlaneData dH(W.size());
    PlaneData dV(W.size());
    for (std::size_t p = 0; p < W.size(); ++p) {
        dH[p] = distance(horizontal[p], threshold, ratio, 1.0);
        dV[p] = distance(vertical[p], threshold, ratio, 1.0);
    }
    for (std::int32_t j = 0; j < iterations; ++j) {
        const double L = referenceLogBase(sigma_s, iterations, j);
        std::vector<double> v(static_cast<std::size_t>(N));
        std::vector<double> d(static_cast<std::size_t>(N));
        for (std::int32_t i = 0; i < M; ++i) {
            for (std::int32_t t = 0; t < N; ++t) {
                v[t] = W[at(i, t, M)];
                d[t] = dH[at(i, t, M)];
            }
            firstOrderLine(v, d, L);
            for (std::int32_t t = 0; t < N; ++t) {
                W[at(i, t, M)] = v[t];
            }
        }
        v.assign(static_cast<std::size_t>(M), 0.0);
        d.assign(static_cast<std::size_t>(M), 0.0);
        for (std::int32_t c = 0; c < N; ++c) {
            for (std::int32_t t = 0; t < M; ++t) {
                v[t] = W[at(t, c, M)];
                d[t] = dV[at(t, c, M)];
            }
            firstOrderLine(v, d, L);
            for (std::int32_t t = 0; t < M; ++t) {
                W[at(t, c, M)] = v[t];
            }
        }
    }
    return W;
}
