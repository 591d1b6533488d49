// Line bands: the memory layout both recursive filters run their passes in.
//
// A pass filters every row (horizontal) or every column (vertical) of the
// working image. The lines of a pass are taken a band at a time and held
// position-major: position t of the band's w lines is a run of w contiguous
// doubles, so each step of a sweep covers whole vectors, the lines of a band
// advance together, and the band's buffers stay in the core's own cache for
// the whole pass. A band of rows is position-major in the working image
// itself (column-major, with a column stride padded to an odd multiple of 64
// bytes so that the runs of successive positions never pile onto one cache
// set) and is swept in place; a band of columns is copied into a buffer and
// back.
//
// The distances that drive a pass are formed once per call, stored band by
// band in the pass's own position-major order, so that a pass reads them as
// one contiguous run per band.
#pragma once

#include "common/lanes.h"
#include "common/recursive_filter.h"

#include <cstdint>

// The working image: column-major, element (i, j) at i + j*stride.
struct WorkImage {
    double* data;
    Index stride;
    std::int32_t rows;
    std::int32_t cols;
};

// Column stride for an image of `rows` rows.
Index workStride(std::int32_t rows);

// The lines of one pass: `lines` lines of `length` positions, in bands of
// `width` lines (the last band may be narrower).
struct PassBands {
    std::int32_t lines;
    std::int32_t length;
    std::int32_t width;
};

// Bands of the horizontal pass (rows) and of the vertical pass (columns),
// each band's buffers sized to stay in a per-core cache.
PassBands rowBands(std::int32_t M, std::int32_t N, int buffers);
PassBands columnBands(std::int32_t M, std::int32_t N, int buffers);

// buf = scale * dist over a band's count values (both position-major).
// Inline, like everything a pass calls, so that a pass compiled for a wider
// instruction set gets it in that set too.
EDGESMOOTH_INLINE void scaleBand(double* buf, const double* dist, Index count, double scale)
{
    for (Index p = 0; p < count; ++p) {
        buf[p] = scale * dist[p];
    }
}

// Four columns of the working image, rows t..t+3, as four positions of four
// lines of a band (and back): a 4 x 4 transposition in registers. Copies
// move bits exactly.
EDGESMOOTH_INLINE void transpose4(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d)
{
#if EDGESMOOTH_HAVE_VECTOR_LANES
    typedef long long Pick4 __attribute__((vector_size(32)));
    const Lanes4 ab0 = __builtin_shuffle(a, b, Pick4{0, 4, 2, 6});
    const Lanes4 ab1 = __builtin_shuffle(a, b, Pick4{1, 5, 3, 7});
    const Lanes4 cd0 = __builtin_shuffle(c, d, Pick4{0, 4, 2, 6});
    const Lanes4 cd1 = __builtin_shuffle(c, d, Pick4{1, 5, 3, 7});
    a = __builtin_shuffle(ab0, cd0, Pick4{0, 1, 4, 5});
    b = __builtin_shuffle(ab1, cd1, Pick4{0, 1, 4, 5});
    c = __builtin_shuffle(ab0, cd0, Pick4{2, 3, 6, 7});
    d = __builtin_shuffle(ab1, cd1, Pick4{2, 3, 6, 7});
#else
    Lanes4* rows[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const double t = rows[i]->v[j];
            rows[i]->v[j] = rows[j]->v[i];
            rows[j]->v[i] = t;
        }
    }
#endif
}

// Copies band [first, first + w) of the column pass into buf (position-major)
// and back, four columns by four rows at a time. A row band is already
// position-major in the working image (rows advance by one, positions by the
// stride), so the row pass sweeps it in place.
template <bool kToBand>
EDGESMOOTH_INLINE void copyColumnBand(double* buf, const WorkImage& W, std::int32_t first,
                                      std::int32_t w)
{
    std::int32_t l = 0;
    for (; l + 4 <= w; l += 4) {
        double* c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = W.data + (first + l + k) * W.stride;
        }
        std::int32_t t = 0;
        for (; t + 4 <= W.rows; t += 4) {
            double* b = buf + static_cast<Index>(t) * w + l;
            if constexpr (kToBand) {
                Lanes4 r0 = loadLanes(c[0] + t), r1 = loadLanes(c[1] + t);
                Lanes4 r2 = loadLanes(c[2] + t), r3 = loadLanes(c[3] + t);
                transpose4(r0, r1, r2, r3);
                storeLanes(b, r0);
                storeLanes(b + w, r1);
                storeLanes(b + 2 * w, r2);
                storeLanes(b + 3 * w, r3);
            } else {
                Lanes4 r0 = loadLanes(b), r1 = loadLanes(b + w);
                Lanes4 r2 = loadLanes(b + 2 * w), r3 = loadLanes(b + 3 * w);
                transpose4(r0, r1, r2, r3);
                storeLanes(c[0] + t, r0);
                storeLanes(c[1] + t, r1);
                storeLanes(c[2] + t, r2);
                storeLanes(c[3] + t, r3);
            }
        }
        for (; t < W.rows; ++t) {
            for (int k = 0; k < 4; ++k) {
                double& band = buf[static_cast<Index>(t) * w + l + k];
                if constexpr (kToBand) {
                    band = c[k][t];
                } else {
                    c[k][t] = band;
                }
            }
        }
    }
    for (; l < w; ++l) {
        double* column = W.data + (first + l) * W.stride;
        for (std::int32_t t = 0; t < W.rows; ++t) {
            double& band = buf[static_cast<Index>(t) * w + l];
            if constexpr (kToBand) {
                band = column[t];
            } else {
                column[t] = band;
            }
        }
    }
}

EDGESMOOTH_INLINE void gatherColumnBand(double* buf, const WorkImage& W, std::int32_t first,
                                        std::int32_t w)
{
    copyColumnBand<true>(buf, W, first, w);
}

EDGESMOOTH_INLINE void scatterColumnBand(const WorkImage& W, double* buf, std::int32_t first,
                                         std::int32_t w)
{
    copyColumnBand<false>(buf, W, first, w);
}

// The instruction sets a pass is compiled for. AVX2 is compiled in for GCC
// and Clang on x86-64 outside Windows (whose GCC cannot realign the stack for
// 32-byte spills); it runs where the CPU supports it. Both give the same bits.
enum class PassIsa { baseline, avx2 };
bool passIsaSupported(PassIsa isa);
PassIsa bestPassIsa();

// dist = (max(|G| - threshold, +0) * ratio) + base for a column-major M x N
// guide map G, the clip sending NaN to +0, stored in band order for the given
// pass: band after band, each position-major; the band of lines
// [first, first + w) starts at first * length.
void fillBandDistances(double* dist, const double* map, double threshold, double ratio, double base,
                       std::int32_t M, bool rows, const PassBands& bands);

// Image <-> working image copies.
void loadWorkImage(const WorkImage& W, const double* image);
void storeWorkImage(double* image, const WorkImage& W);
