// The front end's tests' fixtures: images of every class made from unit
// values and read back, the guide maps of a reference in plain code, the
// 2-D smoothing of a map along columns then rows from fspecial's
// definition, and a job of the whole call with its table of cases.
#pragma once

#include "core/test_support.h"

#include "common/exp/exp_log.h"
#include "common/kernel_radius.h"
#include "common/parallel.h"
#include "frontend/whole_call.h"
#include "triple/guide_gradients_multilag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <random>
#include <vector>

namespace edgesmooth {

using Plane = std::vector<double>;

// The 1-D Gaussian of fspecial's definition, normalised to sum 1.
inline std::vector<double> plainWeights(double sigma, int radius)
{
    std::vector<double> w;
    double sum = 0.0;
    for (int t = -radius; t <= radius; ++t) {
        w.push_back(edgesmooth::exp(-(static_cast<double>(t) * t) / (2.0 * (sigma * sigma))));
        sum = sum + w.back();
    }
    for (double& x : w) {
        x = x / sum;
    }
    return w;
}

inline int clampTo(int i, int n)
{
    return std::min(std::max(i, 0), n - 1);
}

// Along columns, then along rows, each sum in the order of the offsets.
inline Plane plainSeparable(const Plane& map, int M, int N, double sigma)
{
    const int r = static_cast<int>(guideKernelRadius(sigma));
    const std::vector<double> w = plainWeights(sigma, r);
    Plane down(map.size()), out(map.size());
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            double acc = w[0] * map[clampTo(i - r, M) + j * M];
            for (int t = -r + 1; t <= r; ++t) {
                acc = acc + w[r + t] * map[clampTo(i + t, M) + j * M];
            }
            down[i + j * M] = acc;
        }
    }
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            double acc = w[0] * down[i + clampTo(j - r, N) * M];
            for (int t = -r + 1; t <= r; ++t) {
                acc = acc + w[r + t] * down[i + clampTo(j + t, N) * M];
            }
            out[i + j * M] = acc;
        }
    }
    return out;
}

struct Image {
    PixelClass cls;
    std::vector<unsigned char> bytes;
    int M, N, C;
    PixelImage view() const { return PixelImage{bytes.data(), cls, M, N, C}; }
};

// An image of the class from unit values in [0, 1] (logical: above 0.5).
inline Image imageOf(PixelClass cls, const Plane& units, int M, int N, int C)
{
    Image im{cls, std::vector<unsigned char>(units.size() * elementBytes(cls)), M, N, C};
    if (cls == PixelClass::logical) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            im.bytes[i] = units[i] > 0.5;
        }
        return im;
    }
    withClass(cls, [&](auto t) {
        using T = decltype(t);
        T* p = reinterpret_cast<T*>(im.bytes.data());
        for (std::size_t i = 0; i < units.size(); ++i) {
            // int64 is read centred on 0: its unit values span [-0.5, 0.5).
            p[i] = plainBack<T>(std::is_same_v<T, std::int64_t> ? units[i] - 0.5 : units[i]);
        }
        return 0;
    });
    return im;
}

inline Plane unitsOf(const Image& im)
{
    Plane x(im.bytes.size() / elementBytes(im.cls));
    if (im.cls == PixelClass::logical) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = im.bytes[i];
        }
        return x;
    }
    withClass(im.cls, [&](auto t) {
        using T = decltype(t);
        const T* p = reinterpret_cast<const T*>(im.bytes.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = plainUnit(p[i]);
        }
        return 0;
    });
    return x;
}

inline std::vector<unsigned char> bytesOf(const Plane& x, PixelClass cls)
{
    std::vector<unsigned char> b(x.size() * elementBytes(cls));
    if (cls == PixelClass::logical) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            b[i] = x[i] > 0.5;
        }
        return b;
    }
    withClass(cls, [&](auto t) {
        using T = decltype(t);
        T* p = reinterpret_cast<T*>(b.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            p[i] = plainBack<T>(x[i]);
        }
        return 0;
    });
    return b;
}

inline Plane planeOf(const Plane& x, int c, std::size_t P)
{
    return Plane(x.begin() + static_cast<long>(c * P), x.begin() + static_cast<long>((c + 1) * P));
}

// The guide channels of a group as plain planes: the reference's channel,
// the luminance of three, or the mean of the others.
inline std::vector<Plane> plainGuides(const Plane& ref, int K, std::size_t P, ColourGuide guide, int group, bool splits)
{
    std::vector<Plane> g;
    if (guide == ColourGuide::luminance) {
        Plane l(P);
        for (std::size_t i = 0; i < P; ++i) {
            if (K == 1) {
                l[i] = ref[i];
            } else if (K == 3) {
                l[i] = ((0.2989 * ref[i]) + (0.5870 * ref[P + i])) + (0.1140 * ref[2 * P + i]);
            } else {
                double s = 0.0;
                for (int k = 0; k < K; ++k) {
                    s = s + ref[k * P + i];
                }
                l[i] = s / K;
            }
        }
        g.push_back(l);
    } else if (splits) {
        g.push_back(planeOf(ref, group, P));
    } else {
        for (int k = 0; k < K; ++k) {
            g.push_back(planeOf(ref, k, P));
        }
    }
    return g;
}

// The six maps H1, V1, ... of the guide channels, summed channel after
// channel.
inline std::vector<Plane> plainMaps(const std::vector<Plane>& guides, int M, int N)
{
    const std::size_t P = static_cast<std::size_t>(M) * N;
    std::vector<Plane> maps(6, Plane(P, 0.0));
    for (const Plane& q : guides) {
        std::vector<Plane> one(6, Plane(P));
        guideGradientsMultiLag(one[0].data(), one[1].data(), one[2].data(), one[3].data(), one[4].data(),
                               one[5].data(), q.data(), M, N);
        for (int m = 0; m < 6; ++m) {
            for (std::size_t i = 0; i < P; ++i) {
                maps[m][i] = &q == &guides[0] ? one[m][i] : maps[m][i] + one[m][i];
            }
        }
    }
    return maps;
}

struct Job {
    Image image;
    Image reference;
    bool ownReference;
    ColourGuide guide;
    Order order;
    double sigma_s = 5;
    double sigma_r = 0.3;
    double threshold = 0.01;
    double guide_sigma = 0.5;
    int iterations = 2;
};

// A step with a gentle ramp, white Gaussian noise of deviation sigma, and
// a textured quarter (the top left) that the noise estimate must not read
// as noise: its flattest blocks lie elsewhere.
inline Plane texturedStep(int M, int N, double sigma)
{
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const Plane noise = randomPlane(P, -1, 1, 41);
    Plane x(P);
    std::mt19937_64 gen(43);
    std::normal_distribution<double> gauss(0.0, sigma);
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            const std::size_t p = i + static_cast<std::size_t>(j) * M;
            const double texture = (i < M / 4 && j < N / 4) ? 0.3 * noise[p] : 0.0;
            x[p] = 0.2 + 0.5 * (j > N / 2) + 0.001 * i + texture + gauss(gen);
        }
    }
    return x;
}

inline const double kTaps[3] = {-0.6, -0.25, -0.1};

struct Result {
    std::vector<unsigned char> out;
    std::vector<double> rangeSigma;
    std::vector<double> span;
    int refused;
    Index unfilled = 0;
};

// Missing pixels filled (and the mask, M x N, of further ones), or not; a
// stack of `frames` frames in the image's bytes, under a reference of
// `referenceFrames`.
struct Filling {
    bool fill = false;
    bool keepKnown = false;  // 'inpaint'
    std::vector<std::uint8_t> mask;
    int frames = 1;
    int referenceFrames = 1;
};

inline Result runJob(const Job& j, int threads, Isa isa, const Filling& filling = Filling{})
{
    ImageJob job{};
    job.image = j.image.view();
    job.image.frames = filling.frames;
    job.reference = j.ownReference ? job.image : j.reference.view();
    job.reference.frames = j.ownReference ? filling.frames : filling.referenceFrames;
    job.fillMissing = filling.fill;
    job.keepKnown = filling.keepKnown;
    if (!filling.mask.empty()) {
        job.mask = PixelImage{filling.mask.data(), PixelClass::logical, job.image.rows, job.image.cols, 1};
    }
    job.ownGuide = j.ownReference;
    job.colourGuide = j.guide;
    job.order = j.order;
    job.taps = kTaps;
    job.sigma_s = &j.sigma_s;
    job.threshold = j.threshold;
    job.guide_sigma = j.guide_sigma;
    job.iterations = j.iterations;
    job.threads = threads;
    Result r;
    r.out.assign(j.image.bytes.size(), 0xA5);
    job.output = r.out.data();
    const int groups = groupCount(job);
    r.rangeSigma.assign(groups, j.sigma_r);
    r.span.assign(groups, -1);
    job.sigma_r = r.rangeSigma.data();
    JobReport report{};
    report.rangeSigma = r.rangeSigma.data();
    report.span = r.span.data();
    runImageJob(job, report, isa);
    r.refused = report.refusedGroup;
    r.unfilled = report.unfilled;
    return r;
}

// The whole call in every set this CPU runs, a worker worth one element so
// that small images start threads too.
class WholeCall : public EveryIsa {
protected:
    void SetUp() override { setElementsPerWorkerForTesting(1); }
    void TearDown() override { setElementsPerWorkerForTesting(0); }
};

struct Case {
    const char* name;
    PixelClass cls;
    int M, N, C;
    int K;  // reference channels; 0: the image guides itself
    PixelClass refCls;
    ColourGuide guide;
    double sigma_r;
    double guide_sigma;
};

inline const Case kCases[] = {
    {"grey double, several tiles", PixelClass::double_, 150, 300, 1, 0, PixelClass::double_, ColourGuide::joint, 0.3, 0.5},
    {"rgb uint8, joint", PixelClass::uint8, 131, 140, 3, 0, PixelClass::uint8, ColourGuide::joint, 0.25, 0.5},
    {"rgb uint16, luminance", PixelClass::uint16, 70, 129, 3, 0, PixelClass::uint16, ColourGuide::luminance, 0.35, 0.75},
    {"two channels int16 each", PixelClass::int16, 33, 41, 2, 0, PixelClass::int16, ColourGuide::each, 0.2, 2},
    {"grey single, rgb int8 reference", PixelClass::single, 40, 260, 1, 3, PixelClass::int8, ColourGuide::joint, 0.2, 0.5},
    {"rgb int64, two-channel double reference", PixelClass::int64, 30, 20, 3, 2, PixelClass::double_, ColourGuide::joint, 0.4, 0.5},
    {"four channels uint32, mean of four", PixelClass::uint32, 25, 27, 4, 4, PixelClass::uint64, ColourGuide::luminance, 0.45, 0.5},
    {"logical", PixelClass::logical, 20, 30, 1, 0, PixelClass::logical, ColourGuide::joint, 0.5, 0.5},
    {"kernel wider than the image", PixelClass::double_, 7, 9, 1, 0, PixelClass::double_, ColourGuide::joint, 0.3, 10},
    {"one row", PixelClass::uint8, 1, 300, 3, 0, PixelClass::uint8, ColourGuide::joint, 0.3, 1},
    {"one column", PixelClass::double_, 260, 1, 1, 0, PixelClass::double_, ColourGuide::joint, 0.25, 0.5},
    {"2 x 2, int32", PixelClass::int32, 2, 2, 3, 0, PixelClass::int32, ColourGuide::each, 0.3, 0.5},
};

inline Job jobOf(const Case& c, Order order, std::uint64_t seed)
{
    Job j{};
    const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
    j.image = imageOf(c.cls, randomPlane(P * c.C, 0, 1, seed), c.M, c.N, c.C);
    j.ownReference = c.K == 0;
    if (!j.ownReference) {
        j.reference = imageOf(c.refCls, randomPlane(P * c.K, 0, 1, seed + 1), c.M, c.N, c.K);
    }
    j.guide = c.guide;
    j.order = order;
    j.sigma_r = c.sigma_r;
    j.guide_sigma = c.guide_sigma;
    return j;
}

}  // namespace edgesmooth
