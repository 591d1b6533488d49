#include "reference/reference_filters.h"

#include "common/exp/exp_log.h"

#include <cmath>
#include <cstddef>

namespace edgesmooth {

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
        c[t] = -edgesmooth::exp(L * d[t]);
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

// One line of the third-order filter, every step spelled out as written:
// forward t = 1, t = 2, then t >= 3; backward t = n-2, t = n-3, then t <= n-4,
// the backward step into t taking all three weights of position t + 1.
void thirdOrderLine(std::vector<double>& v, const std::vector<double>& d1,
                    const std::vector<double>& d2, const std::vector<double>& d3, double L,
                    const double* a)
{
    const int n = static_cast<int>(v.size());
    std::vector<double> w1(n);
    std::vector<double> w2(n);
    std::vector<double> w3(n);
    for (int t = 0; t < n; ++t) {
        w1[t] = edgesmooth::exp(L * d1[t]);
        w2[t] = edgesmooth::exp(L * d2[t]);
        w3[t] = edgesmooth::exp(L * d3[t]);
    }
    std::vector<double> x(v);
    std::vector<double> y(n, 1.0);
    for (std::vector<double>* z : {&x, &y}) {
        std::vector<double>& u = *z;
        for (int t = 1; t < n; ++t) {
            const double f1 = (a[0] * w1[t]) * u[t - 1];
            if (t == 1) {
                u[t] = u[t] - f1;
            } else if (t == 2) {
                const double f2 = (a[1] * w2[t]) * u[t - 2];
                u[t] = (u[t] - f1) - f2;
            } else {
                const double f2 = (a[1] * w2[t]) * u[t - 2];
                const double f3 = (a[2] * w3[t]) * u[t - 3];
                u[t] = ((u[t] - f1) - f2) - f3;
            }
        }
        for (int t = n - 2; t >= 0; --t) {
            const double b1 = (a[0] * w1[t + 1]) * u[t + 1];
            if (t == n - 2) {
                u[t] = u[t] - b1;
            } else if (t == n - 3) {
                const double b2 = (a[1] * w2[t + 1]) * u[t + 2];
                u[t] = (u[t] - b1) - b2;
            } else {
                const double b2 = (a[1] * w2[t + 1]) * u[t + 2];
                const double b3 = (a[2] * w3[t + 1]) * u[t + 3];
                u[t] = ((u[t] - b1) - b2) - b3;
            }
        }
    }
    for (int t = 0; t < n; ++t) {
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
    const double P = edgesmooth::exp(-(s2 / sigmaH));
    return edgesmooth::log(P);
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

PlaneData referenceThirdOrder(const PlaneData& noisy, const PlaneData& H1, const PlaneData& V1,
                              const PlaneData& H2, const PlaneData& V2, const PlaneData& H3,
                              const PlaneData& V3, double sigma_s, double sigma_r,
                              double threshold, std::int32_t iterations, const double* a,
                              std::int32_t M, std::int32_t N)
{
    PlaneData W = noisy;
    const double ratio = sigma_s / sigma_r;
    const PlaneData* maps[6] = {&H1, &H2, &H3, &V1, &V2, &V3};
    const double bases[6] = {1.0, 2.0, 3.0, 1.0, 2.0, 3.0};
    PlaneData dist[6];
    for (int m = 0; m < 6; ++m) {
        dist[m].resize(W.size());
        for (std::size_t p = 0; p < W.size(); ++p) {
            dist[m][p] = distance((*maps[m])[p], threshold, ratio, bases[m]);
        }
    }
    for (std::int32_t j = 0; j < iterations; ++j) {
        const double L = referenceLogBase(sigma_s, iterations, j);
        std::vector<double> v(static_cast<std::size_t>(N));
        std::vector<double> d1(v.size());
        std::vector<double> d2(v.size());
        std::vector<double> d3(v.size());
        for (std::int32_t i = 0; i < M; ++i) {
            for (std::int32_t t = 0; t < N; ++t) {
                v[t] = W[at(i, t, M)];
                d1[t] = dist[0][at(i, t, M)];
                d2[t] = dist[1][at(i, t, M)];
                d3[t] = dist[2][at(i, t, M)];
            }
            thirdOrderLine(v, d1, d2, d3, L, a);
            for (std::int32_t t = 0; t < N; ++t) {
                W[at(i, t, M)] = v[t];
            }
        }
        v.assign(static_cast<std::size_t>(M), 0.0);
        d1.assign(v.size(), 0.0);
        d2.assign(v.size(), 0.0);
        d3.assign(v.size(), 0.0);
        for (std::int32_t c = 0; c < N; ++c) {
            for (std::int32_t t = 0; t < M; ++t) {
                v[t] = W[at(t, c, M)];
                d1[t] = dist[3][at(t, c, M)];
                d2[t] = dist[4][at(t, c, M)];
                d3[t] = dist[5][at(t, c, M)];
            }
            thirdOrderLine(v, d1, d2, d3, L, a);
            for (std::int32_t t = 0; t < M; ++t) {
                W[at(t, c, M)] = v[t];
            }
        }
    }
    return W;
}

}  // namespace edgesmooth
