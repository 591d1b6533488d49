// Line bands: the memory layout both recursive filters run their passes in.
//
// A pass filters every row (horizontal) or every column (vertical) of the
// working image. The lines of a pass are taken a band at a time: a band's
// lines are copied into a small buffer held position-major (position t of its
// w lines at t*w + l), so each step of a sweep covers w contiguous doubles, the
// lines of a band advance together in vector registers, and the buffers of a
// band stay in the core's own cache for the whole pass. The working image is
// column-major with a column stride padded to an odd multiple of 64 bytes, so
// a band of columns read at one row never piles onto one cache set.
//
// The distances that drive the passes are formed once per call into planes
// of the working image's layout, and gathered band by band like the image.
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

// Copies band [first, first + w) of a pass into buf (position-major, with
// buf[t*w + l] = scale * line first + l at position t) and back. A row band
// is already position-major in the working image (rows advance by one,
// positions by the stride), so the row pass sweeps it in place and never
// copies it back. Inline, so that a pass compiled for a wider instruction
// set gets them in that set too.
EDGESMOOTH_INLINE void gatherScaledBand(double* buf, const WorkImage& W, bool rows, std::int32_t first,
                                        std::int32_t w, double scale)
{
    if (rows) {
        for (std::int32_t t = 0; t < W.cols; ++t) {
            const double* in = W.data + first + t * W.stride;
            double* out = buf + static_cast<Index>(t) * w;
            for (std::int32_t l = 0; l < w; ++l) {
                out[l] = scale * in[l];
            }
        }
        return;
    }
    for (std::int32_t l = 0; l < w; ++l) {
        const double* column = W.data + (first + l) * W.stride;
        for (std::int32_t t = 0; t < W.rows; ++t) {
            buf[static_cast<Index>(t) * w + l] = scale * column[t];
        }
    }
}

EDGESMOOTH_INLINE void gatherColumnBand(double* buf, const WorkImage& W, std::int32_t first, std::int32_t w)
{
    for (std::int32_t l = 0; l < w; ++l) {
        const double* column = W.data + (first + l) * W.stride;
        for (std::int32_t t = 0; t < W.rows; ++t) {
            buf[static_cast<Index>(t) * w + l] = column[t];
        }
    }
}

EDGESMOOTH_INLINE void scatterColumnBand(const WorkImage& W, const double* buf, std::int32_t first,
                                         std::int32_t w)
{
    for (std::int32_t l = 0; l < w; ++l) {
        double* column = W.data + (first + l) * W.stride;
        for (std::int32_t t = 0; t < W.rows; ++t) {
            column[t] = buf[static_cast<Index>(t) * w + l];
        }
    }
}

// The instruction sets a pass is compiled for. AVX2 is compiled in for GCC
// and Clang on x86-64 outside Windows (whose GCC cannot realign the stack for
// 32-byte spills); it runs where the CPU supports it. Both give the same bits.
enum class PassIsa { baseline, avx2 };
bool passIsaSupported(PassIsa isa);
PassIsa bestPassIsa();

// dist = (max(|G| - threshold, +0) * ratio) + base for a column-major guide
// map G of the working image's size, the clip sending NaN to +0.
void fillDistances(const WorkImage& dist, const double* map, double threshold, double ratio,
                   double base);

// Image <-> working image copies.
void loadWorkImage(const WorkImage& W, const double* image);
void storeWorkImage(double* image, const WorkImage& W);
